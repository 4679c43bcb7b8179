// The vertex stack, the sort list and the model draws.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/game_state.h"
#include "platform/memblock.h"
#include "render/draw3d.h"
#include "render/raster_fixture.h"
#include "render/render_fixture.h"
#include "render/vertstack.h"

namespace {

using testing::HasSubstr;
using testing::Not;

class VertexStackTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        game_state.development_mode = 1;
        game_state.draw_frame = 1;
    }
    std::string log() const { return read_text_file(dir / "debug.err"); }
};

TEST_F(VertexStackTest, AllocationsUpToTheSizeFitAndOneMoreEndsTheGame) {
    ProjectedVertex* all = vertex_stack_alloc(VERTEX_STACK_SIZE);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(vertex_stack.count, VERTEX_STACK_SIZE);
    vertex_stack_release(all, VERTEX_STACK_SIZE);
    EXPECT_EQ(vertex_stack.count, 0);
    EXPECT_EQ(game_state.quit_requested, 0u);

    ASSERT_NE(vertex_stack_alloc(10), nullptr);
    EXPECT_EQ(vertex_stack_alloc(VERTEX_STACK_SIZE - 9), nullptr);
    EXPECT_EQ(game_state.quit_requested, 1u);
    EXPECT_EQ(vertex_stack.count, 10);
    EXPECT_THAT(log(), HasSubstr("Too many vertices requested: 4087 req, 10 in use"));
    EXPECT_THAT(log(), Not(HasSubstr("Guess what?")));
    game_state.draw_frame = 0;
    EXPECT_EQ(vertex_stack_alloc(VERTEX_STACK_SIZE), nullptr);
    EXPECT_THAT(log(), HasSubstr("Guess what?"));
}

TEST_F(VertexStackTest, MisusedReleasesAndLevelsAreLoggedAndChangeNothing) {
    struct Case {
        const char* what;
        int older, newer;  // two allocations
        int release_which, release_count;  // 0 the older, 1 the newer
        const char* message;
    } cases[] = {
        {"older before newer", 5, 7, 0, 5, "Vertices released in wrong order or not enough vertices released"},
        {"too few", 5, 7, 1, 6, "Vertices released in wrong order or not enough vertices released"},
        {"too many", 5, 7, 1, 8, "Too many vertices released for this pointer"},
    };
    for (const Case& c : cases) {
        vertex_stack_reset();
        ProjectedVertex* a = vertex_stack_alloc(c.older);
        ProjectedVertex* b = vertex_stack_alloc(c.newer);
        vertex_stack_release(c.release_which ? b : a, c.release_count);
        EXPECT_EQ(vertex_stack.count, c.older + c.newer) << c.what;
        EXPECT_EQ(vertex_stack.next, c.older + c.newer) << c.what;
        EXPECT_THAT(log(), HasSubstr(c.message)) << c.what;
    }
}

TEST_F(VertexStackTest, EightLevelsAreSavedAndANinthPushIsRefused) {
    for (int level = 0; level < VERTEX_STACK_LEVELS; ++level) {
        vertex_stack_alloc(1);
        vertex_stack_push();
    }
    vertex_stack_alloc(3);
    vertex_stack_push();
    EXPECT_THAT(log(), HasSubstr("No more vertex stack space"));
    vertex_stack_pop();
    EXPECT_EQ(vertex_stack.count, 8);  // the eighth level, not the refused one
    for (int level = 1; level < VERTEX_STACK_LEVELS; ++level) vertex_stack_pop();
    EXPECT_EQ(vertex_stack.count, 1);
    EXPECT_THAT(log(), Not(HasSubstr("cannot pop")));
    vertex_stack_pop();
    EXPECT_THAT(log(), HasSubstr("cannot pop from vertex stack"));
    EXPECT_EQ(vertex_stack.count, 1);
}

ProjectedVertex at_depth(float z) { return ProjectedVertex{0, 0, z, 0, 0, 0}; }

