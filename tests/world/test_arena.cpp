// The arena manager on damaged data and at its edges: connect pairing, portal crossings,
// triggers, damaged overlay blocks, streams that are forgotten or find no block, material
// tables that grow, corridor loads in the middle of a sound stream, lookups and teleports.
#include <gmock/gmock.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "aliens/cmdfile.h"
#include "datakit/arenakit.h"
#include "datakit/levelkit.h"
#include "level_fixture.h"
#include "platform/debuglog.h"
#include "platform/framepace.h"
#include "platform/mainloop.h"
#include "render/colourtree.h"
#include "render/view.h"
#include "world/arena.h"
#include "world/corridor.h"
#include "world/levelrec.h"
#include "world/polygroups.h"

using testing::HasSubstr;

namespace {

class ArenaTest : public DemoLevelTest {
protected:
    std::string log() { return read_text_file(dir / "debug.err"); }
    void write_level(const datakit::LevelDesc& desc) {
        ASSERT_TRUE(datakit::write_blob(level_file("LEVEL7.DTI"), datakit::level_data_body("LEVEL7.DTI", desc)));
    }
    void write_blocks(const std::vector<datakit::OverlayBlock>& blocks) {
        ASSERT_TRUE(datakit::write_overlay_file(level_file("LEVEL7O.MTO"), blocks));
    }
    static datakit::OverlayBlock demo_block(const std::string& name) {
        return {name, datakit::arena_overlay_block(name, datakit::demo_arena_block(name))};
    }
    // The hero moved to (x, y, z) from where it stood: the portal and the triggers.
    // From the start into CLINK, up to the trigger that preloads TOWER: its first piece is read.
    void walk_into_clink_until_tower_streams() {
        move_to(1.0f, -20.0f);
        move_to(-1.0f, -20.0f);
        move_to(-10.0f, -8.0f);
    }
    void move_to(float x, float y, float z = 2.0f) {
        std::memcpy(damp.previous_position, damp.position, sizeof damp.position);
        damp.position[0] = x;
        damp.position[1] = y;
        damp.position[2] = z;
        cross_portals();
    }
    void write_commands(const datakit::CmdDesc& cmd) {
        ASSERT_TRUE(datakit::write_blob(level_file("LEVEL7.CMI"), datakit::command_body("LEVEL7.CMI", cmd)));
    }
    // What the level frames do between the hero's moves: every piece read until nothing is left.
    static void finish_loading() {
        for (int i = 0; i < 1000 && (damp.streaming || damp.corridors_pending || damp.sound_set_pending); ++i)
            arena_streaming_step();
    }
    static const char* sample_name(SampleHandle h) { return h ? sample_ref(h)->name : ""; }
    // The volume the named sample's voice plays at, -1 when it does not play.
    static int32_t level_of(const char* name) {
        SoundSample* s = SndFindSample(name);
        const SoundVoice* v = s ? SndFindVoice(s) : nullptr;
        return v ? v->volume : -1;
    }
    static void ambience_frames(int n) {
        for (int i = 0; i < n; ++i) update_ambience();
    }
};

// ---- pairing ----

TEST_F(ArenaTest, ConnectPairingRepairsDisablesAndLogs) {
    struct Case {
        const char* what;
        datakit::EntryDesc first, second;  // in arenas A1 and B2
        int32_t first_type, first_target, second_type, second_target, second_side;
        std::vector<std::string> logged;
    };
    const datakit::EntryDesc box{6, 1005, 0, {0, 0, 0, 0, 10, 10}, ""};
    auto with = [&](int32_t target, int32_t side, float x0 = 0.0f) {
        datakit::EntryDesc e = box;
        e.target = target;
        e.side = side;
        e.box[0] = e.box[3] = x0;
        return e;
    };
    const Case cases[] = {
        {"complementary sides", with(1005, 0), with(1005, 1), 6, 1, 6, 0, 1, {}},
        {"y sides either way round", with(1005, 3), with(1005, 2), 6, 1, 6, 0, 2, {}},
        {"equal sides", with(1005, 0), with(1005, 0), 6, 1, 6, 0, 1, {"Mismatched connect type A1,B2 : connect_5"}},
        {"a side outside 0-7 matches any", with(1005, 9), with(1005, 4), 6, 1, 6, 0, 4, {}},
        {"another box",
         with(1005, 0),
         with(1005, 1, 3.0f),
         0,
         1005,
         0,
         1005,
         1,
         {"Mismatched connect coords A1,B2 : connect_5", "Unmatched connect A1 : connect_5"}},
        {"no partner", with(1007, 0), with(1005, 1), 0, 1007, 0, 1005, 1,
         {"Unmatched connect A1 : connect_7", "Unmatched connect B2 : connect_5"}},
        {"a target below 1000", with(1, 0), with(1005, 1), 0, 1, 0, 1005, 1,
         {"Unmatched connect A1 : connect_1", "Unmatched connect B2 : connect_5"}},
    };
    for (const Case& c : cases) {
        datakit::LevelDesc desc = datakit::demo_level();
        desc.arenas = {{"A1", 0.0f, {c.first}}, {"B2", 0.0f, {c.second}}};
        desc.warps.clear();
        write_level(desc);
        debug_log_reset();
        std::filesystem::remove(dir / "debug.err");
        level_start_hooks.link_arena_connects = link_arena_connects;
        start_level(START_NO_SHOW);
        const ArenaEntry& e = arena_entries(*arena(0))[0];
        const ArenaEntry& p = arena_entries(*arena(1))[0];
        EXPECT_EQ(e.type, c.first_type) << c.what;
        EXPECT_EQ(e.target, c.first_target) << c.what;
        EXPECT_EQ(p.type, c.second_type) << c.what;
        EXPECT_EQ(p.target, c.second_target) << c.what;
        EXPECT_EQ(p.side, c.second_side) << c.what;
        std::string expected;
        for (const std::string& line : c.logged) expected += line + "\n";
        EXPECT_THAT(log(), HasSubstr(expected)) << c.what;
        if (c.logged.empty()) {
            EXPECT_THAT(log(), testing::Not(HasSubstr("connect"))) << c.what;
        }
        end_level();
    }
}

// ---- crossings and triggers ----

TEST_F(ArenaTest, PortalsAreCrossedOnlyInTheirDirection) {
    world_install();
    start_level(START_NO_SHOW);
    ArenaEntry probe{};
    probe.type = ENTRY_CONNECT;
    probe.target = TOWER;
    probe.x0 = 0, probe.y0 = 0, probe.z0 = 2, probe.x1 = 10, probe.y1 = 10, probe.z1 = 10;
    ArenaRecord* a = arena(CDEAD);
    ArenaEntry* entry = arena_entries(*a);
    const ArenaEntry saved = *entry;
    struct Case {
        int32_t side;
        float from[3], to[3];
        bool crosses;
    };
    const Case cases[] = {
        {0, {1, 5, 3}, {-1, 5, 3}, true},     // -x through x0
        {0, {-1, 5, 3}, {1, 5, 3}, false},    // +x inside the box: not side 0's way
        {1, {-1, 5, 3}, {1, 5, 3}, true},
        {0, {1, 5, -2.9f}, {-1, 5, -2.9f}, true},  // z0 - 5 is still in range
        {0, {1, 5, -3.1f}, {-1, 5, -3.1f}, false},
        {0, {1, 12, 3}, {-1, 12, 3}, false},  // beside the box in y
        {2, {5, 1, 3}, {5, -1, 3}, true},
        {3, {5, 1, 3}, {5, -1, 3}, false},
        {3, {5, -1, 3}, {5, 1, 3}, true},
        {4, {8, 5, 3}, {2, 8, 3}, true},      // to the left of the line (0,0)-(10,10)
        {4, {2, 8, 3}, {8, 5, 3}, false},
        {5, {2, 8, 3}, {8, 5, 3}, true},
        {5, {8, 5, 3}, {2, 8, 3}, false},
        {6, {5, 5, 2}, {5, 5, 1}, true},      // down through z0 - 0.5
        {7, {5, 5, 1}, {5, 5, 2}, true},
        {7, {5, 5, 2}, {5, 5, 1}, false},
        {8, {1, 5, 3}, {-1, 5, 3}, false},    // no other side is ever crossed
        {-1, {1, 5, 3}, {-1, 5, 3}, false},
    };
    for (const Case& c : cases) {
        probe.side = c.side;
        *entry = probe;
        EXPECT_EQ(find_portal_crossing(a, c.from, c.to), c.crosses ? arena(TOWER) : nullptr)
            << "side " << c.side << " from " << c.from[0] << "," << c.from[1] << "," << c.from[2];
    }
    // A target outside the table is never followed.
    probe.side = 0;
    for (int32_t target : {-1, 4, 1000000}) {
        probe.target = target;
        *entry = probe;
        const float from[3] = {1, 5, 3}, to[3] = {-1, 5, 3};
        EXPECT_EQ(find_portal_crossing(a, from, to), nullptr) << target;
    }
    *entry = saved;
    end_level();
}

TEST_F(ArenaTest, TriggersTestOnlyXAndYAndNeverMakeTheCurrentArenaAdjacent) {
    world_install();
    datakit::LevelDesc desc = datakit::demo_level();
    // PLAZA gets a preload trigger naming itself, one naming no arena and one for TOWER.
    desc.arenas[0].entries.push_back({3, 0, 0, {0, -40, 0, 40, 0, 0}, ""});
    desc.arenas[0].entries.push_back({3, 77, 0, {0, -40, 0, 40, 0, 0}, ""});
    desc.arenas[0].entries.push_back({1, -5, 0, {0, -40, 0, 40, 0, 0}, ""});
    desc.arenas[0].entries.push_back({3, 3, 0, {30, -40, 0, 40, 0, 0}, ""});
    write_level(desc);
    start_level(0);
    move_to(12.0f, -30.0f, 500.0f);  // high above: only x and y count
    EXPECT_EQ(cur(), arena(PLAZA));
    EXPECT_EQ(adj(), nullptr);
    move_to(35.0f, -30.0f, -500.0f);
    EXPECT_EQ(adj(), arena(TOWER));
    EXPECT_EQ(damp.adjacent_shown, 0);
    EXPECT_EQ(damp.streaming, 1);  // preloading goes on in later frames
    end_level();
}

TEST_F(ArenaTest, DroppingTheAdjacentArenaWhileItStreamsStopsTheStream) {
    world_install();
    datakit::LevelDesc desc = datakit::demo_level();
    desc.arenas[1].entries.push_back({1, -1, 0, {-20, -5, 0, 0, -3, 0}, ""});
    write_level(desc);
    start_level(0);
    walk_into_clink_until_tower_streams();
    ASSERT_EQ(damp.streaming, 1);
    ASSERT_GT(overlay_remaining(), 0);
    move_to(-10.0f, -4.0f);  // the drop trigger
    EXPECT_EQ(adj(), nullptr);
    EXPECT_EQ(damp.streaming, 0);
    EXPECT_EQ(damp.streamed_arena, 0u);
    EXPECT_EQ(overlay_remaining(), 0);
    // The corridors wait on no arena: the next step ends that.
    damp.corridors_pending = 1;
    corridor_step();
    EXPECT_EQ(damp.corridors_pending, 0);
    EXPECT_EQ(by_value(arena(TOWER)->vertices), 0u);
    // Showing TOWER again streams it whole.
    move_to(-12.0f, 2.0f);
    move_to(-15.0f, 6.0f);
    EXPECT_EQ(adj(), arena(TOWER));
    EXPECT_NE(by_value(arena(TOWER)->vertices), 0u);
    end_level();
}

// The overlay file shrinking under a block that streams (a damaged copy, a disk gone) ends
// the game with the data error, rather than installing what was not read.
TEST_F(ArenaTest, AShortReadWhileABlockStreamsIsFatal) {
    world_install();
    start_level(0);
    walk_into_clink_until_tower_streams();
    ASSERT_EQ(damp.streaming, 1);
    ASSERT_GT(overlay_remaining(), 0);
    // The file the stream reads, wherever the level start's cache put it.
    const std::filesystem::path copy =
        std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fileno(overlay_file())));
    ASSERT_TRUE(std::filesystem::exists(copy)) << copy;
    std::filesystem::resize_file(copy, std::ftell(overlay_file()));
    testing::internal::CaptureStdout();
    EXPECT_EQ(exit_code_of([] {
                  for (int i = 0; i < 64; ++i) poll_arena_stream();
              }),
              999);
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("Error in data in"));
    EXPECT_EQ(by_value(arena(TOWER)->vertices), 0u);
}

