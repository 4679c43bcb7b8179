// The 3D drawing core: clipping and the fan, the colour codes, the side lists, the walk's
// order and the split of segments and alien models at BSP planes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/config.h"
#include "platform/game_state.h"
#include "platform/memblock.h"
#include "render/camera_record.h"
#include "render/draw3d.h"
#include "render/raster_fixture.h"
#include "render/vertstack.h"
#include "render/view.h"

namespace {

using testing::HasSubstr;

class Draw3dTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        game_state.draw_frame = 1;
        game_state.development_mode = 1;
        camera.focal = camera.view_focal = 1.0f;
    }
    std::string log() const { return read_text_file(dir / "debug.err"); }
};

ProjectedVertex view_point(float x, float y, float z) {
    Matrix34 m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 1;
    const float p[3] = {x, y, z};
    ProjectedVertex v;
    transform_and_project(m, p, v);
    return v;
}

constexpr float NO_UV[3][2] = {};

bool guard_rows_intact() {
    for (int i = 0; i < VIEW_PITCH; ++i)
        if (view_buffer_block[i] != VIEW_GUARD_TOP || view_buffer_block[VIEW_PITCH + VIEW_BYTES + i] != VIEW_GUARD_BOTTOM)
            return false;
    return true;
}

TEST_F(Draw3dTest, ClippingAtEachPlaneFansTheCornersThatAreLeft) {
    struct Case {
        const char* what;
        float p[3][3];
        uint32_t fewest, most;  // screen triangles
        bool shows;             // covers a good part of the view
    } cases[] = {
        {"inside", {{-1, -1, 10}, {1, -1, 10}, {0, 1, 10}}, 1, 1, true},
        {"all above the view", {{-1, -20, 10}, {1, -20, 10}, {0, -15, 10}}, 0, 0, false},
        {"all behind the eye", {{-1, -1, -1}, {1, -1, -2}, {0, 1, -1}}, 0, 0, false},
        // Near the eye the view is 0.1 wide: these pass close to it, edge on.
        {"one corner behind the near plane", {{-0.01f, -0.01f, 1}, {0.01f, -0.01f, 1}, {0, 0.01f, -1}}, 2, 2, false},
        {"two corners behind the near plane", {{-0.01f, -0.01f, 1}, {0.01f, -0.01f, -1}, {0, 0.01f, -1}}, 1, 1, false},
        {"one corner left of x = -z", {{-30, 0, 10}, {1, -1, 10}, {1, 1, 10}}, 2, 2, true},
        {"one corner right of x = z", {{30, 0, 10}, {-1, 1, 10}, {-1, -1, 10}}, 2, 2, true},
        {"one corner below y = z", {{0, 30, 10}, {-1, -1, 10}, {1, -1, 10}}, 2, 2, true},
        {"one corner above y = -z", {{0, -30, 10}, {1, 1, 10}, {-1, 1, 10}}, 2, 2, true},
        {"two corners right of x = z", {{30, -1, 10}, {30, 1, 10}, {0, 0, 10}}, 1, 1, true},
        {"a floor through the near plane and both sides", {{-40, 1, 10}, {40, 1, 10}, {0, 1, -30}}, 1, 6, true},
        {"around the eye: cut to the view's four corners", {{-100, -100, 5}, {100, -20, 5}, {0, 100, -5}}, 2, 2, true},
    };
    for (const Case& c : cases) {
        view_buffer_clear();
        fill_triangle_count = 0;
        draw_triangle(view_point(c.p[0][0], c.p[0][1], c.p[0][2]), view_point(c.p[1][0], c.p[1][1], c.p[1][2]),
                      view_point(c.p[2][0], c.p[2][1], c.p[2][2]), NO_UV, -9);
        EXPECT_GE(fill_triangle_count, c.fewest) << c.what;
        EXPECT_LE(fill_triangle_count, c.most) << c.what;
        if (c.shows) {
            EXPECT_GT(lit(), 1000) << c.what;
        }
        if (!c.most) {
            EXPECT_EQ(lit(), 0) << c.what;
        }
        if (std::string(c.what).starts_with("around")) {
            EXPECT_EQ(lit(), VIEW_BYTES);
        }
        EXPECT_TRUE(guard_rows_intact()) << c.what;
    }
    // Nothing on a frame that is not drawn.
    game_state.draw_frame = 0;
    fill_triangle_count = 0;
    draw_triangle(view_point(-1, -1, 10), view_point(1, -1, 10), view_point(0, 1, 10), NO_UV, -9);
    EXPECT_EQ(fill_triangle_count, 0u);
}

