/*
 * Turns mesh blocks from the command file or an overlay into usable models and manages the memory
 * behind them. A block is first walked for bounds, then built into an enemy_table entry whose
 * single heap block holds parts, texture names and material pointers, while vertices and faces
 * stay in the source bytes. model_copy gives an alien private vertices but shares the entry's
 * faces, names and materials, so the entry and its source must outlive any use of the copy.
 * Overlay entries start without a mesh and are built on the first copy. Copies and box models take
 * slots above the enemy entries, and everything is reached through handles that are a slot number
 * plus one.
 */
#include "aliens/models.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "aliens/allocenm.h"
#include "aliens/cmdfile.h"
#include "aliens/update.h"
#include "platform/debuglog.h"
#include "platform/maths.h"
#include "platform/memhandle.h"
#include "platform/memmgr.h"
#include "platform/readbin.h"
#include "render/geometry.h"
#include "render/materials.h"
#include "world/levelrec.h"
#include "world/loadmats.h"

AlienModel enemy_table[ENEMY_TABLE_SIZE];

namespace {

constexpr uint32_t PART_NAME_BYTES = 12;
constexpr uint32_t PIVOT_BYTES = 12;
// Vertices and faces are read in place, so the layouts of Vertex and Polygon are also the file's
// layout: changing either struct changes how every block is walked.
constexpr uint32_t VERTEX_BYTES = sizeof(Vertex);
constexpr uint32_t FACE_BYTES = sizeof(Polygon);
constexpr int OVERLAY_NAME_SIZE = 8;
constexpr uint32_t OVERLAY_ENTRY_SIZE = 12;
constexpr uint32_t OVERLAY_TABLE_HEAD = 12;  // anims, models, sounds

// Slots from ENEMY_TABLE_SIZE on hold the heap blocks of copies and box models.
AlienModel* heap_models[MODEL_SLOTS];

// Reads inside [base, base + size): a read that does not fit fails it and all after it.
struct Cursor {
    const uint8_t* base;
    uint64_t size;
    // at never passes size, which keeps the subtraction in take from wrapping.
    uint64_t at = 0;
    bool ok = true;
    const uint8_t* take(uint64_t n) {
        // Comparing n with the bytes left, instead of adding it to at, keeps a huge count from
        // overflowing the test.
        if (!ok || n > size - at) {
            ok = false;
            return nullptr;
        }
        const uint8_t* p = base + at;
        at += n;
        return p;
    }
    // A failed read gives 0, which is also a valid count, so callers test ok before they trust the
    // value.
    int32_t i32() {
        const uint8_t* p = take(4);
        return p ? int32_t(read_le32(p)) : 0;
    }
};

// The pointers lead into the walked block and own nothing; they are good only as long as that
// block is.
struct PartAt {
    const uint8_t* name;  // named-parts form only
    const uint8_t* pivot;
    int32_t vertex_count;
    const uint8_t* vertices;
    int32_t face_count;
    const uint8_t* faces;
};
struct BlockAt {
    int32_t texture_count;
    const uint8_t* textures;
    int32_t part_count;
    PartAt parts[MODEL_MAX_PARTS];
    int32_t ref_count;  // as the block gives it
    const uint8_t* refs;
};

// Where everything of a model block lies; false when a count is negative, a part count
// passes the masks, anything runs past the extent or a face names a vertex its part lacks.
bool walk_block(const uint8_t* block, uint64_t extent, uint32_t named_parts, BlockAt* out) {
    if (!block) return false;
    Cursor c{block, extent};
    out->texture_count = c.i32();
    if (!c.ok || out->texture_count < 0) return false;
    out->textures = c.take(uint64_t(out->texture_count) * MODEL_TEXTURE_SLOT);
    // A block without named parts holds exactly one part, with no part count, name, pivot or part
    // trailer.
    out->part_count = named_parts ? c.i32() : 1;
    if (!c.ok || out->part_count < 0 || out->part_count > MODEL_MAX_PARTS) return false;
    for (int32_t p = 0; p < out->part_count; ++p) {
        PartAt& part = out->parts[p];
        part.name = named_parts ? c.take(PART_NAME_BYTES) : nullptr;
        part.pivot = named_parts ? c.take(PIVOT_BYTES) : nullptr;
        part.vertex_count = c.i32();
        if (!c.ok || part.vertex_count < 0) return false;
        part.vertices = c.take(uint64_t(part.vertex_count) * VERTEX_BYTES);
        part.face_count = c.i32();
        if (!c.ok || part.face_count < 0) return false;
        part.faces = c.take(uint64_t(part.face_count) * FACE_BYTES);
        if (!c.ok) return false;
        // The three corners are the first 16-bit words of a face. With 8 vertices, corners 0 to 7
        // pass and 8 fails; a part with no vertices can therefore have no faces.
        for (int32_t f = 0; f < part.face_count; ++f)
            for (int k = 0; k < 3; ++k)
                if (read_le16(part.faces + uint64_t(f) * FACE_BYTES + uint64_t(k) * 2) >= uint32_t(part.vertex_count))
                    return false;
        if (named_parts) c.take(MODEL_PART_TRAILER);
    }
    c.take(MODEL_BLOCK_TRAILER);
    out->ref_count = c.i32();
    if (!c.ok || out->ref_count < 0) return false;
    // Only the points that will be kept have to fit. The count itself stays as given, so that
    // model_build can report an excess.
    out->refs = c.take(uint64_t(std::min(out->ref_count, MODEL_REF_POINTS)) * 12);
    return c.ok;
}

// A name into a fixed field with its NUL: what does not fit is cut.
void copy_name(char* field, size_t field_size, const char* from, size_t from_size) {
    // One byte is held back for the NUL: a 12-character name in a 10-byte field keeps 9
    // characters, and the rest of the field is zeroed.
    const size_t n = strnlen(from, std::min(from_size, field_size - 1));
    std::memcpy(field, from, n);
    std::memset(field + n, 0, field_size - n);
}

// The heap block of a built entry: its part array, texture names and material table in
// one, with the part array first when there are parts.
uint8_t* entry_block(const AlienModel& m) {
    // Without parts the texture names start at offset 0, so their handle resolves to the start of
    // the block. The material table needs no case of its own, since it exists only together with
    // names.
    if (m.parts) return mem_resolve(m.parts, 1);
    if (m.texture_names) return mem_resolve(m.texture_names, 1);
    return nullptr;
}

void free_block(void* base) {
    if (!base) return;
    // The block leaves the handle registry while its memory is still allocated, so no handle can
    // lead to freed memory.
    mem_block_unregister(base);
    MEM_FREE(base);
}

int free_heap_slot() {
    // The search starts past the enemy entries because model_ref answers those lower slots from
    // enemy_table.
    for (int s = ENEMY_TABLE_SIZE; s < MODEL_SLOTS; ++s)
        if (!heap_models[s]) return s;
    return -1;
}

// A new heap model of size bytes in a slot, registered for handles; null (logged) when no
// slot or handle is left.
uint8_t* heap_model_alloc(size_t size, const char* tag, ModelHandle* handle) {
    const int slot = free_heap_slot();
    if (slot < 0) {
        debug_log("Too many alien models");
        return nullptr;
    }
    auto* mem = static_cast<uint8_t*>(MEM_ALLOC_OR_EXIT(size, tag));
    std::memset(mem, 0, size);
    if (!mem_block_register(mem, size)) {
        MEM_FREE(mem);
        debug_log("Too many alien models");
        return nullptr;
    }
    // The slot is taken only after registration has succeeded, so a failure leaves it free and the
    // caller's handle untouched.
    heap_models[slot] = reinterpret_cast<AlienModel*>(mem);
    *handle = ModelHandle(slot + 1);
    return mem;
}

bool name_equals(const char* field, size_t size, const char* name) {
    // The field may be full and lack a NUL, so its length is bounded. Lengths must agree too:
    // XG1_HEAD2 does not match XG1_HEAD.
    const size_t n = strnlen(field, size);
    return std::strlen(name) == n && std::memcmp(field, name, n) == 0;
}

}  // namespace

