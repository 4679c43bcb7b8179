#include "render/rlesprite.h"

#include <algorithm>
#include <cstring>

#include "platform/readbin.h"
#include "render/view.h"

namespace {

constexpr uint8_t CODE_END = 0xFF;
constexpr uint8_t CODE_ROW = 0xFE;
constexpr uint8_t CODE_RUN = 0x80;
constexpr int RUN_BIAS = 124;

struct CodeReader {
    const uint8_t* p;
    const uint8_t* end;
};

// Sixteen pixels at a time.  Both compilers lower these vectors to SSE2 on x86-64 and
// to plain words elsewhere; nothing here depends on the target.
typedef uint8_t Bytes16 __attribute__((vector_size(16)));
typedef uint32_t Words4 __attribute__((vector_size(16)));
typedef uint16_t Halves8 __attribute__((vector_size(16)));
typedef uint64_t Longs2 __attribute__((vector_size(16)));

Bytes16 load16(const uint8_t* p) {
    Bytes16 v;
    std::memcpy(&v, p, 16);
    return v;
}
void store16(uint8_t* p, Bytes16 v) { std::memcpy(p, &v, 16); }
// s where it is not 0, else d.
Bytes16 over(Bytes16 s, Bytes16 d) { return s | (d & Bytes16(s == 0)); }
Bytes16 reversed(Bytes16 v) {
    // Words, then halves, then bytes: each step is a shuffle or shift SSE2 has.
    Words4 w = Words4(v);
    w = __builtin_shufflevector(w, w, 3, 2, 1, 0);
    w = (w << 16) | (w >> 16);
    Halves8 h = Halves8(w);
    h = (h << 8) | (h >> 8);
    return Bytes16(h);
}

// The same for eight bytes: 0xFF in each byte of w that is not 0.
uint64_t nonzero_bytes(uint64_t w) {
    constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Full, high = 0x8080808080808080ull;
    return ((((w & low7) + low7) | w) & high) / 0x80 * 0xFF;
}
uint64_t over8(uint64_t s, uint64_t d) { return s | (d & ~nonzero_bytes(s)); }
uint64_t load8(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}
void store8(uint8_t* p, uint64_t w) { std::memcpy(p, &w, 8); }

bool any_byte(Bytes16 m) {
    Longs2 w = Longs2(m);
    return (w[0] | w[1]) != 0;
}

Bytes16 least(Bytes16 a, Bytes16 b) { return a < b ? a : b; }

// Sixteen source bytes v (read from s) onto dst, in order or reversed.  Opaque ones (no
// 0 among them) are stored without reading the destination; reversed, as two byte-swapped
// words, which is cheaper than reversing the vector.
template <bool Reversed>
[[gnu::always_inline]] inline void put16(uint8_t* dst, const uint8_t* s, Bytes16 v, bool opaque) {
    if (!opaque) {
        if constexpr (Reversed) v = reversed(v);
        store16(dst, over(v, load16(dst)));
    } else if constexpr (Reversed) {
        store8(dst, __builtin_bswap64(load8(s + 8)));
        store8(dst + 8, __builtin_bswap64(load8(s)));
    } else {
        store16(dst, v);
    }
}

// n bytes of src onto dst, keeping dst wherever a byte is 0; reversed, src[0] lands on
// dst[n - 1].  Most literals hold no 0, so the destination is read only for a step that
// has one.  The steps go four at a time, then one at a time, the last one overlapping the
// one before it (laying a pixel over itself again changes nothing).
template <bool Reversed>
void lay_bytes(uint8_t* dst, const uint8_t* src, int n) {
    if (n >= 16) {
        int k = 0;
        for (; k + 64 <= n; k += 64) {
            // The source of dst + k .. dst + k + 63, in source order.
            const uint8_t* s = Reversed ? src + n - k - 64 : src + k;
            const Bytes16 a = load16(s), b = load16(s + 16), c = load16(s + 32), d = load16(s + 48);
            const bool opaque = !any_byte(Bytes16(least(least(a, b), least(c, d)) == 0));
            uint8_t* out = dst + k;
            put16<Reversed>(out + (Reversed ? 48 : 0), s, a, opaque);
            put16<Reversed>(out + (Reversed ? 32 : 16), s + 16, b, opaque);
            put16<Reversed>(out + (Reversed ? 16 : 32), s + 32, c, opaque);
            put16<Reversed>(out + (Reversed ? 0 : 48), s + 48, d, opaque);
        }
        for (; k < n; k += 16) {
            if (k + 16 > n) k = n - 16;
            const uint8_t* s = Reversed ? src + n - k - 16 : src + k;
            const Bytes16 v = load16(s);
            put16<Reversed>(dst + k, s, v, !any_byte(Bytes16(v == 0)));
        }
        return;
    }
    if (n >= 8) {
        // Both eight-byte steps are read before either is written.
        uint64_t a = load8(src), b = load8(src + n - 8);
        if constexpr (Reversed) {
            std::swap(a, b);
            a = __builtin_bswap64(a);
            b = __builtin_bswap64(b);
        }
        a = over8(a, load8(dst));
        b = over8(b, load8(dst + n - 8));
        store8(dst, a);
        store8(dst + n - 8, b);
        return;
    }
    for (int k = 0; k < n; ++k) {
        const uint8_t p = Reversed ? src[n - 1 - k] : src[k];
        if (p) dst[k] = p;
    }
}

// n bytes of one value: overlapping word stores up to 32, 16-byte steps beyond.
[[gnu::always_inline]] inline void fill_bytes(uint8_t* dst, uint8_t value, int n) {
    const uint64_t v = 0x0101010101010101ull * value;
    if (n <= 16) [[likely]] {
        if (n >= 8) [[likely]] {
            store8(dst, v);
            store8(dst + n - 8, v);
        } else if (n >= 4) {
            const uint32_t w = uint32_t(v);
            std::memcpy(dst, &w, 4);
            std::memcpy(dst + n - 4, &w, 4);
        } else {
            for (int k = 0; k < n; ++k) dst[k] = value;
        }
    } else if (n <= 32) {
        store8(dst, v);
        store8(dst + 8, v);
        store8(dst + n - 16, v);
        store8(dst + n - 8, v);
    } else {
        const Bytes16 w = Bytes16{} + value;
        for (int k = 0; k < n - 16; k += 16) store16(dst + k, w);
        store16(dst + n - 16, w);
    }
}

// Passes one row over.  False at the end of the sprite (its code, or the end of the codes).
bool skip_row(CodeReader& r) {
    while (r.p < r.end) {
        const uint8_t code = *r.p++;
        if (code >= CODE_RUN) {
            if (code >= CODE_ROW) return code == CODE_ROW;
            if (r.p == r.end) break;
            ++r.p;
        } else {
            r.p += std::min<ptrdiff_t>(code + 1, r.end - r.p);
        }
    }
    r.p = r.end;
    return false;
}

// Decodes one row onto row[], its first pixel at column col and the rest to the right
// (to the left when Reversed); only columns lo .. hi - 1 are written, and the caller keeps
// those inside the row.  Inside says the row starts within them, so that only the far
// edge needs a test.  Returns false at the end of the sprite (its code, or the end of the
// codes), true at the end of the row.
template <bool Reversed, bool Inside>
bool decode_row(CodeReader& r, uint8_t* row, int64_t col, int64_t lo, int64_t hi) {
    // Columns in 64 bits: a damaged row may code far more pixels than an int holds.
    const uint8_t* p = r.p;
    const uint8_t* const end = r.end;
    // Segment [a, a + n) of the row lies wholly inside the window.
    auto inside = [lo, hi](int64_t a, int64_t n) {
        if constexpr (Inside) return Reversed ? a >= lo : a + n <= hi;
        return a >= lo && a + n <= hi;
    };
    // While two bytes remain a run has its value byte.
    const uint8_t* const last = p < end ? end - 1 : end;
    while (p < last) {
        const unsigned code = *p;
        // Runs first: a run is two bytes, and the run-coded sprites have many.
        if (code - CODE_RUN < unsigned(CODE_ROW - CODE_RUN)) [[likely]] {
            int64_t n = int64_t(code) - RUN_BIAS;
            const uint64_t value = p[1];
            p += 2;
            int64_t a = Reversed ? col - n + 1 : col;  // the run's first column
            col += Reversed ? -n : n;
            if (!value) [[unlikely]]
                continue;
            if (!inside(a, n)) [[unlikely]] {
                const int64_t to = std::min(a + n, hi);
                a = std::max(a, lo);
                if (a >= to) continue;
                n = to - a;
            }
            fill_bytes(row + a, uint8_t(value), int(n));
        } else if (code < CODE_RUN) {
            ++p;
            int64_t n = std::min<int64_t>(code + 1, end - p);
            const uint8_t* bytes = p;
            p += n;
            int64_t a = Reversed ? col - n + 1 : col;
            col += Reversed ? -n : n;
            if (!inside(a, n)) [[unlikely]] {
                const int64_t to = std::min(a + n, hi);
                // Reversed, the literal's last byte lands on its first column.
                bytes += Reversed ? a + n - to : std::max(a, lo) - a;
                a = std::max(a, lo);
                if (a >= to) continue;
                n = to - a;
            }
            lay_bytes<Reversed>(row + a, bytes, int(n));
        } else {
            r.p = p + 1;
            return code == CODE_ROW;
        }
    }
    // A last byte alone draws nothing: a run without its value, or a literal without bytes.
    const bool more = p < end && *p == CODE_ROW;
    r.p = more ? p + 1 : end;
    return more;
}

CodeReader reader_of(std::span<const uint8_t> codes) { return {codes.data(), codes.data() + codes.size()}; }

uint8_t* view_row(int y) { return view_buffer + y * VIEW_PITCH; }

// Rows from top downwards, or from bottom upwards with up set; rows outside the view are
// passed over until the walk leaves it.  Reversed, each row is laid down mirrored, its
// first pixel on the sprite's right edge, keeping the first 256 pixels of the row as a
// row buffer of that size would; a row that ends early leaves the left part untouched.
template <bool Reversed>
void draw_rows(int left, int width, int first_row, bool up, std::span<const uint8_t> codes) {
    CodeReader r = reader_of(codes);
    const int step = up ? -1 : 1;
    // Pixel i of a row goes to column col + i, or col - i reversed; it shows inside the
    // view and, reversed, while i < 256.
    const int64_t right = int64_t(left) + width;
    const int64_t col = Reversed ? right - 1 : left;
    const int64_t lo = Reversed ? std::max<int64_t>(0, col - (RLE_ROW_BUFFER - 1)) : 0;
    const int64_t hi = Reversed ? std::min<int64_t>(VIEW_WIDTH, col + 1) : VIEW_WIDTH;
    const bool inside = Reversed ? col < hi : col >= lo;
    for (int y = first_row;; y += step) {
        const bool past = up ? y < 0 : y >= VIEW_HEIGHT;
        if (past) return;
        const bool before = up ? y >= VIEW_HEIGHT : y < 0;
        if (before) {
            if (!skip_row(r)) return;
            continue;
        }
        const bool more = inside ? decode_row<Reversed, true>(r, view_row(y), col, lo, hi)
                                 : decode_row<Reversed, false>(r, view_row(y), col, lo, hi);
        if (!more) return;
    }
}

}  // namespace

