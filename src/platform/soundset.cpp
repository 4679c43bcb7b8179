/*
 * Loads banks of named samples, checks that their directories and data lie within bounds, and
 * registers the entries with SndAddSample. The screen bank has its own memory and is freed here,
 * while the mode bank, the level bank and the overlay directory and buffer use the level area and
 * are just forgotten when it goes. Overlay sounds come from an open file instead:
 * overlay_sounds_open reads the directory, overlay_sounds_select picks up to two entries, and
 * repeated overlay_sounds_stream calls read them piece by piece into one buffer and register them
 * at the end.
 */
#include "platform/soundset.h"

#include <cstring>

#include "platform/debuglog.h"
#include "platform/memblock.h"
#include "platform/memmgr.h"
#include "platform/readbin.h"
#include "platform/zulfopen.h"

SoundBank screen_bank;
SoundBank mode_bank;
SoundBank level_bank;
// Entry -1 means nothing is selected, and zero bytes left means nothing remains to be read.
OverlaySounds overlay_sounds = {nullptr, "", 0, nullptr, 0, nullptr, nullptr, {-1, 0, nullptr, nullptr},
                                 {-1, 0, nullptr, nullptr}};

// Decodes one directory record by value with little-endian reads, so the source needs no
// alignment. The added NUL ends a name that fills its whole field.
SoundBankEntry sound_bank_entry(const uint8_t* e) {
    SoundBankEntry out;
    std::memcpy(out.name, e, SOUND_BANK_NAME_SIZE);
    out.name[SOUND_BANK_NAME_SIZE] = '\0';
    out.flags = read_le16(e + 12);
    out.volume = read_le16(e + 14);
    out.offset = read_le32(e + 16);
    out.size = read_le32(e + 20);
    return out;
}

