/*
 * Runs the level's short-lived objects (debris, smoke, bubbles, jets, particles, blown-off meshes
 * and homing seekers) from one fixed pool. A chunk sits either in the free list or, as a rule, in
 * the ring of the arena that owns it, linked by handles. chunk_alloc moves it to a ring, a spawn
 * or init function fills it in with its update and draw functions, and chunks_update calls the
 * update until it answers nonzero, which frees the chunk. chunk_nodes then puts what is left on
 * the draw list. Collision tests note a change of arena in pending_arena, and chunks_update
 * carries it out after the chunk's update.
 */
#include "world/chunks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "aliens/alienhooks.h"
#include "aliens/allocenm.h"
#include "aliens/models.h"
#include "aliens/update.h"
#include "platform/framepace.h"
#include "platform/game_state.h"
#include "platform/hooks.h"
#include "platform/memblock.h"
#include "platform/memmgr.h"
#include "platform/random.h"
#include "render/camera_record.h"
#include "render/scaled.h"
#include "render/vertstack.h"
#include "world/arena.h"
#include "world/collide.h"
#include "world/drawarena.h"
#include "world/hero.h"
#include "world/levelframe.h"
#include "world/ruderuza.h"

ChunkRecord* chunk_pool;
ChunkLink* chunk_free_list;
// The chunk whose update is running; chunk_alloc will not take it to make room, so an update may
// spawn others without losing its own record.
ChunkRecord* chunk_current;
// Filled by chunks_init in the order of the names below, which must match the TEX_ indices used to
// read it.
ChunkTexture chunk_textures[CHUNK_TEXTURES];
const char* const chunk_texture_names[CHUNK_TEXTURES] = {"TRAIL",  "SL_BIG", "SL_MED", "SL_SMA",
                                                          "SB_MED", "SB_SMA", "BUBB",   "BUBB_POP"};

namespace {

constexpr int32_t INVULNERABLE = 65000;
// For random numbers of 0 to 32767 this gives up to about 14 degrees on each axis, and BODY_SPIN
// up to 4. The turn is applied once per update and is not scaled by time.
constexpr float FRAGMENT_SPIN = 0.0008544921875f;
constexpr float BODY_SPIN = 0.000244140625f;
constexpr float SCATTER = 6.103515625e-05f;     // 1 / 16384
constexpr float HALF_SCATTER = 3.0517578125e-05f;
constexpr float GRAVITY_STEP = 0.2844444f * 0.25f;
constexpr float BOUNCE_KEEP = -1.4f;  // the part into the surface comes back at 0.4
constexpr int32_t BOUNCE_LIFE = 20;
constexpr float FANS_IN = 30.0f, FANS_OUT = 0.0333333f;
constexpr int FAN_CLASS_DEBRIS = 8;
constexpr int32_t BODY_SHATTER_LIFE = 300;
constexpr int BODY_DEBRIS = 8;
constexpr int BODY_SMOKE_SIDE = 64, BODY_SMOKE_FRAMES = 12;
constexpr float SEEKER_TURN_RATE = 720.0f;   // degrees a second
constexpr float SEEKER_TURNS_END = 1440.0f;  // four turns
constexpr float SEEKER_SPIRAL = 15.0f;
constexpr float SEEKER_SPEED = 200.0f;
constexpr float SEEKER_SURFACE = 0.1f;
constexpr int32_t SEEKER_LIFE = 150;
constexpr int SEEKER_TRAIL_LENGTH = 5;

// 16834 as the Part's spin angles have it, not 16384.
constexpr int SPIN_CENTRE = 16834;

float rand_centred() { return float(game_rand() - 16384); }

ChunkLink* link_of(MemHandle h) { return mem_ref<ChunkLink>(h); }
MemHandle handle_of(const ChunkLink* l) { return mem_handle(l); }

// Answers null for whatever is not the start of a pool record. Ring heads and the free list's head
// lie outside the pool, so walks use this to recognise the end or a broken link. It relies on the
// link being the record's first member.
ChunkRecord* chunk_of(const ChunkLink* l) {
    if (!l || !chunk_pool) return nullptr;
    const auto* p = reinterpret_cast<const uint8_t*>(l);
    const auto* first = reinterpret_cast<const uint8_t*>(chunk_pool);
    if (p < first || p >= first + sizeof(ChunkRecord) * CHUNK_POOL_SIZE) return nullptr;
    if ((p - first) % sizeof(ChunkRecord)) return nullptr;
    return chunk_pool + (p - first) / sizeof(ChunkRecord);
}

// An arena's ring head; one never linked is made an empty ring.
ChunkLink* ring_head(ArenaRecord* arena) {
    if (!arena) return nullptr;
    // The arena record holds its ring head in place, laid out as a ChunkLink from chunk_next on;
    // the head's owner names the arena, which is how chunk_alloc finds it from any link in the
    // ring.
    auto* head = reinterpret_cast<ChunkLink*>(reinterpret_cast<uint8_t*>(arena) + offsetof(ArenaRecord, chunk_next));
    if (!link_of(head->next) || !link_of(head->prev)) {
        head->next = head->prev = handle_of(head);
        head->owner = arena_handle(arena);
    }
    return head;
}

// Leaves the link pointing at itself, so unlinking it a second time changes nothing.
void unlink(ChunkLink* l) {
    ChunkLink* prev = link_of(l->prev);
    ChunkLink* next = link_of(l->next);
    if (prev) prev->next = l->next;
    if (next) next->prev = l->prev;
    l->next = l->prev = handle_of(l);
}

// The link must already be out of its old ring. Inserting after head->prev appends to the ring,
// inserting after the head puts it first.
void insert_after(ChunkLink* at, ChunkLink* l) {
    ChunkLink* next = link_of(at->next);
    l->prev = handle_of(at);
    l->next = at->next;
    if (next) next->prev = handle_of(l);
    at->next = handle_of(l);
}

bool ring_empty(const ChunkLink* head) { return !head || head->next == handle_of(head); }

void set_identity(Matrix34& m) {
    std::memset(&m, 0, sizeof m);
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f;
}

void set_position(ChunkRecord* c, const float p[3]) {
    for (int k = 0; k < 3; ++k) c->transform.m[k][3] = p[k];
}

// The box is relative to the chunk's position and does not turn with it.
void set_box(ChunkRecord* c, float half) {
    for (int k = 0; k < 3; ++k) {
        c->box_min[k] = -half;
        c->box_max[k] = half;
    }
}

// Three independent angles of (rand() - 16834) x k degrees, drawn in x, y, z order.
void spin_angles(ChunkRecord* c, float k) {
    // Separate statements keep the draws in order; as arguments of one call their order would be
    // up to the compiler.
    const float a = float(game_rand() - SPIN_CENTRE) * k;
    const float b = float(game_rand() - SPIN_CENTRE) * k;
    const float d = float(game_rand() - SPIN_CENTRE) * k;
    build_matrix_xyz(a, b, d, 1.0f, 0.0f, 0.0f, 0.0f, c->spin);
}

// Frames are squares stacked down the texture, so the width serves as the height as well. The
// whole sprite is cleared first, including the jet and bubble fields.
void set_sprite(ChunkRecord* c, const ChunkTexture& t, float size, float rate) {
    ChunkSprite& s = c->sprite;
    s = ChunkSprite{};
    s.texels = t.texels;
    s.width = t.width;
    s.height = t.width;
    s.frame_size = t.width * t.width;
    s.frame_count = t.frame_count;
    s.size = size;
    s.rate = rate;
}

// A sprite kind at point: identity rotation, no spin, the unit box, no speed.
void sprite_start(ChunkRecord* c, const float point[3], ChunkKind kind, const ChunkTexture& t, float size, float rate) {
    // Life is not set here and still holds the slot's last value; the caller must set it, and must
    // change update afterwards if the chunk is not to bounce.
    c->kind = kind;
    set_identity(c->transform);
    set_identity(c->spin);
    set_position(c, point);
    set_box(c, 0.5f);
    set_sprite(c, t, size, rate);
    c->velocity[0] = c->velocity[1] = c->velocity[2] = 0.0f;
    c->smoke_timer = c->smoke_interval = 0;
    c->draw = chunk_draw_sprite;
    c->update = chunk_update_bounce;
}

// The product is (b - a) x (b - c), which points out of the solid for the corner order of the
// debris faces.
void face_normal(const float a[3], const float b[3], const float c[3], float out[3]) {
    const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float v[3] = {b[0] - c[0], b[1] - c[1], b[2] - c[2]};
    out[0] = u[1] * v[2] - u[2] * v[1];
    out[1] = u[2] * v[0] - u[0] * v[2];
    out[2] = u[0] * v[1] - u[1] * v[0];
    normalize_vector(out);
}

// One time in four (or always) the smoking update, with its interval of 1 or 2 ticks.
void choose_update(ChunkRecord* c, bool always_smoke) {
    // The random number is drawn even when smoking is forced, so both cases use up the same draw
    // here.
    const bool smoke = (game_rand() & 3) == 0 || always_smoke;
    if (smoke) {
        c->smoke_interval = c->smoke_timer = (game_rand() & 1) + 1;
        c->update = chunk_update_smoking;
    } else {
        c->update = chunk_update_bounce;
    }
}

ArenaRecord* current_arena() { return arena_ref(damp.current_arena); }
ArenaRecord* adjacent_arena() { return arena_ref(damp.adjacent_arena); }

// Fans act on the velocity as units per second.
void apply_fans(ChunkRecord* c) {
    if (!hero_hooks.arena_fans_apply) return;
    float p[3];
    chunk_position(c, p);
    float v[3] = {c->velocity[0] * FANS_IN, c->velocity[1] * FANS_IN, c->velocity[2] * FANS_IN};
    // The scaled copy is written back only when the hook reports an effect, so an untouched
    // velocity picks up no rounding.
    if (hero_hooks.arena_fans_apply(chunk_owner(c), p, v, FAN_CLASS_DEBRIS))
        for (int k = 0; k < 3; ++k) c->velocity[k] = v[k] * FANS_OUT;
}

// A live alien of a handle, or null.
AlienRecord* live_alien(AlienHandle h) {
    AlienRecord* a = alien_ref(h);
    return a && a->live ? a : nullptr;
}

void alien_box_centre(const AlienRecord& a, float out[3]) {
    for (int k = 0; k < 3; ++k) out[k] = (a.box[k] + a.box[k + 3]) * 0.5f;
}

// Every live alien of an arena's chain, in chain order, while f says go on.
template <typename F>
void each_alien(ArenaRecord* arena, F&& f) {
    // Dead records are passed over without calling f; f answers true to go on and false to stop.
    alien_chain_each(arena, [&](AlienRecord* a) { return !a->live || f(a); });
}

// The trail is given the addresses of the part and the transform inside this record, so a copied
// seeker needs its own attach. Attaching also clears the target, which therefore has to be set
// later.
void attach_seeker_trail(ChunkRecord* c, TrailRecord* trail) {
    ChunkSeeker& s = c->seeker;
    s.trail = trail;
    s.target = 0;
    s.vertices[0] = Vertex{0.0f, 0.0f, -1.0f};
    s.vertices[1] = Vertex{0.0f, 0.0f, 1.0f};
    std::memset(&s.part, 0, sizeof s.part);
    s.part.vertex_count = 2;
    s.part.vertices = mem_handle(s.vertices);
    trail_attach_data(trail, &s.part, &c->transform, SEEKER_TRAIL_LENGTH);
    trail_add_anchor(trail, nullptr, 2);
}

// Drops the pointers without freeing: the pool lies in the level's memory. The other functions
// take a null pool or free list as no chunks.
void chunks_forget() {
    chunk_pool = nullptr;
    chunk_free_list = nullptr;
    chunk_current = nullptr;
    std::memset(chunk_textures, 0, sizeof chunk_textures);
}

}  // namespace

