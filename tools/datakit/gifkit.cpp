/*
 * Builds GIF files as bytes in memory, from the LZW codes up to the finished file. A plain picture
 * goes from gif87a to gif_image, which turns its pixels into codes, packs them into sub-blocks and
 * puts the descriptor in front; gif_file then sets the header and global table before the blocks.
 * No state is kept between calls. The seed writer takes the same path but can hand gif_image a
 * ready code stream instead of pixels, so streams the encoder would not produce still get an
 * ordinary image block around them.
 */
#include "datakit/gifkit.h"

#include <map>
#include <stdexcept>

#include "datakit/resources.h"

namespace datakit {

namespace {

// Size bits of a colour table of the given bytes: 2^(bits + 1) entries.
int table_bits(const Bytes& palette) {
    // A table of n colours takes 3n bytes: 48 bytes match 3 << 4 and give 3, 768 give 7. An empty
    // table matches nothing and throws, so callers test for that first.
    for (int bits = 0; bits < 8; ++bits)
        if (palette.size() == size_t(3) << (bits + 1)) return bits;
    throw std::invalid_argument("gif: a colour table holds 2 to 256 colours, a power of two");
}

}  // namespace

Bytes gif_pack_codes(const std::vector<GifCode>& codes) {
    Bytes stream;
    uint32_t acc = 0;
    int held = 0;
    for (const GifCode& c : codes) {
        // Up to 7 bits wait in acc between codes, and the new code goes in above them. Codes 4, 1,
        // 5 of 3 bits each make 0x14C: byte 0x4C goes out and one bit stays. A code is not masked
        // to its width, so one too large for its bits would spoil the next.
        acc |= uint32_t(c.code) << held;
        held += c.bits;
        while (held >= 8) {
            stream.push_back(uint8_t(acc));
            acc >>= 8;
            held -= 8;
        }
    }
    if (held > 0) stream.push_back(uint8_t(acc));
    Bytes out;
    for (size_t at = 0; at < stream.size(); at += 255) {
        const size_t n = std::min<size_t>(255, stream.size() - at);
        put_u8(out, uint8_t(n));
        out.insert(out.end(), stream.begin() + long(at), stream.begin() + long(at + n));
    }
    put_u8(out, 0);
    return out;
}

std::vector<GifCode> gif_lzw_codes(const Bytes& pixels, int min_code_size) {
    if (min_code_size < 2 || min_code_size > 8) throw std::invalid_argument("gif: minimum code size 2 to 8");
    const uint16_t clear = uint16_t(1 << min_code_size);
    const uint16_t end = uint16_t(clear + 1);
    std::map<uint32_t, uint16_t> table;  // (prefix << 8) | byte
    uint16_t next = uint16_t(clear + 2);
    int bits = min_code_size + 1;
    std::vector<GifCode> codes{{clear, uint8_t(bits)}};
    if (pixels.empty()) {
        codes.push_back({end, uint8_t(bits)});
        return codes;
    }
    // A value of clear or more would read as the clear code, the end code or a table entry.
    for (uint8_t p : pixels)
        if (p >= clear) throw std::invalid_argument("gif: a pixel above the code size");
    uint16_t prefix = pixels[0];
    // Four pixels of value 1 at size 2 give 4 (clear), 1, 6, 1 in 3 bits each: 6 stands for the
    // pair 1 1, entered when the first 1 was written. Entry 7 then brings next to 8, so the end
    // code 5 takes 4 bits.
    for (size_t i = 1; i < pixels.size(); ++i) {
        const uint32_t key = (uint32_t(prefix) << 8) | pixels[i];
        const auto found = table.find(key);
        if (found != table.end()) {
            prefix = found->second;
            continue;
        }
        codes.push_back({prefix, uint8_t(bits)});
        if (next < 4096) {
            table[key] = next++;
            // The decoder adds its entry one code later, so it widens when this count
            // passes the power of two.
            if (next > (1 << bits) && bits < 12) ++bits;
        } else {
            // The clear code still goes out at the old width, because a reader narrows only after
            // it has read it.
            codes.push_back({clear, uint8_t(bits)});
            table.clear();
            next = uint16_t(clear + 2);
            bits = min_code_size + 1;
        }
        prefix = pixels[i];
    }
    codes.push_back({prefix, uint8_t(bits)});
    // The decoder adds an entry for that last code too, and may widen before the end code.
    if (next >= (1 << bits) && bits < 12) ++bits;
    codes.push_back({end, uint8_t(bits)});
    return codes;
}

Bytes gif_image(const GifImageSpec& image) {
    Bytes out{','};
    put_u16(out, uint16_t(image.left));
    put_u16(out, uint16_t(image.top));
    put_u16(out, uint16_t(image.width));
    put_u16(out, uint16_t(image.height));
    uint8_t flags = image.interlaced ? 0x40 : 0;
    // Interlaced with 16 colours gives 0x40 | 0x80 | 3 = 0xC3. The interlace flag moves no rows:
    // pixels are coded in the order given.
    if (!image.local_palette.empty()) flags = uint8_t(flags | 0x80 | table_bits(image.local_palette));
    put_u8(out, flags);
    put_bytes(out, image.local_palette);
    put_u8(out, uint8_t(image.min_code_size));
    // Given data skips the encoder and its range checks, so any code size can go with it.
    put_bytes(out, image.data.empty() ? gif_pack_codes(gif_lzw_codes(image.pixels, image.min_code_size)) : image.data);
    return out;
}

Bytes gif_extension(uint8_t label, const std::vector<Bytes>& sub_blocks) {
    Bytes out{'!', label};
    for (const Bytes& b : sub_blocks) {
        if (b.empty() || b.size() > 255) throw std::invalid_argument("gif: a sub-block holds 1 to 255 bytes");
        put_u8(out, uint8_t(b.size()));
        put_bytes(out, b);
    }
    put_u8(out, 0);
    return out;
}

Bytes gif_file(const std::string& version, int width, int height, const Bytes& global_palette,
               const std::vector<Bytes>& blocks) {
    Bytes out;
    for (char c : "GIF" + version) put_u8(out, uint8_t(c));
    put_u16(out, uint16_t(width));
    put_u16(out, uint16_t(height));
    // Colour resolution 8 bits; the table's size when there is one.
    uint8_t flags = 0x70;
    if (!global_palette.empty()) flags = uint8_t(flags | 0x80 | table_bits(global_palette));
    put_u8(out, flags);
    put_u8(out, 0);  // background
    put_u8(out, 0);  // aspect
    put_bytes(out, global_palette);
    for (const Bytes& b : blocks) put_bytes(out, b);
    put_u8(out, ';');
    return out;
}

Bytes gif87a(int width, int height, const Bytes& palette, const Bytes& pixels) {
    if (pixels.size() != size_t(width) * size_t(height)) throw std::invalid_argument("gif: pixels do not match the size");
    GifImageSpec image;
    image.width = width;
    image.height = height;
    image.pixels = pixels;
    return gif_file("87a", width, height, palette, {gif_image(image)});
}

bool write_gif_seeds(const std::string& dir) {
    bool ok = true;
    // The write stands before ok in the &&, so one failed file does not keep the later ones from
    // being tried.
    auto put = [&](const std::string& name, const Bytes& data) { ok = write_file(dir + "/gif/" + name, data) && ok; };
    const Bytes palette = test_palette();
    put("picture", gif87a(24, 16, palette, test_pixels(24, 16)));

    // Extensions of every label the reader drops, an interlaced image with a local table
    // of 16 colours and a 4-bit code size, and a second image after it.
    GifImageSpec local;
    local.width = 8;
    local.height = 8;
    local.interlaced = true;
    local.min_code_size = 4;
    local.local_palette = Bytes(palette.begin(), palette.begin() + 48);
    for (int i = 0; i < 64; ++i) local.pixels.push_back(uint8_t(i % 16));
    GifImageSpec second;
    second.left = 2;
    second.width = 4;
    second.height = 4;
    second.min_code_size = 2;
    second.pixels = Bytes(16, 3);
    put("extensions", gif_file("89a", 16, 16, palette,
                               {gif_extension(0xF9, {{0, 10, 0, 0}}), gif_extension(0xFE, {{'h', 'i'}}),
                                gif_extension(0xFF, {Bytes(11, 'N'), {1, 0, 0}}),
                                gif_extension(0x01, {Bytes(12, 0), {'t'}}), gif_image(local), gif_image(second)}));

    // A first code equal to the next free one, and a code size beyond 8.
    GifImageSpec bad;
    bad.width = 4;
    bad.height = 4;
    bad.min_code_size = 2;
    // At size 2 the clear code is 4, the end code 5 and the first free code 6, so this stream
    // opens with 6 and has no clear code; it packs to 0xCE 0x0B.
    bad.data = gif_pack_codes({{6, 3}, {1, 3}, {7, 3}, {5, 3}});
    put("first_code", gif_file("87a", 4, 4, Bytes(12, 0), {gif_image(bad)}));
    bad.min_code_size = 12;
    put("code_size", gif_file("87a", 4, 4, Bytes(12, 0), {gif_image(bad)}));
    put("no_image", gif_file("87a", 4, 4, {}, {}));
    return ok;
}

}  // namespace datakit
