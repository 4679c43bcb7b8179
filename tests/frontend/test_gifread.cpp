// GIF files: what the game writes decodes with Debian's giflib to the same pixels and
// palette, what giflib writes the game's reader reads as it should, damaged files, and
// the numbered screenshots in the per-user folder.
#include <gif_lib.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "datakit/demo.h"
#include "datakit/frontkit.h"
#include "datakit/gifkit.h"
#include "datakit/resources.h"
#include "datakit/texts.h"
#include "frontend/gifread.h"
#include "host/headless/headless.h"
#include "platform/display.h"
#include "platform/game_state.h"
#include "platform/input.h"
#include "platform/mainloop.h"
#include "platform/memblock.h"
#include "platform/memmgr.h"
#include "platform/paths.h"
#include "platform/window.h"
#include "render/view.h"
#include "support/golden.h"
#include "support/test_support.h"

namespace {

using datakit::Bytes;

// ---- giflib ----

struct Decoded {
    // Stays false when giflib cannot open or decode the file, and the other fields then keep their
    // defaults.
    bool ok = false;
    std::string version;
    int width = 0, height = 0;
    int images = 0;
    Bytes palette;  // the global table, 768 bytes
    Bytes pixels;   // of the first image
};

// A read position over bytes the caller owns. Both must outlive the giflib handle, which holds a
// plain pointer to this struct.
struct MemoryIn {
    const Bytes* data;
    size_t at;
};

// Hands giflib the next n bytes, or fewer at the end of the data. The short count is how giflib
// learns that the file has run out.
int read_memory(GifFileType* gif, GifByteType* out, int n) {
    auto* in = static_cast<MemoryIn*>(gif->UserData);
    // k never exceeds what is left, so at stays within the size and this unsigned subtraction
    // cannot wrap.
    const size_t k = std::min(size_t(n), in->data->size() - in->at);
    std::memcpy(out, in->data->data() + in->at, k);
    in->at += k;
    return int(k);
}

// Decodes the whole file with giflib and copies out what the tests compare. The copies are needed
// because closing the handle frees giflib's own colour map and rasters.
Decoded giflib_read(const Bytes& file) {
    Decoded d;
    MemoryIn in{&file, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&in, read_memory, &error);
    if (!gif) return d;
    if (DGifSlurp(gif) == GIF_OK) {
        d.ok = true;
        // Taking six bytes is in range here, since giflib has already read the signature
        // successfully.
        d.version = std::string(file.begin(), file.begin() + 6);
        d.width = gif->SWidth;
        d.height = gif->SHeight;
        d.images = gif->ImageCount;
        // Starts as 768 zeros, so a table of fewer than 256 colours leaves black entries behind
        // it, and a file with no global table gives all black.
        d.palette.assign(768, 0);
        for (int i = 0; gif->SColorMap && i < gif->SColorMap->ColorCount; ++i) {
            d.palette[size_t(3 * i)] = gif->SColorMap->Colors[i].Red;
            d.palette[size_t(3 * i + 1)] = gif->SColorMap->Colors[i].Green;
            d.palette[size_t(3 * i + 2)] = gif->SColorMap->Colors[i].Blue;
        }
        if (gif->ImageCount > 0) {
            const SavedImage& im = gif->SavedImages[0];
            // giflib keeps one byte per pixel in the order the rows were stored and leaves the
            // size of the raster to the image descriptor, so the length is worked out from width
            // and height.
            d.pixels.assign(im.RasterBits, im.RasterBits + size_t(im.ImageDesc.Width) * size_t(im.ImageDesc.Height));
        }
    }
    DGifCloseFile(gif, &error);
    return d;
}

// Appends to the Bytes behind UserData. Returning n reports a full write; giflib takes a smaller
// count as an error.
int write_memory(GifFileType* gif, const GifByteType* data, int n) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + n);
    return n;
}