ChunkTexture chunk_texture_of(const Material* m) {
    ChunkTexture t{};
    if (!m || m->flags == MATERIAL_FLAT || m->width <= 0 || m->height <= 0) return t;
    t.texels = material_texels(*m);
    if (!t.texels) return ChunkTexture{};
    t.width = m->width;
    t.height = m->height;
    // A texture of 64 x 256 holds four square frames; rows left over at the bottom are not used.
    t.frame_count = std::max(1, m->height / m->width);
    if (m->height < m->width) t.texels = nullptr;  // not even one square frame
    return t;
}

void chunks_init() {
    // Registered so that the pointers are dropped together with the level's memory.
    level_area_forget_add(chunks_forget);
    const uint32_t bytes = uint32_t(sizeof(ChunkLink) + 4 + sizeof(ChunkRecord) * CHUNK_POOL_SIZE);
    auto* area = static_cast<uint8_t*>(level_alloc(bytes));
    std::memset(area, 0, bytes);
    chunk_free_list = reinterpret_cast<ChunkLink*>(area);
    // The pool starts 16 bytes in, behind the free list's head, which keeps the head outside the
    // range chunk_of accepts.
    chunk_pool = reinterpret_cast<ChunkRecord*>(area + 16);
    static_assert(sizeof(ChunkLink) + 4 <= 16);
    chunk_free_list->next = chunk_free_list->prev = handle_of(chunk_free_list);
    ChunkLink* tail = chunk_free_list;
    // Linked in index order, so the first allocations take the lowest records.
    for (int i = 0; i < CHUNK_POOL_SIZE; ++i) {
        insert_after(tail, &chunk_pool[i].link);
        tail = &chunk_pool[i].link;
    }
    chunk_current = nullptr;
    trail_texture = *material_get("WMIBTEX");
    for (int i = 0; i < CHUNK_TEXTURES; ++i) chunk_textures[i] = chunk_texture_of(material_get(chunk_texture_names[i]));
}

void chunks_shutdown() {}

ChunkLink* arena_chunk_ring(ArenaRecord* arena) { return ring_head(arena); }

ArenaRecord* chunk_owner(const ChunkRecord* chunk) { return chunk ? arena_ref(chunk->link.owner) : nullptr; }

void chunk_position(const ChunkRecord* chunk, float out[3]) {
    for (int k = 0; k < 3; ++k) out[k] = chunk->transform.m[k][3];
}

ChunkHandle chunk_handle(const ChunkRecord* chunk) {
    return chunk && chunk_of(&chunk->link) ? mem_handle(chunk) : 0;
}

// A handle names the slot, not one use of it: after a free it answers null, but once the slot is
// used again it gives the new chunk. Only the serial tells the two apart.
ChunkRecord* chunk_ref(ChunkHandle handle) {
    ChunkRecord* c = chunk_of(reinterpret_cast<const ChunkLink*>(mem_resolve(handle, sizeof(ChunkRecord))));
    return c && c->kind != ChunkKind::Free ? c : nullptr;
}

