/*
 * Turns the motion of a few model vertices into a ribbon behind the object. A record taken from
 * the free list is attached to an alien or to a bare part and matrix, then given its anchors,
 * since attaching clears them. Each update stores one world-space sample in the record's ring, and
 * the two draw calls share one ribbon builder, differing in the scale, colour and texture rows
 * they pass to it. The pool must be reset before the first allocation, because the free list
 * starts out null.
 */
#include "world/trails.h"

#include <algorithm>
#include <cstring>

#include "aliens/models.h"
#include "platform/debuglog.h"
#include "render/draw3d.h"

TrailRecord trail_pool[TRAIL_POOL_SIZE];
TrailRecord* trail_free_list;
Material trail_texture;

namespace {

constexpr int32_t MISSILE_BODY_ROW = -1054;  // shade row 25
constexpr int32_t MISSILE_FADE_BASE = -1029;  // row r is -1029 - r
constexpr int MISSILE_FADE_PAIRS = 8;
constexpr float MISSILE_SWELL[6] = {1.0f, 1.25f, 1.2f, 1.1f, 1.05f, 1.0f};
constexpr float RIBBON_U0 = 0.5f, RIBBON_U1 = 15.5f;

// The part an anchor names: the owner's model part, or the trail's own; null when gone.
ModelPart* anchor_part(const TrailRecord& t, int32_t part) {
    // Part -1 is stored only for trails without an owner, whose part pointer was set at attach
    // time.
    if (part < 0) return t.part;
    const AlienRecord* owner = alien_ref(t.owner);
    const AlienModel* model = owner ? alien_model_of(owner) : nullptr;
    ModelPart* parts = model ? model_parts(*model) : nullptr;
    return parts && part < model->part_count ? &parts[part] : nullptr;
}

// Looks the vertex up afresh and checks both indices on each call, so an anchor whose model has
// gone or shrunk gives false instead of a stale read.
bool anchor_point(const TrailRecord& t, const TrailAnchor& a, float out[3]) {
    const ModelPart* part = anchor_part(t, a.part);
    const int32_t count = part ? part->vertex_count : 0;
    const Vertex* v = count > 0 ? mem_ref<Vertex>(part->vertices, uint64_t(count)) : nullptr;
    if (!v || a.vertex < 0 || a.vertex >= count) return false;
    out[0] = v[a.vertex].x;
    out[1] = v[a.vertex].y;
    out[2] = v[a.vertex].z;
    return true;
}

void attach_common(TrailRecord* t, int32_t length) {
    // Keeping length within the ring also bounds sample_count, which draw_ribbon relies on for its
    // fixed array of projected points.
    t->length = std::clamp<int32_t>(length, 1, TRAIL_RING);
    t->sample_count = t->anchor_parts = t->write_index = t->oldest_index = 0;
}

// The ribbon through the kept samples, oldest first: each anchor point at its sample's
// scale about the centre; per pair of samples and pair of neighbouring anchors two
// triangles with the colour and (u, v) the style gives.
template <typename Scale, typename Colour, typename Uv>
void draw_ribbon(const TrailRecord& t, const Matrix34& view, Scale scale_of, Colour colour_of, Uv uv_of) {
    if (t.sample_count <= 1 || t.anchor_parts <= 0) return;
    const int points = t.anchor_parts + 1;
    ProjectedVertex p[TRAIL_RING][TRAIL_MAX_ANCHORS];
    for (int i = 0; i < t.sample_count; ++i) {
        // The kept samples may wrap past the end of the ring: with oldest_index 30, i = 3 reads
        // slot 1.
        const TrailSample& s = t.ring[(t.oldest_index + i) & (TRAIL_RING - 1)];
        const float k = scale_of(i);
        for (int j = 0; j < points; ++j) {
            const float w[3] = {s.centre[0] + s.points[j][0] * k, s.centre[1] + s.points[j][1] * k,
                                s.centre[2] + s.points[j][2] * k};
            transform_and_project(view, w, p[i][j]);
        }
    }
    for (int k = 1; k < t.sample_count; ++k) {
        const int colour = colour_of(k);
        // Both stay 0 when the style's uv function writes nothing, as for the missiles.
        float a = 0.0f, b = 0.0f;
        uv_of(k, &a, &b);
        for (int j = 0; j < t.anchor_parts; ++j) {
            const float first[3][2] = {{RIBBON_U0, a}, {RIBBON_U1, a}, {RIBBON_U1, b}};
            const float second[3][2] = {{RIBBON_U0, a}, {RIBBON_U0, b}, {RIBBON_U1, b}};
            draw_triangle(p[k - 1][j], p[k - 1][j + 1], p[k][j + 1], first, colour);
            draw_triangle(p[k - 1][j], p[k][j], p[k][j + 1], second, colour);
        }
    }
}

}  // namespace

