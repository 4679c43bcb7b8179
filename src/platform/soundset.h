// Sound banks and the overlay sounds.
//
// A bank (.SNI) is a size-prefixed file: a 16-byte header that names it, a count, entries
// of 24 bytes (a 12-character name, flags, base volume, the data's offset from the byte
// after the size prefix, its size), then the data: WAVE images, or raw blocks (flags bit
// 15) whose first 4 bytes are skipped.  Three banks are read whole and their samples
// registered: the sound options screen's, the game mode's and the level's.  The level's
// overlay-sound file (.SNO, the same layout) is too big for that: it stays open, and at
// most two of its sounds at a time are streamed into a 512000-byte buffer, one piece per
// call.  Every count, offset and size is checked against the file before it is used: the
// overlay file's entries when they are streamed.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/sound.h"

constexpr uint32_t SOUND_BANK_HEADER = 16;
constexpr uint32_t SOUND_BANK_ENTRY_SIZE = 24;
constexpr uint32_t SOUND_BANK_NAME_SIZE = 12;
constexpr uint16_t SOUND_BANK_RAW = 0x8000;
constexpr uint32_t OVERLAY_SOUND_BUFFER = 512000;
// The largest piece read in one call, and the piece read while more than that remains.
constexpr uint32_t OVERLAY_PIECE_MAX = 65536;
constexpr uint32_t OVERLAY_PIECE = 63336;

// One entry of a bank's directory, as the file holds it (24 bytes: name, flags, base
// volume, data offset and size).
struct SoundBankEntry {
    char name[SOUND_BANK_NAME_SIZE + 1];  // NUL-terminated here; 12 characters have none in the file
    uint16_t flags;
    uint16_t volume;
    uint32_t offset;  // from the byte after the file's size prefix
    uint32_t size;
};
// The entry whose 24 bytes start at e.
SoundBankEntry sound_bank_entry(const uint8_t* e);

// A bank in memory: the contents after the size prefix, all entries checked.
struct SoundBank {
    uint8_t* data;
    uint32_t size;
    uint32_t count;
};
extern SoundBank screen_bank;  // heap memory
extern SoundBank mode_bank;    // level memory
extern SoundBank level_bank;   // level memory

struct OverlaySelection {
    int32_t entry;  // -1 for none
    uint32_t left;  // bytes still to read
    uint8_t* start;
    SoundSample* registered;  // what the registration made of it, null when nothing
};
struct OverlaySounds {
    std::FILE* file;
    char path[128];
    int64_t file_size;
    uint8_t* directory;  // count entries, in level memory
    uint32_t count;
    uint8_t* buffer;  // OVERLAY_SOUND_BUFFER bytes, in level memory
    uint8_t* write;
    OverlaySelection a, b;
};
extern OverlaySounds overlay_sounds;

void sound_bank_load(const char* path);
void sound_bank_free();
void sound_bank_unload();
void mode_bank_load(const char* path);
void mode_bank_reset();
void level_bank_load(const char* path, const char* cache_name);
void level_bank_reset();
// The raw block named name (exactly) of the level bank, behind its 4 skipped bytes, or
// null; size_out (when given) receives its bytes from there.
void level_bank_find_data(const char* name, uint8_t** out, uint32_t* size_out = nullptr);
// The path the level bank was read from, for the messages about its entries ("" when none).
const char* level_bank_file();

// Registers count entries whose offsets count from data, which holds data_size bytes;
// an entry whose data does not lie inside is logged and skipped.  Returns count.
int sound_list_load(int count, const uint8_t* data, uint32_t data_size, const uint8_t* entries,
                    SoundSample** handles_out);
void sound_list_free(int count, SoundSample** handles);

void overlay_sounds_open(const char* path, const char* cache_name);
void overlay_sounds_close();
void overlay_sounds_select(const char* name_a, const char* name_b);
int overlay_sounds_stream();
uint32_t overlay_sounds_pending();
void overlay_sounds_register();
// Reads the whole entry named name (its first 12 characters) into memory from allocate
// (size bytes), in the stream's pieces, and then puts the stream back where it stopped.  A
// missing entry ends the program ("Error finding %s").  Returns the data; size_out gets its
// size.
uint8_t* overlay_sounds_read_entry(const char* name, void* (*allocate)(uint32_t size), uint32_t* size_out);

// Forgets the banks and closes the overlay file without freeing anything (tests start
// clean; emptying the level area does it for the level's own).
void soundset_reset();