// Takes a free chunk and appends it to the ring that place belongs to; place may be a ring head or
// another chunk's link. Apart from link, flags, pending_arena, priority, kind and serial, the
// record keeps its old contents, so the caller must fill in the rest before the next update or
// draw.
ChunkRecord* chunk_alloc(ChunkLink* place, int32_t priority) {
    if (!chunk_free_list) return nullptr;
    ArenaRecord* owner = place ? arena_ref(place->owner) : nullptr;
    // With the pool used up, one chunk of the same ring may be given up. The ring was sorted least
    // important first by chunks_update, so the first usable one is the candidate.
    if (ring_empty(chunk_free_list)) {
        if (!owner) return nullptr;
        ChunkLink* head = ring_head(owner);
        ChunkRecord* victim = nullptr;
        ChunkLink* l = link_of(head->next);
        for (int steps = 0; l && l != head && steps < CHUNK_POOL_SIZE; ++steps, l = link_of(l->next)) {
            ChunkRecord* c = chunk_of(l);
            if (!c) break;
            // The chunk that is spawning must survive, whether it is known by its link or by being
            // updated now.
            if (l == place || c == chunk_current) continue;
            victim = c;
            break;
        }
        // Only a strictly lower priority gives way: smoke at 10 can replace a bubble at 5, but not
        // other smoke.
        if (!victim || victim->priority >= priority) return nullptr;
        // The freed chunk goes to the front of the free list, where the next lines pick it up.
        chunk_free(victim);
    }
    ChunkRecord* c = chunk_of(link_of(chunk_free_list->next));
    if (!c) return nullptr;
    unlink(&c->link);
    if (owner) {
        ChunkLink* head = ring_head(owner);
        // New chunks go to the end, behind the sorted ones, so they are the last to be given up
        // until the next sort.
        insert_after(link_of(head->prev) ? link_of(head->prev) : head, &c->link);
        c->link.owner = arena_handle(owner);
    } else {
        if (place) insert_after(place, &c->link);
        c->link.owner = 0;
    }
    c->flags = 0;
    c->pending_arena = 0;
    c->priority = priority;
    c->kind = ChunkKind::Other;
    // Marks a new use of the slot, so a list made earlier can see that its entry has been
    // replaced.
    ++c->serial;
    return c;
}

// Gives back what the chunk owns while flags, kind and union fields still describe it, and only
// then returns it to the free list. A chunk that is already free is left alone.
void chunk_free(ChunkRecord* chunk) {
    if (!chunk || chunk->kind == ChunkKind::Free || !chunk_free_list) return;
    if (chunk->flags & CHUNK_OWNS_TRAIL) trail_free(chunk->seeker.trail);
    if ((chunk->flags & CHUNK_OWNS_PARTS) && chunk->mesh.parts) {
        // The block is taken off the register before its memory goes, so no handle can still lead
        // to it.
        mem_block_unregister(chunk->mesh.parts);
        MEM_FREE(chunk->mesh.parts);
        chunk->mesh.parts = nullptr;
    }
    // A jet is also kept in its alien's slots: the slot goes with it, so it is never freed twice.
    if (chunk->kind == ChunkKind::Jet)
        if (AlienRecord* a = alien_ref(chunk->sprite.alien)) {
            const ChunkHandle h = chunk_handle(chunk);
            for (int k = 0; k < 8; ++k)
                if (a->chunks[k] == h) a->chunks[k] = 0;
        }
    chunk->flags = 0;
    chunk->pending_arena = 0;
    unlink(&chunk->link);
    // Put first, so the slot freed last is the next one used.
    insert_after(chunk_free_list, &chunk->link);
    chunk->link.owner = 0;
    chunk->kind = ChunkKind::Free;
}

// Copies the ring's order into out, so callers can free or relink chunks while they go through the
// array. It stops at capacity or at a link that is not a chunk.
int chunk_ring_list(ArenaRecord* arena, ChunkRecord** out, int capacity) {
    ChunkLink* head = ring_head(arena);
    int n = 0;
    if (!head) return 0;
    ChunkLink* l = link_of(head->next);
    for (int steps = 0; l && l != head && steps < CHUNK_POOL_SIZE && n < capacity; ++steps, l = link_of(l->next)) {
        ChunkRecord* c = chunk_of(l);
        if (!c) break;
        out[n++] = c;
    }
    return n;
}

void chunks_update(ArenaRecord* arena) {
    if (!arena || !chunk_pool) return;
    // The walk goes over the ring as it was: an update may spawn, steal or free others, so
    // a chunk kept here is skipped once it is no longer the same one in this ring.
    ChunkRecord* list[CHUNK_POOL_SIZE];
    uint32_t serials[CHUNK_POOL_SIZE];
    const int n = chunk_ring_list(arena, list, CHUNK_POOL_SIZE);
    for (int i = 0; i < n; ++i) serials[i] = list[i]->serial;
    const MemHandle own = arena_handle(arena);
    for (int i = 0; i < n; ++i) {
        ChunkRecord* c = list[i];
        // Covers a chunk freed, reused or moved to another arena by an earlier update in this same
        // loop.
        if (c->kind == ChunkKind::Free || c->serial != serials[i] || c->link.owner != own || !c->update) continue;
        chunk_current = c;
        if (c->update(c)) {
            chunk_free(c);
            continue;
        }
        if (!c->pending_arena) continue;
        ArenaRecord* to = arena_ref(c->pending_arena);
        // A chunk may only pass into an arena that is in play; one that leaves for any other is
        // freed, since nothing would show it there.
        if (to && (to == current_arena() || to == adjacent_arena())) {
            unlink(&c->link);
            insert_after(ring_head(to), &c->link);
            c->link.owner = arena_handle(to);
            c->pending_arena = 0;
        } else {
            chunk_free(c);
        }
    }
    chunk_current = nullptr;

    // Least important first: lowest priority, then fewest ticks left; equal ones keep their order.
    const int m = chunk_ring_list(arena, list, CHUNK_POOL_SIZE);
    std::stable_sort(list, list + m, [](const ChunkRecord* a, const ChunkRecord* b) {
        return a->priority != b->priority ? a->priority < b->priority : a->life < b->life;
    });
    ChunkLink* head = ring_head(arena);
    // All are taken out before they are relinked in sorted order. chunk_alloc depends on this
    // order when it has to give up a chunk.
    for (int i = 0; i < m; ++i) unlink(&list[i]->link);
    ChunkLink* tail = head;
    for (int i = 0; i < m; ++i) {
        insert_after(tail, &list[i]->link);
        tail = &list[i]->link;
    }
}

void chunk_ring_free(ArenaRecord* arena) {
    ChunkLink* head = ring_head(arena);
    // Frees from the front until the ring is empty; the step count ends the loop even if the links
    // are damaged.
    for (int steps = 0; head && !ring_empty(head) && steps <= CHUNK_POOL_SIZE; ++steps) {
        ChunkRecord* c = chunk_of(link_of(head->next));
        if (!c) {  // not a chunk: the ring is cut off here
            head->next = head->prev = handle_of(head);
            break;
        }
        chunk_free(c);
    }
}

// Tries the owner's geometry first, then the current and the adjacent arena, because a chunk near
// a portal can hit a surface that belongs to the neighbour. The adjacent one is left out while a
// stream is running.
BspNode* chunk_collide(ChunkRecord* chunk, const float from[3], const float to[3], float hit[3]) {
    ArenaRecord* owner = chunk_owner(chunk);
    ArenaRecord* cur = current_arena();
    ArenaRecord* adj = adjacent_arena();
    ArenaRecord* in = owner;
    BspNode* node = owner ? ray_cast(from, to, arena_geometry(owner), hit) : nullptr;
    if (!node && cur && cur != owner) {
        in = cur;
        node = ray_cast(from, to, arena_geometry(cur), hit);
    }
    if (!node && adj && !damp.streaming && adj != owner) {
        in = adj;
        node = ray_cast(from, to, arena_geometry(adj), hit);
    }
    if (node) {
        // The surface belongs to another arena, so the chunk is to follow it there once its update
        // is done.
        if (in != owner) chunk->pending_arena = arena_handle(in);
        return node;
    }
    float a[3] = {from[0], from[1], from[2]}, b[3] = {to[0], to[1], to[2]};
    // With nothing hit, the move may still cross a portal. This also overwrites whatever an
    // earlier call left in pending_arena.
    chunk->pending_arena = owner ? arena_handle(find_portal_crossing(owner, a, b)) : 0;
    return nullptr;
}