namespace {

constexpr uint32_t BANK_COUNT_AT = SOUND_BANK_HEADER;
constexpr uint32_t BANK_ENTRIES_AT = BANK_COUNT_AT + 4;
// In the file: the size prefix, the header and the count.
constexpr uint32_t OVERLAY_ENTRIES_AT = 4 + BANK_ENTRIES_AT;
constexpr uint32_t RAW_SKIP = 4;

char level_bank_path[128];

// The 64-bit base makes the whole sum 64-bit, so a huge offset plus a size cannot wrap round and
// pass. The base is 4 for the overlay file, whose offsets do not count its size prefix: offset 100
// and size 50 need a limit of at least 154.
bool inside(const SoundBankEntry& e, uint64_t base, uint64_t limit) { return base + e.offset + e.size <= limit; }

// The directory and every entry's data lie inside the bank, or the file is damaged.
bool bank_sound(const uint8_t* data, uint32_t size, uint32_t* count_out) {
    // The count may be read only once the header and the count itself are known to fit.
    if (size < BANK_ENTRIES_AT) return false;
    const uint32_t count = read_le32(data + BANK_COUNT_AT);
    // The product is widened to 64 bits, so a damaged count cannot overflow to a small directory
    // size.
    if (BANK_ENTRIES_AT + uint64_t(count) * SOUND_BANK_ENTRY_SIZE > size) return false;
    for (uint32_t i = 0; i < count; ++i)
        if (!inside(sound_bank_entry(data + BANK_ENTRIES_AT + i * SOUND_BANK_ENTRY_SIZE), 0, size)) return false;
    *count_out = count;
    return true;
}

// Gives the cached readers a check without the count, which bank_take works out again.
bool bank_contents_sound(const uint8_t* data, uint32_t size) {
    uint32_t count = 0;
    return bank_sound(data, size, &count);
}

void bank_take(SoundBank& bank, uint8_t* data, uint32_t size, const char* path) {
    uint32_t count = 0;
    if (!bank_sound(data, size, &count)) fatal_data_error(path);
    bank = {data, size, count};
}

// Raw entries are skipped for the level bank. They are not registered as samples but fetched by
// name with level_bank_find_data.
void bank_register(const SoundBank& bank, bool skip_raw) {
    for (uint32_t i = 0; i < bank.count; ++i) {
        const SoundBankEntry e = sound_bank_entry(bank.data + BANK_ENTRIES_AT + i * SOUND_BANK_ENTRY_SIZE);
        if (skip_raw && (e.flags & SOUND_BANK_RAW)) continue;
        SndAddSample(e.name, bank.data + e.offset, e.size, e.volume, e.flags);
    }
}

// ---- the overlay stream ----

SoundBankEntry overlay_entry(int32_t index) {
    return sound_bank_entry(overlay_sounds.directory + uint32_t(index) * SOUND_BANK_ENTRY_SIZE);
}

// An entry about to be streamed: its data must lie inside the file.
SoundBankEntry overlay_entry_checked(int32_t index) {
    const SoundBankEntry e = overlay_entry(index);
    if (!inside(e, 4, uint64_t(overlay_sounds.file_size))) fatal_data_error(overlay_sounds.path);
    return e;
}

// The first match wins. A closed overlay has a count of 0, so nothing is found and the result is
// -1.
int32_t overlay_find(const char* name) {
    for (uint32_t i = 0; i < overlay_sounds.count; ++i)
        if (strings_equal_n(overlay_entry(int32_t(i)).name, name, int(SOUND_BANK_NAME_SIZE))) return int32_t(i);
    return -1;
}

// To the selection's next unread byte: its start before the first piece, or where the
// stream stopped when other reads moved the file in between.
void overlay_seek(const OverlaySelection& s) {
    OverlaySounds& o = overlay_sounds;
    const SoundBankEntry e = overlay_entry(s.entry);
    // With size 100000 and 60000 bytes left, 40000 are done: the file goes to that point in the
    // entry and the write pointer to the same point in the buffer. Both must move together, or
    // later pieces would land in the wrong place.
    const uint32_t done = e.size - s.left;
    if (std::fseek(o.file, long(e.offset) + 4 + long(done), SEEK_SET) != 0) fatal_data_error(o.path);
    o.write = s.start + done;
}

// count bytes from the file's position; pieces as the stream takes them.
uint32_t piece_of(uint32_t left) { return left <= OVERLAY_PIECE_MAX ? left : OVERLAY_PIECE; }

// The file position, the write pointer and the bytes left advance together, so the next piece of
// the same sound needs no seek.
void overlay_read_piece(OverlaySelection& s) {
    OverlaySounds& o = overlay_sounds;
    const uint32_t n = piece_of(s.left);
    if (std::fread(o.write, 1, n, o.file) != n) fatal_data_error(o.path);
    o.write += n;
    s.left -= n;
}

void overlay_register_one(OverlaySelection& s) {
    s.registered = nullptr;
    // A sound is registered only when it is complete. Otherwise the pointer stays null.
    if (s.entry < 0 || s.left != 0) return;
    const SoundBankEntry e = overlay_entry(s.entry);
    s.registered = SndAddSample(e.name, s.start, e.size, e.volume, e.flags);
}

// The overlay file's head, and a directory of its count of entries that lies inside the
// file; the stream is left at the directory.
bool overlay_head(std::FILE* f, uint32_t* count_out, long* length_out) {
    uint8_t head[OVERLAY_ENTRIES_AT];
    if (std::fread(head, 1, sizeof head, f) != sizeof head) return false;
    const uint32_t count = read_le32(head + 4 + BANK_COUNT_AT);
    // Stays -1 if the seek fails, and ftell also gives -1 on failure, so one test below catches
    // both.
    long length = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) length = std::ftell(f);
    if (length < 0 || std::fseek(f, OVERLAY_ENTRIES_AT, SEEK_SET) != 0) return false;
    if (OVERLAY_ENTRIES_AT + uint64_t(count) * SOUND_BANK_ENTRY_SIZE > uint64_t(length)) return false;
    *count_out = count;
    *length_out = length;
    return true;
}

