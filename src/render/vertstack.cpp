/*
 * Transforms the vertices of model parts onto one shared stack and draws their front-facing
 * triangles, either at once or through a list sorted far first. Entries in the list hold pointers
 * to vertices, faces and materials rather than copies, so what model_add_to_sort_list puts on the
 * stack has to stay there until sort_list_flush has drawn it. model_draw_sorted fills the same
 * entry arrays from index 0 with a count of its own, so entries waiting for a flush do not survive
 * it. The flush empties neither the list nor the stack; that is left to sort_list_clear and the
 * stack calls.
 */
#include "render/vertstack.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/debuglog.h"
#include "platform/game_state.h"
#include "render/draw3d.h"

VertexStack vertex_stack;
SortEntry sort_entries[SORT_LIST_SIZE];
// Sorting moves these pointers only; the entries stay where they were written.
SortEntry* sort_order[SORT_LIST_SIZE];
int32_t sort_count;
// Has to stay the same while a list is being filled, because keys made in different modes do not
// compare.
int32_t sort_key_mode;

namespace {

// The other half of the merge sort's pair of buffers, as long as sort_order so that a full list
// fits.
SortEntry* merge_scratch[SORT_LIST_SIZE];

const char* const SORT_OVERFLOW = "Too many polygons for current sort list";

}  // namespace

// ---- vertex stack ----

ProjectedVertex* vertex_stack_alloc(int count) {
    VertexStack& s = vertex_stack;
    if (count < 0) return nullptr;
    // An exact fit is allowed: with 4000 records in use a request for 96 succeeds and one for 97
    // fails. A failed request changes neither next nor count.
    if (s.count + count >= VERTEX_STACK_SIZE + 1 || s.next + count > VERTEX_STACK_SIZE) {
        debug_logf("Too many vertices requested: %d req, %d in use", count, s.count);
        if (!game_state.draw_frame) debug_log("Guess what?");
        game_state.quit_requested = 1;
        return nullptr;
    }
    ProjectedVertex* p = s.records + s.next;
    s.next += count;
    s.count += count;
    return p;
}

void vertex_stack_release(ProjectedVertex* first, int count) {
    VertexStack& s = vertex_stack;
    // The end pointer counts as inside, so an empty allocation made on a full stack can still be
    // released.
    const bool inside = first >= s.records && first <= s.records + VERTEX_STACK_SIZE;
    // The distance from first to the top of the stack, which equals count only for the latest
    // allocation. With next at 30 and first at record 10, a count of 20 is released, 15 is logged
    // as wrong order and 25 as too many. A pointer from elsewhere gets the largest value and so
    // lands in the wrong order case.
    const int64_t held = inside ? int64_t(s.next) - (first - s.records) : INT64_MAX;
    if (held == count) {
        s.next -= count;
        s.count -= count;
    } else if (held > count) {
        debug_log("Vertices released in wrong order or not enough vertices released");
    } else {
        debug_log("Too many vertices released for this pointer");
    }
}

void vertex_stack_push() {
    VertexStack& s = vertex_stack;
    if (s.levels >= VERTEX_STACK_LEVELS) {
        debug_log("No more vertex stack space");
        return;
    }
    s.saved_next[s.levels] = s.next;
    s.saved_count[s.levels] = s.count;
    s.levels++;
}

void vertex_stack_pop() {
    VertexStack& s = vertex_stack;
    if (s.levels <= 0) {
        debug_log("cannot pop from vertex stack");
        return;
    }
    // Going back to the saved top frees everything allocated since the matching push in one step,
    // however many allocations there were.
    s.levels--;
    s.next = s.saved_next[s.levels];
    s.count = s.saved_count[s.levels];
}

uint32_t vertex_stack_handle(const ProjectedVertex* p) {
    // Here the end pointer is refused, unlike in vertex_stack_release, since no record lies there.
    if (!p || p < vertex_stack.records || p >= vertex_stack.records + VERTEX_STACK_SIZE) return 0;
    return uint32_t(p - vertex_stack.records) + 1;
}