int chunk_update_bounce(ChunkRecord* c) {
    const FrameTiming& ft = frame_timing;
    Matrix34 turned;
    // The spin multiplies from the right and carries no translation, so the chunk turns about its
    // own centre and stays where it is.
    matrix_multiply(c->transform, c->spin, turned);
    c->transform = turned;
    float p[3], target[3], hit[3];
    chunk_position(c, p);
    for (int k = 0; k < 3; ++k) target[k] = p[k] + c->velocity[k] * ft.frame_step;
    if (BspNode* node = chunk_collide(c, p, target, hit)) {
        // A body part breaks up at its first hit. The life it loses there, 300 ticks, is well
        // above what it starts with, so it ends in this same update.
        if (c->draw == chunk_draw_mesh && (c->flags & CHUNK_BODY_PART)) chunk_shatter_body(c);
        c->life -= BOUNCE_LIFE;
        const float n[3] = {node->plane[0], node->plane[1], node->plane[2]};
        // Worked through for a velocity of (0, 0, -2) on a floor with normal (0, 0, 1): the
        // product is -2, d is 2.8 and z becomes 0.8. Movement along the surface is untouched.
        const float d = (n[0] * c->velocity[0] + n[1] * c->velocity[1] + n[2] * c->velocity[2]) * BOUNCE_KEEP;
        for (int k = 0; k < 3; ++k) c->velocity[k] += n[k] * d;
        set_position(c, hit);
    } else {
        set_position(c, target);
        // Gravity acts only on updates without a hit.
        c->velocity[2] -= ft.frame_step * GRAVITY_STEP;
    }
    c->life -= ft.frame_ticks;
    if (c->life <= 0) {
        if (c->flags & CHUNK_EXPLODES) {
            chunk_position(c, p);
            // The explosion is sized by the height of the chunk's box.
            spawn_explosion_sprite(chunk_owner(c), p, c->box_max[2] - c->box_min[2]);
        }
        return 1;
    }
    apply_fans(c);
    return 0;
}

int chunk_update_smoking(ChunkRecord* c) {
    c->smoke_timer -= frame_timing.frame_ticks;
    // One puff at most per update, even when a long frame spans several intervals.
    if (c->smoke_timer <= 0) {
        c->smoke_timer = c->smoke_interval;
        float p[3];
        chunk_position(c, p);
        chunk_spawn_smoke(c, p);
    }
    return chunk_update_bounce(c);
}

void chunk_init_debris(ChunkRecord* c, const float point[3], float size, int base_colour, int shade_range) {
    static const float corner[4][3] = {{0, 0, 0.5f}, {0.5f, 0, -0.5f}, {-0.5f, 0.5f, -0.5f}, {-0.5f, -0.5f, -0.5f}};
    static const uint16_t faces[4][3] = {{0, 2, 1}, {0, 3, 2}, {0, 1, 3}, {1, 2, 3}};
    c->kind = ChunkKind::Debris;
    // Varies the size by up to half either way: a size of 1 gives pieces from about 0.5 to 1.5.
    const float s = size * (rand_centred() * HALF_SCATTER + 1.0f);
    ChunkPolygons& poly = c->poly;
    poly = ChunkPolygons{};
    // Each corner is shifted by up to about 0.33 before scaling, so no two tetrahedra look alike.
    for (int v = 0; v < 4; ++v)
        for (int k = 0; k < 3; ++k) poly.vertices[v][k] = (corner[v][k] + rand_centred() * 2e-05f) * s;
    set_box(c, 0.5f * s);
    poly.polygon_count = 4;
    poly.vertex_count = 4;
    poly.base_colour = int8_t(base_colour);
    poly.shade_range = int8_t(shade_range);
    for (int f = 0; f < 4; ++f) {
        Polygon& p = poly.polygons[f];
        for (int k = 0; k < 3; ++k) p.corners[k] = faces[f][k];
        // Worked out after the corners were shifted, since chunk_draw_polygons shades the faces by
        // these normals.
        face_normal(poly.vertices[faces[f][0]], poly.vertices[faces[f][1]], poly.vertices[faces[f][2]], poly.normals[f]);
    }
    set_identity(c->transform);
    const float x = point[0] + rand_centred() * SCATTER;
    const float y = point[1] + rand_centred() * SCATTER;
    const float z = point[2] + rand_centred() * HALF_SCATTER;
    const float at[3] = {x, y, z};
    set_position(c, at);
    c->velocity[0] = rand_centred() * SCATTER;
    c->velocity[1] = rand_centred() * SCATTER;
    // Centred on 2048 rather than 16384, so most pieces fly upwards: from -0.125 to almost 1.9.
    c->velocity[2] = float(game_rand() - 2048) * SCATTER;
    spin_angles(c, FRAGMENT_SPIN);
    // Small pieces never smoke, which spares the pool.
    if (s < 1.0f)
        c->update = chunk_update_bounce;
    else
        choose_update(c, false);
    c->draw = chunk_draw_polygons;
    c->life = 60 + (game_rand() >> 9);
}

ChunkRecord* chunk_spawn_triangle(ChunkLink* place, const float c0[3], const float c1[3], const float c2[3], int colour,
                                  const float velocity[3], float spin_factor, const float uv0[2], const float uv1[2],
                                  const float uv2[2], Material** table, int32_t table_count) {
    ChunkRecord* c = chunk_alloc(place, 25);
    if (!c) return nullptr;
    c->kind = ChunkKind::Triangle;
    ChunkPolygons& poly = c->poly;
    poly = ChunkPolygons{};
    // A count of exactly 2 is also the sign by which chunk_draw_polygons knows a textured triangle
    // from shaded debris.
    poly.polygon_count = 2;
    poly.vertex_count = 3;
    float centre[3];
    // The corners are stored relative to their centre, so the triangle spins about its middle.
    for (int k = 0; k < 3; ++k) centre[k] = (c0[k] + c1[k] + c2[k]) * 0.333333f;
    const float* corners[3] = {c0, c1, c2};
    for (int v = 0; v < 3; ++v)
        for (int k = 0; k < 3; ++k) poly.vertices[v][k] = corners[v][k] - centre[k];
    set_box(c, 0.0f);
    const float* uv[3] = {uv0, uv1, uv2};
    // The same triangle wound both ways: one face is dropped as turned away, so the piece can be
    // seen from either side.
    static const uint16_t faces[2][3] = {{0, 1, 2}, {0, 2, 1}};
    for (int f = 0; f < 2; ++f) {
        Polygon& p = poly.polygons[f];
        for (int k = 0; k < 3; ++k) {
            p.corners[k] = faces[f][k];
            p.uv[k][0] = uv[faces[f][k]][0];
            p.uv[k][1] = uv[faces[f][k]][1];
        }
        p.colour = int16_t(colour);
    }
    // The table is borrowed, not copied, and has to stay valid as long as the chunk lives.
    poly.materials = table;
    poly.material_count = table ? table_count : 0;
    set_identity(c->transform);
    set_position(c, centre);
    for (int k = 0; k < 3; ++k) c->velocity[k] = velocity[k];
    spin_angles(c, FRAGMENT_SPIN * spin_factor);
    c->update = chunk_update_bounce;
    c->draw = chunk_draw_polygons;
    c->life = 40 + (game_rand() >> 9);
    return c;
}

