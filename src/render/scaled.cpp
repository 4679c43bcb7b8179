#include "render/scaled.h"

#include <algorithm>
#include <cstring>

#include "render/camera_record.h"
#include "render/rlesprite.h"
#include "render/view.h"

namespace {

// From the end of a drawn row to the next: the skip, the row step and the carry of the
// row fraction.
void next_row(SpanState& s, uint8_t* row_end) {
    s.destination = row_end + s.destination_skip;
    s.source_row += s.y_step_bytes;
    const uint32_t before = s.y_fraction;
    s.y_fraction += s.y_step_fraction;
    if (s.y_fraction < before) s.source_row += s.source_width;
    --s.rows;
}

enum class Span { transparent, opaque, blend };

// One pixel by the routine's rule.
template <Span K>
[[gnu::always_inline]] inline void put_texel(uint8_t* d, uint8_t texel, const uint8_t* blend_table) {
    if constexpr (K == Span::opaque)
        *d = texel;
    else if (texel)
        *d = K == Span::transparent ? texel : blend_table[(unsigned(texel) << 8) + *d];
}

// The per-pixel walk of every routine: one add with carry and one pointer add a pixel,
// the same a row.  Source and destination go together, each texel read just before its
// pixel is written.
template <Span K>
void span_walk(SpanState& s) {
    while (s.rows > 0) {
        const uint8_t* src = s.source_row;
        uint8_t* dst = s.destination;
        uint32_t fraction = s.x_start_fraction;
        for (int32_t i = 0; i < s.visible_width; ++i) {
            const uint8_t texel = *src;
            const uint32_t before = fraction;
            fraction += s.x_step_fraction;
            src += s.x_step_whole + (fraction < before ? 1 : 0);
            put_texel<K>(dst, texel, s.blend_table);
            ++dst;
        }
        next_row(s, dst);
    }
}

// Every row starts from the same fraction, so the column walk is the same on each: it is
// taken once into a table of source offsets, and a row's texels are picked out once into
// a row of their own, which serves again while the next rows read the same source row
// (as they do when the sprite is drawn larger than its source).  Laying that row down is
// then a straight copy, a copy that keeps the pixels under texel 0, or a blend.
constexpr int32_t ROW_TEXELS = 1024;

uintptr_t address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Whether the rows may take the table: the row fits it, the offsets fit their words, and
// the source is not among the pixels written (then each texel must be read just before
// its pixel, as the walk does).
bool rows_take_table(const SpanState& s) {
    // (No buffer has 2^24 rows; the bound keeps the sums below in 64 bits.)
    if (s.rows <= 0 || s.rows > (1 << 24) || s.visible_width <= 0 || s.visible_width > ROW_TEXELS ||
        s.x_step_whole < 0 || s.y_step_bytes < 0 || s.source_width < 0)
        return false;
    // The last texel of a row and the start of the last row, as the walk reaches them.
    const int64_t last_column = int64_t(s.visible_width - 1) * s.x_step_whole +
                                int64_t((uint64_t(s.x_start_fraction) + uint64_t(s.visible_width - 1) * s.x_step_fraction) >> 32);
    if (last_column >= INT32_MAX) return false;
    const int64_t last_row = int64_t(s.rows - 1) * s.y_step_bytes +
                             int64_t((uint64_t(s.y_fraction) + uint64_t(s.rows - 1) * s.y_step_fraction) >> 32) * s.source_width;
    const int64_t pitch = int64_t(s.visible_width) + s.destination_skip;
    const int64_t first = 0, last = (int64_t(s.rows) - 1) * pitch;
    const int64_t dest_lo = std::min(first, last), dest_hi = std::max(first, last) + s.visible_width;
    const int64_t src0 = int64_t(address(s.source_row)), dst0 = int64_t(address(s.destination));
    return src0 + last_row + last_column + 1 <= dst0 + dest_lo || dst0 + dest_hi <= src0;
}

// The source offset of each pixel of a row.
void take_columns(const SpanState& s, uint32_t* columns) {
    uint32_t offset = 0, fraction = s.x_start_fraction;
    for (int32_t i = 0; i < s.visible_width; ++i) {
        columns[i] = offset;
        const uint32_t before = fraction;
        fraction += s.x_step_fraction;
        offset += uint32_t(s.x_step_whole) + (fraction < before ? 1 : 0);
    }
}

// Rows that never share a source row (drawn no taller than the source) take their texels
// straight through the table.  Kept out of line: in the copies' larger frame it ran slower.
template <Span K>
[[gnu::noinline]] void span_rows_direct(SpanState& s) {
    uint32_t columns[ROW_TEXELS];
    take_columns(s, columns);
    const int32_t width = s.visible_width;
    while (s.rows > 0) {
        const uint8_t* src = s.source_row;
        uint8_t* dst = s.destination;
        for (int32_t i = 0; i < width; ++i) put_texel<K>(dst + i, src[columns[i]], s.blend_table);
        next_row(s, dst + width);
    }
}

// The copies: a picked row is laid down whole.
template <Span K>
void span_rows(SpanState& s) {
    static_assert(K != Span::blend);
    const int32_t width = s.visible_width;
    // Drawn at twice the source's width or more, the row is runs of one texel: it is filled
    // run by run, each fill free to run past its end into the next one (and the spare bytes).
    const bool runs = s.x_step_whole == 0 && s.x_step_fraction <= 0x80000000u;
    // At the source's own width the texels are the source row itself.
    const bool straight = s.x_step_whole == 1 && s.x_step_fraction == 0;
    if (!straight && !runs && s.y_step_bytes != 0) return span_rows_direct<K>(s);
    uint32_t columns[ROW_TEXELS];
    take_columns(s, columns);
    uint16_t run_start[ROW_TEXELS + 1];
    int32_t run_count = 0;
    if (runs) {
        for (int32_t i = 0; i < width; ++i)
            if (i == 0 || columns[i] != columns[i - 1]) run_start[run_count++] = uint16_t(i);
        run_start[run_count] = uint16_t(width);
    }
    uint8_t row_texels[ROW_TEXELS + 16];
    const uint8_t* picked = nullptr;  // the source row row_texels[] holds
    while (s.rows > 0) {
        const uint8_t* src = s.source_row;
        const uint8_t* texels = straight ? src : row_texels;
        if (!straight && src != picked) {
            picked = src;
            if (runs) {
                for (int32_t k = 0; k < run_count; ++k) {
                    const int32_t from = run_start[k], to = run_start[k + 1];
                    fill_run_over(row_texels + from, src[columns[from]], to - from);
                }
            } else {
                for (int32_t i = 0; i < width; ++i) row_texels[i] = src[columns[i]];
            }
        }
        uint8_t* dst = s.destination;
        if constexpr (K == Span::opaque)
            std::memcpy(dst, texels, size_t(width));
        else
            copy_transparent(dst, texels, width);
        next_row(s, dst + width);
    }
}

// The scaled rectangle clipped to a window of a buffer; false when nothing of it shows.
bool prepare(const SpriteDraw& sprite, int win_x, int win_y, int win_w, int win_h, int pitch,
             uint8_t* window_origin, SpanState* s) {
    if (!sprite.texels || !sprite.span || sprite.source_width <= 0 || sprite.source_height <= 0)
        return false;
    // 64 bits: the products overflow 32 for large scales, which only clipping brings back.
    int64_t dw = (int64_t(sprite.source_width) * sprite.scale_x) >> 8;
    int64_t dh = (int64_t(sprite.source_height) * sprite.scale_y) >> 8;
    if (dw <= 0 || dh <= 0) return false;
    const int64_t x_step = (int64_t(sprite.source_width) << 16) / dw;
    const int64_t y_step = (int64_t(sprite.source_height) << 16) / dh;
    const uint8_t* texels = sprite.texels;

    int64_t left = int64_t(sprite.centre_x) - (dw >> 1) - win_x;
    uint32_t x_start = 0;
    if (left < 0) {
        dw += left;
        if (dw <= 0) return false;
        const int64_t offset = -left * x_step;
        texels += offset >> 16;
        x_start = uint32_t(offset & 0xFFFF);
        left = 0;
    }
    int64_t top = int64_t(sprite.centre_y) - (dh >> 1) - win_y;
    uint32_t y_start = 0;
    if (top < 0) {
        dh += top;
        if (dh <= 0) return false;
        const int64_t offset = -top * y_step;
        texels += (offset >> 16) * sprite.source_width;
        y_start = uint32_t(offset & 0xFFFF);
        top = 0;
    }
    const int64_t room_x = win_w - left, room_y = win_h - top;
    if (room_x <= 0 || room_y <= 0) return false;
    dw = std::min(dw, room_x);
    dh = std::min(dh, room_y);

    s->source_row = texels;
    s->destination = window_origin + top * pitch + left;
    s->destination_skip = int32_t(pitch - dw);
    s->source_width = sprite.source_width;
    s->visible_width = int32_t(dw);
    s->rows = int32_t(dh);
    s->x_step_whole = int32_t(x_step >> 16);
    s->x_step_fraction = uint32_t(x_step & 0xFFFF) << 16;
    s->x_start_fraction = x_start << 16;
    s->y_step_bytes = int32_t((y_step >> 16) * sprite.source_width);
    s->y_step_fraction = uint32_t(y_step & 0xFFFF) << 16;
    s->y_fraction = y_start << 16;
    s->blend_table = sprite.blend_table;
    return true;
}

}  // namespace

