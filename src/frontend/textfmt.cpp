/*
 * Copies a text into a fixed buffer and puts typed arguments in place of its conversions, in
 * order. The output passes through a small writer that drops what does not fit and keeps the last
 * byte for the terminator.
 */
#include "frontend/textfmt.h"

#include <cstdio>
#include <cstring>

namespace {

struct Out {
    char* at;
    char* end;  // the last byte, kept for the terminator
    void put(char c) {
        if (at < end) *at++ = c;
    }
    void put(const char* s) {
        while (*s) put(*s++);
    }
};

}  // namespace

void format_text_item(char* out, size_t size, const char* item, std::initializer_list<TextArg> args) {
    if (!out || size == 0) return;
    Out o{out, out + size - 1};
    const TextArg* next = args.begin();
    for (const char* p = item ? item : ""; *p;) {
        if (p[0] == '%' && p[1] == '%') {
            o.put('%');
            p += 2;
            continue;
        }
        if (*p != '%') {
            o.put(*p++);
            continue;
        }
        // A conversion: %[0][width digit] then d or s.
        const char* q = p + 1;
        // "%03d" with 7 gives "007". Only one width digit is read, so "%12d" stops at the 2 and is
        // copied as it stands.
        const bool zero = *q == '0';
        if (zero) ++q;
        int width = 0;
        if (*q >= '1' && *q <= '9') width = *q++ - '0';
        const char kind = *q;
        if ((kind != 'd' && kind != 's') || next == args.end() || next->kind != kind) {
            // Only the percent sign is copied and the argument is not used up, so a later
            // conversion can still take it.
            o.put(*p++);
            continue;
        }
        if (kind == 'd') {
            char piece[24];
            if (zero)
                std::snprintf(piece, sizeof piece, "%0*d", width, int(next->number));
            else
                std::snprintf(piece, sizeof piece, "%*d", width, int(next->number));
            o.put(piece);
        } else {
            for (int n = int(std::strlen(next->text)); n < width; ++n) o.put(' ');
            o.put(next->text);
        }
        ++next;
        p = q + 1;
    }
    *o.at = '\0';
}
