// Sound banks and the overlay sounds: registration, raw blocks, damaged directories, the
// stream buffer's limit and the pieces it is read in.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "datakit/demo.h"
#include "datakit/resources.h"
#include "datakit/sounds.h"
#include "host/headless/headless.h"
#include "platform/config.h"
#include "platform/game_state.h"
#include "platform/entry.h"
#include "platform/input.h"
#include "platform/memblock.h"
#include "platform/memmgr.h"
#include "platform/sound.h"
#include "platform/soundset.h"
#include "support/test_support.h"

namespace {

using datakit::BankEntry;
using datakit::Bytes;

// A WAVE image of exactly bytes bytes (8-bit mono at 11025 Hz), its samples counting up.
Bytes wave_of_size(size_t bytes) {
    Bytes samples;
    // The header takes 44 bytes, so bytes - 44 samples follow it. The sum stands on the left
    // because bytes - 44 would wrap round for a size below 44. The pattern i * 7 repeats only
    // every 256 samples, and a stream piece of 63336 bytes is no multiple of that, so a piece put
    // in the wrong place shows in a comparison.
    for (size_t i = 0; i + 44 < bytes; ++i) samples.push_back(uint8_t(i * 7));
    Bytes w = datakit::wave_file(datakit::pcm8(11025, samples));
    // Forces the exact length whatever wave_file() returned, for example when odd sample data gets
    // a pad byte. The tests at the buffer's limit count single bytes and depend on it.
    w.resize(bytes);
    return w;
}

// A small valid WAVE for entries whose samples do not matter. It must come out the same on each
// call, since a test compares the size of a fresh tone() with that of a streamed one.
Bytes tone() { return datakit::wave_file(datakit::synth_click(11025, 8)); }

// Gives each test a memory pool and running voices over the game directory of GameTest. The
// helpers write into dir, and log() returns the whole debug.err so far, so a loop over several
// failures has to remove that file before each one.
class SoundSetTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        game_state.development_mode = 1;
        config.hduse = 2;
        // The size has to be in place before memblock_init() sets up the pool. It is a global that
        // outlives the test, so TearDown puts the default back.
        memory_pool.pool_size_kb = 4096;
        memblock_init();
        ASSERT_EQ(voices_init(1), 1);
    }
    void TearDown() override {
        // The teardown runs against the order of SetUp: sound and the overlay file are closed
        // while the pool still exists, and the pool goes last.
        SndShutdown();
        overlay_sounds_close();
        memblock_free();
        memory_pool.pool_size_kb = MEMBLOCK_DEFAULT_KB;
        GameTest::TearDown();
    }
    std::string log() { return read_text_file(dir / "debug.err"); }
    void write_bank(const char* name, const std::vector<BankEntry>& entries) {
        // A failed ASSERT in a helper only leaves the helper. The test itself goes on, and the
        // failure is still reported.
        ASSERT_TRUE(datakit::write_sound_bank((dir / name).string(), entries));
    }
    void write_bytes(const char* name, const Bytes& bytes) {
        ASSERT_TRUE(datakit::write_file((dir / name).string(), bytes));
    }
};

