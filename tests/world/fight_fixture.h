// Arenas of compiled rooms in the level pool with the chunk pool and the trails set up as
// a level start sets them up: the chunk textures come from a material list in the test's
// folder, the frame clock runs one tick a frame.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "aliens/cmdfile.h"
#include "datakit/cmdasm.h"
#include "datakit/effectkit.h"
#include "datakit/materials.h"
#include "platform/framepace.h"
#include "render/view.h"
#include "world/chunks.h"
#include "world/collide.h"
#include "world/trails.h"
#include "world_support.h"

class FightTest : public WorldTest {
protected:
    FightTest() : WorldTest(4096) {}
    void SetUp() override {
        WorldTest::SetUp();
        view_buffer_alloc();  // the game area comes first: it empties the level area
        load_materials({});
        frame_timing.frame_ticks = 1;
        frame_timing.frame_step = 1.0f;
        frame_timing.frame_time = 1.0f / 30.0f;
    }
    void TearDown() override {
        cmdfile_forget();
        view_buffer_free();
        WorldTest::TearDown();
    }
    // The main list: the chunk textures (trail_size the width of TRAIL, its frames as
    // many as fit in trail_frames) and WALLTEX; then the pool and the trails.
    void load_materials(const std::vector<datakit::MtiEntry>& extra, int trail_side = 64, int trail_frames = 12) {
        std::vector<datakit::MtiEntry> list = datakit::chunk_materials();
        if (trail_side != 64 || trail_frames != 12)
            list[0] = datakit::plain_material("TRAIL", trail_side, trail_side * trail_frames,
                                              datakit::Bytes(size_t(trail_side) * trail_side * trail_frames, 7));
        list.push_back(datakit::plain_material("WALLTEX", 32, 32, datakit::Bytes(32 * 32, 90)));
        for (const datakit::MtiEntry& e : extra) list.push_back(e);
        put("FIGHT.MTI", datakit::material_list_file("FIGHT.MTI", list));
        materials_reset();
        materials_load("FIGHT.MTI", level_alloc);
        chunks_init();
        trail_pool_reset();
    }
    // A room from (x, 0, 0) to (x + 40, 40, 20) seen from inside, its walls textured.
    static datakit::Scene room(double x) {
        datakit::Scene s;
        const int16_t wall = s.texture("WALLTEX");
        s.add_room({x, 0, 0}, {x + 40, 40, 20}, wall, wall, wall);
        return s;
    }
    // One arena per scene, the first current and the second adjacent (shown).
    void make_arenas(const std::vector<datakit::Scene>& scenes) {
        auto* records = static_cast<ArenaRecord*>(level_alloc(uint32_t(sizeof(ArenaRecord) * scenes.size())));
        std::memset(static_cast<void*>(records), 0, sizeof(ArenaRecord) * scenes.size());
        arena_table = records;
        arena_count = int32_t(scenes.size());
        for (size_t i = 0; i < scenes.size(); ++i) {
            ArenaRecord& r = records[i];
            r.name[0] = 'A';
            r.name[1] = char('0' + i % 10);
            const datakit::Bytes block = datakit::compile_geometry(scenes[i]);
            auto* in_pool = static_cast<uint8_t*>(level_alloc(uint32_t(block.size())));
            std::memcpy(in_pool, block.data(), block.size());
            arena_take_geometry(&r, in_pool, uint32_t(block.size()), "ROOM");
            arena_build_material_table(&r);
            r.chunk_next = r.chunk_prev = mem_handle(&r.chunk_next);
            r.chunk_owner = arena_handle(&r);
        }
        damp.current_arena = arena_handle(&records[0]);
        damp.adjacent_arena = scenes.size() > 1 ? arena_handle(&records[1]) : 0;
        damp.adjacent_shown = scenes.size() > 1;
    }
    // A command file assembled from source taken as the level's; its labels.
    std::map<std::string, uint32_t> load_commands(const std::string& source) {
        const datakit::CmdAssembly a = datakit::assemble_commands(".head \"TEST.CMI\"\n.pad 256\n" + source, "TEST.CMI");
        EXPECT_TRUE(a.ok) << a.error;
        commands = a.body;
        cmdfile_take(commands.data(), uint32_t(commands.size()), "TEST.CMI");
        return a.labels;
    }
    ArenaRecord* arena(int i) { return &arena_table[i]; }
    std::vector<ChunkRecord*> ring(int i) {
        ChunkRecord* list[CHUNK_POOL_SIZE];
        const int n = chunk_ring_list(arena(i), list, CHUNK_POOL_SIZE);
        return std::vector<ChunkRecord*>(list, list + n);
    }
    static int free_chunks() {
        int n = 0;
        for (MemHandle h = chunk_free_list->next; h != mem_handle(chunk_free_list) && n <= CHUNK_POOL_SIZE;
             h = mem_ref<ChunkLink>(h)->next)
            ++n;
        return n;
    }
    static void position(const ChunkRecord* c, float out[3]) { chunk_position(c, out); }
    static float z_of(const ChunkRecord* c) { return c->transform.m[2][3]; }
    // A chunk of the given priority and life in arena i's ring that only counts its updates.
    ChunkRecord* counted_chunk(int i, int32_t priority, int32_t life) {
        ChunkRecord* c = chunk_alloc(arena_chunk_ring(arena(i)), priority);
        if (!c) return nullptr;
        c->life = life;
        c->update = [](ChunkRecord* self) {
            ++self->smoke_timer;  // the count
            return 0;
        };
        c->smoke_timer = 0;
        return c;
    }
    datakit::Bytes commands;
};