AlienModel* model_ref(ModelHandle handle) {
    if (handle == 0 || handle > uint32_t(MODEL_SLOTS)) return nullptr;
    // With 80 enemy entries, handle 80 is the last of enemy_table and handle 81 is heap slot 80.
    const uint32_t slot = handle - 1;
    if (slot < uint32_t(ENEMY_TABLE_SIZE)) return &enemy_table[slot];
    return heap_models[slot];
}

void vertices_box(const Vertex* v, int32_t count, float box[6]) {
    // The box holds the three minimums, then the three maximums. The first vertex replaces these
    // zeros, so the origin is not drawn into a box that lies away from it.
    std::memset(box, 0, 6 * sizeof(float));
    for (int32_t i = 0; v && i < count; ++i) {
        const float p[3] = {v[i].x, v[i].y, v[i].z};
        for (int k = 0; k < 3; ++k) {
            if (i == 0 || p[k] < box[k]) box[k] = p[k];
            if (i == 0 || p[k] > box[k + 3]) box[k + 3] = p[k];
        }
    }
}

ModelHandle enemy_model_handle(int index) {
    return index >= 0 && index < ENEMY_TABLE_SIZE ? ModelHandle(index + 1) : 0;
}

AlienModel* alien_model_of(const AlienRecord* alien) { return alien ? model_ref(alien->model) : nullptr; }