TEST_F(SoundSetTest, ALevelBankRawBlockIsFoundButNotRegistered) {
    write_bank("LEVEL1S.SNI", {{"BOOM", 0, 20000, tone()},
                               {"K_SLIDE", datakit::BANK_RAW, 0, datakit::raw_block({1, 2, 3, 4, 5})},
                               {"RAWLOOP", datakit::BANK_RAW | datakit::BANK_LOOP, 0, datakit::raw_block({9})}});
    level_bank_load("LEVEL1S.SNI", "tlevel.sni");
    SoundSample* boom = SndFindSample("BOOM");
    ASSERT_NE(boom, nullptr);
    EXPECT_EQ(boom->base_volume, 20000);
    EXPECT_EQ(SndFindSample("K_SLIDE"), nullptr);
    EXPECT_EQ(SndFindSample("RAWLOOP"), nullptr);
    uint8_t* data = nullptr;
    uint32_t size = 0;
    // The size is that of the five payload bytes alone: the bytes raw_block() puts in front of
    // them are skipped by the lookup.
    level_bank_find_data("K_SLIDE", &data, &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(Bytes(data, data + size), Bytes({1, 2, 3, 4, 5}));
    // BOOM is in the bank but is no raw block, and the next two names are one letter shorter and
    // longer than a real one, so a prefix match would fail here. The pointer still holds the last
    // block found, which means the lookup has to set it to null itself.
    for (const char* missing : {"BOOM", "K_SLID", "K_SLIDER", ""}) {
        level_bank_find_data(missing, &data);
        EXPECT_EQ(data, nullptr) << missing;
    }
    EXPECT_EQ(log(), "");
    // Emptying the level area forgets the bank.
    level_area_reset();
    level_bank_find_data("K_SLIDE", &data);
    EXPECT_EQ(data, nullptr);
}

TEST_F(SoundSetTest, BanksRegisterEveryEntryAndTheScreenBankGivesItsSamplesBack) {
    write_bank("MODE.SNI", {{"WINDLOOP", datakit::BANK_LOOP, 0x7FFF, tone()}, {"SPLASH", 0, 100, tone()}});
    write_bank("ZULSOUND.SNI", {{"OPTSONG", datakit::BANK_LOOP | datakit::BANK_MUSIC, 0x7FFF, tone()},
                                {"TWELVECHARSX", 0, 0x7FFF, tone()}});
    mode_bank_load("MODE.SNI");
    EXPECT_EQ(mode_bank.count, 2u);
    ASSERT_NE(SndFindSample("WINDLOOP"), nullptr);
    EXPECT_EQ(SndFindSample("WINDLOOP")->flags, SAMPLE_LOOP);
    sound_bank_load("ZULSOUND.SNI");
    SoundSample* song = SndFindSample("OPTSONG");
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->flags, SAMPLE_LOOP | SAMPLE_MUSIC);
    ASSERT_NE(SndFindSample("TWELVECHARSX"), nullptr);
    // strlen() gives 12 only if a terminator follows the twelfth character, so a name of full
    // length needs a thirteenth byte in the sample.
    EXPECT_EQ(std::strlen(SndFindSample("TWELVECHARSX")->name), 12u);
    // Samples outlive the bank's memory: they were copied out.
    sound_bank_free();
    ASSERT_NE(SndPlaySample(song), nullptr);
    sound_bank_load("ZULSOUND.SNI");  // the second time: duplicates, logged
    EXPECT_NE(log().find("Duplicate sound OPTSONG"), std::string::npos);
    // Unloading removes the samples the screen bank registered, where sound_bank_free() above gave
    // back only the bank's memory. SPLASH came from the mode bank and has to survive.
    sound_bank_unload();
    EXPECT_EQ(SndFindSample("OPTSONG"), nullptr);
    EXPECT_EQ(SndFindSample("TWELVECHARSX"), nullptr);
    EXPECT_NE(SndFindSample("SPLASH"), nullptr);
    EXPECT_EQ(screen_bank.data, nullptr);
}

TEST_F(SoundSetTest, BankEntriesAreReadAsTheFileHoldsThem) {
    const std::vector<BankEntry> entries = {{"TWELVECHARSX", datakit::BANK_LOOP | datakit::BANK_MUSIC, 1234, tone()},
                                            {"K_SLIDE", datakit::BANK_RAW, 0, datakit::raw_block({1, 2, 3})}};
    const Bytes file = datakit::sound_bank("BANK.SNI", entries);
    size_t data_at = datakit::bank_data_start(entries.size()) - 4;  // offsets count from after the size prefix
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        // The directory starts at byte 24: a size prefix of 4 bytes, 16 bytes of head and the
        // entry count of 4 bytes.
        const SoundBankEntry e = sound_bank_entry(file.data() + 4 + 16 + 4 + i * SOUND_BANK_ENTRY_SIZE);
        EXPECT_EQ(std::string(e.name), entries[i].name);
        EXPECT_EQ(e.flags, entries[i].flags);
        EXPECT_EQ(e.volume, entries[i].volume);
        EXPECT_EQ(e.offset, data_at);
        EXPECT_EQ(e.size, entries[i].data.size());
        // Sounds lie end to end without gaps, so the second entry's offset is the first one's plus
        // the size of the first sound.
        data_at += entries[i].data.size();
    }
}

