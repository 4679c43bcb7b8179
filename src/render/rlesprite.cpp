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

constexpr uint64_t BYTE_ONES = 0x0101010101010101ull;
constexpr uint64_t BYTE_HIGHS = 0x8080808080808080ull;

bool has_zero_byte(uint64_t w) { return ((w - BYTE_ONES) & ~w & BYTE_HIGHS) != 0; }

// A literal's bytes onto dst, keeping the pixel wherever a byte is 0.  Literals without
// a 0 (every literal of an opaque sprite) are a plain copy, in 16-byte moves: a copy of
// unknown size inlines as a string move, which is slow this short.
void copy_literal(uint8_t* dst, const uint8_t* src, int n) {
    if (!std::memchr(src, 0, size_t(n))) {
        int i = 0;
        for (; i + 16 <= n; i += 16) std::memcpy(dst + i, src + i, 16);
        for (; i < n; ++i) dst[i] = src[i];
        return;
    }
    for (int i = 0; i < n; ++i) dst[i] = src[i] ? src[i] : dst[i];
}

// A run of one value, in 8-byte stores: runs are short, a call to memset costs more.
void fill_run(uint8_t* dst, uint8_t value, int n) {
    const uint64_t pattern = BYTE_ONES * value;
    if (n < 8) {
        for (int i = 0; i < n; ++i) dst[i] = value;
        return;
    }
    for (int i = 0; i + 8 <= n; i += 8) std::memcpy(dst + i, &pattern, 8);
    std::memcpy(dst + n - 8, &pattern, 8);  // the tail, overlapping the last store
}

// Decodes one row.  Pixel i of the row goes to row[origin + i] when lo <= origin + i < hi;
// row may be null to pass the row over.  Returns false at the end of the sprite (its code,
// or the end of the codes), true at the end of the row; *count gets the row's pixels.
bool decode_row(CodeReader& r, uint8_t* row, int origin, int lo, int hi, int* count = nullptr) {
    // 64 bits: a damaged row may code far more pixels than an int holds.
    int64_t i = origin;
    bool more = false;
    while (r.p < r.end) {
        const uint8_t code = *r.p++;
        if (code == CODE_END) break;
        if (code == CODE_ROW) {
            more = true;
            break;
        }
        if (code >= CODE_RUN) {
            if (r.p == r.end) break;
            const int n = code - RUN_BIAS;
            const uint8_t value = *r.p++;
            if (value && row) {
                const int64_t a = std::max<int64_t>(i, lo), b = std::min<int64_t>(i + n, hi);
                if (a < b) fill_run(row + a, value, int(b - a));
            }
            i += n;
        } else {
            const int n = std::min<int>(code + 1, int(r.end - r.p));
            if (row) {
                const int64_t a = std::max<int64_t>(i, lo), b = std::min<int64_t>(i + n, hi);
                if (a < b) copy_literal(row + a, r.p + (a - i), int(b - a));
            }
            r.p += n;
            i += n;
        }
    }
    if (count) *count = int(std::min<int64_t>(i - origin, RLE_ROW_BUFFER + 1));
    return more;
}

CodeReader reader_of(std::span<const uint8_t> codes) { return {codes.data(), codes.data() + codes.size()}; }

uint8_t* view_row(int y) { return view_buffer + y * VIEW_PITCH; }

// Rows from top downwards, or from bottom upwards with up set; rows outside the view are
// passed over until the walk leaves it.
void draw_rows(int left, int first_row, bool up, std::span<const uint8_t> codes) {
    CodeReader r = reader_of(codes);
    const int step = up ? -1 : 1;
    for (int y = first_row;; y += step) {
        const bool past = up ? y < 0 : y >= VIEW_HEIGHT;
        if (past) return;
        const bool before = up ? y >= VIEW_HEIGHT : y < 0;
        if (!decode_row(r, before ? nullptr : view_row(y), left, 0, VIEW_WIDTH)) return;
    }
}

// Each row is decoded into the row buffer, then laid down reversed, its first pixel on
// the sprite's right edge; a row that ends early leaves the left part untouched.
void draw_rows_mirrored(int left, int width, int first_row, bool up, std::span<const uint8_t> codes) {
    CodeReader r = reader_of(codes);
    const int step = up ? -1 : 1;
    const int right = std::min(left + width, VIEW_WIDTH);
    uint8_t buffer[RLE_ROW_BUFFER];
    for (int y = first_row;; y += step) {
        const bool past = up ? y < 0 : y >= VIEW_HEIGHT;
        if (past) return;
        const bool before = up ? y >= VIEW_HEIGHT : y < 0;
        if (before) {
            if (!decode_row(r, nullptr, 0, 0, 0)) return;
            continue;
        }
        std::memset(buffer, 0, sizeof buffer);
        int n = 0;
        const bool more = decode_row(r, buffer, 0, 0, RLE_ROW_BUFFER, &n);
        n = std::clamp(n, 0, RLE_ROW_BUFFER);
        // Pixel j of the row goes to column edge - j, kept inside 0 .. right - 1.
        uint8_t* row = view_row(y);
        const int edge = left + width - 1;
        const int j0 = std::max(0, edge - right + 1), j1 = std::min(n, edge + 1);
        int j = j0;
        // Eight at a time, byte-reversed, while none of them is transparent.
        for (; j + 8 <= j1; j += 8) {
            uint64_t w;
            std::memcpy(&w, buffer + j, 8);
            if (has_zero_byte(w)) break;
            w = __builtin_bswap64(w);
            std::memcpy(row + edge - j - 7, &w, 8);
        }
        for (; j < j1; ++j) {
            const uint8_t p = buffer[j];
            row[edge - j] = p ? p : row[edge - j];
        }
        if (!more) return;
    }
}

}  // namespace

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
    draw_rows(left, top, false, codes);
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

void rle_sprite_draw(int left, int top, int, int, std::span<const uint8_t> codes) {
    if (view_buffer) draw_rows(left, top, false, codes);
}

void rle_sprite_draw_flip_y(int left, int top, int, int height, std::span<const uint8_t> codes) {
    if (view_buffer) draw_rows(left, top + height - 1, true, codes);
}

void rle_sprite_draw_mirror_x(int left, int top, int width, int, std::span<const uint8_t> codes) {
    if (view_buffer) draw_rows_mirrored(left, width, top, false, codes);
}

void rle_sprite_draw_mirror_xy(int left, int top, int width, int height, std::span<const uint8_t> codes) {
    if (view_buffer) draw_rows_mirrored(left, width, top + height - 1, true, codes);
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
        bottom = row;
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
