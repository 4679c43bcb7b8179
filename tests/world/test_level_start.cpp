// The level start on the demo's level 7 and the tear-down that gives it all back.
#include <gmock/gmock.h>

#include <cstring>

#include "aliens/alienrec.h"
#include "aliens/cmdfile.h"
#include "datakit/arenakit.h"
#include "datakit/levelkit.h"
#include "level_fixture.h"
#include "platform/display.h"
#include "platform/entry.h"
#include "platform/game_state.h"
#include "platform/mainloop.h"
#include "platform/zulfopen.h"
#include "render/camera_record.h"
#include "render/view.h"
#include "world/levelrec.h"

using testing::HasSubstr;

namespace {

// The enemy table is built by the alien code; these tests give it names of their own.
const char* fake_enemy_names[ENEMY_TABLE_SIZE];
int fake_variants[ENEMY_TABLE_SIZE];
const char* fake_name(int i) { return fake_enemy_names[i]; }
void fake_variant(int i, int j) { fake_variants[i] = j; }

int bars_seen;
int last_bar;
void count_bar(int done, int total) {
    EXPECT_EQ(total, LOAD_STEPS);
    EXPECT_EQ(done, last_bar + 1);
    last_bar = done;
    ++bars_seen;
}

class LevelStartTest : public DemoLevelTest, public testing::WithParamInterface<int> {};

// What the level start promises, in each install mode that reads the level another way.
TEST_P(LevelStartTest, DemoLevelStartsAndEndsClean) {
    config.hduse = GetParam();
    config.skill = 1;
    game_state.play_position = 0;
    game_state.level_timer = 1000.0f;
    last_bar = -1;
    bars_seen = 0;
    load_progress_hooks.bar1 = count_bar;
    world_install();
    testing::internal::CaptureStdout();
    MemLeakReport();
    const std::string blocks_before = testing::internal::GetCapturedStdout();
    game_modes[MODE_LEVEL].enter(0);

    EXPECT_EQ(game_state.game_mode, MODE_LEVEL);
    EXPECT_EQ(bars_seen, LOAD_STEPS + 1);
    // The arena table: corridors are the arenas whose name begins with c.
    ASSERT_EQ(arena_count, 4);
    EXPECT_STREQ(arena_table[0].name, "PLAZA");
    // PLAZA was shown at the start, so its aliens were made.
    EXPECT_EQ(arena_table[0].flags, ARENA_STREAMED | ARENA_OWN_SOUNDS | ARENA_ALIENS_MADE);
    EXPECT_EQ(arena_table[1].flags, 0u);
    EXPECT_EQ(arena_table[2].flags, 0u);
    EXPECT_EQ(arena_table[3].flags, ARENA_STREAMED | ARENA_OWN_SOUNDS);
    EXPECT_FLOAT_EQ(arena_table[0].camera_pitch, 8.0f);
    EXPECT_FLOAT_EQ(arena_table[1].camera_pitch, -4.0f);
    EXPECT_FLOAT_EQ(arena_table[3].camera_pitch, 12.0f);
    for (int32_t a = 0; a < arena_count; ++a) {
        ArenaRecord& r = arena_table[a];
        EXPECT_EQ(r.chunk_next, mem_handle(&r.chunk_next));
        EXPECT_EQ(r.chunk_prev, r.chunk_next);
        EXPECT_EQ(arena_ref(r.chunk_owner), &r);
        EXPECT_EQ(arena_ref(r.program.arena), &r);
    }
    EXPECT_EQ(arena_table[1].entry_count, 5);
    EXPECT_EQ(arena_entries(arena_table[1])[4].target, 3);  // paired with TOWER's portal
    // PLAZA has a program in the command file, TOWER has none.
    EXPECT_EQ(cmd_resolve(arena_table[0].program.resume_point)[0], datakit::CMD_STOP);
    EXPECT_EQ(arena_table[3].program.resume_point, 0u);

    // The start position, and the records as the level start leaves them.
    EXPECT_EQ(arena_ref(damp.current_arena), &arena_table[0]);
    EXPECT_FLOAT_EQ(damp.position[0], 12.5f);
    EXPECT_FLOAT_EQ(damp.position[1], -30.0f);
    EXPECT_FLOAT_EQ(damp.previous_position[2], 2.0f);
    EXPECT_FLOAT_EQ(damp.heading, 90.0f);
    EXPECT_EQ(damp.arena_palette_count, 192);
    EXPECT_EQ(damp.aliens_active, 1);
    EXPECT_EQ(damp.scope_steps, 999);
    EXPECT_EQ(damp.hero_sprite_dy, -101);
    EXPECT_FLOAT_EQ(camera.focal, 2.4f);
    EXPECT_FLOAT_EQ(camera.pitch, 4.0f);
    EXPECT_EQ(play.magazine, 3);
    EXPECT_EQ(play.ammo_timer, 0.0f);

    // The level palette: colour 0 black, the scene's colours from 64.
    const datakit::LevelDesc desc = datakit::demo_level();
    EXPECT_EQ(level_palette[0] | level_palette[1] | level_palette[2], 0);
    // The start arena's own colours replaced the level's from 64 on.
    const datakit::Bytes plaza = datakit::demo_arena_block("PLAZA").palette;
    EXPECT_EQ(std::memcmp(scene_palette + 192, plaza.data(), 576), 0);
    EXPECT_EQ(palette_shadow[100][2], plaza[36 * 3]);  // red of colour 100 on show
    EXPECT_EQ(light_colours[1][0], 160);                    // blue first, as the shadow
    EXPECT_EQ(light_colours[1][3], 128);
    ASSERT_NE(shade_table, nullptr);
    EXPECT_EQ(shade_table_rows, SHADE_ROWS);
    // Light 2 is black at strength 200: the scene's colours darken.
    const auto brightness = [](int c) { return palette_shadow[c][0] + palette_shadow[c][1] + palette_shadow[c][2]; };
    EXPECT_LT(brightness(shade_row(2)[200]), brightness(200));

    // The backdrop and the timers.
    const datakit::LevelDesc demo = datakit::demo_level();
    EXPECT_EQ(sky_panorama.width, 640);
    EXPECT_EQ(sky_panorama.height, demo.sky_height);
    EXPECT_EQ(sky_panorama.colour_above, uint32_t(demo.fill_above) * 0x01010101u);
    EXPECT_EQ(sky_panorama.pixel_bytes, 644u * uint32_t(demo.sky_height));
    EXPECT_EQ(sky_panorama.pixels[640], sky_panorama.pixels[0]);  // the spare bytes wrap
    EXPECT_FLOAT_EQ(game_state.level_timer, 54000.0f);
    EXPECT_FLOAT_EQ(game_state.level_timer_total, 54000.0f);

    // Every named slot found in the banks, the default ambience from the corridor entry.
    for (int i = 0; i < LEVEL_SOUND_SLOTS; ++i) {
        if (level_sound_names[i]) {
            EXPECT_NE(level_sounds[i], nullptr) << level_sound_names[i];
        }
    }
    ASSERT_NE(level_sounds[SND_DEFAULT_AMBIENT_A], nullptr);
    EXPECT_STREQ(level_sounds[SND_DEFAULT_AMBIENT_A]->name, "AMBWIND");
    EXPECT_STREQ(level_sounds[SND_DEFAULT_AMBIENT_B]->name, "AMBHUM");
    ASSERT_NE(level_sounds[SND_ARENA_AMBIENT_A], nullptr);  // PLAZA's own set
    EXPECT_STREQ(level_sounds[SND_ARENA_AMBIENT_A]->name, "PLAZAA");
    EXPECT_NE(mode_bank.data, nullptr);
    EXPECT_NE(level_bank.data, nullptr);
    EXPECT_NE(overlay_sounds.file, nullptr);
    EXPECT_NE(overlay.file, nullptr);
    EXPECT_NE(overlay.buffer, nullptr);
    EXPECT_EQ(overlay.count, 2u);
    EXPECT_NE(level_pictures.sniper_frame, nullptr);
    EXPECT_NE(level_pictures.animations[LEVEL_ANIMATIONS - 1], nullptr);
    EXPECT_EQ(level_pictures.bullet_hole_width, 6);  // blow-off off: BHOLE2
    EXPECT_EQ(alien_free_list, 1u);

    // The drawing table of an arena, as a frame leaves it; it is freed with the level.
    material_list = mem_ref<Material*>(arena_table[0].material_table, 1);
    ASSERT_NE(material_list, nullptr);
    game_modes[MODE_LEVEL].leave();
    EXPECT_EQ(material_list, nullptr);
    EXPECT_EQ(memory_pool.level_top, memory_pool.level_start);
    EXPECT_EQ(sound_state.used, nullptr);
    EXPECT_EQ(overlay.file, nullptr);
    EXPECT_EQ(overlay_sounds.file, nullptr);
    EXPECT_EQ(mode_bank.data, nullptr);
    EXPECT_EQ(current_bundle.data, nullptr);
    EXPECT_EQ(arena_table, nullptr);
    EXPECT_EQ(command_file, nullptr);
    EXPECT_EQ(level_sounds[SND_EXPLODE], nullptr);
    testing::internal::CaptureStdout();
    MemLeakReport();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), blocks_before);
}