TEST_F(SoundSetTest, DamagedBanksAreDataErrors) {
    const Bytes good = datakit::sound_bank("BANK.SNI", {{"A", 0, 1, tone()}, {"B", 0, 1, tone()}});
    // This is 24, the first entry's position. Within an entry of 24 bytes the offset stands at
    // byte 16 and the size at byte 20. The entry count is at byte 20 of the file.
    const size_t entry0 = 4 + 16 + 4;
    auto patched = [&](size_t at, uint32_t v) {
        Bytes b = good;
        datakit::patch_u32(b, at, v);
        return b;
    };
    // The wrapping count is chosen for 32-bit arithmetic: 0x0AAAAAAB entries of 24 bytes make 2^32
    // + 8, which is cut to 8 and would seem to fit in a small file. A loader must therefore bound
    // the count without trusting that product.
    const struct Case {
        const char* what;
        Bytes file;
    } cases[] = {
        {"short", datakit::blob(Bytes(19, 0))},
        {"count past the end", patched(20, 3)},
        {"count that wraps", patched(20, 0x0AAAAAABu)},
        {"offset past the end", patched(entry0 + 24 + 16, uint32_t(good.size()))},
        {"size past the end", patched(entry0 + 20, uint32_t(good.size()))},
        {"offset and size that wrap", [&] {
             // 0xFFFFFFF0 + 0x20 is 0x10 in 32 bits, so a check of offset + size against the
             // length would let this entry through.
             Bytes b = patched(entry0 + 16, 0xFFFFFFF0u);
             datakit::patch_u32(b, entry0 + 20, 0x20);
             return b;
         }()},
    };
    void (*loaders[])() = {[] { sound_bank_load("BANK.SNI"); }, [] { mode_bank_load("BANK.SNI"); },
                           [] { level_bank_load("BANK.SNI", "tlevel.sni"); }};
    for (const Case& c : cases) {
        write_bytes("BANK.SNI", c.file);
        for (auto load : loaders) {
            // Without this the message of an earlier case would satisfy the search in the log
            // below.
            std::filesystem::remove(dir / "debug.err");
            // exit_code_of() gives the code a call ended the program with, or -1 if the call
            // simply returned.
            EXPECT_EQ(exit_code_of(load), 999) << c.what;
            EXPECT_NE(log().find("Error in data in BANK.SNI"), std::string::npos) << c.what;
            // In the case with the bad second offset the first entry is sound, and even so nothing
            // may stay registered.
            EXPECT_EQ(sound_state.used, nullptr) << c.what;
        }
    }
    // A raw block too short for its skipped bytes is damaged too, when it is asked for.
    write_bank("TINY.SNI", {{"K_SURF", datakit::BANK_RAW, 0, {1, 2}}});
    // Loading accepts the block of two bytes, because a raw block's content is looked at only by
    // level_bank_find_data().
    level_bank_load("TINY.SNI", "tlevel.sni");
    uint8_t* data = nullptr;
    EXPECT_EQ(exit_code_of([&] { level_bank_find_data("K_SURF", &data); }), 999);
}

// Adds an overlay file to the sound fixture. The tests follow the game's order: open the file,
// select up to two sounds, then call overlay_sounds_stream() until it returns 0, which is when the
// last selected sound has been read.
class OverlayTest : public SoundSetTest {
protected:
    void open(const std::vector<BankEntry>& entries) {
        write_bank("LEVEL1O.SNO", entries);
        overlay_sounds_open("LEVEL1O.SNO", "tlevel.sno");
    }
};

