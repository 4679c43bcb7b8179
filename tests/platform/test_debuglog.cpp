#include "platform/debuglog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/game_state.h"
#include "support/test_support.h"

namespace {

constexpr const char* NOTICE = "Debug error messages in debug.err file\n";

class DebugLogTest : public GameTest {
protected:
    static std::string notice_printed() {
        testing::internal::CaptureStdout();
        debug_log_notice();
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(DebugLogTest, OutsideDevelopmentModeNothingIsWrittenNorAnnounced) {
    debug_log("Stats arena A1");
    debug_logf("HotGen %s not found", "GRUNT");
    EXPECT_FALSE(std::filesystem::exists("debug.err"));
    EXPECT_EQ(debug_log_count(), 0u);
    EXPECT_EQ(notice_printed(), "");
}

TEST_F(DebugLogTest, DevelopmentRunAppendsLinesAndAnnouncesThem) {
    game_state.development_mode = 1;
    EXPECT_EQ(notice_printed(), "");  // nothing logged yet

    debug_log("Stats arena A1");
    EXPECT_EQ(read_text_file("debug.err"), "Stats arena A1\n");
    EXPECT_EQ(notice_printed(), NOTICE);

    debug_logf("HotGen %s not found", "GRUNT");
    EXPECT_EQ(read_text_file("debug.err"), "Stats arena A1\nHotGen GRUNT not found\n");
    EXPECT_EQ(debug_log_count(), 2u);

    debug_log_delete();
    EXPECT_FALSE(std::filesystem::exists("debug.err"));
}

TEST_F(DebugLogTest, ErrorScreenShowsAgainAfterItCloses) {
    testing::internal::CaptureStdout();
    show_error("first");
    show_error("second");  // would go to the log alone if the first left the screen barred
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "first\nsecond\n");
}

struct FatalCase {
    const char* name;
    void (*raise)();
    const char* message;
};

const FatalCase fatal_cases[] = {
    {"open", [] { fatal_open_error("RUDERUZA\\LEVEL1\\LEVEL1.DTI"); },
     "Error opening/accessing RUDERUZA\\LEVEL1\\LEVEL1.DTI"},
    {"find", [] { fatal_find_error("SNIPERS1"); }, "Error finding SNIPERS1"},
    {"data", [] { fatal_data_error("RUDERUZA\\LEVEL2\\LEVEL2.CMI"); }, "Error in data in RUDERUZA\\LEVEL2\\LEVEL2.CMI"},
    {"ready message", [] { fatal_error("3 Cooridors not allowed for arena"); }, "3 Cooridors not allowed for arena"},
};

TEST_F(DebugLogTest, FatalErrorShowsItsMessageAndEndsWith999) {
    for (const FatalCase& c : fatal_cases) {
        for (int development : {0, 1}) {
            SCOPED_TRACE(testing::Message() << c.name << " development " << development);
            debug_log_reset();
            debug_log_delete();  // as at start-up, which also puts the notice on the way out
            game_state.development_mode = development;

            testing::internal::CaptureStdout();
            EXPECT_EQ(exit_code_of(c.raise), 999);
            const std::string out = testing::internal::GetCapturedStdout();
            const std::string line = std::string(c.message) + "\n";
            // On the screen, then the notice on the way out when the log got the line.
            EXPECT_EQ(out, development ? line + NOTICE : line);
            EXPECT_EQ(read_text_file("debug.err"), development ? line : "");
        }
    }
}

// A screen that raises a second fatal error while it shows the first.
std::vector<std::string> screens_shown;
void screen_that_fails(const char* text) {
    screens_shown.push_back(text);
    fatal_data_error("LEVEL1.DTI");
}

TEST_F(DebugLogTest, FatalErrorDuringTheErrorScreenIsLoggedWithoutASecondScreen) {
    game_state.development_mode = 1;
    screens_shown.clear();
    error_screen = screen_that_fails;
    testing::internal::CaptureStdout();
    EXPECT_EQ(exit_code_of([] { fatal_open_error("MISC\\OPTIONS.BNI"); }), 999);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(screens_shown.size(), 1u);
    EXPECT_EQ(screens_shown[0], "Error opening/accessing MISC\\OPTIONS.BNI");
    EXPECT_EQ(read_text_file("debug.err"), "Error in data in LEVEL1.DTI\n");
}

}  // namespace
