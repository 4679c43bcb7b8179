// The sound bank readers on any input: as the level's bank (its samples and raw blocks)
// and as the overlay-sound file, whose first two entries are streamed and registered.
#include <cstdint>
#include <cstring>

#include "fuzz_harness.h"
#include "platform/sound.h"
#include "platform/soundset.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_begin(1, 2048);
    voices_init(1);
    // A data error ends the run, not the sound: the fatal exit's releases are not wanted.
    exit_steps_clear();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fuzz_put_input("FUZZ.SNI", data, size)) return 0;
    level_area_reset();
    fuzz_run([] {
        level_bank_load("FUZZ.SNI", "tlevel.sni");
        for (uint32_t i = 0; i < level_bank.count && i < 8; ++i) {
            char name[SOUND_BANK_NAME_SIZE + 1] = {};
            std::memcpy(name, level_bank.data + 20 + i * SOUND_BANK_ENTRY_SIZE, SOUND_BANK_NAME_SIZE);
            uint8_t* block = nullptr;
            uint32_t bytes = 0;
            level_bank_find_data(name, &block, &bytes);
            volatile uint32_t sum = 0;
            for (uint32_t k = 0; k < bytes; ++k) sum = sum + block[k];
        }
    });
    SndFreeAllSamples();
    fuzz_run([] {
        overlay_sounds_open("FUZZ.SNI", "tlevel.sno");
        char names[2][SOUND_BANK_NAME_SIZE + 1] = {};
        for (uint32_t i = 0; i < overlay_sounds.count && i < 2; ++i)
            std::memcpy(names[i], overlay_sounds.directory + i * SOUND_BANK_ENTRY_SIZE, SOUND_BANK_NAME_SIZE);
        overlay_sounds_select(names[0], names[1]);
        for (int pieces = 0; overlay_sounds_stream() && pieces < 20; ++pieces) {
        }
    });
    overlay_sounds_close();
    SndFreeAllSamples();
    return 0;
}