// The routines without a caller: the sound-set step alone, and dropping the adjacent arena,
// which takes the streamed arena's geometry with it, whether streaming or installed.
TEST_F(ArenaTest, SoundSetStepAndDroppingTheAdjacentArena) {
    world_install();
    start_level(0);
    arena_preload("TOWER");
    ASSERT_EQ(damp.streaming, 1);
    ASSERT_EQ(damp.sound_set_pending, 1);
    sound_set_step();  // the set streams on its own while the block waits
    EXPECT_EQ(damp.sound_set_pending, 0);
    EXPECT_EQ(damp.streaming, 1);
    arena_drop_adjacent();
    EXPECT_EQ(adj(), nullptr);
    EXPECT_EQ(damp.streaming, 0);
    EXPECT_EQ(damp.streamed_arena, 0u);
    EXPECT_EQ(overlay_remaining(), 0);
    // The hero's PLAZA comes first: it streams back in place of TOWER.
    show_arena(arena(TOWER));
    EXPECT_NE(arena(PLAZA)->vertices, 0u);
    EXPECT_EQ(by_value(arena(TOWER)->vertices), 0u);
    // From the corridor, TOWER streams and is installed as the adjacent arena.
    show_arena(nullptr);
    damp.current_arena = arena_handle(arena(CLINK));
    show_arena(arena(TOWER));
    ASSERT_NE(by_value(arena(TOWER)->vertices), 0u);
    arena_drop_adjacent();
    EXPECT_EQ(by_value(arena(TOWER)->vertices), 0u);
    EXPECT_EQ(damp.streamed_arena, 0u);
    EXPECT_EQ(damp.adjacent_shown, 0);
    end_level();
}

