// The colour octree: for any RGB colour, a close entry of the current palette, found by
// descending a tree of the palette's colours (the leaf reached, not always the nearest).
// Shading, tinting and blend tables are built from it.
//
// Colours are three channel bytes in the order of the palette given; every caller passes
// entries in the shadow palette's order (blue, green, red, 0).
#pragma once

#include <cstdint>

constexpr int COLOUR_POOL_NODES = 1352;
constexpr int COLOUR_LEAF_LEVEL = 7;

struct ColourNode {
    uint8_t channel[3];  // the centre of an inner node, the entry's colour in a leaf
    uint8_t level;       // 0 root .. 7 leaf
    int32_t palette_index;  // the entry a leaf holds, -1 otherwise
    // Pool handles by octant (index + 1, 0 none); children[0] links the free list.
    uint32_t children[8];
};
static_assert(sizeof(ColourNode) == 40);

struct ColourTree {
    ColourNode root;
    uint8_t palette[256][4];  // the palette the tree was built from
};

// The one tree the program builds its tables with.
extern ColourTree colour_tree;

// Taken from the game area at start-up; null before and after.
extern ColourNode* colour_pool;
extern uint32_t colour_free_head;  // handle of the first free node, 0 when none

// Forgets any earlier pool, takes a new one and chains all of it into the free list.
void colour_pool_init();
// Chains the whole pool into the free list again: every earlier tree is forgotten.
void colour_pool_rechain();
void colour_pool_release();
// A node off the free list, zeroed, palette index -1; null (and "No more colour nodes"
// in the log) when none is left.
ColourNode* colour_node_take();
// The node of a handle; null for 0 or a handle outside the pool.
ColourNode* colour_node(uint32_t handle);
// Gives a node and all below it back to the free list, children first.
void colour_subtree_free(ColourNode* node);

void colour_tree_build(ColourTree* tree, const uint8_t palette[256][4]);
void colour_tree_insert(ColourNode* node, const uint8_t entry[4], int index);
// The palette index of the leaf the colour leads to; -1 ("Illegal tree" in the log) when
// the descent meets a node without children.
int colour_tree_nearest(const ColourTree* tree, const uint8_t colour[3]);
// out[i] = the tree's entry for palette entry i moved toward target by weight/256.
void colour_blend_table(const ColourTree* tree, const uint8_t target[3], int weight, uint8_t out[256]);
