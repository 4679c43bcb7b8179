// An animation block on any input, played on a grunt: the input is a 32-bit length, a
// model block of that length (its named-parts word first), then the animation.  Both go
// into a command file of their own; the alien steps the animation looping and once, stops
// at a frame, gives its model back and takes it again, and every vertex stays a number
// read from inside the file.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "aliens/allocenm.h"
#include "aliens/animate.h"
#include "aliens/cmdfile.h"
#include "aliens/drawalien.h"
#include "aliens/models.h"
#include "aliens/setupob.h"
#include "aliens/tr_alcmd.h"
#include "aliens/update.h"
#include "fuzz_harness.h"
#include "platform/framepace.h"
#include "platform/memmgr.h"
#include "platform/readbin.h"
#include "world/levelrec.h"

namespace {

void put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(uint8_t(v >> (8 * k)));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_begin(2, 4096);
    MemInit(0);
    aliens_install();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > (1 << 16)) return 0;
    const uint32_t model_size = read_le32(data);
    if (model_size < 4 || model_size > size - 4) return 0;
    // head, four directories (the enemy types "S" and "M": entry 0 is the sprite model,
    // which an alien of type 0 takes when its model comes back), then the model on 4 and
    // the animation.
    std::vector<uint8_t> file(16, 0);
    put32(file, 0);
    put32(file, 2);
    file.push_back(2);
    file.push_back('S');
    file.push_back(0);
    put32(file, 0);
    file.push_back(2);
    file.push_back('M');
    file.push_back(0);
    const size_t offset_at = file.size();
    put32(file, 0);
    put32(file, 0);
    put32(file, 0);
    while (file.size() % 4) file.push_back(0);
    const uint32_t model_at = uint32_t(file.size());
    file.insert(file.end(), data + 4, data + 4 + model_size);
    while (file.size() % 4) file.push_back(0);
    const uint32_t anim_at = uint32_t(file.size());
    file.insert(file.end(), data + 4 + model_size, data + size);
    for (int k = 0; k < 4; ++k) file[offset_at + size_t(k)] = uint8_t(model_at >> (8 * k));
    uint8_t* body = fuzz_level_copy(file.data(), file.size());
    if (!body) return 0;
    arena_count = 1;
    arena_table = static_cast<ArenaRecord*>(level_alloc(sizeof(ArenaRecord)));
    std::memset(arena_table, 0, sizeof(ArenaRecord));
    damp.current_arena = arena_handle(arena_table);
    alien_pool_reset();
    const bool loaded = fuzz_run([&] {
        cmdfile_take(body, uint32_t(file.size()), "FUZZ.CMI");
        enemy_table_build(cmdfile_enemy_dir(), cmdfile_dir_extent(cmdfile_enemy_dir()), ENEMY_TABLE_SIZE);
    });
    if (loaded && anim_at < file.size()) {
        frame_timing.frame_time = 1.0f / 30.0f;
        frame_timing.frame_step = 1.0f;
        frame_timing.frame_ticks = 1;
        AlienRecord* a = alien_create(arena_table, 0, 0, 0, 1, 1, 0, 0);
        for (int pass = 0; a && pass < 3; ++pass) {
            a->animation = anim_at;
            a->anim_frame = -1;
            a->anim_time = -1.0f;
            a->stop_frame = pass == 2 ? 3 : -1;
            a->anim_rate = pass == 1 ? 300.0f : 30.0f;
            a->flags_a = pass == 0 ? ALIEN_ANIM_LOOPS : 0;
            for (int step = 0; step < 12; ++step) {
                alien_step_animation(a);
                alien_update_transform(a);
            }
            alien_unload_model(a);
            alien_load_model(a);
            // Back with a copy of its own, posed at a frame the animation has.
            if (!a->live || alien_is_sprite(a)) __builtin_trap();
            AnimView view;
            if (alien_anim_view(a, &view) && a->anim_frame >= view.frame_count) __builtin_trap();
            const AlienModel* m = alien_model_of(a);
            const ModelPart* parts = m ? model_parts(*m) : nullptr;
            for (int32_t p = 0; parts && p < m->part_count; ++p) {
                const Vertex* v = mem_ref<Vertex>(parts[p].vertices, uint64_t(parts[p].vertex_count));
                for (int32_t i = 0; v && i < parts[p].vertex_count; ++i) {
                    volatile float x = v[i].x;
                    (void)x;
                }
            }
        }
    }
    for (int32_t i = 0; i < arena_count; ++i)
        alien_chain_each(&arena_table[i], [](AlienRecord* r) {
            if (r->live) alien_remove(r);
            return true;
        });
    models_release_all();
    cmdfile_forget();
    arena_table = nullptr;
    arena_count = 0;
    return 0;
}