TEST_F(ArenaTest, ABlockStillStreamingIsNotInstalled) {
    world_install();
    start_level(0);
    move_to(1.0f, -20.0f);
    move_to(-1.0f, -20.0f);
    move_to(-10.0f, -8.0f);
    ASSERT_EQ(damp.streaming, 1);
    // The hero is put into TOWER while its block streams: the install waits for the block.
    damp.adjacent_arena = damp.current_arena;
    damp.current_arena = arena_handle(arena(TOWER));
    enter_arena(arena(TOWER));
    install_streamed_arena();
    EXPECT_EQ(by_value(arena(TOWER)->vertices), 0u);
    EXPECT_EQ(by_value(arena(TOWER)->palette), 0u);
    while (damp.streaming) poll_arena_stream();
    while (damp.corridors_pending) corridor_step();
    EXPECT_NE(by_value(arena(TOWER)->vertices), 0u);
    end_level();
}

TEST_F(ArenaTest, AMissingBlockLeavesTheArenaWithoutGeometry) {
    world_install();
    write_blocks({demo_block("PLAZA")});
    start_level(0);
    ASSERT_NE(arena(PLAZA)->vertices, 0u);
    show_arena(arena(TOWER));  // its block is not in the file; PLAZA's is still in the buffer
    EXPECT_EQ(damp.streaming | damp.corridors_pending | damp.sound_set_pending, 0);
    EXPECT_EQ(adj(), arena(TOWER));
    EXPECT_EQ(by_value(arena(TOWER)->vertices), 0u);
    EXPECT_EQ(by_value(arena(TOWER)->palette), 0u);
    EXPECT_EQ(arena(PLAZA)->vertices, 0u);
    EXPECT_THAT(log(), HasSubstr("No overlay data for TOWER"));
    end_level();
}

TEST_F(ArenaTest, ASoundSetThatNamesNothingEndsAtOnce) {
    world_install();
    datakit::CmdDesc cmd = datakit::demo_commands();
    cmd.arenas[1].sound_a = "NOSUCH";
    cmd.arenas[1].sound_b = "";
    ASSERT_TRUE(datakit::write_blob(level_file("LEVEL7.CMI"), datakit::command_body("LEVEL7.CMI", cmd)));
    start_level(0);
    EXPECT_EQ(damp.sound_set_pending, 0);
    EXPECT_EQ(damp.ambient_a, 0u);
    end_level();
}

// An arena without a set of its own, preloaded while another arena's set is loaded, leaves
// that set as it is: walking back, that arena plays its pair again.
TEST_F(ArenaTest, AnArenaWithoutASoundSetLeavesTheLoadedSetAsItIs) {
    world_install();
    datakit::CmdDesc cmd = datakit::demo_commands();
    cmd.arenas[2].sound_a = cmd.arenas[2].sound_b = "";  // TOWER
    write_commands(cmd);
    start_level(0);
    ASSERT_STREQ(sample_name(damp.ambient_a), "PLAZAA");
    walk_into_clink_until_tower_streams();
    ASSERT_EQ(adj(), arena(TOWER));
    EXPECT_EQ(arena(TOWER)->flags & ARENA_OWN_SOUNDS, 0u);
    EXPECT_EQ(arena_ref(damp.sound_set_arena), arena(PLAZA));
    EXPECT_EQ(damp.sound_set_pending, 0);
    char names[2][12];
    std::memcpy(names, damp.sound_set_names, sizeof names);
    EXPECT_STREQ(names[0], "PLAZAA");
    EXPECT_STREQ(names[1], "PLAZAB");
    finish_loading();
    // Back past the trigger that shows PLAZA again, and into it.
    move_to(-5.0f, -12.0f);
    move_to(-3.0f, -20.0f);
    move_to(1.0f, -20.0f);
    ASSERT_EQ(cur(), arena(PLAZA));
    EXPECT_STREQ(sample_name(damp.ambient_a), "PLAZAA");
    EXPECT_STREQ(sample_name(damp.ambient_b), "PLAZAB");
    end_level();
}