ProjectedVertex* vertex_stack_record(uint32_t handle, int count) {
    // The sum is made in 64 bits so that a huge handle cannot wrap round. Handle 4096 with a count
    // of 1 is the last record and passes; with a count of 2 it gives null.
    if (handle == 0 || count < 0 || int64_t(handle) - 1 + count > VERTEX_STACK_SIZE) return nullptr;
    return vertex_stack.records + (handle - 1);
}

void vertex_stack_reset() {
    vertex_stack.next = 0;
    vertex_stack.count = 0;
    vertex_stack.levels = 0;
}

// ---- sort list ----

void sort_list_set_key_mode(int mode) { sort_key_mode = mode; }

void sort_list_clear() { sort_count = 0; }

float sort_polygon_key(const ProjectedVertex& a, const ProjectedVertex& b, const ProjectedVertex& c) {
    float key;
    switch (sort_key_mode) {
    case SORT_KEY_FARTHEST: key = std::max({a.z, b.z, c.z}); break;
    case SORT_KEY_NEAREST: key = std::min({a.z, b.z, c.z}); break;
    // The sum is not divided by three, which is why sort_list_add_node multiplies a node's depth
    // instead.
    default: key = a.z + b.z + c.z; break;
    }
    return key + SORT_KEY_BIAS;
}

void sort_list_add_node(DisplayNode* node) {
    if (sort_count >= SORT_LIST_SIZE) {
        debug_log(SORT_OVERFLOW);
        return;
    }
    SortEntry& e = sort_entries[sort_count];
    // Brings the node onto the scale of the polygon keys. In sum mode a node at depth 20 gets 60 +
    // 8000 = 8060, the same as a polygon with depths 10, 20 and 30; the two then draw in the order
    // they were added.
    e.key = (sort_key_mode == SORT_KEY_SUM ? node->depth * 3.0f : node->depth) + SORT_KEY_BIAS;
    e.polygon = nullptr;
    e.vertices = nullptr;
    e.node = node;
    e.materials = nullptr;
    e.material_count = 0;
    sort_order[sort_count] = &e;
    sort_count++;
}

int sort_entry_compare(const SortEntry* a, const SortEntry* b) {
    // As floats: farther first.  Unordered keys (a NaN) count as equal.
    if (a->key > b->key) return -1;
    if (a->key < b->key) return 1;
    return 0;
}

void sort_entries_order(int count) {
    // Bottom-up merge sort: stable, and no memory taken per frame.
    SortEntry** from = sort_order;
    SortEntry** to = merge_scratch;
    // Each pass merges neighbouring sorted runs of width entries into runs twice as long, reading
    // from one buffer and writing to the other.
    for (int width = 1; width < count; width *= 2) {
        for (int lo = 0; lo < count; lo += 2 * width) {
            // Both ends are cut at count, so a short or missing right-hand run is simply copied
            // across.
            const int mid = std::min(lo + width, count), hi = std::min(lo + 2 * width, count);
            // The right-hand entry is taken only when it is strictly farther. On a tie the left
            // one goes first, and this keeps equal keys in their order.
            int i = lo, j = mid, k = lo;
            while (i < mid && j < hi) to[k++] = sort_entry_compare(from[j], from[i]) < 0 ? from[j++] : from[i++];
            while (i < mid) to[k++] = from[i++];
            while (j < hi) to[k++] = from[j++];
        }
        std::swap(from, to);
    }
    // After an odd number of passes the result is in the scratch buffer. Five entries take widths
    // 1, 2 and 4, so three passes, and need this copy; four entries take two passes and do not.
    if (from != sort_order) std::memcpy(sort_order, from, size_t(count) * sizeof sort_order[0]);
}

namespace {

// Does not look at the entry's materials: the caller must have made the right table current first.
void draw_entry_polygon(const SortEntry& e) {
    const Polygon& p = *e.polygon;
    float uv[3][2];
    polygon_uv(p, uv);
    draw_triangle(e.vertices[p.corners[0]], e.vertices[p.corners[1]], e.vertices[p.corners[2]], uv, p.colour);
}

}  // namespace

