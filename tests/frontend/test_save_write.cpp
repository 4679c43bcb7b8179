// Writing a save never loses the previous one: the file is written under a temporary name
// and renamed over the old one, every write checked.  A process killed at any moment of a
// save leaves the old or the new file whole, and a file system that refuses the bytes (a
// full disk) keeps the old file and reports the failure.
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "frontend/menu.h"
#include "frontend/textfmt.h"
#include "platform/text.h"
#include "support/golden.h"

#include "render/view.h"
#include "save_fixture.h"

using datakit::Bytes;

namespace {

class SaveWriteTest : public SaveLevelTest {
protected:
    // A save of the level in play under name, as F2 makes it (no message screen reached).
    bool save_now(const char* name) { return save_level(name); }
    // The files of the saves folder.
    std::vector<std::string> saves_folder() {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir / "hd" / "SAVES")) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The message screen's picture of the save failure text for path, as the view shows it.
    uint64_t failure_screen(const std::string& path) {
        char text[256];
        format_text_item(text, sizeof text, menu_text("SV_FAIL"), {path.c_str()});
        show_message_screen(text);
        return view_hash();
    }
};

// Runs body in a child process and returns its exit status (-1 when it did not exit).
template <typename F>
int in_child(F&& body) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        int code = 99;
        try {
            code = body();
        } catch (...) {
        }
        _exit(code);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST_F(SaveWriteTest, AKillAtAnyMomentOfASaveLeavesTheOldOrTheNewFileWhole) {
    start_demo_level();
    run_until_settled(5);
    // Two states of the game and their files; the key bytes are the same in both, as the
    // generator starts again from the level seed after every save.
    ASSERT_TRUE(save_now("WARMUP"));
    const auto started = std::chrono::steady_clock::now();
    play.health = 60;
    ASSERT_TRUE(save_now("A"));
    const auto took = std::chrono::steady_clock::now() - started;
    play.health = 61;
    ASSERT_TRUE(save_now("B"));
    const Bytes a = save_fixture::read_bytes(host_save("A")), b = save_fixture::read_bytes(host_save("B"));
    ASSERT_NE(a, b);
    const long save_us = std::max<long>(1, long(std::chrono::duration_cast<std::chrono::microseconds>(took).count()));

    std::mt19937 random(20240611);
    int killed_new = 0;
    constexpr int RUNS = 60;
    for (int run = 0; run < RUNS; ++run) {
        put_save("KILL", run % 2 ? b : a);
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Saves without end, the two states in turn, a byte down the pipe after each.
            close(ready[0]);
            for (int i = 0;; ++i) {
                play.health = 60 + (i % 2);
                save_now("KILL");
                const char done = 1;
                if (write(ready[1], &done, 1) != 1) _exit(1);
            }
        }
        close(ready[1]);
        char done;
        ASSERT_EQ(read(ready[0], &done, 1), 1);
        // Somewhere within the next one or two saves.
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<long>(0, 2 * save_us)(random)));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        close(ready[0]);
        const Bytes now = save_fixture::read_bytes(host_save("KILL"));
        ASSERT_TRUE(now == a || now == b) << "run " << run << ": " << now.size() << " bytes";
        EXPECT_EQ(save_check(game_save("KILL").c_str()), 1);
        killed_new += now != (run % 2 ? b : a);
    }
    // Whatever the kills left, the next save of the name writes it whole and clears the
    // temporaries they left.
    play.health = 62;
    ASSERT_TRUE(save_now("KILL"));
    EXPECT_EQ(saves_folder(), (std::vector<std::string>{"A.SAV", "B.SAV", "KILL.SAV", "WARMUP.SAV"}));
    RecordProperty("kills_after_a_new_file", killed_new);
}

// The file system takes only so many bytes of a file (the limit of a full disk): every
// write is checked, so a save that does not fit fails, shows its message and keeps the old
// file, and leaves no temporary behind.
TEST_F(SaveWriteTest, ASaveThatDoesNotFitKeepsTheOldFileAndSaysSo) {
    start_demo_level();
    run_until_settled(5);
    ASSERT_TRUE(save_now("FULL"));
    const Bytes old = save_fixture::read_bytes(host_save("FULL"));
    play.health = 33;
    ASSERT_TRUE(save_now("NEW"));
    const size_t size = save_fixture::read_bytes(host_save("NEW")).size();
    const uint64_t failure = failure_screen(game_save("FULL"));
    for (const size_t limit : {size_t(0), size_t(8), size_t(100), size_t(4096), size - 129, size - 1, size}) {
        SCOPED_TRACE(limit);
        const int status = in_child([&] {
            signal(SIGXFSZ, SIG_IGN);
            rlimit r{};
            getrlimit(RLIMIT_FSIZE, &r);
            r.rlim_cur = limit;
            if (setrlimit(RLIMIT_FSIZE, &r) != 0) return 98;
            view_buffer_clear();
            const int saved = save_now("FULL") ? 1 : 0;
            return saved + (view_hash() == failure ? 2 : 0);
        });
        const bool fits = limit >= size;
        EXPECT_EQ(status, fits ? 1 : 2);
        if (fits) {
            EXPECT_EQ(save_check(game_save("FULL").c_str()), 1);
            EXPECT_NE(save_fixture::read_bytes(host_save("FULL")), old);
        } else {
            EXPECT_EQ(save_fixture::read_bytes(host_save("FULL")), old);
        }
        EXPECT_EQ(saves_folder(), (std::vector<std::string>{"FULL.SAV", "NEW.SAV"}));
        if (fits) put_save("FULL", old);
    }
}

TEST_F(SaveWriteTest, ASaveWhoseFolderCannotBeMadeSaysSo) {
    put_file(dir / "hd" / "SAVES", "a file where the folder would be");
    view_buffer_clear();
    uint8_t thumbnail[SAVE_THUMB_BYTES] = {};
    EXPECT_EQ(save_game(game_save("NOWHERE").c_str(), thumbnail, 1), 0);
    const uint64_t shown = view_hash();
    EXPECT_EQ(shown, failure_screen(game_save("NOWHERE")));
    EXPECT_EQ(read_text_file(dir / "hd" / "SAVES"), "a file where the folder would be");
}

}  // namespace
