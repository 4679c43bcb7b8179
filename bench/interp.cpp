// The command interpreter's cost: 400 records each running a block of 50 commands a frame
// (variables, flags, conditions with tails, table jumps), against a loop that only decodes
// the same bytes through the opcode table (goal: within 3x of it).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "aliens/alienrec.h"
#include "aliens/cmdfile.h"
#include "aliens/opcodes.h"
#include "aliens/tr_alcmd.h"
#include "datakit/cmdasm.h"
#include "platform/framepace.h"

namespace {

// Ten commands, five times over, then the end byte.
const char* const TEN = R"(add $2.0 1 | set $2.1 2.5 | ifvar $2.0 lt -1 goto far | fset %2.3 | ftoggle %2.4
ifflag %2.3 tail9 | iftime 100000 goto far | vjump $2.2 [far far] | ifdist lt -1 goto far | addrate $2.2 1
)";

datakit::Bytes program_body() {
    std::string source = ".main \"A$B\" prog\nprog:\n";
    for (int i = 0; i < 5; ++i) source += TEN;
    source += "end\nfar: stop\n";
    const datakit::CmdAssembly a = datakit::assemble_commands(source, "BENCH.CMI");
    if (!a.ok) {
        std::fprintf(stderr, "%s\n", a.error.c_str());
        std::abort();
    }
    return a.body;
}

struct Setup {
    datakit::Bytes body = program_body();
    CmdAddr start = 0;
    Setup() {
        cmdfile_take(body.data(), uint32_t(body.size()), "BENCH.CMI");
        cmdfile_find(CMD_DIR_PROGRAMS, "A$B", &start);
        alien_pool_reset();
        for (AlienRecord& a : alien_pool) {
            a.live = 1;
            a.resume_point = start;
            a.variables[2] = 3.0f;  // past the table jump's two entries
        }
        frame_timing.frame_time = 1.0f / 30.0f;
        frame_timing.frame_ticks = 1;
    }
};

void BM_Run400Records50Commands(benchmark::State& state) {
    Setup s;
    for (auto _ : state) {
        for (AlienRecord& a : alien_pool) alien_run_commands(&a);
        benchmark::ClobberMemory();
    }
    if (alien_pool[0].resume_point != s.start) state.SkipWithError("the program did not stay in its block");
    state.SetItemsProcessed(int64_t(state.iterations()) * ALIEN_POOL_SIZE * 50);
    cmdfile_forget();
}
BENCHMARK(BM_Run400Records50Commands);

// The bound: the same 400 x 50 commands only decoded through the table.
void BM_Decode400Records50Commands(benchmark::State& state) {
    Setup s;
    for (auto _ : state) {
        uint32_t ends = 0;
        for (const AlienRecord& a : alien_pool) {
            uint32_t pc = a.resume_point;
            for (;;) {
                const uint8_t op = command_file[pc++];
                if (op == CMD_END) break;
                uint8_t fault = 0;
                pc = op_skip(command_file, command_file_size, pc, op, &fault);
                if (fault) break;
            }
            ends += pc;
        }
        benchmark::DoNotOptimize(ends);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * ALIEN_POOL_SIZE * 50);
    cmdfile_forget();
}
BENCHMARK(BM_Decode400Records50Commands);

}  // namespace