TEST_F(OverlayTest, ASoundOf100000BytesStreamsInTwoPieces) {
    const Bytes wave = wave_of_size(100000);
    // OTHER comes first so that LONG does not start at the beginning of the data, and the stream
    // has to honour the entry's offset.
    open({{"OTHER", 0, 1, tone()}, {"LONG", datakit::BANK_LOOP, 3000, wave}});
    overlay_sounds_select("LONG", nullptr);
    EXPECT_EQ(overlay_sounds_pending(), 100000u);
    // A call reads at most 63336 bytes and returns 1 while more is to come. The second call reads
    // the other 36664, registers the sound and returns 0.
    EXPECT_EQ(overlay_sounds_stream(), 1);
    EXPECT_EQ(overlay_sounds_pending(), 100000u - 63336u);
    EXPECT_EQ(SndFindSample("LONG"), nullptr);
    EXPECT_EQ(overlay_sounds_stream(), 0);
    EXPECT_EQ(overlay_sounds_pending(), 0u);
    SoundSample* s = SndFindSample("LONG");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->flags, SAMPLE_LOOP);
    EXPECT_EQ(s->base_volume, 3000);
    HeadlessSoundBuffer b{};
    ASSERT_TRUE(headless_sound_buffer(s->channel->buffer, &b));
    // The voice's buffer holds the samples without the 44 bytes of header, while the stream buffer
    // checked next holds the whole WAVE, its two pieces joined.
    EXPECT_EQ(Bytes(b.data, b.data + b.bytes), Bytes(wave.begin() + 44, wave.end()));
    EXPECT_EQ(Bytes(overlay_sounds.buffer, overlay_sounds.buffer + 100000), wave);
    EXPECT_EQ(overlay_sounds_stream(), 0);  // nothing pending
}

TEST_F(OverlayTest, TwoSelectionsLieBehindEachOtherAndAreBothRegistered) {
    const Bytes a = wave_of_size(70000), b = wave_of_size(30000);
    open({{"FIRST", 0, 1, a}, {"SECOND", datakit::BANK_MUSIC, 2, b}});
    overlay_sounds_select("FIRST", "SECOND");
    EXPECT_EQ(overlay_sounds.b.start, overlay_sounds.buffer + 70000);
    // A piece never runs from one sound into the next. The first call takes 63336 bytes of FIRST,
    // the second only its last 6664, and the third all 30000 of SECOND, returning 0 so that the
    // loop stops after two rounds.
    const uint32_t expected[] = {70000 - 63336 + 30000, 30000, 0};
    int calls = 0;
    while (overlay_sounds_stream()) {
        // Keeps the index inside expected if the stream does not come to an end.
        ASSERT_LT(calls, 3);
        EXPECT_EQ(overlay_sounds_pending(), expected[calls++]);
    }
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(Bytes(overlay_sounds.buffer, overlay_sounds.buffer + 70000), a);
    EXPECT_EQ(Bytes(overlay_sounds.b.start, overlay_sounds.b.start + 30000), b);
    ASSERT_NE(SndFindSample("FIRST"), nullptr);
    ASSERT_NE(SndFindSample("SECOND"), nullptr);
    EXPECT_EQ(SndFindSample("SECOND")->flags, SAMPLE_MUSIC);

    // Only B selected: it starts at the buffer's start.
    SndFreeAllSamples();
    // NONE is not in the bank, so the first selection is empty and takes no room. The 30000 bytes
    // of SECOND fit in one piece, hence the 0 from the first call.
    overlay_sounds_select("NONE", "SECOND");
    EXPECT_EQ(overlay_sounds.b.start, overlay_sounds.buffer);
    EXPECT_EQ(overlay_sounds_stream(), 0);
    EXPECT_NE(SndFindSample("SECOND"), nullptr);
}

TEST_F(OverlayTest, TheBufferHoldsExactly512000Bytes) {
    open({{"HALF1", 0, 1, wave_of_size(256000)},
          {"HALF2", 0, 1, wave_of_size(256000)},
          {"HALF3", 0, 1, wave_of_size(256001)}});
    overlay_sounds_select("HALF1", "HALF2");
    EXPECT_EQ(overlay_sounds_pending(), 512000u);
    int calls = 0;
    while (overlay_sounds_stream()) ++calls;
    EXPECT_EQ(calls, 9);  // five pieces each; the last call finishes and registers
    EXPECT_NE(SndFindSample("HALF2"), nullptr);
    // 256000 + 256001 is one byte over the limit. The selection itself ends the program, before
    // anything is streamed.
    EXPECT_EQ(exit_code_of([] { overlay_sounds_select("HALF1", "HALF3"); }), 999);
    EXPECT_NE(log().find("Sounds HALF1,HALF3 overflow buffersize"), std::string::npos);
}

