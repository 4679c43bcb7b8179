// The level start on the demo's level 7 and the tear-down that gives it all back.
#include <gmock/gmock.h>

#include <cstring>

#include "aliens/alienrec.h"
#include "aliens/cmdfile.h"
#include "aliens/opcodes.h"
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
    EXPECT_EQ(by_value(arena_table[1].flags), 0u);
    EXPECT_EQ(arena_table[2].flags, 0u);
    EXPECT_EQ(by_value(arena_table[3].flags), ARENA_STREAMED | ARENA_OWN_SOUNDS);
    EXPECT_FLOAT_EQ(arena_table[0].camera_pitch, 8.0f);
    EXPECT_FLOAT_EQ(arena_table[1].camera_pitch, -4.0f);
    EXPECT_FLOAT_EQ(arena_table[3].camera_pitch, 12.0f);
    for (int32_t a = 0; a < arena_count; ++a) {
        ArenaRecord& r = arena_table[a];
        EXPECT_EQ(by_value(r.chunk_next), mem_handle(&r.chunk_next));
        EXPECT_EQ(by_value(r.chunk_prev), by_value(r.chunk_next));
        EXPECT_EQ(arena_ref(r.chunk_owner), &r);
        EXPECT_EQ(arena_ref(r.program.arena), &r);
    }
    EXPECT_EQ(by_value(arena_table[1].entry_count), 6);
    EXPECT_EQ(arena_entries(arena_table[1])[4].target, 3);  // paired with TOWER's portal
    // PLAZA and TOWER have programs in the command file, CDEAD has none; PLAZA's puts its
    // door in place first.
    EXPECT_EQ(cmd_resolve(arena_table[0].program.resume_point)[0], op_find("makedoor"));
    EXPECT_EQ(cmd_resolve(arena_table[3].program.resume_point)[0], op_find("here"));
    EXPECT_EQ(by_value(arena_table[2].program.resume_point), 0u);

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
    EXPECT_EQ(by_value(play.ammo_timer), 0.0f);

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

    // Every named slot holds the sample of its name from the banks; the default ambience
    // comes from the corridor entry.
    static const struct {
        int slot;
        const char* name;
    } named_slots[] = {
        {0, "SNIPERSHOT"}, {1, "SNIPERON"},  {2, "SNIPEROFF"}, {3, "BREATH"},     {4, "MULTIFIRE"},
        {5, "GATTFIRE"},   {6, "RICO1"},     {7, "RICO2"},     {8, "RICO3"},      {9, "ALERT"},
        {10, "ALDIE"},     {11, "CHUTEOUT"}, {12, "CHUTEIN"},  {13, "CHUTEON"},   {14, "LAND"},
        {15, "FOOT1"},     {16, "FOOT2"},    {17, "FOOT3"},    {18, "FOOT4"},     {19, "EXPLODE"},
        {24, "GRUNTFIRE"}, {25, "APPLE"},    {26, "DUMMY"},    {27, "COW"},       {28, "SNIPRELD"},
        {29, "RUNNER"},    {30, "FAN"},      {31, "TORNADO"},  {32, "RASPBER"},   {33, "ZOOMBEG"},
        {34, "ZOOM"},      {35, "WMIB"},     {36, "TARKO"},    {37, "COLLECT"},
    };
    for (const auto& s : named_slots) {
        ASSERT_NE(level_sounds[s.slot], nullptr) << s.name;
        EXPECT_STREQ(level_sounds[s.slot]->name, s.name) << s.slot;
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
    material_list_count = 1;
    ASSERT_NE(material_list, nullptr);
    game_modes[MODE_LEVEL].leave();
    EXPECT_EQ(material_list, nullptr);
    EXPECT_EQ(material_list_count, 0);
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

    // The type is ORed into the high half of the id word: bits the file left there stay.
    datakit::LevelDesc desc = datakit::demo_level();
    desc.arenas[0].entries[0].target = 0x00420001;
    const size_t added = desc.arenas[3].entries.size();  // TOWER's own entries come first
    desc.arenas[3].entries.push_back({4, 5, 0, {1, 2, 3}, "NOSUCH"});
    desc.arenas[3].entries.push_back({2, 5, 0, {1, 2, 3}, "XGD"});
    ASSERT_TRUE(datakit::write_blob(level_file("LEVEL7.DTI"), datakit::level_data_body("LEVEL7.DTI", desc)));

    start_level(0);
    const ArenaEntry* court = arena_entries(arena_table[0]);
    EXPECT_EQ(court[0].type, ENTRY_HOTGEN);
    EXPECT_EQ(uint32_t(court[0].target), ((0x42u | 3u) << 16) | 1u);
    EXPECT_EQ(arena_entry_enemy_type(court[0]), 0x43);
    EXPECT_EQ(uint32_t(arena_entries(arena_table[3])[added + 1].target), (7u << 16) | 5u);
    EXPECT_EQ(arena_entry_enemy_type(arena_entries(arena_table[3])[added + 1]), 7);
    // SW_H25 is not in this table: the entry is switched off and never placed.
    EXPECT_EQ(court[1].type, ENTRY_NONE);
    EXPECT_EQ(arena_entry_enemy_type(court[1]), -1);
    EXPECT_EQ(arena_entries(arena_table[3])[added].type, ENTRY_NONE);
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

// end_level frees each arena's contents once, the current arena's first, then the adjacent
// one's, then the remembered arena's and the remembered adjacent arena's, however they repeat.
std::vector<int> contents_freed;
void note_free(ArenaRecord* a) { contents_freed.push_back(int(a - arena_table)); }

TEST_F(DemoLevelTest, TearDownFreesEachArenaOnceInItsOrder) {
    constexpr int NONE = -1;
    const struct {
        const char* what;
        int current, adjacent, remembered, remembered_adjacent;
        std::vector<int> freed;
    } cases[] = {
        {"the remembered arena is the current one", 0, 1, 0, 3, {0, 1, 3}},
        {"the remembered arena is the adjacent one", 0, 1, 1, 3, {0, 1, 3}},
        {"the remembered adjacent arena is the adjacent one", 0, 1, 3, 1, {0, 1, 3}},
        {"the remembered adjacent arena is the current one", 0, 1, 3, 0, {0, 1, 3}},
        {"the two remembered arenas are one", 0, 1, 3, 3, {0, 1, 3}},
        {"the two remembered arenas are one, the adjacent", 0, 1, 1, 1, {0, 1}},
        {"both remembered, crossed over", 0, 1, 1, 0, {0, 1}},
        {"both remembered and neither in use", 3, 0, 2, 1, {3, 0, 2, 1}},
        {"no adjacent arena", 2, NONE, 0, NONE, {2, 0}},
        {"nothing remembered", 1, 3, NONE, NONE, {1, 3}},
    };
    const auto handle = [](int i) { return i == NONE ? MemHandle(0) : arena_handle(&arena_table[i]); };
    for (const auto& c : cases) {
        level_start_hooks.free_arena_contents = note_free;
        start_level(START_NO_SHOW);
        damp.current_arena = handle(c.current);
        damp.adjacent_arena = handle(c.adjacent);
        damp.remembered_arena = handle(c.remembered);
        damp.remembered_adjacent = handle(c.remembered_adjacent);
        contents_freed.clear();
        end_level();
        EXPECT_EQ(contents_freed, c.freed) << c.what;
    }
}

// The tear-down's steps, each seen where it runs, with what the steps before it have
// already given back: M the overlay file, S registered samples, O the overlay-sound file,
// B the sound banks, T the arenas' material tables, U the sprite bundle, L the level area.
std::vector<std::string> tear_down;
void (*real_corridor_release)(ArenaRecord*);
std::string held() {
    std::string h;
    if (overlay.file) h += 'M';
    if (sound_state.used) h += 'S';
    if (overlay_sounds.file) h += 'O';
    if (mode_bank.data || level_bank.data) h += 'B';
    for (int32_t i = 0; arena_table && i < arena_count; ++i)
        if (arena_table[i].material_table) {
            h += 'T';
            break;
        }
    if (current_bundle.data) h += 'U';
    if (memory_pool.level_top != memory_pool.level_start) h += 'L';
    return h;
}
void step(const std::string& what) { tear_down.push_back(what + " " + held()); }
std::string name_of(const ArenaRecord* a) { return a ? std::string(a->name) : "-"; }

TEST_F(DemoLevelTest, TearDownGivesEverythingBackInItsOrder) {
    world_install();
    for (auto& n : fake_enemy_names) n = nullptr;
    fake_enemy_names[2] = "XG";
    LevelStartHooks& h = level_start_hooks;
    h.enemy_type_name = fake_name;
    start_level(0);
    damp.adjacent_arena = arena_handle(&arena_table[1]);
    damp.remembered_arena = arena_handle(&arena_table[3]);
    damp.remembered_adjacent = arena_handle(&arena_table[2]);
    // One live alien in PLAZA's chain (a record of the free list, put back after).
    AlienRecord& alien = alien_pool[10];
    const AlienRecord saved = alien;
    alien = AlienRecord{};
    alien.live = 1;
    alien.arena = arena_handle(&arena_table[0]);
    arena_table[0].aliens = alien_handle(&alien);

    tear_down.clear();
    real_corridor_release = h.corridor_release;
    h.camera_level_reset = [] { step("camera"); };
    h.free_arena_contents = [](ArenaRecord* a) { step("contents " + name_of(a)); };
    h.corridor_release = [](ArenaRecord* a) {
        step("corridor " + name_of(a));
        real_corridor_release(a);
    };
    h.alien_remove = [](AlienRecord*) { step("remove"); };
    h.sweep_dead_aliens = [](ArenaRecord* a) { step("sweep " + name_of(a)); };
    h.chunk_ring_free = [](ArenaRecord* a) { step("chunks " + name_of(a)); };
    h.model_cache_free = [] { step("model cache"); };
    h.enemy_parts_free = [](int i) { step("parts " + std::to_string(i)); };
    h.pickups_release = [] { step("pickups"); };
    h.hero_level_release = [] { step("hero"); };
    startup_hooks.menu_click_load = [] { step("menu click"); };
    h.hud_sprites_release = [] { step("hud"); };
    h.endlev_free = [] { step("endlev"); };
    h.chunks_shutdown = [] { step("chunks shutdown"); };
    end_level();
    alien = saved;

    const std::vector<std::string> expected = {
        "camera MSOBTUL",
        "contents PLAZA MSOBTUL", "contents CLINK MSOBTUL", "contents TOWER MSOBTUL", "contents CDEAD MSOBTUL",
        "corridor CLINK MSOBTUL", "corridor CDEAD MSOBTUL",
        "remove MSOBTUL", "sweep PLAZA MSOBTUL", "chunks PLAZA MSOBTUL",
        "sweep CLINK MSOBTUL", "chunks CLINK MSOBTUL", "sweep CDEAD MSOBTUL", "chunks CDEAD MSOBTUL",
        "sweep TOWER MSOBTUL", "chunks TOWER MSOBTUL",
        "model cache MSOBTUL", "parts 2 MSOBTUL",
        "pickups MSOBTUL", "hero MSOBTUL",
        "menu click TUL", "hud TUL",
        "endlev L", "chunks shutdown L",
    };
    EXPECT_EQ(tear_down, expected);
    EXPECT_EQ(held(), "");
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