// The pair cross-fades as one: the loops that go fade out from where they were, those that
// come fade in from silence or from where they were, and a loop that stays keeps its level.
TEST_F(ArenaTest, AmbienceCrossFadesThePairAndKeepsTheLoopThatStays) {
    world_install();
    start_level(0);
    ambience_frames(256);
    ASSERT_EQ(level_of("PLAZAA"), 0x7FFF);
    ASSERT_EQ(level_of("PLAZAB"), 0x7FFF);

    // Both channels change: into the corridor, which plays the default pair.
    move_to(1.0f, -20.0f);
    move_to(-1.0f, -20.0f);
    ASSERT_EQ(cur(), arena(CLINK));
    EXPECT_STREQ(sample_name(damp.ambient_old_a), "PLAZAA");
    EXPECT_STREQ(sample_name(damp.ambient_old_b), "PLAZAB");
    ambience_frames(10);
    EXPECT_EQ(level_of("PLAZAA"), 0x7FFF - 10 * 256);
    EXPECT_EQ(level_of("PLAZAB"), 0x7FFF - 10 * 256);
    EXPECT_EQ(level_of("AMBWIND"), 10 * 128);
    EXPECT_EQ(level_of("AMBHUM"), 10 * 128);

    // Straight back: both channels swap, and each loop goes on from its level.
    move_to(1.0f, -20.0f);
    ASSERT_EQ(cur(), arena(PLAZA));
    EXPECT_STREQ(sample_name(damp.ambient_a), "PLAZAA");
    EXPECT_STREQ(sample_name(damp.ambient_old_b), "AMBHUM");
    ambience_frames(1);
    EXPECT_EQ(level_of("PLAZAA"), 0x7FFF - 10 * 256 + 128);
    EXPECT_EQ(level_of("PLAZAB"), 0x7FFF - 10 * 256 + 128);
    EXPECT_EQ(level_of("AMBWIND"), 10 * 128 - 256);
    ambience_frames(4);
    EXPECT_EQ(level_of("AMBHUM"), 0);
    ambience_frames(1);  // below silence: the pair that went stops
    EXPECT_EQ(level_of("AMBWIND"), -1);
    EXPECT_EQ(level_of("AMBHUM"), -1);
    EXPECT_EQ(damp.ambient_old_a | damp.ambient_old_b, 0u);

    // Out again to full, then into TOWER, whose second sound is the corridor's too: only
    // the first channel changes.
    move_to(-1.0f, -20.0f);
    ambience_frames(256);
    ASSERT_EQ(level_of("AMBHUM"), 0x7FFF);
    move_to(-10.0f, -8.0f);
    finish_loading();
    move_to(-15.0f, 6.0f);
    move_to(-15.0f, 11.0f);
    ASSERT_EQ(cur(), arena(TOWER));
    EXPECT_STREQ(sample_name(damp.ambient_a), "TOWERA");
    EXPECT_STREQ(sample_name(damp.ambient_b), "AMBHUM");
    EXPECT_STREQ(sample_name(damp.ambient_old_a), "AMBWIND");
    for (int i = 1; i <= 20; ++i) {
        update_ambience();
        EXPECT_EQ(level_of("AMBHUM"), 0x7FFF) << i;
        EXPECT_EQ(level_of("TOWERA"), i * 128) << i;
        EXPECT_EQ(level_of("AMBWIND"), 0x7FFF - i * 256) << i;
    }
    end_level();
}

// ---- damaged blocks ----

TEST_F(ArenaTest, DamagedOverlayBlocksEndWithTheirMessage) {
    world_install();
    datakit::ArenaBlockLayout at;
    const datakit::Bytes good = datakit::arena_overlay_block("PLAZA", datakit::demo_arena_block("PLAZA"), &at);
    const uint32_t size = uint32_t(good.size());
    using datakit::patch_u32;
    struct Case {
        const char* what;
        std::function<void(datakit::Bytes&)> damage;
        const char* message;
    };
    const char* data_error = "Error in data in RUDERUZA\\LEVEL7\\LEVEL7O.MTO";
    const Case cases[] = {
        {"shorter than its offsets", [](datakit::Bytes& b) { b.resize(12); }, data_error},
        {"sound table past the end", [&](datakit::Bytes& b) { patch_u32(b, 0, size - 8); }, data_error},
        {"sound table offset near 4 GB", [](datakit::Bytes& b) { patch_u32(b, 0, 0xFFFFFFFEu); }, data_error},
        {"sound entries past the end", [&](datakit::Bytes& b) {
             patch_u32(b, 0, size - 40);  // the table in the last 36 bytes: a, b 0, 16 entries
             patch_u32(b, size - 36, 0);
             patch_u32(b, size - 32, 0);
             patch_u32(b, size - 28, 16);
         },
         data_error},
        {"sample data past the end", [&](datakit::Bytes& b) { patch_u32(b, at.sound_table, 0x40000000u); }, data_error},
        {"palette past the end", [&](datakit::Bytes& b) { patch_u32(b, 4, size - 100); }, data_error},
        {"geometry past the end", [&](datakit::Bytes& b) { patch_u32(b, 8, size + 4); }, data_error},
        {"geometry damaged", [&](datakit::Bytes& b) { patch_u32(b, at.geometry, 0x7FFFFFFFu); }, data_error},
        {"material list damaged", [](datakit::Bytes& b) { patch_u32(b, 32, 100000); }, data_error},
        {"17 overlay sounds", [&](datakit::Bytes& b) { patch_u32(b, at.sound_table + 8, 17); }, "Too many overlay sounds"},
        {"a sound outside the data",
         [&](datakit::Bytes& b) { patch_u32(b, at.sound_entries + 16, 0x7FFFFF00u); },
         "Error in data in PLZDRIP"},
    };
    for (const Case& c : cases) {
        datakit::Bytes block = good;
        c.damage(block);
        write_blocks({{"PLAZA", block}, demo_block("TOWER")});
        std::filesystem::remove_all(dir / "hd" / "SCRATCH");  // no copy of the last case's file
        std::filesystem::remove(dir / "debug.err");
        debug_log_reset();
        testing::internal::CaptureStdout();
        const int code = exit_code_of([] { start_level(0); });
        const std::string out = testing::internal::GetCapturedStdout();
        if (std::strncmp(c.message, "Error in data in RUDERUZA", 25) == 0) {
            EXPECT_EQ(code, 999) << c.what;
            EXPECT_THAT(out, HasSubstr(c.message)) << c.what;
            SndFreeAllSamples();
            level_area_reset();
            continue;
        }
        // Logged only: the level goes on without the block's sounds or without that one.
        EXPECT_EQ(code, -1) << c.what;
        EXPECT_THAT(log(), HasSubstr(c.message)) << c.what;
        EXPECT_NE(arena(PLAZA)->vertices, 0u) << c.what;
        EXPECT_EQ(damp.overlay_sounds[0], 0u) << c.what;
        end_level();
    }
}

