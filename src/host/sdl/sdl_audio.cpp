// The SDL sound device: 16-bit stereo at the device's rate (48 kHz asked, 44.1 kHz or
// whatever the device prefers taken), mixed by the core in SDL's audio callback.
#include <SDL.h>

#include "host/backend.h"

namespace {

SDL_AudioDeviceID device = 0;
// Set before the callback can first run (the device starts paused).
uint32_t device_rate = 0;
uint32_t device_frames = 0;

constexpr int WANTED_RATE = 48000;
constexpr int WANTED_FRAMES = 1024;

void SDLCALL fill(void*, Uint8* stream, int len) {
    host_sound_mix(reinterpret_cast<int16_t*>(stream), uint32_t(len) / 4, device_rate);
}

// A device that would not open leaves SDL's audio up until the next open: taking it down
// waits for the ALSA device watcher to wake from its tenth-of-a-second sleep, which would
// hold up the start of every machine without sound.  The next open takes it down first, so
// that it starts afresh (with the driver the environment names then) as before.
bool left_up = false;

bool open(uint32_t* rate) {
    if (left_up) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        left_up = false;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        SDL_Log("no sound: %s", SDL_GetError());
        return false;
    }
    SDL_AudioSpec want{};
    SDL_AudioSpec have{};
    want.freq = WANTED_RATE;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = WANTED_FRAMES;
    want.callback = fill;
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device == 0) {
        SDL_Log("no sound device: %s", SDL_GetError());
        left_up = true;
        return false;
    }
    device_rate = uint32_t(have.freq);
    device_frames = have.samples;
    *rate = device_rate;
    SDL_PauseAudioDevice(device, 0);
    return true;
}

void close() {
    if (device == 0) return;
    SDL_CloseAudioDevice(device);
    device = 0;
    device_rate = 0;
    device_frames = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void lock() {
    if (device) SDL_LockAudioDevice(device);
}
void unlock() {
    if (device) SDL_UnlockAudioDevice(device);
}
uint32_t latency_frames() { return device_frames; }

}  // namespace

const HostAudioBackend host_sdl_audio = {"sdl", false, open, close, lock, unlock, latency_frames};
