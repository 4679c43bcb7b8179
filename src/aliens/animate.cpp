/*
 * Steps an alien's animation for one frame of play and poses its model to match.
 * alien_step_animation picks one of three paths: a box's texture frames, a sprite that runs
 * through its frames once, or an animation from the command file. On the last path the advance in
 * time becomes a count of frames, and alien_advance_frames walks them one by one, because a delta
 * track builds each pose on the one before and root motion adds up along the way. Data from the
 * command file goes through anim_view and anim_track first, which check its extents before the
 * posing code reads it.
 */
#include "aliens/animate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "aliens/allocenm.h"
#include "aliens/cmdfile.h"
#include "aliens/models.h"
#include "aliens/setupob.h"
#include "aliens/tr_alcmd.h"
#include "aliens/update.h"
#include "platform/framepace.h"
#include "platform/maths.h"
#include "platform/readbin.h"
#include "platform/sound.h"
#include "render/materials.h"
#include "world/loadmats.h"

namespace {

constexpr uint64_t HEAD_SIZE = 12;
constexpr uint64_t TRACK_HEAD = 20;  // name and scale
constexpr uint64_t MATRIX_SHIFTS = 2;
constexpr uint64_t POINT_BYTES = 12;
constexpr uint64_t MATRIX_BYTES = 24;
constexpr uint32_t CUE_FLAGS = 0x1000E;
constexpr int32_t FULL_VOLUME = 0x7FFF;
constexpr float CUE_RANGE = 50.0f;

void le_point(const uint8_t* p, float out[3]) {
    for (int k = 0; k < 3; ++k) out[k] = read_le_float(p + 4 * k);
}

uint64_t root_at(const AnimView& v) { return HEAD_SIZE + 4 * uint64_t(v.track_count); }
// The 4 bytes added are the attach count, which sits just before the points: with 3 tracks and 10
// frames the root points start at 24, the count is at 144 and the attach points start at 148.
uint64_t attach_at(const AnimView& v) { return root_at(v) + POINT_BYTES * uint64_t(v.frame_count) + 4; }

int16_t frame_of(float t) { return int16_t(std::clamp<int32_t>(ftoi(t), INT16_MIN, INT16_MAX)); }

// Posing writes into the model's own vertices, so records whose handle is 80 or less, within the
// enemy table's size, are stepped without being posed.
bool is_copy(const AlienRecord* a) { return a->model > uint32_t(ENEMY_TABLE_SIZE); }

// The first track named like the part; false when there is none or it does not fit.
bool track_for(const AnimView& v, const ModelPart& part, AnimTrack* out) {
    for (int t = 0; t < v.track_count; ++t) {
        const uint64_t offset = 4 + uint64_t(read_le32(v.data + HEAD_SIZE + 4 * uint64_t(t)));
        if (offset + ANIM_TRACK_NAME_SIZE > v.size) continue;
        if (!name_field_equal(reinterpret_cast<const char*>(v.data + offset), ANIM_TRACK_NAME_SIZE, part.name)) continue;
        return anim_track(v, t, part.vertex_count, out);
    }
    return false;
}

void set_vertex(Vertex& v, const float p[3]) {
    v.x = p[0];
    v.y = p[1];
    v.z = p[2];
}

void part_box_from_vertices(ModelPart& part, const Vertex* v) {
    float box[6];
    vertices_box(v, part.vertex_count, box);
    std::memcpy(part.local_box, box, sizeof box);
}

// One part at the animation's new frame: false when a delta track has no block for it
// (the pose of the frame before stays, and so does the part's box).
bool pose_part(ModelPart& part, const AnimTrack& track, int frame) {
    Vertex* v = mem_ref<Vertex>(part.vertices, uint64_t(part.vertex_count));
    if (!v) return false;
    // A scale of 0 marks a track of matrices, which gives a frame directly from the base points;
    // otherwise a frame after the first is a set of offsets from the pose before it.
    if (track.scale == 0.0f) {
        decode_anim_frame(frame, &part, track);
        return true;
    }
    if (frame == 0) {
        for (int32_t i = 0; i < part.vertex_count; ++i) {
            float p[3];
            le_point(track.base + POINT_BYTES * uint64_t(i), p);
            set_vertex(v[i], p);
        }
        return true;
    }
    // A delta block is a 2-byte frame number and three signed bytes a vertex, so 10 vertices take
    // 32 bytes. Numbers are taken to rise, which is why one past the wanted frame ends the search.
    const uint64_t block = 2 + 3 * uint64_t(part.vertex_count);
    for (uint64_t at = 0; at + 2 <= track.frames_size;) {
        const int16_t number = int16_t(read_le16(track.frames + at));
        if (number < 0 || number > frame || at + block > track.frames_size) return false;
        if (number == frame) {
            const auto* d = reinterpret_cast<const int8_t*>(track.frames + at + 2);
            for (int32_t i = 0; i < part.vertex_count; ++i) {
                v[i].x = v[i].x + track.scale * float(d[3 * i]);
                v[i].y = v[i].y + track.scale * float(d[3 * i + 1]);
                v[i].z = v[i].z + track.scale * float(d[3 * i + 2]);
            }
            return true;
        }
        at += block;
    }
    return false;
}

void play_cue(AlienRecord* a) {
    char name[SOUND_NAME_SIZE];
    cmd_text(a->cue_sound, name, sizeof name);
    if (!name[0]) return;
    const float at[3] = {a->position[0], a->position[1], a->position[2]};
    SndPlayAt(nullptr, SndFindSample(name), CUE_FLAGS, at, nullptr, nullptr, FULL_VOLUME, 1.0f, CUE_RANGE);
    // Cleared once played, so a looping animation does not sound it again on the next turn.
    a->cue_sound = 0;
}

}  // namespace

