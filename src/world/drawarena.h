// Drawing one arena: its vertices projected from the camera, the draw list of the moving
// things in it (the hero, aliens, beams, projectiles, debris) and the painter's walk of
// its tree; the development boxes of its entries.
#pragma once

#include <cstdint>

#include "render/draw3d.h"
#include "world/levelrec.h"

extern ArenaRecord* arena_being_drawn;
extern int32_t debug_entry_boxes;  // a typed code toggles it

// The draw list of the arena draw in progress.
extern DisplayNode arena_nodes[DISPLAY_NODE_MAX];
extern int32_t arena_node_count;

// Calls into the parts that are not built in; null does nothing (no node).
struct DrawArenaHooks {
    // The alien's transform for this frame; non-zero when it is on screen.
    int (*alien_transform)(AlienRecord* alien);
    void (*alien_sprite_draw)(DisplayNode* node);
    // Fills node for projectile slot (0-2) when it flies in arena; 1 when it does.
    int (*projectile_node)(int slot, ArenaRecord* arena, DisplayNode* node);
    void (*projectile_draw)(DisplayNode* node);
    // Adds a node for each debris chunk of the arena's ring (draw_list_add).
    void (*chunk_nodes)(ArenaRecord* arena);
    // The development boxes of the arena's fans.
    void (*fan_debug_boxes)(ArenaRecord* arena);
};
extern DrawArenaHooks draw_arena_hooks;

// The next node of the list, cleared; when the list is full the last node is reused (in
// development mode that ends the program).
DisplayNode* draw_list_add();

void draw_arena(ArenaRecord* arena);
void draw_wire_box(const float a[3], const float b[3]);
void draw_world_line(float x1, float y1, float z1, float x2, float y2, float z2);

// Forgets the draw state (tests start clean).
void draw_arena_reset();
