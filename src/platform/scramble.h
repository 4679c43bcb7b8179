// The one scrambling step shared by the command-line switches and the typed codes: both
// are kept in the program only in scrambled form.
#pragma once

// Scrambles the first n characters of text into out (n + 1 bytes) and terminates it.
// Letters fold to lower case and rotate within a-z, digits within 0-9, anything else
// stays; the shift starts at the last character, so a scrambled code is the same
// whatever was typed before it.
void scramble_text(int n, const char* text, char* out);