// Entry 0 is used directly through its table handle, so a private copy of that entry, having a
// heap handle, does not count as a sprite.
bool alien_is_sprite(const AlienRecord* alien) { return alien && alien->model == enemy_model_handle(0); }

bool model_block_sound(const uint8_t* block, uint64_t extent, uint32_t named_parts) {
    BlockAt at;
    return walk_block(block, extent, named_parts, &at);
}

void model_build(const uint8_t* block, uint64_t extent, uint32_t named_parts, AlienModel* model,
                 const char* source) {
    BlockAt at;
    // Past this check every pointer and count in at lies within the block, and the code below
    // reads without further tests.
    if (!walk_block(block, extent, named_parts, &at)) fatal_data_error(source);
    // Building over an earlier mesh releases its block first and zeroes the three handles, which
    // then stay 0 if the new block has no parts or textures.
    model_free_parts(model);
    // The names are packed into the model's own array: the block is never written.
    const size_t parts_bytes = size_t(at.part_count) * sizeof(ModelPart);
    const size_t names_bytes = size_t(at.texture_count) * TEXTURE_NAME_SIZE;
    // The pointer table is rounded up to a multiple of 8 for alignment: 100 bytes of parts and
    // names put it at 107 with the low three bits cleared, which is 104.
    const size_t table_at = (parts_bytes + names_bytes + 7) & ~size_t(7);
    const size_t size = table_at + size_t(at.texture_count) * sizeof(Material*);
    if (size > 0) {
        auto* mem = static_cast<uint8_t*>(MEM_ALLOC_OR_EXIT(size, "ol"));
        // Zeroing gives a part from an unnamed block its empty name and zero pivot, as nothing
        // below writes them.
        std::memset(mem, 0, size);
        if (!mem_block_register(mem, size)) fatal_error("Too many alien models");
        auto* parts = reinterpret_cast<ModelPart*>(mem);
        char* names = reinterpret_cast<char*>(mem + parts_bytes);
        auto** table = reinterpret_cast<Material**>(mem + table_at);
        // Names lie MODEL_TEXTURE_SLOT bytes apart in the block but TEXTURE_NAME_SIZE apart here,
        // so they are moved one by one.
        for (int32_t t = 0; t < at.texture_count; ++t)
            std::memcpy(names + size_t(t) * TEXTURE_NAME_SIZE, at.textures + size_t(t) * MODEL_TEXTURE_SLOT,
                        TEXTURE_NAME_SIZE);
        if (at.texture_count > 0) {
            material_table_build_warn(at.texture_count, names, table);
            model->texture_names = mem_handle(names);
            model->materials = mem_handle(table);
        }
        for (int32_t p = 0; p < at.part_count; ++p) {
            const PartAt& from = at.parts[p];
            ModelPart& part = parts[p];
            if (from.name) copy_name(part.name, sizeof part.name, reinterpret_cast<const char*>(from.name), PART_NAME_BYTES);
            if (from.pivot)
                for (int k = 0; k < 3; ++k) part.pivot[k] = read_le_float(from.pivot + 4 * k);
            part.vertex_count = from.vertex_count;
            part.face_count = from.face_count;
            // A count of 0 goes with handle 0, and vertices_box then returns an all-zero box.
            part.vertices = from.vertex_count ? mem_handle(from.vertices) : 0;
            part.faces = from.face_count ? mem_handle(from.faces) : 0;
            float box[6];
            vertices_box(mem_ref<Vertex>(part.vertices, uint64_t(part.vertex_count)), part.vertex_count, box);
            std::memcpy(part.local_box, box, sizeof box);
        }
        if (at.part_count > 0) model->parts = mem_handle(parts);
    }
    model->texture_count = at.texture_count;
    model->part_count = at.part_count;
    std::memset(model->ref_points, 0, sizeof model->ref_points);
    // The message uses the model's name, so callers fill the name in before they build.
    if (at.ref_count > MODEL_REF_POINTS) debug_logf("Too many reference points for %.9s", model->name);
    for (int r = 0; r < std::min(at.ref_count, MODEL_REF_POINTS); ++r)
        for (int k = 0; k < 3; ++k) model->ref_points[r][k] = read_le_float(at.refs + 12 * r + 4 * k);
    model->body_part = MODEL_NO_BODY_PART;
    model->head_parts = 0;
    const ModelPart* parts = model_parts(*model);
    // The last XG1_BODY wins, while every XG1_HEAD adds its bit: heads at parts 2 and 5 give 4 +
    // 32 = 36. The limit of 32 parts keeps the shift in range.
    for (int32_t p = 0; parts && p < model->part_count; ++p) {
        if (name_equals(parts[p].name, sizeof parts[p].name, "XG1_BODY"))
            model->body_part = uint8_t(p);
        else if (name_equals(parts[p].name, sizeof parts[p].name, "XG1_HEAD"))
            model->head_parts |= 1u << p;
    }
}

