// The textures of the level's effects: smoke, sparks and flames, bubbles and the seekers'
// ribbon.  The sprites are strips of square frames, frame 0 on top, in plain textures of
// the level's main material list.
#pragma once

#include <vector>

#include "datakit/materials.h"
#include "datakit/sounds.h"

namespace datakit {

// TRAIL, SL_BIG, SL_MED, SL_SMA, SB_MED, SB_SMA, BUBB, BUBB_POP and WMIBTEX.
std::vector<MtiEntry> chunk_materials();
// The ricochets RICO1, RICO2 and RICO3 and the grunt's hit sound XGHIT, for the level bank.
std::vector<BankEntry> effect_sounds();
// A strip of frames square frames of side texels; frame(k, x, y) gives each texel.
template <typename F>
Bytes sprite_strip(int side, int frames, F&& frame) {
    Bytes out(size_t(side) * size_t(side) * size_t(frames));
    for (int k = 0; k < frames; ++k)
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) out[(size_t(k) * side + y) * side + x] = frame(k, x, y);
    return out;
}

}  // namespace datakit
