#include "frontend/savegame.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <span>
#include <utility>
#include <vector>

#include "aliens/allocenm.h"
#include "aliens/cmdfile.h"
#include "aliens/models.h"
#include "frontend/menu.h"
#include "frontend/textfmt.h"
#include "platform/blockcopy.h"
#include "platform/debuglog.h"
#include "platform/display.h"
#include "platform/framepace.h"
#include "platform/game_state.h"
#include "platform/hooks.h"
#include "platform/input.h"
#include "platform/mainloop.h"
#include "platform/memblock.h"
#include "platform/memmgr.h"
#include "platform/paths.h"
#include "platform/random.h"
#include "platform/readbin.h"
#include "platform/simd.h"
#include "platform/text.h"
#include "platform/zulfopen.h"
#include "render/camera_record.h"
#include "render/geometry.h"
#include "render/view.h"
#include "world/arena.h"
#include "world/camera.h"
#include "world/fan_record.h"
#include "world/hero.h"
#include "world/levelrec.h"
#include "world/ruderuza.h"

const SavePacket packet_table[PACKET_TABLE_SLOTS] = {
    {TAG_DEMO, 0},
    {TAG_DEND, 0},
    {TAG_KEYS, DEMO_KEYS_SIZE},
    {TAG_RATE, 4},
    {TAG_SAVE, 2},
    {TAG_SEND, 0},
    {TAG_GAME, sizeof(GamePacket)},
    {TAG_THMB, SAVE_THUMB_BYTES},
    {TAG_MORE, sizeof(MorePacket)},
    {TAG_PLAY, sizeof(PlayRecord)},
    {TAG_DAMP, sizeof(DampRecord)},
    {TAG_CAME, sizeof(CameraRecord)},
    {TAG_AREN, sizeof(ArenaRecord)},
    {TAG_ALIE, sizeof(AlienRecord)},
    {TAG_FAND, sizeof(FanRecord)},
    {TAG_BULL, sizeof(ProjectileSlot)},
};
static_assert(SAVE_THUMB_BYTES == SAVE_THUMBNAIL_BYTES);

SaveHooks save_hooks;
uint8_t demo_key_record[20];

namespace {

constexpr uint32_t WRITE_BUFFER_BYTES = 512;
constexpr uint32_t ARENA_BYTES = sizeof(ArenaRecord);
constexpr uint32_t ARENA_PROGRAM_AT = offsetof(ArenaRecord, program);
constexpr int32_t GOSUB_LIMIT = 4;  // the record's four-deep call stack
constexpr int32_t POSITION_LAST = 5;
constexpr int32_t HEALTH_MAX = 150;
constexpr int32_t HEALTH_BETWEEN_LEVELS = 100;

struct SaveFile {
    // Writing.
    RewriteFile rw;
    bool writing;
    bool write_failed;
    uint32_t length, sum;
    uint8_t* buffer;
    uint32_t fill;
    // Reading: the whole file.
    uint8_t* image;
    uint32_t size;
    uint32_t pos;
    // The running scramble, both 0 when none is in force.
    uint8_t key, step;
    int probing;
    int between_levels;
    int demo_playing;
};
SaveFile sf;

uint32_t get32(const uint8_t* p) { return read_le32(p); }
void put32(uint8_t* p, uint32_t v) {
    // One store where the host is little-endian: a load converts thousands of fields.
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, sizeof v);
    } else {
        for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
    }
}
template <typename T>
const uint8_t* bytes_of(const T& record) {
    return reinterpret_cast<const uint8_t*>(&record);
}
template <typename T>
uint8_t* bytes_of(T& record) {
    return reinterpret_cast<uint8_t*>(&record);
}

void message(const char* format, ...) __attribute__((format(printf, 1, 2)));
void message(const char* format, ...) {
    char text[MESSAGE_TEXT_SIZE];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    show_error(text);
}

// The four letters of a tag, for messages; a byte that is no letter shows as '?'.
struct TagText {
    char c[5];
};
TagText tag_text(uint32_t tag) {
    TagText t{};
    for (int i = 0; i < 4; ++i) {
        const char ch = char(tag >> (8 * i));
        t.c[i] = ch >= 32 && ch < 127 ? ch : '?';
    }
    return t;
}

void save_fail_message(const char* path) {
    char text[MESSAGE_TEXT_SIZE];
    format_text_item(text, sizeof text, menu_text("SV_FAIL"), {path});
    show_message_screen(text);
}

// ---- the scramble and the sum ----
// The key runs on by step from byte to byte and comes back to itself every 256 bytes (256
// steps add a multiple of 256), so a run is xored with one table of the 256 keys from its
// first byte's on.  The sum runs over the bytes as they are stored, in wide lanes where the
// processor has them, each lane adding eight bytes whole.
#if defined(__SSE2__)
using Bytes16 = uint8_t __attribute__((vector_size(16)));
using Chars16 = char __attribute__((vector_size(16)));
using Longs2 = long long __attribute__((vector_size(16)));
constexpr uint32_t LANE_BYTES = 16;
// The sums of the low and high eight bytes.
inline Longs2 half_sums(Bytes16 v) { return __builtin_ia32_psadbw128(Chars16(v), Chars16{}); }
#endif

// Which side of the xor the file holds.
enum class Stored { In, Out };

#if defined(__x86_64__)
// The same 256 bytes at a time in lanes twice as wide, where the processor has them (chosen
// when the program runs): the sum of the stored bytes, with how many it did (a multiple of
// 256) in done.
using Bytes32 = uint8_t __attribute__((vector_size(32)));
using Chars32 = char __attribute__((vector_size(32)));
using Longs4 = long long __attribute__((vector_size(32)));
template <Stored S>
[[gnu::target("avx2"), gnu::noinline]] uint32_t xor_summed_wide(uint8_t* out, const uint8_t* in, uint32_t count,
                                                                  const uint8_t* key_table, uint32_t* done) {
    Bytes32 keys[256 / 32];
    std::memcpy(keys, key_table, sizeof keys);
    // Four sums, so that no lane waits on the add before it.
    Longs4 sums[4] = {};
    uint32_t i = 0;
    for (; count - i >= 256; i += 256) {
#pragma GCC unroll 8
        for (uint32_t j = 0; j < 8; ++j) {
            Bytes32 v;
            std::memcpy(&v, in + i + j * 32, sizeof v);
            const Bytes32 x = v ^ keys[j];
            std::memcpy(out + i + j * 32, &x, sizeof x);
            sums[j % 4] += Longs4(__builtin_ia32_psadbw256(Chars32(S == Stored::In ? v : x), Chars32{}));
        }
    }
    *done = i;
    const Longs4 all = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    return uint32_t(all[0]) + uint32_t(all[1]) + uint32_t(all[2]) + uint32_t(all[3]);
}
#endif

// Xors count bytes from in with the keys from key on into out (which may be in), and gives
// the sum of the stored bytes: those written when saving, those read when loading.  Kept
// out of line: inlined into a read of a known size, the wide lanes of its last run draw
// false warnings of writes past the record.
template <Stored S>
[[gnu::noinline]] uint32_t xor_summed(uint8_t* out, const uint8_t* in, uint32_t count, uint8_t key, uint8_t step) {
    uint32_t sum = 0, i = 0;
#if defined(__SSE2__)
    if (count >= 2 * LANE_BYTES) {
        alignas(16) Bytes16 keys[256 / LANE_BYTES];
        Bytes16 next{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        next = next * step + key;
        for (Bytes16& k : keys) {
            k = next;
            next += uint8_t(step * LANE_BYTES);
        }
#if defined(__x86_64__)
        if (count >= 1024 && cpu_has_avx2())
            sum = xor_summed_wide<S>(out, in, count, reinterpret_cast<const uint8_t*>(keys), &i);
#endif
        Longs2 sums{};
        const auto lane = [&](uint32_t at, const Bytes16& k) {
            Bytes16 v;
            std::memcpy(&v, in + at, sizeof v);
            const Bytes16 x = v ^ k;
            std::memcpy(out + at, &x, sizeof x);
            sums += half_sums(S == Stored::In ? v : x);
        };
        for (; count - i >= 256; i += 256) {
#pragma GCC unroll 16
            for (uint32_t j = 0; j < 256 / LANE_BYTES; ++j) lane(i + j * LANE_BYTES, keys[j]);
        }
        for (uint32_t j = 0; count - i >= LANE_BYTES; i += LANE_BYTES, ++j) lane(i, keys[j]);
        sum += uint32_t(sums[0]) + uint32_t(sums[1]);
        key = uint8_t(key + step * i);
    }
#endif
    for (; i < count; ++i) {
        const uint8_t v = in[i], x = v ^ key;
        out[i] = x;
        sum += S == Stored::In ? v : x;
        key = uint8_t(key + step);
    }
    return sum;
}

// The plain sum of count bytes.
uint32_t byte_sum(const uint8_t* p, uint32_t count) {
    uint32_t sum = 0, i = 0;
#if defined(__SSE2__)
    Longs2 sums{};
    for (; count - i >= LANE_BYTES; i += LANE_BYTES) {
        Bytes16 v;
        std::memcpy(&v, p + i, sizeof v);
        sums += half_sums(v);
    }
    sum = uint32_t(sums[0]) + uint32_t(sums[1]);
#endif
    for (; i < count; ++i) sum += p[i];
    return sum;
}

// ---- writing ----

void write_flush() {
    if (sf.fill && std::fwrite(sf.buffer, 1, sf.fill, sf.rw.file) != sf.fill) sf.write_failed = true;
    sf.fill = 0;
}

void write_end() {
    MEM_FREE(sf.buffer);
    sf.buffer = nullptr;
    sf.writing = false;
    sf.key = sf.step = 0;
}

}  // namespace

