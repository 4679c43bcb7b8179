/*
 * Plays sound samples through device channels and keeps placed sounds in step with a moving
 * listener. Samples and voices come from fixed pools in sound_state: samples move between a free
 * and a used list, voices between a free and an active ring. A play call takes a voice, fills it
 * in and starts a channel for it. Stopping a voice or the end of its channel sets status bits, and
 * a later SndUpdate hands finished voices back to the free ring. SndUpdate also recomputes
 * frequency, pan and volume of placed voices, so it has to be called regularly, and voices_init
 * has to come before everything else.
 */
#include "platform/sound.h"

#include <cmath>
#include <cstring>

#include "platform/config.h"
#include "platform/debuglog.h"
#include "platform/fatalexit.h"
#include "platform/framepace.h"
#include "platform/mainloop.h"
#include "platform/readbin.h"

SoundState sound_state;
SoundHooks sound_hooks;

namespace {

// Fixed offsets of the WAVE header fields the loader reads.
constexpr uint32_t WAVE_FORMAT_SIZE_AT = 16;
constexpr uint32_t WAVE_CHANNELS_AT = 22;
constexpr uint32_t WAVE_RATE_AT = 24;
constexpr uint32_t WAVE_BLOCK_ALIGN_AT = 32;
constexpr uint32_t WAVE_BITS_AT = 34;
// 12 bytes of RIFF header, 8 of chunk header and an 18-byte format chunk put the next chunk at 38.
constexpr uint32_t WAVE_FACT_AT = 38;
constexpr uint32_t WAVE_FORMAT_EXTENDED = 18;

constexpr float NEAR_DISTANCE = 20.0f;
// The fade in update_normal divides by a literal 230, which is FAR_DISTANCE - NEAR_DISTANCE;
// change the three together.
constexpr float FAR_DISTANCE = 250.0f;
constexpr float DOPPLER_MIN = 0.25f;
constexpr float DOPPLER_MAX = 3.0f;
constexpr int32_t VOLUME_FULL = 32767;

// samples points into the caller's image, so this is valid just as long as that image is.
struct WaveInfo {
    const uint8_t* samples;
    uint32_t size;
    int channels;
    uint32_t rate;
    int block_align;
    int bits;
};

// The header is read at fixed offsets; what they give must lie inside the image.
bool wave_parse(const uint8_t* wave, uint32_t bytes, WaveInfo* out) {
    // 36 bytes cover the fixed fields up to the bit depth; the size field further on is covered by
    // the samples_at test below.
    if (!wave || bytes < WAVE_BITS_AT + 2) return false;
    // With a 16-byte format chunk the data chunk starts at 36, its size is at 40 and its samples
    // at 44. The 18-byte form moves both by 2, to 42 and 46, and a fact chunk of 12 bytes in
    // between by 12 more, to 54 and 58.
    uint32_t size_at = 40, samples_at = 44;
    if (read_le32(wave + WAVE_FORMAT_SIZE_AT) == WAVE_FORMAT_EXTENDED) {
        const bool fact = bytes >= WAVE_FACT_AT + 4 && std::memcmp(wave + WAVE_FACT_AT, "fact", 4) == 0;
        size_at = fact ? 54 : 42;
        samples_at = fact ? 58 : 46;
    }
    // samples_at is size_at + 4 in each layout, so this also keeps the read of the size inside the
    // image.
    if (samples_at > bytes) return false;
    const uint32_t size = read_le32(wave + size_at);
    // Summed in 64 bits: a size near 4 GiB would wrap in 32 bits and pass.
    if (uint64_t(samples_at) + size > bytes) return false;
    out->samples = wave + samples_at;
    out->size = size;
    out->channels = read_le16(wave + WAVE_CHANNELS_AT);
    out->rate = read_le32(wave + WAVE_RATE_AT);
    out->block_align = read_le16(wave + WAVE_BLOCK_ALIGN_AT);
    out->bits = read_le16(wave + WAVE_BITS_AT);
    return true;
}

bool voices_on() { return (sound_state.state & SOUND_VOICES_ON) != 0; }

// ---- the voice rings ----

void ring_init(SoundVoice* sentinel) { sentinel->next = sentinel->prev = sentinel; }

// The sentinel makes the ring free of null links, so the first and last voice need no special
// case. v keeps its old links and must be pushed onto a ring next.
void ring_unlink(SoundVoice* v) {
    v->prev->next = v->next;
    v->next->prev = v->prev;
}

void ring_push_front(SoundVoice* sentinel, SoundVoice* v) {
    v->next = sentinel->next;
    v->prev = sentinel;
    sentinel->next->prev = v;
    sentinel->next = v;
}

// The voice goes to the front, where SndTakeVoice looks first, so a slot just freed is the next
// one reused and its handle number then names a different sound.
void voice_free(SoundVoice* v) {
    ring_unlink(v);
    ring_push_front(&sound_state.free, v);
}

// Clears the caller's slot while it still names this voice, and forgets it: a slot the
// caller has since given to a newer voice is left alone.
// The slot may be a field of a packed record, so it is read and written bytewise.
void clear_owner_slot(SoundVoice* v) {
    if (!v->owner_slot) return;
    VoiceHandle held;
    std::memcpy(&held, v->owner_slot, sizeof held);
    if (held == voice_handle(v)) std::memset(v->owner_slot, 0, sizeof held);
    v->owner_slot = nullptr;
}

// A finished voice no longer owns its channel: the channel may play for another voice
// already, or be released.
bool owns_channel(const SoundVoice* v) { return !(v->status & VOICE_FINISHED) && v->channel; }

// Applies the music or effects setting as a percentage: 32767 at 50 gives 16383. The result goes
// to the device while v->volume stays unscaled, so a changed setting needs no more than sending
// the volume again.
int32_t level_scaled(const SoundVoice* v, int32_t volume) {
    const bool music = v->sample && (v->sample->flags & SAMPLE_MUSIC);
    return int32_t(int64_t(volume) * (music ? config.sound_music : config.sound_fx) / 100);
}

void send_volume(SoundVoice* v) {
    if (owns_channel(v)) SndSetChannelVolume(v->channel, level_scaled(v, v->volume));
}

// Converting a float outside the int32_t range is undefined, so such values are clamped. The
// negated comparison also catches NaN, which gives 0.
int32_t truncate_float(float x) {
    if (!(x > -2147483648.0f)) return x != x ? 0 : INT32_MIN;
    if (!(x < 2147483648.0f)) return INT32_MAX;
    return int32_t(x);
}

// Starts a voice that the caller has filled in; on failure it goes back to the free list.
SoundVoice* start_voice(SoundVoice* v) {
    SoundSample* s = v->sample;
    v->channel = SndPlay(s->channel, level_scaled(v, v->volume), v->frequency, v->pan,
                         s->flags & SAMPLE_LOOP, v);
    // A channel whose play the device refused would never tell the voice it finished.
    if (v->channel && !(v->channel->flags & CHANNEL_NOTIFY)) v->channel = nullptr;
    // The slot was filled before the start, so it is cleared before the voice is freed; otherwise
    // the caller would hold a handle to a voice it does not have.
    if (!v->channel) {
        debug_logf("SndPlay failed for %s", s->name);
        clear_owner_slot(v);
        voice_free(v);
        return nullptr;
    }
    SndSetChannelPan(v->channel, v->pan);
    return v;
}

SoundVoice* new_voice(SoundSample* s) {
    SoundVoice* v = SndTakeVoice();
    if (!v) return nullptr;
    // The voice is already in the active ring. Its links are saved across the wipe, as null links
    // would break every walk over that ring.
    SoundVoice* next = v->next;
    SoundVoice* prev = v->prev;
    *v = SoundVoice{};
    v->next = next;
    v->prev = prev;
    v->sample = s;
    // A negative distance means not yet measured: doppler skips the voice and the placing routines
    // compute without sending.
    v->last_distance = -1.0f;
    v->rate_factor = 1.0f;
    return v;
}

// ---- positional update ----

void voice_position(const SoundVoice* v, float out[3]) {
    // A voice with none of the three source flags sits at the world origin. VOICE_TURNED takes
    // point as an offset, rotates it by the matrix and adds the source point; the pointers are
    // followed anew at each update.
    out[0] = out[1] = out[2] = 0.0f;
    if (v->source & VOICE_AT_POINT) {
        std::memcpy(out, v->point, sizeof v->point);
    } else if (v->source & VOICE_FOLLOW) {
        if (v->source_point) std::memcpy(out, v->source_point, 3 * sizeof(float));
    } else if (v->source & VOICE_TURNED) {
        if (v->matrix) rotate_vector(*v->matrix, v->point, out);
        if (v->source_point)
            for (int i = 0; i < 3; ++i) out[i] += v->source_point[i];
    }
}

// The voice's position in listener space and its distance (1.0 at the listener itself).
float listener_space(const SoundVoice* v, float out[3]) {
    float world[3];
    voice_position(v, world);
    transform_point(sound_state.listener, world, out);
    const float sum = out[0] * out[0] + out[1] * out[1] + out[2] * out[2];
    // update_normal divides by this distance, so a voice at the listener itself must not give 0.
    return sum > 0.0f ? std::sqrt(sum) : 1.0f;
}

// q is 1 plus the distance closed since the last update, times 30 / (frame_step * 1100). With a
// frame_step of 1, coming from 100 to 89 gives 11 * 30 / 1100 + 1 = 1.3. It is applied to the
// sample's own frequency, not the voice's current one, so the shifts do not pile up.
void doppler(SoundVoice* v, float d) {
    if (!(v->effects & VOICE_DOPPLER) || v->last_distance < 0.0f) return;
    float q = 1.0f;
    // Before the first measured frame there is no speed to tell.
    if (frame_timing.frame_step > 0.0f)
        q = (v->last_distance - d) * 30.0f / (frame_timing.frame_step * 1100.0f) + 1.0f;
    // A voice receding fast would give a zero or negative rate: 55 units away in a frame_step of 1
    // makes q -0.5, which becomes 0.25.
    if (q < DOPPLER_MIN) q = DOPPLER_MIN;
    if (q > DOPPLER_MAX) q = DOPPLER_MAX;
    v->frequency = truncate_float(float(v->sample->frequency) * q * v->rate_factor);
    if (owns_channel(v)) SndSetChannelFrequency(v->channel, v->frequency);
}

// The pan and volume of a placed voice at p in listener space, d away; known once the
// voice has had its first update, which only measures.
using PlacedRoutine = void (*)(SoundVoice* v, const float p[3], float d, bool known);

void update_normal(SoundVoice* v, const float p[3], float d, bool known) {
    if (v->effects & VOICE_PAN) {
        const Matrix34& m = sound_state.listener;
        // Dividing by d leaves the direction alone, so the pan does not depend on how far away the
        // voice is.
        v->pan = truncate_float(((p[2] / d) * m.m[2][0] - (p[0] / d) * m.m[2][1]) * 32767.0f);
        if (known && owns_channel(v)) SndSetChannelPan(v->channel, v->pan);
    }
    if (v->effects & VOICE_DISTANCE) {
        // Full volume below 20, silence beyond 250, a straight line between: at 135 the factor is
        // 115 / 230, one half. At 20 it is 230 / 230, so there is no jump at the near edge.
        if (d < NEAR_DISTANCE)
            v->volume = v->base_volume;
        else if (d > FAR_DISTANCE)
            v->volume = 0;
        else
            v->volume = truncate_float(float(v->base_volume) * (FAR_DISTANCE - d) / 230.0f);
        if (known) send_volume(v);
    }
}

// The sniper view hears what lies near its line of sight, in front of the camera; it has
// no pan.
void update_zoom(SoundVoice* v, const float p[3], float, bool known) {
    if (v->effects & VOICE_DISTANCE) {
        const float f = sound_hooks.focal_scale ? sound_hooks.focal_scale() : SOUND_DEFAULT_FOCAL;
        const float x = p[0], y = p[1], z = p[2];
        const float s = x * x + y * y;
        float a = 0.0f, b = 0.0f;
        // Shortens the sideways offset by 2 units before scaling it: (6, 8) has length 10, r is
        // 0.2, and (4.8, 6.4) of length 8 is left. Within 2 units of the axis a and b stay 0,
        // which also keeps the division away from a zero length.
        if (s > 4.0f) {
            const float r = 2.0f / std::sqrt(s);
            a = 2.0f / f * (x - x * r);
            b = 2.0f / (f * 280.0f * 0.0026041667f) * (y - y * r);
        }
        // Stays 0 for a positive z, which is behind the camera.
        int32_t volume = 0;
        if (z <= 0.0f) {
            const float az = std::fabs(z);
            // k is 300 / (f * az), held to at most 1, so it weakens distant voices and does not
            // boost near ones. With f 1 and az 600 it is 0.5, and a voice on the axis gets 1.3 *
            // 0.5 = 0.65 of its base volume.
            float k = 400.0f / f * 0.75f / az;
            if (!(k < 1.0f)) k = 1.0f;
            float g = (1.3f - std::sqrt(a * a + b * b) / az) * k;
            // Catches offsets of 1.3 times the depth or more, and also az of 0, where the division
            // above gives infinity or NaN.
            if (!(g > 0.0f)) g = 0.0f;
            float loud = float(v->base_volume) * g;
            // The factor can reach 1.3, so a loud base volume could pass the full level.
            if (loud > float(VOLUME_FULL)) loud = float(VOLUME_FULL);
            volume = truncate_float(loud);
        }
        v->volume = volume;
        if (known) send_volume(v);
    }
}

// last_distance is replaced last: doppler needs the previous distance, and known is read from it
// too.
void update_placed(SoundVoice* v, PlacedRoutine routine) {
    if (!(v->effects & VOICE_PLACED)) return;
    float p[3];
    const float d = listener_space(v, p);
    doppler(v, d);
    routine(v, p, d, v->last_distance >= 0.0f);
    v->last_distance = d;
}

// Gives SndUpdate the argument-free form the loop hook calls; the null keeps the last listener.
void update_without_listener() { SndUpdate(nullptr); }

}  // namespace