int material_frame_count(const Material* m) {
    if (!m) return 0;
    if (m->flags == MATERIAL_FLAT) return 1;
    // The upper 16 bits hold the frame count, so 0x00040000 gives 4. The floor of 1 lets callers
    // divide by the result for a material that exists.
    return std::max(1, int(uint32_t(m->flags) >> 16));
}

bool anim_view(const uint8_t* data, uint64_t size, AnimView* out) {
    if (!data || size < HEAD_SIZE) return false;
    AnimView v{data, size, read_le_float(data), int32_t(read_le32(data + 4)), int32_t(read_le32(data + 8)), 0};
    if (v.track_count < 0 || v.frame_count < 1 || v.frame_count > ANIM_MAX_FRAMES) return false;
    // This one test covers the track offsets, the root points and the attach count, as they all
    // lie below attach_at.
    if (attach_at(v) > size) return false;
    v.attach_count = int32_t(read_le32(data + attach_at(v) - 4));
    if (v.attach_count < 0) return false;
    const uint64_t read = uint64_t(std::min(v.attach_count, ANIM_ATTACH_TRACKS)) * uint64_t(v.frame_count) * POINT_BYTES;
    if (read > size - attach_at(v)) return false;
    *out = v;
    return true;
}

bool alien_anim_view(const AlienRecord* alien, AnimView* out) {
    if (!alien || !alien->animation) return false;
    uint64_t extent = 0;
    const uint8_t* data = anim_resolve(alien->animation, &extent);
    return data && anim_view(data, extent, out);
}

bool anim_track(const AnimView& v, int index, int32_t vertex_count, AnimTrack* out) {
    if (index < 0 || index >= v.track_count || vertex_count < 0) return false;
    const uint64_t at = 4 + uint64_t(read_le32(v.data + HEAD_SIZE + 4 * uint64_t(index)));
    if (at + TRACK_HEAD > v.size) return false;
    AnimTrack t{};
    t.name = v.data + at;
    t.scale = read_le_float(v.data + at + ANIM_TRACK_NAME_SIZE);
    uint64_t base = at + TRACK_HEAD;
    if (t.scale == 0.0f) {
        if (base + MATRIX_SHIFTS > v.size) return false;
        t.rotation_shift = v.data[base];
        t.translation_shift = v.data[base + 1];
        // A shift past 15 leaves no divisor.
        if (t.rotation_shift > ANIM_MAX_SHIFT || t.translation_shift > ANIM_MAX_SHIFT) return false;
        base += MATRIX_SHIFTS;
    } else if (!std::isfinite(t.scale)) {
        return false;
    }
    const uint64_t vertices = POINT_BYTES * uint64_t(vertex_count);
    if (vertices > v.size - base) return false;
    t.base = v.data + base;
    t.frames = t.base + vertices;
    t.frames_size = v.size - base - vertices;
    // decode_anim_frame reads its matrix without a bounds test, so the matrices of every frame
    // have to fit here; delta blocks are checked as pose_part reaches them.
    if (t.scale == 0.0f && MATRIX_BYTES * uint64_t(v.frame_count) > t.frames_size) return false;
    *out = t;
    return true;
}

