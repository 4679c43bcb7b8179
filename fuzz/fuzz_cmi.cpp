// A command file on any input: checked, then every directory searched for names taken
// from the input itself, the arena records read, and every program the directories name
// walked through the opcode table's decoder command by command.
#include <cstdint>
#include <cstring>
#include <string>

#include "aliens/cmdfile.h"
#include "fuzz_cmd.h"
#include "fuzz_harness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_begin(2, 4096);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t* body = fuzz_level_copy(data, size);
    if (!body) return 0;
    if (!fuzz_run([&] { cmdfile_take(body, uint32_t(size), "FUZZ.CMI"); })) return 0;
    // Names that are in the file: every zero-terminated run of the input.
    volatile uint32_t sum = 0;
    const char* text = reinterpret_cast<const char*>(data);
    for (size_t at = 0, tries = 0; at < size && tries < 64; ++tries) {
        const size_t len = strnlen(text + at, size - at);
        if (at + len >= size) break;
        const std::string name(text + at, len);
        for (int d = 0; d < CMD_DIRECTORIES; ++d) {
            uint32_t offset = 0;
            if (cmdfile_find(CmdDirectory(d), name.c_str(), &offset) && offset && !cmd_resolve(offset)) __builtin_trap();
        }
        char a[CMD_SOUND_NAME_SIZE], b[CMD_SOUND_NAME_SIZE];
        cmdfile_arena_sounds(name.c_str(), a, b);
        sum = sum + uint32_t(strnlen(a, sizeof a)) + uint32_t(strnlen(b, sizeof b));
        if (strnlen(a, sizeof a) == sizeof a || strnlen(b, sizeof b) == sizeof b) __builtin_trap();
        const CmdAddr program = cmdfile_arena_program(name.c_str());
        if (program && !cmd_resolve(program)) __builtin_trap();
        at += len + 1;
    }
    fuzz_each_program(256, [](CmdAddr program) {
        uint32_t pc = program;
        for (int steps = 0; steps < CMD_MAX_PER_CALL && pc < command_file_size; ++steps) {
            const uint8_t op = command_file[pc];
            if (op == CMD_END || !op_table[op].mnemonic) break;
            uint8_t fault = 0;
            const uint32_t end = op_skip(command_file, command_file_size, pc + 1, op, &fault);
            if (end > command_file_size || end <= pc) __builtin_trap();
            if (fault) break;
            pc = end;
        }
    });
    return 0;
}
