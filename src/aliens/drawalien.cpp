/*
 * Places aliens in the world and on the screen, then draws them as models or as scaled sprites.
 * alien_update_transform works out roll, pitch, matrices, boxes, screen rectangle and attachment
 * points, stores them in the record and reports whether the alien may be in view. alien_draw_model
 * relies on the view matrix stored there, so the update has to come first in a frame.
 * alien_draw_sprite projects the position itself, and alien_draw_posed builds its own matrices, so
 * neither needs that step. The sniper's target is also picked during the update, as it depends on
 * the fresh rectangle and depth.
 */
#include "aliens/drawalien.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "aliens/animate.h"
#include "aliens/models.h"
#include "aliens/setupob.h"
#include "aliens/update.h"
#include "platform/framepace.h"
#include "platform/game_state.h"
#include "platform/maths.h"
#include "render/camera_record.h"
#include "render/materials.h"
#include "render/scaled.h"
#include "render/vertstack.h"
#include "world/drawarena.h"
#include "world/levelrec.h"
#include "world/loadmats.h"

namespace {

// Boxes start inside out, minimum at +FAR_BOX and maximum at -FAR_BOX, so the first point widened
// in sets both ends.
constexpr float FAR_BOX = 1.0e29f;
constexpr float WOBBLE_STEP = 2.0f;
constexpr float ROLL_LIMIT = 10.0f;
constexpr float TURN_LIMIT = 2.0f;
constexpr float ROLL_DAMPING = 0.95f;
// The same inverted start for the screen rectangle. If no corner lies beyond the near plane these
// values remain, and such a rectangle cannot pass the sniper test.
constexpr int32_t SCREEN_NONE_LOW = 999999;
constexpr int32_t SCREEN_NONE_HIGH = -999999;
// The sniper cross: what overlaps this rectangle of the view is under it.
constexpr int32_t CROSS_LEFT = 331, CROSS_RIGHT = 267, CROSS_TOP = 251, CROSS_BOTTOM = 187;
// Kind-data offsets of the three rows of a rolling alien's rotation, three floats of four bytes to
// a row.
constexpr int BALL_ROWS[3] = {770, 782, 794};

// Bits 0, 1 and 2 of i pick the maximum on x, y and z: corner 5 is maximum x, minimum y, maximum
// z.
void corner(const float box[6], int i, float out[3]) {
    out[0] = box[(i & 1) ? 3 : 0];
    out[1] = box[(i & 2) ? 4 : 1];
    out[2] = box[(i & 4) ? 5 : 2];
}

void widen(float box[6], const float p[3]) {
    for (int k = 0; k < 3; ++k) {
        box[k] = std::min(box[k], p[k]);
        box[k + 3] = std::max(box[k + 3], p[k]);
    }
}

void roll_and_pitch(AlienRecord* a) {
    if (a->flags_a & ALIEN_WOBBLE) {
        int32_t direction = int32_t(kind_u32(*a, KIND_WORD_770));
        float roll = a->roll;
        // A direction of zero counts as downward, so a fresh record first rolls toward -10. The
        // step is per call, not per second: from level it takes five calls to reach the limit,
        // where the direction flips.
        if (direction < 1) {
            roll -= WOBBLE_STEP;
            if (roll <= -ROLL_LIMIT) roll = -ROLL_LIMIT, direction = 1;
        } else {
            roll += WOBBLE_STEP;
            if (roll >= ROLL_LIMIT) roll = ROLL_LIMIT, direction = -1;
        }
        a->roll = roll;
        set_kind_u32(*a, KIND_WORD_770, uint32_t(direction));
        return;
    }
    if (a->flags_a & ALIEN_NO_ROLL) return;
    // The alien leans against its turn, and the lean decays by a twentieth a call. From level, a
    // heading change of 5 with a divisor of 1 is held to 2 and gives a roll of -1.9.
    const float e = std::clamp((a->heading - a->previous_heading) / frame_step_divisor(), -TURN_LIMIT, TURN_LIMIT);
    a->previous_heading = a->heading;
    a->roll = std::clamp((a->roll - e) * ROLL_DAMPING, -ROLL_LIMIT, ROLL_LIMIT);
    if (!a->path || !(a->flags_b & ALIEN_PATH_PITCH)) return;
    const float p[3] = {a->position[0], a->position[1], a->position[2]};
    const float q[3] = {a->previous_position[0], a->previous_position[1], a->previous_position[2]};
    float o = atan2_deg(p[2] - q[2], distance_xy(p, q));
    const float pitch = a->pitch;
    // The climb angle is brought within half a turn of the pitch so that the blend goes the short
    // way. Pitch 350 and climb 10 become 350 and 370, which blend to 354 instead of swinging back
    // through 180.
    if (o - pitch > 180.0f)
        o -= 360.0f;
    else if (o - pitch < -180.0f)
        o += 360.0f;
    a->pitch = wrap360(0.8f * pitch + 0.2f * o);
}

void world_matrix_of(AlienRecord* a, Matrix34& m) {
    // A rolling alien's orientation comes from the rotation kept in its kind data, not from its
    // angles, and z_offset is applied in this branch only.
    if (a->flags_a & ALIEN_ROLLING) {
        const float t[3] = {a->position[0], a->position[1], a->position[2] + a->z_offset};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) m.m[r][c] = kind_float(*a, BALL_ROWS[r] + 4 * c) * a->scale;
            m.m[r][3] = t[r];
        }
        return;
    }
    build_matrix_from_angles(a->roll, a->pitch, a->heading, a->scale, a->position[0], a->position[1], a->position[2],
                             m);
}

