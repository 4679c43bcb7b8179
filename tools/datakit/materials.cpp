/*
 * Builds material lists and overlay files in memory and writes them out. The material functions
 * check their input and fill an MtiEntry; material_list_body then lays out a table of fixed-size
 * entries with the texture data behind it, and texture_data stores an animation as its first frame
 * plus the patches from each frame to the next. Bad input throws std::invalid_argument, while the
 * write functions hand back the result of write_file. Offsets in a material list count from the
 * body, after the size word, but those in an overlay file count from the start of the file, size
 * word included.
 */
#include "datakit/materials.h"

#include <cstring>
#include <stdexcept>

#include "datakit/resources.h"

namespace datakit {

namespace {

constexpr size_t MTI_NAME = 8;
constexpr size_t MTI_HEAD = 20;  // name head and count
constexpr size_t MTI_ENTRY = 24;
constexpr size_t MTO_NAME = 8;
// Run lengths are stored in one byte, so longer runs are split.
constexpr uint32_t MAX_RUN = 255;

// Copies the bits instead of converting the value, so 1.0f becomes 0x3F800000 and not 1. The copy
// also avoids reading a float through an integer pointer, which C++ does not allow.
uint32_t float_bits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// The range is checked first, so a negative side never reaches the conversion to size_t. A side of
// 0 passes if there are no texels.
void check_texels(int width, int height, const Bytes& texels) {
    if (width < 0 || width > 4096 || height < 0 || height > 4096)
        throw std::invalid_argument("texture size outside 0..4096");
    if (texels.size() != size_t(width) * size_t(height)) throw std::invalid_argument("texel count does not match");
}

// w counts 4-byte words, not bytes, and the caller keeps it inside the buffer.
uint32_t word_at(const Bytes& b, size_t w) {
    uint32_t v;
    std::memcpy(&v, b.data() + 4 * w, 4);
    return v;
}

// The texture data an entry points at.
Bytes texture_data(const MtiEntry& e) {
    Bytes out;
    const bool animated = (e.flags & 0x30000) != 0;
    if (!animated) {
        if (e.frames.size() != 1) throw std::invalid_argument("a plain texture has one frame");
        put_u16(out, uint16_t(e.width));
        put_u16(out, uint16_t(e.height));
        put_bytes(out, e.frames[0]);
        return out;
    }
    // Zero frames are accepted: the picture below is then filled with zeros and the tables are
    // empty.
    const size_t n = e.frames.size();
    if (n > 0xFFFF) throw std::invalid_argument("too many frames");
    put_u16(out, uint16_t(n));
    put_u16(out, 0);
    put_u16(out, uint16_t(e.width));
    put_u16(out, uint16_t(e.height));
    if (n) put_bytes(out, e.frames[0]);
    else out.insert(out.end(), size_t(e.width) * size_t(e.height), 0);
    put_u32(out, float_bits(e.position));
    std::vector<Bytes> patches(n), sources(n);
    // Patch k turns frame k into frame k + 1, and the last one leads back to frame 0, so the
    // animation can loop from the single stored picture. One frame alone is compared with itself
    // and gives an empty patch.
    for (size_t k = 0; k < n; ++k) patches[k] = texel_patch(e.frames[k], e.frames[(k + 1) % n], &sources[k]);
    // Offsets from the table start: the table, the patch lists, then the sources.
    size_t at = 8 * n;
    Bytes table, rest;
    for (size_t k = 0; k < n; ++k) {
        put_u32(table, uint32_t(at + rest.size()));
        put_bytes(rest, patches[k]);
    }
    Bytes source_offsets;
    for (size_t k = 0; k < n; ++k) {
        put_u32(source_offsets, uint32_t(at + rest.size()));
        put_bytes(rest, sources[k]);
    }
    put_bytes(out, table);
    put_bytes(out, source_offsets);
    put_bytes(out, rest);
    return out;
}

}  // namespace

MtiEntry flat_material(const std::string& name, int32_t colour) {
    MtiEntry e;
    e.name = name;
    e.flags = MTI_FLAT;
    e.colour = colour;
    return e;
}

MtiEntry plain_material(const std::string& name, int width, int height, const Bytes& texels, int32_t flags) {
    check_texels(width, height, texels);
    // The animation bits would make texture_data write the other layout, and the flat marker would
    // make material_list_body leave the texels out.
    if (flags & 0x30000 || flags == MTI_FLAT) throw std::invalid_argument("plain texture with animation flags");
    MtiEntry e;
    e.name = name;
    e.flags = flags;
    e.width = width;
    e.height = height;
    e.frames = {texels};
    return e;
}

// Works on its own copy of the entry, so the caller must use the returned one. A side of 64
// passes, as 64 & 63 is 0; 48 fails, as 48 & 47 is 32, and so does 0.
MtiEntry tiled(MtiEntry e, float affine_distance, float affine_factor) {
    if (e.flags == MTI_FLAT) throw std::invalid_argument("a flat material has no texture to tile");
    // The tiled fillers wrap with masks of whole powers of two.
    auto power_of_two = [](int n) { return n > 0 && (n & (n - 1)) == 0; };
    if (!power_of_two(e.width) || !power_of_two(e.height))
        throw std::invalid_argument("a tiled texture needs sides of a power of two: " + e.name);
    e.flags |= 2;
    e.affine_distance = affine_distance;
    e.affine_factor = affine_factor;
    return e;
}

MtiEntry animated_material(const std::string& name, int width, int height, const std::vector<Bytes>& frames,
                           int32_t flags) {
    if (!(flags & 0x30000)) throw std::invalid_argument("animated texture without an animation flag");
    for (const Bytes& f : frames) check_texels(width, height, f);
    // texel_patch compares frames in 4-byte words and could not cover a remainder.
    if ((size_t(width) * size_t(height)) % 4) throw std::invalid_argument("frames must be whole 4-byte words");
    MtiEntry e;
    e.name = name;
    e.flags = flags;
    e.width = width;
    e.height = height;
    e.frames = frames;
    return e;
}

// Lists the words in which to differs from from, as pairs of words to copy and words to skip, and
// appends the new words to source. If words 2, 3 and 6 of 8 differ, the start is 2, the pairs are
// (2, 2) and (1, 0), and source grows by 12 bytes. Equal frames give a start and a count of 0 and
// leave source alone.
Bytes texel_patch(const Bytes& from, const Bytes& to, Bytes* source) {
    if (from.size() != to.size() || from.size() % 4) throw std::invalid_argument("frames differ in size");
    const size_t words = from.size() / 4;
    auto differs = [&](size_t w) { return word_at(from, w) != word_at(to, w); };
    size_t first = 0;
    while (first < words && !differs(first)) ++first;
    std::vector<std::pair<uint8_t, uint8_t>> runs;
    size_t at = first < 0xFFFF ? first : 0xFFFF;
    const uint16_t start = uint16_t(at);
    if (first == words) return Bytes{0, 0, 0, 0};
    // Skip pairs up to the first difference when it lies beyond the 16-bit start.
    while (at < first) {
        const size_t skip = std::min<size_t>(MAX_RUN, first - at);
        runs.emplace_back(0, uint8_t(skip));
        at += skip;
    }
    while (true) {
        // Copy can be 0 here, when the skip before it was cut at 255 and more equal words follow.
        size_t copy = 0;
        while (copy < MAX_RUN && at + copy < words && differs(at + copy)) ++copy;
        for (size_t w = 0; w < copy; ++w) {
            const uint32_t v = word_at(to, at + w);
            source->insert(source->end(), reinterpret_cast<const uint8_t*>(&v), reinterpret_cast<const uint8_t*>(&v) + 4);
        }
        at += copy;
        size_t next = at;
        while (next < words && !differs(next)) ++next;
        // Nothing differs any more, so the equal words at the end need no skip. A pair with skip 0
        // does not always mean the end: 300 changed words give (255, 0) and then (45, ...). The
        // stored count tells where the list stops.
        if (next == words) {
            runs.emplace_back(uint8_t(copy), 0);
            break;
        }
        const size_t skip = std::min<size_t>(MAX_RUN, next - at);
        runs.emplace_back(uint8_t(copy), uint8_t(skip));
        at += skip;
    }
    if (runs.size() > 0xFFFF) throw std::invalid_argument("patch list too long");
    Bytes out;
    put_u16(out, start);
    put_u16(out, uint16_t(runs.size()));
    for (auto [c, s] : runs) {
        put_u8(out, c);
        put_u8(out, s);
    }
    return out;
}

Bytes material_list_body(const std::string& file_name, const std::vector<MtiEntry>& entries) {
    Bytes body = name_head(file_name);
    put_u32(body, uint32_t(entries.size()));
    Bytes data;
    // Known before any entry is written, because each entry takes 24 bytes, flat or not. With two
    // entries the data starts at 20 + 48 = 68.
    const size_t data_at = MTI_HEAD + MTI_ENTRY * entries.size();
    for (const MtiEntry& e : entries) {
        put_name(body, e.name, MTI_NAME);
        put_u32(body, uint32_t(e.flags));
        // A flat material has no texture data. Its colour takes the place of the affine distance,
        // and the two zeros keep the entry at 24 bytes.
        if (e.flags == MTI_FLAT) {
            put_u32(body, uint32_t(e.colour));
            put_u32(body, 0);
            put_u32(body, 0);
            continue;
        }
        put_u32(body, float_bits(e.affine_distance));
        put_u32(body, float_bits(e.affine_factor));
        // Must be taken before the texture is appended, while data.size() is still its start. The
        // padding after each texture keeps every offset a multiple of 4.
        put_u32(body, uint32_t(data_at + data.size()));
        put_bytes(data, texture_data(e));
        while (data.size() % 4) data.push_back(0);
    }
    put_bytes(body, data);
    return body;
}

Bytes material_list_file(const std::string& file_name, const std::vector<MtiEntry>& entries) {
    return blob(material_list_body(file_name, entries));
}

bool write_material_list(const std::string& path, const std::vector<MtiEntry>& entries) {
    return write_file(path, material_list_file(base_name(path), entries));
}

Bytes overlay_file(const std::string& file_name, const std::vector<OverlayBlock>& blocks) {
    Bytes head = name_head(file_name);
    put_u32(head, uint32_t(blocks.size()));
    // Worked out while head holds just the name and the count, 20 bytes, so the directory still to
    // come is added by hand. The 4 is the size word: with two blocks the first one starts at 4 +
    // 20 + 24 = 48.
    size_t at = 4 + head.size() + (MTO_NAME + 4) * blocks.size();
    Bytes data;
    for (const OverlayBlock& b : blocks) {
        put_name(head, b.name, MTO_NAME);
        put_u32(head, uint32_t(at + data.size()));
        // The block's own size goes in front of it without the padding, and the directory offset
        // leads to this size word, not to the data.
        put_u32(data, uint32_t(b.data.size()));
        put_bytes(data, b.data);
        while (data.size() % 4) data.push_back(0);
    }
    Bytes out;
    // The size word counts everything after itself, so it is 4 less than the length of the file.
    put_u32(out, uint32_t(head.size() + data.size()));
    put_bytes(out, head);
    put_bytes(out, data);
    return out;
}

bool write_overlay_file(const std::string& path, const std::vector<OverlayBlock>& blocks) {
    return write_file(path, overlay_file(base_name(path), blocks));
}

}  // namespace datakit
