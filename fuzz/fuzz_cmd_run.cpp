// Every program a fuzzed command file names, run for 8 frames on records of the demo
// level's current arena: no program reads outside the file, loops for ever or breaks the
// pool's count.
#include <cstdint>
#include <cstring>
#include <vector>

#include "aliens/allocenm.h"
#include "aliens/cmdfile.h"
#include "aliens/tr_alcmd.h"
#include "datakit/demo.h"
#include "fuzz_cmd.h"
#include "fuzz_harness.h"
#include "platform/framepace.h"
#include "platform/game_state.h"
#include "platform/memmgr.h"
#include "platform/sound.h"
#include "render/colourtree.h"
#include "world/ruderuza.h"

// Loads the demo level once per process, and each input then swaps in its own command file and
// empties the alien pool. Every program starts on a newly allocated alien in the current arena,
// with the pool counted after each frame. Aliens that outlive their 8 frames stay in the arena
// while later programs run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_begin(2, 10230);
    MemInit(0);
    if (!datakit::build_demo(fuzz_temp_dir)) __builtin_trap();
    game_state.data_folder = "RUDERUZA";
    game_state.play_position = 0;
    colour_pool_init();
    voices_init(1);
    world_install();
    aliens_install();
    if (!fuzz_run([] { start_level(0); })) __builtin_trap();
    return 0;
}

namespace {

int pool_count() {
    int n = 0;
    for (int32_t a = 0; a < arena_count; ++a)
        alien_chain_each(&arena_table[a], [&](AlienRecord*) {
            ++n;
            return true;
        });
    // The bound ends the walk if the free list has become a ring: the count then stops at 2 *
    // ALIEN_POOL_SIZE + 1, which the caller's comparison rejects.
    for (AlienHandle h = alien_free_list; h && n <= 2 * ALIEN_POOL_SIZE; h = alien_ref(h)->next) ++n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    // The file in a block of exactly its size.
    std::vector<uint8_t> body(data, data + size);
    if (!fuzz_run([&] { cmdfile_take(body.data(), uint32_t(size), "FUZZ.CMI"); })) return 0;
    alien_pool_reset();
    // pool_count adds these chains to the free list, so a head kept across the reset could count a
    // record twice.
    for (int32_t a = 0; a < arena_count; ++a) arena_table[a].aliens = 0;
    target_override = 0;
    ArenaRecord* arena = arena_ref(damp.current_arena);
    fuzz_each_program(64, [&](CmdAddr program) {
        AlienRecord* alien = alien_alloc(arena);
        if (!alien) return;
        alien->resume_point = program;
        alien->health = 10;
        for (int frame = 0; frame < 8 && alien->resume_point && alien->live; ++frame) {
            frame_timing.frame_time = 1.0f / 32.0f;
            frame_timing.frame_ticks = 1;
            alien_run_commands(alien);
            sweep_dead_aliens(arena);
            // A record must be on an arena's chain or on the free list, so a lost or doubly linked
            // one changes the sum.
            if (pool_count() != ALIEN_POOL_SIZE) __builtin_trap();
        }
    });
    run_commands_once(0, arena, 0);
    cmdfile_forget();
    return 0;
}
