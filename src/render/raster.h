// Triangle set-up and the span fillers: textured triangles in perspective (exact every 32
// columns or at the two ends of each span) or affine, and the flat, shading, wave and
// backdrop fills.  The twelve textured span routines come in two sets that compute the
// same pixels; one of them is loaded into span_fillers at start-up.
//
// Screen corners come from the clipper, inside the view; rows and columns that would
// still fall outside it are left out rather than written, and no routine reads outside a
// texture's storage (tiled ones wrap with the masks; an untiled read that would leave the
// storage takes the texel nearest to its position inside the texture).
#pragma once

#include <cstdint>

#include "render/materials.h"

constexpr int SPAN_FILLER_SLOTS = 12;
constexpr int SPAN_KIND_EVERY_32 = 0;  // slots 0-3
constexpr int SPAN_KIND_ENDS = 1;      // slots 4-7
constexpr int SPAN_KIND_AFFINE = 2;    // slots 8-11
constexpr int SPAN_VARIANT_TRANSPARENT = 1;
constexpr int SPAN_VARIANT_TILED = 2;
constexpr int RECIPROCAL_ENTRIES = 640;
constexpr int WAVE_ENTRIES = 1024 + 360;
// The depth ratio one perspective triangle may span; nearer corners are pushed back.
constexpr float PERSPECTIVE_DEPTH_RATIO = 64.0f;

using SpanFiller = void (*)();
extern SpanFiller span_fillers[SPAN_FILLER_SLOTS];
extern const SpanFiller span_fillers_standard[SPAN_FILLER_SLOTS];
extern const SpanFiller span_fillers_family6[SPAN_FILLER_SLOTS];

extern float reciprocal_table[RECIPROCAL_ENTRIES];
extern int8_t wave_table[WAVE_ENTRIES];

// A corner of a screen triangle: position in view pixels, view depth, texel coordinates.
struct ScreenCorner {
    float sx, sy, z;
    float u, v;
};

// The texture a span routine reads: the texel base and what keeps reads inside it.
struct SpanTexture {
    const uint8_t* texels;
    int32_t log2_width;
    uint32_t wrap_mask;  // u mask | v mask: the tiled offsets
    int64_t size;        // bytes of storage from texels on
    int32_t u_limit;     // largest u in 16.16 inside the texture
    int32_t v_limit;     // largest row inside the storage, in the v format of the routine
};

// Written by tri_textured_persp for each span, read by the perspective routines.
struct SpanRecord {
    uint8_t* destination;  // the span's first pixel
    int32_t x;             // column of the left end
    int32_t n;             // trunc(right x) - trunc(left x)
    float left[3];         // 1/z, u/z, v/z at the left end
    float right[3];
    float gradient[3];     // per screen column
    float gradient32[3];   // per 32 columns
    SpanTexture texture;
    int32_t width;         // 1 << log2 width
};
extern SpanRecord span_record;

// Written by tri_textured_affine for each half, read by the affine routines.
struct HalfTriangle {
    uint32_t u, v;            // texel position at the long edge, 16.16
    uint32_t row_du, row_dv;  // per row along the long edge
    uint32_t du, dv;          // per pixel away from the long edge
    int32_t long_x, short_x;  // 16.16
    int32_t long_step, short_step;
    int32_t row;              // view row of the first row
    int32_t rows;
    SpanTexture texture;
};
extern HalfTriangle half_triangle;

// floor(value x 2^bits) in 32 bits, the same on every build: 16 gives 16.16, 12 gives
// 20.12, 0 an integer.  Values too large for 64 bits give 0.
int32_t fixed_floor(float value, int bits);

// The reciprocal and wave tables; run when the view buffer is created.
void raster_tables_init();
// Loads the family-6 set when flag is non-zero, else the standard set.
void raster_select_fillers(int flag);
// The rows of both sets form eight texel offsets at a time where the processor has the lanes
// for it, which is chosen when the program starts; both ways give the same pixels.  Turns
// that on (where it can be) or off, and tells whether it is on.
bool raster_select_wide_lanes(bool wide);

// Corners ordered top to bottom by screen row.
void tri_textured_persp(const Material& material, const ScreenCorner& t, const ScreenCorner& m, const ScreenCorner& l);
void tri_textured_affine(const Material& material, const ScreenCorner& t, const ScreenCorner& m, const ScreenCorner& l);
void flat_triangle_fill(int colour, const ScreenCorner& t, const ScreenCorner& m, const ScreenCorner& l);
// Each pixel p already drawn becomes row[p] (right end columns excluded).
void shade_triangle_fill(const uint8_t* row, const ScreenCorner& t, const ScreenCorner& m, const ScreenCorner& l);
void wave_triangle_fill(const ScreenCorner& t, const ScreenCorner& m, const ScreenCorner& l);
// A mirrored band of the backdrop panorama; offset -10..10 moves the band.
void background_triangle_fill(int offset, const ScreenCorner& t, const ScreenCorner& m, const ScreenCorner& l);

struct ProjectedVertex;
// Flat fill of three corners in any order; nothing when a corner lies off the view.
void fill_screen_triangle(int colour, const ProjectedVertex& a, const ProjectedVertex& b, const ProjectedVertex& c);