TEST_F(Draw3dTest, ANearCornerIsClippedToTheNearPlaneWithItsTexelsInterpolated) {
    // A floor one unit below the eye whose u runs from 0 at z = 10 to 100 at z = -10:
    // the view's bottom row meets it at z = 1, where u is 45.
    TestTexture tex(128, 16, 0, [](int u, int) { return uint8_t(u); });
    Material* table[1] = {&tex.material};
    material_list = table;
    material_list_count = 1;
    config.force_p_correct = 1;
    const float uv[3][2] = {{0, 0}, {0, 0}, {100, 0}};
    draw_triangle(view_point(-20, 1, 10), view_point(20, 1, 10), view_point(0, 1, -10), uv, 0);
    int highest = 0;
    for (int i = 0; i < VIEW_BYTES; ++i) highest = std::max<int>(highest, view_buffer[i]);
    EXPECT_GE(highest, 43);
    EXPECT_LE(highest, 46);
    material_list = nullptr;
    material_list_count = 0;
}

TEST_F(Draw3dTest, ColourCodesChooseTheirFill) {
    TestTexture tex(16, 16, 0, [](int, int) { return uint8_t(77); });
    Material flat_material = {};
    flat_material.flags = MATERIAL_FLAT;
    std::memcpy(flat_material.name, "FLATNAME", 8);
    Material* table[3] = {&tex.material, nullptr, &flat_material};
    uint8_t* rows = shade_table_reserve(6);
    for (int r = 0; r < 6; ++r)
        for (int i = 0; i < 256; ++i) rows[r * 256 + i] = uint8_t(100 + r * 10 + (i == 50));
    // A panorama as wide as a level's (600 and more), row r all of colour 222 + r.
    std::vector<uint8_t> panorama(size_t(604 * 8));
    for (size_t k = 0; k < panorama.size(); ++k) panorama[k] = uint8_t(222 + k / 604);
    sky_panorama.width = 600;
    sky_panorama.height = 8;
    sky_panorama.pixels = panorama.data();
    sky_panorama.pixel_bytes = uint32_t(panorama.size());
    sky_panorama.colour_above = 0xE1E1E1E1;
    sky_panorama.colour_below = 0xE2E2E2E2;
    sky_panorama.row_offset = 180;  // the centre row meets panorama row 8 x offset
    struct Case {
        int code;
        int pixel;  // at the centre; -1: unchanged
    } cases[] = {
        {0, 77},          {1, 255},         {2, 255},   {-1, 1},     {-255, 255},  {-256, 0},
        {-300, 44},       {-989, 221},      {-1011, 243}, {-1023, 255}, {-1024, 101}, {-1027, 131},
        {-1029, 101},     {-1031, 121},     {-1035, -1}, {-1000, 222}, {-999, 0xE2}, {-1001, 0xE1}, {-990, 0xE2}, {-1010, 0xE1},
    };
    material_list = table;
    material_list_count = 3;
    for (const Case& c : cases) {
        std::memset(view_buffer, 50, VIEW_BYTES);
        draw_triangle(view_point(-5, -5, 10), view_point(5, -5, 10), view_point(0, 5, 10), NO_UV, c.code);
        EXPECT_EQ(at(300, 180), c.pixel < 0 ? 50 : c.pixel) << c.code;
    }
    EXPECT_THAT(log(), HasSubstr("Bad OBA/OB3/BSP color FLATNAME"));
    // The backdrop reads its row straight on from the sky column: a span that runs past the
    // row's end goes on into the next row.
    int x0 = 300, x1 = 300;
    while (at(x0 - 1, 180) != 50) --x0;
    while (at(x1 + 1, 180) != 50) ++x1;
    ASSERT_GT(x1 - x0, 4);
    const int row_end = (x0 + x1) / 2;  // where column + x reaches the row's 604 bytes
    sky_panorama.column = 604 - row_end;
    std::memset(view_buffer, 50, VIEW_BYTES);
    draw_triangle(view_point(-5, -5, 10), view_point(5, -5, 10), view_point(0, 5, 10), NO_UV, -1000);
    EXPECT_EQ(at(x0, 180), 222);
    EXPECT_EQ(at(row_end - 1, 180), 222);
    EXPECT_EQ(at(row_end, 180), 223);
    EXPECT_EQ(at(x1, 180), 223);
    sky_panorama.column = 0;
    // The wave copy moves pixels already drawn: a striped view shifts.
    for (int i = 0; i < VIEW_BYTES; ++i) view_buffer[i] = uint8_t(i % VIEW_WIDTH % 200);
    game_state.frame_counter = 3;
    draw_triangle(view_point(-5, -5, 10), view_point(5, -5, 10), view_point(0, 5, 10), NO_UV, COLOUR_WAVE);
    int moved = 0;
    for (int y = 0; y < VIEW_HEIGHT; ++y) moved += at(300, y) != 300 % 200;
    EXPECT_GT(moved, 50);
    material_list = nullptr;
    material_list_count = 0;
}