void trail_pool_reset() {
    std::memset(static_cast<void*>(trail_pool), 0, sizeof trail_pool);
    // The last record keeps the null next from the memset, which ends the list.
    for (int i = 0; i < TRAIL_POOL_SIZE - 1; ++i) trail_pool[i].next = &trail_pool[i + 1];
    trail_free_list = &trail_pool[0];
}

TrailRecord* trail_alloc() {
    // The record still holds its previous user's data; attaching resets the counts and indices
    // before it is used.
    TrailRecord* t = trail_free_list;
    if (!t) return nullptr;
    trail_free_list = t->next;
    t->next = nullptr;
    return t;
}

// The trail must not be on the free list already: freeing the head again would link it to itself,
// and later allocations would share one record.
void trail_free(TrailRecord* trail) {
    if (!trail) return;
    trail->next = trail_free_list;
    trail_free_list = trail;
}

void trail_attach(TrailRecord* trail, AlienRecord* owner, int32_t length) {
    if (!trail) return;
    trail->owner = alien_handle(owner);
    trail->part = nullptr;
    trail->matrix = nullptr;
    attach_common(trail, length);
}

// Part and matrix are kept as pointers and read at each update, so both must stay valid while the
// trail is being updated.
void trail_attach_data(TrailRecord* trail, ModelPart* part, const Matrix34* matrix, int32_t length) {
    if (!trail) return;
    trail->owner = 0;
    trail->part = part;
    trail->matrix = matrix;
    attach_common(trail, length);
}

// Add the anchors before the first update, since drawing reads the current number of points from
// every kept sample. The first part gives two points, its lowest and highest vertex along the
// axis; a second part adds one more.
void trail_add_anchor(TrailRecord* trail, const char* name, int axis) {
    if (!trail || trail->anchor_parts >= 2) return;
    int32_t part = -1;
    if (trail->owner) {
        const AlienRecord* owner = alien_ref(trail->owner);
        // A name the model lacks is logged and adds no anchor.
        part = owner ? (name ? alien_part_index(owner, name) : 0) : -1;
        if (part < 0) {
            if (name) debug_log(name);
            return;
        }
    }
    const ModelPart* p = anchor_part(*trail, part);
    const int32_t count = p ? p->vertex_count : 0;
    const Vertex* v = count > 0 ? mem_ref<Vertex>(p->vertices, uint64_t(count)) : nullptr;
    if (!v) return;  // no vertices: nothing to anchor to
    const int k = std::clamp(axis, 0, 2);
    const auto coordinate = [&](int32_t i) { return k == 0 ? v[i].x : k == 1 ? v[i].y : v[i].z; };
    int32_t lo = 0, hi = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (coordinate(i) < coordinate(lo))
            lo = i;
        else if (coordinate(i) > coordinate(hi))
            hi = i;
    }
    if (trail->anchor_parts == 0) {
        trail->anchors[0] = {part, lo};
        trail->anchors[1] = {part, hi};
    } else {
        const TrailAnchor low{part, lo}, high{part, hi};
        float last[3], a[3], b[3];
        if (!anchor_point(*trail, trail->anchors[trail->anchor_parts], last) || !anchor_point(*trail, low, a) ||
            !anchor_point(*trail, high, b))
            return;
        // Takes the end farther from the last anchor, so the ribbon spans the second part: with
        // last at 5, low at 6 and high at 9 along one line, high is chosen.
        trail->anchors[trail->anchor_parts + 1] = distance_sq_3d(last, a) > distance_sq_3d(last, b) ? low : high;
    }
    ++trail->anchor_parts;
}

