// The command file's directories and lookups, and the damaged files that are refused.
#include <gmock/gmock.h>

#include <cstring>
#include <functional>

#include "aliens/cmdfile.h"
#include "datakit/levelkit.h"
#include "platform/game_state.h"
#include "platform/memblock.h"
#include "platform/readbin.h"
#include "support/test_support.h"

using datakit::Bytes;
using datakit::CmdDesc;
using testing::HasSubstr;

namespace {

class CmdFileTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        font_table_loaded = true;
    }
    void TearDown() override {
        cmdfile_forget();
        font_table_loaded = false;
        GameTest::TearDown();
    }
    void take(const CmdDesc& desc) {
        body = datakit::command_body("LEVEL7.CMI", desc);
        cmdfile_take(body.data(), uint32_t(body.size()), "LEVEL7.CMI");
    }
    Bytes body;
};

const Bytes stop{datakit::CMD_STOP};
const Bytes other{datakit::CMD_STOP, datakit::CMD_STOP};

TEST_F(CmdFileTest, LookupsMatchWholeNamesExactlyAndTheFirstWins) {
    CmdDesc d;
    d.programs = {{"HALL$XG_1", stop}, {"HALL$XG_1", other}, {"HALL$BOX", stop}};
    d.enemies = {{"XG", Bytes(8, 0)}, {"XF", {}}};
    d.inits = {{"HALL$XG", other}};
    take(d);

    uint32_t first = 0;
    ASSERT_TRUE(cmdfile_find(CMD_DIR_PROGRAMS, "HALL$XG_1", &first));
    EXPECT_EQ(first, read_le32(command_file + 16 + 4 + 1 + 10));  // the first entry's offset
    EXPECT_EQ(cmd_resolve(first, 1)[0], datakit::CMD_STOP);
    EXPECT_EQ(cmdfile_program(CMD_DIR_PROGRAMS, "hall$XG_1"), 0u);
    EXPECT_EQ(cmdfile_program(CMD_DIR_PROGRAMS, "HALL$XG"), 0u);
    EXPECT_EQ(cmdfile_program(CMD_DIR_PROGRAMS, "HALL$XG_"), 0u);
    EXPECT_NE(cmdfile_program(CMD_DIR_INITS, "HALL$XG"), 0u);
    EXPECT_EQ(cmdfile_program(CMD_DIR_INITS, "HALL$XG_1"), 0u);
    // A type whose model comes from the overlay is listed with offset 0.
    uint32_t model = 1;
    EXPECT_TRUE(cmdfile_find(CMD_DIR_ENEMIES, "XF", &model));
    EXPECT_EQ(model, 0u);
    EXPECT_TRUE(cmdfile_find(CMD_DIR_ENEMIES, "XG", &model));
    EXPECT_NE(model, 0u);
    // The enemy directory as the enemy table reads it: count, then the entries.
    EXPECT_EQ(read_le32(cmdfile_enemy_dir()), 2u);
    EXPECT_EQ(cmdfile_enemy_dir()[4], 3);  // "XG" and its NUL
}

TEST_F(CmdFileTest, EmptyDirectoriesTakeOnlyTheirCountWord) {
    CmdDesc d;
    d.inits = {{"A$B", stop}};
    take(d);
    EXPECT_EQ(cmdfile_program_dir(), command_file + CMD_HEAD_SIZE);
    EXPECT_EQ(cmdfile_enemy_dir(), cmdfile_program_dir() + 4);
    EXPECT_EQ(cmdfile_init_dir(), cmdfile_enemy_dir() + 4);
    EXPECT_EQ(cmdfile_arena_dir(), cmdfile_init_dir() + 4 + 1 + 4 + 4);
    EXPECT_NE(cmdfile_program(CMD_DIR_INITS, "A$B"), 0u);
}

// Sound names are taken into 12-byte buffers: longer ones are cut to 11 characters.
TEST_F(CmdFileTest, ArenaRecordsGiveSoundsAndPrograms) {
    CmdDesc d;
    d.arenas = {{"C", "WIND", "", {}},
                {"HALL", "HALLA", "ELEVENCHARS", stop},
                {"YARD", "", "", {}},
                {"ROOM", "TWELVECHARSX", "A_MUCH_LONGER_SOUND_NAME", stop}};
    take(d);
    const struct {
        const char* arena;
        const char* sound_a;
        const char* sound_b;
        bool program;
    } cases[] = {
        {"HALL", "HALLA", "ELEVENCHARS", true},
        {"C", "WIND", "", false},                     // no program, but its sounds are used
        {"ROOM", "TWELVECHARS", "A_MUCH_LONG", true},  // the program lies behind the long names
        {"YARD", "", "", false},
        {"ROOF", "", "", false},                      // not listed: no program and an empty set
    };
    for (const auto& c : cases) {
        char a[CMD_SOUND_NAME_SIZE] = "junk", b[CMD_SOUND_NAME_SIZE] = "junk";
        cmdfile_arena_sounds(c.arena, a, b);
        EXPECT_STREQ(a, c.sound_a) << c.arena;
        EXPECT_STREQ(b, c.sound_b) << c.arena;
        if (c.program) {
            ASSERT_NE(cmd_resolve(cmdfile_arena_program(c.arena)), nullptr) << c.arena;
            EXPECT_EQ(cmd_resolve(cmdfile_arena_program(c.arena))[0], datakit::CMD_STOP) << c.arena;
        } else {
            EXPECT_EQ(cmdfile_arena_program(c.arena), 0u) << c.arena;
        }
    }
}

