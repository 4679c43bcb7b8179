// The headless backend: time stands still until the game waits or a test moves it.
#include "host/headless/headless.h"

#include <algorithm>
#include <cstring>

#include "host/backend.h"

namespace {

// What a reset gives: the clock at 1000 ms and an Intel family 6 with MMX, TSC and FPU.
constexpr uint32_t START_MS = 1000;
constexpr const char* DEFAULT_VENDOR = "GenuineIntel";
constexpr uint32_t DEFAULT_SIGNATURE = 0x0633;
constexpr uint32_t DEFAULT_FEATURES = (1u << 23) | (1u << 4) | 1u;

uint32_t clock_ms = START_MS;
int64_t wall_clock = HEADLESS_WALL_CLOCK;
uint64_t idle_total = 0;
char cpu_vendor[13] = "GenuineIntel";
uint32_t cpu_signature = DEFAULT_SIGNATURE;
uint32_t cpu_features = DEFAULT_FEATURES;

bool video_init() { return true; }
bool window_create(const char*, int, int, bool, bool) { return true; }
void window_focus() {}
void poll_events() {}
void present(const uint8_t*, int, const HostColour*) {}
uint32_t time_ms() { return clock_ms; }
int64_t wall_clock_s() { return wall_clock; }
void idle(uint32_t ms) {
    if (ms == 0) ms = 1;
    clock_ms += ms;
    idle_total += ms;
}
// A cycle counter that follows the virtual clock (100 000 cycles a millisecond, a 100 MHz
// processor whose low 32 bits wrap every 43 seconds),
// so profiles come out the same in every run.
uint64_t cycle_counter() { return uint64_t(clock_ms) * 100000u; }
bool cpuid(uint32_t leaf, uint32_t regs[4]) {
    regs[0] = regs[1] = regs[2] = regs[3] = 0;
    if (leaf == 0) {
        regs[0] = 1;
        std::memcpy(&regs[1], cpu_vendor, 4);      // EBX
        std::memcpy(&regs[3], cpu_vendor + 4, 4);  // EDX
        std::memcpy(&regs[2], cpu_vendor + 8, 4);  // ECX
    } else if (leaf == 1) {
        regs[0] = cpu_signature;
        regs[3] = cpu_features;
    }
    return true;
}
void cursor_visible(bool) {}
void cursor_warp(int, int) {}
void shutdown() {}
const char* video_driver() { return "headless"; }

}  // namespace

const HostBackend host_headless_backend = {
    "headless", video_init, window_create, window_focus, poll_events, present, time_ms,
    wall_clock_s, idle,
    cycle_counter, cpuid, cursor_visible, cursor_warp, shutdown, video_driver,
};

void headless_reset() {
    host_shutdown();
    host_core_reset_faults();
    host_use_headless();
    clock_ms = START_MS;
    wall_clock = HEADLESS_WALL_CLOCK;
    idle_total = 0;
    headless_set_cpu(DEFAULT_VENDOR, DEFAULT_SIGNATURE, DEFAULT_FEATURES);
    headless_input_reset();
}

void headless_set_time(uint32_t ms) { clock_ms = ms; }
void headless_set_wall_clock(int64_t seconds) { wall_clock = seconds; }
void headless_advance_time(uint32_t ms) { clock_ms += ms; }
uint32_t headless_time() { return clock_ms; }
uint64_t headless_idle_total() { return idle_total; }

void headless_post(const HostMessage& msg) { host_core_post(msg); }

void headless_set_cpu(const char* vendor, uint32_t signature, uint32_t features) {
    std::memset(cpu_vendor, 0, sizeof cpu_vendor);
    std::memcpy(cpu_vendor, vendor, std::min<size_t>(std::strlen(vendor), 12));
    cpu_signature = signature;
    cpu_features = features;
}