int save_file_create(const char* path) {
    save_file_close();
    if (!rewrite_open(&sf.rw, path)) return 0;
    sf.writing = true;
    sf.write_failed = false;
    sf.key = sf.step = 0;
    sf.length = sf.sum = 0;
    sf.fill = 0;
    sf.buffer = static_cast<uint8_t*>(MEM_ALLOC_OR_EXIT(WRITE_BUFFER_BYTES, "sb"));
    // The header words are written directly: neither scrambled nor summed.
    const uint8_t zeros[SAVE_HEADER_BYTES] = {};
    if (std::fwrite(zeros, 1, sizeof zeros, sf.rw.file) != sizeof zeros) sf.write_failed = true;
    return 1;
}

void save_put_byte(uint8_t b) {
    if (!sf.writing) return;
    const uint8_t stored = b ^ sf.key;
    sf.key = uint8_t(sf.key + sf.step);
    sf.sum += stored;
    sf.buffer[sf.fill++] = stored;
    if (sf.fill == WRITE_BUFFER_BYTES) write_flush();
}

void save_put_bytes(const uint8_t* data, uint32_t count) {
    if (!sf.writing) return;
    // save_put_byte over a run: the buffer filled up to each flush at once.
    while (count > 0) {
        const uint32_t n = std::min(count, WRITE_BUFFER_BYTES - sf.fill);
        sf.sum += xor_summed<Stored::Out>(sf.buffer + sf.fill, data, n, sf.key, sf.step);
        sf.key = uint8_t(sf.key + uint32_t(sf.step) * n);
        sf.fill += n;
        data += n;
        count -= n;
        if (sf.fill == WRITE_BUFFER_BYTES) write_flush();
    }
}

int save_file_finish() {
    if (!sf.writing) return 0;
    write_flush();
    std::FILE* f = sf.rw.file;
    const long end = std::ftell(f);
    bool ok = !sf.write_failed && end >= long(SAVE_HEADER_BYTES);
    sf.length = ok ? uint32_t(end) : 0;
    uint8_t head[SAVE_HEADER_BYTES];
    put32(head, sf.length);
    put32(head + 4, sf.sum);
    ok = ok && std::fseek(f, 0, SEEK_SET) == 0 && std::fwrite(head, 1, sizeof head, f) == sizeof head;
    if (ok)
        ok = rewrite_commit(&sf.rw);
    else
        rewrite_abort(&sf.rw);
    write_end();
    return ok ? 1 : 0;
}

int packet_write(uint32_t tag, const uint8_t* data) {
    const SavePacket* slot = packet_find(tag);
    if (!slot || !sf.writing) return 0;
    uint8_t head[8];
    put32(head, slot->tag);
    put32(head + 4, slot->size);
    save_put_bytes(head, sizeof head);
    if (slot->size) save_put_bytes(data, slot->size);
    return sf.write_failed ? 0 : 1;
}

// ---- reading ----

namespace {

// The whole file in one read, its size asked of the file itself: seeking to the end and back
// costs the C library several calls and a read of the file's last block.
int image_open(std::FILE* f, uint32_t limit) {
    save_file_close();
    if (!f) return 0;
    uint64_t file_size = 0;
    if (!game_stream_info(f, &file_size, nullptr) || file_size > limit || std::setvbuf(f, nullptr, _IONBF, 0) != 0) {
        std::fclose(f);
        return 0;
    }
    const uint32_t size = uint32_t(file_size);
    uint8_t* image = static_cast<uint8_t*>(MEM_ALLOC(size ? size : 1));
    // A file that has grown since is read as far as its size was: exactly that much must come.
    const bool ok = image && (size == 0 || std::fread(image, 1, size, f) == size);
    std::fclose(f);
    if (!ok) {
        if (image) MEM_FREE(image);
        return 0;
    }
    sf.image = image;
    sf.size = size;
    sf.pos = 0;
    sf.key = sf.step = 0;
    return 1;
}

}  // namespace

int save_file_open(const char* path) { return image_open(game_fopen(path, "rb"), SAVE_FILE_MAX); }
int demo_file_open(const char* path) { return image_open(data_open(path, "rb"), DEMO_FILE_MAX); }

namespace {

bool length_checks() { return sf.image && sf.size >= SAVE_HEADER_BYTES && get32(sf.image) == sf.size; }
bool sum_checks(uint32_t sum) {
    if (get32(sf.image + 4) != sum) return false;
    sf.pos = SAVE_HEADER_BYTES;
    return true;
}

}  // namespace

int save_file_check() {
    return length_checks() && sum_checks(byte_sum(sf.image + SAVE_HEADER_BYTES, sf.size - SAVE_HEADER_BYTES)) ? 1 : 0;
}

int save_get_byte() {
    if (!sf.image || sf.pos >= sf.size) return -1;
    const uint8_t b = sf.image[sf.pos++] ^ sf.key;
    sf.key = uint8_t(sf.key + sf.step);
    return b;
}

namespace {

// Undoes the scramble of count bytes from key on (out may be in).
void unscramble(uint8_t* out, const uint8_t* in, uint32_t count, uint8_t key, uint8_t step) {
    if (count == 0) return;  // an empty payload may have no buffer at all
    if (key != 0 || step != 0)
        xor_summed<Stored::In>(out, in, count, key, step);
    else if (out != in)
        std::memcpy(out, in, count);
}

}  // namespace

int save_read_bytes(uint8_t* out, uint32_t count) {
    if (!sf.image || count > sf.size - sf.pos) return 0;
    unscramble(out, sf.image + sf.pos, count, sf.key, sf.step);
    sf.key = uint8_t(sf.key + uint32_t(sf.step) * count);
    sf.pos += count;
    return 1;
}

int save_skip_bytes(uint32_t count) {
    if (!sf.image || count > sf.size - sf.pos) return 0;
    sf.key = uint8_t(sf.key + uint32_t(sf.step) * count);
    sf.pos += count;
    return 1;
}

void save_file_close() {
    if (sf.writing) {
        rewrite_abort(&sf.rw);
        write_end();
    }
    if (sf.image) MEM_FREE(sf.image);
    sf.image = nullptr;
    sf.size = sf.pos = 0;
    sf.key = sf.step = 0;
}

const SavePacket* packet_find(uint32_t tag) {
    // A level save is mostly runs of one tag: the slot found last is looked at first.
    static const SavePacket* last = &packet_table[0];
    if (tag != 0 && last->tag == tag) return last;
    for (const SavePacket& slot : packet_table)
        if (slot.tag == tag && tag != 0) return last = &slot;
    const TagText t = tag_text(tag);
    message("SAVE CORRUPT: packet %d (%c%c%c%c) does not exist", int32_t(tag), t.c[0], t.c[1], t.c[2], t.c[3]);
    return nullptr;
}

namespace {

// The next header, read and checked against the slot's; messages as packet_read gives them.
bool slot_head(const SavePacket& slot) {
    uint8_t head[8];
    // Most headers of a load are read from a plain image in place.
    const bool plain = sf.key == 0 && sf.step == 0 && sf.image && sf.size - sf.pos >= sizeof head;
    const uint8_t* at = plain ? sf.image + sf.pos : head;
    if (plain) {
        sf.pos += sizeof head;
    } else if (!save_read_bytes(head, sizeof head)) {
        if (!sf.probing) {
            const TagText want = tag_text(slot.tag);
            message("SAVE CORRUPT: want %c%c%c%c:%d, found the end of the file", want.c[0], want.c[1], want.c[2],
                    want.c[3], int32_t(slot.size));
        }
        return false;
    }
    const uint32_t found = get32(at), found_size = get32(at + 4);
    if (found != slot.tag || found_size != slot.size) [[unlikely]] {
        if (!sf.probing && found != TAG_DEND) {
            const TagText want = tag_text(slot.tag), f = tag_text(found);
            message("SAVE CORRUPT: want %c%c%c%c:%d, found %c%c%c%c:%d", want.c[0], want.c[1], want.c[2], want.c[3],
                    int32_t(slot.size), f.c[0], f.c[1], f.c[2], f.c[3], int32_t(found_size));
        }
        return false;
    }
    return true;
}

// The tag's slot, or null with the message.
const SavePacket* packet_slot(uint32_t tag) {
    const SavePacket* slot = packet_find(tag);
    if (!slot && !sf.probing) message("SAVE CORRUPT: packet %d not found", int32_t(tag));
    return slot;
}

// The tag's slot and the next header checked against it.
bool packet_head(uint32_t tag, const SavePacket** slot_out) {
    const SavePacket* slot = packet_slot(tag);
    if (!slot || !slot_head(*slot)) return false;
    *slot_out = slot;
    return true;
}

}  // namespace