namespace {

// An alien's turn (roll, heading) at its position, for its parts and blown-off meshes.
void alien_frame(ChunkRecord* c, const AlienRecord* alien) {
    build_matrix_zx(alien->roll, alien->heading, alien->position[0], alien->position[1], alien->position[2],
                    c->transform);
}

// Parts and materials are only pointed to. They are freed with the chunk only if the caller also
// sets CHUNK_OWNS_PARTS.
void mesh_start(ChunkRecord* c, ChunkKind kind, ModelPart* parts, Material** table, int32_t count) {
    c->kind = kind;
    c->mesh.part_count = 1;
    c->mesh.parts = parts;
    c->mesh.materials = table;
    c->mesh.material_count = table ? count : 0;
    set_box(c, 0.5f);
    c->draw = chunk_draw_mesh;
}

}  // namespace

void chunk_init_alien_part(ChunkRecord* c, const AlienRecord* alien, ModelPart* part, Material** table,
                           int32_t table_count) {
    mesh_start(c, ChunkKind::AlienPart, part, table, table_count);
    alien_frame(c, alien);
    c->transform.m[2][3] += 2.0f;
    char name[MODEL_PART_NAME_SIZE + 1] = {};
    // The part's name may fill its field without a terminator, so it is copied into a buffer one
    // byte longer before the search.
    if (part) std::memcpy(name, part->name, MODEL_PART_NAME_SIZE);
    const bool body = std::strstr(name, "body") != nullptr;
    for (int k = 0; k < 3; ++k) c->velocity[k] = alien->measured_velocity[k];
    if (body) {
        // The body gets no scatter of its own: it keeps the alien's velocity, turns slowly, smokes
        // without fail and shatters on its first hit.
        c->flags = CHUNK_BODY_PART;
        spin_angles(c, BODY_SPIN);
    } else {
        c->flags = 0;
        c->velocity[0] += rand_centred() * SCATTER;
        c->velocity[1] += rand_centred() * SCATTER;
        c->velocity[2] += float(game_rand() - 2048) * SCATTER;
        spin_angles(c, FRAGMENT_SPIN);
    }
    choose_update(c, body);
    c->life = 60 + (game_rand() >> 9);
}

void chunk_init_blowoff(ChunkRecord* c, const AlienRecord* alien, ModelPart* block, const float offset[3]) {
    Material** table = nullptr;
    int32_t count = 0;
    if (const AlienModel* model = alien ? alien_model_of(alien) : nullptr) {
        count = model->texture_count;
        table = count > 0 ? mem_ref<Material*>(model->materials, uint64_t(count)) : nullptr;
    }
    mesh_start(c, ChunkKind::Blowoff, block, table, count);
    // From here on the block belongs to the chunk and is released by chunk_free.
    c->flags = CHUNK_OWNS_PARTS;
    alien_frame(c, alien);
    float m[3];
    // The offset is given in the alien's own frame; turned into the world it both places the piece
    // and gives the direction it flies off.
    rotate_vector(c->transform, offset, m);
    for (int k = 0; k < 3; ++k) c->transform.m[k][3] += m[k];
    const float length = std::sqrt(offset[0] * offset[0] + offset[1] * offset[1] + offset[2] * offset[2]);
    float u[3] = {m[0], m[1], m[2]};
    // Turning keeps the length, so dividing by it gives a push of one unit outwards. A zero offset
    // skips the division and adds no push.
    if (length > 0.0f)
        for (float& x : u) x /= length;
    for (int k = 0; k < 3; ++k) c->velocity[k] = alien->measured_velocity[k] + u[k] + rand_centred() * SCATTER;
    spin_angles(c, FRAGMENT_SPIN);
    choose_update(c, false);
    c->life = 60 + (game_rand() >> 9);
}

ChunkRecord* chunk_spawn_smoke(ChunkRecord* chunk, const float point[3]) {
    ChunkRecord* c = chunk_alloc(chunk ? &chunk->link : nullptr, 10);
    if (!c) return nullptr;
    sprite_start(c, point, ChunkKind::Smoke, chunk_textures[TEX_TRAIL], 4.0f, 1.0f);
    c->life = 11;
    return c;
}

// Called from the body's own update. Passing its link as place puts smoke and debris into the same
// ring and keeps the body from being given up for them.
void chunk_shatter_body(ChunkRecord* chunk) {
    chunk->life -= BODY_SHATTER_LIFE;
    float p[3];
    chunk_position(chunk, p);
    if (ChunkRecord* smoke = chunk_alloc(&chunk->link, 10)) {
        sprite_start(smoke, p, ChunkKind::Smoke, chunk_textures[TEX_TRAIL], 16.0f, 1.0f);
        smoke->transform = chunk->transform;
        smoke->spin = chunk->spin;
        for (int k = 0; k < 3; ++k) {
            smoke->box_min[k] = chunk->box_min[k];
            smoke->box_max[k] = chunk->box_max[k];
        }
        // Frames of 64 x 64, twelve of them, as far as the texture holds them.
        const ChunkTexture& t = chunk_textures[TEX_TRAIL];
        ChunkSprite& s = smoke->sprite;
        // Replaces the layout set by sprite_start. A texture of 64 x 768 gives 12 frames, one of
        // 128 x 128 gives 4; an empty texture gives side 0, and the division is skipped.
        const int side = std::min(BODY_SMOKE_SIDE, t.width);
        s.width = s.height = side;
        s.frame_size = side * side;
        s.frame_count = side > 0 ? std::clamp(int(int64_t(t.width) * t.height / s.frame_size), 1, BODY_SMOKE_FRAMES) : 1;
        smoke->life = 11;
    }
    for (int i = 0; i < BODY_DEBRIS; ++i) {
        // Priority 0 gives way to nothing of equal or higher priority, so the debris comes from
        // free chunks and the loop ends at the first refusal.
        ChunkRecord* d = chunk_alloc(&chunk->link, 0);
        if (!d) break;
        chunk_init_debris(d, p, 1.0f, 48, 16);
    }
}

ChunkRecord* chunk_spawn_bubble(const float point[3], ArenaRecord* arena) {
    ChunkRecord* c = chunk_alloc(ring_head(arena), 5);
    if (!c) return nullptr;
    // The size varies by about 3.3 either way.
    const float size = 10.0f + rand_centred() * 0.0002f;
    sprite_start(c, point, ChunkKind::Bubble, chunk_textures[TEX_BUBB], size, 0.5f);
    c->sprite.popped = 0;
    c->life = 64;
    c->update = chunk_update_bubble;
    return c;
}

int chunk_update_bubble(ChunkRecord* c) {
    const FrameTiming& ft = frame_timing;
    ChunkSprite& s = c->sprite;
    if (!s.popped) {
        // Until it pops, the bubble rises faster and faster, drifts a little and grows by 4 units
        // a second.
        c->velocity[2] += ft.frame_time * 0.5f;
        c->velocity[0] += rand_centred() * 0.0001f * ft.frame_time;
        c->velocity[1] += rand_centred() * 0.0001f * ft.frame_time;
        s.size += ft.frame_time * 4.0f;
    }
    if (c->velocity[0] != 0.0f || c->velocity[1] != 0.0f || c->velocity[2] != 0.0f) {
        float p[3], target[3], hit[3];
        chunk_position(c, p);
        for (int k = 0; k < 3; ++k) target[k] = p[k] + c->velocity[k] * ft.frame_step;
        if (chunk_collide(c, p, target, hit)) {
            // Touching a surface uses up the life, so the bubble pops in this same update, at the
            // point of contact.
            c->life = 0;
            set_position(c, hit);
            c->velocity[0] = c->velocity[1] = c->velocity[2] = 0.0f;
        } else {
            set_position(c, target);
        }
    }
    c->life -= ft.frame_ticks;
    if (c->life >= 1) return 0;
    if (s.popped) return 1;
    // The size is saved first because set_sprite clears the sprite; popped is set after it for the
    // same reason. The second time the life runs out, the chunk ends.
    const float size = s.size;
    set_sprite(c, chunk_textures[TEX_BUBB_POP], size, 0.5f);
    s.popped = 1;
    // At a rate of 0.5 a frame lasts two ticks, so four frames give a life of 7.
    c->life = 2 * s.frame_count - 1;
    return 0;
}

