#include "world/arena.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "aliens/cmdfile.h"
#include "platform/debuglog.h"
#include "platform/display.h"
#include "platform/framepace.h"
#include "platform/game_state.h"
#include "platform/hooks.h"
#include "platform/maths.h"
#include "platform/memmgr.h"
#include "platform/readbin.h"
#include "platform/sound.h"
#include "platform/soundset.h"
#include "render/colourtree.h"
#include "render/materials.h"
#include "render/view.h"
#include "world/corridor.h"
#include "world/loadmats.h"
#include "world/polygroups.h"
#include "world/ruderuza.h"

ArenaHooks arena_hooks;
LightFades light_fades;
ArenaProgress arena_progress;

namespace {

constexpr int32_t CONNECT_ID_BASE = 1000;
constexpr int MAX_OVERLAY_SOUNDS = OVERLAY_SOUND_SLOTS;
constexpr uint32_t BLOCK_HEAD = 16;        // three offsets and a word not read
constexpr uint32_t SOUND_TABLE_HEAD = 12;  // a, b and the count
constexpr uint32_t OVERLAY_ENTRY_SIZE = 12;  // an 8-character name and an offset
constexpr int32_t ARENA_COLOURS_FROM = 64;

std::vector<ArenaSide> sides;
// The arena whose complete, non-empty block the overlay buffer holds, and whether its
// geometry has been laid out (the fix-up rebases the block in place, so once only).
ArenaRecord* block_arena = nullptr;
bool block_fixed = false;
// The samples the overlay sounds registered for the current sound set: the only ones the
// next set frees (a set's name may also be a sample of the banks).
SoundSample* own_set_samples[2] = {};

ArenaRecord* current() { return arena_ref(damp.current_arena); }
ArenaRecord* adjacent() { return arena_ref(damp.adjacent_arena); }
ArenaRecord* streamed() { return arena_ref(damp.streamed_arena); }
bool is_streamed(const ArenaRecord* a) { return a && (a->flags & ARENA_STREAMED); }
bool is_corridor(const ArenaRecord* a) { return a && !(a->flags & ARENA_STREAMED); }

int32_t index_of(const ArenaRecord* a) { return a && arena_table ? int32_t(a - arena_table) : -1; }
ArenaRecord* arena_at(int32_t index) {
    return arena_table && index >= 0 && index < arena_count ? &arena_table[index] : nullptr;
}

bool name_is(const ArenaRecord* a, const char* name) {
    return a && strnlen(a->name, ARENA_NAME_SIZE) == std::strlen(name) &&
           std::memcmp(a->name, name, std::strlen(name)) == 0;
}
bool is_meat(const ArenaRecord* a) { return name_is(a, "MEAT_3") || name_is(a, "MEAT_4") || name_is(a, "MEAT_8"); }

// The arena's name as a C string (the field holds at most 12 characters).
struct Name {
    char text[ARENA_NAME_SIZE + 1];
};
Name name_of(const ArenaRecord* a) {
    Name n{};
    if (a) std::memcpy(n.text, a->name, strnlen(a->name, ARENA_NAME_SIZE));
    return n;
}

// Whether the arena has a connect portal into other.
bool connects_to(const ArenaRecord* arena, const ArenaRecord* other) {
    const ArenaEntry* e = arena ? arena_entries(*arena) : nullptr;
    const int32_t target = index_of(other);
    for (int32_t i = 0; e && i < arena->entry_count; ++i)
        if (e[i].type == ENTRY_CONNECT && e[i].target == target) return true;
    return false;
}

// ---- the streamed arena ----

// Forgets the streamed arena while its block is still being read: the read stops with it.
void forget_streaming_adjacent() {
    ArenaRecord* s = streamed();
    if (!damp.streaming || !s || s != adjacent()) return;
    overlay_cancel();
    damp.streaming = 0;
    damp.streamed_arena = 0;
    block_arena = nullptr;
}

// The streamed arena's geometry lies in the overlay buffer: once another block is read (or
// nothing keeps track of it), none of it may be used.
void evict(ArenaRecord* a) {
    if (!a) return;
    arena_clear_geometry(a);
    if (a == block_arena) block_arena = nullptr;
}

void install_palette(ArenaRecord* arena) {
    const int32_t count = damp.arena_palette_count;
    const uint8_t* rgb = count > 0 ? mem_resolve(arena->palette, uint64_t(count) * 3) : nullptr;
    if (!rgb) return;
    std::memcpy(scene_palette + ARENA_COLOURS_FROM * 3, rgb, size_t(count) * 3);
    pal_queue_range(ARENA_COLOURS_FROM, count, scene_palette + ARENA_COLOURS_FROM * 3);
    light_tables_build();
    if (damp.sniper_mode && damp.sniper_state > 1) call_hook(arena_hooks.sniper_shade_tables);
}

// The tables of the current and the adjacent arena; the others are rebuilt when they are
// entered.  None is built for geometry that is not resident.
void rebuild_shown_tables() {
    ArenaRecord* c = current();
    ArenaRecord* a = adjacent();
    arena_build_material_table(c);
    if (a != c) arena_build_material_table(a);
}

// Every other table with entries is rebuilt too, so that none points at an overlay list
// that is gone.
void rebuild_all_tables() {
    rebuild_shown_tables();
    for (int32_t i = 0; i < arena_count; ++i)
        if (arena_table[i].material_table && &arena_table[i] != current() && &arena_table[i] != adjacent())
            arena_build_material_table(&arena_table[i]);
}

void release_overlay_sounds() {
    for (int i = 0; i < OVERLAY_SOUND_SLOTS; ++i) {
        if (SoundSample* s = sample_ref(damp.overlay_sounds[i])) {
            SndStopSample(s);
            SndFreeSample(s);
        }
        damp.overlay_sounds[i] = 0;
    }
}

uint32_t word_at(const uint8_t* block, uint32_t at) { return read_le32(block + at); }

// The sound entries of a block's table at table: behind the three words and the a
// animation and b model entries; the samples' offsets count from there as well.
uint64_t overlay_sound_entries(const uint8_t* block, uint32_t table) {
    const uint64_t a = word_at(block, table), b = word_at(block, table + 4);
    return table + SOUND_TABLE_HEAD + (a + b) * OVERLAY_ENTRY_SIZE;
}

// A load that starts while nothing else loads is counted on its own: the sizes noted for
// the parts of an earlier load are forgotten.
void progress_begin() {
    if (!damp.streaming && !damp.corridors_pending && !damp.sound_set_pending) arena_progress = ArenaProgress{};
}

// ---- sound sets and ambience ----

// The record is packed, so its fields are read and written by value.
void clear_channels_of(SampleHandle h) {
    if (!h) return;
    if (damp.ambient_a == h) damp.ambient_a = 0;
    if (damp.ambient_b == h) damp.ambient_b = 0;
    if (damp.ambient_old_a == h) damp.ambient_old_a = 0;
    if (damp.ambient_old_b == h) damp.ambient_old_b = 0;
}

void release_own_set() {
    for (SoundSample*& s : own_set_samples) {
        if (!s) continue;
        clear_channels_of(sample_handle(s));
        for (int slot : {SND_ARENA_AMBIENT_A, SND_ARENA_AMBIENT_B})
            if (level_sounds[slot] == s) level_sounds[slot] = nullptr;
        SndStopSample(s);
        SndFreeSample(s);
        s = nullptr;
    }
    level_sounds[SND_ARENA_AMBIENT_A] = level_sounds[SND_ARENA_AMBIENT_B] = nullptr;
}

// An ambient loop's level is the volume its voice plays at; -1 when it does not play.
SoundVoice* loop_voice(SampleHandle h) {
    SoundSample* s = sample_ref(h);
    return s ? SndFindVoice(s) : nullptr;
}
int32_t loop_level(SampleHandle h) {
    const SoundVoice* v = loop_voice(h);
    return v ? v->volume : -1;
}

// The fades move a loop only towards where it goes: a current loop is raised to the
// fade-in volume, never lowered; a previous loop is lowered to the fade-out volume, never
// raised.  So a loop that stays through a change keeps its level.
void raise_loop(SampleHandle h, int32_t volume) {
    SoundVoice* v = loop_voice(h);
    if (v && v->volume < volume) SndSetVolume(v, volume);
}
void lower_loop(SampleHandle h, int32_t volume) {
    SoundVoice* v = loop_voice(h);
    if (v && v->volume > volume) SndSetVolume(v, volume);
}

// A loop that starts is silent until the fade raises it; one already playing keeps on.
void start_loop(SoundSample* sound) {
    if (!sound) return;
    const bool playing = SndFindVoice(sound) != nullptr;
    SoundVoice* voice = SndPlaySingle(sound, 0);
    if (!playing) SndSetVolume(voice, 0);
}

// Channel 0 is ambient_a with ambient_old_a, channel 1 the b pair.  The pair changes as
// one: the fade-in starts at the quietest loop that is now current, the fade-out at the
// loudest that is now previous, each taken once after both channels have changed.
void ambient_pair(SoundSample* const pair[2]) {
    SampleHandle now[2] = {damp.ambient_a, damp.ambient_b};
    SampleHandle old[2] = {damp.ambient_old_a, damp.ambient_old_b};
    bool changed = false;
    for (int k = 0; k < 2; ++k) {
        const SampleHandle s = sample_handle(pair[k]);
        if (s == now[k]) continue;
        changed = true;
        if (s == old[k]) {
            std::swap(now[k], old[k]);
            continue;
        }
        if (SoundSample* previous = sample_ref(old[k])) SndStopSample(previous);
        old[k] = now[k];
        now[k] = s;
        start_loop(pair[k]);
    }
    if (!changed) return;
    damp.ambient_a = now[0];
    damp.ambient_b = now[1];
    damp.ambient_old_a = old[0];
    damp.ambient_old_b = old[1];
    int32_t fade_in = 0x7FFF, fade_out = 0;
    for (int k = 0; k < 2; ++k) {
        if (now[k]) fade_in = std::min(fade_in, std::max(loop_level(now[k]), 0));
        if (old[k]) fade_out = std::max(fade_out, loop_level(old[k]));
    }
    damp.ambient_volume = now[0] || now[1] ? fade_in : 0;
    damp.ambient_old_volume = fade_out;
}

void sound_set_piece() {
    if (overlay_sounds_stream()) return;
    damp.sound_set_pending = 0;
    own_set_samples[0] = overlay_sounds.a.registered;
    own_set_samples[1] = overlay_sounds.b.registered;
    ArenaRecord* a = arena_ref(damp.sound_set_arena);
    if (a && a == current()) arena_choose_ambience(a);
}

// Everything show_arena waits for; each reader ends when its data is complete or it has
// nothing left to read.
void wait_for_loading() {
    while (damp.streaming) poll_arena_stream();
    while (damp.corridors_pending) corridor_step();
    while (damp.sound_set_pending) sound_set_piece();
}

void light_fade_step(int i) {
    LightFade& f = light_fades.fade[i];
    f.accumulator += frame_timing.frame_ticks * f.rate;
    if (f.accumulator < 0x10000) {
        const uint32_t acc = uint32_t(f.accumulator < 0 ? 0 : f.accumulator);
        for (int k = 0; k < 4; ++k)
            light_colours[i][k] = uint8_t((acc * f.to[k] + uint32_t(f.from[k]) * (0x10000u - acc)) >> 16);
    } else {
        std::memcpy(light_colours[i], f.to, 4);
        light_fades.active[i] &= ~1u;
        f.accumulator = 0;
    }
    light_table_build(i);
}

// Calls f for every live alien of the arena's chain, reading each link before the call.
template <typename F>
void for_each_live_alien(const ArenaRecord* arena, F&& f) {
    AlienHandle next = arena ? arena->aliens : 0;
    for (int steps = 0; next && steps < ALIEN_POOL_SIZE; ++steps) {
        AlienRecord* alien = alien_ref(next);
        if (!alien) break;
        next = alien->next;
        if (alien->live) f(alien);
    }
}

void release_adjacent_flags() {
    damp.adjacent_arena = 0;
    damp.adjacent_shown = 0;
}

}  // namespace