// The block's table names its animations and models first; its sounds lie behind them,
// their data counted from the first sound entry.
TEST_F(ArenaTest, OverlaySoundsLieBehindTheAnimationAndModelEntries) {
    world_install();
    datakit::ArenaBlockDesc desc = datakit::demo_arena_block("PLAZA");
    desc.anims = {{"a_one", datakit::Bytes(20, 1)}, {"a_two", datakit::Bytes(8, 2)}};
    desc.models = {{"GHOST", datakit::Bytes(40, 3)}};
    datakit::ArenaBlockLayout at;
    const datakit::Bytes block = datakit::arena_overlay_block("PLAZA", desc, &at);
    EXPECT_EQ(at.sound_entries, at.sound_table + 12 + 3 * 12);
    write_blocks({{"PLAZA", block}, demo_block("TOWER")});
    start_level(0);
    const SoundSample* first = sample_ref(damp.overlay_sounds[0]);
    const SoundSample* second = sample_ref(damp.overlay_sounds[1]);
    ASSERT_TRUE(first && second);
    EXPECT_STREQ(first->name, "PLZDRIP");
    EXPECT_STREQ(second->name, "PLZBELL");
    EXPECT_EQ(SndFindSample("a_one"), nullptr);
    EXPECT_THAT(log(), testing::Not(HasSubstr("Error in data")));
    end_level();
}

TEST_F(ArenaTest, AMissingCorridorModelIsFatal) {
    world_install();
    std::vector<datakit::BankEntry> sounds = datakit::demo_overlay_sounds();
    sounds.pop_back();  // CDEAD
    ASSERT_TRUE(datakit::write_sound_bank(level_file("LEVEL7O.SNI"), sounds));
    testing::internal::CaptureStdout();
    EXPECT_EQ(exit_code_of([] { start_level(0); }), 999);
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("Error finding CDEAD"));
    level_area_reset();
}

// ---- tables, groups and corridors ----

TEST_F(ArenaTest, MaterialTablesGrowWithTheirNames) {
    world_install();
    start_level(0);
    ArenaRecord* a = arena(PLAZA);
    const int32_t names = a->texture_name_count;
    ASSERT_GE(names, 3);
    a->texture_name_count = 1;
    arena_free_material_table(a);
    arena_build_material_table(a);
    EXPECT_EQ(arena_side(a)->table_capacity, 1);
    a->texture_name_count = names;
    arena_build_material_table(a);  // in place would write past the one entry
    EXPECT_EQ(arena_side(a)->table_capacity, names);
    EXPECT_NE(mem_ref<Material*>(a->material_table, uint64_t(names)), nullptr);

    // A table keeps its memory when the geometry goes, emptied.
    arena_clear_geometry(a);
    auto* table = mem_ref<Material*>(a->material_table, uint64_t(names));
    ASSERT_NE(table, nullptr);
    for (int32_t i = 0; i < names; ++i) EXPECT_EQ(table[i], nullptr);
    end_level();
}

TEST_F(ArenaTest, GroupsAreReappliedAndFlashesEnd) {
    Polygon p[4] = {};
    p[0].flags = 3u << 24;
    p[1].flags = (3u << 24) | POLY_HIDDEN_AT_START;
    p[2].flags = 5u << 24;
    p[3].flags = 0;
    polygon_group_set_state(3, GROUP_HIDE_AND_PASS, 4, p);
    EXPECT_EQ(p[0].flags & 0xFF, POLY_HIDDEN | POLY_NON_SOLID);
    polygon_group_set_state(3, 7, 4, p);  // any other op shows and blocks
    EXPECT_EQ(p[0].flags & 0xFF, 0u);
    polygon_group_set_state(0, GROUP_HIDE, 4, p);  // no group
    EXPECT_EQ(p[3].flags, 0u);

    world_install();
    start_level(0);
    ArenaRecord* a = arena(PLAZA);
    Polygon* poly = mem_ref<Polygon>(a->polygons, uint64_t(a->polygon_count));
    ASSERT_NE(poly, nullptr);
    for (int32_t i = 0; i < a->polygon_count; ++i) poly[i].flags &= ~(POLY_HIDDEN | POLY_NON_SOLID);
    a->hidden_groups = 1u << 4;  // the pillars
    polygon_groups_refresh(a, 1);
    int hidden = 0, grouped = 0, pillar = -1;
    for (int32_t i = 0; i < a->polygon_count; ++i) {
        grouped += polygon_group_of(poly[i]) == 4;
        hidden += (poly[i].flags & POLY_HIDDEN) != 0;
        if (polygon_group_of(poly[i]) == 4 && !(poly[i].flags & POLY_HIDDEN_AT_START)) {
            EXPECT_EQ(poly[i].flags & POLY_NON_SOLID, 0u);
            pillar = i;
        }
    }
    EXPECT_GT(grouped, 0);
    EXPECT_EQ(hidden, grouped);
    ASSERT_GE(pillar, 0);
    for (int32_t i = 0; i < a->polygon_count; ++i) poly[i].flags &= ~POLY_HIDDEN;
    a->flash_groups = 1u << 4;
    polygon_groups_refresh(a, 0);
    EXPECT_EQ(a->flash_groups, 0u);
    EXPECT_NE(poly[pillar].flags & POLY_HIDDEN, 0u);
    end_level();
}