// A code at or past the table's count is a missing material, whatever lies behind the
// table's end: flat colour 255.
TEST_F(Draw3dTest, CodesPastTheTableDrawAsAMissingMaterial) {
    TestTexture tex(16, 16, 0, [](int, int) { return uint8_t(77); });
    Material* table[4] = {&tex.material, &tex.material, &tex.material, &tex.material};
    const struct {
        int code;
        int pixel;
    } cases[] = {{0, 77}, {1, 77}, {2, 255}, {3, 255}, {INT16_MAX, 255}};
    material_list = table;
    material_list_count = 2;
    for (const auto& c : cases) {
        std::memset(view_buffer, 50, VIEW_BYTES);
        draw_triangle(view_point(-5, -5, 10), view_point(5, -5, 10), view_point(0, 5, 10), NO_UV, c.code);
        EXPECT_EQ(at(300, 180), c.pixel) << c.code;
    }
    // A table without entries draws every textured code flat.
    material_list_count = 0;
    std::memset(view_buffer, 50, VIEW_BYTES);
    draw_triangle(view_point(-5, -5, 10), view_point(5, -5, 10), view_point(0, 5, 10), NO_UV, 0);
    EXPECT_EQ(at(300, 180), 255);
    material_list = nullptr;
}

TEST_F(Draw3dTest, OutlinesTakeTheirColourFromTheCode) {
    struct Case {
        int code, colour;
    } cases[] = {{0, 1}, {12, 1}, {-1, 1}, {-200, 200}, {-255, 255}, {-256, -256}, {-1030, -1030}};
    for (const Case& c : cases) EXPECT_EQ(outline_colour(c.code), c.colour) << c.code;
}

TEST_F(Draw3dTest, LinesAreClippedToTheViewAndShadedAlongTheirLength) {
    draw_line_3d(view_point(0, 0, 10), view_point(0, 0, -10), 9);
    EXPECT_GT(lit(), 0);
    EXPECT_TRUE(guard_rows_intact());
    view_buffer_clear();
    draw_line_3d(view_point(-50, -50, 10), view_point(-60, -40, 10), 9);  // both outside one plane
    EXPECT_EQ(lit(), 0);
    // A horizontal line from x = -2z to the centre: the visible half shades from the
    // colour half way, 20 + (40 - 20) / 2 = 30, towards 40.
    draw_line_3d_shaded(view_point(-20, 0, 10), view_point(0, 0, 10), 20, 40);
    EXPECT_EQ(at(0, 180), 30);
    EXPECT_GE(at(299, 180), 39);
    // A remap colour draws through its shading row.
    uint8_t* rows = shade_table_reserve(2);
    std::memset(rows + 256, 5, 256);
    view_buffer_clear();
    draw_line_3d(view_point(-5, 1, 10), view_point(5, 1, 10), -1025);
    EXPECT_EQ(at(300, 198), 5);
}

TEST_F(Draw3dTest, AShadedLineCutAtBothEndsTakesTheColourOfEachCutPoint) {
    // From x = -42 (colour 0) to x = 22 (colour 64) at z = 10: the view's sides x = -10
    // and x = 10 meet it where its colour is 32 and 52 (both cuts fall on exact halves and
    // eighths, so no rounding blurs the ends).
    for (bool reversed : {false, true}) {
        view_buffer_clear();
        const ProjectedVertex a = view_point(-42, 0, 10), b = view_point(22, 0, 10);
        if (reversed)
            draw_line_3d_shaded(b, a, 64, 0);
        else
            draw_line_3d_shaded(a, b, 0, 64);
        EXPECT_EQ(at(0, 180), 32) << reversed;
        // The last pixel gets the colour a step short of the far end's.
        EXPECT_EQ(at(599, 180), 51) << reversed;
        for (int x = 1; x < VIEW_WIDTH; ++x) ASSERT_GE(at(x, 180), at(x - 1, 180)) << reversed << " column " << x;
        EXPECT_NEAR(at(300, 180), 42, 1) << reversed;
    }
}

TEST_F(Draw3dTest, ALineEndingOnTheBottomPlaneIsNotBent) {
    // The bottom plane y = z projects to row 360, the guard row under the view: the line
    // keeps that end and shows the pixels of the line drawn to it.
    const ProjectedVertex a = view_point(-5, -5, 10), b = view_point(5, 10, 10);
    ASSERT_EQ(b.outcode, 0);
    ASSERT_EQ(int(b.sy), VIEW_HEIGHT);
    for (bool shaded : {false, true}) {
        view_buffer_clear();
        if (shaded)
            draw_line_shaded_2d(9, 9, int(b.sx), VIEW_HEIGHT, int(a.sx), int(a.sy));
        else
            draw_line(9, int(a.sx), int(a.sy), int(b.sx), VIEW_HEIGHT);
        const std::vector<uint8_t> want(view_buffer, view_buffer + VIEW_BYTES);
        view_buffer_clear();
        if (shaded)
            draw_line_3d_shaded(b, a, 9, 9);
        else
            draw_line_3d(b, a, 9);
        EXPECT_EQ(std::memcmp(view_buffer, want.data(), VIEW_BYTES), 0) << shaded;
        EXPECT_EQ(at(int(a.sx), int(a.sy)), 9) << shaded;
    }
}