// ---- side data and geometry ----

ArenaSide* arena_side(const ArenaRecord* arena) {
    const int32_t i = index_of(arena);
    if (i < 0 || i >= arena_count) return nullptr;
    if (sides.size() < size_t(arena_count)) sides.resize(size_t(arena_count), ArenaSide{});
    return &sides[size_t(i)];
}

bool arena_has_geometry(const ArenaRecord* arena) {
    if (!arena) return false;
    if (is_corridor(arena)) {
        const ArenaSide* side = arena_side(arena);
        return (side && side->corridor_slot) || arena->vertices;
    }
    return arena->vertices != 0;
}

void arena_clear_geometry(ArenaRecord* arena) {
    if (!arena) return;
    arena->vertex_count = arena->polygon_count = arena->node_count = arena->texture_name_count = 0;
    arena->texture_names = arena->vertices = arena->polygons = arena->nodes = arena->node_data = 0;
    arena->palette = 0;
    const ArenaSide* side = arena_side(arena);
    const int32_t capacity = side ? side->table_capacity : 0;
    if (auto* table = mem_ref<Material*>(arena->material_table, uint64_t(capacity > 0 ? capacity : 1)))
        for (int32_t i = 0; i < capacity; ++i) table[i] = nullptr;
}

void arena_build_material_table(ArenaRecord* arena) {
    ArenaSide* side = arena_side(arena);
    if (!side) return;
    const int32_t count = arena->texture_name_count;
    const char* names = count > 0 ? reinterpret_cast<const char*>(
                                        mem_resolve(arena->texture_names, uint64_t(count) * TEXTURE_NAME_SIZE))
                                  : nullptr;
    if (!names) return;
    auto* table = mem_ref<Material*>(arena->material_table, uint64_t(side->table_capacity > 0 ? side->table_capacity : 1));
    if (!table || count > side->table_capacity) {
        // A table too small for the names is replaced, never written past its end.
        arena_free_material_table(arena);
        table = static_cast<Material**>(MEM_ALLOC_OR_EXIT(size_t(count) * sizeof(Material*), "matlkup"));
        if (!mem_block_register(table, size_t(count) * sizeof(Material*))) fatal_error("Too many material tables");
        arena->material_table = mem_handle(table);
        side->table_capacity = count;
    }
    material_table_build_nowarn(count, names, table);
}

