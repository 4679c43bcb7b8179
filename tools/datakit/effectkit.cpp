#include "datakit/effectkit.h"

#include <algorithm>
#include <cmath>

#include "datakit/textures.h"

namespace datakit {

namespace {

// Ramps of the scene colours (16 shades each from 64).
constexpr int GREY = 64 + 16 * 10, ORANGE = 64 + 16 * 6, YELLOW = 64 + 16 * 3, CYAN = 64 + 16 * 8, WHITE = 64 + 16 * 4;

uint8_t shade(int ramp, double s) { return uint8_t(ramp + std::clamp(int(s), 0, 15)); }

// A puff that swells and thins out over its frames: dense and dark at first, wide and
// patchy at the end; 0 (see-through) around it.
Bytes puff(int side, int frames, int ramp) {
    return sprite_strip(side, frames, [=](int k, int x, int y) -> uint8_t {
        const double t = frames > 1 ? double(k) / (frames - 1) : 0.0;
        const double c = (side - 1) / 2.0, r = side * (0.32 + 0.18 * t);
        const double d = std::hypot(x - c, y - c);
        if (d > r) return 0;
        const uint32_t n = texel_hash(uint32_t((k * side + y) * side + x));
        if (double(n % 100) < 100.0 * t * 0.6 * (d / r + 0.3)) return 0;
        return shade(ramp, 4 + 9 * t + 3 * (1.0 - d / r));
    });
}

// A flame that flares and dies down: a yellow core in an orange rim.
Bytes flame(int side, int frames) {
    return sprite_strip(side, frames, [=](int k, int x, int y) -> uint8_t {
        const double t = frames > 1 ? double(k) / (frames - 1) : 0.0;
        const double c = (side - 1) / 2.0, r = side * 0.5 * (0.9 - 0.6 * t);
        const double d = std::hypot(x - c, y - c);
        if (d > r) return 0;
        if ((texel_hash(uint32_t(k * 131 + y * side + x)) & 7) < uint32_t(t * 5)) return 0;
        return d < r * 0.45 ? shade(YELLOW, 15 - 6 * t) : shade(ORANGE, 13 - 8 * t - 4 * d / r);
    });
}

// A bubble: a thin rim with a light spot; it wobbles a little from frame to frame.
Bytes bubble(int side, int frames, bool popping) {
    return sprite_strip(side, frames, [=](int k, int x, int y) -> uint8_t {
        const double c = (side - 1) / 2.0;
        const double wobble = popping ? 0.0 : 0.04 * std::sin(k * 1.7);
        const double r = popping ? side * (0.3 + 0.05 * k) : side * (0.42 + wobble);
        const double dx = (x - c) * (1.0 + wobble), dy = (y - c) * (1.0 - wobble);
        const double d = std::hypot(dx, dy);
        if (popping) {
            // The rim breaks into drops flying apart.
            const double a = std::atan2(dy, dx);
            const bool drop = std::fabs(d - r) < 1.0 && std::fmod(a + 3.2 + k * 0.3, 1.05) < 0.45;
            return drop ? shade(CYAN, 14 - 2 * k) : 0;
        }
        if (std::hypot(x - c * 0.7, y - c * 0.7) < side * 0.1) return shade(WHITE, 15);
        return std::fabs(d - r) < 0.9 ? shade(CYAN, 12) : 0;
    });
}

// The seekers' ribbon: u across it (bright in the middle), v along it in three thirds:
// the fading tail, the body and the bright head.
Bytes ribbon() {
    Bytes out(16 * 48);
    for (int v = 0; v < 48; ++v)
        for (int u = 0; u < 16; ++u) {
            const double across = 1.0 - std::fabs(u - 7.5) / 8.0;
            const double along = v < 16 ? v / 16.0 : v < 32 ? 1.0 : 1.2;
            out[size_t(v) * 16 + u] = shade(CYAN, 2 + 13 * across * std::min(along, 1.0) + (v >= 32 ? 2 : 0));
        }
    return out;
}

constexpr int SOUND_RATE = 11025;

// A whine that falls from hz and dies away: a shot glancing off a wall.
Bytes whine(double hz, double seconds) {
    const int n = int(seconds * SOUND_RATE);
    Bytes out(static_cast<size_t>(n));
    double phase = 0.0;
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / n;
        phase += 2.0 * 3.14159265358979 * hz * (1.0 - 0.55 * t) / SOUND_RATE;
        const double v = std::sin(phase) * std::exp(-t * 4.0) * (1.0 - std::exp(-double(i) / 40.0));
        out[size_t(i)] = uint8_t(128 + int(v * 90.0));
    }
    return out;
}

// A dull knock: low and short, with a little grit.
Bytes knock() {
    const int n = SOUND_RATE / 12;
    Bytes out(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / n;
        const double grit = double(int(texel_hash(uint32_t(i)) % 21) - 10) / 10.0;
        const double v = (std::sin(2.0 * 3.14159265358979 * 140.0 * i / SOUND_RATE) + 0.3 * grit) * std::exp(-t * 6.0);
        out[size_t(i)] = uint8_t(128 + std::clamp(int(v * 80.0), -127, 127));
    }
    return out;
}

}  // namespace

std::vector<BankEntry> effect_sounds() {
    return {
        {"RICO1", 0, 0x7FFF, wave_file(pcm8(SOUND_RATE, whine(2400.0, 0.08)))},
        {"RICO2", 0, 0x7FFF, wave_file(pcm8(SOUND_RATE, whine(1900.0, 0.09)))},
        {"RICO3", 0, 0x7FFF, wave_file(pcm8(SOUND_RATE, whine(3000.0, 0.07)))},
        {"XGHIT", 0, 0x7FFF, wave_file(pcm8(SOUND_RATE, knock()))},
    };
}

std::vector<MtiEntry> chunk_materials() {
    return {
        plain_material("TRAIL", 64, 64 * 12, puff(64, 12, GREY)),
        plain_material("SL_BIG", 32, 32 * 8, flame(32, 8)),
        plain_material("SL_MED", 16, 16 * 8, flame(16, 8)),
        plain_material("SL_SMA", 8, 8 * 8, flame(8, 8)),
        plain_material("SB_MED", 16, 16 * 4, puff(16, 4, GREY)),
        plain_material("SB_SMA", 8, 8 * 4, puff(8, 4, GREY)),
        plain_material("BUBB", 16, 16 * 4, bubble(16, 4, false)),
        plain_material("BUBB_POP", 16, 16 * 4, bubble(16, 4, true)),
        plain_material("WMIBTEX", 16, 48, ribbon()),
    };
}

}  // namespace datakit
