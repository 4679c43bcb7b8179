/*
 * Turns flat pixel arrays into the byte codes of three drawing formats, and draws the demo
 * pictures and fuzz seeds that go through them. Each writer checks its sizes first and throws
 * before any output exists, then appends to one buffer from front to back. Sprites go row by row,
 * with a look-ahead that chooses between run and literal; deltas walk two pictures in step. The
 * demo pictures are plain pixel arrays handed to these writers.
 */
#include "datakit/sprites.h"

#include <algorithm>
#include <stdexcept>

namespace datakit {

namespace {

constexpr int VIEW_W = 600;
constexpr int VIEW_H = 360;
// A run is coded as 0x80 + length - 4, so 4 to 129 fill 0x80 to 0xFD and leave 0xFE and 0xFF free
// as row end and sprite end. A literal is coded as length - 1, so 128 gives 0x7F, just below the
// runs.
constexpr int RUN_MIN = 4, RUN_MAX = 129, LITERAL_MAX = 128;

// Equal pixels from i on, at most RUN_MAX.
int same_from(const uint8_t* row, int i, int width) {
    int n = 1;
    while (i + n < width && n < RUN_MAX && row[i + n] == row[i]) ++n;
    return n;
}

// Appends one row without its end code. The row 5 5 5 5 5 7 8 0 0 is cut to seven pixels and
// becomes 81 05 for the run, then 01 07 08 for the literal; a row of zeros adds nothing.
void encode_row(Bytes& out, const uint8_t* row, int width) {
    int end = width;
    while (end > 0 && row[end - 1] == 0) --end;
    int i = 0;
    while (i < end) {
        const int run = same_from(row, i, end);
        if (run >= RUN_MIN) {
            put_u8(out, uint8_t(0x80 + run - RUN_MIN));
            put_u8(out, row[i]);
            i += run;
            continue;
        }
        // A literal up to the next run worth coding.
        int n = 0;
        while (i + n < end && n < LITERAL_MAX && same_from(row, i + n, end) < RUN_MIN) ++n;
        // n is at least 1: the loop's first test repeats the one that has just failed to find a
        // run at i.
        put_u8(out, uint8_t(n - 1));
        out.insert(out.end(), row + i, row + i + n);
        i += n;
    }
}

}  // namespace

Bytes rle_sprite(int width, int height, int hotspot_x, int hotspot_y, const Bytes& pixels) {
    // Comes before the casts to size_t below, which would make a negative size huge.
    if (width < 0 || height < 0 || width > 0xFFFF || height > 0xFFFF)
        throw std::invalid_argument("rle_sprite: size out of range");
    if (pixels.size() != size_t(width) * size_t(height))
        throw std::invalid_argument("rle_sprite: pixels do not match the size");
    if (hotspot_x < -32768 || hotspot_x > 32767 || hotspot_y < -32768 || hotspot_y > 32767)
        throw std::invalid_argument("rle_sprite: hotspot out of range");
    Bytes out;
    put_u16(out, uint16_t(width));
    put_u16(out, uint16_t(height));
    put_u16(out, uint16_t(int16_t(hotspot_x)));
    put_u16(out, uint16_t(int16_t(hotspot_y)));
    int rows = height;
    auto empty = [&](int y) {
        const auto* row = pixels.data() + size_t(y) * size_t(width);
        return std::all_of(row, row + width, [](uint8_t p) { return p == 0; });
    };
    while (rows > 0 && empty(rows - 1)) --rows;
    for (int y = 0; y < rows; ++y) {
        // Row ends stand between rows, so 0xFF alone closes the last one. An empty row in the
        // middle still gets its 0xFE, which keeps the rows below it in place.
        if (y > 0) put_u8(out, 0xFE);
        encode_row(out, pixels.data() + size_t(y) * size_t(width), width);
    }
    put_u8(out, 0xFF);
    return out;
}

// Five equal bytes, six changed ones and an equal rest give 0x8005, 0x0001 with four bytes, 0xFF02
// with two bytes, and the end word 0xFF00. Equal pictures give the end word alone.
Bytes screen_delta(const Bytes& before, const Bytes& after) {
    if (before.size() != after.size() || after.size() > size_t(VIEW_W) * VIEW_H)
        throw std::invalid_argument("screen_delta: pictures differ in size or exceed the view");
    Bytes out;
    size_t i = 0;
    const size_t n = after.size();
    while (i < n) {
        size_t same = 0;
        while (i + same < n && before[i + same] == after[i + same]) ++same;
        if (i + same == n) break;  // the rest stays as it is
        while (same > 0) {
            // The count has 12 bits: 5000 equal bytes become 0x8FFF and 0x8389.
            const size_t skip = std::min<size_t>(same, 0x0FFF);
            put_u16(out, uint16_t(0x8000 | skip));
            same -= skip;
            i += skip;
        }
        size_t changed = 0;
        while (i + changed < n && before[i + changed] != after[i + changed]) ++changed;
        while (changed >= 4) {
            // The limit keeps the top bit clear, which marks the other words. A wholly changed
            // view has 54000 groups and takes two copies, 32767 and 21233.
            const size_t groups = std::min<size_t>(changed / 4, 0x7FFF);
            put_u16(out, uint16_t(groups));
            out.insert(out.end(), after.begin() + long(i), after.begin() + long(i + groups * 4));
            i += groups * 4;
            changed -= groups * 4;
        }
        if (changed > 0) {
            // One to three bytes are left, so this word can't equal the end word 0xFF00.
            put_u16(out, uint16_t(0xFF00 | changed));
            out.insert(out.end(), after.begin() + long(i), after.begin() + long(i + changed));
            i += changed;
        }
    }
    put_u16(out, 0xFF00);
    return out;
}

Bytes panorama(int width, int height, const Bytes& pixels) {
    // The four spare pixels are read from the row itself, so a narrower row would run past its
    // end.
    if (width < 4 || height < 0) throw std::invalid_argument("panorama: width below 4 or negative height");
    if (pixels.size() != size_t(width) * size_t(height))
        throw std::invalid_argument("panorama: pixels do not match the size");
    Bytes out;
    for (int y = 0; y < height; ++y) {
        const auto row = pixels.begin() + long(y) * width;
        out.insert(out.end(), row, row + width);
        out.insert(out.end(), row, row + 4);
    }
    return out;
}

Bytes demo_cross_sprite() {
    constexpr int size = 15, mid = 7;
    Bytes px(size * size, 0);
    for (int i = 0; i < size; ++i) {
        if (i >= mid - 1 && i <= mid + 1) continue;  // an open centre to aim through
        const uint8_t c = (i == 0 || i == size - 1) ? 15 : 40;
        px[mid * size + i] = c;
        px[i * size + mid] = c;
    }
    px[mid * size + mid] = 44;
    return rle_sprite(size, size, mid, mid, px);
}

Bytes demo_pointer_sprite() {
    // X the dark outline, o the white body; the hot spot is the tip.
    static const char* const rows[] = {
        "X...........", "XX..........", "XoX.........", "XooX........", "XoooX.......", "XooooX......",
        "XoooooX.....", "XooooooX....", "XoooooooX...", "XooooooooX..", "XoooooooooX.", "XooooooXXXXX",
        "XoooXooX....", "XooX.XooX...", "XoX..XooX...", "XX....XooX..", "X.....XooX..", ".......XX...",
    };
    constexpr int width = 12, height = 18;
    Bytes px;
    // The strings must agree with width and height: another number of rows makes rle_sprite throw.
    for (const char* row : rows)
        for (int x = 0; x < width; ++x) px.push_back(row[x] == 'X' ? 1 : row[x] == 'o' ? 15 : 0);
    return rle_sprite(width, height, 0, 0, px);
}

Bytes demo_scope_delta() {
    Bytes before(size_t(VIEW_W) * VIEW_H, 0), after(before.size(), 0);
    constexpr int cx = 299, cy = 219, radius = 130;
    for (int y = 0; y < VIEW_H; ++y)
        for (int x = 0; x < VIEW_W; ++x) {
            // Squares spare a root: the ring takes d2 from 16130 to 16900, and the inside keeps
            // its 0, so the delta skips it.
            const int dx = x - cx, dy = y - cy, d2 = dx * dx + dy * dy;
            uint8_t& p = after[size_t(y) * VIEW_W + x];
            if (d2 > radius * radius)
                p = 1;  // the mask: the darkest grey
            else if (d2 > (radius - 3) * (radius - 3))
                p = 8;  // the scope's ring
        }
    return screen_delta(before, after);
}

std::vector<BundleItem> demo_sprite_items() {
    return {{"CROSS", header_item(demo_cross_sprite())}, {"SNIPERS2", header_item(demo_scope_delta())}};
}

bool write_sprite_seeds(const std::string& dir) {
    bool ok = true;
    auto put = [&](const std::string& name, uint8_t kind, int16_t x, int16_t y, const Bytes& data) {
        Bytes in;
        put_u8(in, kind);
        put_u16(in, uint16_t(x));
        put_u16(in, uint16_t(y));
        put_bytes(in, data);
        // The write stands before ok, so one failure doesn't stop the later seeds.
        ok = write_file(dir + "/" + name, in) && ok;
    };
    Bytes checker(40 * 12);
    for (size_t i = 0; i < checker.size(); ++i) checker[i] = uint8_t((i / 3) % 5 ? i : 0);
    const Bytes sprite = rle_sprite(40, 12, 20, 6, checker);
    const Bytes cross = demo_cross_sprite();
    // Byte 0: bits 0-2 the draw, as the fuzz target reads it.
    put("sprites/at", 0, 300, 180, sprite);
    put("sprites/left", 0, -5, 40, sprite);
    put("sprites/right", 1, 590, 300, sprite);
    put("sprites/mirror", 2, 10, 10, sprite);
    put("sprites/flip", 3, 598, 358, cross);
    put("sprites/both", 4, -3, 2, cross);
    put("sprites/bounds", 5, 100, 100, sprite);
    Bytes small_before(600 * 4, 0), small_after(600 * 4, 0);
    for (int i = 0; i < 600 * 4; i += 7) small_after[size_t(i)] = uint8_t(i);
    put("sprites/delta", 6, 0, 0, screen_delta(small_before, small_after));
    return ok;
}

}  // namespace datakit
