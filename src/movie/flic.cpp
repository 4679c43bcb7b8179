#include "movie/flic.h"

#include <algorithm>
#include <cstring>

#include "platform/display.h"
#include "platform/memblock.h"
#include "platform/readbin.h"
#include "platform/zulfopen.h"

uint8_t* flic_buffer = nullptr;
uint32_t flic_buffer_size = 0;

const FlicChunkHandler flic_chunk_handlers[FLIC_HANDLER_SETS][FLIC_HANDLERS] = {
    {flic_color_256, flic_color_64, flic_delta_flc, flic_byte_run, flic_copy},
};

// The delta decoder is mostly short moves; where the processor has 32-byte moves it gets a
// copy built for them, chosen when the program starts (the same bytes either way).
#if defined(__x86_64__)
#define FLIC_WIDE_MOVES [[gnu::target_clones("avx2", "default")]]
#else
#define FLIC_WIDE_MOVES
#endif

namespace {

// Larger files are refused: the piece count is a signed 32-bit number.
constexpr uint64_t FLIC_FILE_LIMIT = 0x7FFFFFFF;

// The header fields both opens read.  False when the picture is larger than the callers'
// image or a frame offset lies outside the file (before the header's end, past the end,
// or the loop frame before frame 1, which piece-by-piece loading never reads).
bool read_header(FlicPlayer* p, const uint8_t* h, uint64_t file_size) {
    const bool fli = read_le16(h + 4) == FLI_MAGIC;
    const uint32_t speed = read_le32(h + 16);
    p->frame_count = read_le16(h + 6);
    p->width = read_le16(h + 8);
    p->height = read_le16(h + 10);
    // The FLI speed counts 1/70 s.
    p->frame_ms = fli ? uint32_t(uint64_t(speed) * 1000 / 70) : speed;
    p->frame_ms_copy = p->frame_ms;
    p->first_frame = fli ? FLIC_HEADER_SIZE : read_le32(h + 80);
    p->loop_frame = fli ? FLIC_HEADER_SIZE : read_le32(h + 84);
    if (p->width > FLIC_IMAGE_WIDTH || p->height > FLIC_IMAGE_HEIGHT) return false;
    return p->first_frame >= FLIC_HEADER_SIZE && p->first_frame <= p->loop_frame && p->loop_frame <= file_size;
}

bool is_flic(const uint8_t* h) {
    const uint16_t magic = read_le16(h + 4);
    return magic == FLI_MAGIC || magic == FLC_MAGIC;
}

// What both opens set last: no image yet, no frame decoded, the flags and the decoders.
int open_done(FlicPlayer* p, uint32_t flags, int set) {
    p->image = nullptr;
    p->pitch = 0;
    p->frame_no = 0;
    p->flags = flags;
    std::memcpy(p->handlers, flic_chunk_handlers[set], sizeof p->handlers);
    return FLIC_OK;
}

// n bytes from at lie inside the in-memory file image.
bool inside(const FlicPlayer* p, const uint8_t* at, uint64_t n) {
    return at >= p->data && at <= p->data + p->data_size && n <= uint64_t(p->data + p->data_size - at);
}

int fail_open(FlicPlayer* p, int code) {
    std::fclose(p->file);
    p->file = nullptr;
    return code;
}

bool read_exact(std::FILE* f, uint8_t* out, size_t n) { return n == 0 || std::fread(out, 1, n, f) == n; }

// Piece-by-piece loading, first call: frame 1 is read whole behind its header, so that it
// shows at once.
int load_first_frame(FlicPlayer* p) {
    if (!inside(p, p->load_ptr, FLIC_FRAME_HEADER_SIZE) || !read_exact(p->file, p->load_ptr, FLIC_FRAME_HEADER_SIZE))
        return FLIC_ERR_DATA;
    const uint32_t size = read_le32(p->load_ptr);
    if (read_le16(p->load_ptr + 4) != FLIC_FRAME_MAGIC || size < FLIC_FRAME_HEADER_SIZE || !inside(p, p->load_ptr, size))
        return FLIC_ERR_DATA;
    if (!read_exact(p->file, p->load_ptr + FLIC_FRAME_HEADER_SIZE, size - FLIC_FRAME_HEADER_SIZE)) return FLIC_ERR_DATA;
    p->load_ptr += size;
    p->load_left -= int32_t(size);
    return FLIC_OK;
}

// Every later call: one piece, nothing decoded.  The count runs down by whole pieces as
// the header of the file is not counted; the reads stop at the end of the image.
int load_piece(FlicPlayer* p) {
    const size_t room = size_t(p->data + p->data_size - p->load_ptr);
    const size_t n = std::min<size_t>(FLIC_PIECE_SIZE, room);
    if (!read_exact(p->file, p->load_ptr, n)) return FLIC_ERR_DATA;
    p->load_ptr += n;
    p->load_left -= int32_t(FLIC_PIECE_SIZE);
    if (p->load_left <= 0) {
        p->load_left = 0;
        p->flags &= ~FLIC_LOADING;
    }
    return FLIC_OK;
}

int walk_chunks(FlicPlayer* p, const uint8_t* frame, uint32_t size, uint32_t chunks) {
    uint32_t at = 0;
    for (uint32_t i = 0; i < chunks; ++i) {
        if (size - at < FLIC_CHUNK_HEADER_SIZE) return FLIC_ERR_DATA;
        const uint32_t chunk_size = read_le32(frame + at);
        if (chunk_size < FLIC_CHUNK_HEADER_SIZE || chunk_size > size - at) return FLIC_ERR_DATA;
        const uint8_t* body = frame + at + FLIC_CHUNK_HEADER_SIZE;
        const uint32_t body_size = chunk_size - FLIC_CHUNK_HEADER_SIZE;
        switch (read_le16(frame + at + 4)) {
        case FLIC_COLOR_256: p->handlers[0](p, body, body_size); break;
        case FLIC_COLOR_64: p->handlers[1](p, body, body_size); break;
        case FLIC_DELTA_FLC: p->handlers[2](p, body, body_size); break;
        case FLIC_BYTE_RUN: p->handlers[3](p, body, body_size); break;
        case FLIC_COPY: p->handlers[4](p, body, body_size); break;
        case FLIC_DELTA_FLI:
        case FLIC_BLACK:
        case FLIC_PSTAMP: break;
        default: return FLIC_ERR_CHUNK;
        }
        at += chunk_size;
    }
    return FLIC_OK;
}

// COLOR_256 and COLOR_64: packets of a skip, a count (0 for 256) and that many triples;
// the entries stop at 255.
void colour_packets(FlicPlayer* p, const uint8_t* data, uint32_t size, bool six_bit) {
    uint32_t at = 2;
    const uint32_t packets = size >= 2 ? read_le16(data) : 0;
    uint32_t entry = 0;
    for (uint32_t k = 0; k < packets && size - at >= 2 && entry < 256; ++k) {
        entry += data[at];
        const uint32_t count = data[at + 1] ? data[at + 1] : 256;
        at += 2;
        for (uint32_t i = 0; i < count && entry < 256 && size - at >= 3; ++i, ++entry, at += 3) {
            for (int c = 0; c < 3; ++c) {
                uint8_t v = data[at + c];
                if (six_bit) {
                    v &= 63;
                    v = uint8_t((v << 2) | (v >> 4));
                }
                p->palette[entry * 3 + c] = v;
            }
        }
    }
    pal_set_range(0, 256, p->palette);
}

// Writes count pixels of the pair (a, b), a first, from column x of a row of width
// pixels; columns outside the row are left out.
[[gnu::always_inline]] inline void repeat_pair(uint8_t* row, uint32_t width, uint32_t x, uint32_t count, uint8_t a, uint8_t b) {
    if (x >= width) return;
    const uint32_t end = uint32_t(std::min<uint64_t>(width, uint64_t(x) + count));
    if (a == b) {
        std::memset(row + x, a, end - x);
        return;
    }
    // Sixteen bytes of the pattern at a time, from a register.
    uint8_t pattern[16];
    for (int k = 0; k < 16; k += 2) {
        pattern[k] = a;
        pattern[k + 1] = b;
    }
    uint32_t i = x;
    for (; i + 16 <= end; i += 16) std::memcpy(row + i, pattern, 16);
    if (i + 8 <= end) {
        std::memcpy(row + i, pattern, 8);
        i += 8;
    }
    for (; i + 1 < end; i += 2) {
        row[i] = a;
        row[i + 1] = b;
    }
    if (i < end) row[i] = a;
}

// Packets are short: fixed-size moves, the last one overlapping, beat a call per packet
// or a string move.
[[gnu::always_inline]] inline void copy_bytes(uint8_t* dst, const uint8_t* src, uint32_t n) {
    if (n >= 16) {
        uint32_t i = 0;
        for (; i + 32 <= n; i += 32) std::memcpy(dst + i, src + i, 32);
        if (i + 16 <= n) {
            std::memcpy(dst + i, src + i, 16);
            i += 16;
        }
        if (i < n) std::memcpy(dst + n - 16, src + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(dst, src, 8);
        std::memcpy(dst + n - 8, src + n - 8, 8);
    } else {
        for (uint32_t i = 0; i < n; ++i) dst[i] = src[i];
    }
}

// Copies n bytes to column x of a row of width pixels, clipped to the row.
[[gnu::always_inline]] inline void copy_clipped(uint8_t* row, uint32_t width, uint32_t x, const uint8_t* src, uint32_t n) {
    if (x >= width) return;
    copy_bytes(row + x, src, std::min(n, width - x));
}

}  // namespace

int flic_open_memory(uint8_t* image, uint32_t size, FlicPlayer* player, int handler_set) {
    flic_buffer = image;
    flic_buffer_size = size;
    level_area_forget_add(flic_forget_buffer);
    if (size < FLIC_HEADER_SIZE || !is_flic(image) || handler_set < 0 || handler_set >= FLIC_HANDLER_SETS)
        return FLIC_ERR_HEADER;
    if (!read_header(player, image, size)) return FLIC_ERR_DATA;
    player->data = image;
    player->data_size = size;
    player->frame_ptr = image + player->first_frame;
    player->load_left = 0;
    return open_done(player, FLIC_IN_MEMORY, handler_set);
}

int flic_open_file(const char* name, FlicPlayer* player, int handler_set, uint32_t flags) {
    if (handler_set < 0 || handler_set >= FLIC_HANDLER_SETS) return FLIC_ERR_HEADER;
    std::FILE* f = data_open(name, "rb");
    if (!f) return FLIC_ERR_FILE;
    long end = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) end = std::ftell(f);
    if (end < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return FLIC_ERR_FILE;
    }
    player->file = f;
    if (uint64_t(end) > FLIC_FILE_LIMIT) return fail_open(player, FLIC_ERR_DATA);
    player->file_size = uint32_t(end);
    level_area_forget_add(flic_forget_buffer);