void copy_transparent(uint8_t* dst, const uint8_t* src, int n) { lay_bytes<false>(dst, src, n); }

void fill_run_over(uint8_t* dst, uint8_t value, int n) {
    const Bytes16 v = Bytes16{} + value;
    for (int k = 0; k < n; k += 16) store16(dst + k, v);
}

bool rle_sprite_header(std::span<const uint8_t> sprite, RleHeader* out) {
    if (sprite.size() < RLE_HEADER_BYTES) return false;
    const uint8_t* p = sprite.data();
    out->width = read_le16(p);
    out->height = read_le16(p + 2);
    out->hotspot_x = int16_t(read_le16(p + 4));
    out->hotspot_y = int16_t(read_le16(p + 6));
    return true;
}

void rle_sprite_draw_at(int x, int y, std::span<const uint8_t> sprite) {
    RleHeader h;
    if (!rle_sprite_header(sprite, &h)) return;
    rle_sprite_draw_clipped(x - h.hotspot_x, y - h.hotspot_y, h.width, h.height,
                            sprite.subspan(RLE_HEADER_BYTES));
}

void rle_sprite_draw_shadowed(int x, int y, std::span<const uint8_t> sprite,
                              std::span<const uint8_t> second, int dx, int dy) {
    if (!second.empty()) rle_sprite_draw_at(x + dx, y + dy, second);
    rle_sprite_draw_at(x, y, sprite);
}

