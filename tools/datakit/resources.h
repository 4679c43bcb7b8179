// Writers of the resource formats: size-prefixed blobs, blobs that carry their own file
// name (as the hard-disk cache checks it), picture bundles (.BNI) and bitmaps (.LBB).
//
// The builders return the whole file image; the write_ functions put it at a path and
// return false when the file cannot be written.  Malformed requests (a name too long
// for its field, pixels that do not match the size) throw std::invalid_argument.
#pragma once

#include <string>
#include <vector>

#include "datakit/bytes.h"

namespace datakit {

constexpr size_t NAME_HEAD_SIZE = 16;
constexpr size_t BUNDLE_NAME_SIZE = 12;
constexpr size_t TABLE_NAME_SIZE = 8;
constexpr size_t PALETTE_BYTES = 768;

// A 32-bit size, then the contents.
Bytes blob(const Bytes& contents);

// The 16 bytes data files begin with: the upper-case base name of file_name (folders
// dropped, extension kept), NUL-padded.  The cache copy check compares it up to the dot.
Bytes name_head(const std::string& file_name);
// A blob whose contents are name_head(file_name) followed by body.
Bytes named_blob(const std::string& file_name, const Bytes& body);

struct BundleItem {
    std::string name;  // at most 12 characters; exactly 12 are stored without a NUL
    Bytes data;
};
// Bundle contents: the count, the directory, then the items in order, unpadded.
Bytes bundle(const std::vector<BundleItem>& items);
// The bundle as a file: blob(bundle(items)).
Bytes bundle_file(const std::vector<BundleItem>& items);

// The text and font table's contents: the count, entries of an 8-byte name and offset,
// then the items (texts, the system palette, fonts, pictures).
Bytes text_table(const std::vector<BundleItem>& items);
// A text item: the characters and their terminating NUL.
Bytes text_item(const std::string& text);

// A picture item: 16-bit width and height, then width x height pixels, rows top down.
Bytes picture_item(int width, int height, const Bytes& pixels);
// Any other item: its 4-byte header, then the data the accessors give.
Bytes header_item(const Bytes& data, uint32_t header = 0);

// A bitmap file: the palette (768 bytes), 16-bit width and height, the pixels.
Bytes bitmap(const Bytes& palette, int width, int height, const Bytes& pixels);

// A palette of 256 RGB triples with colour i = (i, 255 - i, i / 2), easy to tell apart.
Bytes test_palette();
// width x height pixels whose value is (x + 3y) & 255, so rows and columns show.
Bytes test_pixels(int width, int height);

bool write_blob(const std::string& path, const Bytes& contents);
// The name head is made from path's own base name.
bool write_named_blob(const std::string& path, const Bytes& body);
bool write_bundle(const std::string& path, const std::vector<BundleItem>& items);
// The table as a file: blob(text_table(items)).
bool write_text_table(const std::string& path, const std::vector<BundleItem>& items);
bool write_bitmap(const std::string& path, const Bytes& palette, int width, int height,
                  const Bytes& pixels);

}  // namespace datakit
