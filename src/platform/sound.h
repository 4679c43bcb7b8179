// Sound voices and samples: game code plays named samples as voices, optionally placed in
// the world, where they are heard with distance, pan and a Doppler change of pitch against
// the listener frame given once a frame.  64 voices and 128 samples; music samples are
// scaled by the music level (SoundMusic), all others by the effects level (SoundFX).
//
// A caller that keeps its voice gives an owner slot: a VoiceHandle that the voice sets
// when it starts and clears when it ends, so a handle kept there always names a live
// voice.  Handles are 32 bits so that records stored whole can hold them.
#pragma once

#include <cstdint>

#include "platform/maths.h"
#include "platform/soundout.h"

constexpr int SOUND_VOICE_COUNT = 64;
constexpr int SOUND_SAMPLE_COUNT = 128;
// A name of up to 12 characters and its NUL.
constexpr int SOUND_NAME_SIZE = 13;

enum : uint8_t {  // SoundVoice::effects
    VOICE_BASE_VOLUME = 0x1,  // start at the base volume (else silent)
    VOICE_DISTANCE = 0x2,
    VOICE_PAN = 0x4,
    VOICE_DOPPLER = 0x8,
    VOICE_PLACED = VOICE_DISTANCE | VOICE_PAN | VOICE_DOPPLER,
};
enum : uint8_t {  // SoundVoice::once
    VOICE_ONCE = 0x1,  // placed once, then the values are kept
};
enum : uint8_t {  // SoundVoice::source
    VOICE_AT_POINT = 0x1,   // the copied point
    VOICE_FOLLOW = 0x2,     // the point at the source pointer, read every update
    VOICE_TURNED = 0x4,     // the origin plus the matrix turning the copied offset
};
enum : uint8_t {  // SoundVoice::status
    VOICE_PAUSED = 0x20,
    VOICE_FINISHED = 0x40,
    VOICE_STOPPED = 0x80,
};
enum : int32_t {  // SoundSample::flags
    SAMPLE_LOOP = 0x1,
    SAMPLE_MUSIC = 0x2,
};
enum : uint32_t {  // SoundState::state
    SOUND_READY = 0x001,
    SOUND_VOICES_ON = 0x002,
    SOUND_MODE_MASK = 0x300,
    SOUND_MODE_NORMAL = 0x100,
    SOUND_MODE_ZOOM = 0x200,  // the sniper view
    SOUND_ON = SOUND_READY | SOUND_VOICES_ON | SOUND_MODE_NORMAL,
};

// Index + 1 of a voice; 0 is none.
using VoiceHandle = uint32_t;

struct SoundSample;

struct SoundVoice {
    SoundVoice* next;
    SoundVoice* prev;
    uint8_t effects;
    uint8_t once;
    uint8_t source;
    uint8_t status;
    VoiceHandle* owner_slot;
    const float* source_point;  // the followed point, or the origin of a turned offset
    const Matrix34* matrix;
    float point[3];
    float last_distance;  // -1 before the first update
    SoundSample* sample;
    SoundChannel* channel;
    int32_t base_volume;
    float rate_factor;
    float spare;  // kept from the play call, not used
    int32_t volume;  // before the level scaling
    int32_t pan;
    int32_t frequency;
};

struct SoundSample {
    SoundSample* next;
    int32_t flags;
    int32_t base_volume;
    int32_t frequency;  // from the WAVE header
    SoundChannel* channel;
    char name[SOUND_NAME_SIZE];
};

struct SoundState {
    uint32_t state;
    Matrix34 listener;
    SoundVoice active;  // sentinel of the ring of playing voices
    SoundVoice free;    // sentinel of the free voices
    SoundVoice voices[SOUND_VOICE_COUNT];
    SoundSample* used;
    SoundSample* free_samples;
    SoundSample samples[SOUND_SAMPLE_COUNT];
    uint32_t logged_mode;  // the last unknown positional mode logged
};
extern SoundState sound_state;

// What the zoom view needs of the camera; the camera's owner fills it in.  Without it the
// focal scale is the camera's own at level start, 2.4.
struct SoundHooks {
    float (*focal_scale)();
};
extern SoundHooks sound_hooks;
constexpr float SOUND_DEFAULT_FOCAL = 2.4f;

int voices_init(int start_device);
void SndShutdown();
void SndSetZoomMode();
void SndSetNormalMode();

// Registers a sample from the RIFF WAVE image of wave_bytes bytes.  The name is copied.
SoundSample* SndAddSample(const char* name, const uint8_t* wave, uint32_t wave_bytes,
                          int32_t base_volume, int32_t flags);
void SndFreeSample(SoundSample* sample);
void SndFreeAllSamples();
SoundSample* SndFindSample(const char* name);

SoundVoice* SndPlaySample(SoundSample* sample);
SoundVoice* SndPlayRate(SoundSample* sample, int32_t frequency);
SoundVoice* SndPlaySingle(SoundSample* sample, int restart);
SoundVoice* SndPlaySingleRate(SoundSample* sample, int restart, int32_t frequency);
// flags: byte 0 the effects, byte 1 once, byte 2 the source (VOICE_*).
SoundVoice* SndPlayAt(VoiceHandle* owner_slot, SoundSample* sample, uint32_t flags,
                      const float* point, const float* source, const Matrix34* matrix,
                      int32_t volume, float rate_factor, float spare);
SoundVoice* SndRestartAt(VoiceHandle* owner_slot, SoundSample* sample, uint32_t flags,
                         const float* point, const float* source, const Matrix34* matrix,
                         int32_t volume, float rate_factor, float spare);
void SndStop(SoundVoice* voice);
void SndStopSample(SoundSample* sample);
void SndStopAll();
SoundVoice* SndFindVoice(SoundSample* sample);
int SndIsPlaying(SoundSample* sample);
void SndSetVolume(SoundVoice* voice, int32_t volume);
void SndApplyVolumes();
void SndPauseAll();
void SndPauseEffects();
void SndResumeAll();
void SndVoiceFinished(SoundVoice* voice);
// Listener: the frame that turns world positions into listener space; null keeps the last.
void SndUpdate(const Matrix34* listener);
SoundVoice* SndTakeVoice();
// Takes a voice out of the active ring and puts it at the head of the free list.
void SndReleaseVoice(SoundVoice* voice);
// volume x percentage / 100 as quotient and remainder, with the effects percentage or,
// when flags hold SAMPLE_MUSIC, the music percentage.
struct ScaledVolume {
    int32_t quotient, remainder;
};
ScaledVolume SndScaleVolume(int32_t volume, int32_t flags);

VoiceHandle voice_handle(const SoundVoice* voice);
// Null for 0 and for anything that names no voice.
SoundVoice* voice_from_handle(VoiceHandle handle);

// Forgets every voice, sample and channel without touching the device (tests start clean).
void sound_reset();