INSTANTIATE_TEST_SUITE_P(InstallModes, LevelStartTest, testing::Values(1, 2, 4));

// The main loop's mode 7 copies the level files and starts the level for real.
TEST_F(DemoLevelTest, LoadModeOfTheLoopStartsTheLevel) {
    world_install();
    game_state.play_position = 0;
    game_state.game_mode = MODE_LOAD_LEVEL;
    game_loop_pass();
    EXPECT_EQ(game_state.game_mode, MODE_LEVEL);
    EXPECT_EQ(arena_count, 4);
    EXPECT_TRUE(std::filesystem::exists(dir / "hd" / "SCRATCH" / "TLEVEL.MTO"));
    end_level();
}

// Arena entries bound to the enemy table keep the file's id beside the type; names the
// table lacks switch the entry off; "D" variants are linked.
TEST_F(DemoLevelTest, EntriesAreBoundToEnemyTypes) {
    for (auto& n : fake_enemy_names) n = nullptr;
    for (int& v : fake_variants) v = -1;
    fake_enemy_names[0] = "EXPLODE";
    fake_enemy_names[3] = "XG";
    fake_enemy_names[7] = "XGD";
    level_start_hooks.enemy_type_name = fake_name;
    level_start_hooks.enemy_set_variant = fake_variant;

    // The guard's id word also carries bits in its high half, which the binding replaces.
    datakit::LevelDesc desc = datakit::demo_level();
    desc.arenas[0].entries[0].target = 0x00420001;
    desc.arenas[3].entries.push_back({4, 5, 0, {1, 2, 3}, "NOSUCH"});
    ASSERT_TRUE(datakit::write_blob(level_file("LEVEL7.DTI"), datakit::level_data_body("LEVEL7.DTI", desc)));

    start_level(0);
    const ArenaEntry* court = arena_entries(arena_table[0]);
    EXPECT_EQ(court[0].type, ENTRY_HOTGEN);
    EXPECT_EQ(uint32_t(court[0].target), (3u << 16) | 1u);
    EXPECT_EQ(arena_entry_enemy_type(court[0]), 3);
    // SW_H25 is not in this table: the entry is switched off and never placed.
    EXPECT_EQ(court[1].type, ENTRY_NONE);
    EXPECT_EQ(arena_entry_enemy_type(court[1]), -1);
    EXPECT_EQ(arena_entries(arena_table[3])[desc.arenas[3].entries.size() - 1].type, ENTRY_NONE);
    EXPECT_EQ(fake_variants[3], 7);
    EXPECT_EQ(fake_variants[7], -1);
    EXPECT_EQ(fake_variants[0], -1);
    EXPECT_THAT(read_text_file(dir / "debug.err"), HasSubstr("HotPick SW_H25 not found"));
    EXPECT_THAT(read_text_file(dir / "debug.err"), HasSubstr("HotPick NOSUCH not found"));
    end_level();
}

