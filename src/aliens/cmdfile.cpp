#include "aliens/cmdfile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/debuglog.h"
#include "platform/memblock.h"
#include "platform/memhandle.h"
#include "platform/readbin.h"

uint8_t* command_file;
uint32_t command_file_size;

namespace {

// Directory starts as offsets into the body, found once at load.
uint32_t dir_start[CMD_DIRECTORIES];
// The file the body came from, for messages, and a body registered for handles here.
char source_name[128];
const uint8_t* registered_body;

// One [length][name with its NUL] field: its name and where the field ends.
struct NameField {
    const char* name;
    uint32_t length;  // with the NUL
    uint64_t end;
};

// The field at at, or false when it does not lie inside the body or its NUL is missing.
bool read_name(const uint8_t* body, uint64_t size, uint64_t at, NameField* out) {
    if (at >= size) return false;
    const uint32_t n = body[at];
    if (n == 0 || at + 1 + n > size || body[at + n] != 0) return false;
    *out = {reinterpret_cast<const char*>(body + at + 1), n, at + 1 + n};
    return true;
}

int32_t dir_count(const uint8_t* body, uint32_t at) { return int32_t(read_le32(body + at)); }

// Walks one directory from at, checking every entry's offset with check; the offset just
// behind it, or 0 when the directory is damaged.
template <typename Check>
uint64_t walk_directory(const uint8_t* body, uint64_t size, uint64_t at, Check check) {
    if (at + 4 > size) return 0;
    const int32_t count = dir_count(body, uint32_t(at));
    at += 4;
    for (int32_t i = 0; i < count; ++i) {
        NameField f;
        if (!read_name(body, size, at, &f) || f.end + 4 > size) return 0;
        if (!check(read_le32(body + f.end))) return 0;
        at = f.end + 4;
    }
    return at;
}

// An arena record: two sound names, then a program offset.  Offset 0 is no record.
bool arena_record_fits(const uint8_t* body, uint64_t size, uint32_t offset, NameField* a, NameField* b,
                       uint32_t* program) {
    if (offset < CMD_HEAD_SIZE) return false;
    if (!read_name(body, size, offset, a)) return false;
    if (!read_name(body, size, a->end, b)) return false;
    if (b->end + 4 > size) return false;
    *program = read_le32(body + b->end);
    return *program == 0 || *program < size;
}

bool check_body(const uint8_t* body, uint32_t size) {
    const uint64_t n = size;
    const auto program = [n](uint32_t offset) { return offset == 0 || (offset >= CMD_HEAD_SIZE && offset < n); };
    // An enemy type's model block starts with its flag word.
    const auto model = [n](uint32_t offset) { return offset == 0 || (offset >= CMD_HEAD_SIZE && offset + 4ull <= n); };
    const auto arena = [body, n](uint32_t offset) {
        NameField a, b;
        uint32_t p;
        return offset == 0 || (arena_record_fits(body, n, offset, &a, &b, &p) && (p == 0 || p >= CMD_HEAD_SIZE));
    };
    uint64_t at = CMD_HEAD_SIZE;
    uint32_t starts[CMD_DIRECTORIES];
    for (int d = 0; d < CMD_DIRECTORIES; ++d) {
        starts[d] = uint32_t(at);
        if (d == CMD_DIR_ENEMIES)
            at = walk_directory(body, n, at, model);
        else if (d == CMD_DIR_ARENAS)
            at = walk_directory(body, n, at, arena);
        else
            at = walk_directory(body, n, at, program);
        if (at == 0) return false;
    }
    std::memcpy(dir_start, starts, sizeof dir_start);
    return true;
}

uint8_t* directory(CmdDirectory d) { return command_file ? command_file + dir_start[d] : nullptr; }

// A sound name into its buffer: what does not fit with the NUL is cut off.
void sound_name_copy(const NameField& f, char out[CMD_SOUND_NAME_SIZE]) {
    const size_t n = strnlen(f.name, std::min<size_t>(f.length, CMD_SOUND_NAME_SIZE - 1));
    std::memcpy(out, f.name, n);
    out[n] = '\0';
}

bool names_equal(const NameField& f, const char* name) {
    const size_t len = std::strlen(name);
    return f.length == len + 1 && std::memcmp(f.name, name, len) == 0;
}

}  // namespace

