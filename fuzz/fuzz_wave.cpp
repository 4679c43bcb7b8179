// The WAVE reader on any input: registered as a sample, played and mixed.
#include <cstdint>

#include "fuzz_harness.h"
#include "host/headless/headless.h"
#include "platform/sound.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_begin(1, 0);
    voices_init(1);
    // A data error ends the run, not the sound: the fatal exit's releases are not wanted.
    exit_steps_clear();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int32_t flags = size > 0 ? (data[0] & SAMPLE_LOOP) : 0;
    SoundSample* s = SndAddSample("FUZZ", data, uint32_t(size), 0x7FFF, flags);
    if (s) {
        SndPlayRate(s, s->frequency);
        SndPlaySample(s);  // a duplicate
        int16_t out[2 * 300];
        headless_sound_mix(out, 300, 44100);
    }
    SndStopAll();
    SndFreeAllSamples();
    return 0;
}
