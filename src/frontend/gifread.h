// GIF files: a lenient reader for the slide show and a GIF87a writer for screenshots.
//
// The reader takes any "GIF" signature, drops the GIF89a extension blocks, passes over
// stray bytes between blocks, stores interlaced rows in the order they come and keeps
// the last image of a file.  The writer always writes one 8-bit image with a 256-colour
// global table.
#pragma once

#include <cstdint>
#include <cstdio>

enum : int {  // gif_read results
    GIF_READ_OK = 0,
    GIF_READ_SHORT = 1,       // a read came up short
    GIF_READ_NOT_GIF = 2,     // the first three bytes are not "GIF"
    GIF_READ_BAD_CODES = 3,   // an image's minimum code size is outside 2..8
    GIF_READ_NO_MEMORY = 4,   // no memory for the tables, palette or pixels
    GIF_READ_NO_IMAGE = -1,   // the trailer came without an image (gif_read_file: no file)
};

// Larger images are refused as GIF_READ_NO_MEMORY.
constexpr uint32_t GIF_MAX_PIXELS = 4096 * 4096;

// Reads one image from a file open for binary reading (the caller closes it).  On
// success the palette (768 bytes) and pixels (width x height, rows top down) are new
// blocks of the memory manager that the caller frees with MemFree; on any other result
// both are null.
int gif_read(std::FILE* f, int* left, int* top, int* width, int* height, uint8_t** palette, uint8_t** pixels);
int gif_read_file(const char* path, int* left, int* top, int* width, int* height, uint8_t** palette,
                  uint8_t** pixels);

// Writes one image; false when a write failed.
bool gif_write(std::FILE* f, int width, int height, const uint8_t* palette, const uint8_t* pixels);
// The LZW data of count pixels in sub-blocks of at most 254 bytes, without the zero block
// that ends them; false when a write failed.
bool gif_compress(std::FILE* f, const uint8_t* pixels, uint32_t count);

// Writes <prefix><number>.gif with the number one above the largest any such file has
// (zero-padded to 8 - length of the prefix's name digits).  The prefix may begin with a
// folder ("C:\zuls_").  The file appears whole or not at all and never replaces one that
// is there.  Returns the game path written (valid until the next call), or null.
const char* write_numbered_gif(const char* prefix, int width, int height, const uint8_t* palette,
                               const uint8_t* pixels);

// What the screenshot needs from modules not built yet (null: none).
struct ScreenshotHooks {
    // The 640x480 sniper-scope frame while it is up, else null.
    uint8_t* (*sniper_frame_picture)();
};
extern ScreenshotHooks screenshot_hooks;

// The screenshot key: the view (or the sniper frame around it) and the shown palette as
// the next "C:\zuls_NNN.gif" in the per-user folder, then a white flash; a file that
// cannot be written is reported on the message screen instead.
void take_screenshot();

// Puts take_screenshot into the main loop's table.
void gifread_install();