TEST_F(Draw3dTest, SegmentsMeetPlanesWhereTheirValuesCross) {
    const float plane[4] = {0, 0, 1, -10};  // z = 10
    const float a[3] = {0, 0, 0}, b[3] = {4, 8, 20};
    float out[3];
    segment_plane_point(-10, a, b, plane, out);
    EXPECT_FLOAT_EQ(out[0], 2);
    EXPECT_FLOAT_EQ(out[1], 4);
    EXPECT_FLOAT_EQ(out[2], 10);
    const float flat[3] = {4, 8, 0};
    segment_plane_point(-10, a, flat, plane, out);  // parallel: the far end
    EXPECT_FLOAT_EQ(out[0], 4);
}

// ---- side lists and the walk ----

std::vector<std::string>& drawn() {
    static std::vector<std::string> names;
    return names;
}

void record_draw(DisplayNode* n) { drawn().push_back(static_cast<const char*>(n->object)); }

DisplayNode box_node(const char* name, float x0, float x1, float depth = 0) {
    DisplayNode n{};
    n.draw = record_draw;
    n.object = const_cast<char*>(name);
    n.depth = depth;
    n.point_one[0] = x0, n.point_one[1] = -1, n.point_one[2] = -1;
    n.point_two[0] = x1, n.point_two[1] = 1, n.point_two[2] = 1;
    return n;
}

BspNode plane_node(float a, float b, float c, float d, int16_t back = -1, int16_t front = -1) {
    BspNode n{};
    n.plane[0] = a, n.plane[1] = b, n.plane[2] = c, n.plane[3] = d;
    n.back_child = back;
    n.front_child = front;
    return n;
}

class SideListTest : public Draw3dTest {
protected:
    // One plane x = 0; the eye on its positive side.
    std::vector<BspNode> tree{plane_node(1, 0, 0, 0)};
    std::vector<DisplayNode> nodes = std::vector<DisplayNode>(DISPLAY_NODE_MAX);
    float eye[3] = {10, 0, 0};
    std::vector<ProjectedVertex> vertices = std::vector<ProjectedVertex>(4);
    void SetUp() override {
        Draw3dTest::SetUp();
        drawn().clear();
    }
    void draw(int count) { draw_bsp_world(eye, tree.data(), nullptr, vertices.data(), count, nodes.data()); }
};

TEST_F(SideListTest, BoxesGoToTheirSideAndStraddlersByTheirFarCorner) {
    nodes[0] = box_node("far", -5, -3);
    nodes[1] = box_node("near", 3, 5);
    // Centre at x = -0.5, radius about 1.8: its positive-most corner (x = 1) lies nearer
    // the plane than its centre on the other side (dm / dc = -0.5): it follows the eye.
    nodes[2] = box_node("straddles, follows the eye", -2, 1);
    // Centre at x = -1.5 with a corner just across (x = 0.2): dm / dc <= -1, its centre's side.
    nodes[3] = box_node("straddles, follows its centre", -3.2f, 0.2f);
    draw(4);
    EXPECT_EQ(drawn(), (std::vector<std::string>{"straddles, follows its centre", "far", "straddles, follows the eye", "near"}));
    EXPECT_EQ(tree[0].front_items, 0u);
    EXPECT_EQ(tree[0].back_items, 0u);
}

TEST_F(SideListTest, WithSortingOffListsKeepFallingDepthAndWithItOnSortKeys) {
    nodes[0] = box_node("middle", 3, 5, 50);
    nodes[1] = box_node("farthest", 3, 5, 90);
    nodes[2] = box_node("nearest", 3, 5, 10);
    nodes[3] = box_node("also middle", 3, 5, 50);
    game_state.sort_polygons = 0;
    draw(4);
    // An equal depth goes before the nodes already there.
    EXPECT_EQ(drawn(), (std::vector<std::string>{"farthest", "also middle", "middle", "nearest"}));
    // Sorting on: inserted at the front, drawn through the sort list by key, plain items
    // whole and the others through their draw functions at once.
    drawn().clear();
    game_state.sort_polygons = 1;
    for (int i = 0; i < 4; ++i) nodes[size_t(i)].flags = NODE_PLAIN;
    draw(4);
    EXPECT_EQ(drawn(), (std::vector<std::string>{"farthest", "also middle", "middle", "nearest"}));
    EXPECT_EQ(vertex_stack.levels, 0);
    EXPECT_EQ(sort_count, 0);
}