    if (flags & FLIC_IN_MEMORY) {
        flic_buffer = static_cast<uint8_t*>(mto_alloc(player->file_size));
        flic_buffer_size = player->file_size;
    } else if (flic_buffer && flic_buffer_size < FLIC_FRAME_BUFFER_SIZE) {
        // A small whole-file image left behind cannot hold a frame.
        flic_buffer = nullptr;
    }
    if (!flic_buffer) {
        flic_buffer = static_cast<uint8_t*>(level_alloc(FLIC_FRAME_BUFFER_SIZE));
        flic_buffer_size = FLIC_FRAME_BUFFER_SIZE;
        flags &= ~FLIC_IN_MEMORY;
        if (!flic_buffer) return fail_open(player, FLIC_ERR_MEMORY);
    }
    std::snprintf(player->name, sizeof player->name, "%s", name);

    uint8_t header[FLIC_HEADER_SIZE];
    if (player->file_size < FLIC_HEADER_SIZE || !read_exact(f, header, FLIC_HEADER_SIZE) || !is_flic(header))
        return fail_open(player, FLIC_ERR_HEADER);
    const bool whole = (flags & FLIC_IN_MEMORY) != 0;
    // Whole, every byte of the file lands at its own offset in the buffer.
    if (whole) std::memcpy(flic_buffer, header, FLIC_HEADER_SIZE);
    if (!read_header(player, header, player->file_size)) return fail_open(player, FLIC_ERR_DATA);
    if (read_le16(header + 4) == FLC_MAGIC && std::fseek(f, long(player->first_frame), SEEK_SET) != 0)
        return fail_open(player, FLIC_ERR_FILE);
    player->load_ptr = whole ? flic_buffer + player->first_frame : flic_buffer;
    player->frame_ptr = player->load_ptr;
    player->data = whole ? flic_buffer : nullptr;
    player->data_size = whole ? player->file_size : 0;
    player->load_left = whole ? int32_t(player->file_size) : 0;
    if (whole) flags |= FLIC_LOADING;
    return open_done(player, flags, handler_set);
}