namespace {

bool cut_short(uint32_t tag) {
    if (!sf.probing) {
        const TagText t = tag_text(tag);
        message("SAVE CORRUPT: packet %c%c%c%c is cut short", t.c[0], t.c[1], t.c[2], t.c[3]);
    }
    return false;
}

// The next packet as packet_read checks it, its payload left where it lies in the image
// (null on failure).  Only a plain image can be viewed: a save's is unscrambled once its
// key is read, and demo files are plain throughout.  The runs of aliens and fans, most of
// a level save, are viewed by their slot, looked up once for the run.
uint8_t* slot_view(const SavePacket& slot) {
    if (sf.key != 0 || sf.step != 0 || !slot_head(slot)) return nullptr;
    uint8_t* payload = sf.image + sf.pos;
    if (!save_skip_bytes(slot.size)) return cut_short(slot.tag), nullptr;
    return payload;
}

uint8_t* packet_view(uint32_t tag) {
    if (sf.key != 0 || sf.step != 0) return nullptr;
    const SavePacket* slot = packet_slot(tag);
    return slot ? slot_view(*slot) : nullptr;
}

}  // namespace

int packet_read(uint32_t tag, uint8_t* buffer) {
    const SavePacket* slot = nullptr;
    if (!packet_head(tag, &slot)) return 0;
    return save_read_bytes(buffer, slot->size) ? 1 : cut_short(tag);
}

int packet_skip(uint32_t tag) {
    const SavePacket* slot = nullptr;
    return packet_head(tag, &slot) && save_skip_bytes(slot->size) ? 1 : 0;
}