TEST_F(SideListTest, TheWalkDrawsTheFarSideItsPolygonsThenTheNearSide) {
    // Root x = 0 with a child plane y = 0 on each side; the eye at (10, 10).
    tree = {plane_node(1, 0, 0, 0, 1, 2), plane_node(0, 1, 0, 0), plane_node(0, 1, 0, 0)};
    eye[1] = 10;
    auto box_at = [](const char* name, float x, float y) {
        DisplayNode n = box_node(name, x - 0.5f, x + 0.5f);
        n.point_one[1] = y - 0.5f;
        n.point_two[1] = y + 0.5f;
        return n;
    };
    nodes[0] = box_at("near", 5, 5);
    nodes[1] = box_at("back, behind", -5, -5);
    nodes[2] = box_at("front, behind", 5, -5);
    nodes[3] = box_at("back, level", -5, 5);
    draw(4);
    EXPECT_EQ(drawn(), (std::vector<std::string>{"back, behind", "back, level", "front, behind", "near"}));
}

TEST_F(SideListTest, SplittableSegmentsAreCutAtPlanesAndOthersFollowTheirFartherEnd) {
    DisplayNode seg{};
    seg.draw = record_draw;
    seg.flags = NODE_SEGMENT_SPLIT;
    seg.object = const_cast<char*>("segment");
    seg.point_one[0] = -2, seg.point_one[2] = 0;
    seg.point_two[0] = 6, seg.point_two[2] = 8;
    nodes[0] = seg;
    const int count = display_nodes_to_leaves(tree.data(), 1, nodes.data());
    EXPECT_EQ(count, 2);
    EXPECT_FLOAT_EQ(nodes[0].point_two[0], 0);
    EXPECT_FLOAT_EQ(nodes[1].point_one[0], 0);
    EXPECT_FLOAT_EQ(nodes[0].depth, 1.0f);  // (0 + 2) / 2
    EXPECT_FLOAT_EQ(nodes[1].depth, 5.0f);  // (2 + 8) / 2
    EXPECT_EQ(tree[0].back_items, display_node_ref(&nodes[0]));
    EXPECT_EQ(tree[0].front_items, display_node_ref(&nodes[1]));

    tree[0].front_items = tree[0].back_items = 0;
    seg.flags = NODE_SEGMENT;
    nodes[0] = seg;
    EXPECT_EQ(display_nodes_to_leaves(tree.data(), 1, nodes.data()), 1);
    EXPECT_EQ(tree[0].front_items, display_node_ref(&nodes[0]));
    EXPECT_EQ(tree[0].back_items, 0u);

    // With the array full a splittable segment is placed whole.
    tree[0].front_items = tree[0].back_items = 0;
    for (int i = 0; i < DISPLAY_NODE_SPLIT_LIMIT; ++i) nodes[size_t(i)] = box_node("filler", 3, 5);
    seg.flags = NODE_SEGMENT_SPLIT;
    nodes[DISPLAY_NODE_SPLIT_LIMIT - 1] = seg;
    EXPECT_EQ(display_nodes_to_leaves(tree.data(), DISPLAY_NODE_SPLIT_LIMIT, nodes.data()), DISPLAY_NODE_SPLIT_LIMIT);
}

// A node of a pool of its own: a display node header with fields behind it, as the
// end-of-level break-up's fragments are.
struct Fragment {
    DisplayNode node;
    int serial;
    float spin[3];
};

Fragment* hung_fragments;
// Hangs fragments 0, 3 and 4 on the back list of the root, as the break-up does before
// the draw's own nodes are placed.
void hang_fragments() {
    for (int i : {0, 3, 4}) display_node_hang(&hung_fragments[i].node, 0, 0);
}

