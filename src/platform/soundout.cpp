/*
 * Plays loaded samples through a fixed table of channels that hold device buffers. SndLoad fills a
 * slot from PCM data, SndPlay starts that slot or a duplicate of it, and the polls find buffers
 * that have stopped, call the finished hook and give duplicate slots back. A channel's flags carry
 * its state between these calls. SoundInit must succeed first, and polling must go on while sounds
 * play, because an ended buffer is found by asking the device for its status.
 */
#include "platform/soundout.h"

#include <cstring>

#include "platform/debuglog.h"
#include "platform/window.h"

SoundChannel sound_channels[SOUND_CHANNEL_COUNT];
int32_t sound_available = 0;
SoundChannelHooks sound_channel_hooks;

namespace {

// Duplicates are made from buffers created with these flags, and the volume, frequency and pan
// setters act on both kinds.
constexpr uint32_t SAMPLE_BUFFER_FLAGS =
    HOST_SOUND_STATIC | HOST_SOUND_CTRL_FREQUENCY | HOST_SOUND_CTRL_PAN | HOST_SOUND_CTRL_VOLUME;

void clear_channel(SoundChannel* c) { *c = SoundChannel{}; }

// A failed status query counts as stopped, so a poll retires such a channel instead of keeping it
// in use.
bool buffer_playing(const SoundChannel* c) {
    uint32_t status = 0;
    if (host_sound_buffer_status(c->buffer, &status) != HOST_OK) return false;
    return (status & HOST_SOUND_PLAYING) != 0;
}

void tell_owner(SoundChannel* c) {
    if (c->owner && sound_channel_hooks.finished) sound_channel_hooks.finished(c->owner);
}

}  // namespace

// Maps 0 to -2500, 16384 to -1250 and 32767 to 0. The product is taken in 64 bits, so a large
// input cannot overflow it.
int32_t sound_volume_to_db(int32_t volume) { return int32_t(int64_t(volume) * 2500 / 32767) - 2500; }

// The shift divides by 32768: -32768 gives -10000, 16384 gives 5000 and 32767 gives 9999.
int32_t sound_pan_to_db(int32_t pan) { return int32_t((int64_t(pan) * 10000) >> 15); }

int32_t SoundInit() {
    sound_available = 0;
    if (host_sound_open() == HOST_OK) {
        const int32_t rc = host_sound_set_cooperative(window_handle, HOST_SOUND_COOP_NORMAL);
        if (rc == HOST_OK) {
            sound_available = 1;
            std::memset(sound_channels, 0, sizeof sound_channels);
        } else {
            if (rc == HOST_ERR_ALLOCATED) debug_log("SoundInit Failed: Resources in Use");
            if (rc == HOST_ERR_INVALID_PARAM) debug_log("SoundInit Failed: Invalid Parameter");
            // The device did open, so it is closed again before the failure is reported.
            host_sound_close();
        }
    }
    if (!sound_available) debug_log("DirectSound Init Failed");
    return sound_available;
}

void SoundShutdown() {
    host_sound_close();
    sound_available = 0;
    std::memset(sound_channels, 0, sizeof sound_channels);
}

// Takes the lowest free slot and marks it in use with no buffer yet. A caller that then fails must
// clear the slot, or it stays taken. Returns null when the table is full.
SoundChannel* SndTakeChannel() {
    for (SoundChannel& c : sound_channels) {
        if (c.flags & CHANNEL_IN_USE) continue;
        c = SoundChannel{};
        c.flags = CHANNEL_IN_USE;
        return &c;
    }
    return nullptr;
}

SoundChannel* SndLoad(const void* pcm, uint32_t bytes, int bits_per_sample, int channels,
                      uint32_t samples_per_second, int block_align) {
    if (!sound_available) return nullptr;
    SoundChannel* c = SndTakeChannel();
    if (!c) return nullptr;
    HostPcmFormat format;
    format.channels = uint16_t(channels);
    format.samples_per_second = samples_per_second;
    format.avg_bytes_per_second = samples_per_second * uint32_t(block_align);
    format.block_align = uint16_t(block_align);
    format.bits_per_sample = uint16_t(bits_per_sample);
    // A channel whose buffer cannot be made or filled goes back to the table.
    if (host_sound_buffer_create(format, bytes, SAMPLE_BUFFER_FLAGS, &c->buffer) != HOST_OK) {
        clear_channel(c);
        return nullptr;
    }
    // The buffer holds whole frames: a part of one at the end of the data is left out.
    uint32_t size = 0;
    void *p1, *p2;
    uint32_t n1, n2;
    if (host_sound_buffer_size(c->buffer, &size) != HOST_OK ||
        host_sound_buffer_lock(c->buffer, 0, size, &p1, &n1, &p2, &n2) != HOST_OK) {
        host_sound_buffer_release(c->buffer);
        clear_channel(c);
        return nullptr;
    }
    // The buffer can be smaller than the data, so the smaller length bounds the copy. With 4-byte
    // frames, 4002 bytes of data fill a 4000-byte buffer.
    std::memcpy(p1, pcm, n1 < bytes ? n1 : bytes);
    host_sound_buffer_unlock(c->buffer);
    return c;
}

