// GIF files: a GIF87a writer of the kit's own (the demo's slides) and the pieces tests and
// seeds build damaged or unusual files from (raw code streams, extensions, local tables,
// several images).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datakit/bytes.h"

namespace datakit {

// One LZW code and the number of bits it is written with.
struct GifCode {
    uint16_t code;
    uint8_t bits;
};
// Codes packed LSB-first into sub-blocks of at most 255 bytes, then the zero-length block.
Bytes gif_pack_codes(const std::vector<GifCode>& codes);
// The LZW codes of pixels (each below 2^min_code_size): a clear code first, the end code
// last, widths growing as a decoder expects, and a clear code whenever the table is full.
std::vector<GifCode> gif_lzw_codes(const Bytes& pixels, int min_code_size);

struct GifImageSpec {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    Bytes local_palette;  // empty: none; else 2^n RGB triples, n = 1..8
    bool interlaced = false;
    int min_code_size = 8;
    Bytes pixels;  // encoded unless data is given
    Bytes data;    // the packed code stream as it stands
};
// An image block: "," and its descriptor, the local table, the minimum code size, data.
Bytes gif_image(const GifImageSpec& image);
// An extension block: "!", the label, each sub-block with its length, the zero block.
Bytes gif_extension(uint8_t label, const std::vector<Bytes>& sub_blocks);
// The file: "GIF" and version, the screen descriptor (global table when the palette is
// not empty), the blocks as they stand, the trailer ";".
Bytes gif_file(const std::string& version, int width, int height, const Bytes& global_palette,
               const std::vector<Bytes>& blocks);
// One whole picture with a 256-colour global table.
Bytes gif87a(int width, int height, const Bytes& palette, const Bytes& pixels);

bool write_gif_seeds(const std::string& dir);

}  // namespace datakit
