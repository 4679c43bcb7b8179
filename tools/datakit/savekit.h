// Saved games and demo files written by the kit itself, from the byte offsets of the
// records they hold: fixtures for the game's reader, the LASTGAME that the menu offers to
// continue, and the seeds of the save reader's fuzz target.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "datakit/bytes.h"

namespace datakit {

struct KitPacket {
    std::string tag;  // four letters
    Bytes payload;
};
// One packet: the tag, the payload's size, the payload.
Bytes kit_packet(const KitPacket& p);
// The file: the 8-byte header (length and byte sum), then the packets.  With scrambled,
// the first packet stands plain and its two payload bytes are the key and the step every
// later byte is scrambled with.
Bytes kit_packet_file(const std::vector<KitPacket>& packets, bool scrambled);

// GAME's progress: mode code (1003 a level save; else 3, 6 or 7), play position, health,
// death count, air-strike word.
struct KitProgress {
    uint32_t mode_code = 3;
    int32_t position = 0;
    int32_t health = 100;
    int32_t death_count = 0;
    int32_t air_strike_used = 0;
};
Bytes kit_game_payload(const KitProgress& p);
// A THMB payload: the palette, then 64x45 pixels of the colour pattern.
Bytes kit_thumbnail(const Bytes& palette, uint8_t pattern);

// SAVE, THMB, GAME, SEND.
Bytes kit_between_levels_save(const KitProgress& p, uint8_t key, uint8_t step, uint8_t pattern = 70);

// A level save of the demo's level 7 (PLAZA, CLINK, CDEAD, TOWER): the hero in one arena
// with aliens of the type XG and fans in the arenas given.
struct KitAlien {
    int arena = 3;
    float position[3] = {};
    float heading = 0.0f;
    int32_t health = 10;
    std::string program;  // a label of the demo's command file, "" for none
    int serial = 0;       // given by the writer
    int leader = -1;      // index among the save's aliens, -1 for none
};
struct KitFan {
    int arena = 3;
    float box[6] = {};
    float strength = 0.0f;
};
struct KitLevelSave {
    int arena = 3;                               // the hero's arena
    float position[3] = {-20.0f, 30.0f, 4.0f};
    float heading = 270.0f;
    int32_t health = 90;
    std::vector<KitAlien> aliens;
    std::vector<KitFan> fans;
    float level_timer = 900.0f;
    uint32_t total_ticks = 1234;
};
// The demo level's aliens and a fan: two XG in TOWER (the second led by the first) and
// one in PLAZA, a fan in TOWER.
KitLevelSave kit_demo_level_save();
// The packets of a level save in order; the arena offsets, program offsets and serials in
// file form (the command file is the demo's).
std::vector<KitPacket> kit_level_save_packets(const KitLevelSave& s, uint8_t key, uint8_t step);
Bytes kit_level_save(const KitLevelSave& s, uint8_t key, uint8_t step);
// Where the level save's fields lie, for tests that damage one: the file offset of a
// packet's payload (the nth of that tag), given the file's packets.
size_t kit_payload_offset(const std::vector<KitPacket>& packets, const std::string& tag, int nth = 0);

// A demo: DEMO, KEYS, RATE, a GAME of the between-levels form, then KEYS and RATE per
// frame, then DEND.  A KEYS payload is a word that is 1 and the four latched key words.
using KitKeys = std::array<uint32_t, 4>;
struct KitDemoFrame {
    KitKeys keys{};
    int32_t rate = 4;
};
Bytes kit_demo_file(const KitProgress& game, const std::vector<KitDemoFrame>& frames);

// SAVES\LASTGAME.SAV under dir: a between-levels save of play position 0.
bool write_lastgame(const std::string& dir);
// Seeds of the save fuzz target under dir.
bool write_save_seeds(const std::string& dir);

}  // namespace datakit