TEST_F(VertexStackTest, KeysFollowTheKeyMode) {
    const ProjectedVertex a = at_depth(10), b = at_depth(20), c = at_depth(30);
    DisplayNode node{};
    node.depth = 10;
    struct Case {
        int mode;
        float polygon, item;
    } cases[] = {{SORT_KEY_SUM, 8060, 8030}, {SORT_KEY_FARTHEST, 8030, 8010}, {SORT_KEY_NEAREST, 8010, 8010}};
    for (const Case& k : cases) {
        sort_list_set_key_mode(k.mode);
        EXPECT_EQ(sort_polygon_key(a, b, c), k.polygon) << k.mode;
        sort_list_clear();
        sort_list_add_node(&node);
        EXPECT_EQ(sort_entries[0].key, k.item) << k.mode;
    }
}

TEST_F(VertexStackTest, TheSortDrawsFarthestFirstAndKeepsEqualKeysInOrder) {
    // Keys as floats: a negative key sorts below every positive one, and the nearer of
    // two negative keys (the larger) first.
    std::vector<DisplayNode> nodes(6);
    const float depths[] = {500, 1000, -8100, -8050, 1000, 1000};
    static std::vector<int> drawn;
    drawn.clear();
    sort_list_set_key_mode(SORT_KEY_FARTHEST);
    sort_list_clear();
    for (size_t i = 0; i < nodes.size(); ++i) {
        nodes[i].depth = depths[i];
        nodes[i].extra = uint32_t(i);
        nodes[i].draw = [](DisplayNode* n) { drawn.push_back(int(n->extra)); };
        sort_list_add_node(&nodes[i]);
    }
    sort_list_flush();
    EXPECT_EQ(drawn, (std::vector<int>{1, 4, 5, 0, 3, 2}));
    EXPECT_EQ(sort_count, 6);  // the draw list clears it
    SortEntry far{9000.0f, nullptr, nullptr, nullptr, nullptr, 0}, near{8500.0f, nullptr, nullptr, nullptr, nullptr, 0};
    EXPECT_LT(sort_entry_compare(&far, &near), 0);
    EXPECT_GT(sort_entry_compare(&near, &far), 0);
    EXPECT_EQ(sort_entry_compare(&far, &far), 0);
}

ProjectedVertex on_screen(float sx, float sy, float z = 10) { return ProjectedVertex{0, 0, z, sx, sy, 0}; }

TEST_F(VertexStackTest, FrontFacingIsJudgedOnScreenOrInViewSpaceNearTheEye) {
    // Clockwise on screen (y down) faces the eye; counter-clockwise does not.
    EXPECT_TRUE(polygon_front_facing(on_screen(10, 10), on_screen(50, 10), on_screen(10, 50)));
    EXPECT_FALSE(polygon_front_facing(on_screen(10, 10), on_screen(10, 50), on_screen(50, 10)));
    // A corner behind the near plane: judged in view space, the screen positions unused.
    // (Q - P) x (R - Q) = (0, 12, 4) here, and its product with Q is 8: it faces the eye.
    ProjectedVertex p{-1, -1, 5, 0, 0, 0}, q{1, -1, 5, 0, 0, 0}, r{-1, 1, -1, 0, 0, OUTCODE_NEAR};
    EXPECT_TRUE(polygon_front_facing(p, q, r));
    r.sx = 1e6f;  // nonsense screen coordinates change nothing
    EXPECT_TRUE(polygon_front_facing(p, q, r));
    EXPECT_FALSE(polygon_front_facing(p, r, q));
}

