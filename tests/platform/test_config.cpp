// The configuration file: reading its lines, the path order, and rewriting it.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "datakit/cfgfile.h"
#include "platform/config.h"
#include "platform/fatalexit.h"
#include "platform/game_state.h"
#include "support/test_support.h"

namespace {

// Runs the configuration reader and writer on real files and checks the global config block
// against config_defaults, a saved copy or single expected values. The usual path is to put a file
// in place or point the zul_cfg variable at one, call config_read, change fields in config, call
// config_write and look at the text or read it back. The read has to come before the write,
// because it fills config and settles which place the write goes back to. The last tests check the
// key table behind both directions, the clean-up at exit and the demo's own file.
class ConfigTest : public GameTest {
protected:
    // Reads a file of these lines from the current folder.
    void read_text(const std::string& text) {
        // The file goes to the current folder, the last place looked in, so this helper only takes
        // effect while neither the variable nor the user folder offers a file.
        put_file(dir / "ZUL.CFG", text);
        config_read();
    }
    // Compares the whole block byte by byte, so a line that changes some field the test did not
    // think of is noticed too. Floats have to match in their bits, not just in value.
    static bool all_defaults() { return std::memcmp(&config, &config_defaults, sizeof config) == 0; }
};

TEST_F(ConfigTest, LinesAndTheirEffect) {
    // 200 characters is more than the cddata field accepts; the case using it expects the line to
    // be dropped whole, not stored cut short.
    const std::string long_folder(200, 'f');
    // The comment is 309 characters long and ends in something that looks like a setting. A reader
    // that took the rest of a long line as a new line would set hduse to 5.
    const std::string long_comment = "; " + std::string(300, 'x') + "hduse=5";
    struct Case {
        const char* what;
        std::string text;
        // A pointer to member, so one loop can check and restore whichever field a case names.
        int32_t ConfigValues::*field;  // null: the whole block stays at its defaults
        int32_t value;
    } cases[] = {
        {"equals after the key", "hduse=4\n", &ConfigValues::hduse, 4},
        {"blanks around the equals", "hduse = 4\n", &ConfigValues::hduse, 4},
        {"capitals, indented, a comment", " HDUSE = 4 ; x\n", &ConfigValues::hduse, 4},
        {"tabs and a CRLF end", "\thduse\t=\t4\r\n", &ConfigValues::hduse, 4},
        {"no end of line at the end", "hduse = 4", &ConfigValues::hduse, 4},
        {"0 is install mode 6", "hduse = 0\n", &ConfigValues::hduse, 6},
        {"the last line counts", "hduse = 4\nhduse = 3\n", &ConfigValues::hduse, 3},
        {"hexadecimal", "SoundFX = 0x20\n", &ConfigValues::sound_fx, 32},
        {"octal", "SoundFX = 010\n", &ConfigValues::sound_fx, 8},
        {"not a number reads as 0", "SoundFX = loud\n", &ConfigValues::sound_fx, 0},
        {"bool t...", "JoyOn = true\n", &ConfigValues::joy_on, 1},
        {"bool T", "JoyOn = T\n", &ConfigValues::joy_on, 1},
        {"bool 1 is not T", "MouseOn = 1\n", &ConfigValues::mouse_on, 0},
        {"bool FALSE", "MouseOn = FALSE\n", &ConfigValues::mouse_on, 0},
        {"a long line is one line", "hduse = 4 ;" + std::string(2000, 'y') + "\n", &ConfigValues::hduse, 4},
        {"the rest of a long line is no line", long_comment + "\n", nullptr, 0},
        {"a long line's value cut short is skipped", "hduse = " + std::string(1200, '1') + "\n", nullptr, 0},
        {"a long line whose kept part holds the value", "SoundFX = 50" + std::string(2000, ' ') + "\n",
         &ConfigValues::sound_fx, 50},
        {"the same, blanks then a comment", "SoundFX = 50" + std::string(1100, '\t') + "; " + std::string(900, 'x') + "\n",
         &ConfigValues::sound_fx, 50},
        {"the same, a CRLF end", "hduse = 4" + std::string(1500, ' ') + "\r\n", &ConfigValues::hduse, 4},
        {"a long line's value goes on after blanks", "hduse = 4" + std::string(1500, ' ') + "4\n", nullptr, 0},
        {"install mode out of range", "hduse = 7\n", nullptr, 0},
        {"negative install mode", "hduse = -1\n", nullptr, 0},
        {"key code 128", "KeyLeft = 128\n", nullptr, 0},
        {"key code -1", "KeyFire = -1\n", nullptr, 0},
        {"brightness 8", "Brightness = 8\n", nullptr, 0},
        {"skill 3", "Skill = 3\n", nullptr, 0},
        {"volume 101", "SoundMusic = 101\n", nullptr, 0},
        {"a number past 32 bits", "hduse = 4294967300\n", nullptr, 0},
        {"a line starting with a digit", "4hduse = 4\n", nullptr, 0},
        {"a line starting with =", "=hduse 4\n", nullptr, 0},
        {"a comment", ";hduse = 4\n", nullptr, 0},
        {"no equals", "hduse 4\n", nullptr, 0},
        {"the key alone", "hduse\n", nullptr, 0},
        {"nothing after the equals", "hduse =  \n", nullptr, 0},
        {"an unknown key", "NoSuchKey = 4\nhdus = 4\nhduse4 = 4\n", nullptr, 0},
        {"an over-long string", "cddata = " + long_folder + "\n", nullptr, 0},
        {"axis letters one too long", "JoyWAxesMap = ABCDEFG\n", nullptr, 0},
        {"an empty file", "", nullptr, 0},
    };
    // The cases share one config block and run in order. Each must leave it at the defaults, or
    // the next would be blamed for what an earlier one changed.
    for (const Case& c : cases) {
        read_text(c.text);
        if (c.field) {
            EXPECT_EQ(config.*c.field, c.value) << c.what;
            // The expected change is undone before the comparison below, so that check covers the
            // other fields: a line that sets hduse must set nothing else.
            config.*c.field = config_defaults.*c.field;
        }
        EXPECT_TRUE(all_defaults()) << c.what;
    }
    // Values of the other kinds.
    read_text("KeyLeft = 127\nJoyWAxesMap = ABCDEF\ncddata = /data/zul  ; the CD\nMouseWXScale = 2.5\n"
              "SoundID = 0x12ab\nSoundPort = -1\nJoyMinX = 4294967296\nJoyMaxX = -5000000000\n"
              "JoyMinY = 0xFFFFFFFF\nSoundIDX = 0x1FFFFFFFF\nKeyFire = 0x7F\n");
    // Key codes run up to 127, and 128 was refused above. KeyFire gets the same 127 from 0x7F, so
    // hexadecimal works for key codes as well.
    EXPECT_EQ(config.keys[BIND_LEFT], 127);
    EXPECT_EQ(config.keys[BIND_FIRE], 127);
    EXPECT_STREQ(config.joy_w_axes_map, "ABCDEF");
    EXPECT_STREQ(config.cddata, "/data/zul");
    EXPECT_EQ(config.mouse_w_x_scale, 2.5f);
    EXPECT_EQ(config.sound_id, 0x12ABu);
    // This field is unsigned: -1 is accepted and kept as its 32-bit pattern, while the signed
    // fields below stop at their limits.
    EXPECT_EQ(config.sound_port, 0xFFFFFFFFu);
    // Numbers are read as 32-bit ones: too large ones stop at the limit.
    EXPECT_EQ(config.joy_min_x, INT32_MAX);
    // -5000000000 lies below -2147483648 and stops there. The same rule makes hduse = 4294967300
    // harmless above: cut to 32 bits it would be a valid 4, but stopped at the limit it is out of
    // range and skipped.
    EXPECT_EQ(config.joy_max_x, INT32_MIN);
    // 0xFFFFFFFF fits 32 bits but not a signed field, so it becomes 2147483647 and does not wrap
    // round to -1.
    EXPECT_EQ(config.joy_min_y, INT32_MAX);
    EXPECT_EQ(config.sound_idx, INT32_MAX);
}

// Files are added from the weakest place to the strongest and the earlier ones stay, so each read
// shows that the new place wins over those before it. config_source tells the place: 3 current
// folder, 2 user folder, 1 variable, 0 none.
TEST_F(ConfigTest, FileIsLookedForInTheVariableThenTheUserFolderThenHere) {
    put_file(dir / "ZUL.CFG", "hduse = 3\n");
    config_read();
    EXPECT_EQ(config_source, 3);
    EXPECT_EQ(config.hduse, 3);
    put_file(dir / "user" / "ZUL.CFG", "hduse = 4\n");
    config_read();
    EXPECT_EQ(config_source, 2);
    EXPECT_EQ(config.hduse, 4);
    put_file(dir / "elsewhere" / "game.cfg", "hduse = 5\n");
    setenv("zul_cfg", (dir / "elsewhere" / "game.cfg").c_str(), 1);
    config_read();
    EXPECT_EQ(config_source, 1);
    EXPECT_EQ(config.hduse, 5);
    // A variable naming no file: the next place counts.
    setenv("zul_cfg", (dir / "nothing.cfg").c_str(), 1);
    config_read();
    EXPECT_EQ(config_source, 2);
    std::filesystem::remove_all(dir / "user");
    std::filesystem::remove(dir / "ZUL.CFG");
    // A value that is not the default, set by hand: with no file left to read, config_read must
    // still put the whole block back to the defaults and not keep what was there.
    config.hduse = 1;
    config_read();
    EXPECT_EQ(config_source, 0);
    EXPECT_TRUE(all_defaults());
}

// cddata, hddata and hduse are written even at their defaults; other keys appear only when they
// differ. The exact text is compared, so the header, the blank line and the order of the keys
// count.
TEST_F(ConfigTest, AllDefaultsWriteTheHeaderAndTheAlwaysWrittenLines) {
    config_read();
    config_write();
    EXPECT_EQ(read_text_file(dir / "ZUL.CFG"),
              "; ZUL Configuration file automatically generated by ZUL\n\ncddata = \nhddata = \nhduse = 2\n");
    // config_text gives the same text without touching the disk, which lets later tests compare a
    // file with it.
    EXPECT_EQ(config_text(), read_text_file(dir / "ZUL.CFG"));
    // Strings equal to their default but for case are not written.
    std::strcpy(config.joy_w_axes_map, "ab");
    EXPECT_EQ(config_text().find("JoyWAxesMap"), std::string::npos);
}

// The values are chosen at the edges: key codes 0 and 127, skill 2 and brightness 7 are the last
// ones the reader accepts. 0.25 and 1.0 are exact in binary, so the byte comparison at the end is
// not upset by rounding in the text.
TEST_F(ConfigTest, WriteThenReadGivesTheSameValues) {
    config_read();
    std::strcpy(config.cddata, "/media/cd");
    std::strcpy(config.hddata, "C:\\games\\zul");
    config.hduse = 4;
    config.sound_id = 0xDEADBEEF;
    config.sound_idx = -7;
    config.sound_fx = 30;
    config.joy_on = 1;
    config.mouse_on = 0;
    config.joy_w_butt_masks[11] = 0x8000;
    std::strcpy(config.mouse_w_axes_map, "BAH");
    config.mouse_w_y_scale = 0.25f;
    config.mouse_y_reversed = 1.0f;
    config.keys[BIND_SIDE_R] = 0;
    config.keys[BIND_ZOOM_OUT] = 127;
    config.skill = 2;
    config.brightness = 7;
    config.force_p_correct = 1;
    // Copied before the write, so a change that config_write made to the block would also show in
    // the comparison.
    const ConfigValues written = config;
    config_write();
    const std::string text = read_text_file(dir / "ZUL.CFG");
    EXPECT_NE(text.find("SoundID = 0xDEADBEEF\n"), std::string::npos) << text;
    EXPECT_NE(text.find("JoyOn = TRUE\n"), std::string::npos) << text;
    EXPECT_NE(text.find("MouseOn = FALSE\n"), std::string::npos) << text;
    EXPECT_NE(text.find("MouseWYScale = 0.25\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("SoundMusic"), std::string::npos) << text;  // at its default
    // Without this the old values would still be in memory, and a key missing from the file could
    // go unnoticed.
    config = config_defaults;
    config_read();
    EXPECT_EQ(std::memcmp(&config, &written, sizeof config), 0);
    // The file was replaced through a temporary one that is gone.
    int files = 0;
    // Adds 1 for a regular file and 0 for a folder, looking only at this level. The single file
    // expected is ZUL.CFG itself.
    for (const auto& e : std::filesystem::directory_iterator(dir)) files += e.is_regular_file();
    EXPECT_EQ(files, 1);
}

TEST_F(ConfigTest, WriteGoesBackToWhereTheFileWasRead) {
    // Read from the user folder: written there.
    put_file(dir / "user" / "ZUL.CFG", "Skill = 2\n");
    config_read();
    config.brightness = 3;
    config_write();
    EXPECT_NE(read_text_file(dir / "user" / "ZUL.CFG").find("Brightness = 3\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "ZUL.CFG"));
    // The variable's path is used when it was set, even with no file there yet.
    setenv("zul_cfg", (dir / "mine.cfg").c_str(), 1);
    // The user folder's file still exists and can be read here, yet the write goes to the path in
    // the variable: where to write does not depend only on which file was found.
    config_read();
    config_write();
    EXPECT_EQ(read_text_file(dir / "mine.cfg"), config_text());
    // A place that cannot be written: the current folder, which the next start reads, as
    // nothing is found before it; said on the console.
    put_file(dir / "plain", "x");
    // plain is a file, so no path below it can be created and the write there is certain to fail.
    setenv("zul_cfg", (dir / "plain" / "ZUL.CFG").c_str(), 1);
    // With the user folder's file left in place, the next start would find that one first and
    // never reach a fallback in the current folder.
    std::filesystem::remove_all(dir / "user");
    config_read();
    testing::internal::CaptureStdout();
    config_write();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Configuration file " + (dir / "plain" / "ZUL.CFG").string() +
                  " could not be written; the settings went to ZUL.CFG\n");
    EXPECT_EQ(read_text_file(dir / "ZUL.CFG"), config_text());
}

TEST_F(ConfigTest, SettingsThatCannotGoWhereTheNextStartReadsAreReportedNotHidden) {
    // In this mode the test expects the message in debug.err as well as on the console.
    game_state.development_mode = 1;
    // A file that reads but cannot be rewritten: the temporary name beside it is too long.
    const std::filesystem::path unwritable = dir / std::string(250, 'c');
    put_file(unwritable, "Skill = 2\n");
    setenv("zul_cfg", unwritable.c_str(), 1);
    config_read();
    ASSERT_EQ(config_source, 1);
    config.skill = 0;
    testing::internal::CaptureStdout();
    config_write();
    const std::string said =
        "Configuration file " + unwritable.string() + " could not be written; the settings are not saved\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), said);
    EXPECT_EQ(read_text_file(dir / "debug.err"), said);
    // The next start reads the old file, so nothing went where it would not look.
    EXPECT_FALSE(std::filesystem::exists(dir / "ZUL.CFG"));
    // Reads Skill = 2 again in place of the 0 set above, which shows that the failed write left
    // the old file whole.
    config_read();
    EXPECT_EQ(config.skill, 2);
}

TEST_F(ConfigTest, ResetKeysPutsBackTheKeyCodesOnly) {
    read_text("KeyLeft = 1\nKeyItemUse = 2\nSkill = 0\n");
    // 99 in every slot, including the weapon keys that no line of the file can set, so a slot the
    // reset leaves out is found.
    for (int32_t& k : config.keys) k = 99;
    config_reset_keys();
    EXPECT_EQ(std::memcmp(config.keys, config_defaults.keys, sizeof config.keys), 0);
    EXPECT_EQ(config.keys[BIND_WEAPON_FIRST], 2);  // the digit keys
    EXPECT_EQ(config.skill, 0);
}

TEST_F(ConfigTest, EveryKeyHasAFieldOfItsOwn) {
    // One entry for each byte of ConfigValues, holding the index of the table entry that claims
    // it, or -1. Two keys sharing even one byte would overwrite each other when read.
    std::vector<int> owner(sizeof(ConfigValues), -1);
    const char* block = reinterpret_cast<const char*>(&config);
    for (int i = 0; i < CONFIG_ENTRY_COUNT; ++i) {
        const ConfigEntry& e = config_table[i];
        // Compared without regard to case because the reader matches keys that way; two names
        // differing only in capitals would be the same key.
        for (int j = 0; j < i; ++j) EXPECT_STRCASENE(e.name, config_table[j].name);
        const size_t offset = size_t(static_cast<const char*>(e.value) - block);
        // Strings carry their own size in the table; the other types each fill a 4-byte number.
        const size_t size = e.type == CONFIG_STRING ? size_t(e.size) : 4;
        // Has to stop the test, as the loop below uses these offsets as indexes into owner.
        ASSERT_LE(offset + size, sizeof(ConfigValues)) << e.name;
        for (size_t b = offset; b < offset + size; ++b) {
            EXPECT_EQ(owner[b], -1) << e.name;
            owner[b] = i;
        }
    }
    // The weapon keys have none.
    const size_t weapons = size_t(reinterpret_cast<const char*>(&config.keys[BIND_WEAPON_FIRST]) - block);
    // Ten codes of 4 bytes, 40 bytes in all, must still be unclaimed: the file cannot change the
    // weapon keys.
    for (size_t b = weapons; b < weapons + 10 * sizeof(int32_t); ++b) EXPECT_EQ(owner[b], -1);
    EXPECT_STREQ(config_table[0].name, "cddata");
    EXPECT_STREQ(config_table[CONFIG_ENTRY_COUNT - 1].name, "D3DOptions");
}

// The clean-up at exit depends on the install mode, so the read must come before fatal_exit. The
// test then expects the copied file in SCRATCH to be gone.
TEST_F(ConfigTest, ReadingSetsUpTheScratchCleanUpOfItsInstallMode) {
    put_file(dir / "SCRATCH" / "COPY.MTO", "x");
    read_text("hduse = 3\n");
    EXPECT_EQ(exit_code_of([] { fatal_exit(999); }), 999);
    EXPECT_FALSE(std::filesystem::exists(dir / "SCRATCH" / "COPY.MTO"));
}

TEST_F(ConfigTest, TheDemoConfigurationPointsAtItsFolder) {
    const std::string text = datakit::config_file_text(datakit::demo_config(dir.string()));
    read_text(text);
    EXPECT_EQ(config.hduse, 6);
    EXPECT_EQ(std::string(config.cddata), dir.string());
    EXPECT_EQ(std::string(config.hddata), dir.string());
    config_write();
    // Writing back what was read gives the same text to the byte, so the demo builder and
    // config_write must agree on order, spacing and which keys are left out.
    EXPECT_EQ(read_text_file(dir / "ZUL.CFG"), text);
}

}  // namespace
