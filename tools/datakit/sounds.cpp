/*
 * Synthesises short sounds, wraps them as RIFF wave files and packs those into named banks. The
 * synth functions start from blank and pass values between -1 and 1 to put_sample, which scales
 * them to 8 or 16 bits. wave_file turns a sound into file bytes, and sound_bank lists names,
 * flags, volumes, offsets and sizes ahead of the data. Even the noise comes from a fixed seed, so
 * the same arguments give the same sound.
 */
#include "datakit/sounds.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "datakit/resources.h"

namespace datakit {

namespace {

constexpr double TWO_PI = 6.283185307179586;

void put_sample(PcmSound& s, double v) {
    // Clamped first, since a louder value would wrap when cast. 8-bit samples are unsigned around
    // 128, so -1 gives 1 and 1 gives 255; 16-bit ones are signed and reach 32767 either way.
    if (v > 1.0) v = 1.0;
    if (v < -1.0) v = -1.0;
    if (s.bits == 8) {
        put_u8(s.samples, uint8_t(std::lround(128.0 + v * 127.0)));
    } else {
        put_u16(s.samples, uint16_t(int16_t(std::lround(v * 32767.0))));
    }
}

PcmSound blank(int channels, int rate, int bits) {
    // put_sample treats any width but 8 as 16, so other widths are turned away here.
    if (bits != 8 && bits != 16) throw std::invalid_argument("bits must be 8 or 16");
    PcmSound s;
    s.channels = channels;
    s.rate = rate;
    s.bits = bits;
    return s;
}

int frames_of(double seconds, int rate) { return int(std::lround(seconds * rate)); }

}  // namespace

Bytes wave_file(const PcmSound& sound, WaveLayout layout) {
    // Bytes in one frame, a sample for each channel: 16-bit stereo gives 2 * 16 / 8 = 4. It must
    // not be 0, as the fact chunk divides by it.
    const uint16_t align = uint16_t(sound.channels * sound.bits / 8);
    const bool extended = layout != WaveLayout::Plain;
    Bytes fmt;
    put_u16(fmt, 1);  // PCM
    put_u16(fmt, uint16_t(sound.channels));
    put_u32(fmt, uint32_t(sound.rate));
    put_u32(fmt, uint32_t(sound.rate) * align);
    put_u16(fmt, align);
    put_u16(fmt, uint16_t(sound.bits));
    // This word makes the fmt chunk 18 bytes long instead of 16.
    if (extended) put_u16(fmt, 0);  // no extra format bytes
    Bytes body;
    for (char c : std::string("WAVE")) put_u8(body, uint8_t(c));
    for (char c : std::string("fmt ")) put_u8(body, uint8_t(c));
    put_u32(body, uint32_t(fmt.size()));
    put_bytes(body, fmt);
    if (layout == WaveLayout::ExtendedFact) {
        for (char c : std::string("fact")) put_u8(body, uint8_t(c));
        put_u32(body, 4);
        // Counted in frames, not bytes: 176 bytes of 16-bit stereo are 44.
        put_u32(body, uint32_t(sound.samples.size() / align));
    }
    for (char c : std::string("data")) put_u8(body, uint8_t(c));
    // This size leaves out the pad byte, while the RIFF size below counts it with the rest of the
    // body.
    put_u32(body, uint32_t(sound.samples.size()));
    put_bytes(body, sound.samples);
    if (sound.samples.size() % 2) put_u8(body, 0);  // chunks are padded to even sizes
    Bytes out;
    for (char c : std::string("RIFF")) put_u8(out, uint8_t(c));
    put_u32(out, uint32_t(body.size()));
    put_bytes(out, body);
    return out;
}

// A sound whose name is already in the bank replaces that entry in place, so the others keep their
// positions; a new name goes to the end. If sounds repeats a name, the last one stays.
void bank_put(std::vector<BankEntry>& bank, std::vector<BankEntry> sounds) {
    for (BankEntry& sound : sounds) {
        auto same = std::find_if(bank.begin(), bank.end(), [&](const BankEntry& e) { return e.name == sound.name; });
        if (same != bank.end())
            *same = std::move(sound);
        else
            bank.push_back(std::move(sound));
    }
}

PcmSound pcm8(int rate, const Bytes& samples) {
    PcmSound s = blank(1, rate, 8);
    s.samples = samples;
    return s;
}

PcmSound synth_tone(double hz, double seconds, int rate, int bits, int amplitude) {
    PcmSound s = blank(1, rate, bits);
    const int n = frames_of(seconds, rate);
    // amplitude is on the 16-bit scale for both widths, so 32767 is full volume in 8 bits too.
    for (int i = 0; i < n; ++i) put_sample(s, amplitude / 32767.0 * std::sin(TWO_PI * hz * i / rate));
    return s;
}

PcmSound synth_click(int rate, int bits) {
    PcmSound s = blank(1, rate, bits);
    // Over 0.06 seconds the decay reaches exp(-4.8), under one hundredth, so the click ends near
    // silence.
    const int n = frames_of(0.06, rate);
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        put_sample(s, 0.4 * std::exp(-t * 80.0) * std::sin(TWO_PI * 1800.0 * t));
    }
    return s;
}

PcmSound synth_burst(double seconds, int rate, int bits) {
    PcmSound s = blank(1, rate, bits);
    const int n = frames_of(seconds, rate);
    uint32_t seed = 0x1234567u;  // the same noise every time
    double low = 0.0;
    for (int i = 0; i < n; ++i) {
        // Unsigned arithmetic wraps at 32 bits, which this generator relies on. The 16 bits taken
        // from the middle map 0 to -1 and 65535 to just under 1.
        seed = seed * 1103515245u + 12345u;
        const double white = double((seed >> 8) & 0xFFFF) / 32768.0 - 1.0;
        low += (white - low) * 0.2;  // a little darker than white noise
        // A fraction of the whole length, not seconds, so a burst of any length fades to about
        // exp(-5).
        const double t = double(i) / n;
        put_sample(s, 0.9 * low * std::exp(-t * 5.0) * 2.0);
    }
    return s;
}

