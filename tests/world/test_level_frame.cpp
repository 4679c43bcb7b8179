// The level frame's order, seen through its hooks and the profiler's slots, and the steps
// whose timing the order decides: the cut-scene, the teleport, the end request, the shake
// and the boss bar; the drawing order of the two arenas.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "datakit/arenakit.h"
#include "datakit/levelkit.h"
#include "frame_fixture.h"
#include "world/loadmats.h"
#include "platform/framepace.h"
#include "render/draw3d.h"
#include "render/camera_record.h"
#include "render/vertstack.h"
#include "render/view.h"
#include "world/drawarena.h"

namespace {

std::vector<std::string>& calls() {
    static std::vector<std::string> c;
    return c;
}
void note(const std::string& s) { calls().push_back(s); }
std::string name_of(const ArenaRecord* a) { return a ? std::string(a->name) : "-"; }

// Every hook of the frame records its call.
void record_all_hooks() {
    LevelFrameHooks& h = level_frame_hooks;
    h.cutscene_frame = [] { note("cutscene"); };
    h.update_player = [] {
        note("player");
        frame_fixture::walk_step();
    };
    h.hero_gun_hitscan = [] { note("gun"); };
    h.aliens_update = [](ArenaRecord* a) { note("aliens " + name_of(a)); };
    h.arena_program_run = [](ArenaRecord* a) { note("program " + name_of(a)); };
    h.breakup_step = [] { note("breakup"); };
    h.chunks_update = [](ArenaRecord* a) { note("chunks " + name_of(a)); };
    h.fans_update = [](ArenaRecord* a) { note("fans " + name_of(a)); };
    h.inventory_strip = [] { note("inventory"); };
    h.projectile_insets = [] { note("insets"); };
    h.scope_mask = [] { note("scope"); };
    h.sniper_ammo_models = [] { note("ammo"); };
    h.bombing_run_overlay = [] { note("bombing"); };
    h.ticker_step = [](int draw) { note("ticker " + std::to_string(draw)); };
    h.typed_code_check = [] { note("codes"); };
    h.hero_fire_sound = [](int on) { note("fire sound " + std::to_string(on)); };
    h.endlev_start = [](const float*) { note("endlev"); };
    draw_arena_hooks.chunk_nodes = [](ArenaRecord* a) { note("draw " + name_of(a)); };
}

class FrameOrderTest : public LevelFrameTest {
protected:
    void start() {
        start_walk({{12.5f, -30.0f}, {12.5f, -10.0f}});
        record_all_hooks();
        calls().clear();
    }
};

TEST_F(FrameOrderTest, EveryStepRunsInItsPlace) {
    start();
    pass();
    const std::vector<std::string> expected = {
        "player", "gun", "aliens PLAZA", "program PLAZA", "chunks PLAZA", "fans PLAZA", "draw PLAZA",
        "inventory", "ticker 1", "codes",
    };
    EXPECT_EQ(calls(), expected);
    EXPECT_EQ(damp.turn_counter, 1);
    // The profiler's slots, claimed again after the chart in their order.
    const char* names[] = {"BG", "CLIP", "DRAW", "COPY", "SYNC", "ALIEN"};
    for (int i = 0; i < 6; ++i) EXPECT_STREQ(profile_slots[i].name, names[i]) << i;
    EXPECT_EQ(fill_profile_slot, &profile_slots[2].cycles);
}

// A damaged saved game can leave any value in the frame's counters and the hero's sprite
// offset: the frame goes on (under the sanitizers an overflow would end it).
TEST_F(FrameOrderTest, TheTurnCounterWrapsAndAnyHeroOffsetIsDrawnSafely) {
    start();
    damp.turn_counter = INT32_MAX;
    damp.hero_sprite_dy = INT32_MAX;
    pass();
    EXPECT_EQ(damp.turn_counter, INT32_MIN);
    damp.hero_sprite_dy = INT32_MIN;
    pass();
    EXPECT_EQ(damp.turn_counter, INT32_MIN + 1);
}

TEST_F(FrameOrderTest, ACutSceneReplacesTheWholeFrame) {
    start();
    damp.cutscene_code = 'A';
    pass();
    EXPECT_EQ(calls(), std::vector<std::string>{"cutscene"});
    EXPECT_EQ(damp.turn_counter, 0);
}

TEST_F(FrameOrderTest, AScriptTeleportTakesEffectAfterTheAliensAndBeforeThePortals) {
    start();
    level_frame_hooks.aliens_update = [](ArenaRecord* a) {
        note("aliens " + name_of(a));
        damp.teleport_arena = arena_handle(&arena_table[1]);  // CLINK
        damp.teleport_position[0] = -10.0f;
        damp.teleport_position[1] = 0.0f;
        damp.teleport_position[2] = 0.0f;
        damp.teleport_heading = 90.0f;
    };
    pass();
    EXPECT_EQ(cur_name(), "CLINK");
    EXPECT_EQ(damp.teleport_arena, 0u);
    EXPECT_EQ(calls()[2], "aliens PLAZA");
    EXPECT_FLOAT_EQ(damp.position[0], -10.0f);
}

TEST_F(FrameOrderTest, AnEndRequestActsAtTheEndOfTheFrameItWasMadeIn) {
    start();
    level_frame_hooks.update_player = [] {
        note("player");
        frame_fixture::walk_step();
        damp.teleport_arena = TELEPORT_END_LEVEL;
        damp.gun_firing = 1;
    };
    pass();
    ASSERT_GE(calls().size(), 3u);
    const std::vector<std::string> tail(calls().end() - 3, calls().end());
    EXPECT_EQ(tail, (std::vector<std::string>{"codes", "fire sound 0", "endlev"}));
    EXPECT_TRUE(std::find(calls().begin(), calls().end(), "draw PLAZA") != calls().end());  // still drawn
    EXPECT_EQ(damp.teleport_arena, 0u);
    EXPECT_EQ(damp.aliens_active, 0);
    EXPECT_EQ(damp.gun_firing, 0);
}

// Until the break-up exists the request completes the level, and the loop ends it.
TEST_F(FrameOrderTest, WithoutTheBreakUpAnEndRequestCompletesTheLevel) {
    start();
    level_frame_hooks.endlev_start = nullptr;
    level_frame_hooks.update_player = [] {
        frame_fixture::walk_step();
        damp.teleport_arena = TELEPORT_END_LEVEL;
    };
    pass();
    EXPECT_EQ(level_complete, 1);
    EXPECT_NE(arena_table, nullptr);
    pass();
    EXPECT_EQ(level_complete, 0);
    EXPECT_EQ(arena_table, nullptr);  // the level was ended
}

TEST_F(FrameOrderTest, ShakeMovesTheViewWithinItsBoundsAndSettles) {
    start();
    damp.shake = 1.0f;  // exactly 1.0: no offset
    pass();
    EXPECT_EQ(damp.view_x, VIEW_X);
    EXPECT_EQ(damp.view_y, VIEW_Y);
    damp.shake = 400.0f;
    bool moved = false;
    for (int i = 0; i < 20; ++i) {
        pass();
        EXPECT_GE(damp.view_x, 1);
        EXPECT_LE(damp.view_x, 39);
        EXPECT_GE(damp.view_y, 1);
        EXPECT_LE(damp.view_y, 119);
        moved = moved || damp.view_x != VIEW_X || damp.view_y != VIEW_Y;
    }
    EXPECT_TRUE(moved);
    damp.shake = 2.0f;  // decays to its floor, then stops once the view has been still
    for (int i = 0; i < 30 && damp.shake != 0.0f; ++i) pass();
    EXPECT_EQ(damp.shake, 0.0f);
    EXPECT_EQ(damp.view_x, VIEW_X);
}

TEST_F(FrameOrderTest, TheBossBarGoesAtOnceWithTheSniperView) {
    start();
    AlienRecord& boss = alien_pool[0];
    boss.live = 1;
    boss.health = 450;
    boss.full_health = 900;
    damp.boss_alien = alien_handle(&boss);
    damp.boss_bar_time = 5.0f;
    pass();
    EXPECT_GT(damp.boss_bar_time, 0.0f);
    EXPECT_EQ(view_buffer[6 * VIEW_WIDTH + 100], 3);    // filled to 250
    EXPECT_EQ(view_buffer[4 * VIEW_WIDTH + 400], 4);    // the outline to 500
    damp.sniper_mode = 1;
    pass();
    EXPECT_EQ(damp.boss_bar_time, 0.0f);
}

// Out of PLAZA into the corridor facing west: while the eye is still behind in PLAZA the
// corridor is drawn first; once it follows in, PLAZA (adjacent) goes first.  While an
// arena streams, only the current one is touched.
TEST_F(FrameOrderTest, TheArenaHoldingTheEyeIsDrawnLast) {
    start_walk({{12.5f, -20.0f}, {-12.0f, -20.0f}, {-12.0f, -9.0f}});
    record_all_hooks();
    frame_fixture::script().pace = 0.5f;
    bool current_first = false, adjacent_first = false, streamed_alone = false;
    for (int i = 0; i < 80; ++i) {
        calls().clear();
        pass();
        std::vector<std::string> drawn;
        for (const std::string& c : calls())
            if (c.rfind("chunks ", 0) == 0) drawn.push_back(c.substr(7));
        if (damp.streaming) {
            EXPECT_EQ(drawn, std::vector<std::string>{cur_name()});
            streamed_alone = true;
            continue;
        }
        if (drawn.size() != 2) continue;
        if (eye_in_adjacent) {
            EXPECT_EQ(drawn[0], cur_name());
            current_first = true;
        } else {
            EXPECT_EQ(drawn[1], cur_name());
            adjacent_first = true;
        }
    }
    EXPECT_TRUE(current_first);
    EXPECT_TRUE(adjacent_first);
    EXPECT_TRUE(streamed_alone);
}

// The development bar of streaming counts the block and the sound set of one load
// together: it fills while the block is read and goes on from there while the set is.
class StreamBarTest : public LevelFrameTest {
protected:
    // Where the bar's fill ends on the view, 200 when nothing of it is filled.
    static int bar_end() {
        int x = 201;
        while (x < 580 && view_buffer[34 * VIEW_PITCH + x] == 1) ++x;
        return x - 1;
    }
    static bool loading() { return damp.streaming || damp.corridors_pending || damp.sound_set_pending; }
};

TEST_F(StreamBarTest, TheBarCountsTheBlockAndTheSoundSetTogether) {
    // PLAZA has no set of its own, so that it streams on its own later on.
    datakit::CmdDesc cmd = datakit::demo_commands();
    cmd.arenas[1].sound_a = cmd.arenas[1].sound_b = "";
    ASSERT_TRUE(datakit::write_blob(level_file("LEVEL7.CMI"), datakit::command_body("LEVEL7.CMI", cmd)));
    const int64_t block = int64_t(datakit::arena_overlay_block("TOWER", datakit::demo_arena_block("TOWER")).size());
    const int64_t sound = int64_t(datakit::demo_overlay_sounds()[2].data.size());  // TOWERA; AMBHUM is the bank's
    const int64_t total = block + sound;
    const auto end_for = [](int64_t left, int64_t of) { return 580 - int(left * 380 / of); };

    // Into the corridor and on to the trigger that preloads TOWER, then out of it again.
    start_walk({{12.5f, -20.0f}, {-12.0f, -20.0f}, {-12.0f, -9.0f}, {-12.0f, -13.0f}});
    dev_texts_on = 1;
    dev_display_bits = 0x2;
    std::vector<int> ends;
    int block_frames = 0, set_frames = 0;
    for (int i = 0; i < 400 && !(frame_fixture::script().done && !loading()); ++i) {
        pass();
        if (!loading()) continue;
        ends.push_back(bar_end());
        if (damp.streaming) {
            ++block_frames;
            EXPECT_EQ(ends.back(), end_for(overlay_remaining() + sound, total)) << i;
        } else {
            ++set_frames;
            EXPECT_EQ(ends.back(), end_for(sound, total)) << i;  // the block is read, the set is not
        }
    }
    ASSERT_GT(block_frames, 1);
    ASSERT_GT(set_frames, 0);
    EXPECT_GT(ends.front(), 200);
    for (size_t i = 1; i < ends.size(); ++i) EXPECT_GE(ends[i], ends[i - 1]) << i;

    // A script preloads PLAZA, and then TOWER again, whose set is still the one loaded: its
    // block alone is the load, and the set read for the first one is not counted.
    ASSERT_FALSE(loading());
    ASSERT_EQ(arena_preload("PLAZA"), &arena_table[0]);
    for (int i = 0; i < 100 && loading(); ++i) pass();
    ASSERT_FALSE(loading());
    ASSERT_EQ(arena_preload("TOWER"), &arena_table[3]);
    ASSERT_EQ(damp.sound_set_pending, 0);
    block_frames = 0;
    for (int i = 0; i < 100 && loading(); ++i) {
        pass();
        if (!damp.streaming) continue;
        ++block_frames;
        EXPECT_EQ(bar_end(), end_for(overlay_remaining(), block)) << i;
    }
    EXPECT_GT(block_frames, 0);
    dev_texts_on = 0;
    dev_display_bits = 0;
}

}  // namespace