// ---- handles ----

VoiceHandle voice_handle(const SoundVoice* voice) {
    // A handle is the slot index plus 1, so the first voice is 1 and 0 can mean no voice. A
    // pointer outside the pool also gives 0.
    if (!voice) return 0;
    const SoundVoice* first = sound_state.voices;
    if (voice < first || voice >= first + SOUND_VOICE_COUNT) return 0;
    return VoiceHandle(voice - first + 1);
}

// Checks the range alone: the slot is returned even if its voice has ended or the slot now plays
// something else.
SoundVoice* voice_from_handle(VoiceHandle handle) {
    if (handle == 0 || handle > SOUND_VOICE_COUNT) return nullptr;
    return &sound_state.voices[handle - 1];
}

// ---- set-up ----

void sound_reset() {
    // The sentinels of an empty ring point at themselves, so after this wipe both must be linked
    // again before a voice is pushed.
    sound_state = SoundState{};
    ring_init(&sound_state.active);
    ring_init(&sound_state.free);
    // Pushed from last to first, so that slot 0 is handed out first; the samples below likewise.
    for (int i = SOUND_VOICE_COUNT - 1; i >= 0; --i) ring_push_front(&sound_state.free, &sound_state.voices[i]);
    for (int i = SOUND_SAMPLE_COUNT - 1; i >= 0; --i) {
        sound_state.samples[i].next = sound_state.free_samples;
        sound_state.free_samples = &sound_state.samples[i];
    }
    sound_available = 0;
    std::memset(sound_channels, 0, sizeof sound_channels);
}