void sprite_span_transparent(SpanState& state) {
    if (rows_take_table(state))
        span_rows<Span::transparent>(state);
    else
        span_walk<Span::transparent>(state);
}

void sprite_span_blend(SpanState& state) {
    // A blend looks every pixel up whatever its texel, so a picked row gains it nothing.
    if (rows_take_table(state))
        span_rows_direct<Span::blend>(state);
    else
        span_walk<Span::blend>(state);
}

void sprite_span_opaque(SpanState& state) {
    if (rows_take_table(state))
        span_rows<Span::opaque>(state);
    else
        span_walk<Span::opaque>(state);
}

void draw_scaled_sprite(const SpriteDraw& sprite) {
    if (!view_buffer) return;
    // The window lies inside the view whatever the camera record says (it is also read
    // back from saved games); its packed fields are read by value.
    const int32_t origin_x = camera.origin_x, origin_y = camera.origin_y;
    const int32_t view_width = camera.view_width, view_height = camera.view_height;
    const int x0 = std::clamp(origin_x, 0, VIEW_WIDTH);
    const int y0 = std::clamp(origin_y, 0, VIEW_HEIGHT);
    const int w = std::clamp(view_width, 0, VIEW_WIDTH - x0);
    const int h = std::clamp(view_height, 0, VIEW_HEIGHT - y0);
    SpanState s;
    if (!prepare(sprite, x0, y0, w, h, VIEW_PITCH, view_buffer + y0 * VIEW_PITCH + x0, &s)) return;
    sprite.span(s);
}

void draw_scaled_sprite_to(const SpriteDraw& sprite, int clip_width, int clip_height, int pitch,
                           uint8_t* buffer) {
    if (!buffer) return;
    SpanState s;
    if (!prepare(sprite, 0, 0, clip_width, clip_height, pitch, buffer, &s)) return;
    sprite.span(s);
}