void decode_anim_frame(int frame, ModelPart* part, const AnimTrack& track) {
    Vertex* v = mem_ref<Vertex>(part->vertices, uint64_t(part->vertex_count));
    if (!v || frame < 0) return;
    const uint8_t* m = track.frames + MATRIX_BYTES * uint64_t(frame);
    // The shift trades precision for range: shift 3 divides by 4096, so a stored 2048 becomes 0.5
    // and values reach almost 8. Every fourth number is a row's translation and has its own shift.
    const float rotation = float(0x8000 >> track.rotation_shift);
    const float translation = float(0x8000 >> track.translation_shift);
    float k[12];
    for (int i = 0; i < 12; ++i) {
        const float raw = float(int16_t(read_le16(m + 2 * i)));
        k[i] = raw / ((i % 4 == 3) ? translation : rotation);
    }
    for (int32_t i = 0; i < part->vertex_count; ++i) {
        float b[3];
        le_point(track.base + POINT_BYTES * uint64_t(i), b);
        const float p[3] = {k[0] * b[0] + k[1] * b[1] + k[2] * b[2] + k[3], k[4] * b[0] + k[5] * b[1] + k[6] * b[2] + k[7],
                            k[8] * b[0] + k[9] * b[1] + k[10] * b[2] + k[11]};
        set_vertex(v[i], p);
    }
}

void alien_advance_frames(AlienRecord* a, int count, const AnimView& view) {
    if (count <= 0) return;
    AlienModel* model = is_copy(a) ? alien_model_of(a) : nullptr;
    ModelPart* parts = model ? model_parts(*model) : nullptr;
    const int n = view.frame_count;
    const int attach = std::min(view.attach_count, ANIM_ATTACH_TRACKS);
    for (int step = 0; step < count; ++step) {
        // An alien already on its stop frame goes no further; the same test after the step ends
        // the walk on reaching it.
        if (a->stop_frame >= 0 && a->anim_frame == a->stop_frame) {
            a->anim_time = float(a->anim_frame);
            return;
        }
        int next = a->anim_frame + 1;
        const bool wrapped = next >= n;
        if (wrapped || next < 0) next = 0;
        a->anim_frame = int16_t(next);
        // Wrapping to frame 0 adds that frame's root motion, but entering frame 0 from a negative
        // frame does not.
        if ((next > 0 || wrapped) && !(a->flags_d & ALIEN_NO_ROOT_MOTION)) {
            float d[3], w[3];
            le_point(view.data + root_at(view) + POINT_BYTES * uint64_t(next), d);
            const Matrix34 m = a->world_matrix;
            rotate_vector(m, d, w);
            const float t = frame_time_divisor();
            // The distance is divided by time to act as a velocity, and several frames passed in
            // one call add up.
            for (int k = 0; k < 3; ++k) a->drive_velocity[k] += w[k] / t;
        }
        for (int t = 0; model && t < attach; ++t) {
            float p[3];
            // Points are stored track by track: with 10 frames, track 2 at frame 3 is point 3 + 2
            // * 10 = 23.
            le_point(view.data + attach_at(view) + POINT_BYTES * (uint64_t(next) + uint64_t(t) * uint64_t(n)), p);
            for (int k = 0; k < 3; ++k) model->ref_points[t][k] = p[k];
        }
        for (int32_t p = 0; parts && p < model->part_count; ++p) {
            AnimTrack track;
            if (!track_for(view, parts[p], &track)) continue;
            if (!pose_part(parts[p], track, next)) continue;
            if (const Vertex* v = mem_ref<Vertex>(parts[p].vertices, uint64_t(parts[p].vertex_count)))
                part_box_from_vertices(parts[p], v);
        }
        if (a->stop_frame >= 0 && a->anim_frame == a->stop_frame) {
            a->anim_time = float(a->anim_frame);
            return;
        }
    }
}

