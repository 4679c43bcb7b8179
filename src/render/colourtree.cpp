/*
 * Maps a colour to a close palette entry through an octree whose nodes below the root come from
 * one shared pool. A build reclaims the whole pool, so only the latest tree stays valid, then
 * inserts the 256 palette colours; lookups walk down from the root, and a blend table takes one
 * lookup per entry. Nodes link by handle, the pool index plus one, so 0 means no child.
 */
#include "render/colourtree.h"

#include <cstring>

#include "platform/debuglog.h"
#include "platform/memblock.h"

ColourTree colour_tree;
ColourNode* colour_pool;
uint32_t colour_free_head;

namespace {

uint32_t handle_of(const ColourNode* node) { return uint32_t(node - colour_pool) + 1; }

bool in_pool(const ColourNode* node) {
    return colour_pool && node >= colour_pool && node < colour_pool + COLOUR_POOL_NODES;
}

// A bit is set where the channel reaches the node's centre: (200, 50, 130) against 128 in all
// three gives 1 + 4 = 5.
int octant(const uint8_t c[3], const ColourNode& n) {
    return (c[0] >= n.channel[0] ? 1 : 0) | (c[1] >= n.channel[1] ? 2 : 0) | (c[2] >= n.channel[2] ? 4 : 0);
}

// When a colour's own octant is empty: one channel flipped, then two, then all three.
constexpr int SIBLING_ORDER[7] = {1, 2, 4, 3, 5, 6, 7};

}  // namespace

void colour_pool_init() {
    colour_pool = static_cast<ColourNode*>(game_alloc(sizeof(ColourNode) * COLOUR_POOL_NODES));
    colour_pool_rechain();
}

void colour_pool_rechain() {
    if (!colour_pool) {
        colour_free_head = 0;
        return;
    }
    // A free node keeps the next free handle in children[0]: slot 0 links to handle 2, the last
    // slot to 0.
    for (int i = 0; i < COLOUR_POOL_NODES; ++i)
        colour_pool[i].children[0] = i + 1 < COLOUR_POOL_NODES ? uint32_t(i + 2) : 0;
    colour_free_head = 1;
}

void colour_pool_release() {
    colour_pool = nullptr;
    colour_free_head = 0;
}

ColourNode* colour_node(uint32_t handle) {
    if (!colour_pool || handle == 0 || handle > uint32_t(COLOUR_POOL_NODES)) return nullptr;
    return colour_pool + (handle - 1);
}

ColourNode* colour_node_take() {
    ColourNode* node = colour_node(colour_free_head);
    if (!node) {
        debug_log("No more colour nodes");
        return nullptr;
    }
    colour_free_head = node->children[0];
    std::memset(node, 0, sizeof *node);
    node->palette_index = -1;
    return node;
}

void colour_subtree_free(ColourNode* node) {
    if (!node) return;
    // Children go first, because children[0] then becomes the free-list link.
    for (uint32_t& child : node->children) {
        colour_subtree_free(colour_node(child));
        child = 0;
    }
    if (!in_pool(node)) return;  // the root lives in its tree record
    node->children[0] = colour_free_head;
    colour_free_head = handle_of(node);
}

void colour_tree_build(ColourTree* tree, const uint8_t palette[256][4]) {
    colour_pool_rechain();
    std::memset(&tree->root, 0, sizeof tree->root);
    tree->root.palette_index = -1;
    tree->root.level = 0;
    tree->root.channel[0] = tree->root.channel[1] = tree->root.channel[2] = 128;
    for (int i = 0; i < 256; ++i) colour_tree_insert(&tree->root, palette[i], i);
    std::memcpy(tree->palette, palette, sizeof tree->palette);
}

void colour_tree_insert(ColourNode* node, const uint8_t entry[4], int index) {
    while (node->level < COLOUR_LEAF_LEVEL) {
        const int d = octant(entry, *node);
        ColourNode* child = colour_node(node->children[d]);
        if (!child) {
            child = colour_node_take();
            if (!child) return;
            child->level = uint8_t(node->level + 1);
            // Under the root's 128, half is 64, so a child's centre is 64 or 192 per channel; the
            // shift needs a level of at most 6.
            const int half = 1 << (6 - node->level);
            for (int c = 0; c < 3; ++c)
                child->channel[c] = uint8_t(node->channel[c] + ((d >> c) & 1 ? half : -half));
            node->children[d] = handle_of(child);
        }
        node = child;
    }
    // The leaf trades its centre for the exact colour; when entries share a leaf, the last index
    // wins.
    std::memcpy(node->channel, entry, 3);
    node->palette_index = index;
}

int colour_tree_nearest(const ColourTree* tree, const uint8_t colour[3]) {
    const ColourNode* node = &tree->root;
    while (node->level < COLOUR_LEAF_LEVEL) {
        const int d = octant(colour, *node);
        const ColourNode* next = colour_node(node->children[d]);
        // From octant 5 the first try is 4, so the result is close but not always the nearest.
        for (int k = 0; !next && k < 7; ++k) next = colour_node(node->children[d ^ SIBLING_ORDER[k]]);
        if (!next) {
            debug_log("Illegal tree");
            return -1;
        }
        node = next;
    }
    return node->palette_index;
}

void colour_blend_table(const ColourTree* tree, const uint8_t target[3], int weight, uint8_t out[256]) {
    for (int i = 0; i < 256; ++i) {
        uint8_t c[3];
        // Weight runs from 0 (palette colour) to 256 (target): 100 and 200 at 128 give 38400 >> 8
        // = 150.
        for (int k = 0; k < 3; ++k)
            c[k] = uint8_t(((256 - weight) * int32_t(tree->palette[i][k]) + weight * int32_t(target[k])) >> 8);
        out[i] = uint8_t(colour_tree_nearest(tree, c));
    }
}
