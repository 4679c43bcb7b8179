#include "datakit/flickit.h"

#include <algorithm>
#include <stdexcept>

namespace datakit {

namespace {

constexpr int MAX_RUN = 127;
constexpr int MAX_SKIP = 255;
constexpr int MAX_ROW_SKIP = 16384;

void check_picture(int width, int height, const Bytes& pixels) {
    if (width < 0 || height < 0 || pixels.size() != size_t(width) * size_t(height))
        throw std::invalid_argument("flic: pixels do not match the picture size");
}

const uint8_t* row_of(const Bytes& pixels, int width, int y) { return pixels.data() + size_t(y) * size_t(width); }

// Equal pixels from x on, at most limit.
int run_at(const uint8_t* row, int width, int x, int limit) {
    int n = 1;
    while (x + n < width && n < limit && row[x + n] == row[x]) ++n;
    return n;
}

void byte_run_row(Bytes& out, const uint8_t* row, int width) {
    Bytes packets;
    int count = 0;
    int x = 0;
    while (x < width) {
        const int run = run_at(row, width, x, MAX_RUN);
        if (run >= 3) {
            put_u8(packets, uint8_t(run));
            put_u8(packets, row[x]);
            x += run;
        } else {
            const int start = x;
            while (x < width && x - start < MAX_RUN && run_at(row, width, x, 3) < 3) ++x;
            put_u8(packets, uint8_t(-(x - start)));
            packets.insert(packets.end(), row + start, row + x);
        }
        ++count;
    }
    put_u8(out, uint8_t(std::min(count, 255)));
    put_bytes(out, packets);
}

bool pair_changed(const uint8_t* a, const uint8_t* b, int x) { return a[x] != b[x] || a[x + 1] != b[x + 1]; }

// The packets of one changed row; x is the decoder's column.
void delta_row(Bytes& packets, int& count, const uint8_t* before, const uint8_t* after, int width) {
    const int limit = width & ~1;  // columns the pairs cover
    int x = 0;
    int p = 0;
    while (p < limit) {
        if (!pair_changed(before, after, p)) {
            p += 2;
            continue;
        }
        // A stretch of changed pairs; one unchanged pair between two changes costs no
        // more than a new packet.
        int end = p + 2;
        while (end < limit && (pair_changed(before, after, end) ||
                               (end + 2 < limit && pair_changed(before, after, end + 2))))
            end += 2;
        while (p - x > MAX_SKIP) {
            put_u8(packets, MAX_SKIP);
            put_u8(packets, 0);
            put_u16(packets, 0);
            x += MAX_SKIP;
            ++count;
        }
        uint8_t skip = uint8_t(p - x);
        int q = p;
        while (q < end) {
            // Equal pairs repeat; anything else is copied.
            int same = 1;
            while (q + 2 * same < end && same < MAX_RUN && after[q + 2 * same] == after[q] &&
                   after[q + 2 * same + 1] == after[q + 1])
                ++same;
            if (same >= 2) {
                put_u8(packets, skip);
                put_u8(packets, uint8_t(-same));
                put_u8(packets, after[q]);
                put_u8(packets, after[q + 1]);
                q += 2 * same;
            } else {
                int pairs = 0;
                const int start = q;
                while (q < end && pairs < MAX_RUN) {
                    if (q + 4 < end && after[q + 2] == after[q] && after[q + 3] == after[q + 1] && pairs > 0) break;
                    q += 2;
                    ++pairs;
                }
                put_u8(packets, skip);
                put_u8(packets, uint8_t(pairs));
                packets.insert(packets.end(), after + start, after + q);
            }
            skip = 0;
            ++count;
        }
        x = end;
        p = end;
    }
}

std::vector<Bytes> frame_chunks(const FlicOptions& o, int width, int height, const FlicPicture* before,
                                const FlicPicture& after) {
    std::vector<Bytes> chunks;
    const Bytes no_palette;
    const auto packets = flic_colour_changes(before ? before->palette : no_palette, after.palette, o.fli);
    if (!packets.empty())
        chunks.push_back(flic_chunk(o.fli ? FLIC_CHUNK_COLOUR_64 : FLIC_CHUNK_COLOUR_256, flic_colour_data(packets, o.fli)));

    const bool changed = !before || before->pixels != after.pixels;
    const Bytes copy = flic_chunk(FLIC_CHUNK_COPY, flic_copy_data(width, height, after.pixels));
    const Bytes run = flic_chunk(FLIC_CHUNK_BYTE_RUN, flic_byte_run_data(width, height, after.pixels));
    switch (o.pixels) {
    case FlicPixels::Copy: chunks.push_back(copy); break;
    case FlicPixels::ByteRun: chunks.push_back(run); break;
    case FlicPixels::Delta:
        if (o.fli) throw std::invalid_argument("flic: an FLI file takes no DELTA_FLC");
        chunks.push_back(before ? flic_chunk(FLIC_CHUNK_DELTA_FLC, flic_delta_data(width, height, before->pixels, after.pixels))
                                : run);
        break;
    case FlicPixels::Best: {
        if (!changed) break;
        const Bytes* best = run.size() < copy.size() ? &run : &copy;
        Bytes delta;
        // The player passes over the last-pixel word, so a change in the last column of an
        // odd width needs a whole picture.
        bool last_column = false;
        if (before && (width & 1))
            for (int y = 0; y < height && !last_column; ++y)
                last_column = row_of(before->pixels, width, y)[width - 1] != row_of(after.pixels, width, y)[width - 1];
        if (before && !o.fli && !last_column) {
            delta = flic_chunk(FLIC_CHUNK_DELTA_FLC, flic_delta_data(width, height, before->pixels, after.pixels));
            if (delta.size() < best->size()) best = &delta;
        }
        chunks.push_back(*best);
        break;
    }
    }
    return chunks;
}

}  // namespace

Bytes flic_colour_data(const std::vector<FlicColourPacket>& packets, bool six_bit) {
    Bytes out;
    put_u16(out, uint16_t(packets.size()));
    for (const FlicColourPacket& p : packets) {
        const size_t colours = p.rgb.size() / 3;
        if (colours < 1 || colours > 256 || p.rgb.size() % 3) throw std::invalid_argument("flic: 1 to 256 colours a packet");
        put_u8(out, p.skip);
        put_u8(out, uint8_t(colours & 255));
        for (uint8_t v : p.rgb) put_u8(out, six_bit ? uint8_t(v >> 2) : v);
    }
    return out;
}

std::vector<FlicColourPacket> flic_colour_changes(const Bytes& before, const Bytes& after, bool six_bit) {
    if (after.size() != 768 || (!before.empty() && before.size() != 768))
        throw std::invalid_argument("flic: palettes are 768 bytes");
    if (before.empty()) return {{0, after}};
    auto level = [&](uint8_t v) { return six_bit ? v >> 2 : v; };
    auto differs = [&](int e) {
        for (int c = 0; c < 3; ++c)
            if (level(before[3 * e + c]) != level(after[3 * e + c])) return true;
        return false;
    };
    std::vector<FlicColourPacket> packets;
    int cursor = 0;
    for (int e = 0; e < 256;) {
        if (!differs(e)) {
            ++e;
            continue;
        }
        int end = e + 1;
        while (end < 256 && differs(end)) ++end;
        packets.push_back({uint8_t(e - cursor), Bytes(after.begin() + 3 * e, after.begin() + 3 * end)});
        cursor = e = end;
    }
    return packets;
}

Bytes flic_byte_run_data(int width, int height, const Bytes& pixels) {
    check_picture(width, height, pixels);
    Bytes out;
    for (int y = 0; y < height; ++y) byte_run_row(out, row_of(pixels, width, y), width);
    return out;
}

Bytes flic_delta_data(int width, int height, const Bytes& before, const Bytes& after) {
    check_picture(width, height, before);
    check_picture(width, height, after);
    Bytes body;
    int lines = 0;
    int y_decoder = 0;
    for (int y = 0; y < height; ++y) {
        const uint8_t* b = row_of(before, width, y);
        const uint8_t* a = row_of(after, width, y);
        if (std::equal(a, a + width, b)) continue;
        for (int skip = y - y_decoder; skip > 0;) {
            const int n = std::min(skip, MAX_ROW_SKIP);
            put_u16(body, uint16_t(0x10000 - n));
            skip -= n;
        }
        if ((width & 1) && a[width - 1] != b[width - 1]) put_u16(body, uint16_t(0x8000 | a[width - 1]));
        Bytes packets;
        int count = 0;
        delta_row(packets, count, b, a, width);
        put_u16(body, uint16_t(count));
        put_bytes(body, packets);
        ++lines;
        y_decoder = y + 1;
    }
    Bytes out;
    put_u16(out, uint16_t(lines));
    put_bytes(out, body);
    return out;
}

Bytes flic_copy_data(int width, int height, const Bytes& pixels) {
    check_picture(width, height, pixels);
    return pixels;
}

Bytes flic_chunk(uint16_t type, const Bytes& data) {
    Bytes out;
    put_u32(out, uint32_t(data.size() + 6));
    put_u16(out, type);
    put_bytes(out, data);
    return out;
}

Bytes flic_frame(const std::vector<Bytes>& chunks, uint32_t pad_to) {
    Bytes body;
    for (const Bytes& c : chunks) put_bytes(body, c);
    size_t count = chunks.size();
    if (pad_to) {
        const size_t size = 16 + body.size();
        if (pad_to < size + 6) throw std::invalid_argument("flic: a padded frame needs room for its padding chunk");
        put_bytes(body, flic_chunk(FLIC_CHUNK_PSTAMP, Bytes(pad_to - size - 6, 0)));
        ++count;
    }
    Bytes out;
    put_u32(out, uint32_t(16 + body.size()));
    put_u16(out, FLIC_KIT_FRAME);
    put_u16(out, uint16_t(count));
    out.resize(16, 0);
    put_bytes(out, body);
    return out;
}

Bytes flic_file(const FlicHeader& h, const std::vector<Bytes>& frames) {
    Bytes out;
    size_t total = 128;
    for (const Bytes& f : frames) total += f.size();
    put_u32(out, uint32_t(total));
    put_u16(out, h.fli ? FLIC_KIT_FLI : FLIC_KIT_FLC);
    put_u16(out, uint16_t(h.frames));
    put_u16(out, uint16_t(h.width));
    put_u16(out, uint16_t(h.height));
    put_u16(out, 8);  // bits per pixel
    put_u16(out, 3);  // flags: written whole
    if (h.fli) {
        put_u16(out, uint16_t(h.speed));
    } else {
        put_u32(out, h.speed);
    }
    out.resize(128, 0);
    if (!h.fli) {
        patch_u32(out, 80, 128);
        patch_u32(out, 84, uint32_t(128 + (frames.empty() ? 0 : frames[0].size())));
        out[38] = 1;  // aspect 1:1
        out[40] = 1;
    }
    for (const Bytes& f : frames) put_bytes(out, f);
    return out;
}

std::vector<Bytes> flic_encode_frames(int width, int height, const std::vector<FlicPicture>& pictures,
                                      const FlicOptions& options) {
    std::vector<Bytes> frames;
    for (size_t i = 0; i < pictures.size(); ++i) {
        check_picture(width, height, pictures[i].pixels);
        frames.push_back(flic_frame(frame_chunks(options, width, height, i ? &pictures[i - 1] : nullptr, pictures[i])));
    }
    if (options.ring && !pictures.empty())
        frames.push_back(flic_frame(frame_chunks(options, width, height, &pictures.back(), pictures.front())));
    return frames;
}

Bytes flic_encode(int width, int height, const std::vector<FlicPicture>& pictures, const FlicOptions& options) {
    const FlicHeader header{options.fli, int(pictures.size()), width, height, options.speed};
    return flic_file(header, flic_encode_frames(width, height, pictures, options));
}

Bytes flic_six_bit_palette(const Bytes& palette) {
    Bytes out = palette;
    for (uint8_t& v : out) {
        const uint8_t six = uint8_t(v >> 2);
        v = uint8_t((six << 2) | (six >> 4));
    }
    return out;
}

std::vector<FlicPicture> flic_test_pictures(int width, int height, int count) {
    std::vector<FlicPicture> out;
    for (int f = 0; f < count; ++f) {
        FlicPicture p;
        p.pixels.resize(size_t(width) * size_t(height));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // A flat band, a ramp, and a square of noise that moves.
                uint8_t v = uint8_t(y < height / 4 ? 7 : 20 + (x / 3 + y) % 60);
                const int sx = x - 3 * f - width / 4, sy = y - 2 * f - height / 3;
                if (sx >= 0 && sx < width / 3 && sy >= 0 && sy < height / 3)
                    v = uint8_t(100 + ((sx * 37 + sy * 11 + (sx * sy) % 7) % 41));
                p.pixels[size_t(y) * size_t(width) + size_t(x)] = v;
            }
        }
        p.palette.resize(768);
        for (int i = 0; i < 256; ++i) {
            const bool turns = i >= 100 && i <= 140;
            p.palette[3 * i] = uint8_t(turns ? (i * 5 + f * 40) : i);
            p.palette[3 * i + 1] = uint8_t(255 - i);
            p.palette[3 * i + 2] = uint8_t(turns ? (f * 60) : i / 2);
        }
        out.push_back(std::move(p));
    }
    return out;
}