void SndPollChannels() {
    if (!sound_available) return;
    for (SoundChannel& c : sound_channels) {
        // A paused buffer is stopped on the device too, so without this test a pause would be
        // taken for the end of the sound.
        if (!(c.flags & CHANNEL_IN_USE) || (c.flags & CHANNEL_PAUSED)) continue;
        if (buffer_playing(&c)) continue;
        // The owner is told before the slot is cleared, since clearing wipes the owner pointer.
        if (c.flags & CHANNEL_NOTIFY) tell_owner(&c);
        if (c.flags & CHANNEL_DUPLICATE) {
            host_sound_buffer_release(c.buffer);
            clear_channel(&c);
        } else {
            // A loaded sample keeps its slot and buffer for the next play. Dropping CHANNEL_NOTIFY
            // means its owner hears of the end once, not at each later poll.
            c.flags &= uint8_t(~CHANNEL_NOTIFY);
        }
    }
}

void SndReleaseDuplicates() {
    if (!sound_available) return;
    for (SoundChannel& c : sound_channels) {
        const uint8_t need = CHANNEL_IN_USE | CHANNEL_DUPLICATE;
        if ((c.flags & need) != need || (c.flags & CHANNEL_PAUSED)) continue;
        if (c.buffer && buffer_playing(&c)) continue;
        if (c.flags & CHANNEL_NOTIFY) tell_owner(&c);
        if (c.buffer) host_sound_buffer_release(c.buffer);
        clear_channel(&c);
    }
}

void SndUpdateChannels() {
    SndPollChannels();
    SndReleaseDuplicates();
}

SoundChannel* SndPlay(SoundChannel* channel, int32_t volume, int32_t frequency, int32_t pan,
                      int loop, SoundVoice* owner) {
    (void)pan;
    if (!sound_available || !channel) return nullptr;
    // Polling first reports sounds that have already ended, so their owners are told before a
    // channel is given to a new one.
    SndPollChannels();
    SoundChannel* c = channel;
    if (buffer_playing(channel)) {
        // Duplicates that have finished give up their slots before one is looked for.
        SndReleaseDuplicates();
        c = SndTakeChannel();
        if (!c) return nullptr;
        if (host_sound_buffer_duplicate(channel->buffer, &c->buffer) != HOST_OK) {
            clear_channel(c);  // the channel taken for it goes back
            return nullptr;
        }
        // Marks the slot so that a poll releases its buffer and frees it after it stops.
        c->flags |= CHANNEL_DUPLICATE;
    } else if (channel->flags & CHANNEL_NOTIFY) {
        // After the poll above, a silent channel that still has CHANNEL_NOTIFY is normally a
        // paused one. Its old owner is told now, because the owner pointer is about to be
        // replaced.
        tell_owner(channel);
    }
    host_sound_buffer_set_volume(c->buffer, sound_volume_to_db(volume));
    host_sound_buffer_set_frequency(c->buffer, uint32_t(frequency));
    // Clears what the last play left behind but keeps CHANNEL_IN_USE and CHANNEL_DUPLICATE.
    c->flags &= uint8_t(~(CHANNEL_NOTIFY | CHANNEL_PAUSED | CHANNEL_LOOPING));
    c->owner = owner;
    c->flags |= CHANNEL_NOTIFY;
    host_sound_buffer_set_position(c->buffer, 0);
    if (loop) c->flags |= CHANNEL_LOOPING;
    // A buffer that failed to start loses CHANNEL_NOTIFY, so the next poll does not report an end
    // to the owner.
    if (host_sound_buffer_play(c->buffer, loop != 0) != HOST_OK) c->flags &= uint8_t(~CHANNEL_NOTIFY);
    return c;
}

void SndSetChannelVolume(SoundChannel* channel, int32_t volume) {
    if (!sound_available || !channel) return;
    host_sound_buffer_set_volume(channel->buffer, sound_volume_to_db(volume));
}

void SndSetChannelFrequency(SoundChannel* channel, int32_t rate) {
    if (!sound_available || !channel) return;
    host_sound_buffer_set_frequency(channel->buffer, uint32_t(rate));
}

void SndSetChannelPan(SoundChannel* channel, int32_t pan) {
    if (!sound_available || !channel) return;
    host_sound_buffer_set_pan(channel->buffer, sound_pan_to_db(pan));
}

void SndStopChannel(SoundChannel* channel) {
    if (!sound_available || !channel) return;
    // Polls skip paused channels, so the flag must go for the stop to be noticed. CHANNEL_NOTIFY
    // stays, and the next poll tells the owner.
    channel->flags &= uint8_t(~CHANNEL_PAUSED);
    host_sound_buffer_stop(channel->buffer);
}

void SndPauseChannel(SoundChannel* channel) {
    if (!sound_available || !channel) return;
    // A sound that has just ended loses CHANNEL_NOTIFY here and then fails the test below, so it
    // is not marked paused and kept from later polls.
    SndPollChannels();
    if ((channel->flags & CHANNEL_PAUSED) || !(channel->flags & CHANNEL_NOTIFY) || !channel->buffer)
        return;
    host_sound_buffer_stop(channel->buffer);
    channel->flags |= CHANNEL_PAUSED;
}

void SndResumeChannel(SoundChannel* channel) {
    if (!sound_available || !channel) return;
    if (!channel->buffer || !(channel->flags & CHANNEL_PAUSED)) return;
    // The position is not reset, unlike in SndPlay. Looping is passed again from the flag kept
    // since the start.
    host_sound_buffer_play(channel->buffer, (channel->flags & CHANNEL_LOOPING) != 0);
    channel->flags &= uint8_t(~CHANNEL_PAUSED);
}

void SndFreeChannel(SoundChannel* channel) {
    if (!sound_available || !channel) return;
    SndReleaseDuplicates();
    if (channel->buffer) host_sound_buffer_release(channel->buffer);
    clear_channel(channel);
}