TEST_F(OverlayTest, NamesAreMatchedOnTwelveCharactersAndUnknownOnesSelectNothing) {
    open({{"WINDLOOPLONG", 0, 1, tone()}});
    overlay_sounds_select("NOSUCH", nullptr);
    EXPECT_EQ(overlay_sounds_pending(), 0u);
    EXPECT_EQ(overlay_sounds_stream(), 0);
    EXPECT_EQ(sound_state.used, nullptr);
    // Only WINDLOOPLONG, the first twelve characters, is compared. The first name may be null, and
    // the second sound is then selected alone.
    overlay_sounds_select(nullptr, "WINDLOOPLONGER");
    EXPECT_EQ(overlay_sounds_pending(), tone().size());
    EXPECT_EQ(overlay_sounds_stream(), 0);
    EXPECT_NE(SndFindSample("WINDLOOPLONG"), nullptr);
    // Closing forgets the selections; emptying the level area closes the file.
    overlay_sounds_select("WINDLOOPLONG", nullptr);
    overlay_sounds_close();
    EXPECT_EQ(overlay_sounds_pending(), 0u);
    EXPECT_EQ(overlay_sounds_stream(), 0);
    open({{"WINDLOOPLONG", 0, 1, tone()}});
    level_area_reset();
    EXPECT_EQ(overlay_sounds.file, nullptr);
    // Selecting with no file open is allowed and leaves nothing pending.
    overlay_sounds_select("WINDLOOPLONG", nullptr);
    EXPECT_EQ(overlay_sounds_pending(), 0u);
}

TEST_F(OverlayTest, DamagedOrMissingOverlayFilesEndTheProgram) {
    EXPECT_EQ(exit_code_of([] { overlay_sounds_open("NONE.SNO", "tlevel.sno"); }), 999);
    EXPECT_NE(log().find("Error opening/accessing NONE.SNO"), std::string::npos);
    const Bytes good = datakit::sound_bank("BAD.SNO", {{"A", 0, 1, tone()}});
    // The first file stops at byte 20, just before the count. The second has the count but only 6
    // of the entry's 24 bytes. In the third, 0xAAAAAAAB entries of 24 bytes make 16 * 2^32 + 8,
    // which is 8 in 32 bits.
    struct Case {
        const char* what;
        Bytes file;
    } cases[] = {
        {"short head", Bytes(good.begin(), good.begin() + 20)},
        {"directory cut", Bytes(good.begin(), good.begin() + 30)},
        {"count that wraps", [&] {
             Bytes b = good;
             datakit::patch_u32(b, 20, 0xAAAAAAABu);
             return b;
         }()},
    };
    for (const Case& c : cases) {
        write_bytes("BAD.SNO", c.file);
        std::filesystem::remove(dir / "debug.err");
        EXPECT_EQ(exit_code_of([] { overlay_sounds_open("BAD.SNO", "tlevel.sno"); }), 999) << c.what;
        EXPECT_NE(log().find("Error in data in BAD.SNO"), std::string::npos) << c.what;
    }
    // A file cut after it was opened (read in place, install mode 1): the stream reports it
    // when the piece comes up short.
    config.hduse = 1;
    const Bytes big = datakit::sound_bank("BAD.SNO", {{"A", 0, 1, wave_of_size(40000)}});
    write_bytes("BAD.SNO", big);
    overlay_sounds_open("BAD.SNO", "tlevel.sno");
    overlay_sounds_select("A", nullptr);
    // The cut comes after the selection, which still saw a complete file, so only the read itself
    // can notice the ten bytes that are gone.
    std::filesystem::resize_file(dir / "BAD.SNO", big.size() - 10);
    EXPECT_EQ(exit_code_of([] { overlay_sounds_stream(); }), 999);
}