TEST_F(SideListTest, AListHoldsNodesOfTheDrawAndOfARegisteredPool) {
    std::vector<Fragment> fragments(5);
    const char* names[5] = {"fragment 90", "fragment 60", "fragment 20", "fragment 50", "fragment 10"};
    const float depths[5] = {90, 60, 20, 50, 10};
    const int pool = display_pool_register(fragments.data(), sizeof(Fragment), 5);
    ASSERT_GT(pool, 0);
    hung_fragments = fragments.data();
    draw_hooks.endlev_sort_fragments = hang_fragments;
    for (int sorting : {0, 1}) {
        drawn().clear();
        game_state.sort_polygons = sorting;
        for (int i = 0; i < 5; ++i) {
            fragments[size_t(i)].node = box_node(names[i], -5, -3, depths[i]);
            fragments[size_t(i)].node.flags = NODE_PLAIN;
            fragments[size_t(i)].serial = i;
        }
        nodes[0] = box_node("draw 70", -5, -3, 70);
        nodes[1] = box_node("draw 30", -5, -3, 30);
        nodes[0].flags = nodes[1].flags = NODE_PLAIN;
        draw(2);
        // Unsorted, the list keeps falling depth across both pools; sorted, the keys do.
        EXPECT_EQ(drawn(), (std::vector<std::string>{"fragment 90", "draw 70", "fragment 50", "draw 30", "fragment 10"}))
            << "sorting " << sorting;
        EXPECT_EQ(tree[0].back_items, 0u);
    }
    // A list of the pool's nodes alone, drawn outside any arena draw (the tube ride's).
    drawn().clear();
    game_state.sort_polygons = 0;
    DisplayNodeRef head = 0;
    for (int i : {2, 1}) display_node_insert(&fragments[size_t(i)].node, &head);
    EXPECT_EQ(display_node_of(head), &fragments[1].node);
    display_list_draw(head, SORT_KEY_SUM);
    EXPECT_EQ(drawn(), (std::vector<std::string>{"fragment 60", "fragment 20"}));
    // Once the pool is given back its nodes are no longer named.
    display_pool_unregister(pool);
    EXPECT_EQ(display_node_of(head), nullptr);
    EXPECT_EQ(display_node_ref(&fragments[1].node), 0u);
}

TEST_F(SideListTest, PoolsAreRegisteredUpToTheLimitAndNamedOnlyOnTheirRecords) {
    std::vector<Fragment> pools[DISPLAY_POOL_MAX];
    int numbers[DISPLAY_POOL_MAX - 1];
    for (int p = 0; p + 1 < DISPLAY_POOL_MAX; ++p) {
        pools[p].resize(3);
        numbers[p] = display_pool_register(pools[p].data(), sizeof(Fragment), 3);
        EXPECT_GT(numbers[p], 0);
        for (int q = 0; q < p; ++q) EXPECT_NE(numbers[p], numbers[q]);
    }
    pools[DISPLAY_POOL_MAX - 1].resize(3);
    EXPECT_EQ(display_pool_register(pools[DISPLAY_POOL_MAX - 1].data(), sizeof(Fragment), 3), 0);
    // Each record's header is named and found again; a byte inside a record or one past
    // the pool is no node.
    for (int p = 0; p + 1 < DISPLAY_POOL_MAX; ++p)
        for (Fragment& f : pools[p]) EXPECT_EQ(display_node_of(display_node_ref(&f.node)), &f.node);
    const auto* inside = reinterpret_cast<const DisplayNode*>(reinterpret_cast<const char*>(pools[0].data()) + 4);
    EXPECT_EQ(display_node_ref(inside), 0u);
    EXPECT_EQ(display_node_ref(&(pools[0].data() + 3)->node), 0u);
    EXPECT_EQ(display_node_of(display_node_ref(&pools[2][2].node) + 1), nullptr);
    display_pool_unregister(numbers[1]);
    EXPECT_GT(display_pool_register(pools[DISPLAY_POOL_MAX - 1].data(), sizeof(Fragment), 3), 0);
    // A stride that holds no node, or no records, is refused.
    display_pool_unregister(numbers[2]);
    EXPECT_EQ(display_pool_register(pools[2].data(), 8, 3), 0);
    EXPECT_EQ(display_pool_register(pools[2].data(), sizeof(Fragment), 0), 0);
}

void hero_draw(DisplayNode* n) { record_draw(n); }

// The key mode each drawn item found in force, by name.
std::vector<std::pair<std::string, int>>& modes_seen() {
    static std::vector<std::pair<std::string, int>> seen;
    return seen;
}
void record_mode(DisplayNode* n) { modes_seen().emplace_back(static_cast<const char*>(n->object), sort_key_mode); }
void hero_record_mode(DisplayNode* n) { record_mode(n); }