// The sniper cross's candidate: the nearest alien under it this frame.
void sniper_candidate(AlienRecord* a, const AlienModel* model) {
    // Needs the screen rectangle and depth_near of this frame, so it must run after
    // alien_update_transform has stored them.
    if ((a->flags_a & (ALIEN_NONSOLID | ALIEN_INERT)) || !damp.sniper_mode || !damp.sniper_state) return;
    if (!model || alien_is_sprite(a) || damp.insets_active != 0) return;
    if (!(a->screen_left < CROSS_LEFT && a->screen_right > CROSS_RIGHT && a->screen_top < CROSS_TOP &&
          a->screen_bottom > CROSS_BOTTOM))
        return;
    // The first candidate is taken whatever handle is left in target_alien; later ones must be
    // nearer. target_found therefore has to be 0 when a frame's search begins, or an old target
    // would compete.
    const AlienRecord* held = alien_ref(damp.target_alien);
    if (damp.target_found == 0 || (held && a->depth_near < held->depth_near)) {
        damp.target_found = 1;
        damp.target_alien = alien_handle(a);
    }
}

Material** model_materials(const AlienModel& m) {
    const int32_t count = m.texture_count;
    return count > 0 ? mem_ref<Material*>(m.materials, uint64_t(count)) : nullptr;
}

// Sorted within itself and drawn at once, with the model's own materials.
void model_draw_now(const AlienModel& m, ModelPart* parts, const Matrix34& view, uint32_t mask) {
    MaterialListScope scope(model_materials(m), m.texture_count);
    model_draw_sorted(parts, m.part_count, view, mask);
}

}  // namespace

// All eight corners are transformed because a rotated box no longer lines up with the axes; the
// result is the axis-aligned box around them. It is kept in the part itself, so the next call for
// the same part overwrites it, and it also widens the caller's box.
void part_box_to_world(float box[6], ModelPart* part, const Matrix34& matrix) {
    float local[6], world[6] = {FAR_BOX, FAR_BOX, FAR_BOX, -FAR_BOX, -FAR_BOX, -FAR_BOX};
    std::memcpy(local, part->local_box, sizeof local);
    for (int i = 0; i < 8; ++i) {
        float c[3], w[3];
        corner(local, i, c);
        transform_point(matrix, c, w);
        widen(world, w);
    }
    std::memcpy(part->world_box, world, sizeof world);
    widen(box, world);
    widen(box, world + 3);
}

