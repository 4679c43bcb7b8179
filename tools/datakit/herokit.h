// The hero of the demo, drawn here: his animation lists (a frame count, the offsets of the
// frames and the run-length sprites, one list a state of his), the skull of his death, his
// sounds (footsteps, landing, the parachute, the gun loops, the butt slide) and the raw
// slide lists of the level's sound bank.
//
// The figure is seen from behind, about 40 x 100 pixels; every sprite's hotspot lies 101
// rows above his feet, where the game draws it, so the feet stand on his screen point.
#pragma once

#include <string>
#include <vector>

#include "datakit/bytes.h"
#include "datakit/resources.h"
#include "datakit/sounds.h"

namespace datakit {

// An animation list: the count, the offsets from its first byte, the sprites.
Bytes animation_list(const std::vector<Bytes>& sprites);

// The 23 lists of the level sprite bundle (each behind its 4-byte item header) and SKULL.
std::vector<BundleItem> hero_bundle_items();
// The frames of one list by its name ("K_RUN"), empty for a name the hero has none of.
std::vector<Bytes> hero_frames(const std::string& list);
// The four slide lists as raw entries of the level's sound bank.
std::vector<BankEntry> hero_bank_lists();
// The hero's samples by their level sound names, in place of plain tones.
std::vector<BankEntry> hero_sounds();
// Seeds of the herolist fuzz target under dir: a minimum byte, a position and a list.
bool write_hero_seeds(const std::string& dir);
// The hero's samples put into a bank: each replaces the entry of its name or is added.
void put_hero_sounds(std::vector<BankEntry>& bank);

}  // namespace datakit
