// The colour octree: its shape, the descent with its sibling order, blend rows and the
// pool's limits.
#include <string>

#include "platform/game_state.h"
#include "render/colourtree.h"
#include "render_fixture.h"

namespace {

class ColourTreeTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        colour_pool_init();
        game_state.development_mode = 1;  // so the log is written
    }
    void TearDown() override {
        colour_pool_release();
        RenderTest::TearDown();
    }
    static int free_nodes() {
        int n = 0;
        for (ColourNode* p = colour_node(colour_free_head); p; p = colour_node(p->children[0])) ++n;
        return n;
    }
    static int tree_nodes(const ColourNode* node) {
        int n = 0;
        for (uint32_t child : node->children) {
            const ColourNode* c = colour_node(child);
            if (c) n += 1 + tree_nodes(c);
        }
        return n;
    }
    static void set(int i, int c0, int c1, int c2) {
        palette[i][0] = uint8_t(c0);
        palette[i][1] = uint8_t(c1);
        palette[i][2] = uint8_t(c2);
        palette[i][3] = 0;
    }
    std::string log() { return read_text_file(dir / "debug.err"); }
    static inline uint8_t palette[256][4];
};

TEST_F(ColourTreeTest, EqualColoursMakeOneChainEndingInTheLastEntry) {
    for (int i = 0; i < 256; ++i) set(i, 90, 30, 200);
    colour_tree_build(&colour_tree, palette);
    EXPECT_EQ(tree_nodes(&colour_tree.root), 7);
    EXPECT_EQ(free_nodes(), COLOUR_POOL_NODES - 7);
    const ColourNode* n = &colour_tree.root;
    for (int level = 1; level <= 7; ++level) {
        int children = 0;
        const ColourNode* next = nullptr;
        for (uint32_t c : n->children)
            if (colour_node(c)) ++children, next = colour_node(c);
        ASSERT_EQ(children, 1) << level;
        n = next;
        EXPECT_EQ(n->level, level);
    }
    EXPECT_EQ(n->palette_index, 255);
    EXPECT_EQ(n->channel[0], 90);
    const uint8_t far[3] = {0, 255, 0};
    EXPECT_EQ(colour_tree_nearest(&colour_tree, far), 255);
    // Giving the chain back returns every node.
    for (uint32_t& c : colour_tree.root.children) {
        colour_subtree_free(colour_node(c));
        c = 0;
    }
    EXPECT_EQ(free_nodes(), COLOUR_POOL_NODES);
}

TEST_F(ColourTreeTest, ChildCentresHalveTowardOddLeafCentres) {
    set(0, 255, 0, 129);
    for (int i = 1; i < 256; ++i) set(i, 255, 0, 129);
    colour_tree_build(&colour_tree, palette);
    const ColourNode* n = &colour_tree.root;
    const int expected[8][3] = {{128, 128, 128}, {192, 64, 192}, {224, 32, 160}, {240, 16, 144},
                                {248, 8, 136},   {252, 4, 132},  {254, 2, 130},  {255, 0, 129}};
    for (int level = 0; level < 7; ++level) {
        EXPECT_EQ(n->channel[0], expected[level][0]) << level;
        EXPECT_EQ(n->channel[1], expected[level][1]) << level;
        EXPECT_EQ(n->channel[2], expected[level][2]) << level;
        const ColourNode* next = nullptr;
        for (uint32_t c : n->children)
            if (colour_node(c)) next = colour_node(c);
        ASSERT_NE(next, nullptr);
        n = next;
    }
    // The leaf holds the entry's own colour.
    EXPECT_EQ(n->channel[0], 255);
    EXPECT_EQ(n->channel[2], 129);
}