int flic_next_frame(FlicPlayer* p) {
    if (p->flags & FLIC_LOADING) {
        if (uint32_t(p->load_left) != p->file_size) return load_piece(p);
        const int loaded = load_first_frame(p);
        if (loaded != FLIC_OK) return loaded;
    }
    const bool memory = (p->flags & FLIC_IN_MEMORY) != 0;
    if (!(p->flags & FLIC_LOOP)) {
        if (p->frame_no == p->frame_count) return FLIC_OK;
    } else if (p->frame_no > p->frame_count) {
        if (memory) {
            p->frame_ptr = p->data + p->loop_frame;
        } else if (std::fseek(p->file, long(p->loop_frame), SEEK_SET) != 0) {
            return FLIC_ERR_FILE;
        }
        p->frame_no = 1;
    }

    uint8_t header[FLIC_FRAME_HEADER_SIZE];
    if (memory) {
        if (!inside(p, p->frame_ptr, FLIC_FRAME_HEADER_SIZE)) return FLIC_ERR_DATA;
        std::memcpy(header, p->frame_ptr, FLIC_FRAME_HEADER_SIZE);
        p->frame_ptr += FLIC_FRAME_HEADER_SIZE;
    } else if (!p->file || !read_exact(p->file, header, FLIC_FRAME_HEADER_SIZE)) {
        return FLIC_ERR_DATA;
    }
    const uint32_t size = read_le32(header);
    if (read_le16(header + 4) != FLIC_FRAME_MAGIC || size < FLIC_FRAME_HEADER_SIZE) return FLIC_ERR_DATA;
    const uint32_t body = size - FLIC_FRAME_HEADER_SIZE;
    if (memory) {
        if (!inside(p, p->frame_ptr, body)) return FLIC_ERR_DATA;
    } else {
        if (size > FLIC_FRAME_BUFFER_SIZE) {
            // Left at this frame's header.
            std::fseek(p->file, -long(FLIC_FRAME_HEADER_SIZE), SEEK_CUR);
            return FLIC_ERR_FILE;
        }
        if (!read_exact(p->file, p->load_ptr, body)) return FLIC_ERR_DATA;
        p->frame_ptr = p->load_ptr;
    }

    ++p->frame_no;
    const int result = walk_chunks(p, p->frame_ptr, body, read_le16(header + 6));
    if (result != FLIC_OK) return result;
    if (memory) p->frame_ptr += body;
    return FLIC_OK;
}