// Turns packed RGB triples into a giflib map: 768 bytes make 256 colours, 48 make 16. The number
// of colours must be a power of two, or GifMakeMapObject returns null. The map holds its own copy
// of the colours and the caller frees it.
ColorMapObject* colour_map(const Bytes& rgb) {
    std::vector<GifColorType> colours(rgb.size() / 3);
    for (size_t i = 0; i < colours.size(); ++i) colours[i] = {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
    return GifMakeMapObject(int(colours.size()), colours.data());
}

// A file giflib writes: the screen, then what body puts into it.
Bytes giflib_write(bool gif89, int width, int height, const Bytes& global, const std::function<void(GifFileType*)>& body) {
    // Grows through write_memory until the file is closed, so it must stay in place until then;
    // the trailer byte arrives during EGifCloseFile.
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, write_memory, &error);
    EXPECT_NE(gif, nullptr);
    // Has to come before the screen descriptor, because writing that also writes the signature.
    EGifSetGifVersion(gif, gif89);
    ColorMapObject* map = global.empty() ? nullptr : colour_map(global);
    EXPECT_EQ(EGifPutScreenDesc(gif, width, height, 8, 0, map), GIF_OK);
    // giflib made its own copy for the descriptor, so the map can go at once. A null map, from an
    // empty global table, is accepted too.
    GifFreeMapObject(map);
    body(gif);
    EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
    return out;
}

// Writes one image into an open file. The rows go out in the order given: the interlace flag is
// merely recorded, so for an interlaced image the caller sorts the rows into pass order first.
// There must be height rows of width pixels each.
void giflib_image(GifFileType* gif, int left, int top, int width, int height, bool interlace, const Bytes& local,
                  const std::vector<const uint8_t*>& rows) {
    ColorMapObject* map = local.empty() ? nullptr : colour_map(local);
    EXPECT_EQ(EGifPutImageDesc(gif, left, top, width, height, interlace, map), GIF_OK);
    GifFreeMapObject(map);
    // Pixel values have to be below the number of colours in the table in force, as giflib cuts
    // them to its bit depth. The cast is there because EGifPutLine takes a non-const row.
    for (const uint8_t* row : rows) EXPECT_EQ(EGifPutLine(gif, const_cast<GifPixelType*>(row), width), GIF_OK);
}

// ---- the game's side ----

struct Read {
    int result = 99;
    int left = -1, top = -1, width = -1, height = -1;
    Bytes palette, pixels;
    bool blocks_null = false;  // on failure both outputs are null
};

// Passes pictures through the game's reader and writer by way of real files in the test's own
// folder, since both work on a FILE.
class GifTest : public GameTest {
protected:
    Read game_read(const Bytes& file) {
        put_file(dir / "in.gif", std::string(file.begin(), file.end()));
        std::FILE* f = std::fopen((dir / "in.gif").c_str(), "rb");
        Read r;
        // Both pointers start as a non-null dummy that must not be followed. If they are null
        // after a failed read, gif_read itself cleared them.
        uint8_t* palette = reinterpret_cast<uint8_t*>(1);
        uint8_t* pixels = reinterpret_cast<uint8_t*>(1);
        r.result = gif_read(f, &r.left, &r.top, &r.width, &r.height, &palette, &pixels);
        std::fclose(f);
        // Noted before the pointers go to MEM_FREE, so it tells what gif_read left behind.
        r.blocks_null = !palette && !pixels;
        if (r.result == GIF_READ_OK) {
            // The reader's palette is 768 bytes however many colours the file holds, while the
            // pixel block is as large as the image, not the screen.
            r.palette.assign(palette, palette + 768);
            r.pixels.assign(pixels, pixels + size_t(r.width) * size_t(r.height));
        }
        // After a successful read both blocks belong to the caller, so they are released here once
        // copied.
        MEM_FREE(palette);
        MEM_FREE(pixels);
        return r;
    }
    // Writes the picture to out.gif and returns the bytes of the file. The palette must hold 768
    // bytes and pixels width times height.
    Bytes game_write(int width, int height, const Bytes& palette, const Bytes& pixels) {
        std::FILE* f = std::fopen((dir / "out.gif").c_str(), "wb");
        EXPECT_TRUE(gif_write(f, width, height, palette.data(), pixels.data()));
        std::fclose(f);
        const std::string s = read_text_file(dir / "out.gif");
        return Bytes(s.begin(), s.end());
    }
    // Repeatable noise with values from 0 to levels - 1; the same seed gives the same picture. The
    // bytes come from bit 16 upwards because the low bits of such a generator repeat after short
    // periods. Seed 7 becomes 3429651764, shifted down 52332, and modulo 256 the first byte is
    // 108.
    static Bytes noise(int width, int height, uint32_t seed, int levels = 256) {
        Bytes p(size_t(width) * size_t(height));
        for (uint8_t& v : p) {
            seed = seed * 1103515245u + 12345u;
            v = uint8_t((seed >> 16) % uint32_t(levels));
        }
        return p;
    }
};