// The hooks and the exit step are set even when no device starts. With a state of 0, SndUpdate and
// SndShutdown return at once and the pause hooks walk an empty ring. The result is nonzero when
// the device came up.
int voices_init(int start_device) {
    sound_reset();
    sound_channel_hooks.finished = SndVoiceFinished;
    loop_hooks.SndPauseAll = SndPauseAll;
    loop_hooks.SndResumeAll = SndResumeAll;
    loop_hooks.SndUpdate = update_without_listener;
    exit_step_register(ExitStep::Sound, SndShutdown);
    if (start_device && SoundInit()) sound_state.state = SOUND_ON;
    return sound_state.state != 0;
}

// The order matters: SndStop and SndUpdate do nothing once the state is cleared, and the samples
// give up their channels before the device closes. A second call finds the state 0 and returns.
void SndShutdown() {
    if (!(sound_state.state & SOUND_READY)) return;
    SoundState& st = sound_state;
    for (SoundVoice* v = st.active.next; v != &st.active;) {
        SoundVoice* next = v->next;
        SndStop(v);
        v = next;
    }
    SndUpdate(nullptr);
    SndFreeAllSamples();
    st.state = 0;
    SoundShutdown();
}

namespace {

// Replaces the mode bits and keeps the rest. While sound is off nothing is set, as a nonzero state
// counts as running.
void set_mode(uint32_t mode) {
    if (sound_state.state & SOUND_READY) sound_state.state = (sound_state.state & ~SOUND_MODE_MASK) | mode;
}

}  // namespace

