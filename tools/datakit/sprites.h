// Writers of the drawing formats: run-length sprites, screen deltas and backdrop
// panoramas, and the original sprites of the demo data set.  Malformed requests (pixels
// that do not match the size, a size the header cannot hold) throw std::invalid_argument.
#pragma once

#include <string>
#include <vector>

#include "datakit/bytes.h"
#include "datakit/resources.h"

namespace datakit {

// A run-length sprite: the 8-byte header, then the codes of width x height pixels
// (rows top down, 0 transparent).  Four or more equal pixels make a run, others go as
// literals; a row's transparent tail is left out (the row ends early), and so are the
// empty rows at the bottom.
Bytes rle_sprite(int width, int height, int hotspot_x, int hotspot_y, const Bytes& pixels);

// A screen delta that turns before into after (the same size, at most the 216000 bytes of
// the view): skips over equal bytes, copies of whole 4-byte groups and of single bytes.
Bytes screen_delta(const Bytes& before, const Bytes& after);

// A backdrop panorama: height rows of width pixels, each followed by 4 spare bytes that
// repeat the row's first four pixels, so a copy that reads into them wraps seamlessly.
Bytes panorama(int width, int height, const Bytes& pixels);

// Original pictures of the demo data.
// The cross-hair of the sniper view, 15 x 15 with its hotspot at the centre.
Bytes demo_cross_sprite();
// The menu pointer, an arrow 12 x 18 with its hot spot at the tip (0, 0).
Bytes demo_pointer_sprite();
// The sniper frame over the view: a dark mask outside a round scope with a thin ring.
Bytes demo_scope_delta();

// The demo's items of the level sprite bundle, each behind its 4-byte item header:
// "CROSS" and "SNIPERS2".
std::vector<BundleItem> demo_sprite_items();

// Seeds of the sprite fuzz target under dir.
bool write_sprite_seeds(const std::string& dir);

}  // namespace datakit
