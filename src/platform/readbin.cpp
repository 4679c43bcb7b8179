#include "platform/readbin.h"

#include <cstdio>
#include <cstring>

#include "platform/debuglog.h"
#include "platform/fatalexit.h"
#include "platform/memblock.h"
#include "platform/memmgr.h"
#include "platform/paths.h"
#include "platform/zulfopen.h"

bool font_table_loaded = false;
CurrentBundle current_bundle = {};

namespace {

constexpr uint32_t PALETTE_SIZE = 768;
constexpr uint32_t ITEM_HEADER_SIZE = 4;

// Closes the file on every way out, also when the exit hook unwinds a fatal error.
struct OpenFile {
    std::FILE* f;
    ~OpenFile() {
        if (f) std::fclose(f);
    }
};

// How a reader reports a file it cannot open.
enum class OpenFailure { ConsoleBeforeTable, Fatal };

std::FILE* opened_or_end(std::FILE* f, const char* path, OpenFailure how) {
    if (f) return f;
    if (how == OpenFailure::ConsoleBeforeTable && !font_table_loaded) {
        char line[600];
        std::snprintf(line, sizeof line, "Error opening %s - check manual", path);
        console_fatal(line);
        process_exit(1);
    }
    fatal_open_error(path);
}

void* heap_bin_alloc(uint32_t size) { return MEM_ALLOC_OR_EXIT(size, "bin"); }

// A bundle's directory lies wholly inside its size bytes.  word(at, &v) reads the 32-bit
// word at offset at of the contents, false when it cannot.
template <typename Word>
bool directory_sound(uint32_t size, Word word) {
    uint32_t count = 0;
    if (size < 4 || !word(0, &count)) return false;
    if (4 + uint64_t(count) * BNI_ENTRY_SIZE > size) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = 0;
        if (!word(4 + uint64_t(i) * BNI_ENTRY_SIZE + BNI_NAME_SIZE, &offset) || offset >= size) return false;
    }
    return true;
}

bool directory_sound_in_memory(const uint8_t* data, uint32_t size) {
    return directory_sound(size, [data](uint64_t at, uint32_t* v) {
        *v = read_le32(data + at);
        return true;
    });
}

// The same check on the file, so a damaged bundle takes no memory; the stream is left where
// it was.
bool directory_sound_in_file(std::FILE* f, uint32_t size) {
    const long start = std::ftell(f);
    if (start < 0) return false;
    const bool sound = directory_sound(size, [f, start](uint64_t at, uint32_t* v) {
        uint8_t word[4];
        if (std::fseek(f, start + long(at), SEEK_SET) != 0 || std::fread(word, 1, 4, f) != 4) return false;
        *v = read_le32(word);
        return true;
    });
    return std::fseek(f, start, SEEK_SET) == 0 && sound;
}

// What a blob file holds: its contents, or a damage found before (in the common cases)
// or after taking memory.  bundle: the contents must also be a bundle whose directory
// lies inside it; check, when given, must pass them too.
enum class BlobRead { Read, Damaged };

// The common body of the blob readers; takes over f.  heap: the memory came from the heap
// and is freed again when the contents cannot be read; level memory is given back.
BlobRead read_blob_from(std::FILE* f, uint8_t** out, uint32_t* size_out, BlobAllocator allocator, bool heap,
                        bool bundle, BlobCheck check = nullptr) {
    OpenFile file{f};
    uint8_t prefix[4];
    if (std::fread(prefix, 1, sizeof prefix, f) != sizeof prefix) return BlobRead::Damaged;
    const uint32_t size = read_le32(prefix);
    // A size read from the file is never trusted beyond what the file holds.
    const int64_t left = game_stream_bytes_left(f);
    if (left < 0 || int64_t(size) > left) return BlobRead::Damaged;
    if (bundle && !directory_sound_in_file(f, size)) return BlobRead::Damaged;

    auto* data = static_cast<uint8_t*>(allocator(size));
    if (!data) fatal_exit(1);
    // Checked again in memory: the file may have changed since.
    if (std::fread(data, 1, size, f) != size || (bundle && !directory_sound_in_memory(data, size)) ||
        (check && !check(data, size))) {
        if (heap)
            MEM_FREE(data);
        else
            level_give_back(data);
        return BlobRead::Damaged;
    }
    *out = data;
    *size_out = size;
    return BlobRead::Read;
}

