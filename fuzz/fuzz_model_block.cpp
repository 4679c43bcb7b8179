// A model block on any input (its named-parts word first), in level memory as the command
// file holds it: a block that fits its counts is built, copied and freed; one that does
// not is refused by the check and by the build alike, never read past.
#include <cstdint>
#include <cstring>

#include "aliens/models.h"
#include "fuzz_harness.h"
#include "platform/memmgr.h"
#include "platform/readbin.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_begin(2, 4096);
    MemInit(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    uint8_t* copy = fuzz_level_copy(data, size);
    if (!copy) return 0;
    const uint32_t named = read_le32(copy);
    const bool sound = model_block_sound(copy + 4, size - 4, named);
    AlienModel& model = enemy_table[1];
    std::memset(&model, 0, sizeof model);
    std::memcpy(model.name, "FUZZ", 5);
    const bool built = fuzz_run([&] { model_build(copy + 4, size - 4, named, &model, "FUZZ.CMI"); });
    if (built != sound) __builtin_trap();
    if (built) {
        if (model.part_count < 0 || model.part_count > MODEL_MAX_PARTS) __builtin_trap();
        const ModelHandle h = model_copy(&model);
        if (AlienModel* m = model_ref(h)) {
            const ModelPart* parts = model_parts(*m);
            for (int32_t p = 0; parts && p < m->part_count; ++p)
                if (parts[p].vertex_count > 0 && !mem_ref<Vertex>(parts[p].vertices, uint64_t(parts[p].vertex_count)))
                    __builtin_trap();
        }
        model_free(h);
    }
    models_release_all();
    return 0;
}