void arena_take_geometry(ArenaRecord* arena, uint8_t* block, uint32_t size, const char* source) {
    BspLayout g{};
    bsp_block_fixup(block, size, source, &g);
    arena->vertex_count = g.vertex_count;
    arena->polygon_count = g.polygon_count;
    arena->node_count = g.node_count;
    arena->texture_name_count = g.texture_name_count;
    arena->texture_names = g.texture_names;
    arena->vertices = g.vertices;
    arena->polygons = g.polygons;
    arena->nodes = g.nodes;
    arena->node_data = g.node_data;
    polygon_groups_refresh(arena, 1);
    arena_compute_bounds(arena);
}

void arena_compute_bounds(ArenaRecord* arena) {
    if (!arena || arena->bounds_min[0] != arena->bounds_max[0]) return;
    const Vertex* v = arena->vertex_count > 0 ? mem_ref<Vertex>(arena->vertices, uint64_t(arena->vertex_count)) : nullptr;
    if (!v) return;
    float lo[3] = {999999.0f, 999999.0f, 999999.0f}, hi[3] = {-999999.0f, -999999.0f, -999999.0f};
    for (int32_t i = 0; i < arena->vertex_count; ++i) {
        const float p[3] = {v[i].x, v[i].y, v[i].z};
        for (int k = 0; k < 3; ++k) {
            if (p[k] < lo[k]) lo[k] = p[k];
            if (p[k] > hi[k]) hi[k] = p[k];
        }
    }
    for (int k = 0; k < 3; ++k) {
        arena->bounds_min[k] = lo[k];
        arena->bounds_max[k] = hi[k];
        arena->program.position[k] = (lo[k] + hi[k]) * 0.5f;
    }
}