// The data sub-blocks behind a minimum code size at `at`: their lengths, and where the
// zero block ends.
std::vector<int> sub_block_lengths(const Bytes& file, size_t at, size_t* end) {
    // Each step skips a length byte and its data. For the bytes 3 a b c 0 from position 0 the
    // result is {3} and end is 5. If the file runs out before a zero block, end lands beyond the
    // file size and the caller's size check fails.
    std::vector<int> lengths;
    while (at < file.size() && file[at]) {
        lengths.push_back(file[at]);
        at += 1 + file[at];
    }
    *end = at + 1;
    return lengths;
}

TEST_F(GifTest, WrittenGifsDecodeWithGiflibToTheSamePixelsAndPalette) {
    // The sizes and contents drive the coder differently: noise adds table entries quickly, a flat
    // picture builds ever longer strings, and one pixel is the smallest image there is.
    const struct {
        const char* name;
        int width, height;
        Bytes pixels;
    } cases[] = {
        {"view", 600, 360, datakit::test_pixels(600, 360)},
        {"noise_fills_the_table", 300, 200, noise(300, 200, 7)},
        {"few_colours", 640, 480, noise(640, 480, 9, 3)},
        {"flat", 640, 480, Bytes(640 * 480, 17)},
        {"one_pixel", 1, 1, Bytes{200}},
        {"small", 3, 2, Bytes{1, 2, 3, 4, 5, 6}},
    };
    const Bytes palette = datakit::test_palette();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = game_write(c.width, c.height, palette, c.pixels);
        const Decoded d = giflib_read(file);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.version, "GIF87a");
        EXPECT_EQ(d.width, c.width);
        EXPECT_EQ(d.height, c.height);
        EXPECT_EQ(d.images, 1);
        EXPECT_EQ(d.palette, palette);
        EXPECT_EQ(d.pixels, c.pixels);
        // The fixed choices: a global table of 256, code size 8, blocks of at most 254.
        EXPECT_EQ(file[10], 0xE7);
        // Signature and screen descriptor take 13 bytes and the table 768, so the image descriptor
        // starts at 781. Its flag byte is at 790, where zero means no local table and no
        // interlacing, and the code size follows at 791.
        EXPECT_EQ(file[13 + 768], ',');
        EXPECT_EQ(file[13 + 768 + 9], 0);
        EXPECT_EQ(file[13 + 768 + 10], 8);
        size_t end = 0;
        for (int n : sub_block_lengths(file, 13 + 768 + 11, &end)) EXPECT_LE(n, 254);
        // One byte is left after the zero block, the trailer, so nothing else may follow the
        // image.
        ASSERT_EQ(end + 1, file.size());
        EXPECT_EQ(file.back(), ';');
        // And the game reads back what it wrote.
        const Read r = game_read(file);
        ASSERT_EQ(r.result, GIF_READ_OK);
        EXPECT_EQ(r.pixels, c.pixels);
        EXPECT_EQ(r.palette, palette);
    }
}

// The codes of a written image, walked as a decoder widens them: the table fills, a clear
// code follows at 12 bits, and the codes after it are 9 bits wide again.
TEST_F(GifTest, AFullTableIsClearedAndTheCodesNarrowAgain) {
    // A table fills after 3838 new entries. Escaping two clears in 60000 pixels of noise would
    // take strings far longer than noise produces.
    const Bytes file = game_write(300, 200, datakit::test_palette(), noise(300, 200, 3));
    // The sub-blocks are joined first, because a code may begin in one and end in the next.
    Bytes data;
    size_t at = 13 + 768 + 11;
    while (file[at]) {
        data.insert(data.end(), file.begin() + long(at) + 1, file.begin() + long(at) + 1 + file[at]);
        at += 1 + file[at];
    }
    size_t bit = 0;
    // Takes the next code from the stream, lowest bit first. A leading clear code of 9 bits, 256,
    // is thus a zero byte followed by a byte whose lowest bit is set.
    auto code_of = [&](int width) {
        int c = 0;
        for (int i = 0; i < width; ++i, ++bit) c |= ((data[bit / 8] >> (bit % 8)) & 1) << i;
        return c;
    };
    // Codes 0 to 255 are the colours, 256 clears and 257 ends, so the first free entry is 258 and
    // 9 bits are enough to begin with.
    int width = 9, next = 258, clears = 0, codes = 0;
    bool first = true, ended = false;
    while (bit + size_t(width) <= data.size() * 8) {
        const int c = code_of(width);
        ++codes;
        if (c == 256) {
            // The clear code that opens the stream is not counted, as no table has been filled
            // before it.
            if (codes > 1) {
                EXPECT_EQ(next, 4096) << "a clear code before the table is full";
                EXPECT_EQ(width, 12);
                ++clears;
            }
            width = 9;
            next = 258;
            first = true;
            continue;
        }
        if (c == 257) {
            ended = true;
            break;
        }
        // A code equal to next is legal: it names the string this very code completes. Anything
        // higher would refer to an entry the decoder cannot have.
        ASSERT_LE(c, next) << "code " << codes;
        // The first code after a clear adds no entry; each later one adds one until 4096, and the
        // increment takes place inside the condition. From 258, next reaches 512 after 255 codes,
        // so the 256th is read with 10 bits. At 4096 the width stays 12.
        if (!first && next < 4096 && ++next == (1 << width) && width < 12) ++width;
        first = false;
    }
    EXPECT_TRUE(ended);
    // Less than a byte remains after the end code: the padding of the last byte and no more.
    EXPECT_LT(data.size() * 8 - bit, 8u);
    EXPECT_GE(clears, 2);
}

