// The commands that make debris, bubbles, particles and particle jets, and the commands on
// the arena's damage groups: their state, reactions, trigger programs, hit counters,
// colour and shattering.
#include <cstring>

#include "aliens/cmdrun.h"
#include "platform/game_state.h"
#include "platform/random.h"
#include "world/chunks.h"
#include "world/polygroups.h"

namespace {

constexpr int BUBBLE_CHANCES = 150;  // from here on the chance makes debris
constexpr uint8_t POINT_GIVEN = 255;
constexpr float DEBRIS_RAISE = 5.0f;
constexpr uint8_t REACT_FLASH = 0x80;
constexpr int ATTACH_POINTS = 8;

ArenaRecord* own_arena(const Run& r) { return arena_ref(r.a->arena); }

// Entry g of an arena's 16-entry group arrays; -1 for group 0, which names none.
int group_entry(int group) { return group >= 1 ? (group - 1) % ARENA_GROUPS : -1; }

// The polygon handle is resolved only when the arena has polygons. If it doesn't resolve, the
// count passed on is 0 too, so the count never goes with a null pointer.
void set_group_state(ArenaRecord* arena, int group, int op) {
    const int32_t count = arena->polygon_count;
    Polygon* polygons = count > 0 ? mem_ref<Polygon>(arena->polygons, uint64_t(count)) : nullptr;
    polygon_group_set_state(uint32_t(group), op, polygons ? count : 0, polygons);
}

// Op 98: the polygons, then the masks the next install re-applies (groups past 31 have no
// bit in them).
void group_state(ArenaRecord* arena, int group, int op) {
    set_group_state(arena, group, op);
    const uint32_t bit = polygon_group_bit(uint32_t(group));
    switch (op) {
        case GROUP_HIDE_AND_PASS:
            arena->hidden_groups |= bit;
            arena->nonsolid_groups |= bit;
            break;
        case GROUP_HIDE: arena->hidden_groups |= bit; break;
        case GROUP_SHOW: arena->hidden_groups &= ~bit; break;
        case GROUP_PASS: arena->nonsolid_groups |= bit; break;
        case GROUP_BLOCK: arena->nonsolid_groups &= ~bit; break;
        // Every op not named above clears both masks, so the group is shown and solid again at the
        // next install.
        default:
            arena->hidden_groups &= ~bit;
            arena->nonsolid_groups &= ~bit;
            break;
    }
}

void shatter(ArenaRecord* arena, const Operand* o) {
    polygon_group_shatter(uint32_t(o[0].i), o[1].f, o[2].f, arena, o[3].f);
}

// One operand holds both the kind and the odds: 30 makes a bubble on draws 0 to 29 of 100, while
// 175 makes debris on draws 0 to 24. Each path draws exactly once.
void bubble_or_debris(Run& r, const Operand* o) {
    AlienRecord* a = r.a;
    const int chance = o[0].i;
    float p[3];
    if (o[1].i == POINT_GIVEN) {
        p[0] = o[2].f, p[1] = o[3].f, p[2] = o[4].f;
    } else {
        // The point is worked out before the kind is known. Only bubbles use it; debris starts
        // above the alien's own position.
        alien_attach_point(a, o[1].i, p);
    }
    if (chance < BUBBLE_CHANCES) {
        if (game_rand() % 100 < chance) chunk_spawn_bubble(p, own_arena(r));
        return;
    }
    if (game_rand() % 100 >= chance - BUBBLE_CHANCES) return;
    if (ChunkRecord* c = chunk_alloc(arena_chunk_ring(own_arena(r)), 0)) {
        const float at[3] = {a->position[0], a->position[1], a->position[2] + DEBRIS_RAISE};
        chunk_init_debris(c, at, 0.25f, 48, 16);
    }
}

void particles(Run& r, const Operand* o) {
    AlienRecord* a = r.a;
    // The source matrix is shared, and only its translation column is written here, so the rest
    // stays as it was.
    Matrix34& source = chunk_particle_source;
    const float p[3] = {o[6].f, o[7].f, o[8].f};
    for (int k = 0; k < 3; ++k) source.m[k][3] = p[k] + (o[5].i == 0 ? a->position[k] : 0.0f);
    int n = o[0].i;
    // With blow_off unset, a count of 0 or 1 gives nothing and a larger one gives a single
    // particle.
    if (!game_state.blow_off) n = n <= 1 ? 0 : 1;
    const float spread = o[4].f / 32768.0f;
    for (int i = 0; i < n; ++i) {
        // With a spread operand of 8, a draw of 24576 adds 8192 * 8 / 32768 = 2 to the x velocity.
        // The same draw adds 5.5 to z, where only 2048 is taken off.
        const float vx = float(game_rand() - 16384) * spread + o[1].f;
        const float vy = float(game_rand() - 16384) * spread + o[2].f;
        const float vz = float(game_rand() - 2048) * spread + o[3].f;
        const float v[3] = {vx, vy, vz};
        const float size = float(game_rand()) * 0.0005f + o[9].f;
        chunk_spawn_particle(source, v, arena_chunk_ring(own_arena(r)), size);
    }
}

// Op 128: the jet of attachment point from lives in that point's slot of the alien; the
// slots are eight, and a number from the file past them names none.
void jet(Run& r, const Operand* o) {
    if (!game_state.blow_off) return;
    AlienRecord* a = r.a;
    const int from = o[1].i, to = o[2].i;
    if (from < 0 || from >= ATTACH_POINTS || to < 0 || to >= ATTACH_POINTS) return;
    // Stopping needs both the word OFF and the same point given twice; anything else goes on to
    // start a jet.
    if (std::strcmp(text_of(r, o[0]), "OFF") == 0 && from == to) {
        chunk_free(chunk_ref(a->chunks[from]));
        a->chunks[from] = 0;
        return;
    }
    // A filled slot keeps its jet, so repeating the command doesn't start a second one. The slot
    // must be cleared before another can start.
    if (a->chunks[from]) return;
    float p[3];
    alien_attach_point(a, from, p);
    a->chunks[from] = chunk_handle(chunk_attach_jet(a, p, from, to));
}

}  // namespace