void rle_sprite_draw_clipped(int left, int top, int width, int height, std::span<const uint8_t> codes) {
    if (!view_buffer) return;
    if (left >= VIEW_WIDTH || top >= VIEW_HEIGHT || left + width <= 0 || top + height <= 0) return;
    // This draw never cuts on the right; a sprite that starts on the view and would have
    // to be cut there is left out.
    if (left > 0 && left + width > VIEW_WIDTH) return;
    draw_rows<false>(left, width, top, false, codes);
}

void rle_sprite_draw_mirrored(int x, int y, int mirror, int flip, std::span<const uint8_t> sprite) {
    RleHeader h;
    if (!rle_sprite_header(sprite, &h)) return;
    const std::span<const uint8_t> codes = sprite.subspan(RLE_HEADER_BYTES);
    const int left = mirror ? x + h.hotspot_x - h.width : x - h.hotspot_x;
    const int top = flip ? y + h.hotspot_y - h.height : y - h.hotspot_y;
    if (mirror && flip)
        rle_sprite_draw_mirror_xy(left, top, h.width, h.height, codes);
    else if (mirror)
        rle_sprite_draw_mirror_x(left, top, h.width, h.height, codes);
    else if (flip)
        rle_sprite_draw_flip_y(left, top, h.width, h.height, codes);
    else
        rle_sprite_draw(left, top, h.width, h.height, codes);
}