void SndSetZoomMode() { set_mode(SOUND_MODE_ZOOM); }

void SndSetNormalMode() { set_mode(SOUND_MODE_NORMAL); }

// ---- samples ----

SoundSample* SndAddSample(const char* name, const uint8_t* wave, uint32_t wave_bytes,
                          int32_t base_volume, int32_t flags) {
    // Every check and the device load come before a sample slot is taken, so a failure leaves both
    // lists as they were.
    if (!(sound_state.state & SOUND_READY)) return nullptr;
    char copy[SOUND_NAME_SIZE] = {};
    // Names are cut to SOUND_NAME_SIZE - 1 characters before the duplicate test, so two long names
    // that differ only after that count as the same. The zeroed buffer ends the copy.
    if (name) std::strncpy(copy, name, SOUND_NAME_SIZE - 1);
    if (SndFindSample(copy)) {
        debug_logf("Duplicate sound %s", copy);
        return nullptr;
    }
    if (!sound_state.free_samples) {
        debug_log("Out of sound samples");
        return nullptr;
    }
    WaveInfo w;
    if (!wave_parse(wave, wave_bytes, &w)) {
        debug_logf("Error in data in %s", copy);
        return nullptr;
    }
    SoundChannel* channel = SndLoad(w.samples, w.size, w.bits, w.channels, w.rate, w.block_align);
    if (!channel) {
        debug_log("SndLoad failed");
        return nullptr;
    }
    SoundSample* s = sound_state.free_samples;
    sound_state.free_samples = s->next;
    s->next = sound_state.used;
    sound_state.used = s;
    s->flags = flags;
    s->base_volume = base_volume;
    s->frequency = int32_t(w.rate);
    s->channel = channel;
    std::memcpy(s->name, copy, sizeof copy);
    return s;
}