// A corridor read in the middle of a sound stream: the sound goes on from where it stopped.
TEST_F(ArenaTest, CorridorLoadsLeaveTheSoundStreamWhereItWas) {
    world_install();
    std::vector<datakit::BankEntry> sounds = datakit::demo_overlay_sounds();
    datakit::Bytes big = datakit::wave_file(datakit::synth_chord(9.0, 22050, 8));
    ASSERT_GT(big.size(), 2 * OVERLAY_PIECE_MAX);
    sounds.push_back({"BIGLOOP", 0, 0x7FFF, big});
    ASSERT_TRUE(datakit::write_sound_bank(level_file("LEVEL7O.SNI"), sounds));
    start_level(0);
    corridor_model_free(arena(CLINK));
    overlay_sounds_select("BIGLOOP", "");
    ASSERT_EQ(overlay_sounds_stream(), 1);
    corridor_model_load(arena(CLINK));
    EXPECT_NE(by_value(arena(CLINK)->vertices), 0u);
    while (overlay_sounds_stream()) {
    }
    ASSERT_NE(overlay_sounds.a.registered, nullptr);
    EXPECT_EQ(std::memcmp(overlay_sounds.a.start, big.data(), big.size()), 0);
    end_level();
}

// ---- lookups, loads and teleports ----

int aliens_made[4];
void count_aliens(ArenaRecord* a) { ++aliens_made[a - arena_table]; }

TEST_F(ArenaTest, LookupsShowAndPreloadByName) {
    world_install();
    std::memset(aliens_made, 0, sizeof aliens_made);
    start_level(0);
    arena_hooks.create_aliens = count_aliens;
    EXPECT_EQ(arena_find("TOWER"), arena(TOWER));
    EXPECT_EQ(arena_find("TOWE"), nullptr);
    EXPECT_EQ(arena_by_name("NONE"), nullptr);
    EXPECT_EQ(arena_by_name("NOWHERE"), nullptr);
    EXPECT_THAT(log(), HasSubstr("arena NOWHERE not found"));
    EXPECT_EQ(arena_preload("PLAZA"), arena(PLAZA));  // the current one is not made adjacent
    EXPECT_EQ(adj(), nullptr);
    EXPECT_EQ(arena_preload("CLINK"), arena(CLINK));
    EXPECT_EQ(adj(), arena(CLINK));
    EXPECT_EQ(damp.adjacent_shown, 0);
    BSPShow("NOWHERE");
    EXPECT_THAT(log(), HasSubstr("BSPShow NOWHERE not found"));
    EXPECT_EQ(adj(), arena(CLINK));
    // Showing the adjacent arena starts nothing, but shows it and makes its aliens once.
    BSPShow("CLINK");
    BSPShow("CLINK");
    EXPECT_EQ(damp.adjacent_shown, 1);
    EXPECT_EQ(aliens_made[CLINK], 1);
    BSPShow("NONE");
    EXPECT_EQ(adj(), nullptr);
    EXPECT_EQ(damp.adjacent_shown, 0);
    end_level();
}

std::vector<AlienRecord*> moved_aliens;

// Entering an arena brings over the doors of the neighbours not drawn beside it that
// belong to it or lead into it; nothing else moves.
TEST_F(ArenaTest, EnteringAnArenaBringsOverTheDoorsThatLeadIntoIt) {
    world_install();
    start_level(0);
    moved_aliens.clear();
    arena_hooks.alien_change_arena = [](AlienRecord* a) { moved_aliens.push_back(a); };
    // Three aliens in TOWER, which CLINK joins: free list links, kept to put back.
    AlienRecord* a = &alien_pool[10];
    const AlienRecord saved[3] = {a[0], a[1], a[2]};
    const MemHandle clink = arena_handle(arena(CLINK)), tower = arena_handle(arena(TOWER)),
                    plaza = arena_handle(arena(PLAZA));
    auto make = [&](AlienRecord& r, uint8_t flags_c, MemHandle behind, AlienRecord* next) {
        r = AlienRecord{};
        r.live = 1;
        r.arena = tower;
        r.flags_c = flags_c;
        std::memcpy(r.kind_data + (KIND_DOOR_ARENA - offsetof(AlienRecord, kind_data)), &behind, sizeof behind);
        r.next = next ? alien_handle(next) : 0;
    };
    make(a[0], ALIEN_DOOR, clink, &a[1]);        // a door into CLINK: moved
    make(a[1], ALIEN_DOOR, plaza, &a[2]);        // a door elsewhere: stays
    make(a[2], ALIEN_TRAVELLER, clink, nullptr);  // not a door: stays
    a[2].pending_arena = clink;
    arena(TOWER)->aliens = alien_handle(&a[0]);
    ASSERT_EQ(arena_preload("CLINK"), arena(CLINK));
    ASSERT_EQ(moved_aliens.size(), 1u);
    EXPECT_EQ(moved_aliens[0], &a[0]);
    EXPECT_EQ(a[0].pending_arena, clink);
    EXPECT_EQ(by_value(a[1].pending_arena), 0u);
    arena(TOWER)->aliens = 0;
    for (int i = 0; i < 3; ++i) a[i] = saved[i];
    end_level();
}