// Files giflib writes: 89a with extensions, interlaced rows, local tables, an image
// placed inside its screen.
TEST_F(GifTest, GiflibFixturesAreReadAsStoredWithLocalTablesOverTheGlobalOne) {
    const Bytes global = datakit::test_palette();
    const int w = 16, h = 20;
    const Bytes picture = noise(w, h, 5);
    std::vector<const uint8_t*> rows;
    for (int y = 0; y < h; ++y) rows.push_back(picture.data() + y * w);
    // Interlaced rows come in the order 0, 8, 16, 4, 12, 2, 6, 10, 14, 18, then the odd ones.
    std::vector<int> order;
    // The four passes of the format, each as first row and step.
    for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
        for (int y = start; y < h; y += step) order.push_back(y);
    std::vector<const uint8_t*> interlaced;
    for (int y : order) interlaced.push_back(picture.data() + y * w);
    Bytes stream_order;
    // The expected result for the interlaced file. The reader leaves the rows as they are stored,
    // so its second row is row 8 of the picture.
    for (int y : order) stream_order.insert(stream_order.end(), picture.begin() + y * w, picture.begin() + (y + 1) * w);
    Bytes local(16 * 3);
    // Sixteen colours whose bytes run from 250 down to 203.
    for (size_t i = 0; i < local.size(); ++i) local[i] = uint8_t(250 - i);
    // Expected when both tables are present: the local one replaces the first 16 entries and the
    // other 240 keep their global colours.
    Bytes local_over_global = global;
    std::copy(local.begin(), local.end(), local_over_global.begin());
    // Expected with no global table: everything behind the 16 local entries is zero.
    Bytes local_alone(768, 0);
    std::copy(local.begin(), local.end(), local_alone.begin());
    // Limited to 16 levels so that each pixel has an entry in the local table.
    const Bytes small = noise(w, h, 5, 16);
    std::vector<const uint8_t*> small_rows;
    for (int y = 0; y < h; ++y) small_rows.push_back(small.data() + y * w);

    const struct {
        const char* name;
        Bytes file;
        int left, top;
        Bytes palette, pixels;
    } cases[] = {
        {"plain_87a", giflib_write(false, w, h, global, [&](GifFileType* g) { giflib_image(g, 0, 0, w, h, false, {}, rows); }),
         0, 0, global, picture},
        {"extensions_89a",
         giflib_write(true, w, h, global,
                      [&](GifFileType* g) {
                          // Two extensions with a single data sub-block and two with a pair of
                          // them, so the reader must follow the sub-blocks up to the zero block.
                          // The image behind them has to come out as in the plain file.
                          const uint8_t control[4] = {4, 10, 0, 0};
                          EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, control);
                          EGifPutExtension(g, COMMENT_EXT_FUNC_CODE, 5, "hello");
                          EGifPutExtensionLeader(g, APPLICATION_EXT_FUNC_CODE);
                          EGifPutExtensionBlock(g, 11, "NETSCAPE2.0");
                          const uint8_t loop[3] = {1, 0, 0};
                          EGifPutExtensionBlock(g, 3, loop);
                          // Writes the zero block. Without it the bytes that follow would be taken
                          // for more data of this extension.
                          EGifPutExtensionTrailer(g);
                          const uint8_t text[12] = {};
                          EGifPutExtensionLeader(g, PLAINTEXT_EXT_FUNC_CODE);
                          EGifPutExtensionBlock(g, 12, text);
                          EGifPutExtensionBlock(g, 2, "hi");
                          EGifPutExtensionTrailer(g);
                          giflib_image(g, 0, 0, w, h, false, {}, rows);
                      }),
         0, 0, global, picture},
        {"interlaced",
         giflib_write(false, w, h, global, [&](GifFileType* g) { giflib_image(g, 0, 0, w, h, true, {}, interlaced); }), 0, 0,
         global, stream_order},
        {"local_table_over_the_global",
         giflib_write(false, 40, 30, global, [&](GifFileType* g) { giflib_image(g, 3, 4, w, h, false, local, small_rows); }),
         3, 4, local_over_global, small},
        {"local_table_alone",
         giflib_write(true, w, h, {}, [&](GifFileType* g) { giflib_image(g, 0, 0, w, h, false, local, small_rows); }), 0, 0,
         local_alone, small},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Read r = game_read(c.file);
        ASSERT_EQ(r.result, GIF_READ_OK);
        EXPECT_EQ(r.left, c.left);
        EXPECT_EQ(r.top, c.top);
        // The size is the image's own: the 16 by 20 image placed at 3, 4 in a 40 by 30 screen
        // still reports 16 by 20.
        EXPECT_EQ(r.width, w);
        EXPECT_EQ(r.height, h);
        EXPECT_EQ(r.palette, c.palette);
        EXPECT_EQ(r.pixels, c.pixels);
    }
}

