// Enemy types and their models: the enemy table filled from the command file's enemy
// directory, the model blocks its meshes are read from, the copy of a model every alien
// owns (animation rewrites its vertices), and the box-shaped models made from three sizes.
//
// A ModelHandle is a slot of one model table plus one: slots 0-79 are the entries of
// enemy_table, the others the copies and box models, each one heap block (record, parts
// and vertices) registered for handles.  Mesh data is used in place inside the command
// file or the overlay block; a block whose counts, offsets or face corners do not fit
// inside it ends the game with "Error in data in" and the file's name.
#pragma once

#include <cstdint>

#include "aliens/alienrec.h"
#include "render/geometry.h"
#include "render/model_records.h"

constexpr int MODEL_SLOTS = 640;  // the enemy types, then every copy the pool can hold and more
constexpr int MODEL_MAX_PARTS = 32;  // a part is a bit of the 32-bit part masks
constexpr int MODEL_TEXTURE_SLOT = 16;  // bytes a texture name takes in a model block
constexpr uint32_t MODEL_PART_TRAILER = 24;
constexpr uint32_t MODEL_BLOCK_TRAILER = 24;
constexpr int16_t BOX_FACE_COLOUR = -1024;

extern AlienModel enemy_table[ENEMY_TABLE_SIZE];

// The box of count vertices; all zero for none.
void vertices_box(const Vertex* v, int32_t count, float box[6]);
// The model of a handle, null for 0 or a slot that holds none.
AlienModel* model_ref(ModelHandle handle);
// The handle of entry index of enemy_table (0 for an index outside it).
ModelHandle enemy_model_handle(int index);
// The model an alien is drawn with, null when it has none.
AlienModel* alien_model_of(const AlienRecord* alien);
// The alien's model is the shared sprite model, entry 0.
bool alien_is_sprite(const AlienRecord* alien);

// The enemy directory (count, then [length][name][offset] entries) read into the table:
// names of more than 9 characters are cut, entries past capacity logged and left out.
void enemy_table_build(const uint8_t* directory, uint32_t extent, int capacity);
// Whether a model block of extent bytes from block holds everything its counts say.
bool model_block_sound(const uint8_t* block, uint64_t extent, uint32_t named_parts);
// Fills model from the block (vertices and faces used in place); a damaged block is a data
// error in source.
void model_build(const uint8_t* block, uint64_t extent, uint32_t named_parts, AlienModel* model, const char* source);
// An overlay type's mesh from the overlay block now selected; nothing when none holds it
// or the block is still being read.
void model_build_from_overlay(AlienModel* model);
AlienModel* model_built_hook(AlienModel* model);
// Frees the parts, texture names and material table of a built entry (the record stays).
void model_free_parts(AlienModel* model);
// The alien's own copy of an entry; 0 when an overlay type cannot be resolved.
ModelHandle model_copy(AlienModel* model);
// Frees a copy or box model; entries of the table are never freed.
void model_free(ModelHandle copy);
// A box of sx, sy, sz about the origin, one part named like the model, flat shaded faces.
ModelHandle alien_make_box(const char* name, float sx, float sy, float sz);
// The first entry named exactly name; -1 (logged) when there is none.
int enemy_type_find(const char* name);

// The first part of the alien's model named exactly name, and its index (-1 for none).
ModelPart* alien_find_part(const AlienRecord* alien, const char* name);
int alien_part_index(const AlienRecord* alien, const char* name);

// At stream start: the overlay types' meshes go with the block, and so does every copy
// of one (a copy shares its faces with the block); the copies come back at the install.
void overlay_models_free();

// Model slots in use beyond the enemy table (tests and the budget check read it).
int model_copies_in_use();
// Frees the parts of every built entry of the table (the records stay).
void enemy_models_free();
// Frees every copy and every entry's parts and clears the table (a new table, the pages
// between levels, the end of a test).
void models_release_all();
// Forgets the table without freeing (tests start clean).
void models_state_reset();