bool overlay_file_sound(std::FILE* f) {
    uint32_t count;
    long length;
    return overlay_head(f, &count, &length);
}

// Whether every entry's data lies inside the file (entries are checked again as they are
// streamed, so this only tells a copy worth making again).
bool overlay_entries_inside(std::FILE* f) {
    uint32_t count;
    long length;
    if (!overlay_head(f, &count, &length)) return false;
    // Relies on overlay_head leaving the stream at the first entry. Entries are read one at a
    // time, with no allocation.
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t e[SOUND_BANK_ENTRY_SIZE];
        if (std::fread(e, 1, sizeof e, f) != sizeof e || !inside(sound_bank_entry(e), 4, uint64_t(length))) return false;
    }
    return true;
}

void clear_selections() {
    overlay_sounds.a = {-1, 0, nullptr, nullptr};
    overlay_sounds.b = {-1, 0, nullptr, nullptr};
}

// The banks and the overlay's directory and buffer live in the level area.
void forget_level_sounds() {
    mode_bank = {};
    level_bank = {};
    overlay_sounds_close();
    overlay_sounds.buffer = nullptr;
}

}  // namespace

// ---- banks -----------------------------------------------------------------------------

void sound_bank_load(const char* path) {
    // This gives back the old bank's memory but does not unregister its samples. sound_bank_unload
    // does both.
    sound_bank_free();
    uint8_t* data = nullptr;
    const uint32_t size = read_blob_file(path, &data);
    uint32_t count = 0;
    // A damaged bank's memory goes back before the program ends.
    if (!bank_sound(data, size, &count)) {
        MEM_FREE(data);
        fatal_data_error(path);
    }
    screen_bank = {data, size, count};
    bank_register(screen_bank, false);
}

void sound_bank_free() {
    if (screen_bank.data) MEM_FREE(screen_bank.data);
    // With the count at 0 and the data null, a second free or unload does nothing.
    screen_bank = {};
}

// The names are read from the bank's own data, so the samples must go before the memory does.
void sound_bank_unload() {
    for (uint32_t i = 0; i < screen_bank.count; ++i)
        SndFreeSample(SndFindSample(sound_bank_entry(screen_bank.data + BANK_ENTRIES_AT + i * SOUND_BANK_ENTRY_SIZE).name));
    sound_bank_free();
}

void mode_bank_load(const char* path) {
    // The level area is told what to forget before anything is allocated from it.
    level_area_forget_add(forget_level_sounds);
    uint8_t* data = nullptr;
    const uint32_t size = read_blob_cached(path, &data, level_alloc, bank_contents_sound);
    bank_take(mode_bank, data, size, path);
    bank_register(mode_bank, false);
}

// Drops the reference only. The registered samples and the level memory are left as they are.
void mode_bank_reset() { mode_bank = {}; }

void level_bank_load(const char* path, const char* cache_name) {
    level_area_forget_add(forget_level_sounds);
    uint8_t* data = nullptr;
    const uint32_t size = read_blob_cached_as(path, cache_name, &data, level_alloc, bank_contents_sound);
    // Kept for level_bank_file and for errors raised later by level_bank_find_data, when the
    // caller's string may be gone. Longer paths are cut to 127 characters.
    std::snprintf(level_bank_path, sizeof level_bank_path, "%s", path);
    bank_take(level_bank, data, size, path);
    bank_register(level_bank, true);
}

void level_bank_reset() { level_bank = {}; }

const char* level_bank_file() { return level_bank_path; }

