// Reads a window dump (xwd's format, 24 or 32 bits a pixel) on standard input and says
// what of the game's screens it shows, by the colours of the demo data that only those
// screens use:
//   xwd_probe DEMO_DIR < shot.xwd
// prints "font=N movie=N intro=N map=N level=N hash=H": pixels in the menus' text colour,
// in the title animation's sky, in the first title picture's ground (its first palette),
// in the briefing map's ground, and in colours that none of the front end's palettes (nor
// the level's loading picture) has, as the level shows them; then a hash of all pixels.
// The colours are read from the demo's own files.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "datakit/texts.h"
#include "datakit/titlekit.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t be32(const Bytes& d, size_t at) {
    return uint32_t(d[at]) << 24 | uint32_t(d[at + 1]) << 16 | uint32_t(d[at + 2]) << 8 | d[at + 3];
}
uint32_t le32(const Bytes& d, size_t at) {
    return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24;
}
uint32_t rgb(uint8_t r, uint8_t g, uint8_t b) { return uint32_t(r) << 16 | uint32_t(g) << 8 | b; }
uint32_t entry(const Bytes& palette, size_t i) { return rgb(palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]); }

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

int shift_of(uint32_t mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

// The item of a bundle file (its size word, count, 16-byte entries), the first size bytes.
Bytes bundle_item(const Bytes& file, const std::string& name, size_t size) {
    if (file.size() < 8) return {};
    const uint32_t count = le32(file, 4);
    for (uint32_t k = 0; k < count && 8 + 16 * size_t(k + 1) <= file.size(); ++k) {
        const size_t e = 8 + 16 * size_t(k);
        if (std::string(reinterpret_cast<const char*>(&file[e]), strnlen(reinterpret_cast<const char*>(&file[e]), 12)) != name)
            continue;
        const size_t at = 4 + size_t(le32(file, e + 12));
        if (at + size > file.size()) return {};
        return Bytes(file.begin() + long(at), file.begin() + long(at + size));
    }
    return {};
}

// The colours of the first COLOR_256 chunk of a FLIC file's first frame (256 triples).
Bytes flic_palette(const Bytes& f) {
    if (f.size() < 128 + 16) return {};
    const size_t frame = le32(f, 80);
    if (frame + 16 > f.size()) return {};
    const uint32_t chunks = uint32_t(f[frame + 6] | f[frame + 7] << 8);
    size_t at = frame + 16;
    for (uint32_t k = 0; k < chunks && at + 6 <= f.size(); ++k) {
        const uint32_t size = le32(f, at);
        const uint32_t type = uint32_t(f[at + 4] | f[at + 5] << 8);
        if (type == 4 && at + 10 + 768 <= f.size() && f[at + 8] == 0 && f[at + 9] == 0)
            return Bytes(f.begin() + long(at + 10), f.begin() + long(at + 10 + 768));
        if (size < 6) break;
        at += size;
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: xwd_probe DEMO_DIR < shot.xwd\n");
        return 2;
    }
    const std::string demo = argv[1];
    const Bytes shot((std::istreambuf_iterator<char>(std::cin)), {});
    if (shot.size() < 100) {
        std::fprintf(stderr, "xwd_probe: no window dump\n");
        return 1;
    }
    const uint32_t header = be32(shot, 0), width = be32(shot, 16), height = be32(shot, 20);
    const uint32_t byte_order = be32(shot, 28), bits = be32(shot, 44), line = be32(shot, 48);
    const uint32_t red = be32(shot, 56), green = be32(shot, 60), blue = be32(shot, 64), colours = be32(shot, 76);
    const size_t pixels_at = size_t(header) + size_t(colours) * 12;
    if ((bits != 32 && bits != 24) || pixels_at + size_t(line) * height > shot.size()) {
        std::fprintf(stderr, "xwd_probe: a dump of %u bits a pixel is not read\n", bits);
        return 1;
    }

    const Bytes system = datakit::system_palette();
    const Bytes flic = read_file(demo + "/MISC/FLIC/ZUL12.FLC");
    const Bytes options = read_file(demo + "/MISC/OPTIONS.BNI");
    const Bytes stats = read_file(demo + "/MISC/STATS.BNI");
    const Bytes loading = read_file(demo + "/MISC/LOAD_7.LBB");
    const Bytes movie_palette = flic_palette(flic);
    const Bytes intro1 = bundle_item(options, "INTRO1A", 1536), intro2 = bundle_item(options, "INTRO2", 1536);
    const Bytes map_item = bundle_item(stats, "L1_MAP", 768);
    if (movie_palette.empty() || intro1.empty() || intro2.empty() || map_item.empty() || loading.size() < 768) {
        std::fprintf(stderr, "xwd_probe: the demo data under %s is not whole\n", demo.c_str());
        return 1;
    }
    const uint32_t font = entry(system, 63);
    const uint32_t movie = entry(movie_palette, 64);
    const uint32_t intro = entry(intro1, datakit::INTRO_MARKER_INDEX);
    const uint32_t map = entry(map_item, datakit::MAP_MARKER_INDEX);
    // Every colour the front end's pictures and the loading screen show.
    std::set<uint32_t> front = {0};
    // The colours of a palette from byte at: 256 of them, or as many as it holds (the
    // system colours are 64).
    const auto add = [&](const Bytes& palette, size_t at) {
        const size_t count = std::min<size_t>(256, (palette.size() - at) / 3);
        for (size_t k = 0; k < count; ++k)
            front.insert(rgb(palette[at + 3 * k], palette[at + 3 * k + 1], palette[at + 3 * k + 2]));
    };
    add(system, 0);
    add(movie_palette, 0);
    add(intro1, 0);
    add(intro1, 768);
    add(intro2, 0);
    add(intro2, 768);
    add(map_item, 0);
    add(loading, 0);
    for (const char* name : {"ZULOPT", "L1_INTRM", "PAL"}) {
        const Bytes item = bundle_item(name[0] == 'Z' ? options : stats, name, 768);
        if (!item.empty()) add(item, 0);
    }
    long n_font = 0, n_movie = 0, n_intro = 0, n_map = 0, n_level = 0;
    uint64_t hash = 1469598103934665603ull;
    const int rs = shift_of(red), gs = shift_of(green), bs = shift_of(blue);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const size_t at = pixels_at + size_t(y) * line + size_t(x) * (bits / 8);
            uint32_t v = 0;
            for (uint32_t k = 0; k < bits / 8; ++k)
                v |= uint32_t(shot[at + k]) << (byte_order == 0 ? 8 * k : 8 * (bits / 8 - 1 - k));
            const uint32_t c = rgb(uint8_t((v & red) >> rs), uint8_t((v & green) >> gs), uint8_t((v & blue) >> bs));
            n_font += c == font;
            n_movie += c == movie;
            n_intro += c == intro;
            n_map += c == map;
            n_level += front.count(c) == 0;
            hash = (hash ^ c) * 1099511628211ull;
        }
    }
    std::printf("font=%ld movie=%ld intro=%ld map=%ld level=%ld hash=%016llx\n", n_font, n_movie, n_intro, n_map,
                n_level, (unsigned long long)hash);
    return 0;
}
