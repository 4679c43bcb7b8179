/*
 * Reads and writes GIF pictures and saves the view as a numbered screenshot. Reading walks the
 * file's blocks, and for each image unpacks LZW codes into a pixel buffer, the last image being
 * the one handed out. Writing goes the other way: a hash table turns runs of pixels into codes,
 * which are packed into bits, bytes and then sub-blocks. Reader and writer must widen their codes
 * at the same moment, or all that follows is misread. A screenshot takes the current palette and
 * view, picks the next free number and reports failure on screen.
 */
#include "frontend/gifread.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host/host.h"
#include "platform/debuglog.h"
#include "platform/display.h"
#include "platform/mainloop.h"
#include "platform/memmgr.h"
#include "platform/paths.h"
#include "platform/readbin.h"
#include "platform/text.h"
#include "render/palette.h"

ScreenshotHooks screenshot_hooks;

namespace {

// Twelve bits give the codes 0 to 4095.
constexpr int GIF_CODES = 4096;
constexpr int GIF_MAX_BITS = 12;
constexpr int GIF_PATH_SIZE = 260;
constexpr const char* SCREENSHOT_PREFIX = "C:\\zuls_";

bool read_exact(std::FILE* f, uint8_t* out, size_t n) { return n == 0 || std::fread(out, 1, n, f) == n; }

// ---- reading ----

// Codes LSB-first across the data sub-blocks of one image.
struct CodeReader {
    std::FILE* f;
    uint8_t block[255];
    // Bytes in block; at is the next one to take, and once the two are equal another sub-block is
    // fetched.
    int length;
    int at;
    // Bits read but not yet used, the next code lowest; held is their number.
    uint32_t bits;
    int held;
    bool ended;       // the zero-length block (or the end of the file) was reached
    bool short_read;  // the file ended inside the data
};

void read_failed(CodeReader* r) {
    r->short_read = true;
    r->ended = true;
}

// The next code of width bits, or -1 at the end of the data.
int gif_read_code(CodeReader* r, int width) {
    // Whole bytes are added until a code fits: at width 9 with 3 bits held, one byte makes 11 and
    // 2 stay over. At most 11 + 8 = 19 bits are held, well within 32. Leftover bits carry over, so
    // a code may straddle two sub-blocks.
    while (r->held < width) {
        if (r->at == r->length) {
            if (r->ended) return -1;
            const int n = std::fgetc(r->f);
            if (n == EOF) {
                read_failed(r);
                return -1;
            }
            if (n == 0) {
                r->ended = true;
                return -1;
            }
            if (!read_exact(r->f, r->block, size_t(n))) {
                read_failed(r);
                return -1;
            }
            r->length = n;
            r->at = 0;
        }
        r->bits |= uint32_t(r->block[r->at++]) << r->held;
        r->held += 8;
    }
    const int code = int(r->bits & ((1u << width) - 1));
    r->bits >>= width;
    r->held -= width;
    return code;
}

// Passes over the data sub-blocks up to the zero-length one.
void skip_data(CodeReader* r) {
    // The sub-block in hand was read whole, so the file already stands at the next length byte. If
    // the decoder has met the end, nothing is read.
    while (!r->ended) {
        const int n = std::fgetc(r->f);
        if (n == EOF) {
            read_failed(r);
        } else if (n == 0) {
            r->ended = true;
        } else if (!read_exact(r->f, r->block, size_t(n))) {
            read_failed(r);
        }
    }
}

bool skip_sub_blocks(std::FILE* f) {
    CodeReader r{};
    r.f = f;
    skip_data(&r);
    return !r.short_read;
}

// Every string is kept as where it starts in the pixels already written and its length.
struct CodeTable {
    // Any string in the table has already appeared in the output, so no chain of prefixes needs to
    // be followed.
    uint32_t* starts;
    uint32_t* lengths;
};

// Decodes into pixels (size bytes); output that would pass their end stops it, and the
// codes left are read and dropped.
int lzw_decode(std::FILE* f, int code_size, uint8_t* pixels, uint32_t size, const CodeTable& t) {
    CodeReader r{};
    r.f = f;
    // For code size 8 this gives clear 256, end 257, first free code 258 and a starting width of
    // 9.
    const int clear = 1 << code_size;
    const int end = clear + 1;
    int next = clear + 2;
    int width = code_size + 1;
    bool have_prev = false;
    uint32_t prev_start = 0, prev_len = 0;
    uint32_t pos = 0;
    for (;;) {
        const int code = gif_read_code(&r, width);
        if (code < 0 || code == end) break;
        if (code == clear) {
            next = clear + 2;
            width = code_size + 1;
            have_prev = false;
            continue;
        }
        // A code beyond the next free one names no string yet; it is dropped and the previous
        // string stays as it was.
        if (code > next) continue;
        // A code equal to the next free one is the previous string and its first byte;
        // without a previous string it means nothing.
        if (code == next && !have_prev) continue;
        const uint32_t len = code < clear ? 1 : code < next ? t.lengths[code] : prev_len + 1;
        // pos moves on only after a string that fitted whole, so it never passes size and the
        // subtraction cannot wrap.
        const uint32_t n = std::min(len, size - pos);
        if (code < clear) {
            if (n) pixels[pos] = uint8_t(code);
        } else if (code < next) {
            // The string ends at or before pos, so source and target do not overlap.
            std::memcpy(pixels + pos, pixels + t.starts[code], n);
        } else {
            // The code being defined right now: after the string AB it means ABA, the copy
            // followed by its own first byte.
            std::memcpy(pixels + pos, pixels + prev_start, std::min(prev_len, n));
            if (n == len) pixels[pos + prev_len] = pixels[prev_start];
        }
        if (n < len) break;
        if (have_prev && next < GIF_CODES) {
            // The new string is the previous one plus the first byte of the current one, which
            // lies right behind it in pixels. A previous string at 10 of length 2 thus becomes
            // start 10, length 3, without copying.
            t.starts[next] = prev_start;
            t.lengths[next] = prev_len + 1;
            ++next;
            // When entry 511 is filled, next is 512 and the following code has 10 bits. At 12 bits
            // the width stays, and a full table is kept until a clear code.
            if (next == (1 << width) && width < GIF_MAX_BITS) ++width;
        }
        have_prev = true;
        prev_start = pos;
        prev_len = len;
        pos += len;
    }
    // Leaves the file behind the image's data even when decoding stopped early, so read_blocks can
    // go on from there.
    skip_data(&r);
    return r.short_read ? GIF_READ_SHORT : GIF_READ_OK;
}

// The buffers belong to gif_read, which frees them on failure and passes palette and pixels to its
// caller on success.
struct GifReading {
    CodeTable table;
    uint8_t global[768];
    uint8_t* palette;
    uint8_t* pixels;
    bool have_image;
    int left, top, width, height;
};

int read_image(std::FILE* f, GifReading* g) {
    uint8_t d[9];
    if (!read_exact(f, d, sizeof d)) return GIF_READ_SHORT;
    // Only the last image of a file is kept.
    MEM_FREE(g->pixels);
    // Several returns follow before a new buffer exists; the null keeps gif_read from freeing the
    // old one a second time.
    g->pixels = nullptr;
    g->have_image = false;
    const int width = read_le16(d + 4), height = read_le16(d + 6);
    // Two 16-bit sizes multiply to at most 4294836225, which still fits; the limit is then checked
    // before anything is allocated.
    const uint32_t count = uint32_t(width) * uint32_t(height);
    if (count > GIF_MAX_PIXELS) return GIF_READ_NO_MEMORY;
    // At least one byte, so that an image without pixels still has a buffer.
    g->pixels = static_cast<uint8_t*>(MEM_ALLOC(std::max<uint32_t>(count, 1)));
    if (!g->pixels) return GIF_READ_NO_MEMORY;
    // Data may end before the picture is full; the rest then stays colour 0.
    std::memset(g->pixels, 0, std::max<uint32_t>(count, 1));
    // The image starts from the global colours and its own table, if any, overwrites them from the
    // front. The low three bits give the size: 0 means 6 bytes, 7 means 768.
    std::memcpy(g->palette, g->global, sizeof g->global);
    if ((d[8] & 0x80) && !read_exact(f, g->palette, size_t(3) << ((d[8] & 7) + 1))) return GIF_READ_SHORT;
    const int code_size = std::fgetc(f);
    if (code_size == EOF) return GIF_READ_SHORT;
    // Pixels are bytes, so more than 8 bits could not be stored.
    if (code_size < 2 || code_size > 8) return GIF_READ_BAD_CODES;
    const int result = lzw_decode(f, code_size, g->pixels, count, g->table);
    if (result != GIF_READ_OK) return result;
    g->left = read_le16(d);
    g->top = read_le16(d + 2);
    g->width = width;
    g->height = height;
    g->have_image = true;
    return GIF_READ_OK;
}

int read_blocks(std::FILE* f, GifReading* g) {
    uint8_t screen[7];
    if (!read_exact(f, screen, sizeof screen)) return GIF_READ_SHORT;
    // A table shorter than 256 colours leaves the rest black.
    std::memset(g->global, 0, sizeof g->global);
    if ((screen[4] & 0x80) && !read_exact(f, g->global, size_t(3) << ((screen[4] & 7) + 1))) return GIF_READ_SHORT;
    for (;;) {
        const int c = std::fgetc(f);
        if (c == EOF) return GIF_READ_SHORT;
        if (c == '!') {
            const int label = std::fgetc(f);
            if (label == EOF) return GIF_READ_SHORT;
            // Other labels are taken alone and the scan goes on byte by byte.
            if ((label == 0xF9 || label == 0xFE || label == 0x01 || label == 0xFF) && !skip_sub_blocks(f))
                return GIF_READ_SHORT;
        } else if (c == ',') {
            const int result = read_image(f, g);
            if (result != GIF_READ_OK) return result;
        } else if (c == ';') {
            // The trailer decides the result: a file may be well formed and yet hold no image. An
            // error in any image before it fails the whole read.
            return g->have_image ? GIF_READ_OK : GIF_READ_NO_IMAGE;
        }
    }
}

// ---- writing ----

// Codes LSB-first into sub-blocks of at most 254 bytes.
struct CodeWriter {
    std::FILE* f;
    uint8_t block[254];
    int count;
    uint32_t bits;
    int held;
    bool ok;
};

void flush_block(CodeWriter* w) {
    // A length byte of 0 would end the image data early; gif_write puts that byte itself.
    if (w->count == 0) return;
    if (std::fputc(w->count, w->f) == EOF || std::fwrite(w->block, 1, size_t(w->count), w->f) != size_t(w->count))
        w->ok = false;
    w->count = 0;
}

void put_byte(CodeWriter* w, uint8_t b) {
    w->block[w->count++] = b;
    // Flushing as soon as the block is full keeps count a valid index for the next byte.
    if (w->count == int(sizeof w->block)) flush_block(w);
}

void put_code(CodeWriter* w, int code, int bits) {
    // At most 7 bits are left from the last call, so a 12-bit code makes 19 at the most.
    w->bits |= uint32_t(code) << w->held;
    w->held += bits;
    while (w->held >= 8) {
        put_byte(w, uint8_t(w->bits));
        w->bits >>= 8;
        w->held -= 8;
    }
}

bool write_all(std::FILE* f, const uint8_t* data, size_t n) { return std::fwrite(data, 1, n, f) == n; }

void put_le16(uint8_t* out, int v) {
    out[0] = uint8_t(v);
    out[1] = uint8_t(v >> 8);
}

}  // namespace