PcmSound synth_chord(double seconds, int rate, int bits) {
    PcmSound s = blank(1, rate, bits);
    const int n = frames_of(seconds, rate);
    // Whole cycles of each tone in the loop, so its end meets its start.
    const double base = std::round(220.0 * seconds) / seconds;
    // Over 4 seconds 277.18 Hz makes 1108.72 cycles; rounded to 1109, that is 277.25 Hz.
    const double third = std::round(277.18 * seconds) / seconds;
    const double fifth = std::round(329.63 * seconds) / seconds;
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        // One swell per loop, so the loudness meets at the ends too. Three tones at 0.14 add up to
        // 0.42 at most, clear of the clamp.
        const double swell = 0.75 + 0.25 * std::sin(TWO_PI * t / seconds);
        put_sample(s, 0.14 * swell * (std::sin(TWO_PI * base * t) + std::sin(TWO_PI * third * t) +
                                     std::sin(TWO_PI * fifth * t)));
    }
    return s;
}

PcmSound synth_stereo_tone(double hz, double seconds, int rate, int bits) {
    PcmSound s = blank(2, rate, bits);
    const int n = frames_of(seconds, rate);
    for (int i = 0; i < n; ++i) {
        // Samples alternate between the channels, left first. The right one runs at 1.5 times the
        // frequency, which tells the two apart.
        put_sample(s, 0.4 * std::sin(TWO_PI * hz * i / rate));
        put_sample(s, 0.4 * std::sin(TWO_PI * hz * 1.5 * i / rate));
    }
    return s;
}

Bytes raw_block(const Bytes& contents) {
    Bytes out;
    put_u32(out, 0);
    put_bytes(out, contents);
    return out;
}

Bytes sound_bank(const std::string& file_name, const std::vector<BankEntry>& entries) {
    Bytes contents = name_head(file_name);
    put_u32(contents, uint32_t(entries.size()));
    uint64_t at = bank_data_start(entries.size()) - 4;
    for (const BankEntry& e : entries) {
        put_name(contents, e.name, BANK_NAME_SIZE);
        put_u16(contents, e.flags);
        put_u16(contents, e.volume);
        // at is 64-bit so that this sum can pass 32 bits and be caught before the cast cuts it
        // down.
        if (at + e.data.size() > 0xFFFFFFFFu) throw std::invalid_argument("bank over 4 GB");
        put_u32(contents, uint32_t(at));
        put_u32(contents, uint32_t(e.data.size()));
        at += e.data.size();
    }
    // Same order as the loop above, which the stored offsets rest on.
    for (const BankEntry& e : entries) put_bytes(contents, e.data);
    return blob(contents);
}

bool write_sound_bank(const std::string& path, const std::vector<BankEntry>& entries) {
    return write_file(path, sound_bank(base_name(path), entries));
}

}  // namespace datakit

namespace datakit {

bool write_sound_seed_corpus(const std::string& dir) {
    bool ok = true;
    auto put = [&](const std::string& name, const Bytes& data) {
        // The write comes before the test of ok, so one failure does not keep the rest from being
        // tried.
        ok = write_file(dir + "/" + name, data) && ok;
    };
    const PcmSound mono8 = synth_tone(440, 0.005, 8000, 8);
    const PcmSound stereo16 = synth_stereo_tone(300, 0.004, 11025, 16);
    put("wave/plain8", wave_file(mono8, WaveLayout::Plain));
    put("wave/extended8", wave_file(mono8, WaveLayout::Extended));
    put("wave/fact16", wave_file(stereo16, WaveLayout::ExtendedFact));
    put("wave/plain16", wave_file(stereo16, WaveLayout::Plain));
    put("wave/click", wave_file(synth_click(8000, 16)));

    const Bytes small = wave_file(mono8);
    const std::vector<BankEntry> entries = {
        {"CLICK", 0, 0x7FFF, small},
        {"SONG", BANK_LOOP | BANK_MUSIC, 0x4000, wave_file(stereo16, WaveLayout::ExtendedFact)},
        {"K_SLIDE", BANK_RAW, 0, raw_block({1, 2, 3, 4, 5, 6, 7, 8})},
        {"TWELVECHARSX", 0, 100, wave_file(mono8, WaveLayout::Extended)},
    };
    put("sni/bank", sound_bank("FUZZ.SNI", entries));
    put("sni/one", sound_bank("FUZZ.SNI", {entries[0]}));
    put("sni/empty", sound_bank("FUZZ.SNI", {}));
    // K_SURF holds only two bytes, less than the 32-bit word raw_block puts in front of K_SLIDE's
    // data.
    put("sni/raw", sound_bank("FUZZ.SNI", {entries[2], {"K_SURF", BANK_RAW, 0, {1, 2}}}));
    return ok;
}

bool build_demo_sounds(const std::string& dir) {
    // The song is flagged to loop, which works without a jump because synth_chord fits whole
    // cycles into its 4 seconds.
    return write_sound_bank(dir + "/MISC/ZULSOUND.SNI",
                            {
                                {"OPTSONG", BANK_LOOP | BANK_MUSIC, 0x7FFF, wave_file(synth_chord(4.0))},
                                {"OPTBUTT", 0, 0x7FFF, wave_file(synth_click())},
                            });
}

}  // namespace datakit