void trail_update(TrailRecord* trail) {
    if (!trail || trail->anchor_parts == 0) return;
    Matrix34 m;
    if (trail->owner) {
        const AlienRecord* owner = alien_ref(trail->owner);
        if (!owner) return;
        std::memcpy(&m, reinterpret_cast<const uint8_t*>(owner) + offsetof(AlienRecord, world_matrix), sizeof m);
    } else {
        if (!trail->part || !trail->matrix) return;
        m = *trail->matrix;
    }
    const int points = trail->anchor_parts + 1;
    float world[TRAIL_MAX_ANCHORS][3];
    for (int i = 0; i < points; ++i) {
        float local[3];
        // An anchor that can't be resolved drops this sample whole; nothing has been written to
        // the ring yet, so the older ones stay drawable.
        if (!anchor_point(*trail, trail->anchors[i], local)) return;
        transform_point(m, local, world[i]);
    }
    TrailSample& s = trail->ring[trail->write_index & (TRAIL_RING - 1)];
    for (int c = 0; c < 3; ++c) {
        float sum = 0.0f;
        for (int i = 0; i < points; ++i) sum += world[i][c];
        s.centre[c] = sum / float(points);
    }
    // Offsets from the centre let the draw widen or narrow the ribbon without touching the stored
    // samples.
    for (int i = 0; i < points; ++i)
        for (int c = 0; c < 3; ++c) s.points[i][c] = world[i][c] - s.centre[c];
    trail->write_index = (trail->write_index + 1) & (TRAIL_RING - 1);
    // Once length samples are kept, the oldest is dropped for each new one: with length 3, the
    // fourth sample goes to slot 3 and oldest_index moves to 1.
    if (trail->sample_count == trail->length)
        trail->oldest_index = (trail->oldest_index + 1) & (TRAIL_RING - 1);
    else
        ++trail->sample_count;
}

void trail_draw(TrailRecord* trail, const Matrix34& view) {
    if (!trail) return;
    const TrailRecord& t = *trail;
    const auto scale = [&t](int i) {
        // Age in samples, 0 for the newest. The first six follow the swell table, then the width
        // falls linearly: at length 32, age 6 gives 1 and age 31 gives 1 - 25/26, about 0.04.
        const int d = t.sample_count - 1 - i;
        if (d < 6) return MISSILE_SWELL[d];
        return t.length > 6 ? 1.0f - float(d - 6) / float(t.length - 6) : 1.0f;
    };
    const auto colour = [&t](int k) {
        if (k < t.sample_count - MISSILE_FADE_PAIRS) return MISSILE_BODY_ROW;
        // The newest eight pairs step through rows 29 to 36: with 20 samples, k = 12 gives row 29
        // and k = 19 gives row 36.
        return MISSILE_FADE_BASE - (37 + k - t.sample_count);
    };
    draw_ribbon(t, view, scale, colour, [](int, float*, float*) {});
}

void trail_draw_textured(TrailRecord* trail, const Matrix34& view) {
    if (!trail) return;
    const TrailRecord& t = *trail;
    Material* table[1] = {&trail_texture};
    MaterialListScope scope(table, 1);
    // Only the two newest samples have width; older ones collapse onto their centre, so the third
    // newest is the point the ribbon tapers to.
    const auto scale = [&t](int i) { return i >= t.sample_count - 2 ? 1.0f : 0.0f; };
    const auto uv = [&t](int k, float* a, float* b) {
        // The oldest pair is tested first, so a trail of just two samples uses rows 0.5 to 16
        // rather than the newest pair's rows.
        if (k == 1) {
            *a = 0.5f, *b = 16.0f;
        } else if (k == t.sample_count - 1) {
            *a = 32.0f, *b = 47.5f;
        } else {
            *a = 16.0f, *b = 32.0f;
        }
    };
    draw_ribbon(t, view, scale, [](int) { return 0; }, uv);
}

void trails_state_reset() {
    std::memset(static_cast<void*>(trail_pool), 0, sizeof trail_pool);
    // Unlike trail_pool_reset, this leaves nothing to allocate: trail_alloc returns null until the
    // pool is reset.
    trail_free_list = nullptr;
    trail_texture = Material{};
}