// The two pointers stay null unless the result is GIF_READ_OK; the caller then owns both buffers.
// Position and size are written on success alone.
int gif_read(std::FILE* f, int* left, int* top, int* width, int* height, uint8_t** palette, uint8_t** pixels) {
    *palette = nullptr;
    *pixels = nullptr;
    uint8_t signature[6];
    if (!read_exact(f, signature, sizeof signature)) return GIF_READ_SHORT;
    // The three version characters are not looked at.
    if (std::memcmp(signature, "GIF", 3) != 0) return GIF_READ_NOT_GIF;
    GifReading g{};
    g.table.starts = static_cast<uint32_t*>(MEM_ALLOC(GIF_CODES * sizeof(uint32_t)));
    g.table.lengths = static_cast<uint32_t*>(MEM_ALLOC(GIF_CODES * sizeof(uint32_t)));
    g.palette = static_cast<uint8_t*>(MEM_ALLOC(768));
    const int result = g.table.starts && g.table.lengths && g.palette ? read_blocks(f, &g) : GIF_READ_NO_MEMORY;
    MEM_FREE(g.table.starts);
    MEM_FREE(g.table.lengths);
    if (result != GIF_READ_OK) {
        MEM_FREE(g.palette);
        MEM_FREE(g.pixels);
        return result;
    }
    *left = g.left;
    *top = g.top;
    *width = g.width;
    *height = g.height;
    *palette = g.palette;
    *pixels = g.pixels;
    return GIF_READ_OK;
}

