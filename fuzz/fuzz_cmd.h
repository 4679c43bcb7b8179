// The programs a loaded command file names: directories 1 and 3 and the programs of the
// arena records of directory 4, at most most of them.
#pragma once

#include <cstdint>
#include <string>

#include "aliens/cmdfile.h"
#include "aliens/opcodes.h"

// Walks the three directories in turn with one shared count, so `most` limits the whole call, not
// each directory. Entries whose program address is 0 are passed over uncounted, and an entry that
// would run past the file's end stops only its own directory.
template <typename F>
void fuzz_each_program(int most, F&& each) {
    int given = 0;
    const CmdDirectory dirs[] = {CMD_DIR_PROGRAMS, CMD_DIR_INITS, CMD_DIR_ARENAS};
    const uint8_t* starts[] = {cmdfile_program_dir(), cmdfile_init_dir(), cmdfile_arena_dir()};
    for (int d = 0; d < 3; ++d) {
        const uint8_t* p = starts[d];
        if (!p) return;
        const uint8_t* end = command_file + command_file_size;
        if (p + 4 > end) continue;
        const int32_t count = int32_t(op_le32(p));
        p += 4;
        for (int32_t i = 0; i < count && given < most; ++i) {
            // An entry is a length byte, that many name bytes and a 4-byte offset: with length 2,
            // the offset is at p + 3.
            if (p >= end || p + 1 + p[0] + 4 > end) break;
            const uint32_t n = p[0];
            const std::string name(reinterpret_cast<const char*>(p + 1), n ? n - 1 : 0);
            const uint32_t offset = op_le32(p + 1 + n);
            p += 1 + n + 4;
            const CmdAddr program = dirs[d] == CMD_DIR_ARENAS ? cmdfile_arena_program(name.c_str()) : offset;
            if (program) {
                each(program);
                ++given;
            }
        }
    }
}
