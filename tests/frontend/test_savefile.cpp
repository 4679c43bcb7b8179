// The save file itself: the header, the scramble, the packet order and the pointer forms of
// a level save; the kit's own saves read by the game; the GAME values and the damaged files
// the reader refuses before anything of the running game changes.
#include <gmock/gmock.h>

#include <map>

#include "platform/input.h"

#include "save_fixture.h"

using datakit::Bytes;
using datakit::KitPacket;
using save_fixture::errors;
using save_fixture::Packet;
using save_fixture::packets_of;
using save_fixture::tags_of;
using save_fixture::word;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// The file form of a null pointer. Zero cannot serve, as it is the offset of the first arena.
constexpr uint32_t NONE = 0xFFFFFFFFu;
// Bytes of one arena record. Arenas are named in the file by their byte offset in the table, so
// TOWER, at index 3, is 3 * 1126 = 3378.
constexpr uint32_t ARENA = 1126;

// Takes the record's memory as it stands, so comparing two copies finds a change in any field
// without naming the fields.
template <typename T>
Bytes bytes_of(const T& record) {
    const auto* p = reinterpret_cast<const uint8_t*>(&record);
    return Bytes(p, p + sizeof(T));
}

// Adds to the level fixture a bare start of the level, a way to damage one word of the kit's save,
// and the last message shown. Most tests here write a file, load it, and compare the game's
// globals with what the file held or with what they were before.
class SaveFileTest : public SaveLevelTest {
protected:
    // The level started without its first arena, as a save's load starts it: no alien made.
    void start_bare_level() {
        copy_level_files(0);
        start_level(START_NO_SHOW);
    }
    // The kit's level save with one packet's payload changed.
    static Bytes kit_save_with(const char* tag, int nth, size_t at, uint32_t value) {
        // The word is changed in the packet before the file is put together, so the header is made
        // over the changed bytes. The load gets past the length and the sum and meets the bad
        // field itself.
        std::vector<KitPacket> p = datakit::kit_level_save_packets(datakit::kit_demo_level_save(), 0x21, 0x07);
        int seen = 0;
        // nth counts from 0 among the packets of this tag alone, as seen moves on only when the
        // tag matches. With ALIE, 0 is PLAZA's alien and 1 and 2 are TOWER's.
        for (KitPacket& k : p)
            if (k.tag == tag && seen++ == nth) datakit::patch_u32(k.payload, at, value);
        return datakit::kit_packet_file(p, true);
    }
    std::string last_error() const { return errors().empty() ? "" : errors().back(); }
};

// ---- the packets ----

TEST_F(SaveFileTest, TwoArenasWithAnAlienAndAFanGiveThePacketsInOrderAndTheSerials) {
    start_bare_level();
    ASSERT_NE(alien_alloc(&arena_table[PLAZA]), nullptr);
    ASSERT_NE(fan_alloc(&arena_table[CLINK]), nullptr);
    ASSERT_TRUE(save_level("ORDER"));
    const std::vector<Packet> p = packets("ORDER");
    EXPECT_THAT(tags_of(p), ElementsAre("SAVE", "THMB", "GAME", "MORE", "PLAY", "DAMP", "CAME", "AREN", "ALIE", "AREN",
                                        "FAND", "AREN", "AREN", "BULL", "BULL", "BULL", "SEND"));
    // The counts stand in the vertex-count and polygon-count words.
    EXPECT_EQ(word(p[7].payload, 12), 1u);
    EXPECT_EQ(word(p[7].payload, 16), 0u);
    EXPECT_EQ(word(p[9].payload, 12), 0u);
    EXPECT_EQ(word(p[9].payload, 16), 1u);
    // Serials in the view matrix's first word: PLAZA's runner, its alien, CLINK's runner.
    EXPECT_EQ(word(p[7].payload, 280 + 124), 1u);
    EXPECT_EQ(word(p[8].payload, 124), 2u);
    EXPECT_EQ(word(p[9].payload, 280 + 124), 3u);
    EXPECT_EQ(word(p[11].payload, 280 + 124), 4u);
    EXPECT_EQ(word(p[12].payload, 280 + 124), 5u);
    EXPECT_EQ(word(p[2].payload, 0), GAME_LEVEL_SAVE);
}

