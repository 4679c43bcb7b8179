// The mixer's cost: 32 playing buffers of mixed formats and rates, resampled into 48 kHz
// stereo one device period (1024 frames) at a time.  "cpu_share" is the time of one core
// spent for every second of sound, shown in seconds: 3ms reads as 0.3% of a core (goal:
// under 10ms, 1%).  The bound beside it copies the same output bytes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "host/headless/headless.h"
#include "host/host.h"

namespace {

constexpr uint32_t DEVICE_RATE = 48000;
constexpr uint32_t PERIOD = 1024;
constexpr int VOICES = 32;

void start_voices() {
    headless_reset();
    host_sound_open();
    const struct {
        int channels, bits, rate;
    } formats[] = {{1, 8, 11025}, {1, 16, 22050}, {2, 16, 22050}, {1, 16, 44100}, {2, 8, 22050}};
    for (int i = 0; i < VOICES; ++i) {
        const auto& f = formats[i % 5];
        const uint16_t align = uint16_t(f.channels * f.bits / 8);
        const HostPcmFormat format = {uint16_t(f.channels), uint32_t(f.rate), uint32_t(f.rate) * align,
                                      align, uint16_t(f.bits)};
        const uint32_t bytes = uint32_t(f.rate) * align;  // one second
        HostSoundBuffer b = 0;
        host_sound_buffer_create(format, bytes, HOST_SOUND_STATIC, &b);
        void *p1, *p2;
        uint32_t n1, n2;
        host_sound_buffer_lock(b, 0, bytes, &p1, &n1, &p2, &n2);
        auto* p = static_cast<uint8_t*>(p1);
        for (uint32_t k = 0; k < n1; ++k) p[k] = uint8_t(128 + 100 * std::sin(k * 0.05 * (i + 1)));
        host_sound_buffer_unlock(b);
        host_sound_buffer_set_volume(b, -100 * (i % 8));
        host_sound_buffer_set_pan(b, (i % 5 - 2) * 2000);
        // Rates that are not the recorded one, as Doppler and the play calls give.
        host_sound_buffer_set_frequency(b, uint32_t(f.rate + 37 * i));
        host_sound_buffer_play(b, true);
    }
}

void BM_Mix32Voices(benchmark::State& state) {
    start_voices();
    std::vector<int16_t> out(2 * PERIOD);
    for (auto _ : state) {
        headless_sound_mix(out.data(), PERIOD, DEVICE_RATE);
        benchmark::DoNotOptimize(out.data());
    }
    const double audio_seconds = double(state.iterations()) * PERIOD / DEVICE_RATE;
    state.counters["cpu_share"] =
        benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    headless_reset();
}
BENCHMARK(BM_Mix32Voices);

void BM_CopyPeriodBound(benchmark::State& state) {
    std::vector<int16_t> in(2 * PERIOD, 7), out(2 * PERIOD);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), out.size() * sizeof(int16_t));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size() * sizeof(int16_t)));
}
BENCHMARK(BM_CopyPeriodBound);

}  // namespace