uint32_t read_blob_stream(std::FILE* f, const char* path, uint8_t** out, BlobAllocator allocator,
                          bool heap) {
    const DataFileInUse in_use(path);
    uint32_t size = 0;
    if (read_blob_from(f, out, &size, allocator, heap, false) != BlobRead::Read) fatal_data_error(path);
    return size;
}

// A blob through the hard-disk cache: cache_open (cache_name null) or cache_open_level.  A
// copy whose contents fail (the framing, a bundle's directory, the reader's own check) is
// made once more from its source, so one bad copy does not stop the level on every run;
// only a fresh copy that is damaged too is reported.
uint32_t read_blob_through_cache(const char* path, const char* cache_name, uint8_t** out, BlobAllocator allocator,
                                 bool bundle, BlobCheck check) {
    const DataFileInUse in_use(path);
    for (;;) {
        std::FILE* opened = cache_name ? cache_open_level(path, cache_name, "rb") : cache_open(path, "rb");
        std::FILE* f = opened_or_end(opened, path, OpenFailure::Fatal);
        uint32_t size = 0;
        if (read_blob_from(f, out, &size, allocator, false, bundle, check) == BlobRead::Read) return size;
        if (!cache_remake(path)) fatal_data_error(path);
    }
}

void copy_path(char* dest, const char* path) {
    std::snprintf(dest, BNI_PATH_SIZE, "%s", path ? path : "");
}

// Makes a freshly read bundle current once its directory lies wholly inside it.  The
// bundle lives in the level area, so emptying the area forgets it.
void bundle_take(uint8_t* data, uint32_t size, const char* path) {
    if (!directory_sound_in_memory(data, size)) fatal_data_error(path);
    level_area_forget_add(bni_clear);
    current_bundle.data = data;
    current_bundle.size = size;
    current_bundle.count = read_le32(data);
    copy_path(current_bundle.path, path);
}

// The name field holds at most 12 characters; it ends at its first NUL or at its end.
bool entry_named(const uint8_t* field, const char* name) {
    const size_t len = strnlen(name, BNI_NAME_SIZE + 1);
    if (len > BNI_NAME_SIZE) return false;
    if (std::memcmp(field, name, len) != 0) return false;
    return len == BNI_NAME_SIZE || field[len] == 0;
}

uint8_t* item_or_end(const char* name) {
    uint8_t* item = bni_find(name);
    if (!item) fatal_find_error_in(name, current_bundle.path);
    return item;
}

// The item with at least need bytes from it to the bundle's end.
uint8_t* item_with(const char* name, uint64_t need) {
    uint8_t* item = item_or_end(name);
    if (need > bni_item_extent(item)) fatal_data_error(current_bundle.path);
    return item;
}

}  // namespace

// ---- blobs ----

uint32_t read_blob_file(const char* path, uint8_t** out) {
    std::FILE* f = opened_or_end(data_open(path, "rb"), path, OpenFailure::ConsoleBeforeTable);
    return read_blob_stream(f, path, out, heap_bin_alloc, true);
}

uint32_t read_blob_with(const char* path, uint8_t** out, BlobAllocator allocator) {
    std::FILE* f = opened_or_end(data_open(path, "rb"), path, OpenFailure::ConsoleBeforeTable);
    return read_blob_stream(f, path, out, allocator, false);
}

uint32_t read_blob_hd(const char* path, uint8_t** out, BlobAllocator allocator) {
    std::FILE* f = opened_or_end(hd_open(path, "rb"), path, OpenFailure::ConsoleBeforeTable);
    return read_blob_stream(f, path, out, allocator, false);
}

uint32_t read_blob_cached(const char* path, uint8_t** out, BlobAllocator allocator, BlobCheck check) {
    return read_blob_through_cache(path, nullptr, out, allocator, false, check);
}