// Files the kit puts together code by code, each damaged or odd in one way.
TEST_F(GifTest, DamagedAndOddFiles) {
    using datakit::GifImageSpec;
    const Bytes pal4(12, 9);
    // Builds an image from a list of codes, each given as its value and its width in bits, so a
    // test can put in codes no proper writer would produce.
    auto image = [](int w, int h, int code_size, const std::vector<datakit::GifCode>& codes) {
        GifImageSpec s;
        s.width = w;
        s.height = h;
        s.min_code_size = code_size;
        s.data = datakit::gif_pack_codes(codes);
        return datakit::gif_image(s);
    };
    auto file = [&](const std::vector<Bytes>& blocks) { return datakit::gif_file("87a", 4, 4, pal4, blocks); };
    // Code size 2: clear 4, end 5, the first free code 6, codes of 3 bits.
    const Bytes ab = image(2, 1, 2, {{4, 3}, {1, 3}, {2, 3}, {5, 3}});
    const Bytes second = image(1, 1, 2, {{3, 3}, {5, 3}});
    Bytes truncated = file({ab});
    // Removes the trailer, the zero block and the two bytes that hold the packed codes, so the
    // file stops within the image data.
    truncated.resize(truncated.size() - 4);
    Bytes short_table = file({});
    // Leaves the 13 header bytes and 7 of the 12 table bytes.
    short_table.resize(20);
    Bytes no_trailer = file({ab});
    // The image itself is complete here, yet the read must fail and give back no blocks.
    no_trailer.pop_back();
    // Unusable codes are skipped and unfilled pixels are zero. In the first case the leading 6
    // gives nothing, 1 gives one pixel, the next 6 gives 1 1, and the fourth pixel stays 0. With
    // more data than pixels, 1, 2 and 6 already make 1 2 1 2, so the rest is dropped.
    const struct {
        const char* name;
        Bytes file;
        int result;
        Bytes pixels;
    } cases[] = {
        {"first_code_has_no_previous_string", file({image(2, 2, 2, {{6, 3}, {1, 3}, {6, 3}, {5, 3}})}), GIF_READ_OK,
         {1, 1, 1, 0}},
        {"first_code_after_a_clear", file({image(3, 1, 2, {{1, 3}, {4, 3}, {6, 3}, {2, 3}, {2, 3}, {5, 3}})}), GIF_READ_OK,
         {1, 2, 2}},
        {"code_above_the_next_free_one", file({image(2, 1, 2, {{1, 3}, {7, 3}, {2, 3}, {5, 3}})}), GIF_READ_OK, {1, 2}},
        // After code 6 the table reaches 8 and the codes are 4 bits wide.
        {"more_data_than_pixels", file({image(2, 2, 2, {{1, 3}, {2, 3}, {6, 3}, {7, 4}, {1, 4}, {5, 4}})}), GIF_READ_OK,
         {1, 2, 1, 2}},
        {"no_end_code", file({image(2, 1, 2, {{1, 3}, {2, 3}})}), GIF_READ_OK, {1, 2}},
        {"code_size_1", file({image(2, 1, 1, {{1, 2}, {0, 2}})}), GIF_READ_BAD_CODES, {}},
        {"code_size_9", file({image(2, 1, 9, {{1, 10}, {2, 10}})}), GIF_READ_BAD_CODES, {}},
        {"code_size_12", file({image(2, 1, 12, {{1, 13}, {2, 13}})}), GIF_READ_BAD_CODES, {}},
        {"stray_bytes_and_an_unknown_extension", file({Bytes{0, 7, '!', 0x42, 3, 'a', 'b', 'c', 0}, ab}), GIF_READ_OK, {1, 2}},
        {"the_last_image_is_kept", file({ab, second}), GIF_READ_OK, {3}},
        {"no_image", file({}), GIF_READ_NO_IMAGE, {}},
        {"not_a_gif", Bytes{'P', 'N', 'G', '8', '7', 'a', 0, 0}, GIF_READ_NOT_GIF, {}},
        {"short_signature", Bytes{'G', 'I'}, GIF_READ_SHORT, {}},
        {"short_colour_table", short_table, GIF_READ_SHORT, {}},
        {"short_image_data", truncated, GIF_READ_SHORT, {}},
        {"no_trailer", no_trailer, GIF_READ_SHORT, {}},
        {"larger_than_memory_allows", file({image(65535, 65535, 2, {{5, 3}})}), GIF_READ_NO_MEMORY, {}},
    };
    // The largest image would need 65535 * 65535 = 4294836225 bytes, more than a signed 32-bit
    // number holds, and must end in the memory error instead of a wrapped size.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Read r = game_read(c.file);
        EXPECT_EQ(r.result, c.result);
        if (c.result == GIF_READ_OK) {
            EXPECT_EQ(r.pixels, c.pixels);
        } else {
            EXPECT_TRUE(r.blocks_null);
        }
    }
}