void model_build_from_overlay(AlienModel* model) {
    const uint8_t* block = overlay_buffer();
    const uint64_t size = overlay_selected_size();
    // A block still being read holds its first part and the rest of the one before it.
    if (!model || !block || size < 4 || overlay_remaining() > 0) return;
    // The first word is the length of what precedes the tables, so a length of 100 puts them at
    // 104. The sum is made in 64 bits so that a large length cannot wrap.
    const uint64_t section = 4 + uint64_t(read_le32(block));
    if (section + OVERLAY_TABLE_HEAD > size) return;
    const uint8_t* s = block + section;
    const uint64_t anims = read_le32(s), models = read_le32(s + 4);
    // Model entries follow the animation entries: with 2 animations the first lies at 12 + 2 * 12
    // = 36 from the section start.
    const uint64_t first = OVERLAY_TABLE_HEAD + anims * OVERLAY_ENTRY_SIZE;
    for (uint64_t k = 0; k < models; ++k) {
        const uint64_t e = first + k * OVERLAY_ENTRY_SIZE;
        // The count of models is not checked beforehand, so each entry is tested before it is
        // read. A table cut short ends the search quietly, unlike a matching entry with a bad
        // offset, which is a data error.
        if (section + e + OVERLAY_ENTRY_SIZE > size) return;
        if (!strings_equal_n(reinterpret_cast<const char*>(s + e), model->name, OVERLAY_NAME_SIZE)) continue;
        const uint64_t offset = read_le32(s + e + OVERLAY_NAME_SIZE);
        if (section + offset + 4 > size) fatal_data_error(overlay.path);
        const uint64_t at = section + offset + 4;
        // The word at the offset is the named-parts flag and the mesh follows it. The extent runs
        // to the end of the overlay data, as the entry stores no length.
        model_build(block + at, size - at, read_le32(s + offset), model, overlay.path);
        return;
    }
}