// Arenas become offsets in the table, aliens become serials, and null becomes NONE. Handles that
// mean something in the running game alone, such as the model, the voice and the sounds, are
// written as 0.
TEST_F(SaveFileTest, PointersTakeTheirFileForms) {
    start_bare_level();
    AlienRecord* a = alien_alloc(&arena_table[TOWER]);
    ASSERT_NE(a, nullptr);
    a->resume_point = 0;
    a->path = 300;
    a->pending_arena = arena_handle(&arena_table[PLAZA]);
    a->leader = alien_handle(&arena_table[CLINK].program);
    a->voice = 77;
    a->model = 5;
    a->chunks[3] = 9;
    // PLAZA is the first arena, so this has to come out as 0, while the null on the next line has
    // to come out as NONE.
    damp.current_arena = arena_handle(&arena_table[PLAZA]);
    damp.adjacent_arena = 0;
    damp.streamed_arena = arena_handle(&arena_table[TOWER]);
    // Not an arena but a request to end the level, kept in the same field. It has a value of its
    // own in the file, so that it is taken neither for an offset nor for null.
    damp.teleport_arena = TELEPORT_END_LEVEL;
    damp.ambient_a = 3;
    damp.overlay_sounds[5] = 4;
    ASSERT_TRUE(save_level("FORMS"));
    const std::vector<Packet> p = packets("FORMS");
    const Bytes& d = p[5].payload;
    EXPECT_EQ(word(d, 76), 0u);  // the very start of the table
    EXPECT_EQ(word(d, 168), NONE);
    EXPECT_EQ(word(d, 308), 3 * ARENA);
    EXPECT_EQ(word(d, 704), SAVE_ARENA_END_LEVEL);
    EXPECT_EQ(word(d, 276), 0u);
    EXPECT_EQ(word(d, 468 + 20), 0u);
    ASSERT_EQ(p[11].tag, "ALIE");  // behind TOWER's packet, the last arena's
    const Bytes& alie = p[11].payload;
    EXPECT_EQ(word(alie, 264), NONE);
    EXPECT_EQ(word(alie, 236), 300u);
    EXPECT_EQ(word(alie, 700), 0u);
    // No other alien was made, so the runners take the serials in arena order: PLAZA 1, CLINK 2,
    // CDEAD 3, TOWER 4.
    EXPECT_EQ(word(alie, 312), 2u);  // CLINK's runner
    EXPECT_EQ(word(alie, 344), 0u);  // the voice
    EXPECT_EQ(word(alie, 12), 0u);   // the model
    EXPECT_EQ(word(alie, 352 + 12), 9u);  // chunks are written as they are
    // The end request comes back as it was.
    end_level();
    ASSERT_EQ(load_game(game_save("FORMS").c_str()), 1) << last_error();
    EXPECT_EQ(by_value(damp.teleport_arena), TELEPORT_END_LEVEL);
    // Compared with the table as it is after the load, since the offset is turned into a handle to
    // the new table.
    EXPECT_EQ(arena_ref(damp.current_arena), &arena_table[PLAZA]);
}

// ---- the header and the scramble ----

struct HeaderCase {
    const char* what;
    void (*damage)(Bytes& file);
};
// Bytes 0 to 3 are the length, 4 to 7 the sum, and the packets begin at 8. Some cases change the
// contents, some the size and some the header words themselves, and files cut to the header or
// below it must not be read past their end.
const HeaderCase HEADER_CASES[] = {
    {"the first byte after the header", [](Bytes& f) { f[8] ^= 1; }},
    {"a byte in the middle", [](Bytes& f) { f[f.size() / 2] += 3; }},
    {"the last byte", [](Bytes& f) { f.back() ^= 0x80; }},
    {"a byte appended", [](Bytes& f) { f.push_back(0); }},
    {"the last byte cut", [](Bytes& f) { f.pop_back(); }},
    {"the length word", [](Bytes& f) { f[0] += 1; }},
    {"the sum word", [](Bytes& f) { f[4] += 1; }},
    {"only the header", [](Bytes& f) { f.resize(8); }},
    {"less than a header", [](Bytes& f) { f.resize(5); }},
};

class HeaderTest : public SaveFileTest, public testing::WithParamInterface<HeaderCase> {};

