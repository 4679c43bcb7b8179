// The FLIC animation player: FLI (0xAF11) and FLC (0xAF12) files decoded one frame per
// call into an 8-bit image the caller owns, with every colour chunk uploaded to the
// display at once.  The player keeps no clock; the caller asks for each frame.
//
// A player decodes from a file through the shared 128 KB frame buffer, from a whole file
// image in memory, or from a file loaded into memory piece by piece while the animation
// stands on its first frame.
//
// Every frame, chunk and offset must lie inside the file (or the memory image); runs,
// skips and copies are clipped to their row, the image and their chunk.
//
// Calling order: clear the record, open, set image and pitch, then once per shown frame
// flic_next_frame until flic_finished says 1 (a looping player: for as long as it is
// wanted), then flic_close and flic_forget_buffer.  A player that returns a negative
// result from flic_next_frame has stopped in the middle of its file and never finishes:
// the caller ends the animation on any negative result.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr uint16_t FLI_MAGIC = 0xAF11;
constexpr uint16_t FLC_MAGIC = 0xAF12;
constexpr uint16_t FLIC_FRAME_MAGIC = 0xF1FA;

constexpr uint32_t FLIC_HEADER_SIZE = 128;
constexpr uint32_t FLIC_FRAME_HEADER_SIZE = 16;
constexpr uint32_t FLIC_CHUNK_HEADER_SIZE = 6;
// File mode reads each frame whole into the frame buffer; a larger frame is refused.
constexpr uint32_t FLIC_FRAME_BUFFER_SIZE = 0x20000;
// Piece-by-piece loading reads this much per call.
constexpr uint32_t FLIC_PIECE_SIZE = 0x10000;
constexpr int FLIC_NAME_SIZE = 260;

// The largest picture a player opens: the callers decode into the 600x360 picture of
// the view (pitch 600); a larger animation is refused at open.
constexpr uint32_t FLIC_IMAGE_WIDTH = 600;
constexpr uint32_t FLIC_IMAGE_HEIGHT = 360;

enum : uint16_t {  // chunk types
    FLIC_COLOR_256 = 4,
    FLIC_DELTA_FLC = 7,
    FLIC_COLOR_64 = 11,
    FLIC_DELTA_FLI = 12,  // skipped
    FLIC_BLACK = 13,      // skipped
    FLIC_BYTE_RUN = 15,
    FLIC_COPY = 16,
    FLIC_PSTAMP = 18,  // skipped
};

enum : uint32_t {  // FlicPlayer flags
    FLIC_LOOP = 1u << 0,
    FLIC_IN_MEMORY = 1u << 1,  // the whole file is (or is being) held in memory
    FLIC_LOADING = 1u << 2,    // still being loaded piece by piece
};

enum : int {  // results
    FLIC_OK = 0,
    FLIC_ERR_FILE = -1,    // the file does not open, or a file-mode frame over 128 KB
    FLIC_ERR_HEADER = -2,  // not a FLI or FLC file
    FLIC_ERR_DATA = -3,    // a damaged frame, chunk or offset
    FLIC_ERR_MEMORY = -4,  // no frame buffer
    FLIC_ERR_CHUNK = -5,   // a chunk type this player does not know
};

struct FlicPlayer;
// A chunk decoder gets the chunk's data behind its 6-byte header and that data's size.
using FlicChunkHandler = void (*)(FlicPlayer* player, const uint8_t* data, uint32_t size);
// In this order: COLOR_256, COLOR_64, DELTA_FLC, BYTE_RUN, COPY.
constexpr int FLIC_HANDLERS = 5;

struct FlicPlayer {
    std::FILE* file;  // null for a player opened from memory, and after flic_close
    char name[FLIC_NAME_SIZE];
    // In memory: the header of the next frame; file mode: the frame buffer.
    const uint8_t* frame_ptr;
    // File mode: the frame buffer; piece by piece: where the next piece goes.
    uint8_t* load_ptr;
    int32_t load_left;  // piece by piece: bytes still counted as unread
    uint32_t file_size;
    uint32_t frame_count;
    uint32_t width;
    uint32_t height;
    uint32_t frame_ms;  // FLI: speed x 1000 / 70; FLC: the header's speed
    uint32_t frame_no;  // frames decoded since the start or the last loop back
    uint32_t frame_ms_copy;
    uint32_t first_frame;  // file offset of frame 1
    uint32_t loop_frame;   // file offset a looping player returns to
    uint32_t flags;
    uint8_t* image;  // set by the caller after opening: at least height rows of pitch bytes
    int32_t pitch;
    uint8_t palette[768];
    FlicChunkHandler handlers[FLIC_HANDLERS];
    // The whole file image of the in-memory modes, which every frame must lie inside.
    const uint8_t* data;
    uint32_t data_size;
};

// The frame buffer of file mode, or the whole file image of the in-memory modes; shared
// by every player, so only one decodes from memory at a time.  Its size is kept so that
// file mode reuses it only when a whole frame buffer fits.  Emptying the level area
// forgets it.
extern uint8_t* flic_buffer;
extern uint32_t flic_buffer_size;

constexpr int FLIC_HANDLER_SETS = 1;
extern const FlicChunkHandler flic_chunk_handlers[FLIC_HANDLER_SETS][FLIC_HANDLERS];

// image holds the whole file, size bytes.  0, -2 (not a FLIC; the player is partly
// filled) or -3 (frame offsets outside the image, or a picture larger than the limit).
int flic_open_memory(uint8_t* image, uint32_t size, FlicPlayer* player, int handler_set);
// Opens through the data folder.  With FLIC_IN_MEMORY in flags the whole file goes into
// the overlay area, loaded piece by piece by the following calls.  0, -1, -2, -3 or -4;
// the stream is closed on every failure.
int flic_open_file(const char* name, FlicPlayer* player, int handler_set, uint32_t flags);
// One step: 0, -1, -3 or -5 (see the results above).
int flic_next_frame(FlicPlayer* player);
int flic_finished(const FlicPlayer* player);
void flic_close(FlicPlayer* player);
void flic_forget_buffer();

void flic_color_256(FlicPlayer* player, const uint8_t* data, uint32_t size);
void flic_color_64(FlicPlayer* player, const uint8_t* data, uint32_t size);
void flic_delta_flc(FlicPlayer* player, const uint8_t* data, uint32_t size);
void flic_byte_run(FlicPlayer* player, const uint8_t* data, uint32_t size);
void flic_copy(FlicPlayer* player, const uint8_t* data, uint32_t size);
