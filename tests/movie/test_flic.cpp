// The FLIC player against files the data kit writes: every chunk and header form shown
// again pixel for pixel with its palette, the documented edge cases, damaged files, and
// runs that try to leave their row.
#include <algorithm>
#include <filesystem>
#include <functional>

#include "flic_fixture.h"
#include "datakit/resources.h"

namespace {

using datakit::Bytes;
using datakit::FlicOptions;
using datakit::FlicPicture;
using datakit::FlicPixels;

// ---- files ----

Bytes one_frame_file(int width, int height, const std::vector<Bytes>& chunks) {
    return datakit::flic_file({false, 1, width, height, 66}, {datakit::flic_frame(chunks)});
}

uint32_t le32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t le16(const Bytes& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

// The chunk types of every frame of a file, read without the player.
std::vector<std::vector<uint16_t>> chunk_types(const Bytes& file) {
    std::vector<std::vector<uint16_t>> frames;
    size_t at = le16(file, 4) == datakit::FLIC_KIT_FLI ? 128 : le32(file, 80);
    while (at + 16 <= file.size()) {
        std::vector<uint16_t> types;
        size_t chunk = at + 16;
        for (int i = 0; i < le16(file, at + 6); ++i) {
            types.push_back(le16(file, chunk + 4));
            chunk += le32(file, chunk);
        }
        frames.push_back(types);
        at += le32(file, at);
    }
    return frames;
}

bool has(const std::vector<uint16_t>& types, uint16_t t) { return std::find(types.begin(), types.end(), t) != types.end(); }

Bytes flat(int width, int height, uint8_t v) { return Bytes(size_t(width) * size_t(height), v); }

void set_px(Bytes& p, int width, int x, int y, uint8_t v) { p[size_t(y) * size_t(width) + size_t(x)] = v; }

// 600 columns: a row with no run of three (literals split at 127), a flat row (runs split
// at 127), a row of runs and literals; later pictures change rows far apart.
std::vector<FlicPicture> wide_pictures() {
    const int w = 600, h = 6;
    Bytes p0 = flat(w, h, 0);
    for (int x = 0; x < w; ++x) {
        set_px(p0, w, x, 0, uint8_t(x * 7 % 251));
        set_px(p0, w, x, 1, 9);
        set_px(p0, w, x, 2, uint8_t(x % 7 < 5 ? 40 : x));
    }
    Bytes p1 = p0;
    for (int x = 0; x < w; ++x) set_px(p1, w, x, 4, uint8_t(x % 3));
    Bytes p2 = p1;
    for (int x = 0; x < w; ++x) set_px(p2, w, x, 1, 10);
    const Bytes pal = datakit::test_palette();
    return {{p0, pal}, {p1, pal}, {p2, pal}};
}

// Changes separated by more than 255 columns and by skipped rows, a stretch of repeated
// pairs, a row of noise, and a change at an odd column.
std::vector<FlicPicture> far_pictures() {
    const int w = 600, h = 40;
    const Bytes p0 = flat(w, h, 5);
    Bytes p1 = p0;
    for (int i = 0; i < 4; ++i) {
        set_px(p1, w, 10 + i, 2, uint8_t(1 + i));
        set_px(p1, w, 590 + i, 2, uint8_t(7 + i));
    }
    for (int x = 100; x < 200; ++x) set_px(p1, w, x, 35, uint8_t(x % 2 ? 4 : 3));
    uint32_t seed = 1;
    for (int x = 0; x < w; ++x) {
        seed = seed * 1103515245u + 12345u;
        set_px(p1, w, x, 39, uint8_t(seed >> 24));
    }
    Bytes p2 = p1;
    set_px(p2, w, 301, 20, 77);
    const Bytes pal = datakit::test_palette();
    return {{p0, pal}, {p1, pal}, {p2, pal}};
}

// An odd width whose last column changes in the third picture and back in the fourth.
std::vector<FlicPicture> odd_pictures() {
    auto pictures = datakit::flic_test_pictures(63, 20, 4);
    for (int y = 5; y < 9; ++y) set_px(pictures[2].pixels, 63, 62, y, 200);
    return pictures;
}

std::vector<FlicPicture> small_pictures() { return datakit::flic_test_pictures(64, 40, 5); }

// A parameter's name: the case's and the mode's.
template <typename Case>
std::string case_name(const ::testing::TestParamInfo<std::tuple<Case, FlicMode>>& p) {
    return std::string(std::get<0>(p.param).name) + "_" + mode_name(std::get<1>(p.param));
}

// ---- round trips ----

struct ChunkExpect {
    size_t frame;
    uint16_t type;
    bool present;
};

struct RoundTrip {
    const char* name;
    int width, height;
    std::vector<FlicPicture> (*pictures)();
    FlicOptions options;
    std::vector<ChunkExpect> chunks;
};

FlicOptions with_pixels(FlicPixels p) {
    FlicOptions o;
    o.pixels = p;
    return o;
}

FlicOptions fli_options() {
    FlicOptions o;
    o.fli = true;
    o.speed = 5;
    return o;
}

const RoundTrip round_trips[] = {
    {"flc_best", 64, 40, small_pictures, {},
     {{0, 4, true}, {0, 15, true}, {1, 4, true}, {1, 7, true}, {4, 7, true}}},
    {"flc_copy", 64, 40, small_pictures, with_pixels(FlicPixels::Copy), {{0, 16, true}, {1, 16, true}}},
    {"flc_byte_run_600", 600, 6, wide_pictures, with_pixels(FlicPixels::ByteRun),
     {{0, 4, true}, {0, 15, true}, {1, 4, false}, {1, 15, true}}},
    {"flc_delta_far", 600, 40, far_pictures, with_pixels(FlicPixels::Delta), {{1, 7, true}, {2, 7, true}}},
    {"fli_colour_64", 64, 40, small_pictures, fli_options(), {{0, 11, true}, {1, 11, true}, {1, 7, false}}},
    {"flc_odd_width", 63, 20, odd_pictures, {}, {{1, 7, true}, {2, 7, false}, {3, 7, false}}},
};

void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

class FlicRoundTrip : public FlicTest, public ::testing::WithParamInterface<std::tuple<RoundTrip, FlicMode>> {};

TEST_P(FlicRoundTrip, EveryFrameShowsItsPictureAndPalette) {
    const RoundTrip& c = std::get<0>(GetParam());
    const FlicMode mode = std::get<1>(GetParam());
    const auto pictures = c.pictures();
    const Bytes file = datakit::flic_encode(c.width, c.height, pictures, c.options);
    const auto types = chunk_types(file);
    ASSERT_EQ(types.size(), pictures.size() + 1);  // and the ring frame
    for (const ChunkExpect& e : c.chunks)
        EXPECT_EQ(has(types[e.frame], e.type), e.present) << "frame " << e.frame << " chunk " << e.type;

    ASSERT_EQ(open(mode, file), FLIC_OK);
    give_image(c.width, c.height, c.width + 3);
    for (size_t f = 0; f < pictures.size(); ++f) {
        SCOPED_TRACE("frame " + std::to_string(f + 1));
        // Piece by piece the calls that load show nothing new.
        for (int call = 0; player.frame_no == f && call < 100; ++call) ASSERT_EQ(flic_next_frame(&player), FLIC_OK);
        ASSERT_EQ(player.frame_no, f + 1);
        EXPECT_EQ(shown(), pictures[f].pixels);
        const Bytes& pal = pictures[f].palette;
        EXPECT_EQ(screen_palette(), c.options.fli ? datakit::flic_six_bit_palette(pal) : pal);
    }
    EXPECT_EQ(flic_finished(&player), 1);
    EXPECT_TRUE(untouched_outside());
}

INSTANTIATE_TEST_SUITE_P(Kit, FlicRoundTrip,
                         ::testing::Combine(::testing::ValuesIn(round_trips),
                                            ::testing::Values(FlicMode::Memory, FlicMode::File, FlicMode::Whole)),
                         case_name<RoundTrip>);

// ---- the edge cases, as steps of one player ----

constexpr int SAME = -1;  // the image as the step before left it
constexpr int ANY = -2;

struct Step {
    int result;
    uint32_t frame_no;
    int picture;      // index of the picture shown, SAME or ANY
    int palette = -1;  // index of the picture whose palette shows, -1 not looked at
    int finished = -1;
};

struct EdgeCase {
    std::string name;
    int width, height;
    std::vector<FlicPicture> pictures;
    Bytes file;
    FlicMode mode;
    uint32_t flags;
    std::vector<Step> steps;
    std::function<void(const FlicPlayer&)> check;  // after opening
};

std::vector<EdgeCase> edge_cases() {
    std::vector<EdgeCase> cases;
    const auto small = datakit::flic_test_pictures(64, 40, 4);
    const Bytes small_file = datakit::flic_encode(64, 40, small, {});

    // N frames and no more: then 0 and nothing changes.
    cases.push_back({"stops_after_n_frames", 64, 40, small, small_file, FlicMode::File, 0,
                     {{0, 1, 0, 0, 0}, {0, 2, 1}, {0, 3, 2}, {0, 4, 3, 3, 1}, {0, 4, SAME, 3, 1}, {0, 4, SAME, 3, 1}},
                     nullptr});
    // Looping: the ring frame brings back the first picture, then frame 2 follows.
    for (FlicMode mode : {FlicMode::Memory, FlicMode::File})
        cases.push_back({std::string("loops_through_the_ring_") + mode_name(mode), 64, 40, small, small_file, mode,
                         FLIC_LOOP,
                         {{0, 1, 0}, {0, 2, 1}, {0, 3, 2}, {0, 4, 3}, {0, 5, 0, 0}, {0, 2, 1, 1}, {0, 3, 2}},
                         nullptr});
    // FLI: both offsets 128, speed 5 of 1/70 s is 71 ms.
    FlicOptions fli;
    fli.fli = true;
    fli.speed = 5;
    cases.push_back({"fli_header", 64, 40, small, datakit::flic_encode(64, 40, small, fli), FlicMode::Memory, 0,
                     {{0, 1, 0}},
                     [](const FlicPlayer& p) {
                         EXPECT_EQ(p.first_frame, 128u);
                         EXPECT_EQ(p.loop_frame, 128u);
                         EXPECT_EQ(p.frame_ms, 71u);
                         EXPECT_EQ(p.frame_ms_copy, 71u);
                     }});

    // Piece by piece: the first frame at once, then one call a piece with nothing new.
    const auto big = std::vector<FlicPicture>(datakit::flic_test_pictures(600, 360, 3));
    FlicOptions copy;
    copy.pixels = FlicPixels::Copy;
    const Bytes big_file = datakit::flic_encode(600, 360, big, copy);
    const uint32_t first_size = le32(big_file, 128);
    const uint32_t pieces = (uint32_t(big_file.size()) - first_size + FLIC_PIECE_SIZE - 1) / FLIC_PIECE_SIZE;
    std::vector<Step> loading{{0, 1, 0, 0}};
    for (uint32_t i = 0; i < pieces; ++i) loading.push_back({0, 1, SAME, 0});
    loading.push_back({0, 2, 1, 1});
    loading.push_back({0, 3, 2, 2, 1});
    cases.push_back({"piece_by_piece", 600, 360, big, big_file, FlicMode::Whole, 0, loading,
                     [pieces](const FlicPlayer&) { EXPECT_GE(pieces, 6u); }});

    // A frame of exactly 0x20000 bytes is decoded from a file; one byte more is refused,
    // and the stream stays at its header.
    const auto two = datakit::flic_test_pictures(64, 40, 2);
    const Bytes run0 = datakit::flic_chunk(datakit::FLIC_CHUNK_BYTE_RUN, datakit::flic_byte_run_data(64, 40, two[0].pixels));
    const Bytes run1 = datakit::flic_chunk(datakit::FLIC_CHUNK_BYTE_RUN, datakit::flic_byte_run_data(64, 40, two[1].pixels));
    const Bytes limit_file = datakit::flic_file(
        {false, 2, 64, 40, 66}, {datakit::flic_frame({run0}, FLIC_FRAME_BUFFER_SIZE), datakit::flic_frame({run1}, FLIC_FRAME_BUFFER_SIZE + 1)});
    cases.push_back({"frame_buffer_limit", 64, 40, two, limit_file, FlicMode::File, 0,
                     {{0, 1, 0}, {FLIC_ERR_FILE, 1, SAME}, {FLIC_ERR_FILE, 1, SAME}}, nullptr});
    // From memory the size does not matter.
    cases.push_back({"frame_buffer_limit_memory", 64, 40, two, limit_file, FlicMode::Memory, 0,
                     {{0, 1, 0}, {0, 2, 1}}, nullptr});

    // One packet of skip 0 and count 0 sets all 256 colours.
    const Bytes full = datakit::flic_colour_data({{0, two[1].palette}}, false);
    EXPECT_EQ(full[3], 0);  // the count byte
    cases.push_back({"colour_count_0_is_256", 64, 40, two,
                     one_frame_file(64, 40, {datakit::flic_chunk(datakit::FLIC_CHUNK_COLOUR_256, full)}), FlicMode::Memory,
                     0, {{0, 1, ANY, 1, 1}}, nullptr});

    // A skip word of 300 rows.
    Bytes tall0 = flat(16, 360, 1), tall1 = tall0;
    for (int x = 0; x < 16; ++x) set_px(tall1, 16, x, 300, 9);
    const std::vector<FlicPicture> tall{{tall0, two[0].palette}, {tall1, two[0].palette}};
    FlicOptions delta;
    delta.pixels = FlicPixels::Delta;
    const Bytes tall_file = datakit::flic_encode(16, 360, tall, delta);
    const Bytes skip_word{uint8_t((0x10000 - 300) & 0xFF), uint8_t((0x10000 - 300) >> 8)};
    EXPECT_NE(std::search(tall_file.begin(), tall_file.end(), skip_word.begin(), skip_word.end()), tall_file.end());
    cases.push_back({"delta_skips_300_rows", 16, 360, tall, tall_file, FlicMode::Memory, 0, {{0, 1, 0}, {0, 2, 1}}, nullptr});
    return cases;
}

TEST_F(FlicTest, EdgeCases) {
    for (const EdgeCase& c : edge_cases()) {
        SCOPED_TRACE(c.name);
        flic_close(&player);
        flic_forget_buffer();
        level_area_reset();
        ASSERT_EQ(open(c.mode, c.file, c.flags), FLIC_OK);
        if (c.check) c.check(player);
        give_image(c.width, c.height);
        Bytes before = shown();
        for (size_t s = 0; s < c.steps.size(); ++s) {
            SCOPED_TRACE("step " + std::to_string(s + 1));
            const Step& step = c.steps[s];
            EXPECT_EQ(flic_next_frame(&player), step.result);
            EXPECT_EQ(player.frame_no, step.frame_no);
            if (step.picture == SAME) {
                EXPECT_EQ(shown(), before);
            } else if (step.picture >= 0) {
                EXPECT_EQ(shown(), c.pictures[size_t(step.picture)].pixels);
            }
            if (step.palette >= 0) {
                EXPECT_EQ(screen_palette(), c.pictures[size_t(step.palette)].palette);
            }
            if (step.finished >= 0) {
                EXPECT_EQ(flic_finished(&player), step.finished);
            }
            before = shown();
        }
    }
}

// ---- damaged files ----

struct Damage {
    const char* name;
    std::function<Bytes()> file;
    int open_result;
    std::vector<int> results;  // of the calls that follow a good open
};

Bytes good_file() { return datakit::flic_encode(64, 40, datakit::flic_test_pictures(64, 40, 3), {}); }

Bytes patched(Bytes b, size_t at, uint32_t v) {
    datakit::patch_u32(b, at, v);
    return b;
}

// The first chunk header of the first frame.
constexpr size_t FIRST_CHUNK = 128 + 16;

const Damage damages[] = {
    {"frame_size_below_header", [] { return patched(good_file(), 128, 8); }, 0, {FLIC_ERR_DATA}},
    {"frame_past_the_end", [] { return patched(good_file(), 128, uint32_t(good_file().size())); }, 0, {FLIC_ERR_DATA}},
    {"chunk_past_its_frame", [] { return patched(good_file(), FIRST_CHUNK, 60000); }, 0, {FLIC_ERR_DATA}},
    {"chunk_below_its_header", [] { return patched(good_file(), FIRST_CHUNK, 3); }, 0, {FLIC_ERR_DATA}},
    {"more_chunks_than_the_frame_holds",
     [] {
         Bytes b = good_file();
         b[128 + 6] = 9;
         return b;
     },
     0, {FLIC_ERR_DATA}},
    {"fewer_frames_than_counted",
     [] {
         Bytes b = good_file();
         b[6] = 9;  // the file holds 3 and a ring frame
         return b;
     },
     0, {0, 0, 0, 0, FLIC_ERR_DATA}},
    {"bad_frame_magic", [] { return patched(good_file(), 128 + 4, 0x1234); }, 0, {FLIC_ERR_DATA}},
    {"first_frame_past_the_end", [] { return patched(good_file(), 80, uint32_t(good_file().size() + 1)); }, FLIC_ERR_DATA, {}},
    {"first_frame_inside_the_header", [] { return patched(good_file(), 80, 20); }, FLIC_ERR_DATA, {}},
    {"loop_frame_past_the_end", [] { return patched(good_file(), 84, uint32_t(good_file().size() + 1)); }, FLIC_ERR_DATA, {}},
    {"loop_frame_before_frame_1", [] { return patched(good_file(), 84, 127); }, FLIC_ERR_DATA, {}},
    {"wider_than_the_image",
     [] { return datakit::flic_encode(601, 4, datakit::flic_test_pictures(601, 4, 2), {}); }, FLIC_ERR_DATA, {}},
    {"taller_than_the_image",
     [] { return datakit::flic_encode(4, 361, datakit::flic_test_pictures(4, 361, 2), {}); }, FLIC_ERR_DATA, {}},
    {"bad_file_magic", [] { return patched(good_file(), 4, 0x1234); }, FLIC_ERR_HEADER, {}},
    {"shorter_than_a_header", [] {
         Bytes b = good_file();
         b.resize(100);
         return b;
     }, FLIC_ERR_HEADER, {}},
    {"unknown_chunk", [] { return one_frame_file(8, 4, {datakit::flic_chunk(99, {1, 2})}); }, 0, {FLIC_ERR_CHUNK}},
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

class FlicDamage : public FlicTest, public ::testing::WithParamInterface<std::tuple<Damage, FlicMode>> {};

TEST_P(FlicDamage, IsRefusedWithoutTouchingMemoryOutsideTheFile) {
    const Damage& d = std::get<0>(GetParam());
    const FlicMode mode = std::get<1>(GetParam());
    ASSERT_EQ(open(mode, d.file()), d.open_result);
    if (d.open_result != FLIC_OK) {
        // A failed open leaves no stream behind.
        EXPECT_EQ(player.file, nullptr);
        return;
    }
    give_image(int(player.width), int(player.height));
    for (size_t i = 0; i < d.results.size(); ++i) {
        int r = flic_next_frame(&player);
        // Piece by piece, the calls that load come between.
        for (int call = 0; mode == FlicMode::Whole && r == 0 && (player.flags & FLIC_LOADING) && call < 50; ++call)
            r = flic_next_frame(&player);
        EXPECT_EQ(r, d.results[i]) << "call " << i + 1;
    }
    EXPECT_TRUE(untouched_outside());
}

INSTANTIATE_TEST_SUITE_P(Kit, FlicDamage,
                         ::testing::Combine(::testing::ValuesIn(damages),
                                            ::testing::Values(FlicMode::Memory, FlicMode::File, FlicMode::Whole)),
                         case_name<Damage>);

// The memory image's size bounds every frame, whatever the file says.
TEST_F(FlicTest, AMemoryImageCutShortEndsAtItsEnd) {
    FlicOptions fli;
    fli.fli = true;
    memory = datakit::flic_encode(64, 40, datakit::flic_test_pictures(64, 40, 3), fli);
    std::memset(&player, 0, sizeof player);
    // Only the header and a part of the first frame are given.
    ASSERT_EQ(flic_open_memory(memory.data(), 128 + 40, &player, 0), FLIC_OK);
    give_image(64, 40);
    EXPECT_EQ(flic_next_frame(&player), FLIC_ERR_DATA);
    EXPECT_EQ(shown(), flat(64, 40, 0));
}

// Sizes that point past the memory image: the bytes behind it must never show, however
// the size is damaged.
TEST_F(FlicTest, DamagedSizesReadNothingPastTheMemoryImage) {
    // A frame of one COPY chunk for an 8 x 4 picture, its pixels missing.
    auto frame = [](uint32_t frame_size, uint32_t chunk_size) {
        Bytes f;
        datakit::put_u32(f, frame_size);
        datakit::put_u16(f, datakit::FLIC_KIT_FRAME);
        datakit::put_u16(f, 1);
        f.resize(16, 0);
        datakit::put_u32(f, chunk_size);
        datakit::put_u16(f, datakit::FLIC_CHUNK_COPY);
        return f;
    };
    const struct {
        const char* name;
        Bytes frame;
    } cases[] = {
        {"chunk_size_below_its_header", frame(22, 5)},
        {"chunk_size_zero", frame(22, 0)},
        {"chunk_past_its_frame", frame(22, 6 + 32)},
        {"frame_past_the_image", frame(22 + 32, 6 + 32)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = datakit::flic_file({false, 1, 8, 4, 66}, {c.frame});
        memory = file;
        memory.insert(memory.end(), 64, 0x77);
        std::memset(&player, 0, sizeof player);
        ASSERT_EQ(flic_open_memory(memory.data(), uint32_t(file.size()), &player, 0), FLIC_OK);
        give_image(8, 4);
        EXPECT_EQ(flic_next_frame(&player), FLIC_ERR_DATA);
        EXPECT_EQ(shown(), flat(8, 4, 0));
    }
}

// From a file, a frame size below the frame header is refused before anything is read:
// it must not become a read of the rest of the file into the 128 KB frame buffer.
TEST_F(FlicTest, AFileFrameSmallerThanItsHeaderReadsNothing) {
    Bytes file = datakit::flic_file({false, 1, 8, 4, 66}, {datakit::flic_frame({})});
    datakit::patch_u32(file, 128, 8);
    file.insert(file.end(), 0x30000, 0x55);  // more than the frame buffer holds
    ASSERT_EQ(open(FlicMode::File, file), FLIC_OK);
    ASSERT_EQ(flic_buffer_size, FLIC_FRAME_BUFFER_SIZE);
    // The level memory right behind the frame buffer.
    auto* behind = static_cast<uint8_t*>(level_alloc(4096));
    ASSERT_EQ(behind, flic_buffer + FLIC_FRAME_BUFFER_SIZE);
    std::memset(behind, 0xA5, 4096);
    give_image(8, 4);
    EXPECT_EQ(flic_next_frame(&player), FLIC_ERR_DATA);
    EXPECT_EQ(std::count(behind, behind + 4096, 0xA5), 4096);
}

// Chunks the player passes over, and what an unknown chunk leaves drawn.
TEST_F(FlicTest, SkippedChunksPassAndAnUnknownOneStopsTheFrame) {
    const auto pics = datakit::flic_test_pictures(16, 8, 1);
    const Bytes copy = datakit::flic_chunk(datakit::FLIC_CHUNK_COPY, pics[0].pixels);
    const Bytes skipped = one_frame_file(16, 8,
                                         {datakit::flic_chunk(datakit::FLIC_CHUNK_DELTA_FLI, {1, 2, 3, 4}),
                                          datakit::flic_chunk(datakit::FLIC_CHUNK_BLACK, {}),
                                          datakit::flic_chunk(datakit::FLIC_CHUNK_PSTAMP, Bytes(40, 7)), copy});
    ASSERT_EQ(open(FlicMode::Memory, skipped), FLIC_OK);
    give_image(16, 8);
    EXPECT_EQ(flic_next_frame(&player), FLIC_OK);
    EXPECT_EQ(shown(), pics[0].pixels);

    ASSERT_EQ(open(FlicMode::Memory, one_frame_file(16, 8, {copy, datakit::flic_chunk(99, {}), datakit::flic_chunk(4, {})})),
              FLIC_OK);
    give_image(16, 8);
    EXPECT_EQ(flic_next_frame(&player), FLIC_ERR_CHUNK);
    EXPECT_EQ(shown(), pics[0].pixels);
}

// ---- colour packets past the last entry ----

TEST_F(FlicTest, ColourPacketsStopAtTheLastEntry) {
    const struct {
        uint16_t type;
        std::vector<datakit::FlicColourPacket> packets;
        int first_set;  // entries first_set..255 take the colour; those before stay black
    } cases[] = {
        {datakit::FLIC_CHUNK_COLOUR_256, {{250, Bytes(3 * 40, 200)}}, 250},
        {datakit::FLIC_CHUNK_COLOUR_256, {{200, Bytes(3 * 50, 200)}, {0, Bytes(3 * 200, 200)}}, 200},
        {datakit::FLIC_CHUNK_COLOUR_256, {{255, Bytes(3, 200)}, {255, Bytes(3 * 256, 200)}}, 255},
        {datakit::FLIC_CHUNK_COLOUR_64, {{240, Bytes(3 * 100, 50)}}, 240},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first_set);
        const bool six = c.type == datakit::FLIC_CHUNK_COLOUR_64;
        const Bytes file = one_frame_file(8, 4, {datakit::flic_chunk(c.type, datakit::flic_colour_data(c.packets, false))});
        ASSERT_EQ(open(FlicMode::Memory, file), FLIC_OK);
        give_image(8, 4);
        EXPECT_EQ(flic_next_frame(&player), FLIC_OK);
        for (int i = 0; i < FLIC_HANDLERS; ++i) EXPECT_EQ(player.handlers[i], flic_chunk_handlers[0][i]) << i;
        const uint8_t lit = six ? uint8_t(((50 & 63) << 2) | ((50 & 63) >> 4)) : 200;
        Bytes expected(768, 0);
        for (int e = c.first_set; e < 256; ++e) expected[size_t(3 * e)] = expected[size_t(3 * e + 1)] = expected[size_t(3 * e + 2)] = lit;
        EXPECT_EQ(Bytes(player.palette, player.palette + 768), expected);
        EXPECT_EQ(screen_palette(), expected);
    }
}

// ---- clipping ----

// Chunk data written by hand: what each run or copy reaches beyond is left alone.
TEST_F(FlicTest, RunsSkipsAndCopiesStayInTheirRowImageAndChunk) {
    auto rows = [](std::initializer_list<const char*> text) {
        Bytes out;
        for (const char* r : text)
            for (const char* c = r; *c; ++c) out.push_back(uint8_t(*c == '.' ? 0 : *c - '0'));
        return out;
    };
    const struct {
        const char* name;
        uint16_t type;
        Bytes data;
        Bytes expected;  // 8 x 4
    } cases[] = {
        // BYTE_RUN: a run of 10 in a row of 8, a literal of 11, a count of 0 passed over,
        // and a run of 120.
        {"run_past_the_row", datakit::FLIC_CHUNK_BYTE_RUN,
         {0, 10, 3, 0, uint8_t(-11), 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 0, 4, 5, 0, 4, 0, 0, 120, 6},
         rows({"33333333", "12345678", "5555....", "66666666"})},
        {"run_data_ends_in_a_row", datakit::FLIC_CHUNK_BYTE_RUN, {0, 8, 1, 0, uint8_t(-5), 1, 2},
         rows({"11111111", "12......", "........", "........"})},
        // DELTA_FLC: a column skip past the row, a copy and a repeat over its end.
        {"delta_past_the_row", datakit::FLIC_CHUNK_DELTA_FLC,
         {3, 0, 1, 0, 200, 1, 7, 7, 2, 0, 0, 3, 1, 2, 3, 4, 5, 6, 0, 2, 7, 8, 9, 9, 1, 0, 4, uint8_t(-3), 8, 9},
         rows({"........", "12345678", "....8989", "........"})},
        // A skip of 3 rows and then packets for two more rows below the last.
        {"delta_past_the_image", datakit::FLIC_CHUNK_DELTA_FLC,
         {3, 0, 0xFD, 0xFF, 1, 0, 0, uint8_t(-4), 2, 2, 1, 0, 0, uint8_t(-4), 3, 3, 1, 0, 0, uint8_t(-4), 4, 4},
         rows({"........", "........", "........", "22222222"})},
        {"delta_skip_past_the_image", datakit::FLIC_CHUNK_DELTA_FLC, {1, 0, 0x00, 0xC0, 1, 0, 0, uint8_t(-4), 2, 2},
         rows({"........", "........", "........", "........"})},
        {"delta_copy_past_the_chunk", datakit::FLIC_CHUNK_DELTA_FLC, {1, 0, 1, 0, 2, 100, 1, 2, 3},
         rows({"..123...", "........", "........", "........"})},
        // COPY: a chunk short of the picture fills what it holds.
        {"copy_short", datakit::FLIC_CHUNK_COPY, rows({"12345678", "123"}), rows({"12345678", "123.....", "........", "........"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(open(FlicMode::Memory, one_frame_file(8, 4, {datakit::flic_chunk(c.type, c.data)})), FLIC_OK);
        give_image(8, 4, 11);
        EXPECT_EQ(flic_next_frame(&player), FLIC_OK);
        EXPECT_EQ(shown(), c.expected);
        EXPECT_TRUE(untouched_outside());
    }
}

// The last-pixel word of an odd-width row is read and passed over.
TEST_F(FlicTest, TheLastPixelWordIsPassedOver) {
    const Bytes before = flat(7, 2, 0);
    Bytes after = before;
    set_px(after, 7, 6, 1, 5);
    set_px(after, 7, 0, 1, 3);
    const Bytes data = datakit::flic_delta_data(7, 2, before, after);
    const Bytes word{5, 0x80};
    ASSERT_NE(std::search(data.begin(), data.end(), word.begin(), word.end()), data.end());
    ASSERT_EQ(open(FlicMode::Memory, one_frame_file(7, 2, {datakit::flic_chunk(datakit::FLIC_CHUNK_DELTA_FLC, data)})), FLIC_OK);
    give_image(7, 2);
    EXPECT_EQ(flic_next_frame(&player), FLIC_OK);
    set_px(after, 7, 6, 1, 0);
    EXPECT_EQ(shown(), after);
}

// ---- the shared buffer and the stream ----

TEST_F(FlicTest, FileModeTakesItsOwnFrameBufferWhenTheSharedOneIsSmall) {
    // A small memory image left behind in the shared buffer.
    const Bytes small_file = one_frame_file(8, 4, {datakit::flic_chunk(datakit::FLIC_CHUNK_COPY, flat(8, 4, 1))});
    ASSERT_EQ(open(FlicMode::Memory, small_file), FLIC_OK);
    ASSERT_EQ(flic_buffer, memory.data());
    FlicOptions copy;
    copy.pixels = FlicPixels::Copy;
    const auto pictures = datakit::flic_test_pictures(200, 100, 2);
    const Bytes big = datakit::flic_encode(200, 100, pictures, copy);
    ASSERT_EQ(open(FlicMode::File, big), FLIC_OK);
    EXPECT_NE(flic_buffer, memory.data());
    EXPECT_EQ(flic_buffer_size, FLIC_FRAME_BUFFER_SIZE);
    give_image(200, 100);
    EXPECT_EQ(flic_next_frame(&player), FLIC_OK);
    EXPECT_EQ(shown(), pictures[0].pixels);

    // A whole frame buffer left behind is used again.
    uint8_t* const buffer = flic_buffer;
    flic_close(&player);
    ASSERT_EQ(open(FlicMode::File, big), FLIC_OK);
    EXPECT_EQ(flic_buffer, buffer);
}

TEST_F(FlicTest, CloseClearsTheStream) {
    ASSERT_EQ(open(FlicMode::File, good_file()), FLIC_OK);
    ASSERT_NE(player.file, nullptr);
    flic_close(&player);
    EXPECT_EQ(player.file, nullptr);
    flic_close(&player);  // nothing is closed twice
}

TEST_F(FlicTest, EmptyingTheLevelAreaForgetsTheBuffer) {
    ASSERT_EQ(open(FlicMode::File, good_file()), FLIC_OK);
    ASSERT_NE(flic_buffer, nullptr);
    level_area_reset();
    EXPECT_EQ(flic_buffer, nullptr);
    EXPECT_EQ(flic_buffer_size, 0u);
}

// A file that loses its end while it loads stops with a data error.
TEST_F(FlicTest, AFileCutWhileItLoadsEndsTheAnimation) {
    FlicOptions copy;
    copy.pixels = FlicPixels::Copy;
    const Bytes big = datakit::flic_encode(600, 360, datakit::flic_test_pictures(600, 360, 2), copy);
    ASSERT_EQ(open(FlicMode::Whole, big), FLIC_OK);
    give_image(600, 360);
    ASSERT_EQ(flic_next_frame(&player), FLIC_OK);
    std::filesystem::resize_file(dir / "T.FLC", 300000);
    int r = FLIC_OK;
    for (int call = 0; call < 20 && r == FLIC_OK && (player.flags & FLIC_LOADING); ++call) r = flic_next_frame(&player);
    EXPECT_EQ(r, FLIC_ERR_DATA);
}

}  // namespace