void sort_list_flush() {
    game_state.perspective_polygon = 0;
    sort_entries_order(sort_count);
    for (int i = 0; i < sort_count; ++i) {
        const SortEntry& e = *sort_order[i];
        if (e.polygon) {
            // The table is switched for each polygon and put back straight after, so a node's draw
            // function finds the one that was current before the flush.
            Material** saved = material_list;
            const int32_t saved_count = material_list_count;
            material_list = e.materials;
            material_list_count = e.material_count;
            draw_entry_polygon(e);
            material_list = saved;
            material_list_count = saved_count;
        } else if (e.node && e.node->draw) {
            e.node->draw(e.node);
        }
    }
}

// ---- model polygons ----

bool polygon_front_facing(const ProjectedVertex& p, const ProjectedVertex& q, const ProjectedVertex& r) {
    float h;
    // With a corner flagged near, the screen positions are not used; the test works on the
    // view-space positions instead.
    if ((p.outcode | q.outcode | r.outcode) & OUTCODE_NEAR) {
        const float ax = q.x - p.x, ay = q.y - p.y, az = q.z - p.z;
        const float bx = r.x - q.x, by = r.y - q.y, bz = r.z - q.z;
        const float nx = ay * bz - by * az, ny = az * bx - ax * bz, nz = ax * by - bx * ay;
        // The face normal dotted with a corner tells which side of the face's plane the eye, at
        // the origin, is on. Any of the corners would do, as all three lie in that plane.
        h = nx * q.x + ny * q.y + nz * q.z;
    } else {
        // Twice the signed area on screen: corners (0, 0), (10, 0) and (0, 10) give 100 and face
        // the eye, while swapping the last two gives -100. A triangle seen edge on gives 0 and
        // counts as facing.
        h = (q.sx - p.sx) * (r.sy - p.sy) - (q.sy - p.sy) * (r.sx - p.sx);
    }
    return h >= 0.0f;
}

namespace {

// The part's vertices transformed onto the stack and its faces; false (nothing taken)
// when the part has no vertices, they are gone, or the stack is full.
struct PartView {
    ProjectedVertex* projected;
    const Polygon* faces;
    int faces_count;
    int vertices_count;
};

bool part_transform(ModelPart& part, const Matrix34& matrix, PartView& out) {
    if (part.vertex_count <= 0) return false;
    const Vertex* vertices = mem_ref<Vertex>(part.vertices, uint64_t(part.vertex_count));
    if (!vertices) return false;
    ProjectedVertex* projected = vertex_stack_alloc(part.vertex_count);
    // Stored before the null check, so a part that did not fit holds handle 0 and not that of an
    // earlier transform.
    part.projected = vertex_stack_handle(projected);
    if (!projected) return false;
    for (int i = 0; i < part.vertex_count; ++i) {
        const float p[3] = {vertices[i].x, vertices[i].y, vertices[i].z};
        transform_and_project(matrix, p, projected[i]);
    }
    out.projected = projected;
    out.vertices_count = part.vertex_count;
    out.faces_count = part.face_count > 0 ? part.face_count : 0;
    out.faces = out.faces_count ? mem_ref<Polygon>(part.faces, uint64_t(out.faces_count)) : nullptr;
    // A part without readable faces still succeeds and keeps its vertices on the stack, so the
    // caller has to release them as usual.
    if (!out.faces) out.faces_count = 0;
    return true;
}

// Mesh blocks come from the command file, whose reader does not vouch for the corners.
bool corners_inside(const Polygon& p, int vertex_count) {
    return p.corners[0] < vertex_count && p.corners[1] < vertex_count && p.corners[2] < vertex_count;
}

// The mask keeps the shift below 32 and makes parts 32 apart share a bit: hidden = 5 leaves out
// parts 0, 2, 32 and 34.
bool part_hidden(int index, uint32_t hidden) { return (hidden >> (index & 31)) & 1; }

// f(polygon, a, b, c) for each front-facing face of a transformed part whose corners are
// its own, until f returns false; false when it did.
template <typename F>
bool for_each_front_face(const PartView& v, F&& f) {
    for (int i = 0; i < v.faces_count; ++i) {
        const Polygon& p = v.faces[i];
        // Has to come before the corners are used as indices. A bad face is passed over alone and
        // the rest of the part is still drawn.
        if (!corners_inside(p, v.vertices_count)) continue;
        const ProjectedVertex &a = v.projected[p.corners[0]], &b = v.projected[p.corners[1]],
                              &c = v.projected[p.corners[2]];
        if (polygon_front_facing(a, b, c) && !f(p, a, b, c)) return false;
    }
    return true;
}

// Appends the front-facing polygons of a transformed part at count; false when the
// entries ran out (logged).
bool part_to_entries(const PartView& v, Material** materials, int32_t material_count, int32_t& count) {
    // count is the caller's: sort_count when adding to the frame's list, a local starting at 0 in
    // model_draw_sorted.
    return for_each_front_face(v, [&](const Polygon& p, const ProjectedVertex& a, const ProjectedVertex& b,
                                      const ProjectedVertex& c) {
        if (count >= SORT_LIST_SIZE) {
            debug_log(SORT_OVERFLOW);
            return false;
        }
        SortEntry& e = sort_entries[count];
        e.key = sort_polygon_key(a, b, c);
        e.polygon = &p;
        e.vertices = v.projected;
        e.node = nullptr;
        e.materials = materials;
        e.material_count = material_count;
        sort_order[count] = &e;
        count++;
        return true;
    });
}

}  // namespace