AlienModel* model_built_hook(AlienModel* model) { return model; }

void model_free_parts(AlienModel* model) {
    if (!model) return;
    // All three handles point into this one block, so it is freed once and they are cleared
    // together. Counts and reference points stay, which is why a part array is tested for null
    // before part_count is used.
    free_block(entry_block(*model));
    model->parts = 0;
    model->texture_names = 0;
    model->materials = 0;
}

ModelHandle model_copy(AlienModel* model) {
    if (!model) return 0;
    // An overlay entry gets its mesh on demand here; overlay_models_free empties it again, and the
    // next copy rebuilds it from the overlay then selected.
    if (model->overlay && !model->parts) {
        model_build_from_overlay(model);
        if (!model->parts) {
            debug_logf("Failed to resolve overlay alien %.9s", model->name);
            return 0;
        }
    }
    const ModelPart* from = model_parts(*model);
    const int32_t part_count = from ? std::clamp<int32_t>(model->part_count, 0, MODEL_MAX_PARTS) : 0;
    size_t size = sizeof(AlienModel) + size_t(part_count) * sizeof(ModelPart);
    const Vertex* vertices[MODEL_MAX_PARTS] = {};
    int32_t counts[MODEL_MAX_PARTS] = {};
    // The first pass resolves the vertices and adds up the size, the second copies. Both use
    // counts, so the bytes written match the bytes allocated, and vertices that do not resolve
    // count as 0.
    for (int32_t p = 0; p < part_count; ++p) {
        const int32_t n = from[p].vertex_count;
        vertices[p] = n > 0 ? mem_ref<Vertex>(from[p].vertices, uint64_t(n)) : nullptr;
        counts[p] = vertices[p] ? n : 0;
        size += size_t(counts[p]) * sizeof(Vertex);
    }
    ModelHandle handle = 0;
    uint8_t* mem = heap_model_alloc(size, "cen", &handle);
    if (!mem) return 0;
    // The record brings the entry's texture name and material handles along, so those stay shared;
    // only part_count and parts are replaced below.
    std::memcpy(mem, model, sizeof(AlienModel));
    auto* copy = reinterpret_cast<AlienModel*>(mem);
    auto* parts = reinterpret_cast<ModelPart*>(mem + sizeof(AlienModel));
    uint8_t* next = mem + sizeof(AlienModel) + size_t(part_count) * sizeof(ModelPart);
    for (int32_t p = 0; p < part_count; ++p) {
        std::memcpy(&parts[p], &from[p], sizeof(ModelPart));
        parts[p].vertex_count = counts[p];
        // The face handle copied with the part still leads to the source block, while the vertex
        // handle is redirected to the copy's own array.
        parts[p].vertices = counts[p] ? mem_handle(next) : 0;
        parts[p].projected = 0;
        if (counts[p]) std::memcpy(next, vertices[p], size_t(counts[p]) * sizeof(Vertex));
        // Vertex arrays are packed in part order: after a part with 8 vertices, the next part's
        // array begins 8 vertices further on.
        next += size_t(counts[p]) * sizeof(Vertex);
    }
    copy->part_count = part_count;
    copy->parts = part_count ? mem_handle(parts) : 0;
    return handle;
}