void rle_sprite_draw(int left, int top, int width, int, std::span<const uint8_t> codes) {
    if (view_buffer) draw_rows<false>(left, width, top, false, codes);
}

void rle_sprite_draw_flip_y(int left, int top, int width, int height, std::span<const uint8_t> codes) {
    if (view_buffer) draw_rows<false>(left, width, top + height - 1, true, codes);
}

void rle_sprite_draw_mirror_x(int left, int top, int width, int, std::span<const uint8_t> codes) {
    if (view_buffer) draw_rows<true>(left, width, top, false, codes);
}

void rle_sprite_draw_mirror_xy(int left, int top, int width, int height, std::span<const uint8_t> codes) {
    if (view_buffer) draw_rows<true>(left, width, top + height - 1, true, codes);
}

int rle_sprite_bounds(int x, int y, SpriteBox* out, int width, int height,
                      std::span<const uint8_t> codes) {
    // In 64 bits while walking: damaged codes may reach far past what an int holds.
    int64_t left = int64_t(x) + width, top = int64_t(y) + height, right = x, bottom = y;
    CodeReader r = reader_of(codes);
    int64_t row = y, column = x;
    auto widen = [&](int n) {
        left = std::min(left, column);
        right = std::max(right, column + n);
        top = std::min(top, row);
        bottom = row + 1;
    };
    while (r.p < r.end) {
        const uint8_t code = *r.p++;
        if (code == CODE_END) break;
        if (code == CODE_ROW) {
            ++row;
            column = x;
            continue;
        }
        if (code >= CODE_RUN) {
            if (r.p == r.end) break;
            const int n = code - RUN_BIAS;
            if (*r.p++) widen(n);
            column += n;
        } else {
            const int n = std::min<int>(code + 1, int(r.end - r.p));
            widen(n);
            r.p += n;
            column += n;
        }
    }
    auto narrow = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    *out = {narrow(left), narrow(top), narrow(right), narrow(bottom)};
    if (right <= 0 || bottom <= 0 || left >= VIEW_WIDTH || top >= VIEW_HEIGHT) return 0;
    out->left = narrow(std::max<int64_t>(left, 0));
    out->top = narrow(std::max<int64_t>(top, 0));
    out->right = narrow(std::min<int64_t>(right, VIEW_WIDTH));
    out->bottom = narrow(std::min<int64_t>(bottom, VIEW_HEIGHT));
    return 1;
}
