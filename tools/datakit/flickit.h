// FLIC animations: the FLC and FLI headers, frames, every chunk the game's player decodes,
// and an encoder that picks those chunks from a sequence of pictures, so that the player
// shows the pictures again pixel for pixel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datakit/bytes.h"

namespace datakit {

constexpr uint16_t FLIC_KIT_FLI = 0xAF11;
constexpr uint16_t FLIC_KIT_FLC = 0xAF12;
constexpr uint16_t FLIC_KIT_FRAME = 0xF1FA;

// Chunk types.
constexpr uint16_t FLIC_CHUNK_COLOUR_256 = 4;
constexpr uint16_t FLIC_CHUNK_DELTA_FLC = 7;
constexpr uint16_t FLIC_CHUNK_COLOUR_64 = 11;
constexpr uint16_t FLIC_CHUNK_DELTA_FLI = 12;
constexpr uint16_t FLIC_CHUNK_BLACK = 13;
constexpr uint16_t FLIC_CHUNK_BYTE_RUN = 15;
constexpr uint16_t FLIC_CHUNK_COPY = 16;
constexpr uint16_t FLIC_CHUNK_PSTAMP = 18;

// One palette packet: skip entries, then the colours (1 to 256 RGB triples; 256 is
// stored as a count of 0).
struct FlicColourPacket {
    uint8_t skip;
    Bytes rgb;
};
// Colour chunk data: the packet count, then the packets.  six_bit stores each channel
// as v >> 2 (COLOR_64).
Bytes flic_colour_data(const std::vector<FlicColourPacket>& packets, bool six_bit);
// The packets that turn palette before into after (768 bytes each), one per run of
// changed entries; an empty before gives all 256 as one packet.  six_bit compares the
// levels COLOR_64 keeps.
std::vector<FlicColourPacket> flic_colour_changes(const Bytes& before, const Bytes& after, bool six_bit);

// BYTE_RUN data: per row a packet-count byte, runs of 3 or more equal pixels and literal
// stretches, neither longer than 127.
Bytes flic_byte_run_data(int width, int height, const Bytes& pixels);
// DELTA_FLC data from two pictures: row-skip words, packets of a column skip (stretches
// over 255 pixels get packets of skip 255 that write nothing) and copies or repeats of
// pixel pairs; in an odd-width row the last column goes in the last-pixel word.
Bytes flic_delta_data(int width, int height, const Bytes& before, const Bytes& after);
// COPY data: the pixels as they stand.
Bytes flic_copy_data(int width, int height, const Bytes& pixels);

// A chunk: its 6-byte header and the data.
Bytes flic_chunk(uint16_t type, const Bytes& data);
// A frame: its 16-byte header and the chunks; with pad_to, a PSTAMP chunk at the end
// makes the frame exactly pad_to bytes (throws when that cannot be done).
Bytes flic_frame(const std::vector<Bytes>& chunks, uint32_t pad_to = 0);

struct FlicHeader {
    bool fli;     // FLI (speed in 1/70 s), else FLC (speed in ms)
    int frames;   // the frame count, not counting a ring frame
    int width;
    int height;
    uint32_t speed;
};
// The file: the 128-byte header (FLC: frame 1 at 128, frame 2 right behind it) and the
// frames in order.
Bytes flic_file(const FlicHeader& header, const std::vector<Bytes>& frames);

struct FlicPicture {
    Bytes pixels;   // width x height
    Bytes palette;  // 768 bytes of 8-bit levels
};
// Which pixel chunk the encoder writes: the smallest, or always one kind (a delta needs
// a picture before it: the first frame then takes a BYTE_RUN).
enum class FlicPixels { Best, Copy, ByteRun, Delta };
struct FlicOptions {
    bool fli = false;
    uint32_t speed = 66;
    bool ring = true;  // a last frame that turns the last picture back into the first
    FlicPixels pixels = FlicPixels::Best;
};
// Frame by frame: a colour chunk when the palette changes (all of it in the first frame),
// a pixel chunk when the pixels change.  FLI files take COLOR_64 and never a delta.
std::vector<Bytes> flic_encode_frames(int width, int height, const std::vector<FlicPicture>& pictures,
                                      const FlicOptions& options);
Bytes flic_encode(int width, int height, const std::vector<FlicPicture>& pictures, const FlicOptions& options);

// The levels a COLOR_64 chunk brings back from 8-bit levels: (v >> 2) widened again.
Bytes flic_six_bit_palette(const Bytes& palette);

// Pictures for tests, seeds and benchmarks: a pattern that moves a few pixels a frame
// over a background with flat stretches, and a palette whose colours 100-140 turn.
std::vector<FlicPicture> flic_test_pictures(int width, int height, int count);

// The fuzz target's input: a mode byte (bits 0-1: 0 from memory, 1 from the file, 2 the
// file loaded piece by piece; bit 2 loop), then the file.
Bytes flic_fuzz_input(uint8_t mode, const Bytes& file);
bool write_flic_seeds(const std::string& dir);

}  // namespace datakit