ChunkRecord* chunk_attach_jet(AlienRecord* alien, const float point[3], int from_point, int to_point) {
    // Both indices pick from the alien's eight attach points. The check is repeated in the update,
    // which reads through them every time.
    if (!alien || from_point < 0 || from_point > 7 || to_point < 0 || to_point > 7) return nullptr;
    ChunkRecord* c = chunk_alloc(ring_head(arena_ref(alien->arena)), 50);
    if (!c) return nullptr;
    sprite_start(c, point, ChunkKind::Jet, chunk_textures[TEX_SL_BIG], 10.0f, 0.5f);
    std::memcpy(&c->transform, reinterpret_cast<const uint8_t*>(alien) + offsetof(AlienRecord, world_matrix),
                sizeof c->transform);
    // Copying the world matrix replaced the position, so it is set again.
    set_position(c, point);
    ChunkSprite& s = c->sprite;
    // Kept as a handle, so the update can notice that the alien is gone and end the jet.
    s.alien = alien_handle(alien);
    s.from_point = from_point;
    s.to_point = to_point;
    s.strength = 32767;
    s.burst = 0;
    c->life = 2 * s.frame_count - 1;
    c->update = chunk_update_jet;
    return c;
}

int chunk_update_jet(ChunkRecord* c) {
    ChunkSprite& s = c->sprite;
    AlienRecord* alien = live_alien(s.alien);
    if (!alien || s.from_point < 0 || s.from_point > 7 || s.to_point < 0 || s.to_point > 7) return 1;
    c->life -= frame_timing.frame_ticks;
    if (c->life < 0) {
        c->life = 2 * s.frame_count - 1;
        // The life only times the animation here. Each round costs 128 to 255 of strength, so it
        // falls from 32767 to 0 in 129 to 256 rounds. The jet then starts no more bursts but stays
        // until its alien is gone.
        s.strength = std::max(s.strength - (128 + (game_rand() & 127)), 0);
    }
    float from[3], to[3];
    for (int k = 0; k < 3; ++k) {
        from[k] = alien->attach_points[s.from_point][k];
        to[k] = alien->attach_points[s.to_point][k];
    }
    set_position(c, from);
    // The chance of a new burst is proportional to the strength. No random number is drawn while a
    // burst is running.
    if (s.burst <= 0 && game_rand() < s.strength) {
        s.burst = 30;
        // Drawn once per burst and at most about 0.25 per axis, so the particles of one burst keep
        // to one direction.
        for (float& j : s.jitter) j = rand_centred() * 1.52587890625e-05f;
    }
    if (s.burst > 0) {
        float d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
        normalize_vector(d);
        const float v[3] = {(d[0] + s.jitter[0]) * 0.5f, (d[1] + s.jitter[1]) * 0.5f, (d[2] + s.jitter[2]) * 0.5f};
        // One particle per update, at roughly half a unit of speed from the first attach point
        // towards the second.
        chunk_spawn_particle(c->transform, v, &c->link, 4.0f);
        s.burst = std::max(s.burst - frame_timing.frame_ticks, 0);
    }
    return 0;
}

ChunkRecord* chunk_spawn_particle(const Matrix34& source, const float velocity[3], ChunkLink* place, float size) {
    ChunkRecord* c = chunk_alloc(place, 5);
    if (!c) return nullptr;
    const ChunkTexture& t = chunk_textures[(game_rand() & 1) ? TEX_SL_SMA : TEX_SL_MED];
    const float at[3] = {source.m[0][3], source.m[1][3], source.m[2][3]};
    sprite_start(c, at, ChunkKind::Particle, t, size, 0.25f);
    // Replaces the identity rotation from sprite_start with the source's turn.
    c->transform = source;
    for (int k = 0; k < 3; ++k) c->velocity[k] = velocity[k];
    c->life = 4 * c->sprite.frame_count - 1;
    return c;
}

namespace {

// A seeker's chunk in the arena's ring with a trail of its own; none when either runs out.
ChunkRecord* seeker_alloc(ArenaRecord* arena, TrailRecord** trail) {
    ChunkRecord* c = chunk_alloc(ring_head(arena), 100);
    if (!c) return nullptr;
    *trail = trail_alloc();
    if (!*trail) {
        // flags is still 0 at this point, so chunk_free does not look for a trail. The callers
        // must set CHUNK_OWNS_TRAIL once they hold one.
        chunk_free(c);
        return nullptr;
    }
    c->kind = ChunkKind::Seeker;
    return c;
}

}  // namespace

ChunkRecord* chunk_spawn_seeker(ArenaRecord* arena, const float point[3]) {
    TrailRecord* trail = nullptr;
    ChunkRecord* c = seeker_alloc(arena, &trail);
    if (!c) return nullptr;
    c->flags = CHUNK_OWNS_TRAIL;
    set_identity(c->transform);
    set_identity(c->spin);
    set_position(c, point);
    attach_seeker_trail(c, trail);
    ChunkSeeker& s = c->seeker;
    for (int k = 0; k < 3; ++k) s.centre[k] = point[k];
    s.angle = s.angle_offset = 0.0f;
    c->velocity[0] = c->velocity[1] = c->velocity[2] = 0.0f;
    // The circling stage does not count this down; it is set anew when homing begins.
    c->life = SEEKER_LIFE;
    c->smoke_timer = c->smoke_interval = 0;
    set_box(c, 0.5f);
    c->update = chunk_update_seeker_circle;
    c->draw = chunk_draw_trail;
    return c;
}

ChunkRecord* chunk_clone_seeker(ChunkRecord* seeker) {
    if (!seeker) return nullptr;
    TrailRecord* trail = nullptr;
    // Allocates into the seeker's own ring with a separate trail. The two never share one, since
    // each frees its own.
    ChunkRecord* c = seeker_alloc(chunk_owner(seeker), &trail);
    if (!c) return nullptr;
    c->update = seeker->update;
    c->draw = seeker->draw;
    c->transform = seeker->transform;
    c->spin = seeker->spin;
    for (int k = 0; k < 3; ++k) {
        c->seeker.centre[k] = seeker->seeker.centre[k];
        c->velocity[k] = seeker->velocity[k];
        c->box_min[k] = seeker->box_min[k];
        c->box_max[k] = seeker->box_max[k];
    }
    c->seeker.angle = seeker->seeker.angle;
    c->seeker.angle_offset = seeker->seeker.angle_offset;
    c->life = seeker->life;
    // Carries CHUNK_OWNS_TRAIL over to the clone, so its trail is freed with it.
    c->flags = seeker->flags;
    attach_seeker_trail(c, trail);
    return c;
}