TEST_F(SideListTest, TheHerosListTakesTheHeroFlaggedItemsAndSortsByTheFarthestCorner) {
    draw_hooks.hero_draw = hero_draw;
    nodes[0] = box_node("hero", -5, -3);
    nodes[0].draw = hero_draw;
    nodes[1] = box_node("with the hero", 3, 5);
    nodes[1].flags = NODE_HERO_LIST;
    nodes[2] = box_node("front", 3, 5);
    draw(3);
    EXPECT_EQ(drawn(), (std::vector<std::string>{"with the hero", "hero", "front"}));
    EXPECT_EQ(bsp_draw.hero_node, 0);
    EXPECT_EQ(bsp_draw.hero_side, 0);
    // With sorting on, the items of the hero's list add their polygons while the keys are
    // the farthest corners; every other list sums the three depths.
    game_state.sort_polygons = 1;
    draw_hooks.hero_draw = hero_record_mode;
    nodes[0] = box_node("hero", -5, -3);
    nodes[0].draw = hero_record_mode;
    nodes[1] = box_node("with the hero", 3, 5);
    nodes[1].flags = NODE_HERO_LIST;
    nodes[1].draw = record_mode;
    nodes[2] = box_node("front", 3, 5);
    nodes[2].draw = record_mode;
    draw(3);
    using Seen = std::vector<std::pair<std::string, int>>;
    EXPECT_EQ(modes_seen(), (Seen{{"with the hero", SORT_KEY_FARTHEST}, {"hero", SORT_KEY_FARTHEST}, {"front", SORT_KEY_SUM}}));
}

// Arena polygons through the walk: the fill, the wireframe over every edge, the outlines
// over the flagged ones, and nothing at all of a hidden polygon.
TEST_F(SideListTest, ArenaPolygonsDrawTheirOutlinedEdgesAndHiddenOnesNothing) {
    // Screen corners given directly: (100, 100), (300, 100), (100, 300), and a second
    // triangle further right.
    auto on_view = [](float sx, float sy) { return ProjectedVertex{0, 0, 10, sx, sy, 0}; };
    vertices = {on_view(100, 100), on_view(300, 100), on_view(100, 300), on_view(400, 100), on_view(500, 100),
                on_view(400, 200), on_view(320, 200), on_view(460, 200), on_view(320, 340)};
    std::vector<Polygon> polygons(3);
    for (Polygon& p : polygons) p = Polygon{};
    polygons[0].corners[0] = 0, polygons[0].corners[1] = 1, polygons[0].corners[2] = 2;
    polygons[0].colour = -300;  // fills with 44, outlines in -300, drawn with its low byte 212
    polygons[0].flags = POLY_OUTLINE | POLY_OUTLINE_01 | POLY_OUTLINE_02;
    polygons[1].corners[0] = 3, polygons[1].corners[1] = 4, polygons[1].corners[2] = 5;
    polygons[1].colour = -7;
    polygons[1].flags = POLY_HIDDEN | POLY_OUTLINE | POLY_OUTLINE_01 | POLY_OUTLINE_12 | POLY_OUTLINE_02;
    // Edge bits without the outline bit draw no outline.
    polygons[2].corners[0] = 6, polygons[2].corners[1] = 7, polygons[2].corners[2] = 8;
    polygons[2].colour = -9;
    polygons[2].flags = POLY_OUTLINE_01 | POLY_OUTLINE_12 | POLY_OUTLINE_02;
    tree[0].front_count = 3;
    tree[0].front_first = 0;
    struct Case {
        int wireframe;
        uint8_t edge01, edge02, edge12;  // at (150, 100), (100, 150) and (200, 200)
        uint8_t third;                   // on the third one's edges
    } cases[] = {{0, 212, 212, 44, 9}, {1, 212, 212, 1, 1}};
    for (const Case& c : cases) {
        view_buffer_clear();
        wireframe_colour = c.wireframe;
        draw_bsp_world(eye, tree.data(), polygons.data(), vertices.data(), 0, nodes.data());
        EXPECT_EQ(at(150, 100), c.edge01) << c.wireframe;
        EXPECT_EQ(at(100, 150), c.edge02) << c.wireframe;
        EXPECT_EQ(at(200, 200), c.edge12) << c.wireframe;
        EXPECT_EQ(at(150, 150), 44) << c.wireframe;
        EXPECT_EQ(at(390, 200), c.third) << c.wireframe;
        EXPECT_EQ(at(320, 270), c.third) << c.wireframe;
        EXPECT_EQ(at(390, 270), c.third) << c.wireframe;
        EXPECT_EQ(at(350, 250), 9) << c.wireframe;
        // The hidden one: no fill, no wireframe, no outline.
        EXPECT_EQ(at(420, 120), 0) << c.wireframe;
        EXPECT_EQ(at(450, 100), 0) << c.wireframe;
        EXPECT_EQ(at(400, 150), 0) << c.wireframe;
    }
    // Its hidden bit cleared, the second one shows with all three edges outlined.
    polygons[1].flags = POLY_OUTLINE | POLY_OUTLINE_01 | POLY_OUTLINE_12 | POLY_OUTLINE_02;
    view_buffer_clear();
    wireframe_colour = 0;
    draw_bsp_world(eye, tree.data(), polygons.data(), vertices.data(), 0, nodes.data());
    EXPECT_EQ(at(420, 120), 7);
    EXPECT_EQ(at(450, 100), 7);
    EXPECT_EQ(at(400, 150), 7);
    EXPECT_EQ(at(450, 150), 7);
}

