// The level's command file: the byte-code programs of its aliens and arenas and the four
// name directories that find them (main programs, enemy types, init programs, arenas).
//
// The body is read whole into level memory once per level.  Every address inside it is a
// 32-bit offset from its first byte, 0 for none.  A directory is a count and entries of
// [length][name and its NUL][offset]; an arena record is two sound names of the same
// [length][name] form and a program offset.  The loader walks all four directories and
// every arena record once, so the lookups below never read outside the body; a damaged
// file ends the game with "Error in data in" and its name.  An arena entry whose offset
// is 0 has no record: the arena has no sounds and no program.
#pragma once

#include <cstddef>
#include <cstdint>

#include "aliens/alienrec.h"

constexpr uint32_t CMD_HEAD_SIZE = 16;
constexpr int CMD_DIRECTORIES = 4;
// Sound names of arena records are taken into buffers of this size with their NUL; a
// longer name is cut.
constexpr int CMD_SOUND_NAME_SIZE = 12;

enum CmdDirectory : int {
    CMD_DIR_PROGRAMS = 0,
    CMD_DIR_ENEMIES = 1,
    CMD_DIR_INITS = 2,
    CMD_DIR_ARENAS = 3,
};

// Address and byte count of the loaded body; null and 0 outside a level.
extern uint8_t* command_file;
extern uint32_t command_file_size;

// Reads path (cache name "TLEVEL.CMI" in the install modes that copy level files) into
// level memory, checks it and makes it the command file.
void cmdfile_load(const char* path);
// Takes a body already in memory (size bytes at body, which must outlive its use); source
// names it in the error message.  Any damage is fatal.
void cmdfile_take(uint8_t* body, uint32_t size, const char* source);
// Forgets the file (the level area is emptied).
void cmdfile_forget();
// The name the body was taken under ("" while none is loaded).
const char* cmdfile_source();

// The directories, by walking; null while no file is loaded.
uint8_t* cmdfile_program_dir();
uint8_t* cmdfile_enemy_dir();
uint8_t* cmdfile_init_dir();
uint8_t* cmdfile_arena_dir();
// Bytes from a directory's start to the end of the body (0 for null).
uint32_t cmdfile_dir_extent(const uint8_t* dir);

// The offset of the first entry of directory dir named exactly name; false when none.
bool cmdfile_find(CmdDirectory dir, const char* name, uint32_t* offset_out);
// Directory 1 or 3: the program's address (body + offset), or 0 when not listed.
CmdAddr cmdfile_program(CmdDirectory dir, const char* name);

// The arena's two sound names; both "" when it is not listed.
void cmdfile_arena_sounds(const char* name, char sound_a[CMD_SOUND_NAME_SIZE], char sound_b[CMD_SOUND_NAME_SIZE]);
// The arena's program, 0 when it is not listed or has none.
CmdAddr cmdfile_arena_program(const char* name);

// A command-file address turned into memory: count bytes must lie inside the body; null
// for 0 or anything outside.
const uint8_t* cmd_resolve(CmdAddr address, uint32_t count = 1);

// The text at a command-file address (a name the programs point at), with its NUL, into
// out: cut to size - 1 characters and ended inside the file; "" for 0 or an address
// outside it.  Returns out.
const char* cmd_text(CmdAddr address, char* out, size_t size);

// A list of names as the programs hold them: a count byte, then that many texts of a
// length byte (counting the NUL) and the text.  each gets every text in order ("" for a
// length byte of 0, or one whose NUL is not its last byte); the offset just past the list
// is returned, extent when the list runs past it.
template <typename F>
uint64_t cmd_name_list_each(const uint8_t* list, uint64_t extent, F&& each) {
    if (extent < 1) return extent;
    const uint32_t count = list[0];
    uint64_t at = 1;
    for (uint32_t k = 0; k < count; ++k) {
        if (at >= extent) return extent;
        const uint32_t n = list[at];
        if (at + 1 + n > extent) return extent;
        const bool ended = n > 0 && list[at + n] == 0;
        each(ended ? reinterpret_cast<const char*>(list + at + 1) : "");
        at += 1 + n;
    }
    return at;
}
