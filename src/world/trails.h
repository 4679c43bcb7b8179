// Ribbon trails: each frame two or three anchor points of a moving object are sampled in
// world space into a ring of 32, and a ribbon of triangle pairs is drawn through the kept
// samples; textured for the seekers, in fading remap colours for the skydive's missiles.
// Trails come from a fixed pool of 64, reset at level and skydive start.
#pragma once

#include <cstdint>

#include "aliens/alienrec.h"
#include "platform/maths.h"
#include "render/materials.h"
#include "render/model_records.h"

constexpr int TRAIL_POOL_SIZE = 64;
constexpr int TRAIL_RING = 32;
constexpr int TRAIL_MAX_ANCHORS = 3;

// An anchor: a vertex of the owner's model part (part index), or of the trail's own part
// (part -1).  Kept as indices, so a model given back leaves nothing to read.
struct TrailAnchor {
    int32_t part;
    int32_t vertex;
};

struct TrailSample {
    float points[TRAIL_MAX_ANCHORS][3];  // relative to the centre
    float centre[3];
};

struct TrailRecord {
    TrailRecord* next;      // free list; null while in use
    AlienHandle owner;      // whose model supplies the anchors, 0 for none
    ModelPart* part;        // the anchor part without an owner
    const Matrix34* matrix;  // model to world without an owner (the owner's is read each sample)
    int32_t sample_count;
    int32_t length;         // 1..32
    int32_t anchor_parts;   // 0..2; the anchor points are one more
    int32_t write_index;
    int32_t oldest_index;
    TrailAnchor anchors[TRAIL_MAX_ANCHORS];
    TrailSample ring[TRAIL_RING];
};

extern TrailRecord trail_pool[TRAIL_POOL_SIZE];
extern TrailRecord* trail_free_list;

void trail_pool_reset();
TrailRecord* trail_alloc();
void trail_free(TrailRecord* trail);
// length is kept within 1..32: a longer one would count samples the ring cannot hold.
void trail_attach(TrailRecord* trail, AlienRecord* owner, int32_t length);
void trail_attach_data(TrailRecord* trail, ModelPart* part, const Matrix34* matrix, int32_t length);
// axis 0 x, 1 y, 2 z; name null takes the owner's first part.  A part without vertices
// adds nothing.
void trail_add_anchor(TrailRecord* trail, const char* name, int axis);
void trail_update(TrailRecord* trail);
void trail_draw(TrailRecord* trail, const Matrix34& view);
void trail_draw_textured(TrailRecord* trail, const Matrix34& view);

// The seekers' ribbon texture (the chunks keep it from the material list).
extern Material trail_texture;

// Forgets every trail (tests start clean).
void trails_state_reset();
