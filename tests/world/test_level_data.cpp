// Damaged level data: every field the level start trusts pushed out of range ends the
// game with the data error, before anything reads outside the file.
#include <gmock/gmock.h>

#include <functional>

#include "datakit/levelkit.h"
#include "level_fixture.h"
#include "render/draw3d.h"
#include "render/raster.h"
#include "render/view.h"
#include "support/golden.h"
#include "world/levelrec.h"

using datakit::Bytes;
using testing::HasSubstr;

namespace {

class LevelDataTest : public DemoLevelTest {};

TEST_F(LevelDataTest, DamagedFieldsAreDataErrors) {
    datakit::DtiLayout at;
    const Bytes good = datakit::level_data_body("LEVEL7.DTI", datakit::demo_level(), &at);
    const uint32_t size = uint32_t(good.size());
    const uint32_t width_at = at.start + 36, height_at = at.start + 40;
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    };
    using datakit::patch_u32;
    const Case cases[] = {
        {"body shorter than its header", [](Bytes& b) { b.resize(30); }},
        {"start block past the end", [&](Bytes& b) { patch_u32(b, 16, size - 100); }},
        {"start block offset near 4 GB", [](Bytes& b) { patch_u32(b, 16, 0xFFFFFFF0u); }},
        {"arena table past the end", [&](Bytes& b) { patch_u32(b, 24, size); }},
        {"palette block past the end", [&](Bytes& b) { patch_u32(b, 28, size - 700); }},
        {"sky past the end", [&](Bytes& b) { patch_u32(b, 32, size - 100); }},
        {"no arenas", [&](Bytes& b) { patch_u32(b, at.arenas, 0); }},
        {"negative arena count", [&](Bytes& b) { patch_u32(b, at.arenas, 0xFFFFFFFFu); }},
        {"arena count past the table", [&](Bytes& b) { patch_u32(b, at.arenas, 1000); }},
        {"arena records beyond 4 GB", [&](Bytes& b) { patch_u32(b, at.arenas, 0x7FFFFFFFu); }},
        {"entry block past the end", [&](Bytes& b) { patch_u32(b, at.arenas + 4 + 8, size - 2); }},
        {"entry count past the end", [&](Bytes& b) { patch_u32(b, at.entry_blocks[1], 100000); }},
        {"negative entry count", [&](Bytes& b) { patch_u32(b, at.entry_blocks[0], 0x80000000u); }},
        {"start index at the count", [&](Bytes& b) { patch_u32(b, at.start, 4); }},
        {"negative start index", [&](Bytes& b) { patch_u32(b, at.start, 0xFFFFFFFFu); }},
        {"193 arena colours", [&](Bytes& b) { patch_u32(b, at.palette, 193); }},
        {"negative arena colours", [&](Bytes& b) { patch_u32(b, at.palette, 0xFFFFFFFFu); }},
        {"sky narrower than the view", [&](Bytes& b) { patch_u32(b, width_at, 599); }},
        {"sky without rows", [&](Bytes& b) { patch_u32(b, height_at, 0); }},
        {"negative sky height", [&](Bytes& b) { patch_u32(b, height_at, 0x80000000u); }},
        {"sky rows past the end",
         [&](Bytes& b) { patch_u32(b, height_at, uint32_t(datakit::demo_level().sky_height + 1)); }},
        {"sky size beyond 32 bits", [&](Bytes& b) {
             patch_u32(b, width_at, 0x7FFFFFFFu);
             patch_u32(b, height_at, 0x7FFFFFFFu);
         }},
        {"sky rows without their spare bytes", [&](Bytes& b) { b.resize(b.size() - 4); }},
        {"second panorama switched on but not stored", [&](Bytes& b) { patch_u32(b, at.start + 44, 7); }},
    };
    for (const Case& c : cases) {
        Bytes body = good;
        c.damage(body);
        ASSERT_TRUE(datakit::write_blob(level_file("LEVEL7.DTI"), body));
        testing::internal::CaptureStdout();
        const int code = exit_code_of([] { start_level(0); });
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(code, 999) << c.what;
        EXPECT_THAT(out, HasSubstr("Error in data in RUDERUZA\\LEVEL7\\LEVEL7.DTI")) << c.what;
        EXPECT_EQ(arena_table, nullptr) << c.what;
    }
    // The good file, and one at the limits, load.
    datakit::LevelDesc edge = datakit::demo_level();
    edge.sky_width = 600;
    edge.sky_height = 1;
    edge.sky_pixels.clear();
    edge.arena_colours = 192;
    datakit::LevelDesc second = datakit::demo_level();
    second.second_fill_1 = 1;
    for (const Bytes& body :
         {good, datakit::level_data_body("LEVEL7.DTI", edge), datakit::level_data_body("LEVEL7.DTI", second)}) {
        ASSERT_TRUE(datakit::write_blob(level_file("LEVEL7.DTI"), body));
        EXPECT_EQ(exit_code_of([] { start_level(0); }), -1);
        EXPECT_EQ(arena_count, 4);
        end_level();
    }
}

