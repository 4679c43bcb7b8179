// Texts of the table that carry a number or a name ("Brightness %d"): the text comes from
// a data file, so it is never handed to printf as a format.  The formatter substitutes
// only the conversions the caller expects the text to hold, in their order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

struct TextArg {
    char kind;  // 'd' or 's'
    int32_t number;
    const char* text;
    TextArg(int32_t n) : kind('d'), number(n), text(nullptr) {}
    TextArg(const char* s) : kind('s'), number(0), text(s ? s : "") {}
};

// Writes item into out (size bytes, always terminated, cut when it does not fit).  Each
// "%d" ("%Nd" and "%0Nd" with one width digit too) or "%s" takes the next argument when
// that argument is of its kind; "%%" gives "%"; every other character, a conversion of
// another kind and a conversion past the arguments are copied as they are.
void format_text_item(char* out, size_t size, const char* item, std::initializer_list<TextArg> args);
