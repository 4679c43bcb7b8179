// The sound output layer and the voices: channels, duplicates, the WAVE reader, the
// positional update and the pause of all voices, on the headless sound device.
#include <cstring>
#include <string>

#include "datakit/sounds.h"
#include "host/headless/headless.h"
#include "platform/config.h"
#include "platform/debuglog.h"
#include "platform/fatalexit.h"
#include "platform/framepace.h"
#include "platform/game_state.h"
#include "platform/mainloop.h"
#include "platform/sound.h"
#include "support/test_support.h"

namespace {

using datakit::Bytes;
using datakit::WaveLayout;

// 8-bit mono at 1000 Hz: bytes / 1000 seconds long.
Bytes short_wave(size_t bytes) { return datakit::wave_file(datakit::pcm8(1000, Bytes(bytes, 0xA0))); }

// Takes a snapshot of the device buffer behind a channel. A null channel or an unknown buffer
// fails the test but does not stop it: the result is then all zero, so the caller's own checks go
// on and fail too.
HeadlessSoundBuffer buffer_of(const SoundChannel* c) {
    HeadlessSoundBuffer b{};
    EXPECT_TRUE(c && headless_sound_buffer(c->buffer, &b));
    return b;
}

// Counts the entries taken in the channel table, the samples' own channels and the duplicates
// alike. The tests use it to show that a failed load or a finished overlap gives its entry back.
int channels_in_use() {
    int n = 0;
    for (const SoundChannel& c : sound_channels) n += (c.flags & CHANNEL_IN_USE) ? 1 : 0;
    return n;
}

// A listener at the origin with no rotation, so a source's coordinates are also its offsets from
// the listener. The zoom test relies on such a listener looking along negative z.
Matrix34 identity() {
    Matrix34 m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f;
    return m;
}

int finished_calls = 0;
// Stands in for the layer's own finished hook and must pass the call on: SndVoiceFinished does the
// voice's side of the ending, such as clearing the owner slot, and without it the checks on the
// handles would fail.
void count_finished(SoundVoice* v) {
    ++finished_calls;
    SndVoiceFinished(v);
}

class SoundTest : public GameTest {
protected:
    // Both levels are set to 100 percent, so a voice's volume reaches its buffer unscaled unless a
    // test lowers a level. The device has to open here, or the rest of the test means nothing.
    void SetUp() override {
        GameTest::SetUp();
        game_state.development_mode = 1;
        config.sound_fx = 100;
        config.sound_music = 100;
        ASSERT_EQ(voices_init(1), 1);
        finished_calls = 0;
    }
    // Shuts the sound down before the base fixture goes. A test may have done so already, since a
    // second shutdown does nothing.
    void TearDown() override {
        SndShutdown();
        GameTest::TearDown();
    }
    // Reads the whole log so far. An exact comparison therefore also proves that nothing else was
    // logged earlier in the test, while a test that logs several things has to search for its
    // line.
    std::string log() { return read_text_file(dir / "debug.err"); }
    // Loads a sample at full volume unless told otherwise, and returns null when the load is
    // refused. Callers pass temporary waves that are gone after the statement, yet play the sample
    // later, so the layer may not lean on these bytes after the call.
    SoundSample* add(const char* name, const Bytes& wave, int32_t flags = 0, int32_t volume = 0x7FFF) {
        return SndAddSample(name, wave.data(), uint32_t(wave.size()), volume, flags);
    }
};

TEST_F(SoundTest, TheThreeWaveLayoutsGiveTheirFormatAndSamples) {
    const datakit::PcmSound sounds[] = {datakit::synth_tone(440, 0.01, 11025, 8),
                                        datakit::synth_stereo_tone(300, 0.01, 22050, 16)};
    // Counts across both loops to give the names S0 to S5. The samples are not freed between
    // rounds, so a repeated name would be refused as a duplicate.
    int n = 0;
    for (WaveLayout layout : {WaveLayout::Plain, WaveLayout::Extended, WaveLayout::ExtendedFact}) {
        for (const datakit::PcmSound& pcm : sounds) {
            const std::string name = "S" + std::to_string(n++);
            SoundSample* s = add(name.c_str(), datakit::wave_file(pcm, layout), SAMPLE_LOOP, 1234);
            ASSERT_NE(s, nullptr) << name;
            EXPECT_EQ(s->frequency, pcm.rate);
            EXPECT_EQ(s->base_volume, 1234);
            EXPECT_EQ(s->flags, SAMPLE_LOOP);
            const HeadlessSoundBuffer b = buffer_of(s->channel);
            EXPECT_EQ(b.format.channels, pcm.channels);
            EXPECT_EQ(b.format.bits_per_sample, pcm.bits);
            EXPECT_EQ(b.format.samples_per_second, uint32_t(pcm.rate));
            EXPECT_EQ(b.flags, 0xE2u);
            // Must stop the test on a mismatch, because the next line reads that many bytes
            // through the raw pointer.
            ASSERT_EQ(b.bytes, pcm.samples.size());
            EXPECT_EQ(Bytes(b.data, b.data + b.bytes), pcm.samples);
        }
    }
    EXPECT_EQ(log(), "");
}

TEST_F(SoundTest, DamagedWavesAreLoggedAndTakeNothing) {
    const Bytes good = datakit::wave_file(datakit::synth_tone(440, 0.01, 11025, 8));
    const Bytes fact = datakit::wave_file(datakit::synth_tone(440, 0.01, 11025, 8), WaveLayout::ExtendedFact);
    // Offset 40 holds the data chunk's byte count. Giving it the size of the whole file claims
    // more than is left, as the header in front of the data is counted too.
    Bytes big = good;
    datakit::patch_u32(big, 40, uint32_t(good.size()));  // data past the end
    // With the data starting at byte 44, 44 + 0xFFFFFFF0 wraps to 28 in 32 bits. That looks like
    // an end well inside the file, so a check that merely adds start and length would let it
    // through.
    Bytes huge = good;
    datakit::patch_u32(huge, 40, 0xFFFFFFF0u);  // wraps in 32 bits
    // The cases cover a file that stops before the length field at offset 40, the two false
    // lengths, a file cut short in the layout with a fact chunk, and no bytes at all.
    struct Case {
        const char* name;
        Bytes wave;
        const char* logged;
    } cases[] = {
        {"SHORT", Bytes(good.begin(), good.begin() + 30), "Error in data in SHORT"},
        {"BIG", big, "Error in data in BIG"},
        {"HUGE", huge, "Error in data in HUGE"},
        {"CUT", Bytes(fact.begin(), fact.begin() + 56), "Error in data in CUT"},
        {"EMPTY", {}, "Error in data in EMPTY"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(add(c.name, c.wave), nullptr) << c.name;
        EXPECT_NE(log().find(c.logged), std::string::npos) << c.name;
    }
    // Data that ends inside a frame loads its whole frames.
    datakit::PcmSound stereo = datakit::synth_stereo_tone(300, 0.01, 22050, 16);
    // A frame of 16-bit stereo is 4 bytes, so one byte more leaves a frame begun but not finished.
    // The load drops that byte instead of refusing the sound.
    stereo.samples.push_back(1);
    SoundSample* odd_end = add("ODDEND", datakit::wave_file(stereo));
    ASSERT_NE(odd_end, nullptr);
    EXPECT_EQ(buffer_of(odd_end->channel).bytes, stereo.samples.size() - 1);
    // Freed here so that the counts of channels and buffers at the end can be compared with zero.
    SndFreeSample(odd_end);
    // A format the device refuses fails to load and gives its channel back.
    Bytes odd = good;
    odd[34] = 12;  // 12 bits a sample
    EXPECT_EQ(add("ODD", odd), nullptr);
    EXPECT_NE(log().find("SndLoad failed"), std::string::npos);
    // The refused load had already taken a channel by the time the device said no, so both the
    // table and the device are checked for leftovers.
    EXPECT_EQ(channels_in_use(), 0);
    EXPECT_EQ(headless_sound_buffer_count(), 0);
}

TEST_F(SoundTest, NamesAreCopiedWholeAndADuplicateIsRefused) {
    char name[16] = "TWELVECHARSX";
    SoundSample* s = add(name, short_wave(10));
    ASSERT_NE(s, nullptr);
    // Eight bytes are the new word and its terminator. The sample still answers to the old name,
    // so it holds a copy and not the caller's pointer.
    std::memcpy(name, "CHANGED", 8);
    EXPECT_STREQ(s->name, "TWELVECHARSX");
    EXPECT_EQ(SndFindSample("TWELVECHARSX"), s);
    // One letter short of the full name finds nothing: the comparison covers the whole name, not a
    // prefix.
    EXPECT_EQ(SndFindSample("TWELVECHARS"), nullptr);
    EXPECT_EQ(add("TWELVECHARSX", short_wave(10)), nullptr);
    EXPECT_EQ(log(), "Duplicate sound TWELVECHARSX\n");
    SndFreeSample(s);
    EXPECT_EQ(SndFindSample("TWELVECHARSX"), nullptr);
    EXPECT_EQ(channels_in_use(), 0);
}

// At 1000 bytes a second the 100-byte wave lasts 100 ms. The first play runs from 0 to 100 ms and
// the second from 20 to 120 ms, so the advances of 80 and then 20 ms end them one at a time.
TEST_F(SoundTest, AnOverlappingPlayTakesASecondChannelThatTheNextPollFrees) {
    sound_channel_hooks.finished = count_finished;
    SoundSample* s = add("BANG", short_wave(100));  // 100 ms
    VoiceHandle first = 0, second = 0;
    SoundVoice* a = SndPlayAt(&first, s, 0x1, nullptr, nullptr, nullptr, 0x7FFF, 1.0f, 0);
    headless_advance_time(20);
    SoundVoice* b = SndPlayAt(&second, s, 0x1, nullptr, nullptr, nullptr, 0x7FFF, 1.0f, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->channel, s->channel);
    ASSERT_NE(b->channel, s->channel);
    EXPECT_TRUE(b->channel->flags & CHANNEL_DUPLICATE);
    // A duplicate has a buffer of its own to play from but shares the sample data, so both buffers
    // point at the same memory.
    EXPECT_EQ(buffer_of(b->channel).data, buffer_of(s->channel).data);
    EXPECT_EQ(voice_from_handle(second), b);
    SoundChannel* dup = b->channel;

    headless_advance_time(80);  // the first has ended, the second plays on
    SndPollChannels();
    EXPECT_EQ(finished_calls, 1);
    // The poll cleared only the slot of the voice that ended. The other handle stays valid until
    // its own channel is done.
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(second, voice_handle(b));
    headless_advance_time(20);
    SndPollChannels();
    EXPECT_EQ(finished_calls, 2);
    EXPECT_EQ(second, 0u);
    EXPECT_EQ(dup->flags, 0);  // released
    EXPECT_EQ(channels_in_use(), 1);
    // The sample's own channel keeps its buffer and tells its owner only once.
    EXPECT_NE(s->channel->buffer, 0u);
    EXPECT_EQ(s->channel->flags & CHANNEL_NOTIFY, 0);
    SndPollChannels();
    EXPECT_EQ(finished_calls, 2);
    // Finished voices stay on the active list until an update takes them off. The list is a ring
    // through its head, so it is empty when the head points to itself.
    SndUpdate(nullptr);
    EXPECT_EQ(sound_state.active.next, &sound_state.active);
}

TEST_F(SoundTest, PauseAndResumeAreIdempotent) {
    SoundSample* s = add("LOOP", short_wave(100), SAMPLE_LOOP);
    SoundVoice* v = SndPlaySample(s);
    ASSERT_NE(v, nullptr);
    const HostSoundBuffer buf = v->channel->buffer;
    // Forgets the Play call that started the voice, so the counts below hold just what pause and
    // resume sent to the device.
    headless_sound_clear_calls();
    SndResumeChannel(v->channel);  // never paused
    EXPECT_EQ(headless_sound_calls_of(HeadlessSoundOp::Play, buf), 0);
    SndPauseChannel(v->channel);
    SndPauseChannel(v->channel);
    EXPECT_EQ(headless_sound_calls_of(HeadlessSoundOp::Stop, buf), 1);
    // Five times the length of the wave goes by, and the buffer must neither play on nor start
    // again by itself.
    headless_advance_time(500);
    EXPECT_FALSE(buffer_of(v->channel).playing);
    SndResumeChannel(v->channel);
    SndResumeChannel(v->channel);
    EXPECT_EQ(headless_sound_calls_of(HeadlessSoundOp::Play, buf), 1);
    EXPECT_TRUE(buffer_of(v->channel).looping);

    SndPauseAll();
    SndPauseAll();
    EXPECT_EQ(v->status, VOICE_PAUSED);
    SndResumeAll();
    SndResumeAll();
    EXPECT_EQ(v->status, 0);
    // One Play came from resuming the channel and one from SndResumeAll. The repeated calls added
    // none.
    EXPECT_EQ(headless_sound_calls_of(HeadlessSoundOp::Play, buf), 2);
}

// Volume runs in a straight line from -2500 at 0 to 0 at 32767, and 1 is too small a step to leave
// -2500. Pan is the value times 10000 / 32768, rounded down: 32767 gives 9999, and -1 gives -1
// rather than 0.
TEST_F(SoundTest, VolumeAndPanConvertToHundredthsOfADecibel) {
    struct Case {
        int32_t in, db;
    } volumes[] = {{32767, 0}, {0, -2500}, {16384, -1250}, {1, -2500}}, pans[] = {
        {-32768, -10000}, {32767, 9999}, {0, 0}, {-1, -1}, {16384, 5000}};
    for (const Case& c : volumes) EXPECT_EQ(sound_volume_to_db(c.in), c.db) << c.in;
    for (const Case& c : pans) EXPECT_EQ(sound_pan_to_db(c.in), c.db) << c.in;

    SoundSample* s = add("TONE", short_wave(100));
    SndSetChannelVolume(s->channel, 0);
    SndSetChannelPan(s->channel, -32768);
    EXPECT_EQ(buffer_of(s->channel).volume, -2500);
    EXPECT_EQ(buffer_of(s->channel).pan, -10000);
    SndSetChannelFrequency(s->channel, 22050);
    SndSetChannelFrequency(s->channel, 200000);  // out of range: the old one stays
    SndSetChannelFrequency(s->channel, 50);
    // One check serves both refused calls, since either of them taking effect would have replaced
    // the 22050.
    EXPECT_EQ(buffer_of(s->channel).frequency, 22050u);
}

TEST_F(SoundTest, LevelsScaleEffectsAndMusicApart) {
    config.sound_fx = 50;
    config.sound_music = 20;
    SoundSample* fx = add("FX", short_wave(100), 0, 32767);
    SoundSample* music = add("SONG", short_wave(100), SAMPLE_LOOP | SAMPLE_MUSIC, 32767);
    SoundVoice* a = SndPlaySample(fx);
    SoundVoice* b = SndPlaySample(music);
    // Fractions are dropped: 50 percent of 32767 is 16383 and 20 percent is 6553.
    EXPECT_EQ(buffer_of(a->channel).volume, sound_volume_to_db(16383));
    EXPECT_EQ(buffer_of(b->channel).volume, sound_volume_to_db(6553));
    config.sound_music = 100;
    // Brings a changed level to voices that are already playing. At 100 percent the song is back
    // at 32767, which is 0 in hundredths of a decibel.
    SndApplyVolumes();
    EXPECT_EQ(buffer_of(b->channel).volume, 0);
    SndSetVolume(a, 1000);
    EXPECT_EQ(buffer_of(a->channel).volume, sound_volume_to_db(500));
}

// The result is volume x level divided by 100, with its remainder: 1001 x 37 = 37037 gives 370 and
// 37. Only SAMPLE_MUSIC picks the music level; SAMPLE_LOOP changes nothing. Division goes towards
// zero, so -7 x 37 = -259 gives -2 and -59.
TEST_F(SoundTest, AScaledVolumeGivesQuotientAndRemainderOfItsPercentage) {
    config.sound_fx = 37;
    config.sound_music = 80;
    const struct {
        int32_t volume, flags, quotient, remainder;
    } cases[] = {
        {1000, 0, 370, 0}, {1001, 0, 370, 37}, {1001, SAMPLE_MUSIC, 800, 80},
        {1001, SAMPLE_LOOP, 370, 37}, {0x7FFF, SAMPLE_MUSIC | SAMPLE_LOOP, 26213, 60}, {-7, 0, -2, -59},
    };
    for (const auto& c : cases) {
        const ScaledVolume v = SndScaleVolume(c.volume, c.flags);
        EXPECT_EQ(v.quotient, c.quotient) << c.volume << " " << c.flags;
        EXPECT_EQ(v.remainder, c.remainder) << c.volume << " " << c.flags;
    }
}

// A voice taken goes to the front of the active list, and one released goes to the front of the
// free list, which is why it is the next to be taken. Releasing null is allowed and leaves both
// lists alone.
TEST_F(SoundTest, AReleasedVoiceIsTheNextOneTaken) {
    SoundVoice* a = SndTakeVoice();
    SoundVoice* b = SndTakeVoice();
    ASSERT_TRUE(a && b && a != b);
    EXPECT_EQ(sound_state.active.next, b);
    SndReleaseVoice(a);
    SndReleaseVoice(nullptr);
    EXPECT_EQ(sound_state.active.next, b);
    EXPECT_EQ(b->next, &sound_state.active);
    EXPECT_EQ(sound_state.free.next, a);
    EXPECT_EQ(SndTakeVoice(), a);
}

TEST_F(SoundTest, TheSixtyFifthVoiceFailsQuietly) {
    SoundSample* s = add("HUM", short_wave(100), SAMPLE_LOOP);
    for (int i = 0; i < SOUND_VOICE_COUNT; ++i) ASSERT_NE(SndPlaySample(s), nullptr) << i;
    // The first play uses the sample's own channel and each later one a duplicate, so there are as
    // many channels as voices.
    EXPECT_EQ(channels_in_use(), SOUND_VOICE_COUNT);
    VoiceHandle slot = 0;
    EXPECT_EQ(SndPlayAt(&slot, s, 0x1, nullptr, nullptr, nullptr, 0x7FFF, 1.0f, 0), nullptr);
    EXPECT_EQ(SndPlaySample(s), nullptr);
    EXPECT_EQ(slot, 0u);
    EXPECT_EQ(log(), "");
    // Stopped voices come back at the next update.
    SndStopAll();
    EXPECT_NE(SndPlaySample(s), nullptr);
}

TEST_F(SoundTest, WithSoundOffOrNoDeviceNothingPlays) {
    SndShutdown();
    voices_init(0);
    // Sound that is switched off counts as no error: loading returns null without a log line, and
    // the null sample may be handed straight to SndPlaySample.
    EXPECT_EQ(add("OFF", short_wave(10)), nullptr);
    EXPECT_EQ(SndPlaySample(nullptr), nullptr);
    SndUpdate(nullptr);
    SndPauseAll();
    EXPECT_EQ(log(), "");
    EXPECT_FALSE(headless_sound_device_open());

    struct Case {
        HostSoundFault fault;
        const char* logged;
    } cases[] = {
        {HostSoundFault::Open, "DirectSound Init Failed\n"},
        {HostSoundFault::CooperativeAllocated, "SoundInit Failed: Resources in Use\nDirectSound Init Failed\n"},
        {HostSoundFault::CooperativeInvalid, "SoundInit Failed: Invalid Parameter\nDirectSound Init Failed\n"},
    };
    for (const Case& c : cases) {
        // Starts each case with an empty log, so the whole text can be compared, including the
        // order of the specific message before the general one.
        std::filesystem::remove(dir / "debug.err");
        headless_sound_fault(c.fault, true);
        EXPECT_EQ(voices_init(1), 0);
        EXPECT_EQ(log(), c.logged);
        // The cooperative faults strike after the device has been opened, so a failed start has to
        // close it again.
        EXPECT_FALSE(headless_sound_device_open());
        EXPECT_EQ(SndAddSample("X", nullptr, 0, 0, 0), nullptr);
        headless_sound_fault(c.fault, false);
    }
}

TEST_F(SoundTest, AFailedPlayGivesTheVoiceBackAndClearsTheOwnerSlot) {
    SoundSample* s = add("FAIL", short_wave(100));
    // A play the device refuses leaves its channel without the notify flag: nothing would
    // ever tell the voice it ended, so it fails and the voice goes back at once.
    headless_sound_fault(HostSoundFault::Play, true);
    // Any value but 0 will do here: it shows that the failed play cleared the slot, rather than
    // left it as it was.
    VoiceHandle refused = 77;
    EXPECT_EQ(SndPlayAt(&refused, s, 0x1, nullptr, nullptr, nullptr, 0x7FFF, 1.0f, 0), nullptr);
    EXPECT_EQ(refused, 0u);
    EXPECT_EQ(sound_state.active.next, &sound_state.active);
    headless_sound_fault(HostSoundFault::Play, false);
    // A play whose buffer cannot be duplicated fails with its message.
    SoundVoice* v = SndPlaySample(s);
    // This voice keeps the sample's own channel busy, which forces the next play to ask for a
    // duplicate.
    ASSERT_NE(v, nullptr);
    headless_sound_fault(HostSoundFault::Duplicate, true);
    VoiceHandle slot = 77;
    EXPECT_EQ(SndPlayAt(&slot, s, 0x1, nullptr, nullptr, nullptr, 0x7FFF, 1.0f, 0), nullptr);
    EXPECT_EQ(slot, 0u);
    EXPECT_NE(log().find("SndPlay failed for FAIL"), std::string::npos);
    EXPECT_EQ(channels_in_use(), 1);  // the channel taken for the duplicate went back
}

TEST_F(SoundTest, AVoiceStartedSilentStaysSilentUntilItsSecondUpdate) {
    SoundSample* s = add("NEAR", short_wave(1000), SAMPLE_LOOP);
    const Matrix34 listener = identity();
    const float at[3] = {10.0f, 0.0f, 0.0f};
    SoundVoice* v = SndPlayAt(nullptr, s, 0x1000E, at, nullptr, nullptr, 20000, 1.0f, 50.0f);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(buffer_of(v->channel).volume, -2500);
    // The first update works out the volume and distance but leaves the buffer silent; the second
    // sends the volume to the device.
    SndUpdate(&listener);
    EXPECT_EQ(v->volume, 20000);
    EXPECT_FLOAT_EQ(v->last_distance, 10.0f);
    EXPECT_EQ(buffer_of(v->channel).volume, -2500);
    SndUpdate(&listener);
    EXPECT_EQ(buffer_of(v->channel).volume, sound_volume_to_db(20000));

    // Beyond 250 nothing, between 20 and 250 a straight fall.
    v->point[0] = 135.0f;
    SndUpdate(nullptr);
    // At 135 the source is halfway down the fall: (250 - 135) / (250 - 20) = 0.5, and half of
    // 20000 is 10000.
    EXPECT_EQ(v->volume, 10000);
    v->point[0] = 300.0f;
    SndUpdate(nullptr);
    EXPECT_EQ(v->volume, 0);
}

TEST_F(SoundTest, DopplerIsHeldBetweenAQuarterAndThreeTimesTheRate) {
    SoundSample* s = add("CAR", short_wave(1000), SAMPLE_LOOP);  // 1000 Hz
    const Matrix34 listener = identity();
    // The voice follows this array by its pointer and reads it again at each update, so the array
    // has to live as long as the updates go on.
    float where[3] = {200.0f, 0.0f, 0.0f};
    SoundVoice* v = SndPlayAt(nullptr, s, 0x2000E, nullptr, where, nullptr, 0x7FFF, 1.5f, 0);
    ASSERT_NE(v, nullptr);
    frame_timing.frame_step = 1.0f;
    SndUpdate(&listener);
    // The first update has no earlier distance to compare with, so only the pitch of 1.5 counts:
    // 1000 x 1.5 = 1500.
    EXPECT_EQ(buffer_of(v->channel).frequency, 1500u);
    struct Step {
        float x;
        uint32_t frequency;
    } steps[] = {
        {1.0f, 4500},      // rushing in: (199 x 30 / 1100 + 1) is past 3
        {1.0f, 1500},      // standing still
        {200.0f, 375},     // rushing away: held at a quarter
        {189.0f, 1950},    // 11 closer: 1.3 times
    };
    // The order of the steps matters, as each one is measured from the distance the last one left:
    // 200, 1, 1, 200, 189. The last closes 11, and 11 x 30 / 1100 + 1 = 1.3, times 1500 is 1950.
    for (const Step& st : steps) {
        where[0] = st.x;
        SndUpdate(&listener);
        EXPECT_EQ(buffer_of(v->channel).frequency, st.frequency) << st.x;
    }
}

// The volume is fixed at the second update, for a source at 135, halfway down the fall: 10000.
// Afterwards the position effects are gone from the voice, so moving the source to 1, where it
// would be at full volume, changes nothing.
TEST_F(SoundTest, PlacedOnceKeepsTheValuesOfItsSecondUpdate) {
    SoundSample* s = add("ONCE", short_wave(1000), SAMPLE_LOOP);
    const Matrix34 listener = identity();
    float where[3] = {135.0f, 0.0f, 0.0f};
    SoundVoice* v = SndPlayAt(nullptr, s, 0x2010E, nullptr, where, nullptr, 20000, 1.0f, 0);
    SndUpdate(&listener);
    EXPECT_EQ(v->effects, 0x0E);
    SndUpdate(&listener);
    EXPECT_EQ(v->once, 0);
    EXPECT_EQ(v->effects, VOICE_BASE_VOLUME);
    EXPECT_EQ(v->volume, 10000);
    where[0] = 1.0f;
    SndUpdate(&listener);
    EXPECT_EQ(v->volume, 10000);
}

// In this view the angle to the line of sight decides. The source ahead is 100 away, where the
// normal fall would leave about 13043 of 20000, yet it comes out at 26000.
TEST_F(SoundTest, InTheZoomViewASourceBehindTheCameraIsSilent) {
    SoundSample* s = add("SHOT", short_wave(1000), SAMPLE_LOOP);
    const Matrix34 listener = identity();
    const float ahead[3] = {0.0f, 0.0f, -100.0f};
    const float behind[3] = {0.0f, 0.0f, 100.0f};
    const float aside[3] = {400.0f, 0.0f, -100.0f};
    SndSetZoomMode();
    SoundVoice* a = SndPlayAt(nullptr, s, 0x1000E, ahead, nullptr, nullptr, 20000, 1.0f, 0);
    SoundVoice* b = SndPlayAt(nullptr, s, 0x1000E, behind, nullptr, nullptr, 20000, 1.0f, 0);
    SoundVoice* c = SndPlayAt(nullptr, s, 0x1000E, aside, nullptr, nullptr, 20000, 1.0f, 0);
    SndUpdate(&listener);
    SndUpdate(&listener);
    EXPECT_EQ(a->volume, 26000);  // on the line of sight: 1.3 x base
    EXPECT_EQ(b->volume, 0);
    EXPECT_EQ(c->volume, 0);      // far off the line of sight
    EXPECT_EQ(buffer_of(b->channel).volume, -2500);
    EXPECT_EQ(buffer_of(a->channel).volume, sound_volume_to_db(26000));
    // A narrower view (a smaller focal scale) hears a near miss less.
    const float near_miss[3] = {20.0f, 0.0f, -100.0f};
    SoundVoice* d = SndPlayAt(nullptr, s, 0x1000E, near_miss, nullptr, nullptr, 20000, 1.0f, 0);
    SndUpdate(&listener);
    SndUpdate(&listener);
    // Kept before the hook is replaced, because the next update overwrites the voice's volume.
    const int32_t wide = d->volume;
    sound_hooks.focal_scale = [] { return 1.0f; };
    SndUpdate(&listener);
    EXPECT_GT(wide, d->volume);
    SndSetNormalMode();
    EXPECT_EQ(sound_state.state, uint32_t(SOUND_ON));
}

// A finished voice keeps its channel pointer until an update removes it, though the poll has
// already released the channel. Here a song takes over that entry, so two voices point to one
// channel and only the song may control it.
TEST_F(SoundTest, PausingNeverTouchesAChannelAFinishedVoiceGaveAway) {
    SoundSample* fx = add("FX", short_wave(100));
    SoundSample* song = add("SONG", short_wave(1000), SAMPLE_LOOP | SAMPLE_MUSIC);
    SndPlaySample(fx);
    SoundVoice* old = SndPlaySample(fx);  // on a duplicate
    SoundChannel* dup = old->channel;
    ASSERT_TRUE(dup->flags & CHANNEL_DUPLICATE);
    headless_advance_time(100);
    SndPollChannels();  // both ended; the duplicate is released
    ASSERT_TRUE(old->status & VOICE_FINISHED);
    // The song overlaps itself: its second voice takes the freed entry.
    SndPlaySample(song);
    SoundVoice* music = SndPlaySample(song);
    ASSERT_EQ(music->channel, dup);
    ASSERT_EQ(old->channel, dup);

    // The old effect voice is still listed. Pausing through its stale pointer would stop the song,
    // so finished voices have to be passed over.
    SndPauseEffects();
    EXPECT_TRUE(buffer_of(dup).playing);
    EXPECT_FALSE(old->status & VOICE_PAUSED);
    SndPauseAll();
    SndUpdate(nullptr);  // the finished voice goes
    SndResumeAll();
    EXPECT_TRUE(buffer_of(dup).playing);
    EXPECT_EQ(music->status, 0);
}

TEST_F(SoundTest, OwnerSlotsFollowTheirVoiceAndAreNeverClearedForAnother) {
    SoundSample* s = add("HIT", short_wave(100));
    VoiceHandle slot = 0;
    SoundVoice* first = SndPlayAt(&slot, s, 0x1, nullptr, nullptr, nullptr, 0x7FFF, 1.0f, 0);
    EXPECT_EQ(slot, voice_handle(first));
    // While the sample is playing, SndPlaySingle returns the voice at work instead of starting
    // another.
    EXPECT_EQ(SndPlaySingle(s, 0), first);
    headless_advance_time(100);
    // The test makes no poll of its own here, so the search has to notice the ended channel
    // itself. The slot is clear by the time it returns.
    EXPECT_EQ(SndFindVoice(s), nullptr);
    EXPECT_EQ(slot, 0u);
    EXPECT_EQ(SndIsPlaying(s), 0);
    // The caller keeps the slot for a new voice; the old one ending for good leaves it.
    SoundVoice* second = SndPlayAt(&slot, s, 0x1, nullptr, nullptr, nullptr, 0x7FFF, 1.0f, 0);
    // The slot now holds the second voice's handle. Stopping the first may clear the slot only if
    // it still names the first, or the caller would lose a voice that is playing.
    SndStop(first);
    EXPECT_EQ(slot, voice_handle(second));
    SndStop(second);
    EXPECT_EQ(slot, 0u);
    // Handle 0 means no voice, and a number past the voice table gives null instead of a pointer
    // outside it.
    EXPECT_EQ(voice_from_handle(0), nullptr);
    EXPECT_EQ(voice_from_handle(SOUND_VOICE_COUNT + 1), nullptr);
}

// A looping voice is left playing, and paused through the main loop's hook, so the fatal exit has
// a live device, sample and channel to release.
TEST_F(SoundTest, ShutdownAndTheFatalExitReleaseEverything) {
    SoundSample* s = add("END", short_wave(100), SAMPLE_LOOP);
    SndPlaySample(s);
    EXPECT_EQ(loop_hooks.SndPauseAll, &SndPauseAll);
    loop_hooks.SndPauseAll();
    EXPECT_EQ(exit_code_of([] { fatal_exit(999); }), 999);
    EXPECT_FALSE(headless_sound_device_open());
    EXPECT_EQ(sound_state.used, nullptr);
    EXPECT_EQ(sound_state.state, 0u);
    EXPECT_EQ(channels_in_use(), 0);
    SndShutdown();  // once more does nothing
}

}  // namespace