// A 12-character type name fills its field without a NUL and still binds.
TEST_F(DemoLevelTest, FullLengthEntryNamesCompareWithinTheField) {
    for (auto& n : fake_enemy_names) n = nullptr;
    fake_enemy_names[2] = "ABCDEFGHIJKL";
    fake_enemy_names[4] = "ABCDEFGHIJKLM";
    level_start_hooks.enemy_type_name = fake_name;
    datakit::LevelDesc desc = datakit::demo_level();
    desc.arenas[0].entries = {{4, 0, 0, {0, 0, 0}, "ABCDEFGHIJKL"}, {2, 9, 0, {0, 0, 0}, "ABCDEFGHIJK"}};
    ASSERT_TRUE(datakit::write_blob(level_file("LEVEL7.DTI"), datakit::level_data_body("LEVEL7.DTI", desc)));
    start_level(0);
    EXPECT_EQ(arena_entries(arena_table[0])[0].target, 2);
    EXPECT_EQ(arena_entries(arena_table[0])[1].type, ENTRY_NONE);
    end_level();
}

// Skill 3 leaves the timers as the caller set them; skill 0 is the easiest.
TEST_F(DemoLevelTest, LevelTimersFollowTheSkill) {
    const struct {
        int skill;
        float timer;
    } cases[] = {{0, 81000.0f}, {2, 36000.0f}, {3, 1000.0f}, {-1, 1000.0f}};
    for (const auto& c : cases) {
        config.skill = c.skill;
        game_state.level_timer = game_state.level_timer_total = game_state.level_timer_shown = 1000.0f;
        start_level(0);
        EXPECT_FLOAT_EQ(game_state.level_timer, c.timer) << c.skill;
        EXPECT_FLOAT_EQ(game_state.level_timer_shown, c.timer) << c.skill;
        end_level();
    }
}

