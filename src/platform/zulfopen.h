// Data paths, the hard-disk cache in SCRATCH and the level files: where each data file
// is read from by install mode (configuration hduse), copies of the slow CD files, the
// play order of the levels, the new-game reset and the level countdown.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Play position 0-7 to level number.
extern const int32_t level_order[8];

// The one seed of new games and level starts (and wherever a saved game reseeds).
constexpr uint32_t LEVEL_RANDOM_SEED = 0x5A554C31u;

// Progress of one copy: called with (bytes done, bytes in all).
using CopyProgress = void (*)(uint32_t done, uint32_t total);

// The loading screen, reached through these so this module needs none of it; a null
// member shows nothing.  copy_level_files gives each copy's progress to bar2.
struct LoadProgressHooks {
    void (*begin)(const char* caption, int steps);
    void (*bar1)(int done, int total);
    void (*bar2)(uint32_t done, uint32_t total);
    void (*end)();
};
extern LoadProgressHooks load_progress_hooks;

// The parts of later subsystems that the new-game reset and the level countdown touch;
// their owners fill these in, and a null member is skipped.
struct LevelHooks {
    void (*reset_camera)();  // camera record cleared whole, focal scale 2.4
    void (*reset_play)();    // play record cleared whole, health 100
    void (*stats_begin)(int page);
    int32_t (*breakup_running)();          // non-zero while the end-of-level break-up runs
    uint32_t* (*global_flags)();           // the interpreter's global flag word
    void (*shake_screen)(float amount);    // raises the shake to at least amount
    int (*message_show)(const char* name, int flags, float seconds);
};
extern LevelHooks level_hooks;

// A folder joined with a name: the folder, a backslash when its last character is a
// letter, digit, "$", "_" or "~", then the name.  An empty folder leaves the name as it is.
// A name that would climb out of the folder (a ".." component, absolute, a drive other
// than C:) gives "", which opens nothing; so do the paths below, built on it.
std::string folder_join(const char* folder, const char* name);
std::string save_path(const char* name);     // hddata, "SAVES\", name
// The saved game a death leaves for Continue; the program deletes it when it ends.
std::string last_game_path();                // save_path("LASTGAME") + ".SAV"
std::string scratch_path(const char* name);  // hddata, "SCRATCH\", name
std::string data_path(const char* name);     // hddata in install mode 6, else cddata
std::string hd_path(const char* name);       // hddata
// The start of the base name (after the last "/" or "\") and its first dot, or its last
// character when it has none.
void split_path(const char* path, const char** start_out, const char** dot_out);

std::FILE* data_open(const char* name, const char* mode);   // mode 6 falls back to cddata
std::FILE* hd_open(const char* name, const char* mode);     // hddata first, then data_open
std::FILE* plain_open(const char* name, const char* mode);  // the name unchanged
// SCRATCH is used only while it is a real folder: with a link in its place nothing is
// copied and files are read from their source (the log says so once).  A data error in a
// file read from a copy that was not made in this run names the copy and deletes it, so
// the next start makes it again.
//
// Modes 4 and 5: the copy SCRATCH\<base name>, made when missing; else data_open.
std::FILE* cache_open(const char* name, const char* mode);
// What a reader checks of a file it streams, from its first byte; false: damaged.
using StreamCheck = bool (*)(std::FILE* f);
// Modes 2 to 5: the copy SCRATCH\<cache_name>, remade unless it belongs to name; else
// data_open.  With a check, the stream comes back at its start once the check passed; a
// copy it refuses is made again once (cache_remake), and a file that still fails ends the
// program ("Error in data in" name).  later, when given, looks at what the reader checks
// only when it comes to it (a sound's entry, a block's size): a copy of an earlier run
// that it refuses is made again once too, but any file that still fails comes back as it
// is, for its reader to judge when it uses that part.
std::FILE* cache_open_as(const char* name, const char* cache_name, const char* mode, StreamCheck check = nullptr,
                         StreamCheck later = nullptr);
// cache_open_as in modes 4 and 5, else data_open.
std::FILE* cache_open_level(const char* name, const char* cache_name, const char* mode);
// For a reader that refused what the last open of name gave it: a copy not made in this
// run is deleted and made again from its source, and true says read it once more.  False
// when name was read from its source, or from a copy already made in this run (then the
// source holds the same damage).
bool cache_remake(const char* name);
// Forgets which copies were handed out (tests start clean).
void cache_state_reset();
// Deletes the copy that cache_open (cache_name null) or cache_open_level used for name,
// so the next open makes it again; false when that open used no copy.
bool cache_discard(const char* name, const char* cache_name);
// Make sure the copy exists and is good, copying when needed; progress gets (0, 1) first.
void cache_refresh(const char* name, CopyProgress progress);
void cache_refresh_as(const char* name, const char* cache_name, CopyProgress progress);
// Copies source to dest (game paths) in pieces of 64 KB with progress before each, then
// gives dest the source's modification time.  Any failure is fatal; dest is replaced
// only by a complete copy.
void cache_copy_file(const char* source, const char* dest, CopyProgress progress);
// Modes 3 and 5: deletes the plain files in SCRATCH; the other modes only the leftovers of
// copies that never finished.
void scratch_clean();

void reset_level_state();
void begin_level_briefing(int32_t position);
void copy_level_files(int32_t position);
void level_timer_update();