TEST_F(ArenaTest, TeleportsLoadWhatTheTargetNeeds) {
    world_install();
    start_level(0);
    // Into TOWER: streamed at once, the corridors brought in line, its set loaded.
    teleport_hero(arena(TOWER), -20.0f, 30.0f, 4.0f, 270.0f);
    EXPECT_EQ(cur(), arena(TOWER));
    EXPECT_EQ(adj(), nullptr);
    EXPECT_EQ(damp.streaming | damp.corridors_pending | damp.sound_set_pending, 0);
    EXPECT_NE(by_value(arena(TOWER)->vertices), 0u);
    EXPECT_EQ(arena(CDEAD)->vertices, 0u);
    EXPECT_FLOAT_EQ(damp.previous_position[1], 30.0f);
    EXPECT_FLOAT_EQ(damp.heading, 270.0f);
    EXPECT_STREQ(sample_ref(damp.ambient_a)->name, "TOWERA");
    // Into the dead end, whose model is gone: PLAZA streams as its neighbour.
    teleport_hero(arena(CDEAD), 20.0f, 8.0f, 2.0f, 0.0f);
    EXPECT_EQ(cur(), arena(CDEAD));
    EXPECT_EQ(adj(), arena(PLAZA));
    EXPECT_NE(arena(CDEAD)->vertices, 0u);
    EXPECT_NE(arena(PLAZA)->vertices, 0u);
    EXPECT_EQ(by_value(arena(TOWER)->vertices), 0u);
    EXPECT_EQ(arena_ref(damp.streamed_arena), arena(PLAZA));
    EXPECT_STREQ(sample_ref(damp.ambient_a)->name, "AMBWIND");
    end_level();
}

TEST_F(ArenaTest, LoadNowKeepsTheCurrentAndAdjacentArena) {
    world_install();
    start_level(0);
    damp.adjacent_arena = arena_handle(arena(CLINK));
    arena_load_now(arena(TOWER));
    EXPECT_EQ(cur(), arena(PLAZA));
    EXPECT_EQ(adj(), arena(CLINK));
    EXPECT_EQ(arena_ref(damp.streamed_arena), arena(TOWER));
    EXPECT_NE(by_value(arena(TOWER)->vertices), 0u);
    EXPECT_EQ(damp.streaming | damp.corridors_pending | damp.sound_set_pending, 0);
    end_level();
}

// The three MEAT arenas choose their corridor by the hero's y, and any entry made while one
// of them is current and streamed brings the corridors in line again.
TEST_F(ArenaTest, MeatCorridorsFollowTheHerosY) {
    world_install();
    const struct {
        const char* arena;
        const char* low;   // wanted up to the bound
        const char* high;  // wanted above it
        float bound;
    } cases[] = {
        {"MEAT_3", "CORRID1", "CORRID3", 4000.0f},
        {"MEAT_4", "CORRID3", "CORRID4", 7664.0f},
        {"MEAT_8", "CORRID7", "CORRID8", 18100.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arena);
        datakit::LevelDesc desc = datakit::demo_level();
        const datakit::EntryDesc to_low{6, 1003, 0, {0, 0, 0, 0, 10, 10}, ""}, from_low{6, 1003, 1, {0, 0, 0, 0, 10, 10}, ""};
        const datakit::EntryDesc to_high{6, 1004, 2, {0, 0, 0, 10, 0, 10}, ""}, from_high{6, 1004, 3, {0, 0, 0, 10, 0, 10}, ""};
        desc.arenas = {{c.arena, 0.0f, {to_low, to_high}}, {c.low, 0.0f, {from_low}}, {c.high, 0.0f, {from_high}}};
        desc.warps.clear();
        write_level(desc);
        write_blocks({{c.arena, datakit::arena_overlay_block(c.arena, datakit::demo_arena_block("PLAZA"))}});
        std::vector<datakit::BankEntry> sounds = datakit::demo_overlay_sounds();
        sounds.push_back({c.low, 0, 0, sounds[3].data});
        sounds.push_back({c.high, 0, 0, sounds[4].data});
        ASSERT_TRUE(datakit::write_sound_bank(level_file("LEVEL7O.SNI"), sounds));
        std::filesystem::remove_all(dir / "hd" / "SCRATCH");
        start_level(START_NO_SHOW);
        damp.position[1] = c.bound;
        show_arena(arena(0));
        EXPECT_NE(by_value(arena(1)->vertices), 0u);  // at the bound itself the lower one
        EXPECT_EQ(arena(2)->vertices, 0u);
        EXPECT_EQ(damp.corridors_pending, 0);
        // Past the bound, the hero's preload of the corridor he stands by: the entry sets the
        // corridors going, the one no longer wanted goes (adjacent or not) and the other comes.
        damp.position[1] = c.bound + 1.0f;
        arena_preload(c.low);
        EXPECT_EQ(damp.corridors_pending, 1);
        finish_loading();
        EXPECT_EQ(by_value(arena(1)->vertices), 0u);
        EXPECT_NE(arena(2)->vertices, 0u);
        EXPECT_EQ(adj(), nullptr);
        end_level();
    }
}