Bytes flic_fuzz_input(uint8_t mode, const Bytes& file) {
    Bytes out{mode};
    put_bytes(out, file);
    return out;
}

bool write_flic_seeds(const std::string& dir) {
    bool ok = true;
    auto put = [&](const std::string& name, uint8_t mode, const Bytes& file) {
        ok = write_file(dir + "/flic/" + name, flic_fuzz_input(mode, file)) && ok;
    };
    const auto pictures = flic_test_pictures(40, 24, 4);
    const Bytes flc = flic_encode(40, 24, pictures, {});
    FlicOptions fli_options;
    fli_options.fli = true;
    fli_options.speed = 5;
    const Bytes fli = flic_encode(40, 24, pictures, fli_options);
    for (uint8_t mode : {0, 1, 2, 4, 5, 6}) {
        put("flc_" + std::to_string(mode), mode, flc);
        put("fli_" + std::to_string(mode), mode, fli);
    }
    FlicOptions copy;
    copy.pixels = FlicPixels::Copy;
    put("copy", 0, flic_encode(40, 24, pictures, copy));

    // Skipped chunks, an unknown one, and colour packets that run past entry 255.
    const Bytes skipped = flic_frame({flic_chunk(FLIC_CHUNK_DELTA_FLI, {1, 2, 3}), flic_chunk(FLIC_CHUNK_BLACK, {}),
                                      flic_chunk(FLIC_CHUNK_PSTAMP, Bytes(10, 5)), flic_chunk(99, {4})});
    const Bytes past_end =
        flic_frame({flic_chunk(FLIC_CHUNK_COLOUR_256, flic_colour_data({{250, Bytes(30, 9)}}, false))});
    put("chunks", 1, flic_file({false, 2, 40, 24, 66}, {past_end, skipped}));
    // A frame whose size is below its header.
    Bytes short_frame = flic_file({false, 1, 40, 24, 66}, {flic_frame({})});
    patch_u32(short_frame, 128, 8);
    put("short_frame", 1, short_frame);
    return ok;
}

}  // namespace datakit
