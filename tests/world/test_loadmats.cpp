/*
 * Builds material lists in memory with datakit, loads them through the material code and checks
 * what lands in the shared material_lists. A test writes a list under a fixed name, has
 * materials_load parse it into pool or heap memory, then reads the entries back and follows their
 * handles to the texels. On top of that come texture animation and its patches, lookup by name in
 * the main and overlay lists, and lists damaged one field at a time, which must end the program
 * with a data error. The state is global, so the fixture starts the heap afresh around each test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "datakit/geometry.h"
#include "datakit/materials.h"
#include "datakit/resources.h"
#include "datakit/textures.h"
#include "platform/memmgr.h"
#include "world/world_support.h"

namespace {

using datakit::Bytes;
using datakit::MtiEntry;
using testing::HasSubstr;

// The damaged-list test expects this name spelled out in the error text, so the two must change
// together.
constexpr const char* LIST = "LEVEL1S.MTI";

// A pool for the level's lists; the heap checked for leaks and overruns.
class LoadTest : public WorldTest {
protected:
    LoadTest() : WorldTest(8192) {}
    void SetUp() override {
        // The heap is restarted with guards and leak tracking before the base fixture sets up, so
        // the blocks a test takes afterwards are watched. TearDown goes the other way round: the
        // base lets go first, then the heap is reset.
        MemResetForTests();
        MemInit(MEM_FLAG_GUARDS | MEM_FLAG_LEAKS);
        WorldTest::SetUp();
    }
    void TearDown() override {
        WorldTest::TearDown();
        MemResetForTests();
    }
    // Writes the list and loads it into the level pool. A test that wants heap memory calls
    // materials_load itself with a null allocator.
    static void load(const std::vector<MtiEntry>& entries) {
        put(LIST, datakit::material_list_file(LIST, entries));
        materials_load(LIST, level_alloc);
    }
    // Copies n bytes with no check of its own, so n must stay within what the material can
    // address. A material without texels gives an empty result, which makes a comparison fail
    // instead of reading through null.
    static Bytes texels_of(const Material& m, size_t n) {
        const uint8_t* t = material_texels(m);
        return t ? Bytes(t, t + n) : Bytes{};
    }
};

// ---- masks and texel storage ----

TEST_F(LoadTest, MasksFollowWidthAndHeightClass) {
    // Both sizes are rounded up to a power of two. 300 x 200 becomes 512 x 256: log2 is 9, the u
    // mask 511, and the v mask 255 shifted up by 9 so that it selects whole rows. 32 x 17 shows
    // that one row past 16 already doubles the height to 32.
    struct Case {
        int w, h;
        int32_t log2, u_mask, v_mask;
    } cases[] = {
        {300, 200, 9, 511, 255 << 9},
        {64, 48, 6, 63, 63 << 6},
        {64, 64, 6, 63, 63 << 6},
        {256, 16, 8, 255, 15 << 8},
        {32, 17, 5, 31, 31 << 5},
        {128, 600, 7, 127, 1023 << 7},
        {48, 48, 6, 63, 63 << 6},
        {1, 1, 0, 0, 0},
        {4096, 4096, 12, 4095, 4095 << 12},
    };
    std::vector<MtiEntry> entries;
    for (const Case& c : cases)
        entries.push_back(datakit::plain_material("M" + std::to_string(entries.size()), c.w, c.h,
                                                  datakit::stripes_texture(c.w, c.h, 6, 0, 70, 90)));
    // On the heap: the largest texture does not fit the test's pool.
    put(LIST, datakit::material_list_file(LIST, entries));
    materials_load(LIST, nullptr);
    ASSERT_EQ(material_lists.main_count, int32_t(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const Material& m = material_lists.main[i];
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(m.width, c.w);
        EXPECT_EQ(m.height, c.h);
        EXPECT_EQ(m.log2_width, c.log2);
        EXPECT_EQ(m.u_mask, c.u_mask);
        EXPECT_EQ(m.v_mask, c.v_mask);
        // The negated width is the rounded one: -512 for a texture 300 wide.
        EXPECT_EQ(m.minus_width, -(1 << c.log2));
        // Every texel the masks reach can be read, and the texture's own texels are there.
        const uint64_t reach = material_texel_reach(m);
        // The two masks share no bits, so their sum is the highest offset they can form. For 64 x
        // 48 that is 63 + 4032, a reach of 4096 bytes, though the texture itself has only 3072.
        EXPECT_GE(reach, uint64_t(c.u_mask) + uint64_t(c.v_mask) + 1);
        ASSERT_NE(mem_resolve(m.texels, reach), nullptr);
        EXPECT_EQ(texels_of(m, size_t(c.w) * c.h), entries[i].frames[0]);
    }
}

TEST_F(LoadTest, TextureAtTheEndOfTheListIsPaddedAndOneInsideReadsTheList) {
    const Bytes texels = datakit::bricks_texture(64, 48, 80);
    // The order matters: BIG puts 4096 bytes behind INSIDE, more than the 1024 its masks reach
    // beyond its own texels, while LAST has nothing behind it.
    load({datakit::plain_material("INSIDE", 64, 48, texels), datakit::plain_material("BIG", 64, 64, Bytes(4096, 9)),
          datakit::plain_material("LAST", 64, 48, texels)});
    const Material& inside = material_lists.main[0];
    const Material& last = material_lists.main[2];
    const uint8_t* blob = material_lists.main_blob;
    const uint8_t* t_inside = material_texels(inside);
    const uint8_t* t_last = material_texels(last);
    ASSERT_NE(t_inside, nullptr);
    ASSERT_NE(t_last, nullptr);
    // The first one is read in place: the rows behind it belong to the list.
    EXPECT_GE(t_inside, blob);
    EXPECT_LE(t_inside + 4096, blob + material_lists.main_blob_size);
    // The last one would reach 1024 bytes past the end: it reads a padded copy.
    EXPECT_TRUE(t_last < blob || t_last >= blob + material_lists.main_blob_size);
    EXPECT_EQ(Bytes(t_last, t_last + texels.size()), texels);
    // The padding must be zeros, from byte 3072 up to the 4096 the masks can reach.
    EXPECT_EQ(Bytes(t_last + texels.size(), t_last + 4096), Bytes(4096 - texels.size(), 0));
}

TEST_F(LoadTest, HeapListsAreAddressableAndFreed) {
    const Bytes texels = datakit::tiles_texture(32, 20, 8, 96);
    put(LIST, datakit::material_list_file(LIST, {datakit::plain_material("TILE", 32, 20, texels)}));
    materials_load(LIST, nullptr);
    ASSERT_EQ(material_lists.main_count, 1);
    const Material& m = material_lists.main[0];
    EXPECT_EQ(texels_of(m, texels.size()), texels);
    // The handle is copied out first, because m refers into the list that materials_reset gives
    // up.
    const MemHandle h = m.texels;
    materials_reset();
    EXPECT_EQ(mem_resolve(h, 1), nullptr);  // the memory went back to the heap with its handle
    MemLeakReport();
    EXPECT_THAT(log(), testing::Not(HasSubstr("matdef")));
}

TEST_F(LoadTest, CountZeroGivesNoArray) {
    load({});
    EXPECT_EQ(material_lists.main_count, 0);
    EXPECT_EQ(material_lists.main, nullptr);
    // Both outputs start with wrong values, so the test fails if the parser leaves them alone for
    // an empty list. The pointer 1 is never read through.
    int32_t count = 5;
    Material* array = reinterpret_cast<Material*>(1);
    Bytes body = datakit::material_list_body(LIST, {});
    materials_parse_default(body.data(), uint32_t(body.size()), LIST, &count, &array);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(array, nullptr);
}

TEST_F(LoadTest, FlatMaterialsCarryTheirColour) {
    MtiEntry plain = datakit::plain_material("PLAIN", 16, 16, Bytes(256, 3), 2);
    plain.affine_distance = 12.5f;
    plain.affine_factor = 0.25f;
    MtiEntry high = datakit::plain_material("HIGH", 4, 4, Bytes(16, 5));
    high.flags = 0x40003;  // no animation bit: the high half is not a frame count
    load({datakit::flat_material("RED", 44), plain, high});
    // The low half of the flags survives and the high half is cleared: 0x40003 becomes 3.
    // Otherwise the 4 above it would read as four frames.
    EXPECT_EQ(material_lists.main[2].flags, 3);
    const Material& flat = material_lists.main[0];
    // A flat material is told by flags of -1. Its height field then holds the colour, not a size,
    // and it has no texels, so the flags must be looked at before the height is used.
    EXPECT_EQ(flat.flags, -1);
    EXPECT_EQ(flat.height, 44);
    EXPECT_EQ(flat.texels, MEM_HANDLE_NULL);
    EXPECT_EQ(material_texels(flat), nullptr);
    EXPECT_EQ(flat.affine_distance, 0.0f);
    const Material& p = material_lists.main[1];
    EXPECT_EQ(p.flags, 2);
    EXPECT_EQ(p.affine_distance, 12.5f);
    EXPECT_EQ(p.affine_factor, 0.25f);
}

// ---- damaged lists ----

TEST_F(LoadTest, DamagedListsAreDataErrors) {
    const std::vector<MtiEntry> good = {
        datakit::plain_material("PLAIN", 16, 8, Bytes(128, 1)),
        datakit::animated_material("ANIM", 8, 8, {Bytes(64, 1), Bytes(64, 2)}),
    };
    const Bytes body = datakit::material_list_body(LIST, good);
    auto u32_at = [&](size_t at) { return uint32_t(body[at] | body[at + 1] << 8 | body[at + 2] << 16 | body[at + 3] << 24); };
    // The count is at byte 16 and entries of 24 bytes follow from byte 20, each with the offset of
    // its data 20 bytes in: byte 40 for PLAIN and 64 for ANIM.
    const size_t plain_at = u32_at(20 + 20), anim_at = u32_at(44 + 20);
    // ANIM's data is 8 bytes of header, 64 texels and a 4-byte position, then the frame table. The
    // offsets in the table count from the table's own start.
    const size_t table_at = anim_at + 8 + 64 + 4;
    const size_t patch0 = table_at + u32_at(table_at);
    // Each case edits its own copy of the good body, so one kind of damage is tried at a time.
    auto damaged = [&](std::function<void(Bytes&)> edit) {
        Bytes b = body;
        edit(b);
        return b;
    };
    auto set16 = [](Bytes& b, size_t at, uint16_t v) {
        b[at] = uint8_t(v);
        b[at + 1] = uint8_t(v >> 8);
    };
    // Several values are picked to slip past a careless check. 0x0AAAAAAB entries of 24 bytes come
    // to 2^32 + 8, which wraps to 8 in 32 bits, and an offset of 0xFFFFFFFE wraps once a header
    // size is added. A height of 4000 is within the 4096 limit, but 16 x 4000 texels overrun the
    // list. ANIM's 64 texels are 16 words, so a patch starting at word 16 or running for 17 words
    // is just too far.
    struct Case {
        const char* what;
        Bytes body;
    } cases[] = {
        {"shorter than the count", Bytes(body.begin(), body.begin() + 18)},
        {"negative count", damaged([](Bytes& b) { datakit::patch_u32(b, 16, 0xFFFFFFFFu); })},
        {"count beyond the entries", damaged([](Bytes& b) { datakit::patch_u32(b, 16, 0x0AAAAAABu); })},
        {"entry offset beyond the list", damaged([&](Bytes& b) { datakit::patch_u32(b, 40, uint32_t(b.size() - 2)); })},
        {"entry offset near 4 GB", damaged([](Bytes& b) { datakit::patch_u32(b, 40, 0xFFFFFFFEu); })},
        {"wider than 4096", damaged([&](Bytes& b) { set16(b, plain_at, 4097); })},
        {"higher than 4096", damaged([&](Bytes& b) { set16(b, plain_at + 2, 4097); })},
        {"texels past the end", damaged([&](Bytes& b) { set16(b, plain_at + 2, 4000); })},
        {"frame table past the end", damaged([&](Bytes& b) { set16(b, anim_at, 60000); })},
        {"patch offset past the end", damaged([&](Bytes& b) { datakit::patch_u32(b, table_at, 0x7FFFFFF0u); })},
        {"patch start past the texture", damaged([&](Bytes& b) { set16(b, patch0, 16); })},
        {"patch runs past the texture", damaged([&](Bytes& b) { b[patch0 + 4] = 17; })},
        {"patch source past the end", damaged([&](Bytes& b) { datakit::patch_u32(b, table_at + 8, uint32_t(b.size() - table_at - 4)); })},
        {"patch run count past the end", damaged([&](Bytes& b) { set16(b, patch0 + 2, 0xFFFF); })},
    };
    for (const Case& c : cases) {
        put(LIST, datakit::blob(c.body));
        // The load has to end the program with code 999 and name the list.
        const Ending e = ending_of([] { materials_load(LIST, level_alloc); });
        EXPECT_EQ(e.code, 999) << c.what;
        EXPECT_THAT(e.out, HasSubstr("Error in data in LEVEL1S.MTI")) << c.what;
    }
}

// ---- animated textures ----

std::vector<Bytes> frames_of(int n) {
    // Stripe offset and colour both change with k, so a picture left at the wrong frame does not
    // compare equal.
    std::vector<Bytes> frames;
    for (int k = 0; k < n; ++k) frames.push_back(datakit::stripes_texture(16, 16, 8, k * 2, uint8_t(100 + k), 200));
    return frames;
}

TEST_F(LoadTest, AnimationStepPatchesFrameByFrame) {
    const std::vector<Bytes> frames = frames_of(4);
    load({datakit::animated_material("WATER", 16, 16, frames)});
    Material& m = material_lists.main[0];
    // The high half of an animated material's flags is its frame count.
    ASSERT_EQ(m.flags >> 16, 4);
    // The playing position is a float stored right behind the 16 x 16 texels. It is copied out
    // bytewise, so no alignment is assumed.
    auto position = [&] {
        float f;
        std::memcpy(&f, material_texels(m) + 256, 4);
        return f;
    };
    auto shown = [&] { return texels_of(m, 256); };
    EXPECT_EQ(shown(), frames[0]);

    // The steps run in order on one material, each starting from the position the last one left.
    // With relative set the value is added: 3.5 + 1.0 is 4.5, which wraps to 0.5 and frame 0.
    // Without it the value replaces the position: 9 becomes 1. The whole part of the position is
    // the frame shown.
    struct Step {
        int relative;
        float value, position;
        int frame;
    } steps[] = {
        {0, -0.5f, 3.5f, 3},  // brought into [0, 4): frames 1, 2 and 3 patched in turn
        {1, 1.0f, 0.5f, 0},   // on past the last frame back to the first
        {1, 2.25f, 2.75f, 2},
        {0, 9.0f, 1.0f, 1},   // 9 is two whole turns and one frame
        {0, 1.5f, 1.5f, 1},   // the same frame: nothing patched
        {0, -1e30f, 0.0f, 0}, // far off: wrapped at once, no long walk
        {0, NAN, 0.0f, 0},
    };
    for (const Step& s : steps) {
        material_anim_step(&m, s.relative, s.value);
        EXPECT_FLOAT_EQ(position(), s.position) << s.value;
        EXPECT_EQ(shown(), frames[size_t(s.frame)]) << s.value;
    }
}

TEST_F(LoadTest, AnimationWithoutFramesChangesNothing) {
    MtiEntry e = datakit::animated_material("EMPTY", 8, 8, {});
    e.position = 123.0f;
    load({e});
    Material& m = material_lists.main[0];
    EXPECT_EQ(m.flags >> 16, 0);
    // The four bytes past the 8 x 8 texels are the position, so this also catches a step that
    // moves it from 123. With no frames there is no range to wrap it into.
    const Bytes before = texels_of(m, 64 + 4);
    material_anim_step(&m, 1, 5.0f);
    material_anim_step(&m, 0, -0.5f);
    EXPECT_EQ(texels_of(m, 64 + 4), before);
}

TEST_F(LoadTest, PatchStopsAtItsBounds) {
    Bytes from(64, 1), to(64, 1);
    // Bytes 20 to 63 differ, which is 11 words starting at word 5.
    for (size_t i = 20; i < 64; ++i) to[i] = 7;
    Bytes source;
    const Bytes patch = datakit::texel_patch(from, to, &source);
    Bytes texels = from;
    EXPECT_EQ(apply_texel_patch(texels.data(), 64, patch.data(), patch.size(), source.data(), source.size()), 1);
    EXPECT_EQ(texels, to);
    // A texture half the size or a source one word short: the run that does not fit is not copied.
    Bytes small = from;
    // With 32 bytes of room, bytes 20 to 31 would still fit, yet nothing is written: a run is
    // copied whole or not at all, and the result is 0.
    EXPECT_EQ(apply_texel_patch(small.data(), 32, patch.data(), patch.size(), source.data(), source.size()), 0);
    EXPECT_EQ(small, from);
    Bytes again = from;
    EXPECT_EQ(apply_texel_patch(again.data(), 64, patch.data(), patch.size(), source.data(), source.size() - 4), 0);
    EXPECT_EQ(again, from);
    // Three bytes are too few for the start and run count that open a patch, so it is refused.
    EXPECT_EQ(apply_texel_patch(again.data(), 64, patch.data(), 3, source.data(), source.size()), 0);
}

// ---- names ----

TEST_F(LoadTest, NamesCompareWithinTheirFields) {
    // ABCDEFGH fills its 8-byte field and leaves no room for a terminator, so a comparison must
    // stop at the field's end and still tell longer and shorter names apart.
    load({datakit::flat_material("ABCDEFGH", 1), datakit::flat_material("ABC", 2), datakit::flat_material("ABCDEFGH", 3)});
    EXPECT_EQ(material_find("ABCDEFGH")->height, 1);  // the first of two
    EXPECT_EQ(material_find("ABC")->height, 2);
    EXPECT_EQ(material_find("ABCDEFGHI"), nullptr);
    EXPECT_EQ(material_find("ABCDEFG"), nullptr);
    EXPECT_EQ(material_find("AB"), nullptr);
    EXPECT_THAT(log(), HasSubstr("Texture ABCDEFGHI not in material list"));
    EXPECT_EQ(material_get("ABC")->height, 2);
    // material_find logs a missing name and returns null; material_get ends the program, so its
    // callers need no null check.
    const Ending e = ending_of([] { material_get("NOPE"); });
    EXPECT_EQ(e.code, 999);
    EXPECT_THAT(e.out, HasSubstr("Error finding NOPE"));
}

TEST_F(LoadTest, TablesLookInTheMainListThenTheOverlayList) {
    load({datakit::flat_material("WALL", 1), datakit::flat_material("SHARED", 2)});
    Bytes overlay_body = datakit::material_list_body("X", {datakit::flat_material("SHARED", 3), datakit::flat_material("ROCK", 4)});
    auto* in_pool = static_cast<uint8_t*>(level_alloc(uint32_t(overlay_body.size())));
    std::memcpy(in_pool, overlay_body.data(), overlay_body.size());
    overlay_materials_parse(in_pool, uint32_t(overlay_body.size()));
    ASSERT_EQ(material_lists.overlay_count, 2);

    // Ten-byte names: padded, full length, and one that only agrees in its first 8.
    const char names[] = "WALL\0\0\0\0\0\0SHARED\0\0\0\0ROCK\0\0\0\0\0\0ROCKROCKXYMISSING\0\0\0";
    // A null table asks for a new one, which the caller owns and frees at the end. Names are ten
    // bytes apart, and one that fills all ten has no terminator, so the warning must stop there by
    // itself.
    Material** table = material_table_build_warn(5, names, nullptr);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[0]->height, 1);
    EXPECT_EQ(table[1]->height, 2);  // main before overlay
    EXPECT_EQ(table[2]->height, 4);
    EXPECT_EQ(table[3], nullptr);
    EXPECT_EQ(table[4], nullptr);
    EXPECT_THAT(log(), HasSubstr("Texture ROCKROCKXY not in material list"));
    EXPECT_THAT(log(), HasSubstr("Texture MISSING not in material list"));
    const std::string before = log();
    EXPECT_EQ(material_table_build_nowarn(5, names, table), table);  // refilled in place, quietly
    EXPECT_EQ(log(), before);
    EXPECT_EQ(material_find("ROCK")->height, 4);

    // With no main list the table is all null, whatever the overlay holds.
    materials_reset();
    // The overlay body lies in the pool and outlives materials_reset, so the same bytes are parsed
    // a second time.
    overlay_materials_parse(in_pool, uint32_t(overlay_body.size()));
    // The table still holds the pointers of the earlier build, so each slot has to be overwritten
    // with null, including the one for ROCK that the overlay could supply.
    material_table_build_nowarn(5, names, table);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(table[i], nullptr);
    MEM_FREE(table);
}

TEST_F(LoadTest, PictureGivesTexelsSizeAndFrames) {
    const Bytes pic = datakit::noise_texture(300, 20, 3, 64);
    load({datakit::plain_material("LEVEL1", 300, 20, pic), datakit::animated_material("POD1", 8, 4, {Bytes(32, 1), Bytes(32, 2), Bytes(32, 3)})});
    uint8_t* texels = nullptr;
    int32_t record[3] = {};
    // The record receives width, height and frame count. A still picture counts 0 frames, while
    // POD1 counts all 3, its first one included.
    Material* m = material_get_picture("LEVEL1", &texels, record);
    EXPECT_EQ(m, &material_lists.main[0]);
    EXPECT_EQ(Bytes(texels, texels + pic.size()), pic);
    EXPECT_EQ(record[0], 300);
    EXPECT_EQ(record[1], 20);
    EXPECT_EQ(record[2], 0);
    material_get_picture("POD1", &texels, record);
    EXPECT_EQ(record[2], 3);
}

}  // namespace