bool overlay_block_sound(const uint8_t* block, uint32_t size, int32_t palette_colours) {
    if (!block || size < BLOCK_HEAD) return false;
    const uint64_t table = uint64_t(word_at(block, 0)) + 4;
    if (table + SOUND_TABLE_HEAD > size) return false;
    const uint32_t count = word_at(block, uint32_t(table + 8));
    // More than 16 sounds are not registered (and logged), so their entries are not read.
    const uint64_t data = overlay_sound_entries(block, uint32_t(table));
    if (data > size) return false;
    if (count <= uint32_t(MAX_OVERLAY_SOUNDS) && data + uint64_t(count) * SOUND_BANK_ENTRY_SIZE > size) return false;
    if (palette_colours > 0 && uint64_t(word_at(block, 4)) + uint64_t(palette_colours) * 3 > size) return false;
    return word_at(block, 8) <= size;
}

// ---- pairing and crossing ----

void link_arena_connects() {
    sides.assign(size_t(arena_count > 0 ? arena_count : 0), ArenaSide{});
    block_arena = nullptr;
    block_fixed = false;
    own_set_samples[0] = own_set_samples[1] = nullptr;
    arena_progress = ArenaProgress{};
    // A connect must name its partner by an id of 1000 or more; a smaller target has none
    // and would be taken for an arena index.
    for (int32_t i = 0; i < arena_count; ++i) {
        ArenaEntry* es = arena_entries(arena_table[i]);
        for (int32_t n = 0; es && n < arena_table[i].entry_count; ++n)
            if (es[n].type == ENTRY_CONNECT && es[n].target < CONNECT_ID_BASE) {
                debug_logf("Unmatched connect %s : connect_%d", name_of(&arena_table[i]).text, es[n].target);
                es[n].type = ENTRY_NONE;
            }
    }
    const auto side_known = [](int32_t s) { return s >= 0 && s <= 7; };
    for (int32_t i = 0; i < arena_count; ++i) {
        ArenaEntry* es = arena_entries(arena_table[i]);
        for (int32_t n = 0; es && n < arena_table[i].entry_count; ++n) {
            ArenaEntry& e = es[n];
            if (e.type != ENTRY_CONNECT || e.target < CONNECT_ID_BASE) continue;
            const int32_t id = e.target;
            bool linked = false;
            for (int32_t k = 0; k < arena_count && !linked; ++k) {
                if (k == i) continue;
                ArenaEntry* ps = arena_entries(arena_table[k]);
                for (int32_t m = 0; ps && m < arena_table[k].entry_count; ++m) {
                    ArenaEntry& p = ps[m];
                    if (p.type != ENTRY_CONNECT || p.target < CONNECT_ID_BASE || p.target != id) continue;
                    const bool same_box = e.x0 == p.x0 && e.y0 == p.y0 && e.z0 == p.z0 && e.x1 == p.x1 &&
                                          e.y1 == p.y1 && e.z1 == p.z1;
                    if (!same_box) {
                        debug_logf("Mismatched connect coords %s,%s : connect_%d", name_of(&arena_table[i]).text,
                                   name_of(&arena_table[k]).text, id - CONNECT_ID_BASE);
                        p.type = ENTRY_NONE;
                        e.type = ENTRY_NONE;
                        break;  // on with the next arena
                    }
                    const bool complementary = !side_known(e.side) || !side_known(p.side) || (e.side ^ 1) == p.side;
                    if (!complementary) {
                        debug_logf("Mismatched connect type %s,%s : connect_%d", name_of(&arena_table[i]).text,
                                   name_of(&arena_table[k]).text, id - CONNECT_ID_BASE);
                        p.side = e.side ^ 1;
                    }
                    e.target = k;
                    p.target = i;
                    linked = true;
                    break;
                }
            }
            if (!linked) {
                debug_logf("Unmatched connect %s : connect_%d", name_of(&arena_table[i]).text, id - CONNECT_ID_BASE);
                e.type = ENTRY_NONE;
            }
        }
    }
}

