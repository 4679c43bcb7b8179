// Model and animation blocks of enemy types, written from models described in code.
//
// A model block is the named-parts word, then: the texture count and 16-byte slots naming
// the textures; with named parts, the part count; per part [name (12), pivot (3 f32)], the
// vertex count and vertices, the face count and 36-byte faces, [a 24-byte trailer]; a
// 24-byte trailer; the reference points.  Without named parts it holds one part.
//
// An animation block is the speed factor, the track count T, the frame count N, T track
// offsets counted from byte 4, N root-motion steps, the attachment-track count A and A x N
// points; each part track names its part and holds either base vertices and delta blocks
// (a delta scale) or base vertices and N matrices of twelve 16-bit terms (scale 0).
// Every block is a multiple of 4 bytes long, so blocks laid one after another stay on 4.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "datakit/bytes.h"
#include "datakit/geometry.h"
#include "datakit/materials.h"

namespace datakit {

struct ModelPartDesc {
    std::string name;  // at most 11 characters
    Vec3 pivot;
    // The part's faces: colour as in SceneTriangle (an index into the model's textures, or a
    // colour code below 0).  Corners at the same point share a vertex.
    std::vector<SceneTriangle> faces;
};

struct ModelDesc {
    std::vector<std::string> textures;  // at most 10 characters each
    std::vector<ModelPartDesc> parts;
    bool named_parts = true;  // false: one part, no names or pivots
    std::vector<Vec3> refs;   // reference points (attachment points)
};

// A solid box as faces of a part, seen from outside, texels_per_unit across its faces.
void add_part_box(ModelPartDesc& part, Vec3 min, Vec3 max, int16_t colour, double texels_per_unit = 16.0);
// A quad p0 p1 p2 p3 seen from its front, (u, v) from 0 to u_size along p0->p1 and 0 to
// v_size along p0->p3.
void add_part_quad(ModelPartDesc& part, Vec3 p0, Vec3 p1, Vec3 p2, Vec3 p3, int16_t colour, double u_size,
                   double v_size);

// The part's vertices in the order the block holds them.
std::vector<Vec3> model_part_vertices(const ModelPartDesc& part);
// The whole block with its named-parts word in front.  Throws std::invalid_argument for a
// model the format cannot hold.
Bytes model_block(const ModelDesc& model);

struct AnimTrackDesc {
    std::string part;  // at most 16 characters
    float delta_scale = 0;  // 0: the matrix form
    std::vector<Vec3> base;  // the part's vertices at frame 0
    // Delta form: blocks in rising frame order; each moves every vertex by scale x its
    // three bytes.
    struct Delta {
        int16_t frame;
        std::vector<std::array<int8_t, 3>> moves;
    };
    std::vector<Delta> deltas;
    // Matrix form: one 3x4 matrix a frame, terms 0-2, 4-6 and 8-10 in units of
    // 1 / (0x8000 >> rotation_shift), terms 3, 7 and 11 of 1 / (0x8000 >> translation_shift).
    uint8_t rotation_shift = 1;
    uint8_t translation_shift = 8;
    std::vector<std::array<double, 12>> matrices;
};

struct AnimDesc {
    float speed = 1.0f;  // never 0 (a zero first word names an overlay animation)
    int frames = 1;
    std::vector<AnimTrackDesc> tracks;
    std::vector<Vec3> root;                 // frames steps (missing ones are 0)
    std::vector<std::vector<Vec3>> attach;  // per track, frames points
};

Bytes anim_block(const AnimDesc& anim);

// The delta track that takes the base vertices through poses, one per frame from frame 1
// (frames whose pose equals the one before get no block).
AnimTrackDesc delta_track(const std::string& part, const std::vector<Vec3>& base,
                          const std::vector<std::vector<Vec3>>& poses, float scale);
// The matrix track of a turn by degrees[f] about the z axis through pivot and a shift by
// offsets[f], frame by frame.
AnimTrackDesc turn_track(const std::string& part, const std::vector<Vec3>& base, Vec3 pivot,
                         const std::vector<double>& degrees, const std::vector<Vec3>& offsets);

// The demo's enemy types in the order of the level's enemy directory, their animations,
// the textures they name and the seeds of the model and animation fuzz targets.
struct DemoEnemyType {
    std::string name;
    ModelDesc model;
};
std::vector<DemoEnemyType> demo_enemy_types();
// The textures of the demo's enemy types, for the level's main material list: the
// explosion's strip of 8 frames (texel 0 shows what lies behind), the grunt's skin, the
// door's panels and the item's face.
std::vector<MtiEntry> demo_enemy_materials();
// "a_walk", "a_fire" and "a_die" of the grunt.
std::vector<std::pair<std::string, AnimDesc>> demo_grunt_animations();
// "a_open" and "a_close" of the door: its panels slide apart and together again.
std::vector<std::pair<std::string, AnimDesc>> demo_door_animations();
bool write_model_seeds(const std::string& dir);

}  // namespace datakit