// An alien model of four parts: 0 the body (the anchor), 1 a head (the anchor group), 2
// and 3 limbs, each a unit box at an x of its own.  The model and its parts lie at odd
// addresses, as they may in a command file's blocks.
struct SplitModel {
    AlienModel* model;
    ModelPart* parts;
    explicit SplitModel(const float (&x)[4]) {
        auto* bytes = static_cast<uint8_t*>(level_alloc(1 + sizeof(AlienModel) + 4 * sizeof(ModelPart)));
        model = new (bytes + 1) AlienModel{};
        parts = reinterpret_cast<ModelPart*>(bytes + 1 + sizeof(AlienModel));
        std::memset(static_cast<void*>(parts), 0, 4 * sizeof(ModelPart));
        for (int j = 0; j < 4; ++j) {
            const float box[6] = {x[j] - 0.4f, -0.4f, -0.4f, x[j] + 0.4f, 0.4f, 0.4f};
            std::memcpy(parts[j].world_box, box, sizeof box);
        }
        model->part_count = 4;
        model->parts = mem_handle(parts);
        model->body_part = 0;
        model->head_parts = 1u << 1;
    }
};

SplitModel* split_model_of_test;
void alien_draw(DisplayNode* n) { record_draw(n); }
AlienModel* node_model(const DisplayNode*) { return split_model_of_test->model; }

TEST_F(SideListTest, AnAlienAcrossAPlaneIsDrawnAsTwoNodesWithItsAnchorGroupTogether) {
    draw_hooks.alien_model_draw = alien_draw;
    draw_hooks.node_model = node_model;
    game_state.split_models = 1;
    struct Case {
        const char* what;
        float x[4];
        uint32_t stays, moved;  // masks of the node and of its copy; moved 0: no copy
    } cases[] = {
        // The box's centre lies on the positive side: parts on the negative one move.
        {"the body moves and takes the head", {-1, 1, -1, 1.5f}, 0x8, 0x7},
        {"the body stays and keeps the head", {1, -1, -1, -1.5f}, 0x3, 0xC},
        {"nothing moves", {1, 1, 1, 1}, 0xF, 0},
        {"everything moves: the node goes whole", {-1, -1, -1, -1}, 0xF, 0},
    };
    for (const Case& c : cases) {
        SplitModel m(c.x);
        split_model_of_test = &m;
        tree[0].front_items = tree[0].back_items = 0;
        nodes[0] = box_node("alien", -1.5f, 1.6f);
        nodes[0].draw = alien_draw;
        nodes[0].extra = 0xF;
        const int count = display_nodes_to_leaves(tree.data(), 1, nodes.data());
        EXPECT_EQ(count, c.moved ? 2 : 1) << c.what;
        EXPECT_EQ(nodes[0].extra, c.stays) << c.what;
        if (c.moved) {
            EXPECT_EQ(nodes[1].extra, c.moved) << c.what;
            // Each box is rebuilt from its parts.
            float lo = 9e7f, hi = -9e7f;
            for (int j = 0; j < 4; ++j)
                if ((c.moved >> j) & 1) lo = std::min(lo, c.x[j] - 0.4f), hi = std::max(hi, c.x[j] + 0.4f);
            EXPECT_FLOAT_EQ(nodes[1].point_one[0], lo) << c.what;
            EXPECT_FLOAT_EQ(nodes[1].point_two[0], hi) << c.what;
            // The node itself goes on to its centre's side; the copy is placed in its turn.
            EXPECT_NE(tree[0].front_items, 0u) << c.what;
        }
    }
    // Model splitting off: placed whole.
    game_state.split_models = 0;
    SplitModel m(cases[0].x);
    split_model_of_test = &m;
    nodes[0] = box_node("alien", -1.5f, 1.6f);
    nodes[0].draw = alien_draw;
    nodes[0].extra = 0xF;
    EXPECT_EQ(display_nodes_to_leaves(tree.data(), 1, nodes.data()), 1);
}

TEST_F(SideListTest, BeamsDrawAShadedLineToTheirFarEnd) {
    camera.world_to_view = Matrix34{};
    camera.world_to_view.m[0][0] = camera.world_to_view.m[1][1] = camera.world_to_view.m[2][2] = 1;
    DisplayNode beam{};
    beam.draw = beam_node_draw;
    beam.point_one[0] = -1, beam.point_one[2] = 10;
    beam.point_two[0] = 1;
    beam.depth = 10;  // the far end's z
    beam_node_draw(&beam);
    EXPECT_EQ(at(270, 180), 17);
    EXPECT_GE(at(328, 180), 35);
}

}  // namespace
