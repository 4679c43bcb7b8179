// The overlay's pictures of the demo's level sprite bundle: the status panel and its spent
// form, the digit strip, the range bar, the weapon picture and the ammunition slots.
#pragma once

#include <vector>

#include "datakit/resources.h"

namespace datakit {

constexpr int HUD_PANEL_WIDTH = 72;
constexpr int HUD_PANEL_HEIGHT = 44;
constexpr int HUD_DIGIT_HEIGHT = 11;

std::vector<BundleItem> hud_bundle_items();
// The digit strip: ten 8-pixel columns of the digits 0-9, in colour.
Bytes hud_digit_strip(int colour);

}  // namespace datakit
