// Materials: the textures and flat colours that polygons name by their colour code, the
// material lists they come from, and the table the drawing code reads (material_list).
// The lists are loaded by the world's loaders; drawing only looks them up.
#pragma once

#include <cstdint>

#include "platform/memhandle.h"

constexpr int32_t MATERIAL_FLAT = -1;
constexpr int32_t MATERIAL_ANIMATED_BITS = 0x30000;  // in the file's flags
constexpr uint32_t MATERIAL_NAME_SIZE = 8;
constexpr int32_t MATERIAL_MAX_SIZE = 4096;  // width and height

struct Material {
    int32_t log2_width;  // smallest j with 2^j >= width
    int32_t width;
    int32_t height;  // for a flat material: the palette index
    int32_t flags;   // -1 flat; bits 0-1 the span-filler variant; frame count << 16 when animated
    int32_t u_mask;  // 2^j - 1
    int32_t v_mask;  // rows the tiled fillers reach, shifted left by j
    int32_t minus_width;      // -(2^j)
    float affine_distance;    // read by the triangle set-up to choose affine filling
    float affine_factor;
    MemHandle texels;         // width x height texels, room for every (u, v) the masks reach
    char name[MATERIAL_NAME_SIZE];  // not NUL-terminated when 8 characters long
};
static_assert(sizeof(Material) == 48);

// The lists in use: the main list of the game mode and the overlay list of the streamed
// arena.  The default for a missing name is null.
struct MaterialLists {
    Material* main;
    int32_t main_count;
    Material* overlay;
    int32_t overlay_count;
    uint8_t* main_blob;
    uint32_t main_blob_size;
};
extern MaterialLists material_lists;

// The table of Material pointers the drawing code reads (an arena's or a model's), and its
// entries: a colour code at or past the count draws as a missing (null) material.
extern Material** material_list;
extern int32_t material_list_count;

// A table as the drawing code's current list for one draw, put back when it ends.
struct MaterialListScope {
    Material** saved;
    int32_t saved_count;
    MaterialListScope(Material** table, int32_t count) : saved(material_list), saved_count(material_list_count) {
        material_list = table;
        material_list_count = table ? count : 0;
    }
    ~MaterialListScope() {
        material_list = saved;
        material_list_count = saved_count;
    }
};

// True when name (a C string) equals the name in a field of size bytes that holds a
// NUL-padded name, or size characters without a NUL.
bool name_field_equal(const char* field, uint32_t size, const char* name);

// Bytes the tiled fillers may read from a texture's first texel: every row the v mask
// reaches, 2^j texels each, and at least the width x height texels themselves.
uint64_t material_texel_reach(const Material& m);
// The texels, or null for a flat material, one without texels or one whose storage is gone.
uint8_t* material_texels(const Material& m);

// Main list only; a missing name ends the program ("Error finding %s").
Material* material_get(const char* name);
// Main list, then overlay list; a missing name logs "Texture %s not in material list" and
// gives null.
Material* material_find(const char* name);

// A table of count pointers for count names of 10 bytes: main list first, then overlay
// list; missing names get null (logged when warn is set).  Allocated on the heap (tag
// "matlkup") when table is null; all null while the main list is empty.
Material** material_table_build(int32_t count, const char* names, Material** table, bool warn);
// Arena tables, built quietly, and model tables, which report their missing names.
Material** material_table_build_nowarn(int32_t count, const char* names, Material** table);
Material** material_table_build_warn(int32_t count, const char* names, Material** table);

// A picture of the main list for the scaled sprites: its texels, and its width, height and
// frame count (the high 16 bits of the flags) in record[0..2].  A missing name is fatal.
Material* material_get_picture(const char* name, uint8_t** texels, int32_t record[3]);
