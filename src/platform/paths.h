// The path resolver: every open, delete, rename, listing and folder creation of the game
// goes through here.  Game paths are DOS-style: "\" or "/" separate, names match without
// case, "C:" is the game's per-user folder and DOS wildcards list folders.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The per-user folder that "C:" stands for: $ZUL_USER_DIR, else $XDG_CONFIG_HOME/zul,
// else $HOME/.config/zul; "" when none of them is set.
std::string user_folder();

// The host path of a game path, or "" when it cannot name a file (null, a drive other
// than C:, no per-user folder).  Each component is taken as spelt when it exists, else the
// first name of the folder equal to it without ASCII case (in byte order), else as spelt.
// With for_writing, missing folders on the way (and the per-user folder) are created.
// A path under "C:" may not climb out of the per-user folder: one with a ".." is "".
std::string resolve_path(const char* path, bool for_writing);

// True when a name joined below a folder stays inside it: no ".." component, not
// absolute, no drive other than C:.  Null counts as the empty name.
bool game_name_stays_below(const char* name);

// fopen through the resolver, for the modes r, r+, w, w+, a, a+ (b ignored); modes with
// 'w' or 'a' create the missing parent folders.  Only a regular file opens: a FIFO, device
// or folder in its place fails at once as a missing file (ENOENT).  Reading follows a
// link; a write mode never writes through one: "w" and "a" replace a link in the file's
// place by a new regular file, and "r+" fails on it.
std::FILE* game_fopen(const char* path, const char* mode);
// True when the game path names a symbolic link (its target is not looked at).
bool game_path_is_link(const char* path);
// Removes a file (never a folder); a link is removed, not its target.
bool game_remove(const char* path);
bool game_rename(const char* from, const char* to);
// Creates a folder and any missing parents; true when it exists afterwards.
bool game_make_folder(const char* path);
// Size in bytes and modification time in seconds since 1970 (either may be null).
bool game_file_info(const char* path, uint64_t* size, int64_t* mtime);
// What tells one file from another in its place, or a file from itself once written to.
struct FileIdentity {
    uint64_t device, inode, size;
    int64_t mtime_ns;
    bool operator==(const FileIdentity&) const = default;
};
bool game_file_identity(const char* path, FileIdentity* out);
// A link gets the time itself, never its target.
bool game_set_mtime(const char* path, int64_t mtime);
// The same for a file already open (either may be null).
bool game_stream_info(std::FILE* f, uint64_t* size, int64_t* mtime);
// Bytes from the stream's position to the end of its file, or -1 when that cannot be told.
int64_t game_stream_bytes_left(std::FILE* f);

// DOS wildcard match without ASCII case: "*" any run, "?" one character; a pattern
// ending in ".*" also matches the name without any extension, so "*.*" matches all.
bool wildcard_match(const char* pattern, const char* name);
// The real names in the pattern's folder that match its last component, sorted; "."
// and ".." are never listed.  Empty when the folder is missing.
std::vector<std::string> game_list(const char* pattern);
// Removes the plain files among those game_list(pattern) names: a link is never
// followed nor removed, a folder never entered, and a folder that is itself a link is
// left alone.
void game_remove_plain_files(const char* pattern);
// Removes, in the same way, the temporary files that unfinished rewrites left in folder.
void game_remove_rewrite_leftovers(const char* folder);

// A file the game rewrites: written under a temporary name beside the final one
// (<final name>.zul-part-XXXXXX) and renamed over it by rewrite_commit, so a failure never
// leaves a half-written file under the final name nor destroys the previous one.  A link
// in the final place is replaced itself; its target is never written.
struct RewriteFile {
    std::FILE* file;
    std::string path;       // host path of the final file
    std::string temp_path;  // host path of the temporary file
};

// Opens the temporary file for binary writing, after removing the temporaries that
// earlier unfinished rewrites of the same name left; null (nothing left behind) on failure.
std::FILE* rewrite_open(RewriteFile* rw, const char* path);
// Flushes and gives the written file this modification time; nothing more may be
// written after it.  False on a write error.
bool rewrite_stamp(RewriteFile* rw, int64_t mtime);
// Flushes, syncs, closes and renames over the final name.  False on any failure, with
// the temporary file removed and the previous file untouched.
bool rewrite_commit(RewriteFile* rw);
// The same for a new file: never replaces one already under the final name (false then,
// with that file untouched).
bool rewrite_commit_new(RewriteFile* rw);
// Closes and removes the temporary file.
void rewrite_abort(RewriteFile* rw);