// The file is first accepted undamaged, so the refusal that follows is due to the damage alone.
TEST_P(HeaderTest, ADamagedFileIsRefusedByItsHeader) {
    Bytes file = datakit::kit_between_levels_save(datakit::KitProgress{}, 0x33, 0x05);
    put_save("GOOD", file);
    EXPECT_EQ(save_check(game_save("GOOD").c_str()), 1);
    GetParam().damage(file);
    put_save("BAD", file);
    EXPECT_EQ(save_check(game_save("BAD").c_str()), 0);
    EXPECT_EQ(save_peek(game_save("BAD").c_str(), nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(errors().empty());  // peeks and checks are silent
    EXPECT_EQ(load_game(game_save("BAD").c_str()), 0);
    EXPECT_EQ(last_error(), "Cannot load game " + game_save("BAD"));
}

INSTANTIATE_TEST_SUITE_P(Damage, HeaderTest, testing::ValuesIn(HEADER_CASES),
                         [](const auto& param) { return "case" + std::to_string(param.index); });

// Each byte is stored XOR with a running value that starts at the key and grows by the step from
// one byte to the next, modulo 256. With 0xF8 and 4 it goes 0xF8, 0xFC, 0x00. With both at 0 the
// letters stand in the file as they are.
TEST_F(SaveFileTest, TheTwoKeyBytesScrambleEveryLaterByte) {
    struct Case {
        uint8_t key, step;
        uint8_t x18, x19, x20;  // what THMB's first three letters are stored XOR with
    };
    for (const Case c : {Case{0, 0, 0, 0, 0}, Case{0, 1, 0, 1, 2}, Case{0x40, 0x10, 0x40, 0x50, 0x60},
                         Case{0xF8, 0x04, 0xF8, 0xFC, 0x00}}) {
        const Bytes file = datakit::kit_between_levels_save(datakit::KitProgress{}, c.key, c.step);
        EXPECT_EQ(file[18], uint8_t('T' ^ c.x18)) << int(c.step);
        EXPECT_EQ(file[19], uint8_t('H' ^ c.x19)) << int(c.step);
        EXPECT_EQ(file[20], uint8_t('M' ^ c.x20)) << int(c.step);
        put_save("KEYS", file);
        // Both start at values the save does not hold, so finding 0 and 100 shows that the peek
        // stored them. Results that are not wanted are passed as null.
        int32_t position = -1, health = 0;
        EXPECT_EQ(save_peek(game_save("KEYS").c_str(), nullptr, &position, &health, nullptr, nullptr), 1);
        EXPECT_EQ(position, 0);
        EXPECT_EQ(health, 100);
    }
}

TEST_F(SaveFileTest, TheGamesOwnSaveUnscramblesWithItsKeyBytes) {
    play.health = 77;
    game_state.play_position = 2;
    game_state.game_mode = MODE_STATS;
    uint8_t thumbnail[SAVE_THUMB_BYTES];
    save_thumbnail_grab(thumbnail);
    // The last argument asks for the between-levels form: the file has no packets between GAME and
    // SEND, and no level has to be running.
    ASSERT_EQ(save_game(game_save("OWN").c_str(), thumbnail, 1), 1);
    const std::vector<Packet> p = packets("OWN");
    ASSERT_THAT(tags_of(p), ElementsAre("SAVE", "THMB", "GAME", "SEND"));
    EXPECT_EQ(p[1].payload, Bytes(thumbnail, thumbnail + SAVE_THUMB_BYTES));
    EXPECT_EQ(word(p[2].payload, 0), uint32_t(MODE_STATS));
    EXPECT_EQ(word(p[2].payload, 4), 2u);
    EXPECT_EQ(word(p[2].payload, 12), 100u);  // 100 or less counts as 100 between levels
    const Bytes file = save_fixture::read_bytes(host_save("OWN"));
    // The length counts the whole file, its own header included.
    EXPECT_EQ(word(file, 0), uint32_t(file.size()));
}

// ---- the kit's saves ----

TEST_F(SaveFileTest, TheKitsLevelSaveLoadsWithItsAliensAndFanAndPlaysOn) {
    put_save("KIT", datakit::kit_level_save(datakit::kit_demo_level_save(), 0x21, 0x07));
    ASSERT_EQ(load_game(game_save("KIT").c_str()), 1) << last_error();
    EXPECT_EQ(arena_ref(damp.current_arena), &arena_table[TOWER]);
    EXPECT_EQ(by_value(damp.position[0]), -20.0f);
    EXPECT_EQ(by_value(damp.heading), 270.0f);
    EXPECT_EQ(play.health, 90);
    EXPECT_EQ(game_state.level_timer, 900.0f);
    std::vector<AlienRecord*> tower;
    // Returning true goes on to the next alien, so the whole chain is gathered, in its order.
    alien_chain_each(&arena_table[TOWER], [&](AlienRecord* a) {
        tower.push_back(a);
        return true;
    });
    ASSERT_EQ(tower.size(), 2u);
    EXPECT_EQ(by_value(tower[0]->health), 7);
    // The leader stands in the file as a serial, and has to come back as a handle to the alien
    // that was made for that serial.
    EXPECT_EQ(alien_ref(tower[1]->leader), tower[0]);
    // A save holds no usable model handle, so the load has to look the model up again.
    EXPECT_NE(tower[0]->model, 0u);
    EXPECT_EQ(by_value(arena_table[TOWER].variables[0]), 3.0f);
    int fans = 0;
    fan_list_each(&arena_table[TOWER], [&](FanRecord* f) {
        // The comparison adds 1 for each fan of that strength, so the expected 1 means that the
        // fan was made once and not twice.
        fans += by_value(f->strength) == 12.0f;
        return true;
    });
    EXPECT_EQ(fans, 1);
    // Sixty passes run the restored commands, aliens and fan, which would bring out a handle or an
    // offset that was put back wrongly.
    for (int i = 0; i < 60; ++i) pass();
    EXPECT_EQ(game_state.game_mode, MODE_LEVEL);
    EXPECT_TRUE(errors().empty()) << last_error();
}

// ---- GAME ----

struct GameCase {
    uint32_t mode_code;
    int32_t position, health;
    int loads;           // load_game's result
    int mode_after;      // the game mode then (-1: unchanged)
    int32_t health_after;
};
// Health is accepted from 1 to 150 and the position from 0 to 5, and both ends are tried along
// with the values just outside. Of the modes, 3, 6 and 7 are accepted for a save without level
// packets. A low byte from 232 on means a level save of the mode that is left after taking off
// 232: 0x3EE ends in 238, which gives 6.
const GameCase GAME_CASES[] = {
    {3, 0, 100, 1, MODE_LEVEL, 100},
    {3, 0, 130, 1, MODE_LEVEL, 130},
    {3, 0, 150, 1, MODE_LEVEL, 150},
    {3, 0, 1, 1, MODE_LEVEL, 1},
    {3, 0, 0, 0, -1, -1},
    {3, 0, 151, 0, -1, -1},
    {3, 6, 100, 0, -1, -1},
    {3, -1, 100, 0, -1, -1},
    {6, 0, 100, 1, MODE_STATS, 100},
    {7, 3, 100, 1, MODE_LOAD_LEVEL, 100},
    {0x107, 3, 100, 1, MODE_LOAD_LEVEL, 100},  // only the low byte counts
    {0, 0, 100, 0, -1, -1},
    {2, 0, 100, 0, -1, -1},
    {5, 0, 100, 0, -1, -1},
    {8, 0, 100, 0, -1, -1},
    {231, 0, 100, 0, -1, -1},
    {232, 0, 100, 0, -1, -1},    // a level save of mode 0
    {237, 0, 100, 0, -1, -1},    // of mode 5
    {0x3EE, 0, 100, 0, -1, -1},  // 1006: of mode 6
};

class GamePacketTest : public SaveFileTest, public testing::WithParamInterface<GameCase> {};

// The game starts from values that differ from those in the file, so a refused load that had
// stored even one of them would show. That is why mode, position, health and death count are each
// looked at again.
TEST_P(GamePacketTest, TheModePositionAndHealthAreCheckedBeforeAnythingIsStored) {
    const GameCase& c = GetParam();
    datakit::KitProgress p;
    p.mode_code = c.mode_code;
    p.position = c.position;
    p.health = c.health;
    p.death_count = 4;
    put_save("GAME", datakit::kit_between_levels_save(p, 0x10, 0x20));
    game_state.game_mode = MODE_FRONT_END;
    game_state.play_position = 2;
    play.health = 55;
    play.death_count = 1;
    EXPECT_EQ(load_game(game_save("GAME").c_str()), c.loads);
    if (c.loads) {
        EXPECT_EQ(game_state.game_mode, c.mode_after);
        EXPECT_EQ(play.health, c.health_after);
        EXPECT_EQ(by_value(play.death_count), 4);
        EXPECT_EQ(game_state.play_position, c.position);
    } else {
        EXPECT_EQ(game_state.game_mode, MODE_FRONT_END);
        EXPECT_EQ(game_state.play_position, 2);
        EXPECT_EQ(play.health, 55);
        EXPECT_EQ(by_value(play.death_count), 1);
    }
    // An accepted save really enters its mode, and that mode has to be left again before the
    // fixture is taken down.
    if (game_state.game_mode == MODE_LEVEL) end_level();
    if (game_state.game_mode == MODE_STATS) game_modes[MODE_STATS].leave();
}

INSTANTIATE_TEST_SUITE_P(Values, GamePacketTest, testing::ValuesIn(GAME_CASES),
                         [](const auto& param) { return "case" + std::to_string(param.index); });

// The raise to 100 is a floor, not a reset: 40 becomes 100, while 130 stays.
TEST_F(SaveFileTest, ABetweenLevelsSaveKeepsAHealthAbove100AndRaisesOneBelow) {
    for (const auto& [health, loaded] : {std::pair{40, 100}, std::pair{100, 100}, std::pair{130, 130}}) {
        play.health = health;
        game_state.game_mode = MODE_LEVEL;
        game_state.play_position = 0;
        uint8_t thumbnail[SAVE_THUMB_BYTES] = {};
        ASSERT_EQ(save_game(game_save("HEALTH").c_str(), thumbnail, 1), 1);
        // The mode is moved away before the load, so finding MODE_LEVEL afterwards means the load
        // started the level.
        game_state.game_mode = MODE_FRONT_END;
        ASSERT_EQ(load_game(game_save("HEALTH").c_str()), 1);
        EXPECT_EQ(play.health, loaded) << health;
        EXPECT_EQ(game_state.game_mode, MODE_LEVEL);
        end_level();
    }
}

// The statistics themselves belong to a level that is over, so the load enters the same mode at
// its later phase.
TEST_F(SaveFileTest, ABetweenLevelsSaveAtTheStatisticsLoadsIntoTheBriefing) {
    game_state.game_mode = MODE_STATS;
    game_state.play_position = 0;
    play.health = 120;
    uint8_t thumbnail[SAVE_THUMB_BYTES] = {};
    ASSERT_EQ(save_game(game_save("BRIEF").c_str(), thumbnail, 1), 1);
    game_state.game_mode = MODE_FRONT_END;
    // Changed after the save was written, so the 120 below has to come from the file.
    play.health = 3;
    ASSERT_EQ(load_game(game_save("BRIEF").c_str()), 1);
    EXPECT_EQ(game_state.game_mode, MODE_STATS);
    EXPECT_EQ(stats.phase, PHASE_BRIEFING);
    EXPECT_EQ(play.health, 120);
    game_modes[MODE_STATS].leave();
}

// ---- damaged saves ----

// A field of the kit's level save given a value that names nothing: the load is refused
// with the message before anything of the running game changes.  (The kit's save: PLAZA
// holds one alien, TOWER two and a fan; the arenas are PLAZA, CLINK, CDEAD, TOWER.)
struct DamageCase {
    const char* tag;
    int nth;
    size_t at;
    uint32_t value;
    const char* message;  // part of the message shown
};
// An offset can be wrong in two ways, each with its own message: 1 and 1125 are no multiple of
// 1126, while 4 * 1126 = 4504 is one but names a fifth arena where the level has four. NONE is a
// valid null in other arena fields, but not for the current arena. A runner's fields are 280 bytes
// into AREN, so its offset 264 is reported as byte 544.
const DamageCase DAMAGE_CASES[] = {
    {"DAMP", 0, 76, 1, "DAMP byte 76 holds 1, which is not an arena of the level"},
    {"DAMP", 0, 76, 4 * ARENA, "fewer than its offsets name"},
    {"DAMP", 0, 76, NONE, "but a level save has a current arena"},
    {"DAMP", 0, 168, 1125, "which is not an arena"},
    {"DAMP", 0, 308, 0x7FFFFFFF, "which is not an arena"},
    {"DAMP", 0, 704, 2 * ARENA + 1, "which is not an arena"},
    // The arena colours go into the scene palette from colour 64 on: 192 at the most.
    {"DAMP", 0, 464, 193, "DAMP byte 464 holds 193, which is no count of arena colours"},
    {"DAMP", 0, 464, NONE, "which is no count of arena colours"},
    {"ALIE", 0, 700, 563, "ALIE byte 700 holds 563, which is not an arena"},
    {"ALIE", 1, 700, 100 * ARENA, "fewer than its offsets name"},
    {"ALIE", 0, 96, ARENA, "which is not the arena it is in"},
    {"ALIE", 0, 264, 0x00FFFFFF, "which is not inside the command file"},
    {"ALIE", 2, 588, 0xFFFFFFFE, "which is not inside the command file"},
    {"ALIE", 1, 320, 0x10000000, "which is not inside the command file"},
    // The last of four offsets in a row, which are checked together.
    {"ALIE", 0, 276, 0x00FFFFFF, "ALIE byte 276 holds"},
    {"ALIE", 1, 616, 0xFFFFFFFE, "ALIE byte 616 holds"},
    {"ALIE", 0, 584, 5, "which is no call depth"},
    {"ALIE", 0, 584, NONE, "which is no call depth"},
    {"ALIE", 2, 4, 80, "which is no enemy type"},
    {"AREN", 0, 280 + 264, 0x00FFFFFF, "AREN byte 544 holds"},
    {"AREN", 3, 280 + 96, 0, "which is not the arena it is in"},
    {"AREN", 1, 140 + 8, 0x00FFFFFF, "which is not inside the command file"},
    {"AREN", 3, 12, NONE, "which is no count"},
    {"AREN", 2, 16, 0x80000000, "which is no count"},
    {"FAND", 0, 4, 0, "which is not the arena it is in"},
    {"FAND", 0, 8, 0x00FFFFFF, "which is not inside the command file"},
    {"BULL", 0, 24, 7, "which is not an arena"},
    {"BULL", 1, 212, 4, "which is no motion"},
    {"BULL", 2, 208, 5, "which is no kind"},
};

class DamageTest : public SaveFileTest, public testing::WithParamInterface<DamageCase> {};

// The level is already running when the load is tried, so the refusal has to come before that
// level is ended or any of its records is written to.
TEST_P(DamageTest, ABadOffsetRefusesTheLoadAndTheRunningGameGoesOn) {
    const DamageCase& c = GetParam();
    put_save("BAD", kit_save_with(c.tag, c.nth, c.at, c.value));
    start_demo_level();
    run_until_settled(3);
    // Whole records are copied, so a stray write to any field is caught, not just to the one the
    // case is about.
    const Bytes damp_before = bytes_of(damp), camera_before = bytes_of(camera), play_before = bytes_of(play);
    const ArenaRecord* table_before = arena_table;
    const uint32_t ticks = game_state.total_ticks;
    EXPECT_EQ(load_game(game_save("BAD").c_str()), 0);
    EXPECT_THAT(last_error(), HasSubstr(c.message));
    EXPECT_EQ(game_state.game_mode, MODE_LEVEL);
    // The same address as before: the level was not ended and started again with equal contents.
    EXPECT_EQ(arena_table, table_before);
    EXPECT_EQ(bytes_of(damp), damp_before);
    EXPECT_EQ(bytes_of(camera), camera_before);
    EXPECT_EQ(bytes_of(play), play_before);
    EXPECT_EQ(game_state.total_ticks, ticks);
    // One more pass shows that the level still runs, not just that its records look the same.
    pass();
    EXPECT_EQ(game_state.game_mode, MODE_LEVEL);
    // Nor is such a save offered: its peek fails.
    EXPECT_EQ(save_peek(game_save("BAD").c_str(), nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

// The packet's tag goes into the test's name, and the index keeps the names of cases with the same
// tag apart.
INSTANTIATE_TEST_SUITE_P(Fields, DamageTest, testing::ValuesIn(DAMAGE_CASES),
                         [](const auto& param) { return std::string(param.param.tag) + std::to_string(param.index); });

// TOWER is the last arena, so where its fan should come the reader finds the first projectile
// packet, and the message names both.
TEST_F(SaveFileTest, APacketMissingFromTheOrderIsNamedAndNothingChanges) {
    std::vector<KitPacket> p = datakit::kit_level_save_packets(datakit::kit_demo_level_save(), 0x21, 0x07);
    // TOWER's AREN says one fan, and the fan goes.
    p.erase(std::find_if(p.begin(), p.end(), [](const KitPacket& k) { return k.tag == "FAND"; }));
    // The file is put together after the packet is gone, so its header is right and the order of
    // the packets is what fails.
    put_save("SHORT", datakit::kit_packet_file(p, true));
    game_state.game_mode = MODE_FRONT_END;
    play.health = 44;
    EXPECT_EQ(load_game(game_save("SHORT").c_str()), 0);
    EXPECT_EQ(last_error(), "SAVE CORRUPT: want FAND:72, found BULL:252");
    EXPECT_EQ(game_state.game_mode, MODE_FRONT_END);
    EXPECT_EQ(play.health, 44);
    // No table, so the level was never started.
    EXPECT_EQ(arena_table, nullptr);
}

TEST_F(SaveFileTest, AFailureAfterTheLevelStartedEndsTheLevel) {
    struct Case {
        const char* what;
        Bytes file;
        const char* error;  // shown, or "" for the log's
        const char* log;
    };
    std::vector<KitPacket> more_aliens = datakit::kit_level_save_packets(datakit::kit_demo_level_save(), 0, 0);
    // These two can be noticed only against the level's own files, once they are loaded: the first
    // word of MORE is the size of the command file, here 4 too large, and the arena's kind is
    // compared with that of the arena just loaded. By then a level exists and has to be taken down
    // again.
    const Case cases[] = {
        {"a command file of another size", kit_save_with("MORE", 0, 0, uint32_t(datakit::demo_command_body().size() + 4)),
         "Mismatch Version on Save File", ""},
        {"a streamed arena turned corridor", kit_save_with("AREN", 0, 68, 4), "which changes the arena's kind", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        errors().clear();
        put_save("LATE", c.file);
        game_state.game_mode = MODE_FRONT_END;
        EXPECT_EQ(load_game(game_save("LATE").c_str()), 0);
        EXPECT_THAT(last_error(), HasSubstr(c.error));
        // Nothing of the level stays behind.
        EXPECT_EQ(arena_table, nullptr);
        EXPECT_EQ(arena_count, 0);
        // The models copied for the level have to be given back too, or each failed load would use
        // up some of them.
        EXPECT_EQ(model_copies_in_use(), 0);
        EXPECT_NE(game_state.game_mode, MODE_LEVEL);
    }
}

TEST_F(SaveFileTest, MoreAliensThanThePoolHoldsAreRefusedBeforeTheLevelStarts) {
    datakit::KitLevelSave s = datakit::kit_demo_level_save();
    datakit::KitAlien extra = s.aliens[2];
    extra.program = "";
    // A full pool's worth is added to the three aliens already there, so the total is past the
    // pool whatever its size.
    for (int i = 0; i < ALIEN_POOL_SIZE; ++i) s.aliens.push_back(extra);
    put_save("CROWD", datakit::kit_level_save(s, 3, 9));
    game_state.game_mode = MODE_FRONT_END;
    EXPECT_EQ(load_game(game_save("CROWD").c_str()), 0);
    // This refusal goes to the log and not to a message, so the log file is where the test looks.
    EXPECT_THAT(read_text_file(dir / "debug.err"), HasSubstr("Error creating aliens from save file"));
    EXPECT_EQ(arena_table, nullptr);
}

// The packets are checked before the file's sum is known, but a file that fails its sum
// reports that alone, whatever its packets would have given.
TEST_F(SaveFileTest, AFileThatFailsItsSumReportsThatAlone) {
    std::vector<KitPacket> short_packets = datakit::kit_level_save_packets(datakit::kit_demo_level_save(), 0x21, 0x07);
    short_packets.erase(
        std::find_if(short_packets.begin(), short_packets.end(), [](const KitPacket& k) { return k.tag == "FAND"; }));
    datakit::KitLevelSave crowd = datakit::kit_demo_level_save();
    datakit::KitAlien extra = crowd.aliens[2];
    extra.program = "";
    for (int i = 0; i < ALIEN_POOL_SIZE; ++i) crowd.aliens.push_back(extra);
    // Each file is tried twice, once as it is and once with a wrong sum. The first round proves
    // that the packets do give their own error, without which the silence in the second would mean
    // nothing.
    struct Case {
        const char* what;
        Bytes file;
        const char* shown;  // with its sum right: the message shown, or null for the log's
    };
    const Case cases[] = {
        {"a field that names nothing", kit_save_with("ALIE", 1, 700, 563), "ALIE byte 700 holds 563"},
        {"a packet missing", datakit::kit_packet_file(short_packets, true), "SAVE CORRUPT: want FAND:72"},
        {"more aliens than the pool holds", datakit::kit_level_save(crowd, 3, 9), nullptr},
    };
    const auto logged = [&] {
        // The log is removed before each round, so a missing file means that nothing was logged.
        const std::filesystem::path log = dir / "debug.err";
        return std::filesystem::exists(log) ? read_text_file(log) : std::string();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool sum_right : {true, false}) {
            SCOPED_TRACE(sum_right ? "its sum right" : "its sum wrong");
            Bytes file = c.file;
            // One bit of the sum word is flipped. The packets are left exactly as they were and
            // still hold their own error.
            if (!sum_right) file[4] ^= 1;
            put_save("BAD", file);
            errors().clear();
            std::filesystem::remove(dir / "debug.err");
            game_state.game_mode = MODE_FRONT_END;
            EXPECT_EQ(load_game(game_save("BAD").c_str()), 0);
            EXPECT_EQ(arena_table, nullptr);
            if (!sum_right) {
                // The list has to hold this message and no other, so a packet error shown before
                // it would fail the test too.
                EXPECT_THAT(errors(), ElementsAre("Cannot load game " + game_save("BAD")));
                EXPECT_EQ(logged(), "");
            } else if (c.shown) {
                EXPECT_THAT(errors(), ElementsAre(HasSubstr(c.shown)));
            } else {
                EXPECT_TRUE(errors().empty());
                EXPECT_THAT(logged(), HasSubstr("Error creating aliens from save file"));
            }
        }
    }
}

// A homing projectile's target part is found again from its part index, which must name a
// part of the target's model.
TEST_F(SaveFileTest, AProjectilesPartIndexIsCheckedAgainstItsTargetsParts) {
    struct Case {
        uint32_t part_index;
        bool part_kept;
    };
    for (const Case c : {Case{0, true}, Case{1, true}, Case{31, false}, Case{0x40000000, false}}) {
        SCOPED_TRACE(c.part_index);
        start_demo_level();
        teleport_hero(&arena_table[TOWER], -20.0f, 30.0f, 4.0f, 270.0f);
        run_until_settled(3);
        AlienRecord* target = nullptr;
        alien_chain_each(&arena_table[TOWER], [&](AlienRecord* a) {
            target = a;
            // Stops at the first alien of the chain, as any one will do for a target.
            return false;
        });
        ASSERT_NE(target, nullptr);
        const AlienModel* model = alien_model_of(target);
        ASSERT_NE(model, nullptr);
        // The cases rest on these two bounds: index 1 has to exist and index 31 must not.
        ASSERT_GT(model->part_count, 1);
        ASSERT_LT(model->part_count, 31);
        ProjectileSlot& slot = projectile_slots[0];
        slot.state = 1;
        slot.motion = PROJECTILE_HOMING;
        slot.kind = 3;
        slot.target = alien_handle(target);
        // The handle always names the first part, also where the index is 1. The load is then seen
        // to go by the index and not by the handle.
        slot.target_part = mem_handle(model_parts(*model));
        slot.part_index = c.part_index;
        ASSERT_TRUE(save_level("PART"));
        end_level();
        ASSERT_EQ(load_game(game_save("PART").c_str()), 1) << last_error();
        const AlienRecord* t = alien_ref(projectile_slots[0].target);
        ASSERT_NE(t, nullptr);
        // Worked out from the alien found after the load, as that is a new record and its model
        // may lie elsewhere.
        const uint32_t want = c.part_kept ? mem_handle(&model_parts(*alien_model_of(t))[c.part_index]) : 0;
        EXPECT_EQ(by_value(projectile_slots[0].target_part), want);
        end_level();
    }
}

// ---- F2 in the level ----

// An air strike in the current arena, or in the adjacent one while no arena load is
// pending, refuses the save.
TEST_F(SaveFileTest, F2IsRefusedWhileAnAirStrikeIsOnItsWay) {
    start_demo_level();
    run_until_settled(3);
    // The demo has no air strike: its type goes into a free slot of the table.
    int slot = 0;
    while (slot < ENEMY_TABLE_SIZE && enemy_table[slot].name[0]) ++slot;
    ASSERT_LT(slot, ENEMY_TABLE_SIZE);
    std::snprintf(enemy_table[slot].name, sizeof enemy_table[slot].name, "X_STRIKE");
    struct Case {
        const char* where;
        bool refused;
    };
    // While an arena is being loaded the adjacent one does not count, so the same strike that
    // refuses the save there lets it through once streaming is set. A strike no longer alive does
    // not count either.
    for (const Case c : {Case{"none", false}, Case{"current", true}, Case{"adjacent", true}, Case{"adjacent, streaming", false},
                         Case{"dead in the current", false}}) {
        SCOPED_TRACE(c.where);
        const std::string where = c.where;
        ArenaRecord* current = arena_ref(damp.current_arena);
        // An arena that is surely not the current one: PLAZA when the hero is in TOWER, and TOWER
        // otherwise.
        ArenaRecord* other = &arena_table[current == &arena_table[TOWER] ? PLAZA : TOWER];
        AlienRecord* strike = nullptr;
        if (where != "none") {
            // Tests for the beginning of the text, so both adjacent cases put the strike into the
            // other arena.
            strike = alien_alloc(where.rfind("adjacent", 0) == 0 ? other : current);
            ASSERT_NE(strike, nullptr);
            strike->type_index = uint16_t(slot);
            if (where == "dead in the current") strike->live = 0;
        }
        // Both fields belong to the running level and are put back after each case, so that the
        // next one starts from the same state.
        const MemHandle adjacent = damp.adjacent_arena;
        const int32_t streaming = damp.streaming;
        damp.adjacent_arena = arena_handle(other);
        if (where == "adjacent, streaming") damp.streaming = 1;
        save_screen_open(0);
        EXPECT_EQ(game_state.pause_screen, c.refused ? SCREEN_NONE : SCREEN_SAVE_NAME);
        if (game_state.pause_screen == SCREEN_SAVE_NAME) save_screen_close();
        damp.adjacent_arena = adjacent;
        damp.streaming = streaming;
        if (strike) {
            // Made alive again first, so the dead one goes through the same removal as the others.
            // The sweep then takes it out of its arena before the next case adds its own.
            strike->live = 1;
            alien_remove(strike);
            sweep_dead_aliens(strike->arena ? arena_ref(strike->arena) : current);
        }
    }
    // An empty name marks the slot as free again.
    enemy_table[slot].name[0] = 0;
}

// ---- demo files ----

// A demo's KEYS packets are the four latched words of each frame, replayed in place of the
// keyboard's, and its RATE packets the frame's time; DEND ends it quietly.
TEST_F(SaveFileTest, ADemoReplaysItsLatchedKeysAndFrameTimesAndEndsQuietly) {
    datakit::KitDemoFrame enter, nothing, space;
    enter.keys[0] = 1u << KEY_ENTER;  // down at some moment of the frame, up again by its end
    enter.rate = 6;
    nothing.rate = 3;
    // The four words hold one bit for each scan code, 32 to a word. The space bar's code 57 falls
    // in the second word, at bit 57 - 32 = 25.
    space.keys[1] = 1u << (57 - 32);
    space.rate = 9;
    datakit::KitProgress game;
    game.mode_code = MODE_STATS;
    game.health = 110;
    const Bytes file = datakit::kit_demo_file(game, {enter, nothing, space});
    put_file(dir / "demo" / "RUN.DEM", std::string(file.begin(), file.end()));
    ASSERT_EQ(demo_open("RUN.DEM"), 1) << last_error();
    EXPECT_EQ(demo_playing(), 1);
    // Opening the demo already reads the first keys and the first frame time, ahead of the GAME
    // packet, so the 4 here comes from the file's opening and not from one of the three frames.
    EXPECT_EQ(frame_timing.raw, 4);
    EXPECT_EQ(word(Bytes(demo_key_record, demo_key_record + 20), 0), 1u);
    // Has to come after the opening and before the first frame, as the packets are read in the
    // order in which they stand in the file.
    ASSERT_EQ(load_game_packet(), 1);
    EXPECT_EQ(game_state.game_mode, MODE_STATS);
    EXPECT_EQ(play.health, 110);
    // Clears the real keyboard's state, so a key seen from here on can only come from the demo.
    keys_reset();
    input_poll();
    EXPECT_EQ(input_flags.keys.enter_pressed, 1);
    // The end of a frame takes the next frame time, so raw goes through 6, 3 and 9 in step with
    // the three frames.
    end_frame();
    EXPECT_EQ(frame_timing.raw, 6);
    input_poll();
    // The frame without keys has to clear the press of the one before, or Enter would seem to be
    // held.
    EXPECT_EQ(input_flags.keys.enter_pressed, 0);
    EXPECT_EQ(input_flags.keys.enter_down, 0);
    end_frame();
    EXPECT_EQ(frame_timing.raw, 3);
    input_poll();
    EXPECT_EQ(key_pressed(57), 1);
    end_frame();
    EXPECT_EQ(frame_timing.raw, 9);
    // This poll finds DEND where keys would be. Playing stops and the next demo is asked for, with
    // no message.
    input_poll();
    EXPECT_EQ(demo_playing(), 0);
    EXPECT_EQ(game_state.demo_next_wanted, 1);
    EXPECT_TRUE(errors().empty()) << last_error();
    game_state.demo_next_wanted = 0;
}

TEST_F(SaveFileTest, ADemoWithoutItsOpeningPacketsIsRefused) {
    const Bytes good = datakit::kit_demo_file(datakit::KitProgress{}, {});
    // Keys without a frame time after them, so the opening is not complete.
    Bytes no_rate = datakit::kit_packet_file({{"DEMO", {}}, {"KEYS", Bytes(20, 0)}}, false);
    const struct {
        const char* name;
        Bytes file;
        const char* error;
    } cases[] = {
        {"CUT.DEM", Bytes(good.begin(), good.end() - 1), "Cannot open demo file demo/CUT.DEM"},
        {"NORATE.DEM", no_rate, "SAVE CORRUPT: demo file demo/NORATE.DEM does not have the correct header"},
        {"SAVE.DEM", datakit::kit_between_levels_save(datakit::KitProgress{}, 0, 0),
         "SAVE CORRUPT: demo file demo/SAVE.DEM does not have the correct header"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put_file(dir / "demo" / c.name, std::string(c.file.begin(), c.file.end()));
        errors().clear();
        EXPECT_EQ(demo_open(c.name), 0);
        EXPECT_EQ(last_error(), c.error);
        EXPECT_EQ(demo_playing(), 0);
    }
    // A missing file gives the same message as the one cut short.
    EXPECT_EQ(demo_open("MISSING.DEM"), 0);
    EXPECT_EQ(last_error(), "Cannot open demo file demo/MISSING.DEM");
}

}  // namespace