void SndFreeSample(SoundSample* sample) {
    if (!sample) return;
    // Walks the links rather than the samples, so the head needs no special case. A sample that is
    // not on the used list, such as one freed already, is left alone.
    for (SoundSample** link = &sound_state.used; *link; link = &(*link)->next) {
        if (*link != sample) continue;
        // Released before the wipe below clears the pointer to it.
        SndFreeChannel(sample->channel);
        *link = sample->next;
        *sample = SoundSample{};
        sample->next = sound_state.free_samples;
        sound_state.free_samples = sample;
        return;
    }
}

void SndFreeAllSamples() {
    while (sound_state.used) SndFreeSample(sound_state.used);
}

SoundSample* SndFindSample(const char* name) {
    if (!name) return nullptr;
    for (SoundSample* s = sound_state.used; s; s = s->next)
        if (strings_equal(s->name, name)) return s;
    return nullptr;
}

// ---- playing ----

SoundVoice* SndTakeVoice() {
    // Null when voices are off or all are taken; a playing voice is not cut off to make room.
    if (!voices_on() || sound_state.free.next == &sound_state.free) return nullptr;
    SoundVoice* v = sound_state.free.next;
    ring_unlink(v);
    ring_push_front(&sound_state.active, v);
    return v;
}

void SndReleaseVoice(SoundVoice* voice) {
    if (voice) voice_free(voice);
}

// Gives the scaled volume and the hundredths lost by the division: 1001 at 50 percent is 500 and
// 50.
ScaledVolume SndScaleVolume(int32_t volume, int32_t flags) {
    const int64_t product = int64_t(volume) * ((flags & SAMPLE_MUSIC) ? config.sound_music : config.sound_fx);
    return {int32_t(product / 100), int32_t(product % 100)};
}

