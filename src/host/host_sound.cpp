// The shared core of the host's sound: buffers, their data, and the mixer that every
// backend runs.  The SDL backend calls the mixer from its audio thread; every call from
// the game takes the backend's lock first, so the two never meet inside a buffer.  The
// headless backend has no thread: its buffers move on with the virtual clock.
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <type_traits>
#include <vector>

#include "host/backend.h"
#include "host/headless/headless.h"

namespace {

// Owns the table of sound buffers and mixes the playing ones into 16-bit stereo. A game call on a
// buffer enters through Guard, turns the handle into a table slot, acts on it and logs the outcome
// with record. Positions move in two ways: mix_buffer advances them as it produces output, and
// advance_clock does so from elapsed time on clocked backends. The device must be open before a
// buffer can be created, and closing it drops them all. Duplicates share sample data but keep
// their own position and settings.
constexpr uint32_t MIX_CHUNK_FRAMES = 512;
constexpr uint64_t FRACTION_ONE = uint64_t(1) << 32;

// One slot of the table, free for reuse when exists is false. The gains are derived from volume
// and pan by update_gains, and the mixer reads only the gains.
struct Buffer {
    bool exists = false;
    bool playing = false;
    bool looping = false;
    bool locked = false;
    // Shared with the duplicates; the last copy to go frees it.
    std::shared_ptr<std::vector<uint8_t>> data;
    HostPcmFormat format = {};
    uint32_t flags = 0;
    uint32_t frames = 0;
    uint32_t frame_bytes = 0;
    uint64_t position = 0;    // frames, 32.32 fixed point
    uint64_t milli_rest = 0;  // clocked backends: thousandths of a frame not yet played
    int32_t volume = 0;
    int32_t pan = 0;
    uint32_t frequency = 0;
    float gain_left = 1.0f;
    float gain_right = 1.0f;
};

struct SoundCore {
    const HostAudioBackend* audio = nullptr;  // null while the device is closed
    uint32_t device_rate = 0;
    uint32_t clock_ms = 0;  // clocked backends: the clock at the last step
    int locks_held = 0;     // buffer locks that keep the mixer out
    std::vector<Buffer> buffers;
    bool faults[int(HostSoundFault::Count)] = {};
    std::deque<HeadlessSoundCall> calls;
};

SoundCore snd;

bool fault(HostSoundFault f) { return snd.faults[int(f)]; }

// Returns the result it was given, so a caller can log and return in one statement. The oldest
// entry is dropped once the log passes its limit.
int32_t record(HeadlessSoundOp op, HostSoundBuffer buffer, int64_t value, int32_t result) {
    snd.calls.push_back({op, buffer, value, result});
    if (snd.calls.size() > HEADLESS_SOUND_CALLS_KEPT) snd.calls.pop_front();
    return result;
}

// Turns hundredths of a decibel into a linear factor: -600 is -6 dB, or about 0.5. The minimum
// gives exactly zero rather than a very small gain.
float db_gain(int32_t hundredths) {
    if (hundredths <= HOST_VOLUME_MIN) return 0.0f;
    return std::pow(10.0f, float(hundredths) / 2000.0f);
}

// Pan only weakens the opposite side. At volume 0 and pan 1000 the right gain stays 1 and the left
// becomes about 0.316. Must run after every change of volume or pan.
void update_gains(Buffer& b) {
    const float v = db_gain(b.volume);
    b.gain_left = b.pan > 0 ? v * db_gain(-b.pan) : v;
    b.gain_right = b.pan < 0 ? v * db_gain(b.pan) : v;
}

// Rewinds as well as stopping, so the next play starts from the beginning; host_sound_buffer_stop
// keeps the position instead.
void stop_at_end(Buffer& b) {
    b.playing = false;
    b.looping = false;
    b.position = 0;
    b.milli_rest = 0;
}

// Whole frames played by a clocked backend.
void move_frames(Buffer& b, uint64_t frames) {
    const uint64_t at = (b.position >> 32) + frames;
    if (at < b.frames) {
        b.position = (at << 32) | (b.position & (FRACTION_ONE - 1));
    } else if (b.looping) {
        // The modulo copes with a step longer than the buffer, and the fraction is carried over.
        // In a 100-frame loop, frame 90 moved by 25 lands on 15.
        b.position = ((at % b.frames) << 32) | (b.position & (FRACTION_ONE - 1));
    } else {
        stop_at_end(b);
    }
}

void advance_clock() {
    const uint32_t now = host_time_ms();
    // Unsigned subtraction survives a wrap of the clock: from 0xFFFFFFF0 to 0x10 is 32 ms. The new
    // time is stored before the backward check, so the next step measures from it.
    uint32_t elapsed = now - snd.clock_ms;
    snd.clock_ms = now;
    if (elapsed >= 0x80000000u) return;  // the test set the clock back
    for (Buffer& b : snd.buffers) {
        if (!b.exists || !b.playing) continue;
        // The remainder keeps short steps from losing time. At 22050 Hz, 3 ms gives 66150
        // thousandths: 66 frames are played and 150 are carried to the next step.
        const uint64_t total = uint64_t(elapsed) * b.frequency + b.milli_rest;
        b.milli_rest = total % 1000;
        move_frames(b, total / 1000);
    }
}

// Every call from the game holds the backend's lock and first brings a clocked backend's
// buffers up to the time.
struct Guard {
    Guard() {
        if (!snd.audio) return;
        snd.audio->lock();
        if (snd.audio->clocked) advance_clock();
    }
    // Tests the same pointer as the constructor, so the device must not be opened or closed while
    // a Guard is alive, or lock and unlock would not pair up.
    ~Guard() {
        if (snd.audio) snd.audio->unlock();
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
};

// Handles are slot numbers plus one, which leaves 0 to mean no buffer. The pointer is good only
// until the table grows or is cleared.
Buffer* buffer_of(HostSoundBuffer handle) {
    if (handle == 0 || handle > snd.buffers.size()) return nullptr;
    Buffer& b = snd.buffers[handle - 1];
    return b.exists ? &b : nullptr;
}

// Takes the first free slot, so a released handle can later name a new buffer. The slot is not
// marked as used here; the caller must fill it before asking for another. Growing the table may
// move the buffers.
HostSoundBuffer new_slot() {
    for (size_t i = 0; i < snd.buffers.size(); ++i)
        if (!snd.buffers[i].exists) return HostSoundBuffer(i + 1);
    snd.buffers.emplace_back();
    return HostSoundBuffer(snd.buffers.size());
}

// The mixer derives its frame size from the bits and channels alone, so the stated sizes must
// agree with them. For 16-bit stereo at 44100 Hz, block_align must be 4 and avg_bytes_per_second
// 176400.
bool format_sound(const HostPcmFormat& f) {
    if (f.channels != 1 && f.channels != 2) return false;
    if (f.bits_per_sample != 8 && f.bits_per_sample != 16) return false;
    if (f.block_align != f.channels * f.bits_per_sample / 8) return false;
    if (f.samples_per_second < HOST_FREQUENCY_MIN || f.samples_per_second > HOST_FREQUENCY_MAX)
        return false;
    return f.avg_bytes_per_second == f.samples_per_second * f.block_align;
}

// Gives back the one backend lock that host_sound_buffer_lock left held. The caller's Guard still
// has its own, so the mixer stays out until that ends too.
void release_lock(Buffer& b) {
    if (!b.locked) return;
    b.locked = false;
    snd.locks_held--;
    snd.audio->unlock();
}

// ---- the mixer ----

inline float sample_at(const uint8_t* p, std::integral_constant<int, 8>) {
    // Brings 8-bit samples to the 16-bit range: 128 becomes 0, 0 becomes -32768 and 255 becomes
    // 32512.
    return float(int(*p) - 128) * 256.0f;
}
inline float sample_at(const uint8_t* p, std::integral_constant<int, 16>) {
    int16_t v;
    // A copy instead of a pointer cast, so the bytes need no alignment.
    std::memcpy(&v, p, 2);
    return float(v);
}

// Adds frames of b into acc (interleaved stereo floats), resampled from the buffer's
// frequency to rate with linear interpolation between neighbouring frames.
template <int Bits, int Channels>
void mix_buffer(Buffer& b, float* acc, uint32_t frames, uint32_t rate) {
    using Width = std::integral_constant<int, Bits>;
    constexpr uint32_t frame_bytes = Channels * Bits / 8;
    constexpr uint32_t second = Bits / 8;
    const uint8_t* d = b.data->data();
    // Source frames per output frame in 32.32: 22050 Hz mixed at 44100 gives 0x80000000, half a
    // frame. A rate of zero would divide by zero; host_sound_mix keeps it out.
    const uint64_t step = (uint64_t(b.frequency) << 32) / rate;
    const uint64_t end = uint64_t(b.frames) << 32;
    // Below this position both neighbours lie inside the buffer.
    const uint64_t inner_end = uint64_t(b.frames - 1) << 32;
    const float gl = b.gain_left, gr = b.gain_right;
    constexpr float FRACTION_SCALE = 1.0f / 4294967296.0f;
    uint64_t pos = b.position;
    uint32_t i = 0;
    while (i < frames) {
        // A one-frame buffer has inner_end 0, so it never enters this fast path and is handled
        // wholly by the last-frame code below.
        if (pos < inner_end) {
            // Rounds up to the number of output frames that start before inner_end, so the inner
            // loop needs no bounds check. With 2.5 frames left and a step of 1, n is 3.
            uint64_t n = (inner_end - pos + step - 1) / step;
            if (n > frames - i) n = frames - i;
            float* out = acc + 2 * i;
            for (uint64_t k = 0; k < n; ++k) {
                const uint8_t* p = d + (pos >> 32) * frame_bytes;
                const float t = float(uint32_t(pos)) * FRACTION_SCALE;
                const float l0 = sample_at(p, Width{});
                const float l = l0 + (sample_at(p + frame_bytes, Width{}) - l0) * t;
                if constexpr (Channels == 1) {
                    out[0] += l * gl;
                    out[1] += l * gr;
                } else {
                    const float r0 = sample_at(p + second, Width{});
                    const float r = r0 + (sample_at(p + frame_bytes + second, Width{}) - r0) * t;
                    out[0] += l * gl;
                    out[1] += r * gr;
                }
                out += 2;
                pos += step;
            }
            i += uint32_t(n);
            continue;
        }
        if (pos >= end) {
            if (b.looping) {
                // A high frequency can step over a short buffer more than once, so a single
                // subtraction would not be enough. The modulo also keeps the fraction, which
                // avoids a jump in timing at the seam.
                pos %= end;
                continue;
            }
            // Returning here skips the store of pos below, which would undo the rewind. The
            // remaining output frames simply get nothing from this buffer.
            stop_at_end(b);
            return;
        }
        // The last frame: its right neighbour is the first frame when looping, else itself.
        const uint8_t* p = d + (pos >> 32) * frame_bytes;
        const uint8_t* q = b.looping ? d : p;
        const float t = float(uint32_t(pos)) * FRACTION_SCALE;
        const float l0 = sample_at(p, Width{});
        const float l = l0 + (sample_at(q, Width{}) - l0) * t;
        float r = l;
        if constexpr (Channels == 2) {
            const float r0 = sample_at(p + second, Width{});
            r = r0 + (sample_at(q + second, Width{}) - r0) * t;
        }
        acc[2 * i] += l * gl;
        acc[2 * i + 1] += r * gr;
        pos += step;
        ++i;
    }
    // Saved with its fraction, so the next chunk continues exactly where this one ended.
    b.position = pos;
}

// Chooses the sample layout once per buffer, leaving no format test in the inner loop.
// format_sound admits only these four combinations.
void mix_one(Buffer& b, float* acc, uint32_t frames, uint32_t rate) {
    if (b.format.bits_per_sample == 8)
        b.format.channels == 1 ? mix_buffer<8, 1>(b, acc, frames, rate) : mix_buffer<8, 2>(b, acc, frames, rate);
    else
        b.format.channels == 1 ? mix_buffer<16, 1>(b, acc, frames, rate) : mix_buffer<16, 2>(b, acc, frames, rate);
}

// The limits are tested before the cast because converting an out-of-range float to an integer is
// undefined. Values in between are truncated toward zero.
int16_t clamp16(float v) {
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    return int16_t(v);
}

}  // namespace

// Takes no lock itself, so the caller must hold the backend's. out needs room for two samples per
// frame. A request for 1200 frames is done in chunks of 512, 512 and 176.
void host_sound_mix(int16_t* out, uint32_t frames, uint32_t rate) {
    float acc[2 * MIX_CHUNK_FRAMES];
    while (frames > 0) {
        const uint32_t n = frames < MIX_CHUNK_FRAMES ? frames : MIX_CHUNK_FRAMES;
        std::memset(acc, 0, sizeof(float) * 2 * n);
        // With a rate of zero the output is silence and no buffer moves on.
        if (rate > 0)
            for (Buffer& b : snd.buffers)
                if (b.exists && b.playing && b.frames > 0) mix_one(b, acc, n, rate);
        // Clamping comes after all buffers are summed, so opposite peaks can cancel out before
        // anything is cut off.
        for (uint32_t i = 0; i < 2 * n; ++i) out[i] = clamp16(acc[i]);
        out += 2 * n;
        frames -= n;
    }
}

void host_core_sound_reset() {
    // Closing first gives back held locks and shuts the backend down; replacing the state alone
    // would lose the pointer needed for both. The faults and the call log go only with the reset.
    host_sound_close();
    snd = SoundCore{};
}

// ---- device ----------------------------------------------------------------------------

int32_t host_sound_open() {
    if (snd.audio) return record(HeadlessSoundOp::Open, 0, 0, HOST_OK);
    if (fault(HostSoundFault::Open)) return record(HeadlessSoundOp::Open, 0, 0, HOST_ERR_NO_DEVICE);
    const HostAudioBackend* audio = host_is_headless() ? &host_headless_audio : &host_sdl_audio;
    uint32_t rate = 0;
    if (!audio->open(&rate)) return record(HeadlessSoundOp::Open, 0, 0, HOST_ERR_NO_DEVICE);
    // Set only after the backend has opened, since a non-null pointer is the sign of an open
    // device everywhere else.
    snd.audio = audio;
    snd.device_rate = rate;
    snd.clock_ms = host_time_ms();
    return record(HeadlessSoundOp::Open, 0, rate, HOST_OK);
}

// The level is checked and logged but not stored. A closed device is reported ahead of any fault.
int32_t host_sound_set_cooperative(uint32_t window, uint32_t level) {
    (void)window;
    int32_t rc = HOST_OK;
    if (!snd.audio)
        rc = HOST_ERR_NO_DEVICE;
    else if (fault(HostSoundFault::CooperativeAllocated))
        rc = HOST_ERR_ALLOCATED;
    else if (fault(HostSoundFault::CooperativeInvalid) || level != HOST_SOUND_COOP_NORMAL)
        rc = HOST_ERR_INVALID_PARAM;
    return record(HeadlessSoundOp::Cooperative, 0, level, rc);
}

void host_sound_close() {
    if (!snd.audio) return;
    {
        // The inner scope ends this Guard while snd.audio is still set, so its unlock reaches the
        // backend before the close.
        Guard g;
        // A buffer the game left locked still holds a backend lock; clearing the table first would
        // lose track of it.
        for (Buffer& b : snd.buffers) release_lock(b);
        snd.buffers.clear();
    }
    snd.audio->close();
    snd.audio = nullptr;
    snd.device_rate = 0;
    record(HeadlessSoundOp::Close, 0, 0, HOST_OK);
}

// ---- buffers ---------------------------------------------------------------------------

int32_t host_sound_buffer_create(const HostPcmFormat& format, uint32_t bytes, uint32_t flags,
                                 HostSoundBuffer* out) {
    *out = 0;
    Guard g;
    int32_t rc = HOST_OK;
    if (!snd.audio)
        rc = HOST_ERR_NO_DEVICE;
    else if (!format_sound(format) || bytes < format.block_align)
        rc = HOST_ERR_INVALID_PARAM;
    else if (fault(HostSoundFault::Create))
        rc = HOST_ERR_OUT_OF_MEMORY;
    if (rc != HOST_OK) return record(HeadlessSoundOp::Create, 0, bytes, rc);
    const HostSoundBuffer handle = new_slot();
    Buffer& b = snd.buffers[handle - 1];
    // Clears whatever a reused slot held, so volume, pan and position start at their defaults.
    b = Buffer{};
    b.exists = true;
    b.format = format;
    b.flags = flags;
    b.frame_bytes = format.block_align;
    // A trailing part of a frame is dropped: 10 bytes at 4 per frame make 2 frames. The earlier
    // size check ensures at least one, which the modulo operations on frames depend on.
    b.frames = bytes / format.block_align;
    // Silence: 8-bit samples are unsigned around 128.
    b.data = std::make_shared<std::vector<uint8_t>>(size_t(b.frames) * b.frame_bytes,
                                                    format.bits_per_sample == 8 ? 0x80 : 0);
    b.frequency = format.samples_per_second;
    update_gains(b);
    *out = handle;
    return record(HeadlessSoundOp::Create, handle, bytes, HOST_OK);
}

int32_t host_sound_buffer_duplicate(HostSoundBuffer source, HostSoundBuffer* out) {
    *out = 0;
    Guard g;
    if (!buffer_of(source)) return record(HeadlessSoundOp::Duplicate, source, 0, HOST_ERR_FAILED);
    if (fault(HostSoundFault::Duplicate))
        return record(HeadlessSoundOp::Duplicate, source, 0, HOST_ERR_OUT_OF_MEMORY);
    const HostSoundBuffer handle = new_slot();
    // The source may have moved when the table grew.
    const Buffer& from = snd.buffers[source - 1];
    // Copies volume, pan and frequency, and shares the samples through the pointer, so data
    // written through one buffer is heard in the other.
    Buffer copy = from;
    // The lock stays with the source. A copied locked flag would make release_lock give back a
    // backend lock that was taken only once.
    copy.playing = copy.looping = copy.locked = false;
    copy.position = copy.milli_rest = 0;
    snd.buffers[handle - 1] = std::move(copy);
    *out = handle;
    return record(HeadlessSoundOp::Duplicate, source, handle, HOST_OK);
}

void host_sound_buffer_release(HostSoundBuffer buffer) {
    Guard g;
    Buffer* b = buffer_of(buffer);
    record(HeadlessSoundOp::Release, buffer, 0, b ? HOST_OK : HOST_ERR_FAILED);
    if (!b) return;
    // Must come before the slot is cleared, or the locked flag is lost and the backend lock stays
    // held.
    release_lock(*b);
    *b = Buffer{};
}

int32_t host_sound_buffer_size(HostSoundBuffer buffer, uint32_t* bytes) {
    *bytes = 0;
    Guard g;
    Buffer* b = buffer_of(buffer);
    if (!b || fault(HostSoundFault::Size)) return record(HeadlessSoundOp::Size, buffer, 0, HOST_ERR_FAILED);
    *bytes = b->frames * b->frame_bytes;
    return record(HeadlessSoundOp::Size, buffer, *bytes, HOST_OK);
}

int32_t host_sound_buffer_lock(HostSoundBuffer buffer, uint32_t offset, uint32_t bytes,
                               void** region1, uint32_t* bytes1, void** region2,
                               uint32_t* bytes2) {
    *region1 = *region2 = nullptr;
    *bytes1 = *bytes2 = 0;
    Guard g;
    Buffer* b = buffer_of(buffer);
    if (!b || b->locked) return record(HeadlessSoundOp::Lock, buffer, bytes, HOST_ERR_FAILED);
    const uint32_t size = b->frames * b->frame_bytes;
    if (offset >= size || bytes == 0 || bytes > size)
        return record(HeadlessSoundOp::Lock, buffer, bytes, HOST_ERR_INVALID_PARAM);
    if (fault(HostSoundFault::Lock)) return record(HeadlessSoundOp::Lock, buffer, bytes, HOST_ERR_FAILED);
    uint8_t* d = b->data->data();
    *region1 = d + offset;
    *bytes1 = bytes < size - offset ? bytes : size - offset;
    // The range wraps past the end into a second region at the start. With a size of 1000, offset
    // 900 and 300 bytes, the first region has 100 bytes and the second 200.
    if (*bytes1 < bytes) {
        *region2 = d;
        *bytes2 = bytes - *bytes1;
    }
    // The mixer stays out until the unlock.
    b->locked = true;
    snd.locks_held++;
    // Taken on top of the Guard's own lock, so one remains when the Guard ends. The backend's lock
    // must therefore allow the same thread to take it repeatedly.
    snd.audio->lock();
    return record(HeadlessSoundOp::Lock, buffer, bytes, HOST_OK);
}

int32_t host_sound_buffer_unlock(HostSoundBuffer buffer) {
    Guard g;
    Buffer* b = buffer_of(buffer);
    if (!b) return record(HeadlessSoundOp::Unlock, buffer, 0, HOST_ERR_FAILED);
    if (!b->locked) return record(HeadlessSoundOp::Unlock, buffer, 0, HOST_ERR_NOT_LOCKED);
    release_lock(*b);
    return record(HeadlessSoundOp::Unlock, buffer, 0, HOST_OK);
}

int32_t host_sound_buffer_play(HostSoundBuffer buffer, bool loop) {
    Guard g;
    Buffer* b = buffer_of(buffer);
    if (!b) return record(HeadlessSoundOp::Play, buffer, loop, HOST_ERR_FAILED);
    if (fault(HostSoundFault::Play)) return record(HeadlessSoundOp::Play, buffer, loop, HOST_ERR_FAILED);
    // Playing resumes from the current position. On a buffer that is already playing, only the
    // loop setting changes.
    b->playing = true;
    b->looping = loop;
    return record(HeadlessSoundOp::Play, buffer, loop, HOST_OK);
}

int32_t host_sound_buffer_stop(HostSoundBuffer buffer) {
    Guard g;
    Buffer* b = buffer_of(buffer);
    if (!b) return record(HeadlessSoundOp::Stop, buffer, 0, HOST_ERR_FAILED);
    b->playing = false;
    b->looping = false;
    return record(HeadlessSoundOp::Stop, buffer, 0, HOST_OK);
}

int32_t host_sound_buffer_status(HostSoundBuffer buffer, uint32_t* status) {
    *status = 0;
    Guard g;
    Buffer* b = buffer_of(buffer);
    if (!b || fault(HostSoundFault::Status)) return record(HeadlessSoundOp::Status, buffer, 0, HOST_ERR_FAILED);
    if (b->playing) *status = HOST_SOUND_PLAYING | (b->looping ? uint32_t(HOST_SOUND_LOOPING) : 0u);
    return record(HeadlessSoundOp::Status, buffer, *status, HOST_OK);
}

int32_t host_sound_buffer_position(HostSoundBuffer buffer, uint32_t* play, uint32_t* write) {
    *play = *write = 0;
    Guard g;
    Buffer* b = buffer_of(buffer);
    if (!b || fault(HostSoundFault::Position))
        return record(HeadlessSoundOp::Position, buffer, 0, HOST_ERR_FAILED);
    const uint32_t frame = uint32_t(b->position >> 32);
    // The write position runs ahead by the backend's latency and wraps. With 1000 frames of 4
    // bytes, frame 950 and a latency of 100, play is 3800 and write 200. When stopped, the two are
    // equal.
    uint32_t ahead = b->playing ? snd.audio->latency_frames() : 0;
    *play = frame * b->frame_bytes;
    *write = uint32_t((uint64_t(frame) + ahead) % b->frames) * b->frame_bytes;
    return record(HeadlessSoundOp::Position, buffer, *play, HOST_OK);
}

int32_t host_sound_buffer_set_position(HostSoundBuffer buffer, uint32_t play) {
    Guard g;
    Buffer* b = buffer_of(buffer);
    if (!b || fault(HostSoundFault::SetPosition))
        return record(HeadlessSoundOp::SetPosition, buffer, play, HOST_ERR_FAILED);
    if (play >= b->frames * b->frame_bytes)
        return record(HeadlessSoundOp::SetPosition, buffer, play, HOST_ERR_INVALID_PARAM);
    // Rounds down to a whole frame, so byte 10 at 4 per frame is frame 2. The fraction and the
    // clock remainder are dropped with the old position.
    b->position = uint64_t(play / b->frame_bytes) << 32;
    b->milli_rest = 0;
    return record(HeadlessSoundOp::SetPosition, buffer, play, HOST_OK);
}

namespace {

// A setting with its range: refused outside it, the old value kept.
template <typename T>
int32_t set_setting(HeadlessSoundOp op, HostSoundBuffer buffer, T value, T low, T high,
                    T Buffer::*field) {
    Guard g;
    Buffer* b = buffer_of(buffer);
    if (!b) return record(op, buffer, value, HOST_ERR_FAILED);
    if (value < low || value > high) return record(op, buffer, value, HOST_ERR_INVALID_PARAM);
    b->*field = value;
    // Needed for volume and pan; for the frequency it just computes the same gains again.
    update_gains(*b);
    return record(op, buffer, value, HOST_OK);
}

template <typename T>
int32_t get_setting(HeadlessSoundOp op, HostSoundBuffer buffer, T* out, T Buffer::*field) {
    *out = 0;
    Guard g;
    Buffer* b = buffer_of(buffer);
    if (!b) return record(op, buffer, 0, HOST_ERR_FAILED);
    *out = b->*field;
    return record(op, buffer, *out, HOST_OK);
}

}  // namespace

int32_t host_sound_buffer_set_volume(HostSoundBuffer buffer, int32_t volume) {
    return set_setting(HeadlessSoundOp::SetVolume, buffer, volume, HOST_VOLUME_MIN, HOST_VOLUME_MAX,
                       &Buffer::volume);
}

int32_t host_sound_buffer_volume(HostSoundBuffer buffer, int32_t* volume) {
    return get_setting(HeadlessSoundOp::Volume, buffer, volume, &Buffer::volume);
}

int32_t host_sound_buffer_set_pan(HostSoundBuffer buffer, int32_t pan) {
    return set_setting(HeadlessSoundOp::SetPan, buffer, pan, HOST_PAN_LEFT, HOST_PAN_RIGHT, &Buffer::pan);
}

int32_t host_sound_buffer_pan(HostSoundBuffer buffer, int32_t* pan) {
    return get_setting(HeadlessSoundOp::Pan, buffer, pan, &Buffer::pan);
}

// On a clocked backend the Guard first plays the elapsed time at the old frequency, so the new one
// applies only from now on.
int32_t host_sound_buffer_set_frequency(HostSoundBuffer buffer, uint32_t frequency) {
    return set_setting(HeadlessSoundOp::SetFrequency, buffer, frequency, HOST_FREQUENCY_MIN,
                       HOST_FREQUENCY_MAX, &Buffer::frequency);
}

int32_t host_sound_buffer_frequency(HostSoundBuffer buffer, uint32_t* frequency) {
    return get_setting(HeadlessSoundOp::Frequency, buffer, frequency, &Buffer::frequency);
}

// ---- headless read-back and faults -----------------------------------------------------

void headless_sound_fault(HostSoundFault f, bool on) {
    if (f >= HostSoundFault::Count) return;
    snd.faults[int(f)] = on;
}

size_t headless_sound_call_count() { return snd.calls.size(); }

// Index 0 is the oldest call still kept, and an index past the end throws. The reference lasts
// until that entry is dropped or cleared.
const HeadlessSoundCall& headless_sound_call(size_t index) { return snd.calls.at(index); }

// Buffer 0 matches every buffer. A duplicate is logged under its source, with the new handle as
// the value.
int headless_sound_calls_of(HeadlessSoundOp op, HostSoundBuffer buffer) {
    int n = 0;
    for (const HeadlessSoundCall& c : snd.calls)
        if (c.op == op && (buffer == 0 || c.buffer == buffer)) ++n;
    return n;
}

void headless_sound_clear_calls() { snd.calls.clear(); }

bool headless_sound_device_open() { return snd.audio != nullptr; }

int headless_sound_buffer_count() {
    int n = 0;
    for (const Buffer& b : snd.buffers) n += b.exists ? 1 : 0;
    return n;
}

bool headless_sound_buffer(HostSoundBuffer buffer, HeadlessSoundBuffer* out) {
    Guard g;
    const Buffer* b = buffer_of(buffer);
    if (!b) return false;
    out->format = b->format;
    out->flags = b->flags;
    out->bytes = b->frames * b->frame_bytes;
    out->playing = b->playing;
    out->looping = b->looping;
    out->position = uint32_t(b->position >> 32) * b->frame_bytes;
    out->volume = b->volume;
    out->pan = b->pan;
    out->frequency = b->frequency;
    // Points at the live samples, not a copy, and stays valid only while a buffer sharing them
    // exists.
    out->data = b->data->data();
    return true;
}

void headless_sound_mix(int16_t* out, uint32_t frames, uint32_t rate) {
    // Supplies the lock host_sound_mix needs. On a clocked backend it also moves the buffers up to
    // the current time first, and the mix then advances them further by the frames it produces.
    Guard g;
    host_sound_mix(out, frames, rate);
}
