/*
 * Builds resource images as byte vectors, working from the inside out: item builders make single
 * entries, the directory builder packs them with names and offsets, and blob puts a 32-bit length
 * in front. The write functions only pass a finished image to write_file. No state is kept between
 * calls, so the order that matters is that of the bytes. Bad sizes throw while the image is being
 * built, before write_file is called.
 */
#include "datakit/resources.h"

#include <stdexcept>

namespace datakit {

namespace {

// Both sides must fit the 16-bit fields they are later cast to, as 65536 would be stored as 0. The
// range test comes first so that no negative number reaches the size_t product. A 0 by 0 picture
// with no pixels passes.
void check_extent(int width, int height, const Bytes& pixels) {
    if (width < 0 || width > 0xFFFF || height < 0 || height > 0xFFFF)
        throw std::invalid_argument("picture size outside 16 bits");
    if (pixels.size() != size_t(width) * size_t(height))
        throw std::invalid_argument("pixel count does not match the picture size");
}

}  // namespace

Bytes blob(const Bytes& contents) {
    if (contents.size() > 0xFFFFFFFFu) throw std::invalid_argument("blob over 4 GB");
    Bytes out;
    out.reserve(4 + contents.size());
    put_u32(out, uint32_t(contents.size()));
    put_bytes(out, contents);
    return out;
}

Bytes name_head(const std::string& file_name) {
    Bytes head;
    put_name(head, upper(base_name(file_name)), NAME_HEAD_SIZE);
    return head;
}

Bytes named_blob(const std::string& file_name, const Bytes& body) {
    Bytes contents = name_head(file_name);
    put_bytes(contents, body);
    return blob(contents);
}

namespace {

// A count, entries of a fixed-size name and a 32-bit offset, then the items in order.
Bytes named_directory(const std::vector<BundleItem>& items, size_t name_size) {
    Bytes out;
    put_u32(out, uint32_t(items.size()));
    // Offsets count from the count word, not from blob's size prefix. Two items with 12-byte names
    // start at 4 + 16 * 2 = 36; if the first holds 10 bytes, the second is at 46.
    size_t offset = 4 + (name_size + 4) * items.size();
    for (const BundleItem& item : items) {
        put_name(out, item.name, name_size);
        put_u32(out, uint32_t(offset));
        offset += item.data.size();
    }
    // Must keep the order of the loop above, since the offsets were added up in it.
    for (const BundleItem& item : items) put_bytes(out, item.data);
    return out;
}

}  // namespace

Bytes bundle(const std::vector<BundleItem>& items) { return named_directory(items, BUNDLE_NAME_SIZE); }

Bytes text_table(const std::vector<BundleItem>& items) { return named_directory(items, TABLE_NAME_SIZE); }

Bytes text_item(const std::string& text) {
    Bytes out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

Bytes bundle_file(const std::vector<BundleItem>& items) { return blob(bundle(items)); }

Bytes picture_item(int width, int height, const Bytes& pixels) {
    check_extent(width, height, pixels);
    Bytes out;
    put_u16(out, uint16_t(width));
    put_u16(out, uint16_t(height));
    put_bytes(out, pixels);
    return out;
}

Bytes header_item(const Bytes& data, uint32_t header) {
    Bytes out;
    put_u32(out, header);
    put_bytes(out, data);
    return out;
}

Bytes bitmap(const Bytes& palette, int width, int height, const Bytes& pixels) {
    if (palette.size() != PALETTE_BYTES) throw std::invalid_argument("palette is not 768 bytes");
    check_extent(width, height, pixels);
    // No blob prefix here: the palette stands at byte 0, which puts the width at 768 and the
    // pixels at 772.
    Bytes out = palette;
    put_u16(out, uint16_t(width));
    put_u16(out, uint16_t(height));
    put_bytes(out, pixels);
    return out;
}

Bytes test_palette() {
    Bytes out;
    for (int i = 0; i < 256; ++i) {
        put_u8(out, uint8_t(i));
        put_u8(out, uint8_t(255 - i));
        put_u8(out, uint8_t(i / 2));
    }
    return out;
}

Bytes test_pixels(int width, int height) {
    Bytes out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) put_u8(out, uint8_t(x + 3 * y));
    return out;
}

bool write_blob(const std::string& path, const Bytes& contents) {
    return write_file(path, blob(contents));
}

bool write_named_blob(const std::string& path, const Bytes& body) {
    return write_file(path, named_blob(path, body));
}

bool write_text_table(const std::string& path, const std::vector<BundleItem>& items) {
    return write_file(path, blob(text_table(items)));
}

bool write_bundle(const std::string& path, const std::vector<BundleItem>& items) {
    return write_file(path, bundle_file(items));
}

bool write_bitmap(const std::string& path, const Bytes& palette, int width, int height,
                  const Bytes& pixels) {
    return write_file(path, bitmap(palette, width, height, pixels));
}

}  // namespace datakit