void alien_step_animation(AlienRecord* a) {
    if (a->type_index == ALIEN_TYPE_BOX) {
        box_alien_step_texture(a);
        return;
    }
    if (alien_is_sprite(a)) {
        const AlienModel* model = alien_model_of(a);
        Material** table = mem_ref<Material*>(model->materials, uint64_t(std::max(model->texture_count, 1)));
        const int n = table && model->texture_count > 0 ? material_frame_count(table[0]) : 0;
        a->anim_time += frame_timing.frame_step;
        // Past the last frame a sprite flagged ALIEN_DROP_WITH_ARENA holds it, while other sprites
        // are removed, which leaves the record cleared for whatever the caller does next.
        if (a->anim_time < float(n))
            a->anim_frame = frame_of(a->anim_time);
        else if (a->flags_b & ALIEN_DROP_WITH_ARENA)
            a->anim_frame = int16_t(n - 1);
        else
            alien_remove(a);
        return;
    }
    const int16_t s = a->stop_frame, f = a->anim_frame;
    if ((s >= 0 && s == f) || s == ANIM_STOP_FINISHED) {
        a->anim_time = float(f);
        return;
    }
    AnimView v;
    if (!alien_anim_view(a, &v)) return;
    const float step = v.speed * a->anim_rate * frame_timing.frame_time;
    const float cue = float(a->cue_frame);
    // The start is excluded and the end included, so a cue on the border of two steps plays once:
    // cue 5 plays in a step from 4.5 to 5, and not in the next one.
    if (a->cue_sound && a->anim_time < cue && cue <= a->anim_time + step) play_cue(a);
    a->anim_time += step;
    // A time that is no number stays at the frame shown.
    if (!std::isfinite(a->anim_time)) a->anim_time = float(f);
    if (s >= 0 && f < s && ftoi(a->anim_time) >= s) a->anim_time = float(s);
    const int n = v.frame_count;
    const bool looping = a->flags_a & ALIEN_ANIM_LOOPS;
    int g;
    if (a->anim_time < float(n - 1)) {
        g = ftoi(a->anim_time - float(f));
    } else if (looping) {
        // Counted before the time is wrapped, since f belongs to the turn now ending.
        g = ftoi(a->anim_time - float(f));
        if (a->anim_time >= float(n)) a->anim_time = std::fmod(a->anim_time, float(n));
        // Whole turns are passed over: the frame reached is the one the time gives.
        if (g > n) g = (g - 1) % n + 1;
    } else {
        a->anim_time = float(n - 1);
        g = n - 1 - f;
    }
    alien_advance_frames(a, std::min(g, n), v);
    // Marks a one-shot as finished, so later calls return early. A stop frame set to the last
    // frame is kept.
    if (!looping && a->anim_frame == n - 1 && a->anim_frame != a->stop_frame) a->stop_frame = ANIM_STOP_FINISHED;
}

void box_alien_step_texture(AlienRecord* a) {
    a->anim_time += frame_timing.frame_time * a->anim_rate;
    if (!std::isfinite(a->anim_time)) a->anim_time = 0.0f;
    a->anim_frame = frame_of(a->anim_time);
    char name[BOX_NAME_SIZE + 1];
    alien_box_name(a, name);
    Material* m = material_find(name);
    if (!m || !material_texels(*m)) {
        a->anim_frame = 0;
        a->anim_time = 0.0f;
        return;
    }
    const int n = material_frame_count(m);
    if (a->anim_frame >= n) {
        // With 4 frames, a time of 9.5 becomes 1.5.
        a->anim_time = std::fmod(a->anim_time, float(n));
        a->anim_frame = frame_of(a->anim_time);
    }
    // Time can run below zero with a negative rate; then it goes back to the start.
    if (a->anim_frame < 0) {
        a->anim_frame = 0;
        a->anim_time = 0.0f;
    }
}
