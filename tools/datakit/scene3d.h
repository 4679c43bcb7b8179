// The rooms the renderer's golden frames and its benchmark draw: a compiled room with
// tiled, plain and transparent textures, flat colours, a shading window and a backdrop
// window, with its material list and a palette to look at it with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datakit/geometry.h"
#include "datakit/materials.h"

namespace datakit {

struct RenderRoom {
    Scene scene;
    std::vector<MtiEntry> materials;  // one per scene texture, in the scene's order
};

// A room of about triangles triangles (at least 300): walls, floor and ceiling in tiled
// textures, a ramp, pillars, transparent grilles, a poster in a plain texture, flat
// coloured plinths, a dark glass pane (colour code -1024) and a backdrop window (-1000).
RenderRoom render_room(size_t triangles);

// Seeds for the draw3d fuzz target under dir: rooms with cameras and two items; false
// when one cannot be written.
bool write_render_seeds(const std::string& dir);

// 256 RGB triples: the system colours, then twelve ramps of 16 for the scene colours.
Bytes render_palette();

}  // namespace datakit