namespace {

// Off a surface by a tenth of a unit, on the side the move came from.
void off_surface(const float hit[3], const float n[3], bool going_in, float out[3]) {
    // going_in means moving along the normal, that is, from behind the plane, so the point is set
    // back behind it.
    const float k = going_in ? -SEEKER_SURFACE : SEEKER_SURFACE;
    for (int i = 0; i < 3; ++i) out[i] = hit[i] + k * n[i];
}

// The seekers home on the live aliens of the owner's chain, then of the current arena (or,
// from the current arena, of the adjacent one): one each, clones for all but the first.
void give_out_targets(ChunkRecord* c) {
    ArenaRecord* owner = chunk_owner(c);
    ArenaRecord* second = nullptr;
    if (owner != current_arena())
        second = current_arena();
    else if (adjacent_arena() && !damp.streaming)
        second = adjacent_arena();
    bool first = true, stopped = false;
    for (ArenaRecord* arena : {owner, second}) {
        if (!arena || stopped) continue;
        each_alien(arena, [&](AlienRecord* a) {
            // Aliens with either flag are no targets. The first suitable one goes to c itself;
            // with none at all, c keeps target 0 and flies on straight.
            if (a->flags_a & (ALIEN_NONSOLID | ALIEN_INERT)) return true;
            if (first) {
                c->seeker.target = alien_handle(a);
                first = false;
                return true;
            }
            ChunkRecord* clone = chunk_clone_seeker(c);
            if (!clone) {
                // When chunks or trails run out, the remaining aliens and the second arena are
                // skipped.
                stopped = true;
                return false;
            }
            clone->seeker.target = alien_handle(a);
            return true;
        });
    }
}

}  // namespace

// First stage: winds upwards in a widening spiral around the starting point for four turns, two
// seconds at 720 degrees a second.
int chunk_update_seeker_circle(ChunkRecord* c) {
    ChunkSeeker& s = c->seeker;
    s.angle += frame_timing.frame_time * SEEKER_TURN_RATE;
    // Grows from 0 to 1 over the 1440 degrees, so radius and height both reach 15 units at the
    // end.
    const float r = s.angle * 0.000694444f;
    damp.special_active = 1;
    float sn, cs;
    sincos_deg(s.angle + s.angle_offset, sn, cs);
    // Computed from the centre and the angle, not from the last position, so a seeker held back by
    // a wall returns to the spiral as soon as the way is free.
    float target[3] = {s.centre[0] + SEEKER_SPIRAL * r * sn, s.centre[1] + SEEKER_SPIRAL * r * cs,
                       s.centre[2] + SEEKER_SPIRAL * r};
    float p[3], hit[3];
    chunk_position(c, p);
    if (BspNode* node = chunk_collide(c, p, target, hit)) {
        const float n[3] = {node->plane[0], node->plane[1], node->plane[2]};
        const float going = (target[0] - p[0]) * n[0] + (target[1] - p[1]) * n[1] + (target[2] - p[2]) * n[2];
        off_surface(hit, n, going > 0.0f, target);
    }
    set_position(c, target);
    trail_update(s.trail);
    // The tangent of the spiral seen from above; it is not used for movement here but gives the
    // homing stage its first direction.
    c->velocity[0] = SEEKER_SPEED * cs;
    c->velocity[1] = -SEEKER_SPEED * sn;
    c->velocity[2] = 0.0f;
    if (s.angle > SEEKER_TURNS_END) {
        c->life = SEEKER_LIFE;
        c->update = chunk_update_seeker_home;
        // Has to come last, as the clones copy the update function, velocity and life set above.
        give_out_targets(c);
    }
    return 0;
}

int chunk_update_seeker_home(ChunkRecord* c) {
    const FrameTiming& ft = frame_timing;
    float p[3], target[3], hit[3];
    chunk_position(c, p);
    for (int k = 0; k < 3; ++k) target[k] = p[k] + c->velocity[k] * ft.frame_time;
    damp.special_active = 1;
    if (BspNode* node = chunk_collide(c, p, target, hit)) {
        const float n[3] = {node->plane[0], node->plane[1], node->plane[2]};
        // A full reflection that loses no speed: (0, 0, -200) on a floor gives a = 400 and turns
        // into (0, 0, 200).
        const float a = (n[0] * c->velocity[0] + n[1] * c->velocity[1] + n[2] * c->velocity[2]) * -2.0f;
        for (int k = 0; k < 3; ++k) c->velocity[k] += a * n[k];
        off_surface(hit, n, a < 0.0f, target);
    }
    set_position(c, target);

    // Every suitable alien of the owner's arena whose box contains the new position is hurt, not
    // only the target.
    each_alien(chunk_owner(c), [&](AlienRecord* a) {
        if (a->health == 0 || (a->flags_a & (ALIEN_NONSOLID | ALIEN_INERT))) return true;
        for (int k = 0; k < 3; ++k)
            if (!(target[k] >= a->box[k] && target[k] <= a->box[k + 3])) return true;
        float centre[3];
        alien_box_centre(*a, centre);
        const float h = atan2_deg(centre[1] - damp.position[1], centre[0] - damp.position[0]);
        // Two points per tick; health from 65000 up is never reduced.
        if (a->health < INVULNERABLE) a->health -= 2 * ft.frame_ticks;
        a->hit_event = 255;
        a->hit_pitch = 0.0f;
        a->hit_heading = h;
        if (a->health <= 0) {
            call_hook(hero_hooks.stats_count_kill, a);
            if (hero_hooks.alien_kill_at) hero_hooks.alien_kill_at(a, centre, h + 180.0f);
        }
        // Comes on top of the normal countdown below, so a seeker inside one alien wears out twice
        // as fast.
        c->life -= ft.frame_ticks;
        return true;
    });

    c->life -= ft.frame_ticks;
    if (c->life <= 0) return 1;
    trail_update(c->seeker.trail);
    apply_fans(c);
    AlienRecord* t = live_alien(c->seeker.target);
    if (t && t->health > 0) {
        float d[3];
        alien_box_centre(*t, d);
        for (int k = 0; k < 3; ++k) d[k] -= target[k];
        const float q = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        // A zero vector is left as it is, which avoids dividing by zero when the seeker sits
        // exactly on the centre.
        if (q > 0.0f && q != 1.0f) {
            const float l = std::sqrt(q);
            for (float& x : d) x /= l;
        }
        // Turns a tenth of the way per update: (200, 0, 0) with the target along y becomes (180,
        // 20, 0). The speed therefore dips in a turn and climbs back towards 200.
        for (int k = 0; k < 3; ++k) c->velocity[k] = c->velocity[k] * 0.9f + d[k] * SEEKER_SPEED * 0.1f;
    } else {
        // A lost target is not replaced; the seeker keeps its course until its life runs out.
        c->seeker.target = 0;
    }
    return 0;
}

// ---- drawing ----

namespace {

ChunkRecord* node_chunk(DisplayNode* node) {
    // Answers null for a chunk that was freed after its node was made, and nothing is drawn for
    // it.
    ChunkRecord* c = node ? static_cast<ChunkRecord*>(node->object) : nullptr;
    return c && c->kind != ChunkKind::Free ? c : nullptr;
}

}  // namespace