TEST_F(VertexStackTest, ViewSpaceAndScreenSpaceAgreeOnTrianglesInFront) {
    // In front of the eye both tests see the same winding: marking a corner as near (so the
    // view-space test is taken) must not change the answer.
    struct Case {
        float p[3][3];
        bool faces;
    } cases[] = {
        {{{-1, -1, 10}, {1, -1, 10}, {0, 1, 10}}, true},
        {{{-1, -1, 10}, {0, 1, 10}, {1, -1, 10}}, false},
        {{{-3, 2, 4}, {5, 1, 30}, {0, 6, 12}}, true},
        {{{-3, 2, 4}, {0, 6, 12}, {5, 1, 30}}, false},
        {{{2, -5, 8}, {9, -4, 9}, {1, 3, 50}}, true},
        {{{1, 3, 50}, {9, -4, 9}, {2, -5, 8}}, false},
    };
    Matrix34 m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 1;
    for (const Case& c : cases) {
        ProjectedVertex v[3];
        for (int i = 0; i < 3; ++i) transform_and_project(m, c.p[i], v[i]);
        ASSERT_EQ(v[0].outcode | v[1].outcode | v[2].outcode, 0);
        EXPECT_EQ(polygon_front_facing(v[0], v[1], v[2]), c.faces) << c.p[0][0] << " screen";
        for (int near = 0; near < 3; ++near) {
            ProjectedVertex w[3] = {v[0], v[1], v[2]};
            w[near].outcode = OUTCODE_NEAR;
            EXPECT_EQ(polygon_front_facing(w[0], w[1], w[2]), c.faces) << c.p[0][0] << " view space, near " << near;
        }
    }
}

// A model of parts that each hold one quad facing the eye, in level memory.  Parts,
// vertices and faces lie at odd addresses, as they may inside a command file's blocks.
struct TestModel {
    ModelPart* parts;
    explicit TestModel(int count) {
        parts = reinterpret_cast<ModelPart*>(odd_alloc(size_t(count) * sizeof(ModelPart)));
        for (int j = 0; j < count; ++j) {
            ModelPart& p = parts[j];
            p = ModelPart{};
            auto* v = reinterpret_cast<Vertex*>(odd_alloc(4 * sizeof(Vertex)));
            const float x = float(j % 8) * 2 - 8, y = float(j / 8) * 2 - 4;
            v[0] = {x, y, 20};
            v[1] = {x + 1.5f, y, 20};
            v[2] = {x + 1.5f, y + 1.5f, 20};
            v[3] = {x, y + 1.5f, 20};
            auto* f = reinterpret_cast<Polygon*>(odd_alloc(2 * sizeof(Polygon)));
            f[0].corners[0] = 0, f[0].corners[1] = 1, f[0].corners[2] = 2;
            f[1].corners[0] = 0, f[1].corners[1] = 2, f[1].corners[2] = 3;
            f[0].colour = f[1].colour = int16_t(-(1 + j));
            p.vertex_count = 4;
            p.face_count = 2;
            p.vertices = mem_handle(v);
            p.faces = mem_handle(f);
        }
    }
    // Zeroed level memory one byte past an aligned start.
    static uint8_t* odd_alloc(size_t bytes) {
        auto* p = static_cast<uint8_t*>(level_alloc(uint32_t(bytes + 1)));
        std::memset(p, 0, bytes + 1);
        return p + 1;
    }
};

Matrix34 identity() {
    Matrix34 m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 1;
    return m;
}

TEST_F(VertexStackTest, HiddenPartsAreSkippedAndPartsFrom32ReuseTheBits) {
    TestModel model(40);
    sort_list_set_key_mode(SORT_KEY_SUM);
    sort_list_clear();
    vertex_stack_push();
    model_add_to_sort_list(model.parts, 40, identity(), nullptr, 0, 1u << 3);
    // Parts 3 and 35 are left out: 38 parts of two polygons.
    EXPECT_EQ(sort_count, 76);
    // The packed records' fields are read by value.
    const uint32_t third = model.parts[3].projected, fourth = model.parts[4].projected;
    const uint32_t thirty_sixth = model.parts[35].projected;
    EXPECT_EQ(third, 0u);
    EXPECT_EQ(thirty_sixth, 0u);
    EXPECT_NE(fourth, 0u);
    EXPECT_EQ(vertex_stack_record(fourth, 4)[0].z, 20.0f);
    vertex_stack_pop();
    EXPECT_EQ(vertex_stack.count, 0);
}

TEST_F(VertexStackTest, ModelDrawsGiveTheirVerticesBackAndDrawEveryVisiblePart) {
    TestModel model(3);
    for (auto draw : {model_draw_sorted, model_draw_unsorted}) {
        view_buffer_clear();
        game_state.perspective_polygon = 1;
        draw(model.parts, 3, identity(), 1u << 1);
        EXPECT_EQ(game_state.perspective_polygon, 0);
        EXPECT_EQ(vertex_stack.count, 0);
        EXPECT_EQ(vertex_stack.levels, 0);
        int colours[4] = {};
        for (int i = 0; i < VIEW_BYTES; ++i)
            if (view_buffer[i] < 4) colours[view_buffer[i]]++;
        EXPECT_GT(colours[1], 100);
        EXPECT_EQ(colours[2], 0);  // the hidden part
        EXPECT_GT(colours[3], 100);
    }
}