namespace {

// Passes when the current coordinate lies in [lo, hi] or the move crosses lo or hi.
bool in_range(float lo, float hi, float previous, float now) {
    return (now >= lo && now <= hi) || ((previous < lo) != (now < lo)) || ((previous < hi) != (now < hi));
}

bool crosses(const ArenaEntry& e, const float* p, const float* c) {
    const bool z_span = in_range(e.z0 - 5.0f, e.z1, p[2], c[2]);
    switch (e.side) {
        case 0: return z_span && in_range(e.y0, e.y1, p[1], c[1]) && c[0] < e.x0 && e.x0 <= p[0];
        case 1: return z_span && in_range(e.y0, e.y1, p[1], c[1]) && c[0] > e.x0 && e.x0 >= p[0];
        case 2: return z_span && in_range(e.x0, e.x1, p[0], c[0]) && c[1] < e.y0 && e.y0 <= p[1];
        case 3: return z_span && in_range(e.x0, e.x1, p[0], c[0]) && c[1] > e.y0 && e.y0 >= p[1];
        case 4:
        case 5: {
            if (!z_span || !in_range(e.x0, e.x1, p[0], c[0]) || !in_range(e.y0, e.y1, p[1], c[1])) return false;
            const float s = (e.y1 - e.y0) * (c[0] - e.x0) - (c[1] - e.y0) * (e.x1 - e.x0);
            return e.side == 4 ? s < 0 : s > 0;
        }
        case 6:
        case 7: {
            if (!in_range(e.x0, e.x1, p[0], c[0]) || !in_range(e.y0, e.y1, p[1], c[1])) return false;
            const float level = e.z0 - 0.5f;
            return e.side == 6 ? c[2] < level && level <= p[2] : c[2] > level && level >= p[2];
        }
        default: return false;  // no other side is ever crossed
    }
}

}  // namespace

ArenaRecord* find_portal_crossing(ArenaRecord* arena, const float previous[3], const float now[3]) {
    const ArenaEntry* e = arena ? arena_entries(*arena) : nullptr;
    for (int32_t i = 0; e && i < arena->entry_count; ++i) {
        if (e[i].type != ENTRY_CONNECT || !crosses(e[i], previous, now)) continue;
        if (ArenaRecord* other = arena_at(e[i].target)) return other;
    }
    return nullptr;
}

void check_arena_triggers(ArenaRecord* arena) {
    const ArenaEntry* e = arena ? arena_entries(*arena) : nullptr;
    float p[3], c[3];
    std::memcpy(p, damp.previous_position, sizeof p);
    std::memcpy(c, damp.position, sizeof c);
    for (int32_t i = 0; e && i < arena->entry_count; ++i) {
        if (e[i].type != ENTRY_SHOW && e[i].type != ENTRY_PRELOAD) continue;
        if (!in_range(e[i].x0, e[i].x1, p[0], c[0]) || !in_range(e[i].y0, e[i].y1, p[1], c[1])) continue;
        if (e[i].target == -1) {
            forget_streaming_adjacent();
            release_adjacent_flags();
            continue;
        }
        ArenaRecord* target = arena_at(e[i].target);
        if (!target) continue;  // names no arena of the level
        if (e[i].type == ENTRY_SHOW) {
            show_arena(target);
        } else if (target != adjacent() && target != current()) {
            // The current arena is never made the adjacent one as well.
            damp.adjacent_arena = arena_handle(target);
            damp.adjacent_shown = 0;
            enter_arena(target);
        }
    }
}

// ---- residency ----

void show_arena(ArenaRecord* arena) {
    if (!arena) {
        forget_streaming_adjacent();
        release_adjacent_flags();
        return;
    }
    if (arena == current()) {
        enter_arena(arena);
    } else if (arena != adjacent()) {
        damp.adjacent_arena = arena_handle(arena);
        enter_arena(arena);
    }
    wait_for_loading();
    damp.adjacent_shown = 1;
    if (!(arena->flags & ARENA_ALIENS_MADE)) {
        call_hook(arena_hooks.create_aliens, arena);
        arena->flags |= ARENA_ALIENS_MADE;
    }
}

namespace {

// Steps 1-4 of an entry, shared with the saved game's load.
void enter_resident(ArenaRecord* arena) {
    ArenaRecord* s = streamed();
    if (s && s == current() && is_meat(s)) damp.corridors_pending = 1;
    if (is_streamed(arena))
        start_arena_stream();
    else
        install_streamed_arena();
    if ((arena->flags & ARENA_OWN_SOUNDS) && arena != arena_ref(damp.sound_set_arena)) arena_load_sound_set(arena);
    if (!arena->material_table) arena_build_material_table(arena);
}

void move_travellers(ArenaRecord* arena) {
    const ArenaEntry* e = arena_entries(*arena);
    const MemHandle here = arena_handle(arena);
    for (int32_t i = 0; e && i < arena->entry_count; ++i) {
        if (e[i].type != ENTRY_CONNECT) continue;
        ArenaRecord* k = arena_at(e[i].target);
        if (!k || k == current() || (k == adjacent() && damp.adjacent_shown)) continue;
        // The move takes the alien out of this chain; its link was read before.
        // Doors are what stands between two arenas: one in k that belongs to this arena or
        // leads into it is brought over.
        for_each_live_alien(k, [here](AlienRecord* alien) {
            if (!(alien->flags_c & ALIEN_DOOR)) return;
            MemHandle behind;
            std::memcpy(&behind, alien->kind_data + (KIND_DOOR_ARENA - offsetof(AlienRecord, kind_data)), sizeof behind);
            if (alien->arena != here && behind != here) return;
            alien->pending_arena = here;
            call_hook(arena_hooks.alien_change_arena, alien);
        });
    }
}

}  // namespace