int gif_read_file(const char* path, int* left, int* top, int* width, int* height, uint8_t** palette,
                  uint8_t** pixels) {
    *palette = nullptr;
    *pixels = nullptr;
    std::FILE* f = game_fopen(path, "rb");
    // A file that cannot be opened gives the same result as one without an image.
    if (!f) return GIF_READ_NO_IMAGE;
    const int result = gif_read(f, left, top, width, height, palette, pixels);
    std::fclose(f);
    return result;
}

// LZW with an open-addressed hash table that maps a known string and the byte after it to the code
// of the longer string. Write errors are gathered in the writer and returned at the end.
bool gif_compress(std::FILE* f, const uint8_t* pixels, uint32_t count) {
    // At most 4096 - 258 = 3838 strings are stored, so there are empty slots left and a search
    // comes to an end.
    constexpr int HASH_SIZE = 5003;
    constexpr int CLEAR = 256, END = 257, FIRST_FREE = 258;
    int32_t keys[HASH_SIZE];
    uint16_t codes[HASH_SIZE];
    std::fill(keys, keys + HASH_SIZE, -1);
    CodeWriter w{};
    w.f = f;
    w.ok = true;
    int bits = 9;
    int max_code = (1 << bits) - 1;
    int next = FIRST_FREE;
    bool cleared = false;
    // The width grows once the next free code passes the largest code of this width;
    // after a clear code it is 9 again.
    auto output = [&](int code) {
        put_code(&w, code, bits);
        // A clear code is itself written at the old width; the return to 9 bits holds from the
        // next code on.
        if (cleared) {
            bits = 9;
            max_code = (1 << bits) - 1;
            cleared = false;
        } else if (next > max_code) {
            ++bits;
            // At 12 bits the limit is 4096, which next never exceeds, so there is no thirteenth
            // bit.
            max_code = bits == GIF_MAX_BITS ? GIF_CODES : (1 << bits) - 1;
        }
    };
    output(CLEAR);
    if (count == 0) {
        output(END);
    } else {
        int prefix = pixels[0];
        for (uint32_t i = 1; i < count; ++i) {
            const int c = pixels[i];
            // The prefix is below 4096, so each pair has its own key: byte 2 after code 5 gives
            // 8197. Keys are never negative, which leaves -1 to mark an empty slot.
            const int32_t key = (c << GIF_MAX_BITS) + prefix;
            int slot = (c << 4) ^ prefix;
            bool found = keys[slot] == key;
            if (!found && keys[slot] >= 0) {
                // On a collision the search steps back by a fixed amount, wrapping round: from
                // slot 100 the step is 4903 and the next slot is 200. 5003 is prime, so the steps
                // can reach every slot.
                const int step = slot == 0 ? 1 : HASH_SIZE - slot;
                do {
                    slot -= step;
                    if (slot < 0) slot += HASH_SIZE;
                    found = keys[slot] == key;
                } while (!found && keys[slot] >= 0);
            }
            if (found) {
                prefix = codes[slot];
                continue;
            }
            // The code goes out before the new string is entered, so the width test sees the same
            // count as lzw_decode after the same code: both change to 10 bits at 512.
            output(prefix);
            prefix = c;
            if (next < GIF_CODES) {
                codes[slot] = uint16_t(next++);
                keys[slot] = key;
            } else {
                // With the table full the strings are forgotten and a clear code tells the reader
                // to do the same. The codes array may keep old values, as no key leads to them.
                std::fill(keys, keys + HASH_SIZE, -1);
                next = FIRST_FREE;
                cleared = true;
                output(CLEAR);
            }
        }
        output(prefix);
        output(END);
    }
    // The last bits, fewer than 8, go out as a byte filled up with zeros.
    if (w.held > 0) put_byte(&w, uint8_t(w.bits));
    flush_block(&w);
    return w.ok;
}