// Returns 0 when the alien is surely out of view, else 1. The record is filled in either way, so
// attachment points and boxes are also current for aliens off the screen.
int alien_update_transform(AlienRecord* a) {
    float box[6] = {FAR_BOX, FAR_BOX, FAR_BOX, -FAR_BOX, -FAR_BOX, -FAR_BOX};
    roll_and_pitch(a);
    Matrix34 world;
    world_matrix_of(a, world);
    a->world_matrix = world;
    AlienModel* model = alien_model_of(a);
    ModelPart* parts = model ? model_parts(*model) : nullptr;
    // Hidden parts add nothing to the alien's box and keep their previous world_box. The mask has
    // 32 bits, so part 32 shares the bit of part 0.
    const uint32_t hidden = a->hidden_parts;
    for (int32_t p = 0; parts && p < model->part_count; ++p)
        if (!((hidden >> (p & 31)) & 1)) part_box_to_world(box, &parts[p], world);
    std::memcpy(a->box, box, sizeof box);
    const Matrix34 to_view = camera.world_to_view;
    Matrix34 view;
    matrix_multiply(to_view, world, view);
    a->view_matrix = view;

    int32_t left = SCREEN_NONE_LOW, top = SCREEN_NONE_LOW, right = SCREEN_NONE_HIGH, bottom = SCREEN_NONE_HIGH;
    float near = 0.0f, far = 0.0f;
    // Starts with all bits set and is ANDed with each corner's outcode. A bit that survives means
    // all eight corners lie outside the same boundary; corners outside different ones leave 0, and
    // the alien counts as visible.
    int32_t outcodes = -1;
    for (int i = 0; i < 8; ++i) {
        float c[3];
        corner(box, i, c);
        ProjectedVertex v;
        transform_and_project(to_view, c, v);
        outcodes &= v.outcode;
        near = i == 0 ? v.z : std::min(near, v.z);
        far = i == 0 ? v.z : std::max(far, v.z);
        // Corners at or before the near plane have no usable projection, so a box that straddles
        // it gets its rectangle from the remaining corners alone. The depths still take in all
        // eight.
        if (v.z > NEAR_PLANE_Z) {
            const int32_t x = ftoi(v.sx), y = ftoi(v.sy);
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    a->screen_left = left;
    a->screen_top = top;
    a->screen_right = right;
    a->screen_bottom = bottom;
    a->depth_near = near;
    a->depth_far = far;
    for (int i = 0; model && i < MODEL_REF_POINTS; ++i) {
        const float r[3] = {model->ref_points[i][0], model->ref_points[i][1], model->ref_points[i][2]};
        float w[3];
        transform_point(world, r, w);
        for (int k = 0; k < 3; ++k) a->attach_points[i][k] = w[k];
    }
    if (outcodes != 0) return 0;
    sniper_candidate(a, model);
    return 1;
}

AlienModel* alien_node_model(const DisplayNode* node) {
    return node ? alien_model_of(static_cast<const AlienRecord*>(node->object)) : nullptr;
}

// Draws with the view matrix stored in the record. Depending on sort_polygons the parts either
// join the sort list or are sorted among themselves and drawn at once.
void alien_draw_model(DisplayNode* node) {
    auto* a = static_cast<AlienRecord*>(node->object);
    const AlienModel* model = alien_model_of(a);
    ModelPart* parts = model ? model_parts(*model) : nullptr;
    if (!parts) return;
    const int32_t part_count = model->part_count;
    const int32_t texture_count = model->texture_count;
    Material** table = model_materials(*model);
    const Matrix34 view = a->view_matrix;
    if (alien_is_sprite(a)) {
        // The frame is chosen through the texture's own animation, never by reading past
        // its texels; without a texture the sprite shows nothing.
        Material* m = table ? table[0] : nullptr;
        if (!m) return;
        // anim_frame can be negative before an animation's first step, so it is raised to 0.
        material_anim_step(m, 0, float(std::max<int16_t>(a->anim_frame, 0)));
        MaterialListScope scope(table, texture_count);
        model_draw_unsorted(parts, part_count, view, a->hidden_parts);
        return;
    }
    // A nonzero extra lists the parts this node may draw, and zero means no restriction. With
    // extra 0x5 and hidden_parts 0x4 the mask is 0xFFFFFFFE, leaving part 0 alone.
    const uint32_t mask = a->hidden_parts | (node->extra ? ~node->extra : 0u);
    if (game_state.sort_polygons) {
        model_add_to_sort_list(parts, part_count, view, table, table ? texture_count : 0, mask);
    } else {
        model_draw_now(*model, parts, view, mask);
    }
    if (!damp.debug_boxes) return;
    for (int32_t p = 0; p < part_count; ++p) {
        // Follows the node's part list but not hidden_parts, so a hidden part's box is drawn too,
        // where it was last computed.
        if (node->extra && !((node->extra >> (p & 31)) & 1)) continue;
        float b[6];
        std::memcpy(b, parts[p].world_box, sizeof b);
        draw_wire_box(b, b + 3);
    }
    float b[6];
    std::memcpy(b, a->box, sizeof b);
    draw_wire_box(b, b + 3);
}

void alien_draw_sprite(DisplayNode* node) {
    auto* a = static_cast<AlienRecord*>(node->object);
    const float p[3] = {a->position[0], a->position[1], a->position[2]};
    ProjectedVertex v;
    const Matrix34 to_view = camera.world_to_view;
    transform_and_project(to_view, p, v);
    // Tested before the texture is looked up; it also keeps the depth that the scales divide by
    // from falling below the near plane.
    if (v.z < NEAR_PLANE_Z) return;
    char name[BOX_NAME_SIZE + 1];
    alien_box_name(a, name);
    Material* m = material_find(name);
    uint8_t* texels = m ? material_texels(*m) : nullptr;
    if (!texels || m->width <= 0 || m->height <= 0) return;
    const int n = material_frame_count(m);
    // The animation may have run past this texture's frames, so its time is wrapped by their
    // number. The clamp guards the top end, should the conversion to an integer round up to n.
    if (a->anim_frame >= n) {
        a->anim_time = std::fmod(a->anim_time, float(n));
        a->anim_frame = int16_t(std::clamp(ftoi(a->anim_time), 0, n - 1));
    }
    // Written as a negated comparison so that a time that is not a number is reset as well as a
    // negative one.
    if (a->anim_frame < 0 || !(a->anim_time >= 0.0f)) {
        a->anim_frame = 0;
        a->anim_time = 0.0f;
    }
    // The frame is chosen through the texture's own animation (its texels are frame 0
    // and the patches that turn it into the others).
    material_anim_step(m, 0, float(a->anim_frame));
    SpriteDraw d{};
    d.centre_x = ftoi(v.sx);
    d.centre_y = ftoi(v.sy);
    d.source_width = m->width;
    d.source_height = m->height;
    const double width = double(camera.view_width), focal = double(camera.focal);
    // Size on screen over texture size, times 256. View width 640, size 10, depth 100, focal 1 and
    // a 64 wide texture give 256; twice the depth gives 128. The height uses the third float of
    // the box size.
    d.scale_x = ftoi(width * double(kind_float(*a, KIND_BOX_SIZE)) * 256.0 / (double(v.z) * focal * m->width));
    d.scale_y = ftoi(width * double(kind_float(*a, KIND_BOX_SIZE + 8)) * 256.0 / (double(v.z) * focal * m->height));
    d.texels = texels;
    d.span = sprite_span_transparent;
    draw_scaled_sprite(d);
}

// Draws at once with roll forced to 0, whatever sort_polygons says. Both matrices in the record
// are replaced, but boxes, screen rectangle and attachment points keep their earlier values.
void alien_draw_posed(AlienRecord* a) {
    const AlienModel* model = alien_model_of(a);
    ModelPart* parts = model ? model_parts(*model) : nullptr;
    if (!parts) return;
    Matrix34 world;
    build_matrix_from_angles(0.0f, a->pitch, a->heading, a->scale, a->position[0], a->position[1], a->position[2],
                             world);
    a->world_matrix = world;
    const Matrix34 to_view = camera.world_to_view;
    Matrix34 view;
    matrix_multiply(to_view, world, view);
    a->view_matrix = view;
    model_draw_now(*model, parts, view, a->hidden_parts);
}
