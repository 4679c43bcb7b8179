// Text drawing with the three fonts of the text and font table, and the two full-view
// screens built on them: the fatal-error screen and the message screen.
//
// F8 is a fixed font of 256 characters of 8x8 bits.  FONTSML and FONTBIG are proportional:
// 256 32-bit offsets from the font's start (0: no glyph), then glyphs of a signed byte of
// rows above the baseline, a signed byte of rows below it, a byte of width, then
// width x (above + below + 1) pixel bytes row by row (0 transparent).
#pragma once

#include <cstdint>

constexpr int F8_GLYPH_BYTES = 8;
constexpr int F8_FONT_BYTES = 256 * F8_GLYPH_BYTES;
constexpr int FONT_OFFSETS_BYTES = 256 * 4;
constexpr int FONT_GLYPH_HEAD = 3;
// Advance of a character the font has no glyph for.
constexpr int BIG_MISSING_ADVANCE = 6;
constexpr int SMALL_MISSING_ADVANCE = 4;

// Calls into modules that are not built yet (null: nothing happens).
struct TextHooks {
    // The renderer's rectangle outline: top row x0..x1, the two sides, the bottom row.
    void (*draw_box_outline)(int colour, int x0, int y0, int x1, int y1);
};
extern TextHooks text_hooks;

// The blink counter of the highlight frame, in ticks (kept below 16: only bit 3 counts).
extern float text_blink_counter;

// Binds F8, FONTSML and FONTBIG; a missing font ends the program ("Error finding"), a
// glyph that does not fit the table ends it too ("Error in data in" the font's name).
void fonts_init();
// Whether the fonts are bound; forgetting them makes the next drawing bind them again.
bool fonts_bound();
void fonts_forget();

// Draws into the view buffer, clipped to the 600x360 view; with no view buffer nothing
// is drawn.
int text_draw_f8(int colour, int x, int y, const char* text);
void glyph_draw_f8(int character, int colour, int x, int y);
int text_width_big(const char* text);
int text_width_small(const char* text);
// Baseline at row y; each returns the x after the text.
int text_draw_big(int framed, int x, int y, const char* text);
int text_draw_small(int framed, int x, int y, const char* text);
void text_draw_big_centred(int framed, int y, const char* text);
void text_draw_small_centred(int framed, int y, const char* text);
void text_draw_big_scaled(int framed, int x, int y, const char* text, float scale);
void text_draw_big_scaled_centred(int framed, int y, const char* text, float scale);
void text_frame_blink(int x0, int y0, int x1, int y1);
// Centred FONTBIG lines from row y down, 36 apart, split at each backslash-n pair;
// returns the number of lines.
int text_draw_lines(int y, const char* text);

// The full-view screens: shown until a mouse button, Enter or Esc goes down or the window
// is closed.  Where nothing can be shown (no table, fonts or display yet, or the window
// already closed) the message goes to the console instead.  A call while one of them
// shows returns at once.
void show_error_screen(const char* message);
void show_message_screen(const char* message);
