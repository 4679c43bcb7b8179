// Resource files: size-prefixed blobs, bitmaps and the current picture bundle.
//
// A blob file is a 32-bit size and that many bytes; only the bytes are kept in memory.
// A bundle is a blob that starts with a count and a directory of 16-byte entries (a
// 12-byte name, a 32-bit offset from the bundle start).  A bitmap is a 768-byte palette,
// a 16-bit width and height and the pixels.  Everything is little-endian and used in
// place through the accessors below, so nothing depends on alignment.
//
// Every reader ends the program on a file it cannot use: a missing file, a size that does
// not fit the file, a damaged directory; none returns a failure.
#pragma once

#include <cstdint>
#include <cstring>

// Where a blob reader takes its memory: game_alloc, level_alloc, or the like.
using BlobAllocator = void* (*)(uint32_t size);

// Set by the text and font table loader.  Until then there is no error screen, so a
// missing file is reported on the console and ends the program with code 1.
extern bool font_table_loaded;

// ---- little-endian accessors ----

inline uint16_t read_le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t read_le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline float read_le_float(const uint8_t* p) {
    const uint32_t bits = read_le32(p);
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// ---- blobs ----
// Each stores the contents in *out and returns their size.

// Heap memory (MemAllocOrExit, tag "bin"); the caller frees it with MemFree.  A size of 0
// ends the program, as a heap request of 0 bytes fails.
uint32_t read_blob_file(const char* path, uint8_t** out);
uint32_t read_blob_with(const char* path, uint8_t** out, BlobAllocator allocator);
// The hard-disk folder first, then the data folder.
uint32_t read_blob_hd(const char* path, uint8_t** out, BlobAllocator allocator);
// What a reader checks of contents it takes from the cache; false: damaged.
using BlobCheck = bool (*)(const uint8_t* data, uint32_t size);
// Through the hard-disk cache; a missing file is always fatal.  A copy that cannot be read,
// or whose contents check refuses (for bni_load_cached, a damaged directory), is deleted
// and made once more from its source, the memory it took given back; only a fresh copy
// that fails too ends the program ("Error in data in" path).
uint32_t read_blob_cached(const char* path, uint8_t** out, BlobAllocator allocator, BlobCheck check = nullptr);
uint32_t read_blob_cached_as(const char* path, const char* cache_name, uint8_t** out,
                             BlobAllocator allocator, BlobCheck check = nullptr);
uint32_t read_blob_cached_sized(const char* path, const char* cache_name, uint8_t** out,
                                BlobAllocator allocator, uint32_t* size_out, BlobCheck check = nullptr);

// ---- bitmaps ----

// Fills palette768 (768 bytes) and gives the pixels, width x height bytes row by row, in
// heap memory (tag "bm") the caller frees with MemFree.  A missing file is always fatal; a
// width or height of 0 is a data error.
void read_bitmap_file(const char* path, int* width, int* height, uint8_t** pixels,
                      uint8_t* palette768);

// ---- the current bundle ----

constexpr uint32_t BNI_NAME_SIZE = 12;
constexpr uint32_t BNI_ENTRY_SIZE = 16;
constexpr uint32_t BNI_PATH_SIZE = 128;

struct CurrentBundle {
    uint8_t* data;  // in the level area; null when none is loaded
    uint32_t size;
    uint32_t count;  // directory entries, all checked to lie inside the bundle
    char path[BNI_PATH_SIZE];  // for the messages of the accessors
};
extern CurrentBundle current_bundle;

// Reads the bundle into level memory and makes it current, once its directory checks out.
// Emptying the level area (level_area_reset, game_alloc) forgets it.
void bni_load(const char* path);
void bni_load_cached(const char* path);
void bni_clear();

// The item of the first entry named exactly name, or null (also with no bundle loaded).
uint8_t* bni_find(const char* name);
// Bytes from item to the end of the bundle, 0 for an address outside it; callers that walk
// an item of their own format bound it with this.
uint32_t bni_item_extent(const uint8_t* item);
// The ones below end the program with "Error finding %s" when the name is missing.
void bni_get(const char* name, uint8_t** out);
// The data behind the item's 4-byte header.  Words are 16-bit little-endian: read them
// with read_le16, the address need not be aligned.
void bni_get_bytes(const char* name, uint8_t** out);
void bni_get_words(const char* name, uint8_t** out);
// A picture item: 16-bit width, 16-bit height, width x height pixels.  A picture that does
// not fit the bundle ends the program with "Error in data in" and the bundle's path.
void bni_get_picture(const char* name, int* width, int* height, int* count, uint8_t** pixels);
