// Alien animation: an animation block rewrites the vertices of the alien's own part
// copies frame by frame, with a model-space root motion per frame and up to eight moving
// attachment points; a sound cue plays at one frame.  The shared sprite model (enemy
// entry 0) shows the frames of its animated texture instead, and box-model aliens step
// the texture named by their mesh name.
//
// Animation block (little-endian, offsets from its start): f32 speed factor, i32 T part
// tracks, i32 N frames, T i32 track offsets counted from byte 4, N x 3 f32 root motion, i32
// A attachment tracks, A x N x 3 f32 (track a, frame f at f + a x N).  A part track: 16-byte
// part name, f32 delta scale S; S not 0: V base vertices of 3 f32, then blocks of an i16
// frame number and V x 3 signed bytes, a negative number ending them; S 0: u8 rotation
// shift, u8 translation shift, V base vertices, N x 12 i16 matrices.  Every count and
// offset is checked against the block's extent: a block that does not hold its header is
// no animation, a track that does not fit its part is passed over.
#pragma once

#include <cstdint>

#include "aliens/alienrec.h"
#include "render/materials.h"
#include "render/model_records.h"

constexpr int16_t ANIM_STOP_FINISHED = -256;
constexpr int ANIM_MAX_FRAMES = 32767;  // anim_frame is 16 bits
constexpr int ANIM_ATTACH_TRACKS = 8;
constexpr int ANIM_TRACK_NAME_SIZE = 16;
constexpr int ANIM_MAX_SHIFT = 15;  // a larger shift leaves no divisor

struct AnimView {
    const uint8_t* data;
    uint64_t size;
    float speed;
    int32_t track_count;
    int32_t frame_count;
    int32_t attach_count;
};

// The block at data of extent size bytes: false when its header, root motion or the
// attachment tracks that are read do not fit.
bool anim_view(const uint8_t* data, uint64_t size, AnimView* out);
// The alien's current animation, resolved; false when it has none.
bool alien_anim_view(const AlienRecord* alien, AnimView* out);

// One part track as it fits a part of vertex_count vertices.
struct AnimTrack {
    const uint8_t* name;  // 16 bytes, not always NUL-terminated
    float scale;          // 0: the matrix form
    uint8_t rotation_shift;
    uint8_t translation_shift;
    const uint8_t* base;    // vertex_count x 3 f32
    const uint8_t* frames;  // delta blocks, or frame_count matrices
    uint64_t frames_size;   // bytes from frames to the end of the block
};
// Track index of the view for a part of vertex_count vertices; false when it does not fit.
bool anim_track(const AnimView& view, int index, int32_t vertex_count, AnimTrack* out);

void alien_step_animation(AlienRecord* alien);
void alien_advance_frames(AlienRecord* alien, int count, const AnimView& view);
// The matrix form of frame for the part's vertices.
void decode_anim_frame(int frame, ModelPart* part, const AnimTrack& track);
void box_alien_step_texture(AlienRecord* alien);
// The frames of the shared sprite model's texture or of a box model's: one for a texture
// without animation, 0 for none.
int material_frame_count(const Material* material);