void model_add_to_sort_list(ModelPart* parts, int part_count, const Matrix34& matrix, Material** materials,
                            int32_t material_count, uint32_t hidden) {
    if (!parts) return;
    for (int j = 0; j < part_count; ++j) {
        if (part_hidden(j, hidden)) continue;
        PartView v;
        if (!part_transform(parts[j], matrix, v)) continue;
        // A full list ends the whole model, but the polygons already added stay in it and are
        // drawn.
        if (!part_to_entries(v, materials, material_count, sort_count)) return;
    }
}

void model_draw_sorted(ModelPart* parts, int part_count, const Matrix34& matrix, uint32_t hidden) {
    game_state.perspective_polygon = 0;
    if (!parts) return;
    // The vertices of all parts must live until the sorted drawing below is done, so they are
    // freed together by the pop.
    vertex_stack_push();
    int32_t count = 0;
    for (int j = 0; j < part_count; ++j) {
        if (part_hidden(j, hidden)) continue;
        PartView v;
        if (part_transform(parts[j], matrix, v)) part_to_entries(v, material_list, material_list_count, count);
    }
    sort_entries_order(count);
    for (int i = 0; i < count; ++i) draw_entry_polygon(*sort_order[i]);
    vertex_stack_pop();
}

void model_draw_unsorted(ModelPart* parts, int part_count, const Matrix34& matrix, uint32_t hidden) {
    game_state.perspective_polygon = 0;
    if (!parts) return;
    for (int j = 0; j < part_count; ++j) {
        if (part_hidden(j, hidden)) continue;
        PartView v;
        if (!part_transform(parts[j], matrix, v)) continue;
        for_each_front_face(v, [](const Polygon& p, const ProjectedVertex& a, const ProjectedVertex& b,
                                  const ProjectedVertex& c) {
            float uv[3][2];
            polygon_uv(p, uv);
            draw_triangle(a, b, c, uv, p.colour);
            return true;
        });
        // Releasing after each part means the stack needs room for one part at a time, not for the
        // whole model.
        vertex_stack_release(v.projected, v.vertices_count);
    }
}

void vertstack_reset() {
    vertex_stack_reset();
    sort_count = 0;
    // Also returns to the sum mode, which sort_list_clear leaves alone.
    sort_key_mode = SORT_KEY_SUM;
}
