/*
 * Checks how a level's overlay file is opened, searched and read in pieces, and how a geometry
 * block read from it is turned into nodes, polygons and vertices usable in place. Blocks are
 * compiled from small scenes or built record by record, then left whole or damaged by one edit,
 * and the loaders must accept them or end with error 999. The overlay calls depend on order: open,
 * reserve the buffer, select a block, read until nothing remains, close. Geometry fixup comes
 * after reading and rewrites the block where it lies. Offsets computed here from the raw bytes
 * serve as a second opinion on the pointers the loaders give.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "datakit/arenakit.h"
#include "datakit/geometry.h"
#include "datakit/materials.h"
#include "datakit/resources.h"
#include "datakit/textures.h"
#include "platform/memmgr.h"
#include "world/world_support.h"

namespace {

using datakit::Bytes;
using testing::HasSubstr;

constexpr const char* OVERLAY = "LEVEL1O.MTO";

// Also the fixture for geometry tests that open no overlay, since they copy their blocks into
// level memory.
class OverlayTest : public WorldTest {
protected:
    OverlayTest() : WorldTest(4096) {}
    // Selects name and reads the whole block, piece by piece.
    static Bytes read_block(const char* name) {
        // Needs an earlier overlay_open and overlay_reserve, because the block is read into the
        // reserved buffer.
        const uint32_t size = overlay_select(name);
        int pieces = 0;
        while (overlay_read_chunk()) ++pieces;
        // The read returns nonzero one time fewer than the block has pieces, so a block that fits
        // in one piece gives 0. For size 0 the rounded-up quotient is 0 and the last term adds 1,
        // making the expected count 0 rather than -1.
        EXPECT_EQ(pieces, int((size + OVERLAY_CHUNK_SIZE - 1) / OVERLAY_CHUNK_SIZE) - 1 + (size == 0));
        EXPECT_EQ(overlay_remaining(), 0);
        // Copied out, so the result can be kept and compared after another block has been selected
        // into the same buffer.
        return Bytes(overlay_buffer(), overlay_buffer() + size);
    }
};

// The bytes wrap at 256: seed 1 gives 1, 14, 27 and so on. Different seeds give blocks that differ
// from the first byte, so reading the wrong block shows up in a comparison.
Bytes counting(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 13);
    return b;
}

TEST_F(OverlayTest, BlocksAreFoundByTheirFirstEightCharactersAndReadInPieces) {
    // The first block is longer than 65535 bytes, so its size would not survive being held in 16
    // bits.
    const Bytes first = counting(70000, 1), second = counting(100, 2), other = counting(5, 3);
    put(OVERLAY, datakit::overlay_file(OVERLAY, {{"ROOMBLOK", first}, {"ROOMBLOK", second}, {"HALL", other}}));
    overlay_open(OVERLAY, "TLEVEL.mto");
    overlay_reserve();
    // The buffer is sized once for the largest block in the file, here 70000 bytes, and serves the
    // smaller ones too.
    EXPECT_EQ(memory_pool.overlay_size, 70000u);
    // Only ROOMBLOK is compared, so the _2 is ignored, and of two blocks with the same name the
    // earlier one wins.
    EXPECT_EQ(read_block("ROOMBLOK_2"), first);
    EXPECT_EQ(read_block("HALL"), other);
    EXPECT_EQ(overlay_selected_size(), 5u);

    // A name that is not found is logged but not fatal. It must also clear the previous selection:
    // HALL's size of 5 may not linger, or a caller would take old buffer contents for the new
    // block. The file stays open for further selects.
    EXPECT_EQ(overlay_select("NOWHERE"), 0u);
    EXPECT_EQ(overlay_remaining(), 0);
    EXPECT_EQ(overlay_read_chunk(), 0);
    EXPECT_EQ(overlay_selected_size(), 0u);
    EXPECT_THAT(log(), HasSubstr("No overlay data for NOWHERE"));
    EXPECT_NE(overlay_file(), nullptr);
    overlay_close();
    EXPECT_EQ(overlay_file(), nullptr);
}

TEST_F(OverlayTest, DamagedOverlayFilesAreDataErrors) {
    const Bytes good = datakit::overlay_file(OVERLAY, {{"A", counting(40, 1)}, {"B", counting(40, 2)}});
    // Each edit works on a fresh copy of the good file, so damage never adds up from case to case.
    auto damaged = [&](std::function<void(Bytes&)> edit) {
        Bytes b = good;
        edit(b);
        return b;
    };
    // The count is the word at offset 20, so keeping 22 bytes cuts it in half. The block offset in
    // the third case leaves two bytes before the end of the file, too few for a 32-bit word; its
    // message names the overlay in general instead of the file.
    struct Case {
        const char* what;
        Bytes file;
        const char* message;
    } cases[] = {
        {"no count", Bytes(good.begin(), good.begin() + 22), "Error in data in LEVEL1O.MTO"},
        {"count beyond the file", damaged([](Bytes& b) { datakit::patch_u32(b, 20, 0x15555556u); }), "Error in data in LEVEL1O.MTO"},
        {"block offset at the end", damaged([&](Bytes& b) { datakit::patch_u32(b, 32, uint32_t(b.size() - 2)); }), "Error in data in overlay"},
        {"block size beyond the file", damaged([&](Bytes& b) { datakit::patch_u32(b, 48, 0x7FFFFFFFu); }), "Error in data in LEVEL1O.MTO"},
    };
    for (const Case& c : cases) {
        put(OVERLAY, c.file);
        // Open and reserve run together because the damage may be noticed in either. An ending
        // code of 999 is the fatal data error; -1, as used further down, means the calls returned
        // normally.
        const Ending e = ending_of([] {
            overlay_open(OVERLAY, "TLEVEL.mto");
            overlay_reserve();
        });
        EXPECT_EQ(e.code, 999) << c.what;
        EXPECT_THAT(e.out, HasSubstr(c.message)) << c.what;
        // Closed even after a failure, so the next case starts from its own file and not from one
        // left open.
        overlay_close();
    }
    // A block that grew after the buffer was sized does not overrun it.
    put(OVERLAY, good);
    overlay_open(OVERLAY, "TLEVEL.mto");
    overlay_reserve();
    // One byte short of B's forty. The select has to compare the block's size with the buffer
    // before reading into it.
    overlay.buffer_size = 39;
    const Ending e = ending_of([] { overlay_select("B"); });
    EXPECT_EQ(e.code, 999);
    EXPECT_THAT(e.out, HasSubstr("Error in data in LEVEL1O.MTO"));
    overlay_close();

    const Ending missing = ending_of([] { overlay_open("NONE.MTO", "TLEVEL.mto"); });
    EXPECT_EQ(missing.code, 999);
    EXPECT_THAT(missing.out, HasSubstr("Error opening/accessing NONE.MTO"));
}

// ---- geometry blocks ----

datakit::Scene demo_room() {
    datakit::Scene s;
    // A texture is known by its index in the scene's name list, and that index becomes the colour
    // of the polygons that use it.
    const int16_t floor = s.texture("TILES"), wall = s.texture("BRICKS"), ceiling = s.texture("NOISE"),
                  ramp = s.texture("STRIPES");
    s.add_room({0, 0, 0}, {400, 300, 100}, floor, wall, ceiling,
               {{datakit::Wall::MinX, 150, 40, 70}, {datakit::Wall::MaxY, 100, 40, 70}, {datakit::Wall::MaxY, 300, 40, 60}});
    s.add_ramp(50, 100, 50, 200, 0, 40, ramp);
    // A negative colour means a flat colour, not a texture index. The box is what gives the
    // compiled room polygons of both kinds.
    s.add_box({250, 150, 0}, {290, 190, 60}, -45);
    return s;
}

// The size_t members are byte offsets of the first record of each part, just past its count word;
// the lower-case letters are the counts. A count can therefore be patched at its part's offset
// minus 4.
struct Offsets {
    size_t nodes, polygons, vertices, trailing;
    uint32_t t, n, p, v;
};

uint32_t u32_at(const Bytes& b, size_t at) {
    // Little-endian. The top byte is widened to unsigned before the shift, because shifting a byte
    // of 128 or more by 24 would overflow a signed int.
    return uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24);
}

Offsets offsets_of(const Bytes& b) {
    Offsets o;
    o.t = u32_at(b, 0);
    // Names take ten bytes each, so an odd number of them needs two bytes of padding to bring the
    // next word to a multiple of four. With t = 3 the names run from 4 to 34, the node count
    // stands at 36 and the nodes begin at 40. At this point the member still holds the place of
    // the count; it is moved past it below.
    o.nodes = 4 + 10 * o.t + (o.t & 1 ? 2 : 0);
    o.n = u32_at(b, o.nodes);
    o.nodes += 4;
    o.polygons = o.nodes + 44 * o.n;
    o.p = u32_at(b, o.polygons);
    o.polygons += 4;
    o.vertices = o.polygons + 36 * o.p;
    o.v = u32_at(b, o.vertices);
    o.vertices += 4;
    // One more word follows the vertices before the trailing area begins. A freshly compiled block
    // ends right after it, so its trailing area is empty.
    o.trailing = o.vertices + 12 * o.v + 4;
    return o;
}

void add_to_float(Bytes& b, size_t at, float delta) {
    float f;
    // Copied through memcpy because a position in a byte vector need not be aligned for a float.
    std::memcpy(&f, b.data() + at, 4);
    f += delta;
    std::memcpy(b.data() + at, &f, 4);
}

// The block copied into level memory, as a streamed arena's block lies in the pool.
uint8_t* in_pool(const Bytes& b) {
    auto* p = static_cast<uint8_t*>(level_alloc(uint32_t(b.size())));
    std::memcpy(p, b.data(), b.size());
    return p;
}

TEST_F(OverlayTest, CompiledRoomRoundTripsThroughTheLoaders) {
    datakit::Scene scene = demo_room();
    datakit::CompileStats stats;
    Bytes block = datakit::compile_geometry(scene, &stats);
    ASSERT_EQ(datakit::check_geometry(block), "");
    // Without a split the room would exercise only the simplest tree.
    EXPECT_GT(stats.splits, 0u);
    // Eight bytes of trailing data for the node words to point at.
    block.insert(block.end(), {1, 2, 3, 4, 5, 6, 7, 8});

    std::vector<datakit::MtiEntry> materials;
    for (const std::string& name : scene.textures)
        materials.push_back(datakit::plain_material(name, 32, 32, datakit::bricks_texture(32, 32, 64)));
    put("LEVEL1S.MTI", datakit::material_list_file("LEVEL1S.MTI", materials));
    put(OVERLAY, datakit::overlay_file(OVERLAY, {{"ROOM", block}}));

    // The materials have to be in memory before the table is built further down, since the table
    // looks them up by texture name.
    materials_load_cached("LEVEL1S.MTI", "TLEVEL.MTI", level_alloc);
    overlay_open(OVERLAY, "TLEVEL.mto");
    overlay_reserve();
    // Compared before the fixup, which changes node words inside the buffer; afterwards the bytes
    // would no longer equal the compiled block.
    const Bytes read = read_block("ROOM");
    ASSERT_EQ(read, block);
    BspLayout g = {};
    bsp_block_fixup(overlay_buffer(), overlay_selected_size(), OVERLAY, &g);

    const Offsets o = offsets_of(block);
    EXPECT_EQ(g.texture_name_count, int32_t(scene.textures.size()));
    EXPECT_EQ(g.node_count, int32_t(stats.nodes));
    EXPECT_EQ(g.polygon_count, int32_t(stats.polygons));
    EXPECT_EQ(g.vertex_count, int32_t(stats.vertices));
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(bsp_texture_names(g)), overlay_buffer() + 4);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(bsp_nodes(g)), overlay_buffer() + o.nodes);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(bsp_polygons(g)), overlay_buffer() + o.polygons);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(bsp_vertices(g)), overlay_buffer() + o.vertices);
    // The handle stands for the start of the eight bytes added above. Had the trailing area stayed
    // empty, offset 0 would lie outside it and the root's word below would have become null.
    EXPECT_EQ(mem_resolve(g.node_data, 8), overlay_buffer() + o.trailing);
    const BspNode& root = bsp_nodes(g)[0];
    EXPECT_EQ(root.data[0], g.node_data);  // offset 0 of the trailing area
    EXPECT_EQ(root.front_items, 0u);

    // Every polygon names a texture of the table, and the table finds every one.
    Material** table = material_table_build_warn(g.texture_name_count, bsp_texture_names(g), nullptr);
    for (int32_t i = 0; i < g.texture_name_count; ++i) {
        ASSERT_NE(table[i], nullptr);
        EXPECT_TRUE(name_field_equal(table[i]->name, MATERIAL_NAME_SIZE, scene.textures[size_t(i)].c_str()));
    }
    int flat = 0;
    for (int32_t i = 0; i < g.polygon_count; ++i) {
        const Polygon& p = bsp_polygons(g)[i];
        // The sign decides how the colour is read: negative is a flat colour, zero or more an
        // index into the table just built.
        if (p.colour < 0) {
            EXPECT_EQ(p.colour, -45);
            ++flat;
        } else {
            EXPECT_NE(material_texels(*table[p.colour]), nullptr);
        }
    }
    // The box has six faces of two triangles each, so at least twelve; splits can only add to
    // that.
    EXPECT_GE(flat, 12);
    // The table belongs to the caller and is freed here.
    MEM_FREE(table);
}

// Where a split leaves a corner inside a neighbour's edge, the two sides of that edge are
// drawn apart and the background shows through between them: no corner of a compiled
// block may lie inside an edge it does not end.
TEST_F(OverlayTest, NoCornerLiesInsideAnotherPolygonsEdge) {
    const datakit::Scene scenes[] = {demo_room(), datakit::sample_room(600), datakit::demo_arena_scene("PLAZA")};
    for (const datakit::Scene& scene : scenes) {
        datakit::CompileStats stats;
        const Bytes block = datakit::compile_geometry(scene, &stats);
        ASSERT_GT(stats.splits, 0u);
        const Offsets o = offsets_of(block);
        // Reads corner i straight from the compiled bytes, three floats of four bytes, and widens
        // them to double for the distances below.
        auto vertex = [&](uint32_t i) {
            std::array<double, 3> v;
            for (size_t k = 0; k < 3; ++k) {
                float f;
                std::memcpy(&f, block.data() + o.vertices + 12 * i + 4 * k, 4);
                v[k] = f;
            }
            return v;
        };
        int junctions = 0;
        for (uint32_t p = 0; p < o.p; ++p) {
            const uint8_t* poly = block.data() + o.polygons + 36 * p;
            // A polygon record starts with its three corner indices, each an unsigned
            // little-endian 16-bit number.
            const uint32_t corners[3] = {uint32_t(poly[0] | poly[1] << 8), uint32_t(poly[2] | poly[3] << 8),
                                         uint32_t(poly[4] | poly[5] << 8)};
            for (int e = 0; e < 3; ++e) {
                const auto a = vertex(corners[e]), b = vertex(corners[(e + 1) % 3]);
                const double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
                const double len2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
                for (uint32_t i = 0; i < o.v; ++i) {
                    const auto q = vertex(i);
                    // How far along the edge the vertex projects, 0 at a and 1 at b. For an edge
                    // from (0,0,0) to (100,0,0), the vertex (50,0,0) gives 0.5.
                    const double t = ((q[0] - a[0]) * d[0] + (q[1] - a[1]) * d[1] + (q[2] - a[2]) * d[2]) / len2;
                    // The edge's own ends, and other vertices at the same places, fall outside
                    // this range. Written as a negation so that an edge of no length, where t is
                    // 0/0 and thus NaN, is skipped as well.
                    if (!(t > 1e-3 && t < 1 - 1e-3)) continue;
                    double off = 0;
                    // The squared distance from the vertex to its projection. On the edge above,
                    // (50,0,0) gives 0 and counts as a junction, while (50,0,2) lies 2 away and
                    // does not.
                    for (int k = 0; k < 3; ++k) off += std::pow(q[size_t(k)] - (a[size_t(k)] + d[k] * t), 2);
                    if (std::sqrt(off) < 1e-3) ++junctions;
                }
            }
        }
        EXPECT_EQ(junctions, 0);
        EXPECT_EQ(datakit::check_geometry(block), "");
    }
}

TEST_F(OverlayTest, CheckFindsUnsoundTrees) {
    const Bytes good = datakit::compile_geometry(demo_room());
    const Offsets o = offsets_of(good);
    // The edits below reach into the second node, so it has to exist.
    ASSERT_GT(o.n, 2u);
    auto damaged = [&](std::function<void(Bytes&)> edit) {
        Bytes b = good;
        edit(b);
        return b;
    };
    // None of these edits changes the block's length or its four count words, so the damage can be
    // found only by checking the planes, links and runs against each other.
    const Bytes cases[] = {
        damaged([&](Bytes& b) {  // a corner moved off whatever plane it lies on
            for (size_t axis = 0; axis < 3; ++axis) add_to_float(b, o.vertices + 4 * axis, 37.0f);
        }),
        damaged([&](Bytes& b) { add_to_float(b, o.nodes + 12, 5.0f); }),  // a plane moved
        damaged([&](Bytes& b) { b[o.nodes + 44 + 18] = 0; b[o.nodes + 44 + 19] = 0; }),  // a child back to the root
        damaged([&](Bytes& b) { b[o.nodes + 20] = uint8_t(b[o.nodes + 20] + 1); }),  // a run one longer
    };
    for (size_t i = 0; i < 4; ++i) EXPECT_NE(datakit::check_geometry(cases[i]), "") << i;
}

TEST_F(OverlayTest, FixupRefusesBlocksThatDoNotHoldTogether) {
    const Bytes good = datakit::compile_geometry(demo_room());
    const Offsets o = offsets_of(good);
    // Stores the low 16 bits, low byte first, so -2 becomes FE FF.
    auto set16 = [](Bytes& b, size_t at, int v) {
        b[at] = uint8_t(v);
        b[at + 1] = uint8_t(v >> 8);
    };
    auto damaged = [&](std::function<void(Bytes&)> edit) {
        Bytes b = good;
        edit(b);
        return b;
    };
    // The last node that has a child.
    size_t parent = 0;
    // Reads the link at byte 18 of each node, where -1 means no child. The loop keeps the highest
    // such index, so that unless only the root has a child there, a link back to node 0 is a
    // different case from a link to the node itself.
    for (uint32_t i = 0; i < o.n; ++i)
        if (int16_t(good[o.nodes + 44 * i + 18] | good[o.nodes + 44 * i + 19] << 8) != -1) parent = i;
    const size_t child_at = o.nodes + 44 * parent + 18;
    // Each count is patched in the word just before its records. 0x8001 is 32769 nodes, one more
    // than a signed 16-bit link can reach, and a raised vertex count needs twelve more bytes where
    // only the four of the last word are left. The corner case sets the second corner of polygon 3
    // to the vertex count, one past the last valid index.
    struct Case {
        const char* what;
        Bytes block;
    } cases[] = {
        {"empty", {}},
        {"negative texture count", damaged([](Bytes& b) { datakit::patch_u32(b, 0, 0x80000000u); })},
        {"texture count beyond the block", damaged([](Bytes& b) { datakit::patch_u32(b, 0, 0x10000000u); })},
        {"node count beyond the block", damaged([&](Bytes& b) { datakit::patch_u32(b, o.nodes - 4, o.n + 1000); })},
        {"node count above 16 bits", damaged([&](Bytes& b) { datakit::patch_u32(b, o.nodes - 4, 0x8001); })},
        {"polygon count beyond the block", damaged([&](Bytes& b) { datakit::patch_u32(b, o.polygons - 4, o.p + 1); })},
        {"vertex count beyond the block", damaged([&](Bytes& b) { datakit::patch_u32(b, o.vertices - 4, o.v + 1); })},
        {"no unread word", Bytes(good.begin(), good.end() - 4)},
        {"child pointing at its parent", damaged([&](Bytes& b) { set16(b, child_at, int(parent)); })},
        {"child pointing up the tree", damaged([&](Bytes& b) { set16(b, child_at, 0); })},
        {"child past the nodes", damaged([&](Bytes& b) { set16(b, child_at, int(o.n)); })},
        {"child -2", damaged([&](Bytes& b) { set16(b, child_at, -2); })},
        {"two parents of one child", damaged([&](Bytes& b) {
             // Root links to nodes 1 and 2, and node 1 links to 2 as well. Every index is in range
             // and there is no loop, so only noticing a second visit to node 2 can refuse it.
             set16(b, o.nodes + 18, 2);
             set16(b, o.nodes + 16, 1);
             set16(b, o.nodes + 44 + 18, 2);
         })},
        {"front run past the polygons", damaged([&](Bytes& b) { set16(b, o.nodes + 20, 1); set16(b, o.nodes + 22, int(o.p)); })},
        {"back run past the polygons", damaged([&](Bytes& b) { set16(b, o.nodes + 24, int(o.p)); })},
        {"corner past the vertices", damaged([&](Bytes& b) { set16(b, o.polygons + 36 * 3 + 2, int(o.v)); })},
    };
    for (const Case& c : cases) {
        // The empty case still gets one byte of memory, so there is a real pointer to pass, but
        // the size given to the fixup stays 0.
        uint8_t* block = in_pool(c.block.empty() ? Bytes(1, 0) : c.block);
        const uint32_t size = uint32_t(c.block.size());
        const Ending e = ending_of([&] {
            BspLayout g;
            bsp_block_fixup(block, size, "ROOM", &g);
        });
        EXPECT_EQ(e.code, 999) << c.what;
        EXPECT_THAT(e.out, HasSubstr("Error in data in ROOM")) << c.what;
    }
}

// A geometry block from its records: t texture names, the nodes, the polygons and v
// vertices at the origin.
Bytes raw_block(uint32_t t, const std::vector<BspNode>& nodes, const std::vector<Polygon>& polygons, uint32_t v) {
    Bytes b;
    datakit::put_u32(b, t);
    // The letters also fill the two padding bytes after an odd number of names. The names match no
    // material, which does not matter because the fixup is not asked to find any.
    b.resize(b.size() + 10 * t + (t & 1 ? 2 : 0), 'T');
    const auto put_records = [&b](const void* records, size_t bytes) {
        const auto* p = static_cast<const uint8_t*>(records);
        b.insert(b.end(), p, p + bytes);
    };
    datakit::put_u32(b, uint32_t(nodes.size()));
    put_records(nodes.data(), nodes.size() * sizeof(BspNode));
    datakit::put_u32(b, uint32_t(polygons.size()));
    put_records(polygons.data(), polygons.size() * sizeof(Polygon));
    datakit::put_u32(b, v);
    // Zeroed vertices, and four bytes more for the word that has to follow them. No trailing area
    // is added.
    b.resize(b.size() + 12 * v + 4, 0);
    return b;
}

// The back link comes first in the arguments, and -1 means no child. The run is given as count and
// then first index, so (-1, -1, 4, 0) is a leaf with polygons 0 to 3 in front.
BspNode tree_node(int16_t back, int16_t front, uint16_t front_count = 0, uint16_t front_first = 0) {
    BspNode n = {};
    n.plane[0] = 1.0f;
    n.back_child = back;
    n.front_child = front;
    n.front_count = front_count;
    n.front_first = front_first;
    return n;
}

// Uses corners 0, 1 and 2, so a block holding such a polygon needs at least three vertices.
Polygon coloured(int16_t colour) {
    Polygon p = {};
    p.corners[1] = 1;
    p.corners[2] = 2;
    p.colour = colour;
    return p;
}

// Nodes may be stored in any order: only a walk from the root tells a tree from a loop or
// a shared subtree, and nodes it does not reach are never read.
TEST_F(OverlayTest, FixupTakesNodesInAnyOrderButEachOnceFromTheRoot) {
    const std::vector<Polygon> polygons = {coloured(0), coloured(1), coloured(5), coloured(INT16_MAX)};
    // With four polygons, a run of 4 from 0 or of 1 from 3 just fits, while 2 from 3 would need
    // polygon 4. In the first case the walk goes 0, 2, 1, so a child's index may be lower than its
    // parent's. In the shared case node 2 is reached from the root and again through node 1.
    struct Case {
        const char* what;
        std::vector<BspNode> nodes;
        bool taken;
    } cases[] = {
        {"a child stored before its parent", {tree_node(-1, 2), tree_node(-1, -1, 4, 0), tree_node(1, -1)}, true},
        {"an unreached node with links out of range",
         {tree_node(-1, -1, 1, 3), tree_node(7, -5, 9, 65000)}, true},
        {"a loop back to the root", {tree_node(-1, 2), tree_node(-1, -1), tree_node(0, -1)}, false},
        {"a node its own child", {tree_node(-1, 1), tree_node(1, -1)}, false},
        {"a subtree shared by two parents", {tree_node(2, 1), tree_node(-1, 2), tree_node(-1, -1)}, false},
        {"a reached child past the nodes", {tree_node(-1, 2), tree_node(-1, -1), tree_node(3, -1)}, false},
        {"a reached run past the polygons", {tree_node(-1, 2), tree_node(-1, -1), tree_node(-1, -1, 2, 3)}, false},
    };
    for (const Case& c : cases) {
        const Bytes b = raw_block(3, c.nodes, polygons, 3);
        uint8_t* block = in_pool(b);
        BspLayout g = {};
        const Ending e = ending_of([&] { bsp_block_fixup(block, uint32_t(b.size()), "ROOM", &g); });
        if (!c.taken) {
            EXPECT_EQ(e.code, 999) << c.what;
            EXPECT_THAT(e.out, HasSubstr("Error in data in ROOM")) << c.what;
            continue;
        }
        // The code stays -1 because the fixup returned instead of ending the program.
        EXPECT_EQ(e.code, -1) << c.what;
        EXPECT_EQ(g.node_count, int32_t(c.nodes.size())) << c.what;
        // Colour codes at and past the three names are the drawing's business.
        EXPECT_EQ(g.polygon_count, 4) << c.what;
        // The expectation above does not stop the test, so this keeps a wrong count from leading
        // to a read past the polygons.
        if (g.polygon_count == 4) {
            EXPECT_EQ(bsp_polygons(g)[3].colour, INT16_MAX) << c.what;
        }
    }
}

class LargeBlockTest : public WorldTest {
protected:
    // Four times the figure OverlayTest uses. Each block below takes about 3.8 million bytes
    // (32768 nodes of 44 and 65536 polygons of 36), and three are placed in level memory with none
    // freed in between.
    LargeBlockTest() : WorldTest(16384) {}
};

// Children are signed 16-bit indices and runs unsigned ones: 32768 nodes and 65536
// polygons are what they reach, and a block that full is taken.
TEST_F(LargeBlockTest, FixupTakesEverythingSixteenBitIndicesReach) {
    struct Case {
        size_t nodes, polygons;
        bool taken;
    } cases[] = {{32768, 65536, true}, {32769, 65536, false}, {32768, 65537, false}};
    for (const Case& c : cases) {
        // The root reaches the last node an index can name, whose run ends at the last
        // polygon one can name.
        const size_t last_node = std::min<size_t>(c.nodes, 32768) - 1;
        // Every node starts as a leaf with no links; only the root and the last node are then
        // replaced, so the walk visits just those two.
        std::vector<BspNode> nodes(c.nodes, tree_node(-1, -1));
        nodes[0] = tree_node(-1, int16_t(last_node));
        // The min keeps these indices at 32767 and 65535 in the oversized cases too. The links and
        // the run are then valid, and only the count itself, one too high, can be the ground for
        // refusal.
        nodes[last_node] = tree_node(-1, -1, 1, uint16_t(std::min<size_t>(c.polygons, 65536) - 1));
        const Bytes b = raw_block(0, nodes, std::vector<Polygon>(c.polygons, coloured(-3)), 3);
        uint8_t* block = in_pool(b);
        BspLayout g = {};
        const Ending e = ending_of([&] { bsp_block_fixup(block, uint32_t(b.size()), "ROOM", &g); });
        EXPECT_EQ(e.code, c.taken ? -1 : 999) << c.nodes << " nodes, " << c.polygons << " polygons";
        if (c.taken) {
            EXPECT_EQ(g.node_count, 32768);
            EXPECT_EQ(g.polygon_count, 65536);
        }
    }
}

TEST_F(OverlayTest, FixupRebasesOnlyWordsInsideTheTrailingArea) {
    Bytes b = datakit::compile_geometry(demo_room());
    const Offsets o = offsets_of(b);
    // Makes a trailing area of 16 bytes, so valid offsets run from 0 to 15.
    b.insert(b.end(), 16, 0);
    datakit::patch_u32(b, o.nodes + 28, 12);        // inside
    datakit::patch_u32(b, o.nodes + 32, 16);        // one past the end
    datakit::patch_u32(b, o.nodes + 36, 0xDEADu);   // a side list left in the file
    datakit::patch_u32(b, o.nodes + 44 + 28, 0xFFFFFFFFu);
    uint8_t* block = in_pool(b);
    BspLayout g;
    bsp_block_fixup(block, uint32_t(b.size()), "ROOM", &g);
    const BspNode* nodes = bsp_nodes(g);
    // Offset 12 leaves exactly the four bytes asked for here before the end of the area.
    EXPECT_EQ(mem_resolve(nodes[0].data[0], 4), block + o.trailing + 12);
    EXPECT_EQ(nodes[0].data[1], MEM_HANDLE_NULL);
    // The word holding 0xDEAD is cleared whatever it held, so nothing stored there in the file is
    // mistaken for a list at run time.
    EXPECT_EQ(nodes[0].front_items, 0u);
    // The largest possible offset must become null too; added to the area's start without a range
    // check it could wrap round to a place that looks valid.
    EXPECT_EQ(nodes[1].data[0], MEM_HANDLE_NULL);

    // An empty block: no names, no nodes; every handle null.
    Bytes empty;
    // Four zero counts and the word after the vertices, twenty bytes in all: the smallest block
    // the fixup takes.
    for (int i = 0; i < 5; ++i) datakit::put_u32(empty, 0);
    // Left uninitialised, so the zeros and nulls expected below have to come from the fixup.
    BspLayout e;
    bsp_block_fixup(in_pool(empty), uint32_t(empty.size()), "ROOM", &e);
    EXPECT_EQ(e.node_count, 0);
    EXPECT_EQ(e.texture_names, MEM_HANDLE_NULL);
    EXPECT_EQ(e.nodes, MEM_HANDLE_NULL);
    EXPECT_EQ(bsp_nodes(e), nullptr);
}

}  // namespace