// Another streamed arena, or a MEAT arena that is not the streamed one, sets nothing going.
TEST_F(ArenaTest, OnlyTheStreamedMeatArenaSetsTheCorridorsGoing) {
    world_install();
    for (const char* name : {"MEAT_5", "MEAT_44", "MEAT4"}) {
        SCOPED_TRACE(name);
        datakit::LevelDesc desc = datakit::demo_level();
        desc.arenas[0].name = name;
        write_level(desc);
        write_blocks({{name, datakit::arena_overlay_block(name, datakit::demo_arena_block("PLAZA"))},
                      demo_block("TOWER")});
        std::filesystem::remove_all(dir / "hd" / "SCRATCH");
        start_level(0);
        ASSERT_EQ(arena_ref(damp.streamed_arena), arena(PLAZA));
        arena_preload("CLINK");
        EXPECT_EQ(damp.corridors_pending, 0);
        end_level();
    }
    // MEAT_4 current while the adjacent TOWER is the streamed arena.
    datakit::LevelDesc desc = datakit::demo_level();
    desc.arenas[0].name = "MEAT_4";
    write_level(desc);
    write_blocks({{"MEAT_4", datakit::arena_overlay_block("MEAT_4", datakit::demo_arena_block("PLAZA"))},
                  demo_block("TOWER")});
    std::filesystem::remove_all(dir / "hd" / "SCRATCH");
    start_level(0);
    show_arena(nullptr);
    damp.current_arena = arena_handle(arena(CLINK));
    show_arena(arena(TOWER));
    damp.current_arena = arena_handle(arena(PLAZA));
    ASSERT_EQ(arena_ref(damp.streamed_arena), arena(TOWER));
    damp.adjacent_arena = 0;
    arena_preload("CDEAD");
    EXPECT_EQ(damp.corridors_pending, 0);
    end_level();
}

// A corridor of the wanted number that the MEAT arena does not join is never loaded (the
// step that follows would give it back at once, for ever): the step ends without it.
TEST_F(ArenaTest, AMeatArenaLoadsNoCorridorItDoesNotJoin) {
    world_install();
    datakit::LevelDesc desc = datakit::demo_level();
    const datakit::EntryDesc to4{6, 1004, 2, {0, 0, 0, 10, 0, 10}, ""}, from4{6, 1004, 3, {0, 0, 0, 10, 0, 10}, ""};
    desc.arenas = {{"MEAT_4", 0.0f, {to4}}, {"CORRID3", 0.0f, {}}, {"CORRID4", 0.0f, {from4}}};
    desc.warps.clear();
    write_level(desc);
    write_blocks({{"MEAT_4", datakit::arena_overlay_block("MEAT_4", datakit::demo_arena_block("PLAZA"))}});
    std::vector<datakit::BankEntry> sounds = datakit::demo_overlay_sounds();
    sounds.push_back({"CORRID3", 0, 0, sounds[3].data});
    sounds.push_back({"CORRID4", 0, 0, sounds[4].data});
    ASSERT_TRUE(datakit::write_sound_bank(level_file("LEVEL7O.SNI"), sounds));
    start_level(START_NO_SHOW);
    damp.position[1] = 7665.0f;
    show_arena(arena(0));
    ASSERT_NE(arena(2)->vertices, 0u);
    // Back down: '3' is wanted, but CORRID3 is not joined.
    damp.position[1] = 7000.0f;
    damp.corridors_pending = 1;
    for (int i = 0; i < 20 && damp.corridors_pending; ++i) corridor_step();
    EXPECT_EQ(damp.corridors_pending, 0);
    EXPECT_EQ(by_value(arena(1)->vertices), 0u);
    EXPECT_EQ(arena(2)->vertices, 0u);
    EXPECT_NE(arena(0)->vertices, 0u);
    end_level();
}

TEST_F(ArenaTest, LightFadesRunToTheirColour) {
    world_install();
    start_level(0);
    frame_timing.frame_ticks = 2;
    const uint8_t from[4] = {0, 0, 0, 0}, to[4] = {200, 100, 50, 255};
    std::memcpy(light_fades.fade[1].from, from, 4);
    std::memcpy(light_fades.fade[1].to, to, 4);
    light_fades.fade[1].rate = 0x4000;  // a quarter a tick
    light_fades.fade[1].accumulator = 0;
    light_fades.active[1] = 1;
    // The light's shading row follows its colour at every step; the other rows stay.
    const auto row_for = [](const uint8_t colour[4]) {
        std::vector<uint8_t> row(256);
        colour_blend_table(&colour_tree, colour, colour[3], row.data());
        return row;
    };
    const auto row_of = [](int light) { return std::vector<uint8_t>(shade_row(light), shade_row(light) + 256); };
    const std::vector<uint8_t> row0 = row_of(0);
    update_ambience();
    EXPECT_EQ(light_colours[1][0], 100);
    EXPECT_EQ(light_colours[1][3], 127);
    const uint8_t halfway[4] = {100, 50, 25, 127};
    EXPECT_EQ(row_of(1), row_for(halfway));
    update_ambience();
    EXPECT_EQ(light_colours[1][0], 200);
    EXPECT_EQ(light_fades.active[1], 0);
    EXPECT_EQ(light_fades.fade[1].accumulator, 0);
    EXPECT_EQ(row_of(1), row_for(to));
    EXPECT_NE(row_of(1), row_for(halfway));
    EXPECT_EQ(row_of(0), row0);
    // Every palette install stops the fades.
    light_fades.active[2] = 1;
    show_arena(arena(PLAZA));
    EXPECT_EQ(light_fades.active[2], 0);
    end_level();
}

// The alarm timers count down by the frame's ticks to 0 and stay there: a script tests the
// alarm for not 0.
TEST_F(ArenaTest, AlarmTimersCountDownToZero) {
    world_install();
    start_level(0);
    const struct {
        int32_t start, ticks, frames, left;
    } cases[] = {
        {10, 1, 9, 1}, {10, 1, 10, 0}, {10, 2, 5, 0}, {10, 3, 3, 1},
        {10, 3, 4, 0}, {10, 3, 6, 0}, {10, 4, 3, 0}, {0, 2, 1, 0},
    };
    for (const auto& c : cases) {
        frame_timing.frame_ticks = c.ticks;
        damp.alarm_timer = c.start;
        damp.alarm_end_timer = c.start + 1;
        for (int i = 0; i < c.frames; ++i) update_ambience();
        EXPECT_EQ(damp.alarm_timer, c.left) << c.start << " by " << c.ticks << " x " << c.frames;
        EXPECT_EQ(damp.alarm_end_timer, std::max(c.start + 1 - c.ticks * c.frames, 0))
            << c.start + 1 << " by " << c.ticks << " x " << c.frames;
    }
    frame_timing.frame_ticks = 1;
    end_level();
}

}  // namespace