ArenaRecord* enter_arena(ArenaRecord* arena) {
    if (!arena) return nullptr;
    enter_resident(arena);
    if (arena == current()) arena_choose_ambience(arena);
    if (arena->palette) install_palette(arena);
    move_travellers(arena);
    return arena;
}

void start_arena_stream() {
    ArenaRecord* s = streamed();
    ArenaRecord* pick = nullptr;
    if (is_streamed(current()) && current() != s)
        pick = current();
    else if (is_streamed(adjacent()) && adjacent() != s)
        pick = adjacent();
    if (!pick) {
        install_streamed_arena();
        return;
    }
    overlay_materials_free();
    release_overlay_sounds();
    evict(s);
    block_arena = nullptr;
    rebuild_all_tables();  // none may point at the freed overlay list
    call_hook(arena_hooks.overlay_models_free);
    const Name name = name_of(pick);
    progress_begin();
    arena_progress.block_total = overlay_select(name.text);
    damp.streaming = 1;
    damp.streamed_arena = arena_handle(pick);
    poll_arena_stream();
}

void poll_arena_stream() {
    if (!damp.streaming) return;
    if (overlay_read_chunk()) return;
    damp.streaming = 0;
    ArenaRecord* s = streamed();
    const uint32_t size = overlay_selected_size();
    // A missing block leaves the arena without geometry; what the buffer holds is another's.
    if (!s || size == 0 || overlay_remaining() > 0) {
        block_arena = nullptr;
        damp.corridors_pending = 1;
        return;
    }
    uint8_t* block = overlay_buffer();
    if (!overlay_block_sound(block, size, damp.arena_palette_count)) fatal_data_error(overlay.path);
    overlay_materials_parse(block + BLOCK_HEAD, size - BLOCK_HEAD);
    block_arena = s;
    block_fixed = false;
    rebuild_shown_tables();
    const uint32_t table = word_at(block, 0) + 4;
    const uint32_t count = word_at(block, table + 8);
    if (count > uint32_t(MAX_OVERLAY_SOUNDS)) {
        debug_log("Too many overlay sounds");
    } else {
        const uint64_t data = overlay_sound_entries(block, table);
        SoundSample* handles[MAX_OVERLAY_SOUNDS] = {};
        sound_list_load(int(count), block + data, uint32_t(size - data), block + data, handles);
        for (uint32_t i = 0; i < count; ++i) damp.overlay_sounds[i] = sample_handle(handles[i]);
    }
    damp.corridors_pending = 1;
}

void corridor_step() {
    ArenaRecord* s = streamed();
    if (!s) {  // the streamed arena was forgotten: nothing to bring the corridors in line with
        damp.corridors_pending = 0;
        return;
    }
    for (int32_t i = 0; i < arena_count; ++i) {
        ArenaRecord* c = &arena_table[i];
        if (is_corridor(c) && arena_has_geometry(c) && !connects_to(s, c)) {
            corridor_model_free(c);
            return;
        }
    }
    if (is_meat(s)) {
        meat_corridor_step();
        return;
    }
    for (int32_t i = 0; i < arena_count; ++i) {
        ArenaRecord* c = &arena_table[i];
        if (is_corridor(c) && !arena_has_geometry(c) && connects_to(s, c)) {
            corridor_model_load(c);
            return;
        }
    }
    install_streamed_arena();
    damp.corridors_pending = 0;
}

void meat_corridor_step() {
    ArenaRecord* s = streamed();
    if (!s) {
        damp.corridors_pending = 0;
        return;
    }
    const float y = damp.position[1];
    char wanted = 0;
    switch (s->name[5]) {
        case '3': wanted = y <= 4000.0f ? '1' : '3'; break;
        case '4': wanted = y <= 7664.0f ? '3' : '4'; break;
        case '8': wanted = y <= 18100.0f ? '7' : '8'; break;
        default: break;
    }
    for (int32_t i = 0; i < arena_count; ++i) {
        ArenaRecord* c = &arena_table[i];
        if (is_corridor(c) && arena_has_geometry(c) && c->name[6] != wanted) {
            if (c == adjacent()) damp.adjacent_arena = 0;
            corridor_model_free(c);
            return;
        }
    }
    // Only a corridor the streamed arena joins, or the first pass would give it back again.
    for (int32_t i = 0; i < arena_count; ++i) {
        ArenaRecord* c = &arena_table[i];
        if (is_corridor(c) && !arena_has_geometry(c) && c->name[6] == wanted && connects_to(s, c)) {
            corridor_model_load(c);
            return;
        }
    }
    install_streamed_arena();
    damp.corridors_pending = 0;
}

void install_streamed_arena() {
    ArenaRecord* s = streamed();
    // Nothing of a block still being read is used.
    if (!s || damp.streaming) return;
    if (!s->vertices && s == block_arena && !block_fixed) {
        uint8_t* block = overlay_buffer();
        const uint32_t size = overlay_selected_size();
        const int32_t colours = damp.arena_palette_count;
        s->palette = colours > 0 ? mem_handle(block + word_at(block, 4)) : 0;
        const uint32_t at = word_at(block, 8);
        block_fixed = true;
        arena_take_geometry(s, block + at, size - at, overlay.path);
    }
    rebuild_shown_tables();
    if (s->palette) install_palette(s);
    const auto restore = [](AlienRecord* alien) { call_hook(arena_hooks.alien_model_restore, alien); };
    for_each_live_alien(current(), restore);
    if (adjacent() != current()) for_each_live_alien(adjacent(), restore);
}