// The arena manager's calls: the start arena shown, a preset neighbour entered; the saved
// game's flag skips both.
ArenaRecord* shown;
ArenaRecord* entered;
void note_show(ArenaRecord* a) {
    shown = a;
    damp.adjacent_arena = arena_handle(&arena_table[1]);
}
void note_enter(ArenaRecord* a) { entered = a; }

TEST_F(DemoLevelTest, StartArenaIsShownAndItsNeighbourEntered) {
    level_start_hooks.show_arena = note_show;
    level_start_hooks.enter_arena = note_enter;
    shown = entered = nullptr;
    start_level(0);
    EXPECT_EQ(shown, &arena_table[0]);
    EXPECT_EQ(entered, &arena_table[1]);
    end_level();
    shown = entered = nullptr;
    start_level(START_NO_SHOW);
    EXPECT_EQ(shown, nullptr);
    EXPECT_EQ(entered, nullptr);
    end_level();
}

// end_level frees each arena's contents once, though the remembered arenas repeat them.
int contents_freed[8];
void note_free(ArenaRecord* a) { ++contents_freed[a - arena_table]; }

TEST_F(DemoLevelTest, TearDownFreesEachArenaOnce) {
    level_start_hooks.free_arena_contents = note_free;
    start_level(0);
    std::memset(contents_freed, 0, sizeof contents_freed);
    damp.adjacent_arena = arena_handle(&arena_table[1]);
    damp.remembered_arena = arena_handle(&arena_table[0]);
    damp.remembered_adjacent = arena_handle(&arena_table[3]);
    end_level();
    EXPECT_EQ(contents_freed[0], 1);
    EXPECT_EQ(contents_freed[1], 1);
    EXPECT_EQ(contents_freed[2], 0);
    EXPECT_EQ(contents_freed[3], 1);
}

int menu_clicks = 0;

// The sound half of the tear-down on its own leaves no sample, voice, overlay-sound file or
// ambience, and the tear-down after it still gives everything else back.
TEST_F(DemoLevelTest, LevelSoundsAreReleasedOnTheirOwn) {
    startup_hooks.menu_click_load = [] { ++menu_clicks; };
    menu_clicks = 0;
    start_level(0);
    ASSERT_NE(sound_state.used, nullptr);
    ASSERT_NE(overlay_sounds.file, nullptr);
    ASSERT_NE(SndPlaySample(level_sounds[SND_DEFAULT_AMBIENT_A]), nullptr);
    damp.ambient_a = damp.ambient_old_b = 1;
    damp.ambient_volume = damp.ambient_old_volume = 0x4000;
    damp.overlay_sounds[3] = sample_handle(level_sounds[SND_DEFAULT_AMBIENT_A]);
    level_sounds_release();
    for (int i = 0; i < OVERLAY_SOUND_SLOTS; ++i) EXPECT_EQ(damp.overlay_sounds[i], 0u) << i;
    EXPECT_EQ(sound_state.used, nullptr);
    EXPECT_EQ(sound_state.active.next, &sound_state.active);
    EXPECT_EQ(overlay_sounds.file, nullptr);
    for (SoundSample* s : level_sounds) EXPECT_EQ(s, nullptr);
    EXPECT_EQ(damp.ambient_a | damp.ambient_b | damp.ambient_old_a | damp.ambient_old_b, 0u);
    EXPECT_EQ(damp.ambient_volume | damp.ambient_old_volume, 0);
    EXPECT_EQ(menu_clicks, 1);
    end_level();
    EXPECT_EQ(memory_pool.level_top, memory_pool.level_start);
    EXPECT_EQ(arena_table, nullptr);
}

}  // namespace
