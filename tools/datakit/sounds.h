// Sound files: RIFF WAVE images in the three header layouts the game reads, sound banks
// (.SNI, and the level's overlay-sound file .SNO, which has the same layout) with samples
// and raw data blocks, and a few short sounds synthesized here.
#pragma once

#include <string>
#include <vector>

#include "datakit/bytes.h"

namespace datakit {

// Where the samples begin: a 16-byte format chunk (data size at 40, samples at 44), an
// 18-byte one (size at 42, samples at 46), or an 18-byte one followed by a "fact" chunk
// (size at 54, samples at 58).
enum class WaveLayout { Plain, Extended, ExtendedFact };

struct PcmSound {
    int channels = 1;
    int rate = 22050;
    int bits = 16;
    Bytes samples;  // interleaved frames: 8-bit unsigned or 16-bit signed little-endian
};

Bytes wave_file(const PcmSound& sound, WaveLayout layout = WaveLayout::Plain);
// 8-bit mono samples as they are.
PcmSound pcm8(int rate, const Bytes& samples);

// Synthesized sounds, mono at rate in 8 or 16 bits.  amplitude is of the 16-bit range.
PcmSound synth_tone(double hz, double seconds, int rate = 22050, int bits = 16, int amplitude = 12000);
// A tone that falls off fast: a button click.
PcmSound synth_click(int rate = 22050, int bits = 16);
// Noise that decays: an explosion.
PcmSound synth_burst(double seconds, int rate = 22050, int bits = 8);
// A slow chord of three tones that loops without a seam: background music.
PcmSound synth_chord(double seconds, int rate = 22050, int bits = 16);
// Stereo: a tone on the left, a fifth above it on the right.
PcmSound synth_stereo_tone(double hz, double seconds, int rate = 22050, int bits = 16);

constexpr uint16_t BANK_LOOP = 0x0001;
constexpr uint16_t BANK_MUSIC = 0x0002;
constexpr uint16_t BANK_RAW = 0x8000;
constexpr size_t BANK_NAME_SIZE = 12;
constexpr size_t BANK_ENTRY_SIZE = 24;
// Offset in the file of the first entry's data: size prefix, header, count, directory.
constexpr size_t bank_data_start(size_t count) { return 4 + 16 + 4 + BANK_ENTRY_SIZE * count; }

struct BankEntry {
    std::string name;  // at most 12 characters; exactly 12 are stored without a NUL
    uint16_t flags = 0;
    uint16_t volume = 0x7FFF;
    Bytes data;  // a WAVE image, or a raw block (its first 4 bytes are skipped by the game)
};
// Each of sounds into bank: in the place of an entry of its name, else at the end.
void bank_put(std::vector<BankEntry>& bank, std::vector<BankEntry> sounds);
// A raw block: 4 bytes the game skips, then contents.
Bytes raw_block(const Bytes& contents);

// The whole file: the size prefix, the 16-byte header naming file_name, the count, the
// directory and the data in order.  Offsets count from the byte after the size prefix.
Bytes sound_bank(const std::string& file_name, const std::vector<BankEntry>& entries);
bool write_sound_bank(const std::string& path, const std::vector<BankEntry>& entries);

}  // namespace datakit

namespace datakit {

// Seeds of the sound fuzz targets: dir/wave (WAVE images in every layout and format) and
// dir/sni (banks with samples and raw blocks, as banks and as overlay-sound files).
bool write_sound_seed_corpus(const std::string& dir);

// The demo data set's sound banks: MISC\ZULSOUND.SNI, the sound options screen's bank.
bool build_demo_sounds(const std::string& dir);

}  // namespace datakit