void model_free(ModelHandle copy) {
    // Handle 0 and the handles of table entries are ignored, so callers may pass whatever an alien
    // holds.
    if (copy <= uint32_t(ENEMY_TABLE_SIZE) || copy > uint32_t(MODEL_SLOTS)) return;
    AlienModel*& slot = heap_models[copy - 1];
    // An empty slot is harmless here, which lets models_release_all go through all of them.
    // Clearing it afterwards makes it available again and turns old handles into null.
    free_block(slot);
    slot = nullptr;
}

ModelHandle alien_make_box(const char* name, float sx, float sy, float sz) {
    // Corner numbers are bit patterns: bit 0 picks +x, bit 1 +y, bit 2 +z. Corner 5 is thus (+x,
    // -y, +z), and each successive pair of triangles covers one side, starting with -z.
    static constexpr uint16_t faces[12][3] = {{0, 1, 2}, {1, 2, 3}, {0, 4, 6}, {0, 2, 6}, {0, 1, 5}, {0, 5, 4},
                                              {1, 5, 7}, {1, 3, 7}, {3, 2, 6}, {3, 7, 6}, {5, 4, 6}, {5, 7, 6}};
    const size_t size = sizeof(AlienModel) + sizeof(ModelPart) + sizeof faces / sizeof faces[0] * sizeof(Polygon) +
                        8 * sizeof(Vertex);
    ModelHandle handle = 0;
    uint8_t* mem = heap_model_alloc(size, "cen", &handle);
    if (!mem) return 0;
    auto* model = reinterpret_cast<AlienModel*>(mem);
    auto* part = reinterpret_cast<ModelPart*>(mem + sizeof(AlienModel));
    auto* polys = reinterpret_cast<Polygon*>(mem + sizeof(AlienModel) + sizeof(ModelPart));
    auto* v = reinterpret_cast<Vertex*>(mem + sizeof(AlienModel) + sizeof(ModelPart) + 12 * sizeof(Polygon));
    const char* n = name ? name : "";
    copy_name(model->name, sizeof model->name, n, std::strlen(n));
    copy_name(part->name, sizeof part->name, n, std::strlen(n));
    // Set outright because the block starts zeroed and 0 is the index of the box's only part.
    model->body_part = MODEL_NO_BODY_PART;
    // Sizes are full extents: an sx of 4 runs from -2 to 2. They must not be negative, or the
    // minimums and maximums of local_box trade places.
    const float half[3] = {sx * 0.5f, sy * 0.5f, sz * 0.5f};
    for (int i = 0; i < 8; ++i) {
        v[i].x = (i & 1) ? half[0] : -half[0];
        v[i].y = (i & 2) ? half[1] : -half[1];
        v[i].z = (i & 4) ? half[2] : -half[2];
    }
    for (int f = 0; f < 12; ++f) {
        Polygon p{};
        for (int k = 0; k < 3; ++k) p.corners[k] = faces[f][k];
        p.colour = BOX_FACE_COLOUR;
        std::memcpy(&polys[f], &p, sizeof p);
    }
    part->vertex_count = 8;
    part->face_count = 12;
    part->vertices = mem_handle(v);
    part->faces = mem_handle(polys);
    const float box[6] = {-half[0], -half[1], -half[2], half[0], half[1], half[2]};
    std::memcpy(part->local_box, box, sizeof box);
    model->part_count = 1;
    model->parts = mem_handle(part);
    return handle;
}

// The result is a table index, not a handle; enemy_model_handle converts it.
int enemy_type_find(const char* name) {
    for (int i = 0; name && i < ENEMY_TABLE_SIZE; ++i)
        if (std::strcmp(enemy_table[i].name, name) == 0) return i;
    debug_logf("ENEMY name %s not found", name ? name : "");
    return -1;
}

ModelPart* alien_find_part(const AlienRecord* alien, const char* name) {
    const int i = alien_part_index(alien, name);
    // An index of 0 or more already proves that the model and its part array exist. The pointer
    // leads into that model's memory and ends with it.
    return i >= 0 ? &model_parts(*alien_model_of(alien))[i] : nullptr;
}

