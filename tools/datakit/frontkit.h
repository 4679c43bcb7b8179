// The front end's pictures of the demo data set: the title animation behind the menu and
// the slide-show pictures, all drawn by the kit.  Their colours 0-63 are the system
// colours, so the menu's text drawn over them stays readable.
#pragma once

#include <string>
#include <vector>

#include "datakit/bytes.h"
#include "datakit/flickit.h"

namespace datakit {

constexpr int TITLE_MOVIE_FRAMES = 12;

// A palette of the kit's pictures: colours 0-63 the system's, then ramps of 64 colours
// from base on, level t of 0..63 mixing from the dark colour to the light one.
struct PaletteRamp {
    int base;
    int dark[3];
    int light[3];
};
Bytes ramp_palette(const std::vector<PaletteRamp>& ramps);
// The colour of a ramp from base at t of 0..1.
uint8_t ramp_level(int base, double t);
// A small generator of the kit's own (15 bits), so the pictures are the same on every
// machine.
uint32_t kit_random(uint32_t& state);
constexpr int FRONT_PICTURE_WIDTH = 600;
constexpr int FRONT_PICTURE_HEIGHT = 360;

// The title animation's pictures: a banded planet with a moon going round it and a comet
// crossing a sky of twinkling stars.
std::vector<FlicPicture> title_movie_pictures();
// MISC\FLIC\ZUL12.FLC: the pictures as an FLC with a ring frame.
Bytes title_movie();
// Slide n (1 or 2) of the slide show.
FlicPicture slide_picture(int n);

// Writes MISC\FLIC\ZUL12.FLC, MISC\ZULS_001.GIF and MISC\ZULS_002.GIF under dir.
bool write_front_pictures(const std::string& dir);

}  // namespace datakit