int flic_finished(const FlicPlayer* player) { return player->frame_no == player->frame_count ? 1 : 0; }

void flic_close(FlicPlayer* player) {
    if (player->file) std::fclose(player->file);
    player->file = nullptr;
}

void flic_forget_buffer() {
    flic_buffer = nullptr;
    flic_buffer_size = 0;
}

void flic_color_256(FlicPlayer* player, const uint8_t* data, uint32_t size) {
    colour_packets(player, data, size, false);
}

void flic_color_64(FlicPlayer* player, const uint8_t* data, uint32_t size) {
    colour_packets(player, data, size, true);
}

void flic_byte_run(FlicPlayer* p, const uint8_t* data, uint32_t size) {
    const uint32_t width = p->width, height = p->height;
    uint8_t* const image = p->image;
    const ptrdiff_t pitch = p->pitch;
    uint32_t at = 0;
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = image + ptrdiff_t(y) * pitch;
        ++at;  // the row's packet count, not needed
        uint32_t x = 0;
        while (x < width) {
            if (at >= size) return;
            const int n = int8_t(data[at++]);
            if (n > 0) {
                if (at >= size) return;
                repeat_pair(row, width, x, uint32_t(n), data[at], data[at]);
                ++at;
                x += uint32_t(n);
            } else if (n < 0) {
                const uint32_t len = uint32_t(-n);
                const uint32_t there = std::min(len, size - at);
                copy_clipped(row, width, x, data + at, there);
                if (there < len) return;
                at += len;
                x += len;
            }
        }
    }
}