// Returns false only for an op that isn't handled here. The first three ops are dispatched before
// the arena is tested for null.
bool run_effect_command(Run& r, uint8_t op, const Operands& ops) {
    const Operand* o = ops.op;
    ArenaRecord* arena = own_arena(r);
    switch (op) {
        case 132: bubble_or_debris(r, o); return true;
        case 136: particles(r, o); return true;
        case 128: jet(r, o); return true;
        default: break;
    }
    switch (op) {
        case 98:
        case 168:
        case 99:
        case 162:
        case 140:
        case 137:
        case 138:
        case 139: break;
        default: return false;
    }
    // Without an arena a group command does nothing but still counts as handled.
    if (!arena) return true;
    // Op 99 has the hit mask first and the group second.
    const int group = o[op == 99 ? 1 : 0].i;
    // Groups 1 and 17 both map to entry 0, so they share reaction, program and hit counter. Group
    // 0 gives -1, which the three table commands skip.
    const int entry = group_entry(group);
    switch (op) {
        case 98: group_state(arena, group, o[1].i); break;
        case 168:
            if (entry < 0) break;
            arena->group_reaction[entry] = uint8_t(o[1].i);
            if (o[1].i & REACT_FLASH) {
                // The flash bit hides the group at once, and the mask keeps it hidden at the next
                // install. Its solidity is left alone.
                set_group_state(arena, group, GROUP_HIDE);
                arena->hidden_groups |= polygon_group_bit(uint32_t(group));
            }
            break;
        case 99:
            if (entry < 0) break;
            arena->group_hit_mask[entry] = uint8_t(o[0].i);
            arena->group_program[entry] = CmdAddr(o[2].i);
            break;
        case 162:
            if (entry >= 0) arena->group_hits[entry] = o[1].i;
            break;
        case 140: polygon_group_set_colour(uint32_t(group), o[1].i, arena); break;
        case 137: shatter(arena, o); break;
        case 138:
            // Operands 0 to 3 belong to the shatter call, so the centre starts at 4 and the
            // direction at 7. Both go into the shared group_burst before the call, which isn't
            // passed them.
            for (int k = 0; k < 3; ++k) {
                group_burst.centre[k] = o[4 + k].f;
                group_burst.direction[k] = o[7 + k].f;
            }
            shatter(arena, o);
            break;
        case 139:
            for (int k = 0; k < 3; ++k) {
                group_burst.centre[k] = o[4 + k].f;
                // Zeroing clears a direction left by an earlier op 138.
                group_burst.direction[k] = 0.0f;
            }
            shatter(arena, o);
            break;
        default: break;
    }
    return true;
}
