// The sound output layer: the output device, one buffer per loaded sample and a table of
// 256 channels the voices play through.  A sample asked to play while its buffer still
// plays gets a duplicate buffer on a channel of its own, released once it stops.
//
// Units at this interface: volume 0..32767 (full), frequency in samples per second, pan
// -32768..32767 (negative left).  Channels are polled, never signalled: a buffer that
// stopped is seen at the next poll.
#pragma once

#include <cstdint>

#include "host/host.h"

struct SoundVoice;

constexpr int SOUND_CHANNEL_COUNT = 256;

enum : uint8_t {
    CHANNEL_IN_USE = 0x01,
    CHANNEL_DUPLICATE = 0x02,
    CHANNEL_NOTIFY = 0x04,  // tell the owner when the buffer stops
    CHANNEL_PAUSED = 0x08,
    CHANNEL_LOOPING = 0x10,
};

struct SoundChannel {
    uint8_t flags;
    uint8_t spare[3];  // taking a channel writes the flags word as 1
    HostSoundBuffer buffer;
    SoundVoice* owner;  // the voice that last started it
};

extern SoundChannel sound_channels[SOUND_CHANNEL_COUNT];
// Set while the device is open; every call below does nothing (or gives null) without it.
extern int32_t sound_available;

// The voice layer hears here that its voice's channel stopped; null tells no one.
struct SoundChannelHooks {
    void (*finished)(SoundVoice* owner);
};
extern SoundChannelHooks sound_channel_hooks;

int32_t SoundInit();
void SoundShutdown();
SoundChannel* SndLoad(const void* pcm, uint32_t bytes, int bits_per_sample, int channels,
                      uint32_t samples_per_second, int block_align);
// Starts the channel (or, while it plays, a duplicate of it) from the start; the pan is
// left to the caller.  Returns the channel that plays, or null.
SoundChannel* SndPlay(SoundChannel* channel, int32_t volume, int32_t frequency, int32_t pan,
                      int loop, SoundVoice* owner);
void SndSetChannelVolume(SoundChannel* channel, int32_t volume);
void SndSetChannelFrequency(SoundChannel* channel, int32_t rate);
void SndSetChannelPan(SoundChannel* channel, int32_t pan);
void SndStopChannel(SoundChannel* channel);
void SndPauseChannel(SoundChannel* channel);
void SndResumeChannel(SoundChannel* channel);
void SndFreeChannel(SoundChannel* channel);
void SndUpdateChannels();
void SndPollChannels();
void SndReleaseDuplicates();
SoundChannel* SndTakeChannel();

// The conversions to the device's hundredths of a decibel.
int32_t sound_volume_to_db(int32_t volume);
int32_t sound_pan_to_db(int32_t pan);