// Several images in one file: only the last one's blocks are left for the caller.
TEST_F(GifTest, EarlierImagesOfAFileAreFreed) {
    const Bytes pal = datakit::test_palette();
    datakit::GifImageSpec a;
    a.width = a.height = 8;
    a.pixels = noise(8, 8, 1);
    datakit::GifImageSpec b = a;
    b.pixels = noise(8, 8, 2);
    const Bytes file = datakit::gif_file("89a", 8, 8, pal, {datakit::gif_image(a), datakit::gif_image(a), datakit::gif_image(b)});
    // Starts the block list afresh with leak tracking on, so the report covers this one read.
    MemResetForTests();
    MemInit(MEM_FLAG_LEAKS);
    const Read r = game_read(file);
    testing::internal::CaptureStdout();
    // game_read has already freed the blocks it was handed, so whatever is listed here would come
    // from the two earlier images.
    MemLeakReport();
    const std::string leaks = testing::internal::GetCapturedStdout();
    // Done ahead of the checks, because a failing ASSERT leaves the test at once and would carry
    // the tracking into the next one.
    MemResetForTests();
    ASSERT_EQ(r.result, GIF_READ_OK);
    EXPECT_EQ(r.pixels, b.pixels);
    EXPECT_EQ(leaks, "");
}

// The kit's own writer, whose slides the demo shows, against giflib.  ZUL_GOLDEN_PNG=1
// writes them as PNGs into golden-failures/ to look at.
TEST_F(GifTest, TheDemoSlidesAreWholePictures) {
    ASSERT_TRUE(datakit::build_demo(dir.string()));
    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        const std::string s = read_text_file(dir / "MISC" / ("ZULS_00" + std::to_string(n) + ".GIF"));
        const Bytes file(s.begin(), s.end());
        const datakit::FlicPicture slide = datakit::slide_picture(n);
        const Decoded d = giflib_read(file);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.version, "GIF87a");
        EXPECT_EQ(d.pixels, slide.pixels);
        const Read r = game_read(file);
        ASSERT_EQ(r.result, GIF_READ_OK);
        EXPECT_EQ(r.width, 600);
        EXPECT_EQ(r.height, 360);
        EXPECT_EQ(r.pixels, slide.pixels);
        EXPECT_EQ(r.palette, slide.palette);
        // The first 64 colours, 192 bytes, must match the system palette.
        EXPECT_TRUE(std::equal(r.palette.begin(), r.palette.begin() + 192, datakit::system_palette().begin()));
        if (std::getenv("ZUL_GOLDEN_PNG")) {
            Bytes pixels = r.pixels;
            // The view borrows the local copy for the PNG writer. It has to be null again before
            // pixels goes out of scope, or it would dangle.
            view_buffer = pixels.data();
            pal_store_range(0, 256, r.palette.data());
            write_view_png("slide_" + std::to_string(n));
            view_buffer = nullptr;
        }
    }
    // By path, in any case.
    int left, top, width, height;
    uint8_t *palette, *pixels;
    EXPECT_EQ(gif_read_file("misc\\zuls_002.gif", &left, &top, &width, &height, &palette, &pixels), GIF_READ_OK);
    MEM_FREE(palette);
    MEM_FREE(pixels);
    EXPECT_EQ(gif_read_file("MISC\\ZULS_003.GIF", &left, &top, &width, &height, &palette, &pixels), GIF_READ_NO_IMAGE);
}