// Hands out a pointer into the bank, not a copy, so it lasts no longer than the level memory. A
// null or unknown name gives null and size 0.
void level_bank_find_data(const char* name, uint8_t** out, uint32_t* size_out) {
    *out = nullptr;
    if (size_out) *size_out = 0;
    if (!name) return;
    for (uint32_t i = 0; i < level_bank.count; ++i) {
        const SoundBankEntry e = sound_bank_entry(level_bank.data + BANK_ENTRIES_AT + i * SOUND_BANK_ENTRY_SIZE);
        if (!(e.flags & SOUND_BANK_RAW) || !strings_equal(e.name, name)) continue;
        // Guards the subtraction below: a size of 3 less 4 would wrap to a huge unsigned value,
        // while a size of 20 gives 16.
        if (e.size < RAW_SKIP) fatal_data_error(level_bank_path);
        *out = level_bank.data + e.offset + RAW_SKIP;
        if (size_out) *size_out = e.size - RAW_SKIP;
        return;
    }
}

// The directory and the data come as separate blocks, with offsets counted from the start of the
// data. A bad entry is logged and leaves null in its slot, so handles keep the same index as their
// entries. The return value is the count asked for, not the number registered.
int sound_list_load(int count, const uint8_t* data, uint32_t data_size, const uint8_t* entries,
                    SoundSample** handles_out) {
    for (int i = 0; i < count; ++i) {
        const SoundBankEntry e = sound_bank_entry(entries + size_t(i) * SOUND_BANK_ENTRY_SIZE);
        SoundSample* s = nullptr;
        if (inside(e, 0, data_size))
            s = SndAddSample(e.name, data + e.offset, e.size, e.volume, e.flags);
        else
            debug_logf("Error in data in %s", e.name);
        if (handles_out) handles_out[i] = s;
    }
    return count;
}

// Null slots, such as those left by bad entries in sound_list_load, are skipped. The array keeps
// its old pointers afterwards.
void sound_list_free(int count, SoundSample** handles) {
    for (int i = 0; i < count; ++i)
        if (handles[i]) SndFreeSample(handles[i]);
}

// ---- overlay sounds --------------------------------------------------------------------

void overlay_sounds_open(const char* path, const char* cache_name) {
    // The old file must be closed before its pointer is overwritten below.
    overlay_sounds_close();
    level_area_forget_add(forget_level_sounds);
    OverlaySounds& o = overlay_sounds;
    o.file = cache_open_as(path, cache_name, "rb", overlay_file_sound, overlay_entries_inside);
    if (!o.file) fatal_open_error(path);
    std::snprintf(o.path, sizeof o.path, "%s", path);
    const DataFileInUse in_use(o.path);
    uint32_t count = 0;
    long length = -1;
    // Besides the count and length, this call leaves the stream at the directory, where the read
    // below starts.
    if (!overlay_head(o.file, &count, &length)) fatal_data_error(path);
    const uint64_t directory_bytes = uint64_t(count) * SOUND_BANK_ENTRY_SIZE;
    // An empty directory needs no memory. The null pointer is never read, because searches are
    // bounded by the count.
    uint8_t* directory = count ? static_cast<uint8_t*>(level_alloc(uint32_t(directory_bytes))) : nullptr;
    if (count && std::fread(directory, 1, directory_bytes, o.file) != directory_bytes) fatal_data_error(path);
    o.file_size = length;
    o.directory = directory;
    o.count = count;
    // Both selected sounds share this one buffer.
    o.buffer = static_cast<uint8_t*>(level_alloc(OVERLAY_SOUND_BUFFER));
    o.write = o.buffer;
}

void overlay_sounds_close() {
    OverlaySounds& o = overlay_sounds;
    if (o.file) std::fclose(o.file);
    o.file = nullptr;
    o.file_size = 0;
    // The directory belongs to the file: nothing can be streamed from it any more.
    o.directory = nullptr;
    o.count = 0;
    // With the selections cleared, a later overlay_sounds_stream returns 0 instead of reading from
    // the closed file.
    clear_selections();
}