void cmdfile_take(uint8_t* body, uint32_t size, const char* source) {
    cmdfile_forget();
    if (!body || !check_body(body, size)) fatal_data_error(source);
    command_file = body;
    command_file_size = size;
    std::snprintf(source_name, sizeof source_name, "%s", source ? source : "");
    // Model meshes are used in place: a body outside the memory pool gets handles too.
    if (!mem_handle(body) && mem_block_register(body, size)) registered_body = body;
}

void cmdfile_load(const char* path) {
    level_area_forget_add(cmdfile_forget);
    uint8_t* body = nullptr;
    uint32_t size = 0;
    read_blob_cached_sized(path, "TLEVEL.CMI", &body, level_alloc, &size, check_body);
    cmdfile_take(body, size, path);
}

void cmdfile_forget() {
    if (registered_body) mem_block_unregister(registered_body);
    registered_body = nullptr;
    source_name[0] = '\0';
    command_file = nullptr;
    command_file_size = 0;
    std::memset(dir_start, 0, sizeof dir_start);
}

const char* cmdfile_source() { return source_name; }

uint8_t* cmdfile_program_dir() { return directory(CMD_DIR_PROGRAMS); }
uint8_t* cmdfile_enemy_dir() { return directory(CMD_DIR_ENEMIES); }
uint8_t* cmdfile_init_dir() { return directory(CMD_DIR_INITS); }
uint8_t* cmdfile_arena_dir() { return directory(CMD_DIR_ARENAS); }

uint32_t cmdfile_dir_extent(const uint8_t* dir) {
    if (!dir || !command_file || dir < command_file || dir >= command_file + command_file_size) return 0;
    return uint32_t(command_file + command_file_size - dir);
}

bool cmdfile_find(CmdDirectory d, const char* name, uint32_t* offset_out) {
    if (!command_file || !name) return false;
    const uint8_t* body = command_file;
    const uint64_t size = command_file_size;
    uint64_t at = dir_start[d];
    const int32_t count = dir_count(body, uint32_t(at));
    at += 4;
    // The load checked every entry, so the walk stays inside the body.
    for (int32_t i = 0; i < count; ++i) {
        NameField f;
        if (!read_name(body, size, at, &f)) return false;
        if (names_equal(f, name)) {
            *offset_out = read_le32(body + f.end);
            return true;
        }
        at = f.end + 4;
    }
    return false;
}

CmdAddr cmdfile_program(CmdDirectory d, const char* name) {
    uint32_t offset = 0;
    return cmdfile_find(d, name, &offset) ? offset : 0;
}

namespace {

bool arena_record(const char* name, NameField* a, NameField* b, uint32_t* program) {
    uint32_t offset = 0;
    return cmdfile_find(CMD_DIR_ARENAS, name, &offset) &&
           arena_record_fits(command_file, command_file_size, offset, a, b, program);
}

}  // namespace

void cmdfile_arena_sounds(const char* name, char sound_a[CMD_SOUND_NAME_SIZE], char sound_b[CMD_SOUND_NAME_SIZE]) {
    sound_a[0] = sound_b[0] = 0;
    NameField a, b;
    uint32_t program;
    if (!arena_record(name, &a, &b, &program)) return;
    sound_name_copy(a, sound_a);
    sound_name_copy(b, sound_b);
}

CmdAddr cmdfile_arena_program(const char* name) {
    NameField a, b;
    uint32_t program = 0;
    return arena_record(name, &a, &b, &program) ? program : 0;
}

const uint8_t* cmd_resolve(CmdAddr address, uint32_t count) {
    if (!command_file || address == 0 || uint64_t(address) + count > command_file_size) return nullptr;
    return command_file + address;
}

const char* cmd_text(CmdAddr address, char* out, size_t size) {
    if (size == 0) return out;
    out[0] = '\0';
    const uint8_t* text = cmd_resolve(address, 1);
    if (!text) return out;
    const size_t room = size_t(std::min<uint64_t>(command_file_size - address, size - 1));
    const size_t n = strnlen(reinterpret_cast<const char*>(text), room);
    std::memcpy(out, text, n);
    out[n] = '\0';
    return out;
}
