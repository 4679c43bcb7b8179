// Copies in SCRATCH that an earlier run of the game left damaged, through the real level
// start: made again where a reader's check refuses them, named and deleted where the damage
// shows only once the level has begun.
#include <gmock/gmock.h>

#include <strings.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/zulfopen.h"
#include "world/level_fixture.h"
#include "world/world_support.h"

namespace fs = std::filesystem;

namespace {

using testing::HasSubstr;

class CachedCopyLevelTest : public DemoLevelTest {
protected:
    static void start() {
        config.skill = 1;
        game_state.play_position = 0;
        game_state.level_timer = 1000.0f;
        world_install();
        start_level(0);
    }
    // What a run leaves in SCRATCH: the level started and ended in the install mode.
    void earlier_run(int mode) {
        fs::remove_all(dir / "hd");
        config.hduse = mode;
        cache_state_reset();
        start();
        end_level();
        cache_state_reset();  // what follows is a new run
    }
    // The copy of that name, spelt in SCRATCH as the reader that made it spelt it.
    fs::path copy_named(const std::string& name) const {
        for (const auto& e : fs::directory_iterator(dir / "hd" / "SCRATCH"))
            if (strcasecmp(e.path().filename().c_str(), name.c_str()) == 0) return e.path();
        return {};
    }
    // After a start that ended the program half way.
    static void clear_failed_start() {
        SndFreeAllSamples();
        level_area_reset();
    }
    // The level starts, its copy made again from the source on the way.
    static void expect_start_with_copy_remade(const fs::path& copy, const std::string& source) {
        const Ending e = ending_of([] { start(); });
        EXPECT_EQ(e.code, -1) << e.out;
        if (e.code != -1) {
            clear_failed_start();
            return;
        }
        EXPECT_EQ(read_text_file(copy), source);
        EXPECT_EQ(arena_count, 4);
        end_level();
    }
};

// New bytes for a copy, as a fault of the disk leaves them: its size and time unchanged
// (a development run would remake a copy whose time differs from its source's).
void damage(const fs::path& copy, const std::string& bytes) {
    const auto time = fs::last_write_time(copy);
    put_file(copy, bytes);
    fs::last_write_time(copy, time);
}

// Everything behind the size prefix and the name that the copy check reads.
void damage_behind_the_name(const fs::path& copy) {
    std::string bytes = read_text_file(copy);
    for (size_t i = 20; i < bytes.size(); ++i) bytes[i] = 0x7F;  // every count and offset far too large
    damage(copy, bytes);
}

TEST_F(CachedCopyLevelTest, ACopyWhoseContentsFailIsMadeAgainAndTheLevelStarts) {
    const struct {
        int mode;
        const char* copy;
        const char* source;  // under the demo folder
    } cases[] = {
        {2, "TLEVEL.MTO", "RUDERUZA/LEVEL7/LEVEL7O.MTO"},   {2, "TLEVEL.SNO", "RUDERUZA/LEVEL7/LEVEL7O.SNI"},
        {4, "TLEVEL.MTO", "RUDERUZA/LEVEL7/LEVEL7O.MTO"},   {4, "TLEVEL.SNO", "RUDERUZA/LEVEL7/LEVEL7O.SNI"},
        {4, "TLEVEL.DTI", "RUDERUZA/LEVEL7/LEVEL7.DTI"},    {4, "TLEVEL.MTI", "RUDERUZA/LEVEL7/LEVEL7S.MTI"},
        {4, "TLEVEL.SNI", "RUDERUZA/LEVEL7/LEVEL7S.SNI"},   {4, "TLEVEL.CMI", "RUDERUZA/LEVEL7/LEVEL7.CMI"},
        {4, "RUDERUZA.SNI", "RUDERUZA/RUDERUZA.SNI"},       {4, "RURIDEZI.BNI", "RUDERUZA/RURIDEZI.BNI"},
    };
    // The copy check takes no copy shorter than 256 bytes; bytes behind a blob's contents
    // are not read, so the command file grows by some to be taken from its copy.
    const fs::path cmi = level_file("LEVEL7.CMI");
    put_file(cmi, read_text_file(cmi) + std::string(256, '\0'));
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.copy << " mode " << c.mode);
        earlier_run(c.mode);
        const fs::path copy = copy_named(c.copy);
        ASSERT_FALSE(copy.empty());
        const std::string source = read_text_file(dir / c.source);
        damage_behind_the_name(copy);
        ASSERT_NE(read_text_file(copy), source);
        expect_start_with_copy_remade(copy, source);
    }
}