namespace {

// Where the reader stands, so that a part of the file can be read twice.
struct ReadMark {
    uint32_t pos;
    uint8_t key;
};
ReadMark read_mark() { return {sf.pos, sf.key}; }
void read_rewind(const ReadMark& m) {
    sf.pos = m.pos;
    sf.key = m.key;
}

// The tag of the next packet, the reader staying where it is; 0 at the end.
uint32_t packet_peek_tag() {
    const ReadMark m = read_mark();
    uint8_t head[4];
    const uint32_t tag = save_read_bytes(head, 4) ? get32(head) : 0;
    read_rewind(m);
    return tag;
}

// ---- pointer conversions ----

enum Conv : uint8_t {
    CONV_ARENA,    // byte distance from the table's start; SAVE_ARENA_NULL for null
    CONV_PROGRAM,  // offset into the command file; SAVE_ARENA_NULL for null
    CONV_SERIAL,   // the serial of the alien; 0 for null
    CONV_CLEAR,    // 0
    CONV_FLOOR,    // unchanged; read back as the placeholder polygon when not 0
    CONV_PLANE,    // unchanged; read back as the placeholder plane when not 0
};
struct Field {
    uint16_t at;
    Conv conv;
};

constexpr Field ALIEN_FIELDS[] = {
    {12, CONV_CLEAR},    {96, CONV_ARENA},    {236, CONV_PROGRAM}, {264, CONV_PROGRAM}, {268, CONV_PROGRAM},
    {272, CONV_PROGRAM}, {276, CONV_PROGRAM}, {312, CONV_SERIAL},  {320, CONV_PROGRAM}, {336, CONV_PROGRAM},
    {340, CONV_PROGRAM}, {344, CONV_CLEAR},   {348, CONV_PROGRAM}, {560, CONV_PROGRAM}, {588, CONV_PROGRAM},
    {592, CONV_PROGRAM}, {596, CONV_PROGRAM}, {600, CONV_PROGRAM}, {604, CONV_PROGRAM}, {608, CONV_PROGRAM},
    {612, CONV_PROGRAM}, {616, CONV_PROGRAM}, {632, CONV_SERIAL},  {688, CONV_FLOOR},   {692, CONV_PLANE},
    {696, CONV_SERIAL},  {700, CONV_ARENA},
};
constexpr Field DOOR_FIELDS[] = {
    {770, CONV_ARENA},   {774, CONV_PROGRAM}, {778, CONV_PROGRAM}, {790, CONV_PROGRAM},
    {794, CONV_PROGRAM}, {798, CONV_PROGRAM}, {802, CONV_PROGRAM},
};
constexpr Field KIND_PROGRAM_FIELD[] = {{770, CONV_PROGRAM}};
constexpr Field WORLD_ITEM_FIELD[] = {{786, CONV_SERIAL}};
constexpr Field DAMP_FIELDS[] = {
    {76, CONV_ARENA},   {100, CONV_SERIAL}, {168, CONV_ARENA},  {220, CONV_SERIAL}, {276, CONV_CLEAR},
    {280, CONV_CLEAR},  {288, CONV_CLEAR},  {292, CONV_CLEAR},  {308, CONV_ARENA},  {356, CONV_ARENA},
    {360, CONV_ARENA},  {368, CONV_ARENA},  {452, CONV_SERIAL}, {592, CONV_FLOOR},  {596, CONV_PLANE},
    {608, CONV_SERIAL}, {612, CONV_SERIAL}, {620, CONV_SERIAL}, {624, CONV_SERIAL}, {684, CONV_CLEAR},
    {696, CONV_SERIAL},
};
constexpr uint32_t DAMP_TELEPORT_AT = offsetof(DampRecord, teleport_arena);
constexpr uint32_t DAMP_SOUNDS_AT = offsetof(DampRecord, overlay_sounds);
constexpr uint32_t DAMP_COLOURS_AT = offsetof(DampRecord, arena_palette_count);
constexpr Field FAN_FIELDS[] = {{4, CONV_ARENA}, {8, CONV_PROGRAM}};
constexpr Field BULL_FIELDS[] = {{24, CONV_ARENA}, {28, CONV_CLEAR}, {216, CONV_SERIAL}};
constexpr Field BULL_PATH_FIELD[] = {{224, CONV_PROGRAM}};
constexpr uint32_t BULL_MOTION_AT = offsetof(ProjectileSlot, motion);
constexpr uint32_t BULL_KIND_AT = offsetof(ProjectileSlot, kind);

// The conditional fields of an alien's kind data: a world item's serial first, then a
// door's fields or else a kind program, by its flags.
struct KindFields {
    Field fields[std::size(DOOR_FIELDS) + 1];
    uint8_t count;
};
constexpr int ALIEN_KINDS = 6;
constexpr KindFields kind_fields(int kind) {
    KindFields k{};
    if (kind >= 3) k.fields[k.count++] = WORLD_ITEM_FIELD[0];
    if (kind % 3 == 2) {
        for (const Field& f : DOOR_FIELDS) k.fields[k.count++] = f;
    } else if (kind % 3 == 1) {
        k.fields[k.count++] = KIND_PROGRAM_FIELD[0];
    }
    return k;
}
constexpr KindFields ALIEN_KIND_FIELDS[ALIEN_KINDS] = {kind_fields(0), kind_fields(1), kind_fields(2),
                                                       kind_fields(3), kind_fields(4), kind_fields(5)};

int alien_kind(const uint8_t* alien) {
    const uint8_t flags_b = alien[offsetof(AlienRecord, flags_b)], flags_c = alien[offsetof(AlienRecord, flags_c)];
    const int data = (flags_c & ALIEN_DOOR) ? 2 : (flags_b & ALIEN_KIND_PROGRAM) ? 1 : 0;
    return data + ((flags_c & ALIEN_WORLD_ITEM) ? 3 : 0);
}
constexpr std::span<const Field> alien_kind_fields(int kind) {
    return std::span<const Field>(ALIEN_KIND_FIELDS[kind].fields, ALIEN_KIND_FIELDS[kind].count);
}

// Serials handed out by the save being written: pool records only count once numbered.
struct Numbering {
    bool numbered[ALIEN_POOL_SIZE];
};
Numbering numbering;

void serial_set(AlienRecord& alien, int32_t serial) {
    std::memcpy(bytes_of(alien) + offsetof(AlienRecord, view_matrix), &serial, sizeof serial);
}
int32_t serial_get(const AlienRecord& alien) {
    int32_t serial;
    std::memcpy(&serial, bytes_of(alien) + offsetof(AlienRecord, view_matrix), sizeof serial);
    return serial;
}

uint32_t arena_out(uint32_t handle) {
    const ArenaRecord* arena = arena_ref(handle);
    return arena ? uint32_t(arena - arena_table) * ARENA_BYTES : SAVE_ARENA_NULL;
}
uint32_t program_out(uint32_t address) { return address ? address : SAVE_ARENA_NULL; }
uint32_t serial_out(uint32_t handle) {
    const AlienRecord* alien = alien_ref(handle);
    if (!alien) return 0;
    if (alien >= alien_pool && alien < alien_pool + ALIEN_POOL_SIZE && !numbering.numbered[alien - alien_pool]) return 0;
    if (alien == &alien_scratch) return 0;
    return uint32_t(serial_get(*alien));
}

void convert_out(uint8_t* record, std::span<const Field> list) {
    for (const Field& f : list) {
        uint8_t* p = record + f.at;
        const uint32_t v = get32(p);
        switch (f.conv) {
        case CONV_ARENA: put32(p, arena_out(v)); break;
        case CONV_PROGRAM: put32(p, program_out(v)); break;
        case CONV_SERIAL: put32(p, serial_out(v)); break;
        case CONV_CLEAR: put32(p, 0); break;
        case CONV_FLOOR:
        case CONV_PLANE: break;
        }
    }
}

void alien_out(uint8_t* alien) {
    const int kind = alien_kind(alien);
    convert_out(alien, std::span<const Field>(ALIEN_FIELDS));
    convert_out(alien, alien_kind_fields(kind));
}

// What the reader turns file values into: in the check pass the limits come from the
// file itself (the arena count is known only at its end), in the taking pass from the
// level just started.
struct ReadLimits {
    uint32_t arenas;            // 0 in the check pass
    uint32_t program_size;
    uint32_t max_arena_index;   // check pass: the highest index met, plus one
    bool check_only;
};
ReadLimits limits;
// The handles of the level's arenas by index, while a load takes its records.
std::vector<MemHandle> arena_handles;

// The placeholders a restored floor pointer becomes: a polygon of corners 0, 1, 2 with
// colour code -1, and a floor plane z = 0.  Registered for handles when first needed (and
// again after the handles were forgotten).
struct Placeholders {
    Polygon polygon;
    BspNode plane;
};
Placeholders placeholders;
MemHandle dummy_polygon, dummy_plane;

void dummies_make() {
    Placeholders& d = placeholders;
    std::memset(static_cast<void*>(&d), 0, sizeof d);
    d.polygon.corners[0] = 0;
    d.polygon.corners[1] = 1;
    d.polygon.corners[2] = 2;
    d.polygon.colour = -1;
    d.plane.plane[2] = 1.0f;
    d.plane.back_child = d.plane.front_child = -1;
    if (!mem_handle(&d)) mem_block_register(&d, sizeof d);
    dummy_polygon = mem_handle(&d.polygon);
    dummy_plane = mem_handle(&d.plane);
}

bool bad_value(uint32_t tag, uint32_t at, uint32_t v, const char* what) {
    if (!sf.probing) {
        const TagText t = tag_text(tag);
        message("SAVE CORRUPT: %c%c%c%c byte %u holds %u, %s", t.c[0], t.c[1], t.c[2], t.c[3], at, v, what);
    }
    return false;
}

// Inlined: it runs for every arena field of every record of a load.
[[gnu::always_inline]] inline bool arena_in(uint32_t v, uint32_t* handle) {
    if (v == SAVE_ARENA_NULL) {
        *handle = 0;
        return true;
    }
    if (v % ARENA_BYTES != 0) return false;
    const uint32_t index = v / ARENA_BYTES;
    if (limits.check_only) {
        limits.max_arena_index = std::max(limits.max_arena_index, index + 1);
        *handle = 0;
        return true;
    }
    if (index >= limits.arenas) return false;
    *handle = index < arena_handles.size() ? arena_handles[index] : arena_handle(&arena_table[index]);
    return true;
}

bool program_in(uint32_t v, uint32_t* address) {
    if (v == SAVE_ARENA_NULL) {
        *address = 0;
        return true;
    }
    if (v >= limits.program_size) return false;
    *address = v;
    return true;
}

// The handles of the level's records by their serials, for the relinking of a load:
// indexed once rather than searched for each serial.  A serial met twice names its first
// record, as alien_by_serial finds it.
std::vector<AlienHandle> serial_handles;

void serial_note(int32_t serial, AlienRecord* alien) {
    if (serial > 0 && size_t(serial) < serial_handles.size() && !serial_handles[size_t(serial)])
        serial_handles[size_t(serial)] = alien_handle(alien);
}

AlienHandle serial_handle(uint32_t serial) {
    if (serial == 0) return 0;
    if (serial_handles.empty()) return alien_handle(alien_by_serial(int32_t(serial)));
    return serial < serial_handles.size() ? serial_handles[serial] : 0;
}

// Converts in place; false (with the message) on an offset that names nothing.  The check
// pass leaves serials and floors as they are.
bool convert_in(uint32_t tag, uint32_t base, uint8_t* record, std::span<const Field> list) {
    for (const Field& f : list) {
        uint8_t* p = record + f.at;
        const uint32_t v = get32(p);
        uint32_t out = 0;
        switch (f.conv) {
        case CONV_ARENA:
            if (!arena_in(v, &out)) return bad_value(tag, base + f.at, v, "which is not an arena of the level");
            break;
        case CONV_PROGRAM:
            if (!program_in(v, &out)) return bad_value(tag, base + f.at, v, "which is not inside the command file");
            break;
        case CONV_SERIAL: {
            out = limits.check_only ? 0 : serial_handle(v);
            break;
        }
        case CONV_CLEAR: out = 0; break;
        case CONV_FLOOR: out = v ? dummy_polygon : 0; break;
        case CONV_PLANE: out = v ? dummy_plane : 0; break;
        }
        if (!limits.check_only) put32(p, out);
    }
    return true;
}

// The fields of a list by their conversion, so that a record's fields are converted kind
// by kind in loops of known length rather than field by field.
constexpr int CONV_KINDS = CONV_PLANE + 1;
// Program offsets four in a row are taken as one wide word, from a group of their own (the
// first offset of each four); the others stay program fields, one by one.
constexpr int PROGRAM_QUADS = CONV_KINDS;
struct FieldGroups {
    uint16_t at[CONV_KINDS + 1][24];
    uint8_t count[CONV_KINDS + 1];
};
constexpr FieldGroups alien_groups(int kind) {
    FieldGroups g{};
    for (const Field& f : ALIEN_FIELDS) g.at[f.conv][g.count[f.conv]++] = f.at;
    for (const Field& f : alien_kind_fields(kind)) g.at[f.conv][g.count[f.conv]++] = f.at;
    uint16_t* program = g.at[CONV_PROGRAM];
    const int n = g.count[CONV_PROGRAM];
    for (int i = 1; i < n; ++i)  // in order of offset
        for (int j = i; j > 0 && program[j - 1] > program[j]; --j) std::swap(program[j - 1], program[j]);
    int singles = 0;
    for (int i = 0; i < n;) {
        if (i + 3 < n && program[i + 3] == program[i] + 12) {
            g.at[PROGRAM_QUADS][g.count[PROGRAM_QUADS]++] = program[i];
            i += 4;
        } else {
            program[singles++] = program[i++];
        }
    }
    g.count[CONV_PROGRAM] = uint8_t(singles);
    return g;
}
constexpr FieldGroups ALIEN_GROUPS[ALIEN_KINDS] = {alien_groups(0), alien_groups(1), alien_groups(2),
                                                   alien_groups(3), alien_groups(4), alien_groups(5)};

// Calls f with the offset of every field of the kind that converts as Conv (or of every
// four program fields, PROGRAM_QUADS), unrolled: the offsets are constants of the code.
template <int Kind, int Conv, typename F>
[[gnu::always_inline]] inline void each_field(F&& f) {
    constexpr FieldGroups g = ALIEN_GROUPS[Kind];
    [&]<size_t... I>(std::index_sequence<I...>) {
        (f(std::integral_constant<uint16_t, g.at[Conv][I]>{}), ...);
    }(std::make_index_sequence<g.count[Conv]>{});
}
using Words4 = uint32_t __attribute__((vector_size(16)));
static_assert(std::endian::native == std::endian::little, "program quads are read as the file's words");

// convert_in over an alien's fields of its kind, the bulk of a load, in code of its own for
// each kind and pass.  Every field is checked first; a record that fails a check goes
// through convert_in, which names the first field that fails.
template <int Kind, bool CheckOnly>
bool alien_fields_in_kind(uint32_t tag, uint32_t base, uint8_t* alien) {
    const auto at = [alien](uint16_t offset) { return alien + offset; };
    const uint32_t program_size = limits.program_size, arenas = limits.arenas;
    bool ok = true;
    // Null or inside the file: null wraps round to 0.  The taking pass has the same bytes
    // the checking pass checked, against the same command file (a level whose file differs
    // is refused before): it only turns null to 0, as program_in gives it.
    static_assert(SAVE_ARENA_NULL == 0xFFFFFFFFu);
    each_field<Kind, CONV_PROGRAM>([&](auto o) __attribute__((always_inline)) {
        const uint32_t v = get32(at(o));
        if constexpr (CheckOnly)
            ok &= uint32_t(v + 1) <= program_size;
        else
            put32(at(o), v == SAVE_ARENA_NULL ? 0 : v);
    });
    Words4 outside{};
    each_field<Kind, PROGRAM_QUADS>([&](auto o) __attribute__((always_inline)) {
        Words4 v;
        std::memcpy(&v, at(o), sizeof v);
        if constexpr (CheckOnly) {
            outside |= Words4(v + 1u > program_size);
        } else {
            v &= Words4(v != SAVE_ARENA_NULL);
            std::memcpy(at(o), &v, sizeof v);
        }
    });
    if constexpr (CheckOnly) ok &= (outside[0] | outside[1] | outside[2] | outside[3]) == 0;
    // The taking pass finds an arena's handle by its index (any other arena of the level goes
    // the long way, through convert_in).
    const MemHandle* handles = arena_handles.data();
    const uint32_t known = uint32_t(std::min<size_t>(arenas, arena_handles.size()));
    each_field<Kind, CONV_ARENA>([&](auto o) __attribute__((always_inline)) {
        const uint32_t v = get32(at(o));
        ok &= v == SAVE_ARENA_NULL || (v % ARENA_BYTES == 0 && (CheckOnly || v / ARENA_BYTES < known));
    });
    if (!ok)
        return convert_in(tag, base, alien, std::span<const Field>(ALIEN_FIELDS)) &&
               convert_in(tag, base, alien, alien_kind_fields(Kind));
    each_field<Kind, CONV_ARENA>([&](auto o) __attribute__((always_inline)) {
        const uint32_t v = get32(at(o));
        if constexpr (CheckOnly) {
            uint32_t out;
            arena_in(v, &out);
        } else {
            put32(at(o), v == SAVE_ARENA_NULL ? 0 : handles[v / ARENA_BYTES]);
        }
    });
    if constexpr (!CheckOnly) {
        // Serial 0 (no record) is never noted, so its slot holds null as well.
        const AlienHandle* by_serial = serial_handles.data();
        const size_t serials = serial_handles.size();
        each_field<Kind, CONV_SERIAL>([&](auto o) __attribute__((always_inline)) {
            const uint32_t v = get32(at(o));
            put32(at(o), v < serials ? by_serial[v] : serials ? 0 : serial_handle(v));
        });
        each_field<Kind, CONV_CLEAR>([&](auto o) __attribute__((always_inline)) { put32(at(o), 0); });
        each_field<Kind, CONV_FLOOR>([&](auto o) __attribute__((always_inline)) {
            put32(at(o), get32(at(o)) ? dummy_polygon : 0);
        });
        each_field<Kind, CONV_PLANE>([&](auto o) __attribute__((always_inline)) {
            put32(at(o), get32(at(o)) ? dummy_plane : 0);
        });
    }
    return true;
}

template <bool CheckOnly, size_t... Kind>
constexpr auto alien_fields_table(std::index_sequence<Kind...>) {
    return std::array<bool (*)(uint32_t, uint32_t, uint8_t*), sizeof...(Kind)>{
        alien_fields_in_kind<int(Kind), CheckOnly>...};
}
constexpr auto ALIEN_FIELDS_CHECK = alien_fields_table<true>(std::make_index_sequence<ALIEN_KINDS>{});
constexpr auto ALIEN_FIELDS_TAKE = alien_fields_table<false>(std::make_index_sequence<ALIEN_KINDS>{});

bool alien_fields_in(uint32_t tag, uint32_t base, uint8_t* alien, int kind) {
    return (limits.check_only ? ALIEN_FIELDS_CHECK : ALIEN_FIELDS_TAKE)[size_t(kind)](tag, base, alien);
}

// The record's own arena, as a file value: what an alien or fan of the arena must name.
uint32_t arena_file_value(uint32_t index) { return index * ARENA_BYTES; }

// An alien record in file form: its offsets and the values the interpreter trusts.
bool alien_in(uint32_t tag, uint32_t base, uint8_t* alien, uint32_t arena_index) {
    const uint32_t owner = get32(alien + offsetof(AlienRecord, arena));
    if (owner != arena_file_value(arena_index))
        return bad_value(tag, base + uint32_t(offsetof(AlienRecord, arena)), owner, "which is not the arena it is in");
    int32_t depth;
    std::memcpy(&depth, alien + offsetof(AlienRecord, gosub_depth), sizeof depth);
    if (depth < 0 || depth > GOSUB_LIMIT)
        return bad_value(tag, base + uint32_t(offsetof(AlienRecord, gosub_depth)), uint32_t(depth),
                         "which is no call depth");
    uint16_t type;
    std::memcpy(&type, alien + offsetof(AlienRecord, type_index), sizeof type);
    if (type >= ENEMY_TABLE_SIZE && type != ALIEN_TYPE_BOX)
        return bad_value(tag, base + uint32_t(offsetof(AlienRecord, type_index)), type, "which is no enemy type");
    if (!alien_fields_in(tag, base, alien, alien_kind(alien))) return false;
    if (!limits.check_only) std::memset(alien + offsetof(AlienRecord, chunks), 0, sizeof(AlienRecord::chunks));
    return true;
}

}  // namespace