TEST_F(ColourTreeTest, ExactColourFindsItsEntryUnlessALaterOneSharesTheLeaf) {
    // Entries 2k and 2k + 1 fall into one 2 x 2 x 2 cell; the later one holds it.
    for (int i = 0; i < 256; ++i) set(i, i, 255 - i, i / 2);
    colour_tree_build(&colour_tree, palette);
    for (int i = 0; i < 256; ++i) {
        const uint8_t c[3] = {palette[i][0], palette[i][1], palette[i][2]};
        ASSERT_EQ(colour_tree_nearest(&colour_tree, c), i | 1) << i;
    }
    EXPECT_EQ(std::memcmp(colour_tree.palette, palette, sizeof palette), 0);
}

TEST_F(ColourTreeTest, MissingOctantFallsToTheSiblingWithChannel0FlippedFirst) {
    // Octant 1 (channel 0 high), 2 (channel 1 high) and 4 (channel 2 high) are filled;
    // the query sits in octant 0.
    for (int i = 0; i < 256; ++i) {
        if (i % 3 == 0) set(i, 200, 50, 50);
        if (i % 3 == 1) set(i, 50, 200, 50);
        if (i % 3 == 2) set(i, 50, 50, 200);
    }
    colour_tree_build(&colour_tree, palette);
    const uint8_t dark[3] = {50, 50, 50};
    EXPECT_EQ(colour_tree_nearest(&colour_tree, dark), 255);  // the last of octant 1
    // Without octant 1, channel 1 flipped comes next.
    for (int i = 0; i < 256; ++i)
        if (i % 3 == 0) set(i, 50, 50, 200);
    colour_tree_build(&colour_tree, palette);
    EXPECT_EQ(colour_tree_nearest(&colour_tree, dark), 253);
    EXPECT_EQ(log(), "");
}

TEST_F(ColourTreeTest, BlendRowsMoveEveryEntryTowardTheTarget) {
    for (int i = 0; i < 256; ++i) set(i, i, i, i);  // a grey ramp: leaves hold the odd entries
    colour_tree_build(&colour_tree, palette);
    uint8_t row[256];
    const uint8_t black[3] = {0, 0, 0}, white[3] = {255, 255, 255};
    // Weight 128 toward black: entry i becomes grey i / 2, whose leaf holds (i / 2) | 1.
    colour_blend_table(&colour_tree, black, 128, row);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(row[i], (i / 2) | 1) << i;
    colour_blend_table(&colour_tree, black, 0, row);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(row[i], i | 1) << i;
    colour_blend_table(&colour_tree, white, 256, row);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(row[i], 255) << i;
}

TEST_F(ColourTreeTest, TreeWithoutEntriesIsIllegalAndAFullPoolIsReported) {
    ColourTree empty{};
    empty.root.palette_index = -1;
    const uint8_t c[3] = {1, 2, 3};
    EXPECT_EQ(colour_tree_nearest(&empty, c), -1);
    uint8_t row[256];
    colour_blend_table(&empty, c, 10, row);
    EXPECT_EQ(row[0], 255);
    EXPECT_EQ(log().substr(0, 13), "Illegal tree\n");

    // 256 colours on a grid of their own level-3 cells take the whole pool.
    for (int i = 0; i < 256; ++i) set(i, (i & 7) * 32 + 5, ((i >> 3) & 7) * 32 + 5, (i >> 6) * 64 + 5);
    colour_tree_build(&colour_tree, palette);
    EXPECT_EQ(free_nodes(), 0);
    EXPECT_EQ(log().find("No more colour nodes"), std::string::npos);
    const uint8_t extra[4] = {6, 5, 5, 0};  // a new leaf next to entry 0's
    colour_tree_insert(&colour_tree.root, extra, 300);
    EXPECT_NE(log().find("No more colour nodes\n"), std::string::npos);
    EXPECT_EQ(colour_tree_nearest(&colour_tree, extra), 0);
    EXPECT_EQ(colour_node_take(), nullptr);
    // A rebuild starts from the whole pool again.
    colour_tree_build(&colour_tree, palette);
    EXPECT_EQ(free_nodes(), 0);
    EXPECT_EQ(tree_nodes(&colour_tree.root), COLOUR_POOL_NODES);
}

}  // namespace