// Only the development warp reads the warp table, so a damaged one is found when a warp is
// looked up: the level starts, and an entry the search reaches ends the game then.
TEST_F(LevelDataTest, WarpsAreCheckedWhenTheyAreUsed) {
    datakit::DtiLayout at;
    const Bytes good = datakit::level_data_body("LEVEL7.DTI", datakit::demo_level(), &at);
    const uint32_t size = uint32_t(good.size());
    const uint32_t first_arena = at.warps + 4 + 4;  // warp 1's arena, warp 2 behind it
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        int32_t number;  // the warp looked up
    };
    using datakit::patch_u32;
    const Case cases[] = {
        {"warp table past the end", [&](Bytes& b) { patch_u32(b, 20, size - 2); }, 1},
        // A number nothing in the file holds: the search runs on to the end of the data.
        {"warp count past the end", [&](Bytes& b) { patch_u32(b, at.warps, 50000); }, 123456789},
        {"negative warp count", [&](Bytes& b) { patch_u32(b, at.warps, 0xFFFFFFFEu); }, 1},
        {"warp into the middle of a record", [&](Bytes& b) { patch_u32(b, first_arena, 1126 + 16); }, 1},
        {"warp past the arena table", [&](Bytes& b) { patch_u32(b, first_arena, 4 * 1126); }, 1},
        {"warp before the arena table", [&](Bytes& b) { patch_u32(b, first_arena, 0xFFFFFB9Au); }, 1},
    };
    for (const Case& c : cases) {
        Bytes body = good;
        c.damage(body);
        ASSERT_TRUE(datakit::write_blob(level_file("LEVEL7.DTI"), body));
        EXPECT_EQ(exit_code_of([] { start_level(0); }), -1) << c.what;
        LevelWarp w;
        testing::internal::CaptureStdout();
        const int code = exit_code_of([&] { level_warp_find(c.number, &w); });
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(code, 999) << c.what;
        EXPECT_THAT(out, HasSubstr("Error in data in RUDERUZA\\LEVEL7\\LEVEL7.DTI")) << c.what;
        end_level();
    }

    // Warp 1's entry damaged: warp 2 behind it is found, its arena by its record's offset.
    Bytes body = good;
    patch_u32(body, first_arena, 1126 + 16);
    ASSERT_TRUE(datakit::write_blob(level_file("LEVEL7.DTI"), body));
    start_level(0);
    LevelWarp w = {};
    ASSERT_TRUE(level_warp_find(2, &w));
    EXPECT_EQ(w.arena, &arena_table[TOWER]);
    EXPECT_FLOAT_EQ(w.position[0], -20.0f);
    EXPECT_FLOAT_EQ(w.position[2], 4.0f);
    EXPECT_FLOAT_EQ(w.heading, 270.0f);
    EXPECT_FALSE(level_warp_find(7, &w));
    end_level();
    EXPECT_FALSE(level_warp_find(2, &w));  // no level, no warps
}

// The start block's second colour pair switches on the panorama stored behind the first:
// the backdrop triangles draw from it, with its own colours above and below.
TEST_F(LevelDataTest, TheSecondPanoramaReachesTheBackdropTriangles) {
    datakit::LevelDesc desc = datakit::demo_level();
    desc.second_fill_1 = 0x21;
    desc.second_fill_2 = 0x2C;
    ASSERT_TRUE(datakit::write_blob(level_file("LEVEL7.DTI"), datakit::level_data_body("LEVEL7.DTI", desc)));
    view_buffer_alloc();  // from the game area, before the level takes the rest
    start_level(0);
    EXPECT_EQ(sky_panorama.second_on, 1);
    EXPECT_EQ(sky_panorama.second_colour_above, 0x21212121u);
    EXPECT_EQ(sky_panorama.second_colour_below, 0x2C2C2C2Cu);
    EXPECT_EQ(sky_panorama.pixel_bytes, 2u * 644u * uint32_t(desc.sky_height));

    // A band over the whole view: panorama rows 198..1 from view row 122 on, the colour
    // below over it and the colour above under it.
    view_buffer_clear();
    sky_panorama.column = 100;
    sky_panorama.row_offset = 0;
    const int code = COLOUR_BACKDROP_CENTRE - 5;
    fill_triangle_by_colour({0, 0, 1, 0, 0}, {600, 0, 1, 0, 0}, {0, 360, 1, 0, 0}, code);
    fill_triangle_by_colour({600, 0, 1, 0, 0}, {600, 360, 1, 0, 0}, {0, 360, 1, 0, 0}, code);
    EXPECT_EQ(view_buffer[10 * VIEW_PITCH + 300], 0x2C);
    EXPECT_EQ(view_buffer[350 * VIEW_PITCH + 300], 0x21);
    const uint64_t golden = 0x541c89376c6b79b3ull;
    const uint64_t found = view_hash();
    if (found != golden) write_view_png("second_panorama_backdrop");
    EXPECT_EQ(found, golden) << std::hex << found;
    end_level();
    view_buffer_free();
}

}  // namespace