AlienRecord* alien_by_serial(int32_t serial) {
    if (serial == 0) return nullptr;
    for (int32_t a = 0; a < arena_count; ++a) {
        ArenaRecord& arena = arena_table[a];
        if (serial_get(arena.program) == serial) return &arena.program;
        AlienRecord* found = nullptr;
        alien_chain_each(&arena, [&](AlienRecord* alien) {
            if (serial_get(*alien) == serial) found = alien;
            return found == nullptr;
        });
        if (found) return found;
    }
    return nullptr;
}

void save_thumbnail_grab(uint8_t* thumbnail) {
    pal_get_all(thumbnail);
    uint8_t* pixels = thumbnail + SAVE_THUMB_PALETTE;
    for (int j = 0; j < SAVE_THUMB_HEIGHT; ++j)
        for (int i = 0; i < SAVE_THUMB_WIDTH; ++i)
            pixels[j * SAVE_THUMB_WIDTH + i] = view_buffer ? view_buffer[8 * j * VIEW_PITCH + 44 + 8 * i] : 0;
}

int save_mode_of(uint32_t mode_code, bool* level_save) {
    const uint32_t low = mode_code & 0xFF;
    *level_save = low >= GAME_LEVEL_MARK;
    return int(*level_save ? low - GAME_LEVEL_MARK : low);
}

// ---- writing a save ----

namespace {

// A copy of a record converted for the file.
template <typename T>
struct FileCopy {
    uint8_t bytes[sizeof(T)];
    explicit FileCopy(const T& record) { std::memcpy(bytes, &record, sizeof(T)); }
};

int32_t chain_length(const ArenaRecord& arena) {
    int32_t n = 0;
    alien_chain_each(&arena, [&](AlienRecord*) {
        ++n;
        return true;
    });
    return n;
}
int32_t fan_count(const ArenaRecord& arena) {
    int32_t n = 0;
    fan_list_each(&arena, [&](FanRecord*) {
        ++n;
        return true;
    });
    return n;
}

void number_aliens() {
    numbering = Numbering{};
    int32_t serial = 1;
    for (int32_t a = 0; a < arena_count; ++a) {
        serial_set(arena_table[a].program, serial++);
        alien_chain_each(&arena_table[a], [&](AlienRecord* alien) {
            if (alien >= alien_pool && alien < alien_pool + ALIEN_POOL_SIZE) numbering.numbered[alien - alien_pool] = true;
            serial_set(*alien, serial++);
            return true;
        });
    }
}

bool write_more() {
    MorePacket more{};
    more.command_file_size = command_file_size;
    more.level_timers[0] = game_state.level_timer;
    more.level_timers[1] = game_state.level_timer_total;
    more.level_timers[2] = game_state.level_timer_shown;
    more.camera_mode = game_state.camera_mode;
    more.frame_counter = game_state.frame_counter;
    more.total_ticks = game_state.total_ticks;
    more.sky_mode = game_state.sky_mode;
    more.target_override = int32_t(serial_out(target_override));
    more.overhead_camera = overhead_camera;
    more.overhead_height = overhead_height;
    return packet_write(TAG_MORE, bytes_of(more));
}

bool write_damp() {
    FileCopy<DampRecord> c(damp);
    convert_out(c.bytes, std::span<const Field>(DAMP_FIELDS));
    std::memset(c.bytes + DAMP_SOUNDS_AT, 0, sizeof damp.overlay_sounds);
    const uint32_t teleport = damp.teleport_arena;
    if (teleport == TELEPORT_END_LEVEL) put32(c.bytes + DAMP_TELEPORT_AT, SAVE_ARENA_END_LEVEL);
    else put32(c.bytes + DAMP_TELEPORT_AT, arena_out(teleport));
    return packet_write(TAG_DAMP, c.bytes);
}

bool write_arena(const ArenaRecord& arena) {
    FileCopy<ArenaRecord> c(arena);
    put32(c.bytes + offsetof(ArenaRecord, vertex_count), uint32_t(chain_length(arena)));
    put32(c.bytes + offsetof(ArenaRecord, polygon_count), uint32_t(fan_count(arena)));
    alien_out(c.bytes + ARENA_PROGRAM_AT);
    bool ok = packet_write(TAG_AREN, c.bytes);
    alien_chain_each(&arena, [&](AlienRecord* alien) {
        FileCopy<AlienRecord> a(*alien);
        alien_out(a.bytes);
        ok = packet_write(TAG_ALIE, a.bytes) && ok;
        return true;
    });
    fan_list_each(&arena, [&](FanRecord* fan) {
        FileCopy<FanRecord> f(*fan);
        convert_out(f.bytes, std::span<const Field>(FAN_FIELDS));
        ok = packet_write(TAG_FAND, f.bytes) && ok;
        return true;
    });
    return ok;
}

bool write_projectile(const ProjectileSlot& slot) {
    FileCopy<ProjectileSlot> c(slot);
    convert_out(c.bytes, std::span<const Field>(BULL_FIELDS));
    if (slot.motion == PROJECTILE_ON_PATH) convert_out(c.bytes, std::span<const Field>(BULL_PATH_FIELD));
    return packet_write(TAG_BULL, c.bytes);
}

}  // namespace