namespace {

class DrawArenaTest : public LevelFrameTest {};

TEST_F(DrawArenaTest, AnArenaWithoutGeometryDrawsNothing) {
    start_walk({{12.5f, -30.0f}, {12.5f, -29.0f}});
    pass();
    ArenaRecord* tower = &arena_table[3];  // not resident
    ASSERT_EQ(uint32_t(tower->vertices), 0u);  // packed: read by value
    std::memset(view_buffer, 77, VIEW_BYTES);
    const int32_t stack_before = vertex_stack.next;
    draw_arena(tower);
    EXPECT_EQ(vertex_stack.next, stack_before);
    EXPECT_EQ(view_buffer[VIEW_BYTES / 2], 77);
    draw_arena(nullptr);
}

TEST_F(DrawArenaTest, TheHerosScreenPointIsKeptWhenHeIsOffTheView) {
    start_walk({{12.5f, -30.0f}, {12.5f, -29.0f}});
    pass();
    EXPECT_NEAR(damp.hero_screen_x, 300, 2);
    EXPECT_LT(damp.pixels_per_unit, 0);  // the point above the feet lies higher on the screen
    damp.hero_screen_x = 1234;
    damp.hero_screen_y = 4321;
    // Turn the view round: the hero is now behind the eye.
    Matrix34 m = camera.world_to_view;
    for (int i = 0; i < 4; ++i) {
        m.m[0][i] = -m.m[0][i];
        m.m[2][i] = -m.m[2][i];
    }
    camera.world_to_view = m;
    draw_arena(cur());
    EXPECT_EQ(damp.hero_screen_x, 1234);
    EXPECT_EQ(damp.hero_screen_y, 4321);
}

// Looking up 40 degrees puts the feet below the view's bottom edge but in front of the
// eye: the screen point follows them there (the hero's sprite is drawn from it), and the
// height of a unit is measured there too.
TEST_F(DrawArenaTest, TheHerosScreenPointFollowsHimPastTheEdgeOfTheView) {
    start_walk({{12.5f, -30.0f}, {12.5f, -29.0f}});
    pass();
    const int32_t level_y = damp.hero_screen_y;
    EXPECT_LT(level_y, VIEW_HEIGHT);
    damp.look_pitch = -40.0f;
    pass();
    ProjectedVertex feet, above;
    const float at_feet[3] = {damp.position[0], damp.position[1], damp.position[2]};
    const float one_up[3] = {damp.position[0], damp.position[1], damp.position[2] + 1.0f};
    transform_and_project(camera.world_to_view, at_feet, feet);
    transform_and_project(camera.world_to_view, one_up, above);
    ASSERT_TRUE(feet.outcode & OUTCODE_BELOW);
    ASSERT_FALSE(feet.outcode & OUTCODE_NEAR);
    EXPECT_EQ(damp.hero_screen_y, int32_t(feet.sy));
    EXPECT_GT(damp.hero_screen_y, VIEW_HEIGHT);
    EXPECT_EQ(damp.hero_screen_x, int32_t(feet.sx));
    EXPECT_EQ(damp.pixels_per_unit, int32_t(above.sy - float(damp.hero_screen_y)));
}

// Special objects are known by flags_b 0x10: only their transform is brought up to date.
// The same bit of flags_a (non-solid) leaves an alien on the draw list.
TEST_F(DrawArenaTest, OnlyTheSpecialObjectBitOfFlagsBKeepsAnAlienOffTheList) {
    start_walk({{12.5f, -30.0f}, {12.5f, -29.0f}});
    pass();
    static int transforms = 0;
    draw_arena_hooks.alien_transform = [](AlienRecord*) {
        ++transforms;
        return 1;
    };
    AlienRecord& alien = alien_pool[5];
    const AlienRecord saved = alien;  // a link of the free list
    cur()->aliens = alien_handle(&alien);
    damp.aliens_active = 1;
    const struct {
        const char* what;
        uint8_t flags_a, flags_b;
        bool listed;
    } cases[] = {
        {"special object", 0, ALIEN_SPECIAL, false},
        {"non-solid", ALIEN_NONSOLID, 0, true},
    };
    for (const auto& c : cases) {
        alien = AlienRecord{};
        alien.live = 1;
        alien.flags_a = c.flags_a;
        alien.flags_b = c.flags_b;
        transforms = 0;
        draw_arena(cur());
        bool listed = false;
        for (int i = 0; i < arena_node_count; ++i) listed = listed || arena_nodes[i].object == &alien;
        EXPECT_EQ(listed, c.listed) << c.what;
        EXPECT_EQ(transforms, 1) << c.what;
    }
    cur()->aliens = 0;
    damp.aliens_active = 0;
    alien = saved;
    draw_arena_hooks.alien_transform = nullptr;
}

// A two-beam alien's beam is hung on the tree by a box whose top is raised, but drawn to
// its true end, which the node's depth carries.
TEST_F(DrawArenaTest, ABeamIsDrawnToItsEndThoughItsBoxIsRaised) {
    start_walk({{12.5f, -30.0f}, {12.5f, -29.0f}});
    pass();
    AlienRecord& alien = alien_pool[5];
    const AlienRecord saved = alien;  // a link of the free list
    alien = AlienRecord{};
    alien.live = 1;
    alien.kind_data[1] = 0x01;  // the first of the two beams
    const float ends[2][3] = {{11.0f, -20.0f, 1.0f}, {14.0f, -20.0f, 3.0f}};
    std::memcpy(alien.kind_data + 2, ends, sizeof ends);
    alien.kind_data[0] = 42;  // its colour
    cur()->aliens = alien_handle(&alien);
    damp.aliens_active = 1;
    draw_arena(cur());
    const DisplayNode* beam = nullptr;
    for (int i = 0; i < arena_node_count; ++i)
        if (arena_nodes[i].draw == beam_node_draw) beam = &arena_nodes[i];
    ASSERT_NE(beam, nullptr);
    EXPECT_EQ(beam->point_one[2], 1.0f);
    EXPECT_EQ(beam->point_two[0], 14.0f);
    EXPECT_EQ(beam->point_two[2], 8.0f);  // the box's top, raised by 5
    EXPECT_EQ(beam->depth, 3.0f);         // the end drawn to
    EXPECT_EQ(beam->extra, 42u);
    cur()->aliens = 0;
    damp.aliens_active = 0;
    alien = saved;
}

TEST_F(DrawArenaTest, AFullDrawListReusesItsLastNodeOrEndsADevelopmentRun) {
    game_state.development_mode = 0;
    arena_node_count = 0;
    DisplayNode* last = nullptr;
    for (int i = 0; i < DISPLAY_NODE_MAX + 10; ++i) last = draw_list_add();
    EXPECT_EQ(arena_node_count, DISPLAY_NODE_MAX - 1);
    EXPECT_EQ(last, &arena_nodes[DISPLAY_NODE_MAX - 2]);
    game_state.development_mode = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(exit_code_of([] { draw_list_add(); }), 999);
    testing::internal::GetCapturedStdout();
    arena_node_count = 0;
}

}  // namespace
