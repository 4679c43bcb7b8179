/*
 * Draws the overlay's pictures pixel by pixel as 8-bit colour numbers and packs them as named
 * bundle items. Every drawing routine fills a row-major buffer of w * h bytes. hud_bundle_items()
 * passes that buffer to picture_item along with the width and height, so the sizes given to both
 * have to agree.
 */
#include "datakit/hudkit.h"

#include <cmath>
#include <string>

namespace datakit {

namespace {

// Seven segments of a 6 x 11 digit: top, upper left, upper right, middle, lower left,
// lower right, bottom.
constexpr uint8_t segments[10] = {0x77, 0x24, 0x5D, 0x6D, 0x2E, 0x6B, 0x7B, 0x25, 0x7F, 0x6F};

// A rounded panel: a rim in rim, filled with fill and a ring in ring.
Bytes panel(int w, int h, int rim, int fill, int ring) {
    Bytes p(size_t(w * h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Distance is scaled so that the ellipse touching the panel's sides lies at r = 1. The
            // corners beyond it stay 0, and the inside steps from fill at the centre to fill + 3
            // at the ring, 41 to 44 for SC_STAT.
            const double dx = (x - (w - 1) / 2.0) / (w / 2.0), dy = (y - (h - 1) / 2.0) / (h / 2.0);
            const double r = std::sqrt(dx * dx + dy * dy);
            if (r > 1.0) continue;
            p[size_t(y * w + x)] = uint8_t(r > 0.9 ? rim : r > 0.75 ? ring : fill + int(4 * r));
        }
    return p;
}

Bytes filled(int w, int h, int colour, int edge) {
    Bytes p(size_t(w * h), uint8_t(colour));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (x == 0 || y == 0 || x == w - 1 || y == h - 1) p[size_t(y * w + x)] = uint8_t(edge);
    return p;
}

}  // namespace

Bytes hud_digit_strip(int colour) {
    const int w = 80, h = HUD_DIGIT_HEIGHT;
    Bytes p(size_t(w * h), 0);
    auto put = [&](int x, int y) { p[size_t(y * w + x)] = uint8_t(colour); };
    for (int d = 0; d < 10; ++d) {
        // A digit is 5 wide in its 8-pixel cell, after one empty column: digit 9 covers x 73 to 77
        // of 80.
        const int x0 = d * 8 + 1;
        const uint8_t s = segments[d];
        for (int i = 0; i < 5; ++i) {
            if (s & 0x01) put(x0 + i, 0);
            if (s & 0x08) put(x0 + i, 5);
            if (s & 0x40) put(x0 + i, 10);
        }
        // Both uprights of a side share row 5, so the lower one ends on row 10, the strip's last.
        for (int j = 0; j < 6; ++j) {
            if (s & 0x02) put(x0, j);
            if (s & 0x04) put(x0 + 4, j);
            if (s & 0x10) put(x0, 5 + j);
            if (s & 0x20) put(x0 + 4, 5 + j);
        }
    }
    return p;
}

std::vector<BundleItem> hud_bundle_items() {
    const int w = HUD_PANEL_WIDTH, h = HUD_PANEL_HEIGHT;
    std::vector<BundleItem> items = {
        {"SC_STAT", picture_item(w, h, panel(w, h, 12, 41, 54))},
        {"SC_BSTAT", picture_item(w, h, panel(w, h, 12, 17, 22))},
        {"SNIP_TXT", picture_item(80, HUD_DIGIT_HEIGHT, hud_digit_strip(15))},
        {"SNIP_WEP", picture_item(96, 28, filled(96, 28, 6, 11))},
    };
    Bytes range(size_t(10 * 100));
    // Between the side columns the colour rises by one every nine rows from the bottom: 28 at y
    // 99, 39 at y 0.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 10; ++x) range[size_t(y * 10 + x)] = uint8_t(x == 0 || x == 9 ? 10 : 28 + (99 - y) / 9);
    items.push_back({"SNIP_RNG", picture_item(10, 100, range)});
    for (int i = 1; i <= 6; ++i) {
        items.push_back({"SNIP_L" + std::to_string(i), picture_item(28, 12, filled(28, 12, 52 + i, 15))});
        items.push_back({"SNIP_W" + std::to_string(i), picture_item(24, 10, filled(24, 10, 40 + i, 8))});
    }
    return items;
}

}  // namespace datakit
