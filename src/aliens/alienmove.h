// An alien's own physics each frame: gravity and the lift of fans, friction, the two-pass
// swept move through its arena with a bounce off what it hits, and the turning of a
// rolling ball.
#pragma once

#include "aliens/alienrec.h"
#include "render/geometry.h"

// The box an alien's move sweeps: half extents and the centre's offset from its position.
struct SweepBox {
    float half[3];
    float centre[3];
};

// Walkers fall; fans lift; nothing falls faster than 220 a second.
void alien_apply_gravity(AlienRecord* alien);
// Friction, then the horizontal and the vertical pass of the frame's move.
void alien_move(AlienRecord* alien);
// The alien moved by (dx, dy, dz) with its box, sliding along shallow hits; the polygon
// hit (its plane's normal in normal_out, its node in node_out when asked) or null.
Polygon* alien_sweep_move(AlienRecord* alien, float dx, float dy, float dz, const SweepBox& box, float slide,
                          float normal_out[3], BspNode** node_out);
// A rolling ball's rotation turned by the way it rolled this frame.
void alien_roll_ball(AlienRecord* alien);