int save_level_packets() {
    number_aliens();
    bool ok = write_more();
    ok = packet_write(TAG_PLAY, bytes_of(play)) && ok;
    ok = write_damp() && ok;
    ok = packet_write(TAG_CAME, bytes_of(camera)) && ok;
    for (int32_t a = 0; a < arena_count; ++a) ok = write_arena(arena_table[a]) && ok;
    for (const ProjectileSlot& slot : projectile_slots) ok = write_projectile(slot) && ok;
    return ok ? 1 : 0;
}

int save_game(const char* path, const uint8_t* thumbnail, int between_levels) {
    sf.between_levels = between_levels;
    if (!save_file_create(path)) {
        save_fail_message(path);
        return 0;
    }
    const uint8_t keys[2] = {uint8_t(game_rand()), uint8_t(game_rand())};
    bool ok = packet_write(TAG_SAVE, keys);
    sf.key = keys[0];
    sf.step = keys[1];
    ok = packet_write(TAG_THMB, thumbnail) && ok;
    GamePacket game{};
    if (between_levels) {
        game.mode_code = game_state.game_mode == MODE_STATS ? MODE_STATS : MODE_LEVEL;
        game.health = std::max(play.health, HEALTH_BETWEEN_LEVELS);
    } else {
        game.mode_code = GAME_LEVEL_SAVE;
        game.health = play.health;
    }
    game.position = game_state.play_position;
    game.death_count = play.death_count;
    game.air_strike_used = play.air_strike_used;
    ok = packet_write(TAG_GAME, bytes_of(game)) && ok;
    if (!between_levels) ok = save_level_packets() && ok;
    ok = packet_write(TAG_SEND, nullptr) && ok;
    ok = save_file_finish() && ok;
    sf.key = sf.step = 0;
    game_srand(LEVEL_RANDOM_SEED);
    if (!ok) {
        save_fail_message(path);
        return 0;
    }
    return 1;
}

// ---- reading a save ----

