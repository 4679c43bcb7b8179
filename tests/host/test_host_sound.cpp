// The host's sound buffers: formats, the virtual clock, duplicates, ranges, the stream
// lock and the mixer; and the SDL backend's output as SDL's disk driver writes it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "host/headless/headless.h"
#include "host/host.h"

namespace {

// Derives the two dependent fields, so a format built here agrees with itself: 2 channels of 16
// bits at 44100 Hz give an align of 4 and an average rate of 176400. The product is divided by 8
// last, in whole numbers, so mono at 12 bits gets an align of 1.
HostPcmFormat pcm(int channels, int rate, int bits) {
    const uint16_t align = uint16_t(channels * bits / 8);
    return {uint16_t(channels), uint32_t(rate), uint32_t(rate) * align, align, uint16_t(bits)};
}

// Creates a buffer exactly as large as the bytes and fills it through one lock. The checks are
// EXPECT because gtest's ASSERT needs a function returning void; a failed step is recorded and the
// code goes on.
HostSoundBuffer make_buffer(const HostPcmFormat& f, const std::vector<uint8_t>& bytes) {
    HostSoundBuffer b = 0;
    EXPECT_EQ(host_sound_buffer_create(f, uint32_t(bytes.size()), HOST_SOUND_STATIC, &b), HOST_OK);
    void *p1, *p2;
    uint32_t n1, n2;
    EXPECT_EQ(host_sound_buffer_lock(b, 0, uint32_t(bytes.size()), &p1, &n1, &p2, &n2), HOST_OK);
    // A lock of the whole buffer from offset 0 does not wrap, so the first region must cover it
    // and the second is left unused.
    EXPECT_EQ(n1, bytes.size());
    std::memcpy(p1, bytes.data(), n1);
    EXPECT_EQ(host_sound_buffer_unlock(b), HOST_OK);
    return b;
}

// Gives mono samples low byte first, starting at phase zero, so the first sample is 0. A value of
// -2 becomes FE FF.
std::vector<uint8_t> sine16(double hz, int rate, int frames, int amplitude) {
    std::vector<uint8_t> out;
    for (int i = 0; i < frames; ++i) {
        const int16_t v = int16_t(std::lround(amplitude * std::sin(2 * M_PI * hz * i / rate)));
        out.push_back(uint8_t(v & 0xFF));
        out.push_back(uint8_t((v >> 8) & 0xFF));
    }
    return out;
}

// Masks out one bit, so a looping buffer, which reports a second flag as well, still counts as
// playing.
bool playing(HostSoundBuffer b) {
    uint32_t status = 0;
    EXPECT_EQ(host_sound_buffer_status(b, &status), HOST_OK);
    return (status & HOST_SOUND_PLAYING) != 0;
}

// The result is a byte offset, not a frame number: 30 frames into 16-bit stereo it is 120. The
// write position is fetched because the call takes both, then dropped.
uint32_t play_position(HostSoundBuffer b) {
    uint32_t play = 0, write = 0;
    EXPECT_EQ(host_sound_buffer_position(b, &play, &write), HOST_OK);
    return play;
}

// Frequency of one channel of interleaved stereo from its rising zero crossings (found
// to a fraction of a frame); 0 with fewer than two.
double measured_hz(const std::vector<int16_t>& stereo, size_t first, size_t last, int rate) {
    double t0 = -1, t1 = -1;
    // Starts at -1 because N crossings enclose N - 1 cycles: the first crossing only brings the
    // count to 0.
    int cycles = -1;
    // The last frame is included, so the vector must hold at least last + 1 stereo frames.
    for (size_t i = first + 1; i <= last; ++i) {
        const int a = stereo[2 * (i - 1)], b = stereo[2 * i];
        if (a < 0 && b >= 0) {
            // Straight-line interpolation between the two samples: a = -100 and b = 300 put the
            // crossing 0.25 of a frame after i - 1. The test above makes b - a positive, so the
            // division cannot be by zero.
            const double t = double(i - 1) + double(-a) / double(b - a);
            if (t0 < 0) t0 = t;
            t1 = t;
            ++cycles;
        }
    }
    // The span t1 - t0 is in frames, so cycles times rate over it gives cycles per second. With
    // one crossing the span is 0, which the check on cycles keeps out of the division.
    return cycles > 0 ? cycles * rate / (t1 - t0) : 0.0;
}

class HostSoundTest : public ::testing::Test {
protected:
    // The reset comes first so that no buffers, faults or recorded calls from another test carry
    // over; the cooperative level can be set only once the device is open.
    void SetUp() override {
        headless_reset();
        ASSERT_EQ(host_sound_open(), HOST_OK);
        ASSERT_EQ(host_sound_set_cooperative(1, HOST_SOUND_COOP_NORMAL), HOST_OK);
    }
    void TearDown() override { headless_reset(); }
};

TEST_F(HostSoundTest, BuffersTakeOnlyFormatsTheMixerKnows) {
    // The rate limits are inclusive: 100 and 100000 pass, 99 and 100001 do not. The last two cases
    // spell the format out because pcm() cannot build one whose align or average rate contradicts
    // the rest.
    struct Case {
        HostPcmFormat format;
        uint32_t bytes;
        int32_t result;
    } cases[] = {
        {pcm(1, 22050, 8), 100, HOST_OK},
        {pcm(2, 44100, 16), 400, HOST_OK},
        {pcm(1, 100, 16), 2, HOST_OK},
        {pcm(2, 100000, 8), 2, HOST_OK},
        {pcm(3, 22050, 8), 300, HOST_ERR_INVALID_PARAM},
        {pcm(1, 22050, 12), 300, HOST_ERR_INVALID_PARAM},
        {pcm(1, 99, 8), 100, HOST_ERR_INVALID_PARAM},
        {pcm(1, 100001, 8), 100, HOST_ERR_INVALID_PARAM},
        {pcm(2, 22050, 16), 3, HOST_ERR_INVALID_PARAM},  // less than one frame
        {pcm(1, 22050, 8), 0, HOST_ERR_INVALID_PARAM},
        {{1, 22050, 22050, 2, 8}, 100, HOST_ERR_INVALID_PARAM},  // block align of 16 bits
        {{1, 22050, 11025, 1, 8}, 100, HOST_ERR_INVALID_PARAM},  // average rate wrong
    };
    for (const Case& c : cases) {
        HostSoundBuffer b = 0;
        EXPECT_EQ(host_sound_buffer_create(c.format, c.bytes, HOST_SOUND_STATIC, &b), c.result)
            << c.format.channels << "x" << c.format.bits_per_sample << " at " << c.format.samples_per_second;
        // The handle is zeroed on each pass, so this shows that a refused create leaves it at 0
        // and a successful one gives a nonzero handle.
        EXPECT_EQ(b != 0, c.result == HOST_OK);
    }
    // A part of a frame at the end is not kept.
    HostSoundBuffer b = 0;
    ASSERT_EQ(host_sound_buffer_create(pcm(2, 22050, 16), 10, 0, &b), HOST_OK);
    uint32_t size = 0;
    EXPECT_EQ(host_sound_buffer_size(b, &size), HOST_OK);
    // Ten bytes hold two whole frames of 4 bytes; the remaining 2 are dropped from the size.
    EXPECT_EQ(size, 8u);
}

TEST_F(HostSoundTest, BuffersPlayOutWithTheVirtualClockAndLoopsGoRound) {
    // 100 frames at 1000 Hz last 100 ms.
    const HostSoundBuffer once = make_buffer(pcm(1, 1000, 8), std::vector<uint8_t>(100, 0x90));
    const HostSoundBuffer loop = make_buffer(pcm(1, 1000, 8), std::vector<uint8_t>(100, 0x90));
    ASSERT_EQ(host_sound_buffer_play(once, false), HOST_OK);
    ASSERT_EQ(host_sound_buffer_play(loop, true), HOST_OK);
    headless_advance_time(99);
    EXPECT_TRUE(playing(once));
    // At 8-bit mono a frame is one byte and at 1000 Hz it lasts 1 ms, so milliseconds, frames and
    // byte offsets are the same number here.
    EXPECT_EQ(play_position(once), 99u);
    headless_advance_time(1);
    EXPECT_FALSE(playing(once));
    // A buffer that plays to its end goes back to offset 0, unlike one that is stopped part way.
    EXPECT_EQ(play_position(once), 0u);
    headless_advance_time(150);
    EXPECT_TRUE(playing(loop));
    // The loop has run 99 + 1 + 150 = 250 ms, which is two full rounds of 100 frames and 50 more.
    EXPECT_EQ(play_position(loop), 50u);
    uint32_t status = 0;
    host_sound_buffer_status(loop, &status);
    EXPECT_EQ(status, uint32_t(HOST_SOUND_PLAYING | HOST_SOUND_LOOPING));

    // Doubling the frequency halves the time left; the frames already played stay played.
    ASSERT_EQ(host_sound_buffer_set_position(once, 40), HOST_OK);
    ASSERT_EQ(host_sound_buffer_set_frequency(once, 2000), HOST_OK);
    ASSERT_EQ(host_sound_buffer_play(once, false), HOST_OK);
    // From frame 40 there are 60 left, and at 2000 Hz two go by each millisecond, so the end comes
    // after 30 ms: still playing at 29, stopped at 30.
    headless_advance_time(29);
    EXPECT_TRUE(playing(once));
    headless_advance_time(1);
    EXPECT_FALSE(playing(once));
}

TEST_F(HostSoundTest, StopKeepsThePositionAndPlayGoesOnFromIt) {
    // 400 bytes are 100 stereo frames of 16 bits, or 100 ms at this rate.
    const HostSoundBuffer b = make_buffer(pcm(2, 1000, 16), std::vector<uint8_t>(400, 0));
    ASSERT_EQ(host_sound_buffer_play(b, false), HOST_OK);
    headless_advance_time(30);
    ASSERT_EQ(host_sound_buffer_stop(b), HOST_OK);
    // The clock moves on while the buffer is stopped, which must not move its position.
    headless_advance_time(500);
    EXPECT_FALSE(playing(b));
    EXPECT_EQ(play_position(b), 120u);  // 30 frames of 4 bytes
    ASSERT_EQ(host_sound_buffer_play(b, false), HOST_OK);
    // 30 of the 100 frames were played before the stop, so 70 ms remain; a restart from the
    // beginning would still be playing after them.
    headless_advance_time(69);
    EXPECT_TRUE(playing(b));
    headless_advance_time(1);
    EXPECT_FALSE(playing(b));
    // Positions past the end are refused.
    EXPECT_EQ(host_sound_buffer_set_position(b, 400), HOST_ERR_INVALID_PARAM);
    EXPECT_EQ(host_sound_buffer_set_position(b, 399), HOST_OK);
    // Offset 399 lies inside the last frame and is rounded down to that frame's start, 99 * 4 =
    // 396.
    EXPECT_EQ(play_position(b), 396u);
}

TEST_F(HostSoundTest, DuplicatesShareDataThatOutlivesTheSource) {
    std::vector<uint8_t> bytes(64);
    // The largest value is 63 * 3 = 189, so the bytes are all different and a shifted or partial
    // copy would show.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 3);
    const HostSoundBuffer source = make_buffer(pcm(1, 8000, 8), bytes);
    // Volume and looping play are set before the duplicate is made, to show that the first is
    // carried over and the second is not.
    ASSERT_EQ(host_sound_buffer_set_volume(source, -300), HOST_OK);
    ASSERT_EQ(host_sound_buffer_play(source, true), HOST_OK);
    HostSoundBuffer copy = 0;
    ASSERT_EQ(host_sound_buffer_duplicate(source, &copy), HOST_OK);
    HeadlessSoundBuffer a{}, b{};
    ASSERT_TRUE(headless_sound_buffer(source, &a));
    ASSERT_TRUE(headless_sound_buffer(copy, &b));
    // Equal pointers, not just equal contents: both handles read the same memory.
    EXPECT_EQ(a.data, b.data);
    EXPECT_EQ(b.volume, -300);
    EXPECT_FALSE(b.playing);  // a duplicate starts stopped

    host_sound_buffer_release(source);
    EXPECT_FALSE(headless_sound_buffer(source, &a));
    // The snapshot is taken again after the release, so the bytes compared below are those the
    // copy holds now.
    ASSERT_TRUE(headless_sound_buffer(copy, &b));
    EXPECT_EQ(std::vector<uint8_t>(b.data, b.data + b.bytes), bytes);
    EXPECT_EQ(headless_sound_buffer_count(), 1);
    // A released handle is refused, not reused silently for the old buffer.
    EXPECT_EQ(host_sound_buffer_play(source, false), HOST_ERR_FAILED);
}

// Each setter first accepts a limit value and then refuses values outside the range; the getter
// must still return the accepted limit, neither a clamped nor a refused value.
TEST_F(HostSoundTest, SettingsOutOfRangeKeepTheOldValue) {
    const HostSoundBuffer b = make_buffer(pcm(1, 22050, 8), std::vector<uint8_t>(10, 0x80));
    int32_t v = 0;
    uint32_t f = 0;
    EXPECT_EQ(host_sound_buffer_set_volume(b, -10000), HOST_OK);
    EXPECT_EQ(host_sound_buffer_set_volume(b, 1), HOST_ERR_INVALID_PARAM);
    EXPECT_EQ(host_sound_buffer_set_volume(b, -10001), HOST_ERR_INVALID_PARAM);
    host_sound_buffer_volume(b, &v);
    EXPECT_EQ(v, -10000);
    EXPECT_EQ(host_sound_buffer_set_pan(b, 10000), HOST_OK);
    EXPECT_EQ(host_sound_buffer_set_pan(b, 10001), HOST_ERR_INVALID_PARAM);
    EXPECT_EQ(host_sound_buffer_set_pan(b, -10001), HOST_ERR_INVALID_PARAM);
    host_sound_buffer_pan(b, &v);
    EXPECT_EQ(v, 10000);
    EXPECT_EQ(host_sound_buffer_set_frequency(b, 100000), HOST_OK);
    EXPECT_EQ(host_sound_buffer_set_frequency(b, 100001), HOST_ERR_INVALID_PARAM);
    EXPECT_EQ(host_sound_buffer_set_frequency(b, 99), HOST_ERR_INVALID_PARAM);
    host_sound_buffer_frequency(b, &f);
    EXPECT_EQ(f, 100000u);
}

TEST_F(HostSoundTest, StreamLockWrapsIntoTwoRegionsAtTheEnd) {
    HostSoundBuffer b = 0;
    ASSERT_EQ(host_sound_buffer_create(pcm(2, 22050, 16), 1000, HOST_SOUND_CTRL_VOLUME, &b), HOST_OK);
    void *p1, *p2;
    uint32_t n1, n2;
    // 900 + 300 runs 200 bytes past the end of the 1000-byte buffer, so the first region is bytes
    // 900 to 999 and the second is bytes 0 to 199.
    ASSERT_EQ(host_sound_buffer_lock(b, 900, 300, &p1, &n1, &p2, &n2), HOST_OK);
    EXPECT_EQ(n1, 100u);
    EXPECT_EQ(n2, 200u);
    std::memset(p1, 1, n1);
    std::memset(p2, 2, n2);
    // One lock at a time.
    void *q1, *q2;
    uint32_t m1, m2;
    // The range would be valid on its own; it is refused because the first lock is still held.
    EXPECT_EQ(host_sound_buffer_lock(b, 0, 4, &q1, &m1, &q2, &m2), HOST_ERR_FAILED);
    ASSERT_EQ(host_sound_buffer_unlock(b), HOST_OK);
    EXPECT_EQ(host_sound_buffer_unlock(b), HOST_ERR_NOT_LOCKED);
    HeadlessSoundBuffer s{};
    ASSERT_TRUE(headless_sound_buffer(b, &s));
    EXPECT_EQ(s.data[900], 1);
    EXPECT_EQ(s.data[999], 1);
    EXPECT_EQ(s.data[0], 2);
    EXPECT_EQ(s.data[199], 2);
    // The first byte after the second region still holds the zero of a fresh buffer, so the
    // wrapped part ends exactly at 200.
    EXPECT_EQ(s.data[200], 0);
    ASSERT_EQ(host_sound_buffer_lock(b, 0, 1000, &p1, &n1, &p2, &n2), HOST_OK);
    EXPECT_EQ(n1, 1000u);
    // A lock that reaches the end without passing it has no second region, and its pointer is
    // null.
    EXPECT_EQ(p2, nullptr);
    ASSERT_EQ(host_sound_buffer_unlock(b), HOST_OK);
    // An offset equal to the size is refused, not wrapped to 0, and a length may equal the size
    // but not exceed it.
    EXPECT_EQ(host_sound_buffer_lock(b, 1000, 4, &p1, &n1, &p2, &n2), HOST_ERR_INVALID_PARAM);
    EXPECT_EQ(host_sound_buffer_lock(b, 0, 1001, &p1, &n1, &p2, &n2), HOST_ERR_INVALID_PARAM);

    // Looping, the play position goes round while the clock moves.
    ASSERT_EQ(host_sound_buffer_play(b, true), HOST_OK);
    headless_advance_time(1000);  // 22050 frames of 250
    // 22050 frames are 88 rounds of 250 and 50 more, so the offset is 50 * 4 = 200 bytes.
    EXPECT_EQ(play_position(b), (22050u % 250u) * 4u);
}

TEST_F(HostSoundTest, MixerAppliesVolumePanAndEightBitCentre) {
    std::vector<uint8_t> level(2 * 64);
    // Fills 64 mono frames with the constant 16000 (0x3E80), low byte first. With a flat signal
    // any output frame can be checked, wherever the play position is.
    for (size_t i = 0; i < level.size(); i += 2) {
        level[i] = 16000 & 0xFF;
        level[i + 1] = 16000 >> 8;
    }
    const HostSoundBuffer a = make_buffer(pcm(1, 48000, 16), level);
    ASSERT_EQ(host_sound_buffer_play(a, true), HOST_OK);
    std::vector<int16_t> out(2 * 32);
    // The output rate equals the buffer's rate, so resampling does not alter the values.
    headless_sound_mix(out.data(), 32, 48000);
    // Elements 10 and 11 are left and right of frame 5: a mono buffer goes to both sides at full
    // level.
    EXPECT_EQ(out[10], 16000);
    EXPECT_EQ(out[11], 16000);
    struct Case {
        int32_t volume, pan;
        int left, right;
    } cases[] = {
        {-2000, 0, 1600, 1600},  // -20 dB is a tenth
        {0, -10000, 16000, 0},
        {0, 10000, 0, 16000},
        {0, 2000, 1600, 16000},
        {-10000, 0, 0, 0},
    };
    // Volume and pan are in hundredths of a decibel, and pan lowers only the side it moves away
    // from: +2000 leaves the right at 16000 and cuts the left by 20 dB to 1600. The tolerance of 1
    // allows for rounding.
    for (const Case& c : cases) {
        host_sound_buffer_set_volume(a, c.volume);
        host_sound_buffer_set_pan(a, c.pan);
        headless_sound_mix(out.data(), 32, 48000);
        EXPECT_NEAR(out[20], c.left, 1) << c.volume << " " << c.pan;
        EXPECT_NEAR(out[21], c.right, 1) << c.volume << " " << c.pan;
    }
    // Stopped so that it adds nothing to the sums checked below.
    host_sound_buffer_stop(a);
    // 8-bit samples are unsigned around 128; two buffers add up and clip.
    const HostSoundBuffer b = make_buffer(pcm(2, 48000, 8), std::vector<uint8_t>(64, 0xC0));
    const HostSoundBuffer c = make_buffer(pcm(2, 48000, 8), std::vector<uint8_t>(64, 0xC0));
    host_sound_buffer_play(b, true);
    headless_sound_mix(out.data(), 4, 48000);
    // 0xC0 is 192, which is 64 above the centre; scaled to 16 bits that is 16384.
    EXPECT_EQ(out[2], 64 * 256);
    host_sound_buffer_play(c, true);
    headless_sound_mix(out.data(), 4, 48000);
    // Twice 16384 is 32768, one more than a 16-bit sample can hold; without clipping it would wrap
    // round to -32768.
    EXPECT_EQ(out[2], 32767);
}

TEST_F(HostSoundTest, MixerResamplesEachBufferToItsOwnFrequency) {
    // A 1 kHz tone recorded at 11025 Hz, played at 22050 Hz, is heard at 2 kHz.
    const HostSoundBuffer b = make_buffer(pcm(1, 11025, 16), sine16(1000, 11025, 11025, 12000));
    ASSERT_EQ(host_sound_buffer_set_frequency(b, 22050), HOST_OK);
    ASSERT_EQ(host_sound_buffer_play(b, false), HOST_OK);
    // One second of stereo output, twice the length of the sound, so that its end falls inside the
    // buffer.
    std::vector<int16_t> out(2 * 48000);
    headless_sound_mix(out.data(), 48000, 48000);
    size_t last = 0;
    // Finds the last frame clearly above silence; the tone's own zero crossings fall under the
    // threshold but louder frames follow them.
    for (size_t i = 0; i < 48000; ++i)
        if (std::abs(out[2 * i]) > 200) last = i;
    // Half a second of sound at twice the speed, then silence.
    EXPECT_NEAR(double(last), 24000.0, 3.0);
    EXPECT_NEAR(measured_hz(out, 0, last, 48000), 2000.0, 0.5);
    EXPECT_FALSE(playing(b));
    // Interpolated, not held: neighbouring output frames differ by a small step only.
    int worst = 0;
    for (size_t i = 1; i < last; ++i) worst = std::max(worst, std::abs(out[2 * i] - out[2 * i - 2]));
    // The steepest step of a 2 kHz sine of height 12000 is about 3141 per output frame, plus 40
    // for error. Repeating source samples instead would give jumps of up to about 6700.
    EXPECT_LT(worst, int(12000 * 2 * M_PI * 2000 / 48000) + 40);
}

TEST_F(HostSoundTest, WithoutTheDeviceNothingIsCreatedAndEveryCallIsRecorded) {
    // Undoes the open made in SetUp and empties the call record, so that the indexes below start
    // at 0.
    headless_reset();
    headless_sound_fault(HostSoundFault::Open, true);
    EXPECT_EQ(host_sound_open(), HOST_ERR_NO_DEVICE);
    EXPECT_FALSE(headless_sound_device_open());
    HostSoundBuffer b = 0;
    EXPECT_EQ(host_sound_buffer_create(pcm(1, 22050, 8), 10, 0, &b), HOST_ERR_NO_DEVICE);
    EXPECT_EQ(host_sound_set_cooperative(1, HOST_SOUND_COOP_NORMAL), HOST_ERR_NO_DEVICE);
    // Open, create and set cooperative are recorded although all three failed; asking whether the
    // device is open is not.
    ASSERT_EQ(headless_sound_call_count(), 3u);
    EXPECT_EQ(headless_sound_call(0).op, HeadlessSoundOp::Open);
    EXPECT_EQ(headless_sound_call(1).op, HeadlessSoundOp::Create);
    EXPECT_EQ(headless_sound_call(1).result, HOST_ERR_NO_DEVICE);

    // A fault stays set until it is turned off, so the open below needs this.
    headless_sound_fault(HostSoundFault::Open, false);
    headless_sound_fault(HostSoundFault::CooperativeAllocated, true);
    ASSERT_EQ(host_sound_open(), HOST_OK);
    EXPECT_EQ(host_sound_set_cooperative(1, HOST_SOUND_COOP_NORMAL), HOST_ERR_ALLOCATED);

    // The queries a streaming player relies on can be made to fail one by one.
    HostSoundBuffer s = 0;
    // The refused cooperative level does not prevent a buffer from being created.
    ASSERT_EQ(host_sound_buffer_create(pcm(2, 22050, 16), 400, 0, &s), HOST_OK);
    uint32_t a = 0, w = 0;
    headless_sound_fault(HostSoundFault::Status, true);
    EXPECT_EQ(host_sound_buffer_status(s, &a), HOST_ERR_FAILED);
    headless_sound_fault(HostSoundFault::Position, true);
    EXPECT_EQ(host_sound_buffer_position(s, &a, &w), HOST_ERR_FAILED);
    headless_sound_fault(HostSoundFault::SetPosition, true);
    // Position 0 is valid for this buffer, so the error can come only from the fault.
    EXPECT_EQ(host_sound_buffer_set_position(s, 0), HOST_ERR_FAILED);
    headless_sound_fault(HostSoundFault::Size, true);
    EXPECT_EQ(host_sound_buffer_size(s, &a), HOST_ERR_FAILED);
    host_sound_close();
    EXPECT_FALSE(headless_sound_device_open());
    EXPECT_EQ(headless_sound_calls_of(HeadlessSoundOp::Close), 1);
}

// ---- the SDL backend, through SDL's disk audio driver ---------------------------------

class SdlAudioTest : public ::testing::Test {
protected:
    // Points SDL's disk driver at a file in a new folder of this test's own. The environment is
    // set here, before a test opens the device, because the open reads the driver and file names
    // from it.
    void SetUp() override {
        headless_reset();
        host_shutdown();
        // A writable array, because mkdtemp replaces the X's in place.
        char tmpl[] = "/tmp/zul-audio-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        out_file = dir / "out.raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", out_file.c_str(), 1);
        host_use_sdl();
    }
    void TearDown() override {
        headless_reset();
        std::error_code ec;
        // With an error code passed in, a failed removal does not throw out of the teardown.
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path dir, out_file;
};

// A device that does not open leaves the game silent, and the next open starts SDL's
// audio afresh: with the driver and the file the environment names by then.
TEST_F(SdlAudioTest, AnOpenAfterADeviceThatWouldNotOpenStartsAfresh) {
    // The parent folder does not exist, so the disk driver cannot create its file.
    const std::string missing = (dir / "no-such-folder" / "out.raw").string();
    setenv("SDL_DISKAUDIOFILE", missing.c_str(), 1);
    EXPECT_EQ(host_sound_open(), HOST_ERR_NO_DEVICE);
    // A driver that does not exist: a second open that kept the disk driver would open.
    setenv("SDL_DISKAUDIOFILE", out_file.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    EXPECT_EQ(host_sound_open(), HOST_ERR_NO_DEVICE);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    ASSERT_EQ(host_sound_open(), HOST_OK);
    const HostSoundBuffer b = make_buffer(pcm(1, 22050, 16), sine16(440, 22050, 2205, 8000));
    ASSERT_EQ(host_sound_buffer_play(b, false), HOST_OK);
    std::error_code ec;
    // The driver writes on its own time, so the file is polled every 10 ms, with a bound of 30 s
    // of waiting.
    for (int waited = 0; std::filesystem::file_size(out_file, ec) == 0 && waited < 30000; waited += 10) host_idle(10);
    EXPECT_GT(std::filesystem::file_size(out_file, ec), 0u);
    host_sound_close();
}

TEST_F(SdlAudioTest, A440HzSampleComesOutAtItsLengthAndPitch) {
    ASSERT_EQ(host_sound_open(), HOST_OK);
    // The first recorded call is the open, and its value serves as the output rate; the expected
    // length and pitch below depend on it.
    const int rate = int(headless_sound_call(0).value);
    ASSERT_TRUE(rate == 44100 || rate == 48000) << rate;
    // Half a second at 22050 Hz, 8000 high.
    const int frames = 11025;
    const HostSoundBuffer b = make_buffer(pcm(1, 22050, 16), sine16(440, 22050, frames, 8000));
    ASSERT_EQ(host_sound_buffer_play(b, false), HOST_OK);
    // The disk driver writes in real time (slower on a loaded machine: the limits are wide).
    for (int waited = 0; playing(b) && waited < 30000; waited += 10) host_idle(10);
    ASSERT_FALSE(playing(b));
    // The period that ended the sound is on disk once the driver has written a few more
    // (four periods of 1024 stereo frames).
    std::error_code ec;
    // Taken after the buffer has stopped, so the growth waited for, 4 * 1024 * 4 = 16384 bytes,
    // comes after the sound's end was mixed.
    const auto seen = std::filesystem::file_size(out_file, ec);
    for (int waited = 0; waited < 30000; waited += 10) {
        if (std::filesystem::file_size(out_file, ec) >= seen + 4 * 1024 * 4) break;
        host_idle(10);
    }
    // Closed before the file is read, so that it no longer grows during the read.
    host_sound_close();

    std::ifstream in(out_file, std::ios::binary);
    std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> out(raw.size() / 2);
    std::memcpy(out.data(), raw.data(), out.size() * 2);
    // Two samples make a stereo frame, so from here on lengths and indexes count frames.
    const size_t written = out.size() / 2;
    ASSERT_GT(written, size_t(rate) / 2);
    // A first equal to written means no loud frame has been found yet. If none turns up, first
    // stays above last and the ASSERT_LT below stops the test before the range is used.
    size_t first = written, last = 0;
    for (size_t i = 0; i < written; ++i) {
        if (std::abs(out[2 * i]) > 500) {
            if (first == written) first = i;
            last = i;
        }
        ASSERT_EQ(out[2 * i], out[2 * i + 1]) << "centred: both sides alike at " << i;
    }
    ASSERT_LT(first, last);
    // 11025 frames at 22050 Hz become 22050 at 44100 Hz or 24000 at 48000 Hz. The margin of 6
    // covers the quiet frames that the threshold of 500 trims from both ends of the sine.
    const double expected_frames = double(frames) * rate / 22050.0;
    EXPECT_NEAR(double(last - first + 1), expected_frames, 6.0);
    EXPECT_NEAR(measured_hz(out, first, last, rate), 440.0, 0.5);
    int peak = 0;
    for (size_t i = first; i <= last; ++i) peak = std::max(peak, std::abs(int(out[2 * i])));
    // Checks the level as well: a centred buffer at its default volume must come out at the height
    // it was made with.
    EXPECT_NEAR(peak, 8000, 20);
}

}  // namespace