int alien_part_index(const AlienRecord* alien, const char* name) {
    const AlienModel* model = alien_model_of(alien);
    const ModelPart* parts = model ? model_parts(*model) : nullptr;
    for (int32_t p = 0; parts && name && p < model->part_count; ++p)
        if (name_equals(parts[p].name, sizeof parts[p].name, name)) return p;
    return -1;
}

void enemy_table_build(const uint8_t* directory, uint32_t extent, int capacity) {
    // Old copies and meshes go first, even when the new directory turns out to be empty.
    models_release_all();
    if (!directory || extent < 4) return;
    const int32_t count = int32_t(read_le32(directory));
    const int room = std::clamp(capacity, 0, ENEMY_TABLE_SIZE);
    // A negative count passes the overflow test and leaves the loop without a turn, so the table
    // stays cleared.
    int32_t n = count;
    if (count > room) {
        debug_log("Overflowed enemy table");
        n = room;
    }
    uint64_t at = 4;
    for (int32_t i = 0; i < n; ++i) {
        // The length byte must be inside before it is read, then the name and offset it implies.
        // Entries read before a cut-off directory remain in the table.
        if (at + 1 > extent) return;
        const uint32_t length = directory[at];
        if (at + 1 + length + 4 > extent) return;
        const char* name = reinterpret_cast<const char*>(directory + at + 1);
        const uint32_t offset = read_le32(directory + at + 1 + length);
        // Names carry no NUL, so the step is the length byte, the name and 4 offset bytes: 10 for
        // a 5-letter name. It comes before the overlay case, which skips the rest of the turn.
        at += 1 + length + 4;
        AlienModel& model = enemy_table[i];
        if (strnlen(name, length) >= MODEL_NAME_SIZE)
            debug_logf("Enemy name %.20s cut to %d characters", name, MODEL_NAME_SIZE - 1);
        copy_name(model.name, sizeof model.name, name, length);
        // A type with no mesh in the command file is marked as an overlay type, and model_copy
        // resolves it later.
        if (offset == 0 || !command_file || uint64_t(offset) + 4 > command_file_size) {
            model.overlay = 1;
            model.parts = 0;
            continue;
        }
        model.overlay = 0;
        const uint32_t named = read_le32(command_file + offset);
        // The extent is all that remains of the command file after the flag word, since the
        // directory gives no block length.
        model_build(command_file + offset + 4, command_file_size - offset - 4, named, &model, cmdfile_source());
        model_built_hook(&model);
    }
}

void overlay_models_free() {
    for (AlienModel& model : enemy_table)
        if (model.overlay && model.parts) model_free_parts(&model);
    for (int32_t a = 0; arena_table && a < arena_count; ++a)
        alien_chain_each(&arena_table[a], [](AlienRecord* alien) {
            // The type index decides, because the alien's own handle names a copy and no longer
            // tells which entry it came from.
            const uint16_t type = alien->type_index;
            if (alien->live && type < ENEMY_TABLE_SIZE && enemy_table[type].overlay) alien_drop_model(alien);
            return true;
        });
}

int model_copies_in_use() {
    int n = 0;
    // Box models occupy the same slots and are counted too.
    for (int s = ENEMY_TABLE_SIZE; s < MODEL_SLOTS; ++s) n += heap_models[s] != nullptr;
    return n;
}

void enemy_models_free() {
    for (AlienModel& model : enemy_table) model_free_parts(&model);
}

void models_release_all() {
    // Copies go before the entries whose names and materials they share. Slot s has handle s + 1.
    for (int s = ENEMY_TABLE_SIZE; s < MODEL_SLOTS; ++s) model_free(ModelHandle(s + 1));
    enemy_models_free();
    std::memset(enemy_table, 0, sizeof enemy_table);
}

void models_state_reset() {
    // Blocks still allocated are neither freed nor unregistered, so models_release_all has to run
    // first if they are to be given back.
    std::memset(heap_models, 0, sizeof heap_models);
    std::memset(enemy_table, 0, sizeof enemy_table);
}