namespace {

enum class Pass { Check, Take };

// What the check pass found, for the taking pass: the payloads it checked, where they lie
// in the image, and where the reader stood after them.
struct ArenaPackets {
    uint8_t* aren;
    uint32_t first_alien, aliens;  // into FileShape::aliens
    uint32_t first_fan, fans;      // into FileShape::fans
};
struct FileShape {
    uint32_t arenas;
    uint32_t program_size;
    uint8_t* play;
    uint8_t* damp;
    uint8_t* came;
    std::vector<ArenaPackets> arena;
    std::vector<uint8_t*> aliens, fans;
    std::vector<int32_t> alien_serials;  // each ALIE's, read while it was checked
    uint8_t* bull[PROJECTILE_SLOTS];
    uint32_t end;
};
FileShape shape;

bool pool_failure(const char* text) {
    debug_log(text);
    return false;
}

// One arena's AREN in file form: the counts that follow it, its embedded program alien
// and the trigger programs of its polygon groups.
bool arena_packet_in(uint8_t* bytes, uint32_t index, int32_t* aliens, int32_t* fans) {
    *aliens = int32_t(get32(bytes + offsetof(ArenaRecord, vertex_count)));
    *fans = int32_t(get32(bytes + offsetof(ArenaRecord, polygon_count)));
    if (*aliens < 0)
        return bad_value(TAG_AREN, uint32_t(offsetof(ArenaRecord, vertex_count)), uint32_t(*aliens), "which is no count");
    if (*fans < 0)
        return bad_value(TAG_AREN, uint32_t(offsetof(ArenaRecord, polygon_count)), uint32_t(*fans), "which is no count");
    for (int g = 0; g < ARENA_GROUPS; ++g) {
        const uint32_t at = uint32_t(offsetof(ArenaRecord, group_program)) + 4 * uint32_t(g);
        const uint32_t v = get32(bytes + at);
        if (v != 0 && v >= limits.program_size) return bad_value(TAG_AREN, at, v, "which is not inside the command file");
    }
    return alien_in(TAG_AREN, ARENA_PROGRAM_AT, bytes + ARENA_PROGRAM_AT, index);
}

bool fan_in(uint8_t* bytes, uint32_t arena_index) {
    const uint32_t owner = get32(bytes + offsetof(FanRecord, arena));
    if (owner != arena_file_value(arena_index))
        return bad_value(TAG_FAND, uint32_t(offsetof(FanRecord, arena)), owner, "which is not the arena it is in");
    return convert_in(TAG_FAND, 0, bytes, std::span<const Field>(FAN_FIELDS));
}

bool projectile_in(uint8_t* bytes) {
    const uint32_t motion = get32(bytes + BULL_MOTION_AT);
    if (motion >= PROJECTILE_MOTIONS) return bad_value(TAG_BULL, BULL_MOTION_AT, motion, "which is no motion");
    const int32_t kind = int32_t(get32(bytes + BULL_KIND_AT));
    if (kind < 0 || kind >= PROJECTILE_KINDS) return bad_value(TAG_BULL, BULL_KIND_AT, uint32_t(kind), "which is no kind");
    if (!convert_in(TAG_BULL, 0, bytes, std::span<const Field>(BULL_FIELDS))) return false;
    return motion != PROJECTILE_ON_PATH || convert_in(TAG_BULL, 0, bytes, std::span<const Field>(BULL_PATH_FIELD));
}

bool damp_in(uint8_t* bytes) {
    if (!convert_in(TAG_DAMP, 0, bytes, std::span<const Field>(DAMP_FIELDS))) return false;
    // The arena colours are copied into the scene palette from colour 64 on.
    const uint32_t colours = get32(bytes + DAMP_COLOURS_AT);
    if (colours > uint32_t(DTI_MAX_ARENA_COLOURS))
        return bad_value(TAG_DAMP, DAMP_COLOURS_AT, colours, "which is no count of arena colours");
    if (!limits.check_only) std::memset(bytes + DAMP_SOUNDS_AT, 0, sizeof damp.overlay_sounds);
    const uint32_t teleport = get32(bytes + DAMP_TELEPORT_AT);
    uint32_t handle = 0;
    if (teleport == SAVE_ARENA_END_LEVEL)
        handle = TELEPORT_END_LEVEL;
    else if (!arena_in(teleport, &handle))
        return bad_value(TAG_DAMP, DAMP_TELEPORT_AT, teleport, "which is not an arena of the level");
    if (!limits.check_only) put32(bytes + DAMP_TELEPORT_AT, handle);
    return true;
}

// The check pass: every packet of the level part read and its offsets checked against
// the file's own arena count and command-file size, where it lies in the image; nothing
// live is touched.  The payloads are kept for the taking pass.
bool level_packets_check(const MorePacket& more) {
    limits = ReadLimits{0, more.command_file_size, 0, true};
    shape.arena.clear();
    shape.aliens.clear();
    shape.alien_serials.clear();
    shape.fans.clear();
    if (!(shape.play = packet_view(TAG_PLAY))) return false;
    if (!(shape.damp = packet_view(TAG_DAMP)) || !damp_in(shape.damp)) return false;
    if (get32(shape.damp + offsetof(DampRecord, current_arena)) == SAVE_ARENA_NULL)
        return bad_value(TAG_DAMP, uint32_t(offsetof(DampRecord, current_arena)), SAVE_ARENA_NULL,
                         "but a level save has a current arena");
    if (!(shape.came = packet_view(TAG_CAME))) return false;
    uint32_t arenas = 0;
    int32_t aliens_total = 0, fans_total = 0;
    const SavePacket *const alie_slot = packet_slot(TAG_ALIE), *const fand_slot = packet_slot(TAG_FAND);
    if (!alie_slot || !fand_slot) return false;
    const SavePacket &alie = *alie_slot, &fand = *fand_slot;
    while (packet_peek_tag() == TAG_AREN) {
        int32_t aliens, fans;
        uint8_t* aren = packet_view(TAG_AREN);
        if (!aren || !arena_packet_in(aren, arenas, &aliens, &fans)) return false;
        // More than the pools hold can never be taken.
        aliens_total = int32_t(std::min<int64_t>(int64_t(aliens_total) + aliens, ALIEN_POOL_SIZE + 1));
        fans_total = int32_t(std::min<int64_t>(int64_t(fans_total) + fans, FAN_POOL_SIZE + 1));
        if (aliens_total > ALIEN_POOL_SIZE) return pool_failure("Error creating aliens from save file");
        if (fans_total > FAN_POOL_SIZE) return pool_failure("Error creating fans from save file");
        shape.arena.push_back({aren, uint32_t(shape.aliens.size()), uint32_t(aliens), uint32_t(shape.fans.size()),
                               uint32_t(fans)});
        for (int32_t i = 0; i < aliens; ++i) {
            uint8_t* alien = slot_view(alie);
            if (!alien || !alien_in(TAG_ALIE, 0, alien, arenas)) return false;
            shape.aliens.push_back(alien);
            int32_t serial;
            std::memcpy(&serial, alien + offsetof(AlienRecord, view_matrix), sizeof serial);
            shape.alien_serials.push_back(serial);
        }
        for (int32_t i = 0; i < fans; ++i) {
            uint8_t* fan = slot_view(fand);
            if (!fan || !fan_in(fan, arenas)) return false;
            shape.fans.push_back(fan);
        }
        ++arenas;
    }
    for (uint8_t*& bull : shape.bull)
        if (!(bull = packet_view(TAG_BULL)) || !projectile_in(bull)) return false;
    if (arenas == 0) return bad_value(TAG_AREN, 0, 0, "arenas, but a level has one at least");
    if (limits.max_arena_index > arenas)
        return bad_value(TAG_AREN, 0, arenas, "arenas, fewer than its offsets name");
    shape.arenas = arenas;
    shape.program_size = more.command_file_size;
    shape.end = sf.pos;
    return true;
}

// The copied parts of an AREN payload: flags, variables and flag word; the groups' state;
// the embedded program alien; the camera pitch.
struct ByteRange {
    uint32_t from, to;
};
constexpr ByteRange ARENA_RESTORED[] = {{68, 92}, {108, 280}, {280, 1094}, {1122, 1126}};

// Any failure after the level has started ends it again, so that nothing runs on a level
// half restored.
bool level_failed() {
    serial_handles.clear();
    arena_handles.clear();
    end_level();
    game_state.game_mode = MODE_FRONT_END;
    return false;
}

void restart_streaming() {
    const MemHandle streamed = damp.streamed_arena;
    damp.streamed_arena = 0;
    damp.streaming = 0;
    damp.corridors_pending = 0;
    damp.sound_set_pending = 0;
    damp.sound_set_arena = 0;
    arena_load_now(arena_ref(streamed));
    show_arena(arena_ref(damp.current_arena));
    if (ArenaRecord* adjacent = arena_ref(damp.adjacent_arena)) show_arena(adjacent);
    call_hook(menu_hooks.sniper_restore_frame);
}

// The target part of a restored projectile again, from the target's model as it is now
// (it has one once its arena is resident); a part index its model does not have clears it.
void projectile_relink(ProjectileSlot& slot) {
    const AlienRecord* target = alien_ref(slot.target);
    if (slot.state != 0 && target && slot.target_part) {
        const AlienModel* model = alien_model_of(target);
        ModelPart* parts = model ? model_parts(*model) : nullptr;
        const uint32_t index = slot.part_index;
        slot.target_part = parts && index < uint32_t(model->part_count) ? mem_handle(&parts[index]) : 0;
    } else if (!target) {
        slot.target_part = 0;
    }
    call_hook(save_hooks.projectile_relink_type, &slot);
}

// Count pool records for an arena's list, which must be empty, put in out in the order its
// packets fill them (the list's).  Each record is linked in front of the list, so the list
// runs from the last taken to the first; false when the pool runs out, when the list held
// others, or when it is not headed by the last record taken.  head gives the list's first
// record.
template <typename R, typename Take, typename Head>
bool take_records(Take take, Head head, uint32_t count, std::vector<R*>& out) {
    if (head()) return false;
    const size_t first = out.size();
    out.resize(first + count);
    for (uint32_t i = 0; i < count; ++i)
        if (!(out[first + count - 1 - i] = take())) return false;
    return count == 0 || head() == out[first];
}

// The taking pass: the level started without its first arena, the checked payloads copied
// into the live records and every pointer turned back.  Serials name records of any
// arena, so the records are placed and indexed before the first is converted.
bool level_packets_take(const MorePacket& more) {
    std::memcpy(bytes_of(play), shape.play, sizeof play);
    copy_level_files(game_state.play_position);
    start_level(START_NO_SHOW);
    if (command_file_size != more.command_file_size || uint32_t(arena_count) != shape.arenas) {
        show_error("Mismatch Version on Save File");
        return level_failed();
    }
    limits = ReadLimits{uint32_t(arena_count), command_file_size, 0, false};
    arena_handles.resize(size_t(arena_count));
    for (int32_t a = 0; a < arena_count; ++a) arena_handles[size_t(a)] = arena_handle(&arena_table[a]);
    dummies_make();
    game_state.level_timer = more.level_timers[0];
    game_state.level_timer_total = more.level_timers[1];
    game_state.level_timer_shown = more.level_timers[2];
    game_state.camera_mode = more.camera_mode;
    game_state.frame_counter = more.frame_counter;
    game_state.total_ticks = more.total_ticks;
    game_state.sky_mode = more.sky_mode;
    overhead_camera = more.overhead_camera;
    overhead_height = more.overhead_height;
    std::memcpy(bytes_of(damp), shape.damp, sizeof damp);
    std::memcpy(bytes_of(camera), shape.came, sizeof camera);

    // Where every ALIE packet goes, in file order; the serials by the file's records.
    static std::vector<AlienRecord*> aliens;
    static std::vector<FanRecord*> fans;
    aliens.clear();
    fans.clear();
    serial_handles.assign(size_t(ALIEN_POOL_SIZE) + size_t(arena_count) + 1, 0);
    for (int32_t a = 0; a < arena_count; ++a) {
        ArenaRecord& arena = arena_table[a];
        const ArenaPackets& file = shape.arena[size_t(a)];
        const uint32_t live_flags = arena.flags;
        const AlienHandle live_next = arena.program.next;
        for (const ByteRange& r : ARENA_RESTORED) std::memcpy(bytes_of(arena) + r.from, file.aren + r.from, r.to - r.from);
        arena.program.next = live_next;
        // Whether an arena is streamed follows from its name, which the level data gave.
        if ((arena.flags ^ live_flags) & ARENA_STREAMED) {
            bad_value(TAG_AREN, uint32_t(offsetof(ArenaRecord, flags)), arena.flags, "which changes the arena's kind");
            return level_failed();
        }
        // Taken first and filled later, the chain's records by the packets in file order;
        // the serials can be indexed before any record is filled.
        if (!take_records<AlienRecord>([&] { return alien_alloc_unfilled(&arena); },
                                       [&] { return alien_ref(arena.aliens); }, file.aliens, aliens)) {
            pool_failure("Error creating aliens from save file");
            return level_failed();
        }
        if (!take_records<FanRecord>([&] { return fan_alloc(&arena); }, [&] { return fan_ref(arena.fans); }, file.fans,
                                     fans)) {
            pool_failure("Error creating fans from save file");
            return level_failed();
        }
        serial_note(serial_get(arena.program), &arena.program);
        for (uint32_t i = file.first_alien; i < file.first_alien + file.aliens; ++i)
            serial_note(shape.alien_serials[i], aliens[i]);
    }

    // Every record has its place: the pointers can find what they name.
    target_override = more.target_override ? serial_handle(uint32_t(more.target_override)) : 0;
    bool ok = damp_in(bytes_of(damp));
    for (int32_t a = 0; a < arena_count && ok; ++a) {
        ArenaRecord& arena = arena_table[a];
        const ArenaPackets& file = shape.arena[size_t(a)];
        ok = alien_in(TAG_AREN, ARENA_PROGRAM_AT, bytes_of(arena.program), uint32_t(a));
        arena.program.model = enemy_model_handle(0);
        // Each record filled from its packet and turned back while the processor still has
        // it at hand.
        for (uint32_t i = file.first_alien; i < file.first_alien + file.aliens && ok; ++i) {
            AlienRecord& alien = *aliens[i];
            const AlienHandle next = alien.next;
            copy_in_widest(bytes_of(alien), shape.aliens[i], sizeof alien);
            alien.next = next;
            ok = alien_in(TAG_ALIE, 0, bytes_of(alien), uint32_t(a));
        }
        for (uint32_t i = file.first_fan; i < file.first_fan + file.fans && ok; ++i) {
            FanRecord& fan = *fans[i];
            const FanHandle next = fan.next;
            std::memcpy(bytes_of(fan), shape.fans[i], sizeof fan);
            fan.next = next;
            ok = fan_in(bytes_of(fan), uint32_t(a));
        }
    }
    for (int i = 0; i < PROJECTILE_SLOTS && ok; ++i) {
        std::memcpy(bytes_of(projectile_slots[i]), shape.bull[i], sizeof projectile_slots[i]);
        ok = projectile_in(bytes_of(projectile_slots[i]));
    }
    serial_handles.clear();
    arena_handles.clear();
    sf.pos = shape.end;
    if (!ok) return level_failed();
    restart_streaming();
    for (ProjectileSlot& slot : projectile_slots) projectile_relink(slot);
    return true;
}

bool level_packets(Pass pass) {
    MorePacket more;
    if (!packet_read(TAG_MORE, bytes_of(more))) return false;
    return pass == Pass::Check ? level_packets_check(more) : level_packets_take(more);
}

// GAME: the mode, position and health checked before anything is stored.
bool game_packet(Pass pass) {
    GamePacket game;
    if (!packet_read(TAG_GAME, bytes_of(game))) return false;
    bool level = false;
    const int mode = save_mode_of(game.mode_code, &level);
    const bool mode_ok = level ? mode == MODE_LEVEL : (mode == MODE_LEVEL || mode == MODE_STATS || mode == MODE_LOAD_LEVEL);
    if (!mode_ok || game.position < 0 || game.position > POSITION_LAST || game.health < 1 || game.health > HEALTH_MAX)
        return false;
    if (pass == Pass::Take) {
        game_state.game_mode = uint8_t(mode);
        sf.between_levels = level ? 0 : 1;
        game_state.play_position = game.position;
        play.health = game.health;
        play.death_count = game.death_count;
        play.air_strike_used = game.air_strike_used;
    }
    if (!level) return true;
    return level_packets(pass);
}

// Both passes over the packets from here on: read and check them all, then take them.
bool check_then_take(bool (*packets)(Pass)) {
    const ReadMark m = read_mark();
    if (!packets(Pass::Check)) return false;
    read_rewind(m);
    return packets(Pass::Take);
}

// The file opened and its header checked as save_file_check does; where it opens with a
// SAVE packet, everything after that is unscrambled with its two bytes while it is summed,
// so that every later read is plain.
bool open_checked(const char* path) {
    if (!save_file_open(path)) return false;
    constexpr uint32_t KEY_AT = SAVE_HEADER_BYTES + 8, SCRAMBLED_FROM = KEY_AT + 2;
    if (!length_checks() || sf.size < SCRAMBLED_FROM || get32(sf.image + SAVE_HEADER_BYTES) != TAG_SAVE ||
        get32(sf.image + SAVE_HEADER_BYTES + 4) != packet_find(TAG_SAVE)->size)
        return save_file_check();
    const uint8_t key = sf.image[KEY_AT], step = sf.image[KEY_AT + 1];
    return sum_checks(byte_sum(sf.image + SAVE_HEADER_BYTES, SCRAMBLED_FROM - SAVE_HEADER_BYTES) +
                      xor_summed<Stored::In>(sf.image + SCRAMBLED_FROM, sf.image + SCRAMBLED_FROM,
                                             sf.size - SCRAMBLED_FROM, key, step));
}

// SAVE's two bytes; open_checked has unscrambled the rest with them.
bool read_save_key() {
    uint8_t keys[2];
    return packet_read(TAG_SAVE, keys);
}

}  // namespace

