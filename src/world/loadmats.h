// The loaders of material lists (.MTI), the level's overlay file (.MTO) and geometry
// blocks, and the animated-texture step.  Everything read here comes from the data folder
// and is checked before it is used: a damaged file ends the game with "Error in data in"
// and the file's name.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/readbin.h"
#include "render/geometry.h"
#include "render/materials.h"

// Block sizes larger than this are read in several pieces, one per call.
constexpr uint32_t OVERLAY_CHUNK_SIZE = 32768;

// ---- material lists ----

// Builds the Material array of a list blob of size bytes (source names it in messages).
// The array comes from allocator, or from the heap (tag "matdef") when it is null; a
// count of 0 gives a null array.  Textures whose rows the tiled fillers can read past the
// end of the blob get a padded copy of the blob's tail in the same allocation.
void materials_parse(uint8_t* blob, uint32_t size, const char* source, int32_t* count_out, Material** array_out,
                     BlobAllocator allocator);
void materials_parse_default(uint8_t* blob, uint32_t size, const char* source, int32_t* count_out,
                             Material** array_out);
// Frees an array materials_parse took from the heap.
void materials_free(Material* array, int32_t count);

// Clear the list state, read the file (through the hard-disk cache for the second form)
// and make it the main list.  allocator null reads it into the heap.
void materials_load(const char* path, BlobAllocator allocator);
void materials_load_cached(const char* path, const char* cache_name, BlobAllocator allocator);
// Forgets the lists; memory of a level allocator goes with its area, heap memory is freed.
void materials_reset();
// The overlay list, parsed from the streamed arena's block on the heap.
void overlay_materials_parse(uint8_t* blob, uint32_t size);
void overlay_materials_free();
Material* materials_main();

// ---- the overlay file ----

struct OverlayFile {
    std::FILE* file;
    char path[128];
    int64_t file_size;
    uint8_t* directory;  // count entries of 12 bytes, in level memory
    uint32_t count;
    uint8_t* buffer;       // the overlay area, once reserved
    uint32_t buffer_size;
    uint32_t selected_size;  // of the selected block, 0 when none
    uint8_t* read_position;
    int32_t remaining;
};
extern OverlayFile overlay;

void overlay_open(const char* path, const char* cache_name);
void overlay_reserve();
// Selects the first block whose name agrees with name in its first 8 characters and
// returns its size; 0 (logged) when there is none.
uint32_t overlay_select(const char* name);
// Reads the next piece of the selected block; 1 while bytes remain.
int overlay_read_chunk();
int32_t overlay_remaining();
// Stops reading the selected block: nothing remains and nothing is selected.
void overlay_cancel();
uint8_t* overlay_buffer();
uint32_t overlay_selected_size();
void overlay_close();
std::FILE* overlay_file();

// ---- geometry blocks ----

// What 16-bit indices reach: children are signed, runs and corners unsigned.
constexpr int32_t BSP_MAX_NODES = INT16_MAX + 1;
constexpr int32_t BSP_MAX_POLYGONS = UINT16_MAX + 1;
constexpr int32_t BSP_MAX_VERTICES = UINT16_MAX + 1;

// Lays out the geometry block of size bytes at block: counts and handles into out, the
// nodes' two data words rebased onto the trailing area, their side lists emptied.  Every
// corner is checked against the vertices; from the root, every child link must name a
// node not reached before and every run must lie inside the polygons (nodes may be stored
// in any order).  Anything else is a data error in source.  Colour codes are not checked:
// one past the texture names draws as a missing material.  The block must lie in the
// memory pool or a registered block.
void bsp_block_fixup(uint8_t* block, uint32_t size, const char* source, BspLayout* out);

// ---- animated textures ----

// Sets (relative 0) or advances (relative non-zero) the frame position of an animated
// material, patching its texels frame by frame up to the new position.
void material_anim_step(Material* material, int relative, float position);
// Applies one patch list: runs of 4-byte words copied from source into texels.  Stops at
// the first run that would leave texel_bytes or source_bytes; returns 1 when every run fit.
int apply_texel_patch(uint8_t* texels, uint32_t texel_bytes, const uint8_t* patch, uint64_t patch_bytes,
                      const uint8_t* source, uint64_t source_bytes);

// Forgets everything that lives in the level area (registered with the pool).
void loadmats_forget_level();