void chunk_draw_polygons(DisplayNode* node) {
    ChunkRecord* c = node_chunk(node);
    if (!c) return;
    const ChunkPolygons& poly = c->poly;
    game_state.perspective_polygon = 0;
    const int n = std::clamp(poly.vertex_count, 0, 4);
    ProjectedVertex* v = vertex_stack_alloc(n);
    if (!v) return;
    Matrix34 m;
    matrix_multiply(camera.world_to_view, c->transform, m);
    for (int i = 0; i < n; ++i) transform_and_project(m, poly.vertices[i], v[i]);
    const int faces = std::clamp(poly.polygon_count, 0, 4);
    for (int f = 0; f < faces; ++f) {
        const Polygon& p = poly.polygons[f];
        const uint16_t i0 = p.corners[0], i1 = p.corners[1], i2 = p.corners[2];
        // Skips the face instead of returning, because the vertices taken from the stack must
        // still be released at the end.
        if (i0 >= n || i1 >= n || i2 >= n) continue;
        const ProjectedVertex &a = v[i0], &b = v[i1], &d = v[i2];
        // The sign of the area on screen shows which way the face is turned; a negative one is
        // dropped.
        if ((b.sx - a.sx) * (d.sy - a.sy) - (b.sy - a.sy) * (d.sx - a.sx) < 0.0f) continue;
        float uv[3][2];
        polygon_uv(p, uv);
        if (poly.polygon_count == 2) {
            MaterialListScope scope(poly.materials, poly.material_count);
            draw_triangle(a, b, d, uv, p.colour);
        } else {
            // The part of the normal along the view depth, 0 for a face seen edge-on and -1 for
            // one turned straight at the eye.
            float f_dot = poly.normals[f][0] * m.m[2][0] + poly.normals[f][1] * m.m[2][1] + poly.normals[f][2] * m.m[2][2];
            if (f_dot > 0.0f) f_dot = 0.0f;
            // With base 48 and range 16 the result runs from -48 edge-on to -64 facing the eye.
            const int colour = ftoi(float(poly.shade_range) * f_dot - float(poly.base_colour));
            draw_triangle(a, b, d, uv, colour);
        }
    }
    vertex_stack_release(v, n);
}

void chunk_draw_sprite(DisplayNode* node) {
    ChunkRecord* c = node_chunk(node);
    if (!c) return;
    const ChunkSprite& s = c->sprite;
    if (!s.texels || s.width <= 0 || s.frame_count <= 0) return;
    float p[3];
    chunk_position(c, p);
    ProjectedVertex v;
    transform_and_project(camera.world_to_view, p, v);
    if (v.z < NEAR_PLANE_Z) return;
    SpriteDraw d{};
    d.centre_x = ftoi(v.sx);
    d.centre_y = ftoi(v.sy);
    // The size on screen falls with depth: twice as far away is half as large.
    d.scale_x = d.scale_y = ftoi(double(camera.view_width) * s.size / (double(v.z) * camera.focal));
    d.source_width = s.width;
    d.source_height = s.height;
    const int32_t f = ftoi(double(c->life) * s.rate);
    // Brings the number into 0 to frame_count - 1 even when the life has gone negative.
    const int32_t k = ((f % s.frame_count) + s.frame_count) % s.frame_count;
    // The life counts down, so frames are taken from the far end to play forwards: with 12 frames
    // at rate 1, a life of 11 shows frame 0 and a life of 10 frame 1.
    d.texels = s.texels + int64_t(s.frame_size) * (s.frame_count - 1 - k);
    d.span = sprite_span_transparent;
    draw_scaled_sprite(d);
}

void chunk_draw_mesh(DisplayNode* node) {
    ChunkRecord* c = node_chunk(node);
    if (!c || !c->mesh.parts) return;
    Matrix34 m;
    matrix_multiply(camera.world_to_view, c->transform, m);
    const ChunkMesh& mesh = c->mesh;
    if (game_state.sort_polygons) {
        // The materials go along with the parts here, while the direct draw below takes them from
        // the scope around it.
        model_add_to_sort_list(mesh.parts, mesh.part_count, m, mesh.materials, mesh.material_count, 0);
    } else {
        MaterialListScope scope(mesh.materials, mesh.material_count);
        model_draw_sorted(mesh.parts, mesh.part_count, m, 0);
    }
}

void chunk_draw_trail(DisplayNode* node) {
    ChunkRecord* c = node_chunk(node);
    if (c && (c->flags & CHUNK_OWNS_TRAIL)) trail_draw_textured(c->seeker.trail, camera.world_to_view);
}

// Depth comes from camera.world_to_view, so the camera has to be updated before this runs.
void chunk_nodes(ArenaRecord* arena) {
    ChunkRecord* list[CHUNK_POOL_SIZE];
    const int n = chunk_ring_list(arena, list, CHUNK_POOL_SIZE);
    const Matrix34& w = camera.world_to_view;
    for (int i = 0; i < n; ++i) {
        ChunkRecord* c = list[i];
        if (!c->draw) continue;
        DisplayNode* node = draw_list_add();
        node->draw = c->draw;
        node->object = c;
        node->flags = c->draw == chunk_draw_mesh ? 0 : NODE_PLAIN;
        float p[3];
        chunk_position(c, p);
        for (int k = 0; k < 3; ++k) {
            node->point_one[k] = p[k] + c->box_min[k];
            node->point_two[k] = p[k] + c->box_max[k];
        }
        node->depth = p[0] * w.m[2][0] + p[1] * w.m[2][1] + p[2] * w.m[2][2] + w.m[2][3];
    }
}

// Connects the chunks to the level frame, the level start, the arena manager and the aliens. The
// alien hooks pass handles, so the small functions translate them; a handle whose chunk is gone
// does nothing.
void chunks_install() {
    level_frame_hooks.chunks_update = chunks_update;
    draw_arena_hooks.chunk_nodes = chunk_nodes;
    level_start_hooks.chunks_init = chunks_init;
    level_start_hooks.chunks_shutdown = chunks_shutdown;
    level_start_hooks.chunk_ring_free = chunk_ring_free;
    level_start_hooks.trails_reset = trail_pool_reset;
    arena_hooks.chunk_ring_free = chunk_ring_free;
    alien_hooks.chunk_free = [](ChunkHandle h) { chunk_free(chunk_ref(h)); };
    // What the alien commands and deaths make.
    alien_hooks.chunk_alloc = [](ArenaRecord* arena, int priority) {
        return chunk_handle(chunk_alloc(arena_chunk_ring(arena), priority));
    };
    alien_hooks.chunk_init_debris = [](ChunkHandle h, const float point[3], float size, int base_colour, int range) {
        if (ChunkRecord* c = chunk_ref(h)) chunk_init_debris(c, point, size, base_colour, range);
    };
    alien_hooks.chunk_spawn_bubble = [](const float point[3], ArenaRecord* arena) {
        return chunk_handle(chunk_spawn_bubble(point, arena));
    };
    alien_hooks.chunk_spawn_particle = [](const Matrix34& source, const float velocity[3], ArenaRecord* arena,
                                          float size) {
        return chunk_handle(chunk_spawn_particle(source, velocity, arena_chunk_ring(arena), size));
    };
    alien_hooks.chunk_attach_jet = [](AlienRecord* alien, const float point[3], int from, int to) {
        return chunk_handle(chunk_attach_jet(alien, point, from, to));
    };
    alien_hooks.chunk_init_alien_part = [](ChunkHandle h, AlienRecord* alien, ModelPart* part, Material** table,
                                           int32_t table_count) {
        if (ChunkRecord* c = chunk_ref(h)) chunk_init_alien_part(c, alien, part, table, table_count);
    };
    alien_hooks.chunk_init_blowoff = [](ChunkHandle h, AlienRecord* alien, ModelPart* block, const float offset[3],
                                        int sprite_at_end) {
        ChunkRecord* c = chunk_ref(h);
        if (!c) return;
        chunk_init_blowoff(c, alien, block, offset);
        // Set after the init, which assigns flags afresh and would wipe it out.
        if (sprite_at_end) c->flags |= CHUNK_EXPLODES;
    };
}

void chunks_state_reset() {
    chunks_forget();
    trails_state_reset();
}