int load_game_packet() { return check_then_take(game_packet) ? 1 : 0; }
int load_level_packets() { return check_then_take(level_packets) ? 1 : 0; }

int load_game(const char* path) {
    sf.between_levels = 1;
    if (!open_checked(path)) {
        save_file_close();
        message("Cannot load game %s", path);
        return 0;
    }
    if (!read_save_key()) {
        message("SAVE CORRUPT: %s has incorrect header", path);
        save_file_close();
        return 0;
    }
    // The whole file is checked before anything of the running game changes.
    const ReadMark m = read_mark();
    static uint8_t thumbnail[SAVE_THUMB_BYTES];
    if (!packet_read(TAG_THMB, thumbnail) || !game_packet(Pass::Check)) {
        save_file_close();
        return 0;
    }
    read_rewind(m);
    reset_level_state();
    game_srand(LEVEL_RANDOM_SEED);
    // The thumbnail goes where it does no harm: the view is drawn anew.
    uint8_t* scratch = view_buffer ? view_buffer : thumbnail;
    const bool ok = packet_read(TAG_THMB, scratch) && game_packet(Pass::Take);
    save_file_close();
    if (!ok) return 0;
    if (!sf.between_levels) return 1;
    switch (game_state.game_mode) {
    case MODE_LEVEL:
        copy_level_files(game_state.play_position);
        start_level(0);
        return 1;
    case MODE_STATS: call_hook(game_modes[MODE_STATS].enter, 1); return 1;
    case MODE_LOAD_LEVEL: return 1;
    default: menu_back_to_title(0); return 0;
    }
}

int save_peek(const char* path, uint8_t* thumbnail, int32_t* position, int32_t* health, int32_t* death_count,
              uint32_t* mode_code) {
    sf.probing = 1;
    bool ok = open_checked(path) && read_save_key();
    game_srand(LEVEL_RANDOM_SEED);
    static uint8_t thumb[SAVE_THUMB_BYTES];
    GamePacket game{};
    ok = ok && packet_read(TAG_THMB, thumb);
    const ReadMark m = read_mark();
    ok = ok && packet_read(TAG_GAME, bytes_of(game));
    // The rest is checked too: a save that could not be loaded is no save to offer.
    if (ok) {
        read_rewind(m);
        ok = game_packet(Pass::Check);
    }
    save_file_close();
    sf.probing = 0;
    if (!ok) return 0;
    if (thumbnail) std::memcpy(thumbnail, thumb, SAVE_THUMB_BYTES);
    if (position) *position = game.position;
    if (health) *health = game.health;
    if (death_count) *death_count = game.death_count;
    if (mode_code) *mode_code = game.mode_code;
    return 1;
}

int save_check(const char* path) {
    sf.probing = 1;
    const bool ok = open_checked(path);
    save_file_close();
    sf.probing = 0;
    return ok ? 1 : 0;
}

// ---- demos ----

int demo_open(const char* name) {
    if (sf.demo_playing) return 0;
    demo_time_totals_clear();
    char path[160];
    std::snprintf(path, sizeof path, "demo/%s", name);
    if (!demo_file_open(path) || !save_file_check()) {
        save_file_close();
        message("Cannot open demo file %s", path);
        return 0;
    }
    sf.demo_playing = 1;
    reset_frame_timing(frame_timing);
    uint8_t rate[4];
    if (!packet_read(TAG_DEMO, nullptr) || !packet_read(TAG_KEYS, demo_key_record) || !packet_read(TAG_RATE, rate)) {
        message("SAVE CORRUPT: demo file %s does not have the correct header", path);
        save_file_close();
        sf.demo_playing = 0;
        return 0;
    }
    frame_timing.raw = int32_t(get32(rate));
    game_srand(LEVEL_RANDOM_SEED);
    return 1;
}

void demo_close() {
    if (!sf.demo_playing) return;
    save_file_close();
    sf.demo_playing = 0;
}

int demo_playing() { return sf.demo_playing; }

void savegame_install() {
    demo_key_hooks.playing = demo_playing;
    demo_key_hooks.read_keys = [](uint8_t* payload) { return packet_read(TAG_KEYS, payload); };
    demo_key_hooks.demo_close = demo_close;
    demo_timing_hooks.playing = demo_playing;
    demo_timing_hooks.read_rate = [](int32_t* raw) {
        uint8_t rate[4];
        if (!packet_read(TAG_RATE, rate)) return 0;
        *raw = int32_t(get32(rate));
        return 1;
    };
}

void savegame_reset() {
    sf = SaveFile{};
    save_hooks = SaveHooks{};
    numbering = Numbering{};
    limits = ReadLimits{};
    shape = FileShape{};
    dummy_polygon = dummy_plane = 0;
}