// ---- sound sets and ambience ----

void arena_load_sound_set(ArenaRecord* arena) {
    if (!arena) return;
    const Name name = name_of(arena);
    char a[CMD_SOUND_NAME_SIZE], b[CMD_SOUND_NAME_SIZE];
    cmdfile_arena_sounds(name.text, a, b);
    // An arena without a set leaves the names of the set that stays loaded as they are.
    if (!a[0] && !b[0]) {
        arena->flags &= ~ARENA_OWN_SOUNDS;
        return;
    }
    std::memset(damp.sound_set_names, 0, sizeof damp.sound_set_names);
    std::memcpy(damp.sound_set_names[0], a, sizeof a);
    std::memcpy(damp.sound_set_names[1], b, sizeof b);
    release_own_set();
    overlay_sounds_select(a, b);
    progress_begin();
    damp.sound_set_arena = arena_handle(arena);
    damp.sound_set_pending = 1;
    arena_progress.sound_set_total = overlay_sounds_pending();
}

void arena_choose_ambience(ArenaRecord* arena) {
    if (!arena) return;
    const bool own = arena == arena_ref(damp.sound_set_arena);
    if (own && damp.sound_set_pending) return;
    int first = SND_DEFAULT_AMBIENT_A;
    if (own) {
        char name[SOUND_NAME_SIZE] = {};
        for (int k = 0; k < 2; ++k) {
            std::memcpy(name, damp.sound_set_names[k], sizeof damp.sound_set_names[k]);
            level_sounds[SND_ARENA_AMBIENT_A + k] = name[0] ? SndFindSample(name) : nullptr;
        }
        first = SND_ARENA_AMBIENT_A;
    }
    SoundSample* const pair[2] = {level_sounds[first], level_sounds[first + 1]};
    ambient_pair(pair);
}

void sound_set_step() {
    if (damp.sound_set_pending) sound_set_piece();
}

void arena_streaming_step() {
    if (damp.streaming)
        poll_arena_stream();
    else if (damp.corridors_pending)
        corridor_step();
    else
        sound_set_step();
}

void update_ambience() {
    if ((damp.ambient_a || damp.ambient_b) && damp.ambient_volume < 0x7FFF) {
        damp.ambient_volume += 128;
        if (damp.ambient_volume > 0x7FFF) damp.ambient_volume = 0x7FFF;
        raise_loop(damp.ambient_a, damp.ambient_volume);
        raise_loop(damp.ambient_b, damp.ambient_volume);
    }
    if (damp.ambient_old_a || damp.ambient_old_b) {
        damp.ambient_old_volume -= 256;
        if (damp.ambient_old_volume < 0) {
            if (SoundSample* s = sample_ref(damp.ambient_old_a)) SndStopSample(s);
            if (SoundSample* s = sample_ref(damp.ambient_old_b)) SndStopSample(s);
            damp.ambient_old_a = damp.ambient_old_b = 0;
        } else {
            lower_loop(damp.ambient_old_a, damp.ambient_old_volume);
            lower_loop(damp.ambient_old_b, damp.ambient_old_volume);
        }
    }
    // Down to 0 and no further: scripts test the alarm for not 0, and a long frame would
    // leave it below 0, on for good.
    if (damp.alarm_timer > 0) damp.alarm_timer = std::max(damp.alarm_timer - frame_timing.frame_ticks, 0);
    if (damp.alarm_end_timer > 0) damp.alarm_end_timer = std::max(damp.alarm_end_timer - frame_timing.frame_ticks, 0);
    for (int i = 0; i < LIGHT_COLOURS; ++i)
        if (light_fades.active[i] & 1) light_fade_step(i);
}

void light_fades_clear() {
    for (uint8_t& bit : light_fades.active) bit &= ~1u;
}

// ---- the hero ----

void teleport_hero(ArenaRecord* arena, float x, float y, float z, float heading) {
    if (damp.ridden_object) call_hook(arena_hooks.ridden_object_remove);
    damp.position[0] = damp.previous_position[0] = x;
    damp.position[1] = damp.previous_position[1] = y;
    damp.position[2] = damp.previous_position[2] = z;
    damp.heading = heading;
    game_state.sky_mode = 0;
    damp.current_arena = arena_handle(arena);
    if (!arena) return;
    if (is_streamed(arena)) {
        forget_streaming_adjacent();
        release_adjacent_flags();
        clear_screen();
        show_arena(arena);
    } else if (!arena_has_geometry(arena)) {
        for (int32_t i = arena_count - 1; i >= 0; --i) {
            ArenaRecord* k = &arena_table[i];
            if (!is_streamed(k) || !connects_to(k, arena)) continue;
            damp.adjacent_arena = arena_handle(k);
            damp.adjacent_shown = 0;
            enter_arena(k);
            for (int32_t j = 0; j < arena_count; ++j) {
                ArenaRecord* c = &arena_table[j];
                if (is_corridor(c) && c != arena && arena_has_geometry(c) && !connects_to(k, c)) corridor_model_free(c);
            }
            break;
        }
        if (!arena_has_geometry(arena)) corridor_model_load(arena);
    }
    wait_for_loading();
    if (is_corridor(arena)) {
        clear_screen();
        show_arena(arena);
    }
    find_platform_under_hero();
}

