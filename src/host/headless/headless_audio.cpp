// The headless sound device: always there (unless a test takes it away), no thread, no
// output; the core moves its buffers on with the virtual clock.
#include "host/backend.h"

namespace {

constexpr uint32_t HEADLESS_RATE = 48000;

bool open(uint32_t* rate) {
    *rate = HEADLESS_RATE;
    return true;
}
void close() {}
void lock() {}
void unlock() {}
uint32_t latency_frames() { return 0; }

}  // namespace

const HostAudioBackend host_headless_audio = {"headless", true, open, close, lock, unlock,
                                              latency_frames};