// The palette must have 768 bytes and the pixels must lie row after row without gaps; sizes are
// stored in 16 bits.
bool gif_write(std::FILE* f, int width, int height, const uint8_t* palette, const uint8_t* pixels) {
    uint8_t head[13] = {'G', 'I', 'F', '8', '7', 'a'};
    put_le16(head + 6, width);
    put_le16(head + 8, height);
    head[10] = 0xE7;  // a global table of 256 colours
    uint8_t image[11] = {','};
    put_le16(image + 5, width);
    put_le16(image + 7, height);
    image[10] = 8;  // minimum code size
    bool ok = write_all(f, head, sizeof head) && write_all(f, palette, 768) && write_all(f, image, sizeof image);
    ok = ok && gif_compress(f, pixels, uint32_t(width) * uint32_t(height));
    // The zero byte closes the image's sub-blocks and the semicolon closes the file.
    return ok && std::fputc(0, f) != EOF && std::fputc(';', f) != EOF;
}

const char* write_numbered_gif(const char* prefix, int width, int height, const uint8_t* palette,
                               const uint8_t* pixels) {
    // The returned name lives here, so the next call overwrites it.
    static char written[GIF_PATH_SIZE];
    const char* name = prefix;
    for (const char* p = prefix; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
    const size_t name_len = std::strlen(name);
    char pattern[GIF_PATH_SIZE];
    std::snprintf(pattern, sizeof pattern, "%s*.gif", prefix);
    uint64_t largest = 0;
    for (const std::string& entry : game_list(pattern)) {
        uint64_t n = 0;
        // Reads the digits after the prefix. The cap keeps a long run of them from overflowing,
        // and a name without digits counts as 0.
        for (const char* d = entry.c_str() + std::min(name_len, entry.size()); *d >= '0' && *d <= '9'; ++d)
            n = std::min<uint64_t>(n * 10 + uint64_t(*d - '0'), 999999999);
        largest = std::max(largest, n);
    }
    // Pads the name to eight characters: zuls_ has five, so after 7 comes zuls_008. A larger
    // number is not cut, just longer.
    const int digits = std::max(1, 8 - int(name_len));
    std::snprintf(written, sizeof written, "%s%0*llu.gif", prefix, digits, static_cast<unsigned long long>(largest + 1));

    RewriteFile file;
    std::FILE* f = rewrite_open(&file, written);
    if (!f) return nullptr;
    if (!gif_write(f, width, height, palette, pixels)) {
        rewrite_abort(&file);
        return nullptr;
    }
    // The name is returned only once the file has been committed; a failed write was aborted
    // above.
    return rewrite_commit_new(&file) ? written : nullptr;
}

void take_screenshot() {
    uint8_t palette[768];
    pal_get_all(palette);
    if (!view_buffer) return;
    const char* name;
    if (uint8_t* frame = screenshot_hooks.sniper_frame_picture ? screenshot_hooks.sniper_frame_picture() : nullptr) {
        // The view is copied into the full-screen picture row by row, since the two have different
        // widths.
        for (int y = 0; y < VIEW_HEIGHT; ++y)
            std::memcpy(frame + (y + VIEW_Y) * HOST_SCREEN_WIDTH + VIEW_X, view_buffer + y * VIEW_WIDTH, VIEW_WIDTH);
        name = write_numbered_gif(SCREENSHOT_PREFIX, HOST_SCREEN_WIDTH, HOST_SCREEN_HEIGHT, palette, frame);
    } else {
        name = write_numbered_gif(SCREENSHOT_PREFIX, VIEW_WIDTH, VIEW_HEIGHT, palette, view_buffer);
    }
    if (!name) {
        std::snprintf(message_text, sizeof message_text, "Could not write a screenshot into %s", user_folder().c_str());
        debug_log(message_text);
        show_message_screen(message_text);
        return;
    }
    palette_flash(10, 255, 255, 255);
}

void gifread_install() { loop_hooks.take_screenshot = take_screenshot; }
