#include "render/scaled.h"

#include <algorithm>

#include "render/camera_record.h"
#include "render/view.h"

namespace {

// The per-pixel walk of every routine: one add with carry and one pointer add a pixel,
// the same a row.  Every row starts from the same fraction, so the column walk is the
// same on each: it is taken once into a table of source offsets when the row fits one.
constexpr int32_t COLUMN_TABLE = 1024;

template <typename Put>
inline void span_walk(SpanState& s, Put put) {
    uint32_t columns[COLUMN_TABLE];
    const bool table = s.visible_width <= COLUMN_TABLE;
    if (table) {
        uint32_t offset = 0, fraction = s.x_start_fraction;
        for (int32_t i = 0; i < s.visible_width; ++i) {
            columns[i] = offset;
            const uint32_t before = fraction;
            fraction += s.x_step_fraction;
            offset += uint32_t(s.x_step_whole) + (fraction < before ? 1 : 0);
        }
    }
    while (s.rows > 0) {
        const uint8_t* src = s.source_row;
        uint8_t* dst = s.destination;
        if (table) {
            for (int32_t i = 0; i < s.visible_width; ++i) put(dst + i, src[columns[i]]);
            dst += s.visible_width;
        } else {
            uint32_t fraction = s.x_start_fraction;
            for (int32_t i = 0; i < s.visible_width; ++i) {
                const uint8_t texel = *src;
                const uint32_t before = fraction;
                fraction += s.x_step_fraction;
                src += s.x_step_whole + (fraction < before ? 1 : 0);
                put(dst, texel);
                ++dst;
            }
        }
        s.destination = dst + s.destination_skip;
        s.source_row += s.y_step_bytes;
        const uint32_t before = s.y_fraction;
        s.y_fraction += s.y_step_fraction;
        if (s.y_fraction < before) s.source_row += s.source_width;
        --s.rows;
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
    span_walk(state, [](uint8_t* d, uint8_t s) {
        if (s) *d = s;
    });
}

void sprite_span_blend(SpanState& state) {
    const uint8_t* table = state.blend_table;
    span_walk(state, [table](uint8_t* d, uint8_t s) {
        if (s) *d = table[(unsigned(s) << 8) + *d];
    });
}

void sprite_span_opaque(SpanState& state) {
    span_walk(state, [](uint8_t* d, uint8_t s) { *d = s; });
}

void draw_scaled_sprite(const SpriteDraw& sprite) {
    if (!view_buffer) return;
    // The window lies inside the view whatever the camera record says (it is also read
    // back from saved games).
    const int x0 = std::clamp(camera.origin_x, 0, VIEW_WIDTH);
    const int y0 = std::clamp(camera.origin_y, 0, VIEW_HEIGHT);
    const int w = std::clamp(camera.view_width, 0, VIEW_WIDTH - x0);
    const int h = std::clamp(camera.view_height, 0, VIEW_HEIGHT - y0);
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