// The overlay files' readers look at a sound's entry or a block's size only when they come
// to it, so a source may hold a damaged one it never uses.  A copy of an earlier run is
// still looked at whole when it is opened: one whose directory points outside it is made
// again before the level starts.
TEST_F(CachedCopyLevelTest, ACopyWhoseDirectoryPointsOutsideItIsMadeAgain) {
    const struct {
        const char* copy;
        const char* source;
        uint32_t directory, entry_size, offset_at;  // where the entries lie and their offset field
    } cases[] = {
        {"TLEVEL.SNO", "RUDERUZA/LEVEL7/LEVEL7O.SNI", 24, 24, 16},
        {"TLEVEL.MTO", "RUDERUZA/LEVEL7/LEVEL7O.MTO", 24, 12, 8},
    };
    for (const auto& c : cases) {
        for (int mode : {2, 4}) {
            SCOPED_TRACE(testing::Message() << c.copy << " mode " << mode);
            earlier_run(mode);
            const fs::path copy = copy_named(c.copy);
            ASSERT_FALSE(copy.empty());
            const std::string source = read_text_file(dir / c.source);
            std::string bytes = read_text_file(copy);
            const uint32_t count = read_le32(reinterpret_cast<const uint8_t*>(bytes.data()) + 20);
            ASSERT_GE(count, 2u);
            // The last entry far past the end.
            const uint32_t far = 0xFFFFFF00u;
            std::memcpy(&bytes[c.directory + (count - 1) * c.entry_size + c.offset_at], &far, 4);
            damage(copy, bytes);
            expect_start_with_copy_remade(copy, source);
        }
    }
}

TEST_F(CachedCopyLevelTest, DamageFoundOnceTheLevelRunsNamesTheCopyAndTheNextStartMakesItAgain) {
    earlier_run(2);
    const fs::path copy = copy_named("TLEVEL.MTO");
    ASSERT_FALSE(copy.empty());
    // PLAZA's block, streamed as the level starts: the first word of the block (the offset
    // of its sound table) far past its end.
    std::string bytes = read_text_file(copy);
    const uint32_t count = read_le32(reinterpret_cast<const uint8_t*>(bytes.data()) + 20);
    uint32_t block = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const char* entry = bytes.data() + 24 + 12 * i;
        if (std::strncmp(entry, "PLAZA", 8) == 0) block = read_le32(reinterpret_cast<const uint8_t*>(entry) + 8);
    }
    ASSERT_NE(block, 0u);
    const uint32_t far = 0xFFFFFF00u;
    std::memcpy(&bytes[block + 4], &far, 4);
    damage(copy, bytes);

    const Ending e = ending_of([] { start(); });
    EXPECT_EQ(e.code, 999);
    EXPECT_THAT(e.out, HasSubstr(std::string("Error in data in ") + config.hddata + "\\SCRATCH\\TLEVEL.mto"));
    EXPECT_FALSE(fs::exists(copy));
    clear_failed_start();

    cache_state_reset();  // the next start
    const Ending again = ending_of([] { start(); });
    ASSERT_EQ(again.code, -1) << again.out;
    EXPECT_EQ(read_text_file(copy_named("TLEVEL.MTO")), read_text_file(dir / "RUDERUZA/LEVEL7/LEVEL7O.MTO"));
    end_level();
}

// The overlay file's block sizes are read with a message that names no file: the screen
// keeps it, the line on standard error names the file.
TEST_F(CachedCopyLevelTest, ShortBlockSizeKeepsItsMessageAndNamesTheFileBesideIt) {
    config.hduse = 1;
    std::string bytes = read_text_file(level_file("LEVEL7O.MTO"));
    const uint32_t end = uint32_t(bytes.size() - 2);
    std::memcpy(&bytes[24 + 8], &end, 4);  // the first block two bytes before the end
    put_file(level_file("LEVEL7O.MTO"), bytes);
    testing::internal::CaptureStderr();
    const Ending e = ending_of([] {
        overlay_open("RUDERUZA\\LEVEL7\\LEVEL7O.MTO", "TLEVEL.mto");
        overlay_reserve();
    });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(e.code, 999);
    EXPECT_EQ(e.out, "Error in data in overlay\n");
    EXPECT_EQ(err, "Error in data in overlay (file RUDERUZA\\LEVEL7\\LEVEL7O.MTO)\n");
    overlay_close();
}

}  // namespace