// Sets up the pair but reads none of their data. A name that is not in the directory leaves its
// half empty without an error.
void overlay_sounds_select(const char* name_a, const char* name_b) {
    OverlaySounds& o = overlay_sounds;
    if (!name_a) name_a = "";
    if (!name_b) name_b = "";
    // Only the pointers are dropped. The samples registered earlier are not freed here.
    o.a.registered = o.b.registered = nullptr;
    o.a.entry = overlay_find(name_a);
    o.b.entry = overlay_find(name_b);
    o.a.left = o.a.entry >= 0 ? overlay_entry_checked(o.a.entry).size : 0;
    o.a.start = o.buffer;
    o.b.left = o.b.entry >= 0 ? overlay_entry_checked(o.b.entry).size : 0;
    // The second sound follows the first directly, so the first size must be known by now. If the
    // first takes 30000 bytes, the second starts at buffer + 30000.
    o.b.start = o.buffer + o.a.left;
    // Checked before any data is read, since overlay_read_piece does not test the end of the
    // buffer.
    if (uint64_t(o.a.left) + o.b.left > OVERLAY_SOUND_BUFFER) {
        std::snprintf(message_text, sizeof message_text, "Sounds %s,%s overflow buffersize", name_a, name_b);
        fatal_error_in(message_text, o.path);
    }
    // The file is placed for whichever sound is read first. The stream seeks again when it moves
    // on to the second.
    if (o.a.left)
        overlay_seek(o.a);
    else if (o.b.left)
        overlay_seek(o.b);
}

// Reads at most one piece per call and returns 1 while more calls are needed. If the first sound
// takes two pieces and the second takes one, the calls return 1, 1 and 0. The call that reads the
// last piece registers both sounds, and later calls return 0 without registering again.
int overlay_sounds_stream() {
    OverlaySounds& o = overlay_sounds;
    if (o.a.left) {
        overlay_read_piece(o.a);
        if (o.a.left) return 1;
        if (o.b.left) {
            // The second sound lies elsewhere in the file, so the stream moves there now and
            // leaves the reading to the next call.
            overlay_seek(o.b);
            return 1;
        }
    } else if (o.b.left) {
        overlay_read_piece(o.b);
        if (o.b.left) return 1;
    } else {
        return 0;
    }
    overlay_sounds_register();
    return 0;
}

// The sum cannot wrap, because overlay_sounds_select limits the pair to the size of the buffer.
uint32_t overlay_sounds_pending() { return overlay_sounds.a.left + overlay_sounds.b.left; }

void overlay_sounds_register() {
    overlay_register_one(overlay_sounds.a);
    overlay_register_one(overlay_sounds.b);
}

// Reads one whole entry at once into memory from the caller's allocator, apart from the streamed
// pair. A closed file or an unknown name is a fatal error.
uint8_t* overlay_sounds_read_entry(const char* name, void* (*allocate)(uint32_t size), uint32_t* size_out) {
    OverlaySounds& o = overlay_sounds;
    const int32_t index = o.file ? overlay_find(name) : -1;
    if (index < 0) fatal_find_error_in(name, o.path);
    const DataFileInUse in_use(o.path);
    const SoundBankEntry e = overlay_entry_checked(index);
    auto* data = static_cast<uint8_t*>(allocate(e.size));
    if (std::fseek(o.file, long(e.offset) + 4, SEEK_SET) != 0) fatal_data_error(o.path);
    for (uint32_t done = 0; done < e.size;) {
        const uint32_t n = piece_of(e.size - done);
        if (std::fread(data + done, 1, n, o.file) != n) fatal_data_error(o.path);
        done += n;
    }
    // The read moved the shared file position. A selection in progress is put back at its next
    // unread byte, since overlay_sounds_stream does not seek before each piece.
    if (o.a.left)
        overlay_seek(o.a);
    else if (o.b.left)
        overlay_seek(o.b);
    *size_out = e.size;
    return data;
}

void soundset_reset() {
    overlay_sounds_close();
    // Cleared by hand because overlay_sounds_close leaves the buffer, the write pointer and the
    // path set.
    overlay_sounds.buffer = overlay_sounds.write = nullptr;
    overlay_sounds.path[0] = '\0';
    screen_bank = {};
    mode_bank = {};
    level_bank = {};
    level_bank_path[0] = '\0';
}