// ---- numbered files and screenshots ----

class ScreenshotTest : public GifTest {
protected:
    void SetUp() override {
        GifTest::SetUp();
        // The pool size is read from here, so it is set before memblock_init.
        memory_pool.pool_size_kb = 1024;
        memblock_init();
        ASSERT_EQ(init_platform(1, 0, "", 1), 1);
        view_buffer_alloc();
        // A pattern that rises by 7 from row to row and wraps as a byte: row 1 starts at 7, and
        // row 37 at 259, stored as 3. A shifted or swapped row therefore shows up in the
        // comparison.
        for (int i = 0; i < VIEW_WIDTH * VIEW_HEIGHT; ++i) view_buffer[i] = uint8_t(i * 7 / 600);
        Bytes pal = datakit::test_palette();
        pal_set_range(0, 256, pal.data());
        user = dir / "user";
    }
    void TearDown() override {
        view_buffer_free();
        memblock_free();
        // The pool size is global, so the default is put back for the tests that follow.
        memory_pool.pool_size_kb = MEMBLOCK_DEFAULT_KB;
        GifTest::TearDown();
    }
    std::vector<std::string> user_files() const {
        std::vector<std::string> names;
        // With an error code a folder that does not exist yields an empty list instead of an
        // exception. The names are sorted because directory order is unspecified.
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(user, ec)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    Bytes user_file(const std::string& name) const {
        const std::string s = read_text_file(user / name);
        return Bytes(s.begin(), s.end());
    }
    static Bytes view() { return Bytes(view_buffer, view_buffer + VIEW_WIDTH * VIEW_HEIGHT); }
    std::filesystem::path user;
};

TEST_F(ScreenshotTest, NumbersFollowTheLargestThere) {
    // The highest number counts, not the first gap: 007 and 012 lead to 013. Case does not matter,
    // names without a number are passed over, and three digits are a minimum, so 999 is followed
    // by 1000.
    const struct {
        std::vector<std::string> there;
        const char* next;
    } cases[] = {
        {{}, "zuls_001.gif"},
        {{"zuls_007.gif", "zuls_012.gif"}, "zuls_013.gif"},
        {{"ZULS_003.GIF", "other.gif", "zuls_abc.gif"}, "zuls_004.gif"},
        {{"zuls_999.gif"}, "zuls_1000.gif"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.next);
        std::filesystem::remove_all(user);
        for (const std::string& name : c.there) put_file(user / name, "x");
        // The temporary palette and the 4 * 2 pixels live until the end of this statement, long
        // enough for the call but no longer.
        const char* written = write_numbered_gif("C:\\zuls_", 4, 2, datakit::test_palette().data(), Bytes(8, 1).data());
        ASSERT_NE(written, nullptr);
        EXPECT_EQ(std::string(written), std::string("C:\\") + c.next);
        EXPECT_TRUE(std::filesystem::exists(user / c.next));
        // Exactly one more file than before, so no temporary file stays behind.
        EXPECT_EQ(user_files().size(), c.there.size() + 1);
    }
}

// A file already under the final name stays as it is.
TEST_F(ScreenshotTest, ANewFileNeverReplacesOneThere) {
    put_file(user / "taken.gif", "keep");
    RewriteFile rw;
    std::FILE* f = rewrite_open(&rw, "C:\\taken.gif");
    ASSERT_NE(f, nullptr);
    std::fputs("new", f);
    // The commit must report failure when the name is taken, and the check below shows that the
    // rewritten text is dropped along with its temporary file.
    EXPECT_FALSE(rewrite_commit_new(&rw));
    EXPECT_EQ(read_text_file(user / "taken.gif"), "keep");
    EXPECT_EQ(user_files(), std::vector<std::string>{"taken.gif"});
}

TEST_F(ScreenshotTest, TheViewAndShownPaletteGoToTheNextFileThenTheScreenFlashes) {
    const Bytes pal = datakit::test_palette();
    // Taken before the first shot, so the difference later counts just the flashes: two uploads
    // for each of the two shots.
    const int uploads = headless_state().palette_uploads;
    const uint32_t start = headless_time();
    take_screenshot();
    take_screenshot();
    ASSERT_EQ(user_files(), (std::vector<std::string>{"zuls_001.gif", "zuls_002.gif"}));
    const Decoded d = giflib_read(user_file("zuls_001.gif"));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, 600);
    EXPECT_EQ(d.height, 360);
    EXPECT_EQ(d.pixels, view());
    EXPECT_EQ(d.palette, pal);
    // White for 10 ticks, then the palette from before.
    EXPECT_EQ(headless_state().palette_uploads, uploads + 4);
    EXPECT_GE(headless_time() - start, 2 * 330u);
    HostColour hw[256];
    headless_read_palette(hw);
    // Entry 10 starts at byte 30 of the packed palette. Finding its colour in the host's palette
    // shows that the white has been undone.
    EXPECT_EQ(hw[10].red, pal[30]);
    EXPECT_EQ(hw[10].green, pal[31]);
}