uint32_t read_blob_cached_as(const char* path, const char* cache_name, uint8_t** out,
                             BlobAllocator allocator, BlobCheck check) {
    return read_blob_through_cache(path, cache_name, out, allocator, false, check);
}

uint32_t read_blob_cached_sized(const char* path, const char* cache_name, uint8_t** out,
                                BlobAllocator allocator, uint32_t* size_out, BlobCheck check) {
    const uint32_t size = read_blob_cached_as(path, cache_name, out, allocator, check);
    if (size_out) *size_out = size;
    return size;
}

// ---- bitmaps ----

void read_bitmap_file(const char* path, int* width, int* height, uint8_t** pixels,
                      uint8_t* palette768) {
    std::FILE* f = opened_or_end(data_open(path, "rb"), path, OpenFailure::Fatal);
    OpenFile file{f};
    const DataFileInUse in_use(path);
    uint8_t head[PALETTE_SIZE + 4];
    if (std::fread(head, 1, sizeof head, f) != sizeof head) fatal_data_error(path);
    const uint32_t w = read_le16(head + PALETTE_SIZE);
    const uint32_t h = read_le16(head + PALETTE_SIZE + 2);
    const uint64_t count = uint64_t(w) * h;
    // An empty bitmap is damage, not a request for no memory.
    if (count == 0) fatal_data_error(path);
    const int64_t left = game_stream_bytes_left(f);
    if (left < 0 || count > uint64_t(left)) fatal_data_error(path);

    auto* data = static_cast<uint8_t*>(MEM_ALLOC_OR_EXIT(size_t(count), "bm"));
    if (std::fread(data, 1, size_t(count), f) != count) {
        MEM_FREE(data);
        fatal_data_error(path);
    }
    if (palette768) std::memcpy(palette768, head, PALETTE_SIZE);
    *width = int(w);
    *height = int(h);
    *pixels = data;
}

// ---- the current bundle ----

void bni_load(const char* path) {
    uint8_t* data = nullptr;
    const uint32_t size = read_blob_with(path, &data, level_alloc);
    bundle_take(data, size, path);
}

void bni_load_cached(const char* path) {
    uint8_t* data = nullptr;
    const uint32_t size = read_blob_through_cache(path, nullptr, &data, level_alloc, true, nullptr);
    bundle_take(data, size, path);
}

void bni_clear() { current_bundle = {}; }

uint8_t* bni_find(const char* name) {
    if (!current_bundle.data || !name) return nullptr;
    const uint8_t* entry = current_bundle.data + 4;
    for (uint32_t i = 0; i < current_bundle.count; ++i, entry += BNI_ENTRY_SIZE) {
        if (entry_named(entry, name)) return current_bundle.data + read_le32(entry + BNI_NAME_SIZE);
    }
    return nullptr;
}

uint32_t bni_item_extent(const uint8_t* item) {
    if (!current_bundle.data || !item) return 0;
    const uintptr_t start = reinterpret_cast<uintptr_t>(current_bundle.data);
    const uintptr_t at = reinterpret_cast<uintptr_t>(item);
    if (at < start || at - start >= current_bundle.size) return 0;
    return current_bundle.size - uint32_t(at - start);
}

void bni_get(const char* name, uint8_t** out) { *out = item_or_end(name); }

void bni_get_bytes(const char* name, uint8_t** out) {
    *out = item_with(name, ITEM_HEADER_SIZE) + ITEM_HEADER_SIZE;
}

void bni_get_words(const char* name, uint8_t** out) {
    *out = item_with(name, ITEM_HEADER_SIZE) + ITEM_HEADER_SIZE;
}

void bni_get_picture(const char* name, int* width, int* height, int* count, uint8_t** pixels) {
    uint8_t* item = item_with(name, ITEM_HEADER_SIZE);
    const uint32_t w = read_le16(item);
    const uint32_t h = read_le16(item + 2);
    const uint64_t n = uint64_t(w) * h;
    if (ITEM_HEADER_SIZE + n > bni_item_extent(item)) fatal_data_error(current_bundle.path);
    *width = int(w);
    *height = int(h);
    *count = int(n);
    *pixels = item + ITEM_HEADER_SIZE;
}
