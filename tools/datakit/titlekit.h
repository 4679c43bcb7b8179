// The front end's data of the demo: the bundle MISC\OPTIONS.BNI (the title song, the two
// title pictures and the menu backdrop), the statistics bundle MISC\STATS.BNI with its
// material list, the six loading pictures, and the skydive's and tube ride's files that
// the level start copies in install modes 4 and 5.  Every picture keeps colours 0-63 of
// its palette the system colours, which the menus draw their texts in, and draws only in
// colours 64-255.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datakit/bytes.h"
#include "datakit/materials.h"
#include "datakit/modelkit.h"
#include "datakit/resources.h"

namespace datakit {

constexpr int LOADING_PICTURE_WIDTH = 300;
constexpr int LOADING_PICTURE_HEIGHT = 250;

// The game's run-length picture stream: a signed byte n, then -n bytes copied (n < 0) or
// the next byte n times (n > 0); 0 ends it.
Bytes rle_picture_stream(const Bytes& pixels);
// A title picture item: palette A, palette B, then the stream of the 600x360 pixels.
Bytes intro_picture_item(const Bytes& palette_a, const Bytes& palette_b, const Bytes& pixels);
// A full-view picture item: the palette, 16-bit width and height, the pixels.
Bytes view_picture_item(const Bytes& palette, int width, int height, const Bytes& pixels);

struct TitlePicture {
    Bytes palette_a, palette_b, pixels;
};
// INTRO1A: the name of the game rising over a dawn that turns to day; INTRO2: the rings of
// the emblem that follow it.
TitlePicture intro_picture(int n);
// ZULOPT's palette and pixels: the menu backdrop when the title animation is missing.
Bytes menu_backdrop_palette();
Bytes menu_backdrop_pixels();
// The briefing map of play position 1 (the demo's level), the intermission picture, and
// the statistics page's palette.
Bytes briefing_map_palette();
Bytes briefing_map_pixels();
Bytes intermission_palette();
Bytes intermission_pixels();
// The statistics page's trophy head "XGHEAD": a grunt's skull with a visor and a grille,
// one part textured all round by the material XGHEAD of MISC\STATS.MTI, drawn in the
// page palette's ramps (grey from 64, orange from 128, green from 192).
ModelDesc head_model();
Bytes head_model_block();
MtiEntry head_material();

std::vector<BundleItem> options_bundle_items();
std::vector<BundleItem> stats_bundle_items();

// The loading picture of level n (its palette and LOADING_PICTURE_WIDTH x HEIGHT pixels).
Bytes loading_picture_palette(int level);
Bytes loading_picture_pixels(int level);

// Colours the window tests look for: one the title picture INTRO1A shows over a band of
// rows (read under its first palette), and one the briefing map shows over most of its
// picture.
constexpr int INTRO_MARKER_INDEX = 202;
constexpr int MAP_MARKER_INDEX = 72;

// Writes OPTIONS.BNI, STATS.BNI and STATS.MTI into MISC, the loading pictures of the play
// positions 0-5, and the skydive's and tube ride's files.
bool write_front_end_data(const std::string& dir);

}  // namespace datakit
