// Saved games and demo files: files of tagged packets behind an 8-byte header of the file's
// length and the sum of its bytes.  A level save holds the whole world of an arena level
// (the level records, every arena's state with its aliens and fans, the projectile slots)
// with its pointers turned into offsets and serial numbers; a between-levels save holds the
// progress only.  Every byte after a save's first packet is scrambled with a running key
// that two random bytes at its start set up; demo files are plain.
//
// A file is read whole into memory and its header checked before any packet is read.  A
// save is checked through to its end before anything of the running game changes: every
// tag, size and count, every arena offset (a multiple of the record size inside the
// level's table), every program offset (inside the command file) and the game mode; a
// damaged one is refused with its message.  Saves are written through a temporary file
// renamed over the old one, every write checked, so a failure keeps the old file.
#pragma once

#include <cstdint>

#include "aliens/alienrec.h"
#include "world/projectile_record.h"

// A tag is four letters held as a little-endian word, so they stand in reading order.
constexpr uint32_t packet_tag(const char (&t)[5]) {
    return uint32_t(uint8_t(t[0])) | uint32_t(uint8_t(t[1])) << 8 | uint32_t(uint8_t(t[2])) << 16 |
           uint32_t(uint8_t(t[3])) << 24;
}
constexpr uint32_t TAG_DEMO = packet_tag("DEMO"), TAG_DEND = packet_tag("DEND"), TAG_KEYS = packet_tag("KEYS"),
                   TAG_RATE = packet_tag("RATE"), TAG_SAVE = packet_tag("SAVE"), TAG_SEND = packet_tag("SEND"),
                   TAG_GAME = packet_tag("GAME"), TAG_THMB = packet_tag("THMB"), TAG_MORE = packet_tag("MORE"),
                   TAG_PLAY = packet_tag("PLAY"), TAG_DAMP = packet_tag("DAMP"), TAG_CAME = packet_tag("CAME"),
                   TAG_AREN = packet_tag("AREN"), TAG_ALIE = packet_tag("ALIE"), TAG_FAND = packet_tag("FAND"),
                   TAG_BULL = packet_tag("BULL");

// A packet's header; exactly size payload bytes follow it.
struct SavePacket {
    uint32_t tag;
    uint32_t size;
};
constexpr int PACKET_TABLE_SLOTS = 32;
// The 16 packets in use, in their order; the rest of the slots are zero.
extern const SavePacket packet_table[PACKET_TABLE_SLOTS];

constexpr uint32_t SAVE_HEADER_BYTES = 8;
constexpr uint32_t SAVE_THUMB_PALETTE = 768;
constexpr int SAVE_THUMB_WIDTH = 64, SAVE_THUMB_HEIGHT = 45;
constexpr uint32_t SAVE_THUMB_BYTES = SAVE_THUMB_PALETTE + SAVE_THUMB_WIDTH * SAVE_THUMB_HEIGHT;  // 3648
constexpr uint32_t GAME_LEVEL_SAVE = 1003;  // GAME's mode code of a level save
constexpr uint32_t GAME_LEVEL_MARK = 232;   // a mode code's low byte from here on: a level save
constexpr uint32_t SAVE_ARENA_NULL = 0xFFFFFFFFu;     // a null arena or program pointer
constexpr uint32_t SAVE_ARENA_END_LEVEL = 0xFFFFFFFEu;  // DAMP's teleport arena asking for the end
// Larger files are no saves (a level save with every pool full is well below this).
constexpr uint32_t SAVE_FILE_MAX = 16u << 20;
constexpr uint32_t DEMO_FILE_MAX = 64u << 20;

// The GAME payload.
struct __attribute__((packed)) GamePacket {
    uint32_t mode_code;  // GAME_LEVEL_SAVE, or the game mode of a between-levels save
    int32_t position;
    uint32_t reserved;
    int32_t health;
    int32_t death_count;
    int32_t air_strike_used;
};
static_assert(sizeof(GamePacket) == 24);

// The MORE payload of a level save.
struct __attribute__((packed)) MorePacket {
    uint32_t command_file_size;  // the version check
    float level_timers[3];
    int32_t camera_mode;
    int32_t frame_counter;
    uint32_t total_ticks;
    int32_t sky_mode;
    int32_t target_override;  // serial, 0 for none
    int32_t overhead_camera;
    int32_t overhead_companions[2];
    float overhead_height;
};
static_assert(sizeof(MorePacket) == 52);

// The game mode a GAME mode code stands for, and whether it marks a level save.
int save_mode_of(uint32_t mode_code, bool* level_save);

// Calls into parts that are not built in (null: nothing happens).
struct SaveHooks {
    // The projectile's model again from its kind, and whatever else its kind binds.
    void (*projectile_relink_type)(ProjectileSlot* slot);
};
extern SaveHooks save_hooks;

int save_game(const char* path, const uint8_t* thumbnail, int between_levels);
// The caller leaves the current game mode first.
int load_game(const char* path);
// Any out may be null.  A save that is damaged anywhere fails the peek.
int save_peek(const char* path, uint8_t* thumbnail, int32_t* position, int32_t* health, int32_t* death_count,
              uint32_t* mode_code);
// Whether the file opens and its header checks.
int save_check(const char* path);
// A THMB payload: the palette as shown, then every eighth pixel of the view from column 44.
void save_thumbnail_grab(uint8_t* thumbnail);

// Demo playback: "demo\<name>" under the data folder, read through DEMO, KEYS and RATE.
int demo_open(const char* name);
void demo_close();
int demo_playing();
// The keys of the frame demo_open read with the file's first KEYS packet.
extern uint8_t demo_key_record[20];

// The next packet, which must have this tag and the table's size, into buffer.
int packet_read(uint32_t tag, uint8_t* buffer);
// One packet through the scrambling byte writer; 0 once any write of the file failed.
int packet_write(uint32_t tag, const uint8_t* data);
const SavePacket* packet_find(uint32_t tag);
int packet_skip(uint32_t tag);

// GAME, and for a level save the level packets, read and checked first, then taken.
int load_game_packet();
int load_level_packets();
// The level packets of the level in play, from MORE to the projectile slots.
int save_level_packets();
// The alien that carries serial in this level, searched arena by arena (its program
// runner first, then its chain); null when none.
AlienRecord* alien_by_serial(int32_t serial);

// ---- the file layer ----
int save_file_create(const char* path);
void save_put_byte(uint8_t b);
void save_put_bytes(const uint8_t* data, uint32_t count);
int save_file_finish();
int save_file_open(const char* path);
int demo_file_open(const char* path);
int save_file_check();
// The next byte unscrambled, or -1 at the end of the file.
int save_get_byte();
int save_read_bytes(uint8_t* out, uint32_t count);
int save_skip_bytes(uint32_t count);
void save_file_close();

// The demo module's state into the input poll's and the frame pacing's hooks.
void savegame_install();
// Forgets the open file and every flag (tests start clean); touches no memory.
void savegame_reset();