// frequency is the absolute rate to play at, unlike the rate_factor of SndPlayAt, which multiplies
// the sample's own.
SoundVoice* SndPlayRate(SoundSample* sample, int32_t frequency) {
    if (!sample) return nullptr;
    SoundVoice* v = new_voice(sample);
    if (!v) return nullptr;
    v->effects = VOICE_BASE_VOLUME;
    v->base_volume = v->volume = sample->base_volume;
    v->frequency = frequency;
    return start_voice(v);
}

SoundVoice* SndPlaySample(SoundSample* sample) {
    return sample ? SndPlayRate(sample, sample->frequency) : nullptr;
}

// Without restart a voice already playing the sample is returned untouched. With it the old voices
// are stopped, but they hold their slots until an update frees them, so the new one needs a free
// slot of its own.
SoundVoice* SndPlaySingle(SoundSample* sample, int restart) {
    if (restart) {
        SndStopSample(sample);
    } else if (SoundVoice* live = SndFindVoice(sample)) {
        return live;
    }
    return SndPlaySample(sample);
}

SoundVoice* SndPlaySingleRate(SoundSample* sample, int restart, int32_t frequency) {
    if (restart) {
        SndStopSample(sample);
    } else if (SoundVoice* live = SndFindVoice(sample)) {
        live->frequency = frequency;
        // SndFindVoice passes over finished voices, so this channel still belongs to the voice.
        SndSetChannelFrequency(live->channel, frequency);
        return live;
    }
    return SndPlayRate(sample, frequency);
}

// flags packs three bytes: 0x020105 gives effects 5, once 1 and source 2. point is copied, but
// source and matrix are kept as pointers and must stay valid while the voice is updated.
SoundVoice* SndPlayAt(VoiceHandle* owner_slot, SoundSample* sample, uint32_t flags,
                      const float* point, const float* source, const Matrix34* matrix,
                      int32_t volume, float rate_factor, float spare) {
    if (!sample) return nullptr;
    SoundVoice* v = new_voice(sample);
    if (!v) return nullptr;
    v->effects = uint8_t(flags);
    v->once = uint8_t(flags >> 8);
    v->source = uint8_t(flags >> 16);
    if (point) std::memcpy(v->point, point, sizeof v->point);
    v->source_point = source;
    v->matrix = matrix;
    v->base_volume = volume;
    // Without VOICE_BASE_VOLUME the voice starts silent, and the second update is the first to
    // send a computed volume, so it is not heard at a wrong level before it is placed.
    v->volume = (v->effects & VOICE_BASE_VOLUME) ? volume : 0;
    v->rate_factor = rate_factor;
    v->spare = spare;
    v->frequency = truncate_float(float(sample->frequency) * rate_factor);
    // Filled before the start, so that start_voice can clear it on failure. When no voice was free
    // the function has already returned and the slot keeps its old value.
    if (owner_slot) {
        const VoiceHandle handle = voice_handle(v);
        std::memcpy(owner_slot, &handle, sizeof handle);
        v->owner_slot = owner_slot;
    }
    return start_voice(v);
}

SoundVoice* SndRestartAt(VoiceHandle* owner_slot, SoundSample* sample, uint32_t flags,
                         const float* point, const float* source, const Matrix34* matrix,
                         int32_t volume, float rate_factor, float spare) {
    SndStopSample(sample);
    return SndPlayAt(owner_slot, sample, flags, point, source, matrix, volume, rate_factor, spare);
}

// Marks the voice and leaves it in the active ring, so loops over that ring may call this.
// SndUpdate frees it once VOICE_FINISHED is set.
void SndStop(SoundVoice* voice) {
    if (!voices_on() || !voice) return;
    clear_owner_slot(voice);
    // After the finish the channel may belong to another voice, and stopping it would silence the
    // wrong sound.
    if (!(voice->status & (VOICE_FINISHED | VOICE_STOPPED))) SndStopChannel(voice->channel);
    voice->status |= VOICE_STOPPED;
    SndUpdateChannels();
}

void SndStopSample(SoundSample* sample) {
    SoundState& st = sound_state;
    for (SoundVoice* v = st.active.next; v != &st.active; v = v->next)
        if (v->sample == sample) SndStop(v);
}

void SndStopAll() {
    SoundState& st = sound_state;
    for (SoundVoice* v = st.active.next; v != &st.active; v = v->next) SndStop(v);
    SndUpdate(nullptr);
}