// A directory-4 offset of 0 is none: the arena has no record, so no sounds and no program,
// and being the first entry of its name it hides a later one.
TEST_F(CmdFileTest, ArenaOffsetZeroIsNoRecord) {
    CmdDesc d;
    d.arenas = {{"HALL", "HALLA", "HALLB", stop}, {"YARD", "YARDA", "YARDB", stop}, {"HALL", "LATER", "", stop}};
    body = datakit::command_body("LEVEL7.CMI", d);
    // The first entry of directory 4, behind the three empty directories.
    const size_t hall_offset = 16 + 4 + 4 + 4 + 4 + 1 + 5;
    ASSERT_EQ(std::memcmp(body.data() + hall_offset - 5, "HALL", 5), 0);
    datakit::patch_u32(body, hall_offset, 0);
    cmdfile_take(body.data(), uint32_t(body.size()), "LEVEL7.CMI");
    ASSERT_NE(command_file, nullptr);
    char a[CMD_SOUND_NAME_SIZE] = "junk", b[CMD_SOUND_NAME_SIZE] = "junk";
    cmdfile_arena_sounds("HALL", a, b);
    EXPECT_STREQ(a, "");
    EXPECT_STREQ(b, "");
    EXPECT_EQ(cmdfile_arena_program("HALL"), 0u);
    cmdfile_arena_sounds("YARD", a, b);
    EXPECT_STREQ(a, "YARDA");
    EXPECT_NE(cmdfile_arena_program("YARD"), 0u);
}

// Offsets inside a body the kit wrote: the directories begin at 16.
TEST_F(CmdFileTest, DamagedFilesAreDataErrors) {
    CmdDesc d;
    d.programs = {{"HALL$XG_1", stop}};
    d.enemies = {{"XG", Bytes(8, 0)}};
    d.arenas = {{"HALL", "HALLA", "HALLB", stop}};
    const Bytes good = datakit::command_body("LEVEL7.CMI", d);
    const size_t program_entry = 16 + 4;              // dir 1's first entry
    const size_t program_offset = program_entry + 1 + 10;
    const size_t enemy_dir = program_offset + 4;
    const size_t enemy_offset = enemy_dir + 4 + 1 + 3;
    const size_t arena_dir = enemy_offset + 4 + 4;  // behind the empty init directory
    const size_t arena_offset = arena_dir + 4 + 1 + 5;
    const uint32_t record = read_le32(good.data() + arena_offset);
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    };
    using datakit::patch_u32;
    const Case cases[] = {
        {"shorter than its directories", [](Bytes& b) { b.resize(24); }},
        {"directory count past the end", [&](Bytes& b) { patch_u32(b, 16, 1000000); }},
        {"name length 0", [&](Bytes& b) { b[program_entry] = 0; }},
        {"name without its NUL", [&](Bytes& b) { b[program_offset - 1] = 'X'; }},
        {"name running past the end", [&](Bytes& b) { b[program_entry] = 255; }},
        {"program past the end", [&](Bytes& b) { patch_u32(b, program_offset, uint32_t(b.size())); }},
        {"program in the head", [&](Bytes& b) { patch_u32(b, program_offset, 3); }},
        {"model flag word past the end", [&](Bytes& b) { patch_u32(b, enemy_offset, uint32_t(b.size() - 3)); }},
        {"arena record past the end", [&](Bytes& b) { patch_u32(b, arena_offset, uint32_t(b.size() - 2)); }},
        {"arena record in the head", [&](Bytes& b) { patch_u32(b, arena_offset, 3); }},
        {"sound name without its NUL", [&](Bytes& b) { b[record + 6] = 'Z'; }},
        {"arena program past the end", [&](Bytes& b) { patch_u32(b, b.size() - 4 - 1, 0xFFFFFF00u); }},
        {"last directory cut short", [](Bytes& b) { b.resize(b.size() - 40); }},
    };
    for (const Case& c : cases) {
        Bytes bad = good;
        c.damage(bad);
        testing::internal::CaptureStdout();
        const int code = exit_code_of([&] { cmdfile_take(bad.data(), uint32_t(bad.size()), "LEVEL7.CMI"); });
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(code, 999) << c.what;
        EXPECT_THAT(out, HasSubstr("Error in data in LEVEL7.CMI")) << c.what;
        EXPECT_EQ(command_file, nullptr) << c.what;
    }
    Bytes ok = good;
    EXPECT_EQ(exit_code_of([&] { cmdfile_take(ok.data(), uint32_t(ok.size()), "LEVEL7.CMI"); }), -1);
}

}  // namespace