// Two quads of a model overlap on screen: part 0 near, stored first, part 1 behind it.
struct OverlappingModel : TestModel {
    OverlappingModel() : TestModel(2) {
        for (int j = 0; j < 2; ++j) {
            Vertex* v = mem_ref<Vertex>(parts[j].vertices, 4);
            const float z = j == 0 ? 10.0f : 20.0f, r = j == 0 ? 2.0f : 6.0f;  // both reach the centre
            v[0] = {-r, -r, z};
            v[1] = {r, -r, z};
            v[2] = {r, r, z};
            v[3] = {-r, r, z};
        }
    }
};

TEST_F(VertexStackTest, TheSortedModelDrawShowsTheNearQuadWhereTheyOverlap) {
    OverlappingModel model;
    // Colour codes -1 (the near quad) and -2 (the far one).
    view_buffer_clear();
    model_draw_sorted(model.parts, 2, identity(), 0);
    EXPECT_EQ(at(300, 180), 1);  // the far quad first, the near one over it
    EXPECT_EQ(at(220, 180), 2);  // only the far quad reaches out there
    view_buffer_clear();
    model_draw_unsorted(model.parts, 2, identity(), 0);
    EXPECT_EQ(at(300, 180), 2);  // stored order: the far quad last
}

TEST_F(VertexStackTest, EachSortedPolygonIsDrawnWithTheMaterialTableItCameWith) {
    // Two models behind each other, each textured (colour code 0) from a table of its own;
    // the flush draws each polygon through its table and puts the current one back.
    TestTexture red(16, 16, 0, [](int, int) { return uint8_t(40); });
    TestTexture green(16, 16, 0, [](int, int) { return uint8_t(41); });
    Material* near_table[1] = {&red.material};
    Material* far_table[1] = {&green.material};
    Material* current[1] = {nullptr};
    material_list = current;
    OverlappingModel model;
    for (int j = 0; j < 2; ++j) {
        Polygon* f = mem_ref<Polygon>(model.parts[j].faces, 2);
        f[0].colour = f[1].colour = 0;
    }
    sort_list_set_key_mode(SORT_KEY_SUM);
    sort_list_clear();
    vertex_stack_push();
    model_add_to_sort_list(&model.parts[0], 1, identity(), near_table, 1, 0);
    model_add_to_sort_list(&model.parts[1], 1, identity(), far_table, 1, 0);
    EXPECT_EQ(sort_count, 4);
    view_buffer_clear();
    sort_list_flush();
    vertex_stack_pop();
    EXPECT_EQ(at(300, 180), 40);
    EXPECT_EQ(at(220, 180), 41);
    EXPECT_EQ(material_list, current);
    material_list = nullptr;
}

TEST_F(VertexStackTest, ASortListThatOverflowsDropsTheRestOfTheModel) {
    TestModel model(2);
    sort_list_clear();
    sort_count = SORT_LIST_SIZE - 3;
    vertex_stack_push();
    model_add_to_sort_list(model.parts, 2, identity(), nullptr, 0, 0);
    EXPECT_EQ(sort_count, SORT_LIST_SIZE);
    EXPECT_THAT(log(), HasSubstr("Too many polygons for current sort list"));
    vertex_stack_pop();
}

TEST_F(VertexStackTest, ModelCornersOutsideThePartAreNotDrawn) {
    TestModel model(1);
    Polygon* faces = mem_ref<Polygon>(model.parts[0].faces, 2);
    faces[0].corners[2] = 4;
    sort_list_clear();
    vertex_stack_push();
    model_add_to_sort_list(model.parts, 1, identity(), nullptr, 0, 0);
    EXPECT_EQ(sort_count, 1);
    vertex_stack_pop();
}

}  // namespace
