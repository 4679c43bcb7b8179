// Shared helpers of the test programs: a fresh folder per test, a clean headless host,
// and the end of the program caught as an exception.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

// Thrown by the exit hook in place of ending the process.
struct ProgramExit {
    int code;
};

// A copy of a field, for the checks: gtest's comparisons bind references, and a field of a
// packed record may be misaligned.
template <typename T>
constexpr T by_value(T v) {
    return v;
}

// Runs body and returns the exit code it ended the program with, or -1 when it returned.
template <typename F>
int exit_code_of(F&& body) {
    try {
        body();
    } catch (const ProgramExit& e) {
        return e.code;
    }
    return -1;
}

// The whole program, start-up to shutdown, with its window told to close at once: it must
// return 0 rather than exit (what it printed goes with the failure).
void run_program_until_window_closes();

// Every test in its own empty current folder, with the headless host reset, the game
// state cleared and the exit hook installed.
class GameTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::filesystem::path dir;

private:
    std::filesystem::path old_dir;
    std::optional<std::string> saved_user_dir;
};

// Reads what is left of a stream and closes it ("<none>" for a null stream).
std::string read_stream(std::FILE* f);

// Reads a whole file as text ("" when missing).
std::string read_text_file(const std::filesystem::path& path);
// Writes bytes as the whole file, making its parent folders.
void put_file(const std::filesystem::path& path, const std::string& bytes);

// Runs xdotool with these arguments: its first line of output ("ok" when it printed
// nothing), or "" when it failed or did not end within ten seconds (a wait for a window
// that never comes).
std::string xdotool(const std::string& args);
// Whether the SDL backend shows a real X window (SDL_VIDEODRIVER=x11 with a DISPLAY) and
// xdotool is there to type into it.
bool x_window_and_xdotool();
