// The three fonts of the text and font table, drawn for this project: F8 (8x8 bits per
// character) and the proportional FONTSML and FONTBIG, made from one set of stroke
// outlines of the printable ASCII characters and the capitals with umlauts (0xC4, 0xD6,
// 0xDC); FONTSML also carries the key-name glyphs
// (codes 0x01-0x1F and 0x80-0x92) that the key set-up screen shows.
#pragma once

#include <string>
#include <vector>

#include "datakit/bytes.h"

namespace datakit {

// One glyph of a proportional font: rows above and below the baseline, width, and
// width x (above + below + 1) pixels row by row (0 transparent).
struct FontGlyph {
    int code;
    int above, below, width;
    Bytes pixels;
};

// The font item: 256 offsets from its start (0 for a character without glyph), then
// the glyphs in the order given.  Throws std::invalid_argument when a glyph's pixels do
// not match its size.
Bytes proportional_font(const std::vector<FontGlyph>& glyphs);

// The game's fonts as table items.
Bytes font_f8();
Bytes font_small();
Bytes font_big();

// The colours the fonts draw in (indices into the system colours).
constexpr uint8_t SMALL_FONT_COLOUR = 15;
constexpr uint8_t BIG_FONT_TOP_COLOUR = 63;

}  // namespace datakit