namespace {

FLIC_WIDE_MOVES void delta_flc(FlicPlayer* p, const uint8_t* data, uint32_t size) {
    if (size < 2) return;
    // Held here: the pixel stores could otherwise be taken to change the record.
    const uint32_t width = p->width, height = p->height;
    uint8_t* const image = p->image;
    const ptrdiff_t pitch = p->pitch;
    const int lines = int16_t(read_le16(data));
    uint32_t at = 2;
    uint32_t y = 0;
    for (int line = 0; line < lines; ++line) {
        uint16_t word;
        for (;;) {
            if (size - at < 2) return;
            word = read_le16(data + at);
            at += 2;
            if ((word & 0xC000) == 0) break;
            if ((word & 0xC000) == 0xC000) {
                y += uint32_t(-int16_t(word));
                if (y >= height) return;
            }
            // Top bits 10 (the last pixel of an odd-width row) or 01: read and passed over.
        }
        if (y >= height) return;
        uint8_t* row = image + ptrdiff_t(y) * pitch;
        uint32_t x = 0;
        for (uint32_t packet = 0; packet < word; ++packet) {
            if (size - at < 2) return;
            x += data[at];
            const int n = int8_t(data[at + 1]);
            at += 2;
            if (n > 0) {
                const uint32_t len = 2 * uint32_t(n);
                const uint32_t there = std::min(len, size - at);
                copy_clipped(row, width, x, data + at, there);
                if (there < len) return;
                at += len;
                x += len;
            } else {
                if (size - at < 2) return;
                const uint32_t len = 2 * uint32_t(-n);
                repeat_pair(row, width, x, len, data[at], data[at + 1]);
                at += 2;
                x += len;
            }
        }
        ++y;
    }
}

}  // namespace

void flic_delta_flc(FlicPlayer* p, const uint8_t* data, uint32_t size) { delta_flc(p, data, size); }

void flic_copy(FlicPlayer* p, const uint8_t* data, uint32_t size) {
    uint32_t at = 0;
    for (uint32_t y = 0; y < p->height && at < size; ++y) {
        const uint32_t n = std::min(p->width, size - at);
        std::memcpy(p->image + ptrdiff_t(y) * p->pitch, data + at, n);
        at += n;
    }
}