SoundVoice* SndFindVoice(SoundSample* sample) {
    // Runs before the status bits are tested, so a voice whose end it reports does not count as
    // playing.
    SndUpdateChannels();
    SoundState& st = sound_state;
    for (SoundVoice* v = st.active.next; v != &st.active; v = v->next)
        if (v->sample == sample && !(v->status & (VOICE_FINISHED | VOICE_STOPPED))) return v;
    return nullptr;
}

int SndIsPlaying(SoundSample* sample) { return SndFindVoice(sample) ? 1 : 0; }

void SndSetVolume(SoundVoice* voice, int32_t volume) {
    if (!voice) return;
    // The base changes too, as the distance fade starts from it; for a voice with VOICE_DISTANCE
    // the next update works out volume anew.
    voice->base_volume = voice->volume = volume;
    send_volume(voice);
}

void SndApplyVolumes() {
    SoundState& st = sound_state;
    // Paused voices are left out here and get their volume from SndResumeAll.
    for (SoundVoice* v = st.active.next; v != &st.active; v = v->next)
        if (!(v->status & VOICE_PAUSED)) send_volume(v);
}

namespace {

void pause_voices(bool keep_music) {
    SoundState& st = sound_state;
    for (SoundVoice* v = st.active.next; v != &st.active; v = v->next) {
        // Skips voices whose channel has ended, as pausing it could hit another sound.
        if ((v->status & VOICE_PAUSED) || !owns_channel(v)) continue;
        if (keep_music && (v->sample->flags & SAMPLE_MUSIC)) continue;
        SndPauseChannel(v->channel);
        v->status |= VOICE_PAUSED;
    }
}

}  // namespace

void SndPauseAll() { pause_voices(false); }

void SndPauseEffects() { pause_voices(true); }

void SndResumeAll() {
    SoundState& st = sound_state;
    for (SoundVoice* v = st.active.next; v != &st.active; v = v->next) {
        if (!(v->status & VOICE_PAUSED)) continue;
        if (owns_channel(v)) SndResumeChannel(v->channel);
        // Cleared for finished voices as well. It must happen before SndApplyVolumes, which passes
        // over paused voices and would not send volumes changed during the pause.
        v->status &= uint8_t(~VOICE_PAUSED);
    }
    SndApplyVolumes();
}

// Sets the bits but does not move the voice, so a walk over the active ring keeps its links;
// SndUpdate does the freeing.
void SndVoiceFinished(SoundVoice* voice) {
    voice->status |= VOICE_FINISHED | VOICE_STOPPED;
    clear_owner_slot(voice);
}

void SndUpdate(const Matrix34* listener) {
    if (!voices_on()) return;
    SoundState& st = sound_state;
    PlacedRoutine routine = update_normal;
    const uint32_t mode = st.state & SOUND_MODE_MASK;
    if (mode == SOUND_MODE_ZOOM) {
        routine = update_zoom;
    } else if (mode != SOUND_MODE_NORMAL && mode != st.logged_mode) {
        debug_logf("Unknown sound mode %x", mode);
        st.logged_mode = mode;
    }
    if (listener) st.listener = *listener;
    for (SoundVoice* v = st.active.next; v != &st.active;) {
        // Saved first, because voice_free links v into the free ring; following its new next would
        // never come back to the active sentinel.
        SoundVoice* next = v->next;
        if (v->status & VOICE_FINISHED) {
            clear_owner_slot(v);
            voice_free(v);
        } else if (!(v->status & (VOICE_STOPPED | VOICE_PAUSED))) {
            // Read before update_placed, which sets last_distance. A VOICE_ONCE voice is thus
            // measured by its first update, gets its values sent by the second, and is then left
            // as it is.
            const bool known = v->last_distance >= 0.0f;
            update_placed(v, routine);
            // Placed once: from now on it keeps what this update gave it.
            if ((v->once & VOICE_ONCE) && known) {
                v->once &= uint8_t(~VOICE_ONCE);
                if (v->effects & VOICE_PLACED) {
                    v->effects &= uint8_t(~VOICE_PLACED);
                    v->effects |= VOICE_BASE_VOLUME;
                }
            }
        }
        v = next;
    }
}
