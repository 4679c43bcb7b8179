#include "platform/scramble.h"

namespace {

constexpr int SHIFT_START = 7;
constexpr int SHIFT_STEP = 3;
// Rotations repeat every 130 steps of the shift (26 letters, 10 digits), so the shift is
// kept below that and a long text cannot overflow it.
constexpr int SHIFT_PERIOD = 130;

}  // namespace

void scramble_text(int n, const char* text, char* out) {
    if (n < 0) n = 0;
    out[n] = '\0';
    int s = SHIFT_START;
    for (int i = n - 1; i >= 0; --i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
        if (c >= 'a' && c <= 'z')
            c = static_cast<unsigned char>((c - 'a' + s) % 26 + 'a');
        else if (c >= '0' && c <= '9')
            c = static_cast<unsigned char>((c - '0' + s) % 10 + '0');
        out[i] = static_cast<char>(c);
        s = (s + SHIFT_STEP) % SHIFT_PERIOD;
    }
}