void find_platform_under_hero() {
    damp.hero_flags &= uint8_t(~2u);
    damp.platform_alien = 0;
    AlienRecord* sniper = alien_ref(damp.sniper_platform);
    if (sniper && !(sniper->flags_c & ALIEN_CARRIES_HERO) && damp.sniper_on_platform) {
        call_hook(arena_hooks.sniper_leave);
        damp.sniper_on_platform = 0;
    }
    if (sniper && damp.sniper_on_platform) {
        damp.platform_alien = damp.sniper_platform;
        damp.platform_z = sniper->position[2] + damp.platform_offset;
        damp.hero_flags |= 2;
        damp.platform_part_bit = damp.sniper_platform_bit;
        return;
    }
    ArenaRecord* arena = current();
    bool found = false;
    const float from[3] = {damp.position[0], damp.position[1], damp.position[2] + 3.0f};
    const float to[3] = {damp.position[0], damp.position[1], damp.position[2] - 3.0f};
    if (arena_hooks.model_segment_hit)
        for_each_live_alien(arena, [&](AlienRecord* alien) {
            if (alien->health == 0 || (alien->flags_a & ALIEN_NONSOLID) || !(alien->flags_b & ALIEN_PLATFORM)) return;
            float z = 0.0f;
            int part = 0;
            if (!arena_hooks.model_segment_hit(alien, from, to, &z, &part)) return;
            damp.platform_alien = alien_handle(alien);
            damp.platform_z = z;
            damp.platform_offset = z - alien->position[2];
            damp.platform_part_bit = part >= 0 && part < 32 ? 1u << part : 0;
            damp.hero_flags |= 2;
            found = true;
        });
    if (!found) {
        damp.sniper_platform = 0;
        if (damp.sniper_on_platform) {
            call_hook(arena_hooks.sniper_leave);
            damp.sniper_on_platform = 0;
        }
    }
}

void free_arena_contents(ArenaRecord* arena) {
    if (!arena) return;
    call_hook(arena_hooks.chunk_ring_free, arena);
    for_each_live_alien(arena, [](AlienRecord* alien) { call_hook(arena_hooks.alien_model_release, alien); });
}

// ---- lookups ----

ArenaRecord* arena_find(const char* name) {
    if (!name) return nullptr;
    for (int32_t i = 0; i < arena_count; ++i)
        if (name_is(&arena_table[i], name)) return &arena_table[i];
    return nullptr;
}

ArenaRecord* arena_by_name(const char* name) {
    if (!name || strings_equal(name, "NONE")) return nullptr;
    ArenaRecord* a = arena_find(name);
    if (!a) debug_logf("arena %s not found", name);
    return a;
}

void BSPShow(const char* name) {
    if (name && strings_equal(name, "NONE")) {
        show_arena(nullptr);
        return;
    }
    ArenaRecord* a = arena_find(name);
    if (!a) {
        debug_logf("BSPShow %s not found", name ? name : "");
        return;
    }
    show_arena(a);
}

ArenaRecord* arena_preload(const char* name) {
    ArenaRecord* a = arena_by_name(name);
    if (a && a != adjacent() && a != current()) {
        damp.adjacent_arena = arena_handle(a);
        enter_arena(a);
        damp.adjacent_shown = 0;
    }
    return a;
}

void arena_load_now(ArenaRecord* arena) {
    if (!arena) return;
    const MemHandle was_current = damp.current_arena, was_adjacent = damp.adjacent_arena;
    if (arena != streamed()) {
        if (!current())
            damp.current_arena = arena_handle(arena);
        else if (arena != current() && arena != adjacent())
            damp.adjacent_arena = arena_handle(arena);
        enter_resident(arena);
        wait_for_loading();
    }
    damp.current_arena = was_current;
    damp.adjacent_arena = was_adjacent;
}

void arena_drop_adjacent() {
    ArenaRecord* s = streamed();
    if (s && s == adjacent()) {
        // Nothing keeps track of its block any more, so none of its geometry may stay.
        if (damp.streaming) overlay_cancel();
        damp.streaming = 0;
        evict(s);
        damp.streamed_arena = 0;
    }
    release_adjacent_flags();
}

// ---- set-up ----

void arena_install() {
    LevelStartHooks& h = level_start_hooks;
    h.link_arena_connects = link_arena_connects;
    h.show_arena = show_arena;
    h.enter_arena = [](ArenaRecord* a) { enter_arena(a); };
    h.find_platform_under_hero = find_platform_under_hero;
    h.free_arena_contents = free_arena_contents;
    h.corridor_release = corridor_model_free;
    h.light_fades_clear = light_fades_clear;
}

void arena_state_reset() {
    arena_hooks = ArenaHooks{};
    light_fades = LightFades{};
    arena_progress = ArenaProgress{};
    sides.clear();
    block_arena = nullptr;
    block_fixed = false;
    own_set_samples[0] = own_set_samples[1] = nullptr;
}