// An entry is checked when it is streamed: a file whose last sound runs past its end opens,
// its other sounds stream, and selecting or reading the damaged one ends the program.
TEST_F(OverlayTest, AnEntryIsCheckedWhenItIsStreamed) {
    const Bytes whole = datakit::sound_bank("BAD.SNO", {{"GOOD", 0, 1, tone()}, {"CUT", 0, 1, wave_of_size(5000)}});
    // Dropping one byte damages CUT alone, because its data lies last in the file.
    write_bytes("BAD.SNO", Bytes(whole.begin(), whole.end() - 1));
    EXPECT_EQ(exit_code_of([] { overlay_sounds_open("BAD.SNO", "tlevel.sno"); }), -1);
    overlay_sounds_select("GOOD", nullptr);
    EXPECT_EQ(overlay_sounds_stream(), 0);
    EXPECT_NE(SndFindSample("GOOD"), nullptr);
    // The damaged sound is met as first selection, as second selection behind a good one, and
    // through the direct read into level memory.
    const std::function<void()> uses[] = {
        [] { overlay_sounds_select("CUT", nullptr); },
        [] { overlay_sounds_select("GOOD", "CUT"); },
        [] {
            uint32_t size = 0;
            overlay_sounds_read_entry("CUT", level_alloc, &size);
        },
    };
    for (const auto& use : uses) {
        std::filesystem::remove(dir / "debug.err");
        EXPECT_EQ(exit_code_of(use), 999);
        EXPECT_NE(log().find("Error in data in BAD.SNO"), std::string::npos);
    }
}

TEST_F(SoundSetTest, SoundListsSkipEntriesOutsideTheirDataAndFreeWhatTheyRegistered) {
    // Entries as a block of the overlay data holds them, offsets from the data's start.
    const Bytes bank = datakit::sound_bank("LIST.SNI", {{"ONE", 0, 1, tone()}, {"TWO", 0, 2, tone()}});
    const uint8_t* contents = bank.data() + 4;
    // Skips the 16 bytes of head and the count, and takes two entries of 24 bytes.
    Bytes entries(contents + 20, contents + 20 + 48);
    datakit::patch_u32(entries, 24 + 16, 0x7FFFFFFFu);  // TWO points far outside
    SoundSample* handles[2] = {};
    // The result is the length of the list, 2, although only ONE was registered. Unlike a bank, a
    // list with a bad entry does not end the program: the entry is logged and its handle stays
    // null.
    EXPECT_EQ(sound_list_load(2, contents, uint32_t(bank.size() - 4), entries.data(), handles), 2);
    ASSERT_NE(handles[0], nullptr);
    EXPECT_STREQ(handles[0]->name, "ONE");
    EXPECT_EQ(handles[1], nullptr);
    EXPECT_NE(log().find("Error in data in TWO"), std::string::npos);
    // The null handle of TWO is passed in as well, so freeing has to step over it.
    sound_list_free(2, handles);
    EXPECT_EQ(SndFindSample("ONE"), nullptr);
}

// The demo data's options-screen bank, and the program opening the sound device at start-up
// and closing it at the end.
TEST_F(SoundSetTest, TheDemoDataPlaysItsOptionsScreenSounds) {
    ASSERT_TRUE(datakit::build_demo(dir.string()));
    sound_bank_load("MISC\\ZULSOUND.SNI");
    SoundSample* song = SndFindSample("OPTSONG");
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->flags, SAMPLE_LOOP | SAMPLE_MUSIC);
    ASSERT_NE(SndFindSample("OPTBUTT"), nullptr);
    ASSERT_NE(SndPlaySingle(song, 0), nullptr);
    EXPECT_EQ(log(), "");
    // program_main() below starts and ends sound and memory for itself, so what SetUp started is
    // taken down first.
    sound_bank_unload();
    SndShutdown();
    memblock_free();

    MemResetForTests();
    memory_pool = MemoryPool{};
    keys_release();
    headless_reset();
    // Posted before the program starts, so that its message loop finds the window closed and ends
    // without a player.
    headless_post({HostMsg::Destroy, 0, 0});
    // The program's result is 0, so a start value of -1 shows that program_main() really returned
    // one.
    int code = -1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(exit_code_of([&] { code = program_main(1, 0, "", 1); }), -1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(headless_sound_calls_of(HeadlessSoundOp::Open), 1);
    EXPECT_EQ(headless_sound_calls_of(HeadlessSoundOp::Close), 1);
    EXPECT_FALSE(headless_sound_device_open());
    MemResetForTests();
    memory_pool = MemoryPool{};
    memory_pool.pool_size_kb = 4096;
    // TearDown frees the pool again, so one has to exist when the test ends.
    memblock_init();
}

}  // namespace
