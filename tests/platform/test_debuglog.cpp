/*
 * Runs the debug log, the notice about it and the fatal error reports, and checks what reaches the
 * screen, standard error and debug.err. The console stands in for the screen, so both streams are
 * read through gtest's capture, and the log is read back as a file. A fatal call would end the
 * program, so it is passed as a function to exit_code_of, which hands back the exit code. Whether
 * the log gets a line hangs on game_state.development_mode. The log file outlives a call, so the
 * tests that loop over cases clear it before each round.
 */
#include "platform/debuglog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/fonttable.h"
#include "platform/game_state.h"
#include "platform/memblock.h"
#include "platform/memmgr.h"
#include "support/test_support.h"

namespace {

constexpr const char* NOTICE = "Debug error messages in debug.err file\n";

class DebugLogTest : public GameTest {
protected:
    // gtest allows one stdout capture at a time, so call this only while the test has no capture
    // of its own open.
    static std::string notice_printed() {
        testing::internal::CaptureStdout();
        debug_log_notice();
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(DebugLogTest, OutsideDevelopmentModeNothingIsWrittenNorAnnounced) {
    // The plain and the formatting call are both made, since each must check the mode.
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

    // The second line is appended: the file is read whole, so a log that started afresh would lose
    // the arena line.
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

// The action is a plain function pointer, so the lambdas in the table must not capture anything.
struct FatalCase {
    const char* name;
    void (*raise)();
    const char* message;
};

// The first three rows check the prefix put before a name; the last passes a finished text, which
// must come out unchanged.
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
            // Without a cleared log the line of the round before would still be in debug.err, and
            // the comparison with a single line would fail.
            debug_log_reset();
            debug_log_delete();  // as at start-up, which also puts the notice on the way out
            game_state.development_mode = development;

            // The capture stays open until exit_code_of has returned, because the notice is
            // printed on the way out, after the message.
            testing::internal::CaptureStdout();
            EXPECT_EQ(exit_code_of(c.raise), 999);
            const std::string out = testing::internal::GetCapturedStdout();
            const std::string line = std::string(c.message) + "\n";
            // On the screen, then the notice on the way out when the log got the line.
            EXPECT_EQ(out, development ? line + NOTICE : line);
            // Outside development mode no file is written, and reading it must give an empty text.
            EXPECT_EQ(read_text_file("debug.err"), development ? line : "");
        }
    }
}

// What a fatal report put where: the screen (the console stands in for it here), standard
// error and the log.
struct Report {
    int code;
    std::string screen, err, log;
};

// Runs one fatal call on a cleared log and gathers its three outputs. The file is removed directly
// and not through debug_log_delete, which would also put the notice on the way out and so into the
// screen text.
Report report_of(void (*raise)()) {
    debug_log_reset();
    std::filesystem::remove("debug.err");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int code = exit_code_of(raise);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    // The order follows the fields of Report: screen before err. Swapping the two strings would
    // still compile.
    return {code, out, err, read_text_file("debug.err")};
}

// The two texts differ by the " (file ...)" ending, which goes to standard error and the log but
// not to the screen.
struct NamedCase {
    const char* name;
    void (*raise)();
    const char* shown;  // the message as the screen shows it
    const char* line;   // what standard error and the log get
};

// The file comes from an argument, from a DataFileInUse in scope, or from the message itself,
// where it must not be added a second time.
const NamedCase named_cases[] = {
    {"find, file given", [] { fatal_find_error_in("CLINK", "RUDERUZA\\LEVEL7\\LEVEL7O.SNI"); }, "Error finding CLINK",
     "Error finding CLINK (file RUDERUZA\\LEVEL7\\LEVEL7O.SNI)"},
    {"find, file in use",
     [] {
         // The object needs a name: an unnamed temporary would be destroyed at the end of its own
         // statement, before the report is made.
         const DataFileInUse in_use("MISC\\OPTIONS.BNI");
         fatal_find_error("SLIDER");
     },
     "Error finding SLIDER", "Error finding SLIDER (file MISC\\OPTIONS.BNI)"},
    {"data, what given", [] { fatal_data_error_in("overlay", "RUDERUZA\\LEVEL7\\LEVEL7O.MTO"); },
     "Error in data in overlay", "Error in data in overlay (file RUDERUZA\\LEVEL7\\LEVEL7O.MTO)"},
    {"ready message, file in use",
     [] {
         // With two files in use the inner one is reported, here LEVEL7O.SNI and not ZULFONT.FTI.
         const DataFileInUse outer("MISC\\ZULFONT.FTI");
         const DataFileInUse inner("RUDERUZA\\LEVEL7\\LEVEL7O.SNI");
         fatal_error("Sounds WIND,RAIN overflow buffersize");
     },
     "Sounds WIND,RAIN overflow buffersize",
     "Sounds WIND,RAIN overflow buffersize (file RUDERUZA\\LEVEL7\\LEVEL7O.SNI)"},
    {"a file the message names already", [] { fatal_data_error("RUDERUZA\\LEVEL7\\LEVEL7.DTI"); },
     "Error in data in RUDERUZA\\LEVEL7\\LEVEL7.DTI", "Error in data in RUDERUZA\\LEVEL7\\LEVEL7.DTI"},
    {"nothing in use",
     [] {
         { const DataFileInUse gone("MISC\\LOAD_7.LBB"); }
         // The block above has ended, so its file is no longer in use and the message gets no
         // ending.
         fatal_error("3 Cooridors not allowed for arena");
     },
     "3 Cooridors not allowed for arena", "3 Cooridors not allowed for arena"},
};

TEST_F(DebugLogTest, FatalMessagesGoToStandardErrorAndTheLogNamingTheirFile) {
    for (const NamedCase& c : named_cases) {
        for (int development : {0, 1}) {
            SCOPED_TRACE(testing::Message() << c.name << " development " << development);
            game_state.development_mode = development;
            const Report r = report_of(c.raise);
            EXPECT_EQ(r.code, 999);
            EXPECT_EQ(r.screen, std::string(c.shown) + "\n");  // the screen keeps the message as it is
            // Standard error gets the line in both modes; the log alone depends on development
            // mode.
            EXPECT_EQ(r.err, std::string(c.line) + "\n");
            EXPECT_EQ(r.log, development ? std::string(c.line) + "\n" : "");
        }
    }
}

TEST_F(DebugLogTest, RunningOutOfMemoryNamesTheFileBeingRead) {
    game_state.development_mode = 1;
    // The pool's own end: the text of the language stays on the screen.
    memory_pool.pool_size_kb = 1024;
    memblock_init();
    const Report pool = report_of([] {
        const DataFileInUse in_use("MISC\\LOAD_7.LBB");
        // 2u << 20 is 2,097,152 bytes, twice the 1024 KB pool, so the request cannot be met.
        level_alloc(2u << 20);
    });
    memblock_free();
    // The pool size is global and would otherwise carry over into later tests.
    memory_pool.pool_size_kb = MEMBLOCK_DEFAULT_KB;
    EXPECT_EQ(pool.code, 999);
    EXPECT_EQ(pool.screen, "OOM\n");
    EXPECT_EQ(pool.err, "OOM (file MISC\\LOAD_7.LBB)\n");
    EXPECT_EQ(pool.log, pool.err);

    // A heap request refused: said on the screen as well, with the file.
    MemResetForTests();
    MemInit(-1);
    const Report heap = report_of([] {
        const DataFileInUse in_use("MISC\\HUGE.LBB");
        // No heap can grant SIZE_MAX bytes. The message prints the size as a signed number, hence
        // the -1 in the expected line.
        MemAllocOrExit(SIZE_MAX, "bm", "readbin.cpp", 216);
    });
    MemResetForTests();
    const std::string line = "No memory for bm (-1 bytes)(readbin.cpp:216) (file MISC\\HUGE.LBB)\n";
    EXPECT_EQ(heap.code, 999);
    EXPECT_EQ(heap.screen, line);
    EXPECT_EQ(heap.err, line);
    EXPECT_EQ(heap.log, line);
}

// A screen that raises a second fatal error while it shows the first.
std::vector<std::string> screens_shown;
// Raises the second error from inside the first one's screen. If that error opened a screen again,
// it would come straight back here and recurse without end.
void screen_that_fails(const char* text) {
    screens_shown.push_back(text);
    fatal_data_error("LEVEL1.DTI");
}

TEST_F(DebugLogTest, FatalErrorDuringTheErrorScreenIsLoggedWithoutASecondScreen) {
    game_state.development_mode = 1;
    // The list is global, so what an earlier run left would spoil the count below.
    screens_shown.clear();
    error_screen = screen_that_fails;
    testing::internal::CaptureStdout();
    EXPECT_EQ(exit_code_of([] { fatal_open_error("MISC\\OPTIONS.BNI"); }), 999);
    // The text is dropped, but the capture must be closed before another can be opened.
    testing::internal::GetCapturedStdout();
    // An assertion that stops the test, because the next line reads element 0.
    ASSERT_EQ(screens_shown.size(), 1u);
    EXPECT_EQ(screens_shown[0], "Error opening/accessing MISC\\OPTIONS.BNI");
    // Both are logged: the first beside its screen, the second in place of one.
    EXPECT_EQ(read_text_file("debug.err"), "Error opening/accessing MISC\\OPTIONS.BNI\nError in data in LEVEL1.DTI\n");
}

}  // namespace