TEST_F(ScreenshotTest, TheSniperFrameIsWrittenAroundTheView) {
    // Static, so that the hook's lambda can reach it without a capture.
    static Bytes frame;
    frame.assign(640 * 480, 33);
    screenshot_hooks.sniper_frame_picture = [] { return frame.data(); };
    take_screenshot();
    // The hooks are global; left in place, this one would put the frame around later screenshots.
    screenshot_hooks = ScreenshotHooks{};
    Bytes expected(640 * 480, 33);
    // The 600 by 360 view sits centred in 640 by 480, with 20 columns at each side and 60 rows
    // above and below. Its first pixel goes to 60 * 640 + 20 = 38420.
    for (int y = 0; y < 360; ++y) std::copy(view_buffer + y * 600, view_buffer + (y + 1) * 600, expected.begin() + (y + 60) * 640 + 20);
    const Decoded d = giflib_read(user_file("zuls_001.gif"));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, 640);
    EXPECT_EQ(d.height, 480);
    EXPECT_EQ(d.pixels, expected);
}

TEST_F(ScreenshotTest, AMissingFolderOrAFullDiskIsAMessageAndLeavesNoFile) {
    // Takes one screenshot that must fail, and checks for the message on standard output and for
    // an unchanged palette.
    const auto check_failure = [&](const char* what) {
        SCOPED_TRACE(what);
        const int uploads = headless_state().palette_uploads;
        testing::internal::CaptureStdout();
        take_screenshot();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("Could not write a screenshot"), std::string::npos) << out;
        EXPECT_EQ(headless_state().palette_uploads, uploads);  // no flash
    };
    // The per-user folder cannot be made: a file stands where it would go.
    put_file(dir / "plain", "x");
    setenv("ZUL_USER_DIR", (dir / "plain" / "zul").c_str(), 1);
    check_failure("missing folder");
    // Points back to the usual folder, so that the next failure can come from the file size alone.
    setenv("ZUL_USER_DIR", user.c_str(), 1);

    // The disk fills after a few hundred bytes.
    std::filesystem::create_directories(user);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Writing past the limit raises this signal, which ends the process by default. Ignored, it
    // lets the write fail with an error the game can handle.
    signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Signature, table, image descriptor and code size take 792 bytes, so the limit falls within
    // the image data. Lowering just the soft limit allows it to be raised again afterwards.
    small.rlim_cur = 900;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    check_failure("full disk");
    // The limit goes back up before the signal gets its default action again, so no write in
    // between can end the test program.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, SIG_DFL);
    // The file begun before the failure must be gone as well.
    EXPECT_EQ(user_files(), std::vector<std::string>{});
}

// The screenshot key of the main loop reaches it once it is installed.
TEST_F(ScreenshotTest, TheScreenshotKeyWritesAFile) {
    gifread_install();
    keys_init();
    // A step that does nothing, so the pass exercises the key handling without a level being
    // loaded.
    game_modes[MODE_LEVEL].step = [] { return 0; };
    game_state.game_mode = MODE_LEVEL;
    game_state.hot_keys = 1;
    game_state.dev_letter_l = 1;
    // Press and release are both queued before the single pass, so the key must register even
    // though it is already up again when the pass acts on it.
    headless_post({HostMsg::KeyDown, 0, host_key_lparam(33, false)});
    headless_post({HostMsg::KeyUp, 0, host_key_lparam(33, false)});
    game_loop_pass();
    EXPECT_EQ(user_files(), std::vector<std::string>{"zuls_001.gif"});
}

}  // namespace
