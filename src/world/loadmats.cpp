#include "world/loadmats.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/debuglog.h"
#include "platform/memblock.h"
#include "platform/memhandle.h"
#include "platform/memmgr.h"
#include "platform/paths.h"
#include "platform/zulfopen.h"

OverlayFile overlay = {};

namespace {

constexpr uint32_t MTI_COUNT_AT = 16;
constexpr uint32_t MTI_ENTRIES_AT = 20;
constexpr uint32_t MTI_ENTRY_SIZE = 24;
constexpr uint32_t PLAIN_HEADER = 4;
constexpr uint32_t ANIMATED_HEADER = 8;
constexpr uint32_t MTO_COUNT_AT = 20;
constexpr uint32_t MTO_ENTRY_SIZE = 12;
constexpr uint32_t MTO_NAME_SIZE = 8;

// Where the main list's memory came from: heap memory is freed when the list is forgotten.
bool main_on_heap = false;
uint8_t* main_heap_blob = nullptr;

uint64_t align8(uint64_t n) { return (n + 7) & ~uint64_t(7); }

int32_t read_i32(const uint8_t* p) { return int32_t(read_le32(p)); }

// 2^j >= width with the smallest j (width is at most 4096, so j is at most 12).
int32_t log2_ceil(int32_t width) {
    int32_t j = 0;
    while ((int32_t(1) << j) < width) ++j;
    return j;
}

// The rows the fillers mask v to: the texture's own square, or a power-of-two class.
int32_t v_rows_mask(int32_t width, int32_t height, int32_t j) {
    if (height == width) return (int32_t(1) << j) - 1;
    for (int32_t rows = 16; rows <= 512; rows *= 2)
        if (height <= rows) return rows - 1;
    return 1023;
}

// One walk of a patch list, for checking (texels null) and for applying it.
int walk_patch(uint8_t* texels, uint32_t texel_bytes, const uint8_t* patch, uint64_t patch_bytes,
               const uint8_t* source, uint64_t source_bytes) {
    if (patch_bytes < 4) return 0;
    const uint32_t runs = read_le16(patch + 2);
    if (4 + uint64_t(runs) * 2 > patch_bytes) return 0;
    uint64_t at = uint64_t(read_le16(patch)) * 4;
    uint64_t from = 0;
    for (uint32_t i = 0; i < runs; ++i) {
        const uint64_t copy = uint64_t(patch[4 + 2 * i]) * 4;
        if (at + copy > texel_bytes || from + copy > source_bytes) return 0;
        if (texels) std::memcpy(texels + at, source + from, size_t(copy));
        at += copy;
        from += copy;
        if (i + 1 < runs) at += uint64_t(patch[5 + 2 * i]) * 4;
    }
    return 1;
}

// What one entry of a list holds once its texture checks out.
struct EntryTexture {
    uint64_t texels_at;  // offset of the first texel in the blob
    uint64_t reach;      // bytes the fillers may read from there
};

enum class EntryKind { Flat, Texture, Damaged };

// Fills m from entry i (name, flags, sizes, masks; not the texels) and checks its texture
// against the blob.
EntryKind entry_texture(const uint8_t* blob, uint32_t size, uint32_t i, Material* m, EntryTexture* t) {
    const uint8_t* e = blob + MTI_ENTRIES_AT + uint64_t(i) * MTI_ENTRY_SIZE;
    *m = Material{};
    std::memcpy(m->name, e, MATERIAL_NAME_SIZE);
    const int32_t flags = read_i32(e + 8);
    if (flags == MATERIAL_FLAT) {
        m->flags = MATERIAL_FLAT;
        m->height = read_i32(e + 12);
        return EntryKind::Flat;
    }
    std::memcpy(&m->affine_distance, e + 12, 4);
    std::memcpy(&m->affine_factor, e + 16, 4);
    const uint64_t at = read_le32(e + 20);
    const bool animated = (flags & MATERIAL_ANIMATED_BITS) != 0;
    const uint64_t header = animated ? ANIMATED_HEADER : PLAIN_HEADER;
    if (at + header > size) return EntryKind::Damaged;
    const uint8_t* tex = blob + at;
    uint32_t frames = 0;
    if (animated) {
        frames = read_le16(tex);
        m->width = read_le16(tex + 4);
        m->height = read_le16(tex + 6);
        m->flags = int32_t((uint32_t(flags) & 0xFFFF) | (frames << 16));
    } else {
        m->width = read_le16(tex);
        m->height = read_le16(tex + 2);
        // The high half holds a frame count, which a plain texture does not have.
        m->flags = int32_t(uint32_t(flags) & 0xFFFF);
    }
    if (m->width > MATERIAL_MAX_SIZE || m->height > MATERIAL_MAX_SIZE) return EntryKind::Damaged;
    const int32_t j = log2_ceil(m->width);
    m->log2_width = j;
    m->u_mask = (int32_t(1) << j) - 1;
    m->v_mask = v_rows_mask(m->width, m->height, j) << j;
    m->minus_width = -(int32_t(1) << j);

    const uint64_t texel_bytes = uint64_t(m->width) * uint64_t(m->height);
    t->texels_at = at + header;
    t->reach = material_texel_reach(*m);
    if (t->texels_at + texel_bytes > size) return EntryKind::Damaged;
    if (animated) {
        // The frame position, then a patch list and a source for every frame.
        const uint64_t table_at = t->texels_at + texel_bytes + 4;
        if (table_at + uint64_t(frames) * 8 > size) return EntryKind::Damaged;
        const uint8_t* table = blob + table_at;
        for (uint32_t k = 0; k < frames; ++k) {
            const uint64_t patch_at = table_at + read_le32(table + 4 * k);
            const uint64_t source_at = table_at + read_le32(table + 4 * (frames + k));
            if (patch_at > size || source_at > size) return EntryKind::Damaged;
            if (!walk_patch(nullptr, uint32_t(texel_bytes), blob + patch_at, size - patch_at, blob + source_at,
                            size - source_at))
                return EntryKind::Damaged;
        }
    }
    return EntryKind::Texture;
}

// The checks of a list (its head, every entry's texture, the size of the array it needs)
// and the tail of the blob that needs padding: from the first texture whose reach runs
// past the end to the farthest reach.
struct ListShape {
    int32_t count;
    uint64_t tail_from, tail_to;
};

bool list_shape(const uint8_t* blob, uint32_t size, ListShape* out) {
    if (size < MTI_ENTRIES_AT) return false;
    const int32_t count = read_i32(blob + MTI_COUNT_AT);
    if (count < 0 || MTI_ENTRIES_AT + uint64_t(count) * MTI_ENTRY_SIZE > size) return false;
    uint64_t tail_from = size, tail_to = size;
    for (int32_t i = 0; i < count; ++i) {
        Material m;
        EntryTexture t;
        const EntryKind kind = entry_texture(blob, size, uint32_t(i), &m, &t);
        if (kind == EntryKind::Damaged) return false;
        if (kind == EntryKind::Flat) continue;
        if (t.texels_at + t.reach > size) {
            if (t.texels_at < tail_from) tail_from = t.texels_at;
            if (t.texels_at + t.reach > tail_to) tail_to = t.texels_at + t.reach;
        }
    }
    if (align8(uint64_t(count) * sizeof(Material)) + (tail_to - tail_from) > UINT32_MAX) return false;
    *out = {count, tail_from, tail_to};
    return true;
}

bool materials_sound(const uint8_t* blob, uint32_t size) {
    ListShape shape;
    return list_shape(blob, size, &shape);
}

// The count and the directory lie inside the file, as overlay_open reads them.
bool overlay_file_sound(std::FILE* f) {
    const int64_t n = game_stream_bytes_left(f);
    uint8_t word[4];
    if (n < 0 || std::fseek(f, MTO_COUNT_AT, SEEK_SET) != 0 || std::fread(word, 1, 4, f) != 4) return false;
    return MTO_COUNT_AT + 4 + uint64_t(read_le32(word)) * MTO_ENTRY_SIZE <= uint64_t(n);
}

// Every block's size word and its bytes lie inside the file, as overlay_reserve reads
// them (which reports any file that fails, with its own message).
bool overlay_blocks_inside(std::FILE* f) {
    const int64_t n = game_stream_bytes_left(f);
    uint8_t word[4];
    if (n < 0 || std::fseek(f, MTO_COUNT_AT, SEEK_SET) != 0 || std::fread(word, 1, 4, f) != 4) return false;
    std::vector<uint8_t> directory(size_t(read_le32(word)) * MTO_ENTRY_SIZE);
    if (std::fread(directory.data(), 1, directory.size(), f) != directory.size()) return false;
    for (size_t at = 0; at < directory.size(); at += MTO_ENTRY_SIZE) {
        const uint32_t offset = read_le32(&directory[at + MTO_NAME_SIZE]);
        if (std::fseek(f, long(offset), SEEK_SET) != 0 || std::fread(word, 1, 4, f) != 4 ||
            uint64_t(offset) + 4 + read_le32(word) > uint64_t(n))
            return false;
    }
    return true;
}

// Heap memory for lists and their blobs (tag "matdef").
void* heap_matdef(uint32_t size) { return MEM_ALLOC_OR_EXIT(size ? size : 1, "matdef"); }

// The padded tail of a heap array, registered so its texel handles resolve.
uint8_t* array_tail(Material* array, int32_t count) {
    return reinterpret_cast<uint8_t*>(array) + align8(uint64_t(count) * sizeof(Material));
}

void release_main() {
    if (main_on_heap) materials_free(material_lists.main, material_lists.main_count);
    if (main_heap_blob) {
        mem_block_unregister(main_heap_blob);
        MEM_FREE(main_heap_blob);
    }
    main_on_heap = false;
    main_heap_blob = nullptr;
    material_lists.main = nullptr;
    material_lists.main_count = 0;
    material_lists.main_blob = nullptr;
    material_lists.main_blob_size = 0;
    // The drawing table pointed into what the lists were built for.
    material_list = nullptr;
    material_list_count = 0;
}

void load_main(uint8_t* blob, uint32_t size, const char* path, BlobAllocator allocator) {
    if (!allocator) {
        if (!mem_block_register(blob, size)) fatal_data_error(path);
        main_heap_blob = blob;
    }
    level_area_forget_add(loadmats_forget_level);
    material_lists.main_blob = blob;
    material_lists.main_blob_size = size;
    materials_parse(blob, size, path, &material_lists.main_count, &material_lists.main, allocator);
    main_on_heap = allocator == nullptr;
}

[[noreturn]] void overlay_data_error() { fatal_data_error(overlay.path); }

// The 32-bit size at a block's offset; a short read is fatal.
uint32_t block_size_at(uint32_t offset) {
    uint8_t word[4];
    if (std::fseek(overlay.file, long(offset), SEEK_SET) != 0 || std::fread(word, 1, 4, overlay.file) != 4)
        fatal_data_error_in("overlay", overlay.path);
    const uint32_t size = read_le32(word);
    if (uint64_t(offset) + 4 + size > uint64_t(overlay.file_size)) overlay_data_error();
    return size;
}

// Whether any of count polygons has a corner of vertices or more.  Two polygons at a time
// in the lanes of a vector: the highest corner is kept and compared once at the end
// (corners biased by 0x8000 so that a signed maximum orders them).  The colour codes ride
// in lanes of their own and are not read: a code past the texture names draws as a
// missing material.
uint32_t corners_out_of_range(const uint8_t* poly, int32_t count, int32_t vertices) {
    using Lanes = int16_t __attribute__((vector_size(16)));
    using Halves = uint64_t __attribute__((vector_size(16)));
    const Lanes bias = {INT16_MIN, INT16_MIN, INT16_MIN, 0, INT16_MIN, INT16_MIN, INT16_MIN, 0};
    Lanes high = {INT16_MIN, INT16_MIN, INT16_MIN, INT16_MIN, INT16_MIN, INT16_MIN, INT16_MIN, INT16_MIN};
    int32_t i = 0;
    for (; i + 1 < count; i += 2, poly += 2 * sizeof(Polygon)) {
        uint64_t first, second;  // the three corners and the colour code of each
        std::memcpy(&first, poly, 8);
        std::memcpy(&second, poly + sizeof(Polygon), 8);
        const Lanes both = Lanes(Halves{first, second}) ^ bias;
        high = both > high ? both : high;
    }
    int32_t corner = std::max({high[0], high[1], high[2], high[4], high[5], high[6]}) - INT16_MIN;
    if (i < count) corner = std::max<int32_t>({corner, read_le16(poly), read_le16(poly + 2), read_le16(poly + 4)});
    return uint32_t(count > 0 && corner >= vertices);
}

// The nodes a walk from the root reaches, and the walk's stack: every node is pushed once.
uint8_t tree_reached[BSP_MAX_NODES];
uint16_t tree_stack[BSP_MAX_NODES];

// Whether the tree below the root holds together: every child it reaches is -1 or a node
// of the block not reached before (so no walk loops or visits a node twice), and every
// polygon run of a reached node lies inside the polygons.  Nodes no walk reaches are
// never read, so they are not checked.
bool tree_holds(const BspNode* nodes, int32_t n, int32_t polygons) {
    if (n == 0) return true;
    std::memset(tree_reached, 0, size_t(n));
    tree_reached[0] = 1;
    tree_stack[0] = 0;
    int32_t top = 1;
    while (top > 0) {
        const BspNode& node = nodes[tree_stack[--top]];
        if (uint32_t(node.front_first) + node.front_count > uint32_t(polygons) ||
            uint32_t(node.back_first) + node.back_count > uint32_t(polygons))
            return false;
        const int32_t children[2] = {node.back_child, node.front_child};
        for (const int32_t child : children) {
            if (child == -1) continue;
            if (child < 0 || child >= n || tree_reached[child]) return false;
            tree_reached[child] = 1;
            tree_stack[top++] = uint16_t(child);
        }
    }
    return true;
}

}  // namespace

// ---- material lists ----

void materials_parse(uint8_t* blob, uint32_t size, const char* source, int32_t* count_out, Material** array_out,
                     BlobAllocator allocator) {
    ListShape shape;
    if (!list_shape(blob, size, &shape)) fatal_data_error(source);
    const int32_t count = shape.count;
    *count_out = count;
    *array_out = nullptr;
    if (count == 0) return;
    const MemHandle blob_handle = mem_handle(blob);
    if (!blob_handle) fatal_error("Material list outside the memory pool");

    const uint64_t tail_from = shape.tail_from, tail_to = shape.tail_to;
    const uint64_t array_bytes = align8(uint64_t(count) * sizeof(Material));
    const uint64_t tail_bytes = tail_to - tail_from;
    auto* array = static_cast<Material*>((allocator ? allocator : heap_matdef)(uint32_t(array_bytes + tail_bytes)));
    uint8_t* tail = array_tail(array, count);
    MemHandle tail_handle = MEM_HANDLE_NULL;
    if (tail_bytes) {
        std::memcpy(tail, blob + tail_from, size_t(size - tail_from));
        std::memset(tail + (size - tail_from), 0, size_t(tail_to - size));
        if (!allocator && !mem_block_register(tail, size_t(tail_bytes))) fatal_error("Too many material lists");
        tail_handle = mem_handle(tail);
    }
    for (int32_t i = 0; i < count; ++i) {
        EntryTexture t;
        if (entry_texture(blob, size, uint32_t(i), &array[i], &t) != EntryKind::Texture) continue;
        // Textures in the copied tail use the copy, their animation data with them.
        array[i].texels = t.texels_at >= tail_from ? tail_handle + MemHandle(t.texels_at - tail_from)
                                                   : blob_handle + MemHandle(t.texels_at);
    }
    *array_out = array;
}

void materials_parse_default(uint8_t* blob, uint32_t size, const char* source, int32_t* count_out,
                             Material** array_out) {
    materials_parse(blob, size, source, count_out, array_out, nullptr);
}

void materials_free(Material* array, int32_t count) {
    if (!array) return;
    mem_block_unregister(array_tail(array, count));
    MEM_FREE(array);
}

void materials_load(const char* path, BlobAllocator allocator) {
    materials_reset();
    uint8_t* blob = nullptr;
    const uint32_t size = read_blob_with(path, &blob, allocator ? allocator : heap_matdef);
    load_main(blob, size, path, allocator);
}

void materials_load_cached(const char* path, const char* cache_name, BlobAllocator allocator) {
    materials_reset();
    uint8_t* blob = nullptr;
    const uint32_t size =
        read_blob_cached_as(path, cache_name, &blob, allocator ? allocator : heap_matdef, materials_sound);
    load_main(blob, size, path, allocator);
}

void materials_reset() {
    release_main();
    overlay_materials_free();
}

void overlay_materials_parse(uint8_t* blob, uint32_t size) {
    overlay_materials_free();
    materials_parse(blob, size, overlay.path[0] ? overlay.path : "overlay", &material_lists.overlay_count,
                    &material_lists.overlay, nullptr);
}

void overlay_materials_free() {
    materials_free(material_lists.overlay, material_lists.overlay_count);
    material_lists.overlay = nullptr;
    material_lists.overlay_count = 0;
}

Material* materials_main() { return material_lists.main; }

// ---- the overlay file ----

void overlay_open(const char* path, const char* cache_name) {
    overlay_close();
    std::FILE* f = cache_open_as(path, cache_name, "rb", overlay_file_sound, overlay_blocks_inside);
    if (!f) fatal_open_error(path);
    // Blocks are read in large pieces straight into the overlay buffer: no stream buffer.
    std::setvbuf(f, nullptr, _IONBF, 0);
    overlay.file = f;
    std::snprintf(overlay.path, sizeof overlay.path, "%s", path);
    level_area_forget_add(loadmats_forget_level);
    overlay.file_size = game_stream_bytes_left(f);
    uint8_t word[4];
    if (overlay.file_size < 0 || std::fseek(f, MTO_COUNT_AT, SEEK_SET) != 0 || std::fread(word, 1, 4, f) != 4)
        overlay_data_error();
    const uint32_t count = read_le32(word);
    const uint64_t bytes = uint64_t(count) * MTO_ENTRY_SIZE;
    if (MTO_COUNT_AT + 4 + bytes > uint64_t(overlay.file_size)) overlay_data_error();
    if (count) {
        overlay.directory = static_cast<uint8_t*>(level_alloc(uint32_t(bytes)));
        if (std::fread(overlay.directory, 1, size_t(bytes), f) != bytes) overlay_data_error();
    }
    overlay.count = count;
}

void overlay_reserve() {
    if (!overlay.file) return;
    uint32_t largest = 0;
    for (uint32_t i = 0; i < overlay.count; ++i) {
        const uint32_t size = block_size_at(read_le32(overlay.directory + i * MTO_ENTRY_SIZE + MTO_NAME_SIZE));
        if (size > largest) largest = size;
    }
    overlay.buffer = static_cast<uint8_t*>(mto_alloc(largest));
    overlay.buffer_size = largest;
}

uint32_t overlay_select(const char* name) {
    for (uint32_t i = 0; i < overlay.count; ++i) {
        const uint8_t* e = overlay.directory + i * MTO_ENTRY_SIZE;
        if (std::strncmp(reinterpret_cast<const char*>(e), name, MTO_NAME_SIZE) != 0) continue;
        const uint32_t offset = read_le32(e + MTO_NAME_SIZE);
        const uint32_t size = block_size_at(offset);
        // The buffer was sized by overlay_reserve; a block that grew since does not fit.
        if (!overlay.buffer || size > overlay.buffer_size) overlay_data_error();
        overlay.read_position = overlay.buffer;
        overlay.remaining = int32_t(size);
        overlay.selected_size = size;
        return size;
    }
    debug_logf("No overlay data for %s", name);
    overlay.selected_size = 0;
    overlay.remaining = 0;
    return 0;
}

int overlay_read_chunk() {
    if (overlay.remaining <= 0 || !overlay.file) return 0;
    const uint32_t n = overlay.remaining < int32_t(OVERLAY_CHUNK_SIZE) ? uint32_t(overlay.remaining) : OVERLAY_CHUNK_SIZE;
    if (std::fread(overlay.read_position, 1, n, overlay.file) != n) overlay_data_error();
    overlay.read_position += n;
    overlay.remaining -= int32_t(n);
    return overlay.remaining > 0 ? 1 : 0;
}

int32_t overlay_remaining() { return overlay.remaining; }
void overlay_cancel() {
    overlay.remaining = 0;
    overlay.selected_size = 0;
}
uint8_t* overlay_buffer() { return overlay.buffer; }
uint32_t overlay_selected_size() { return overlay.selected_size; }
std::FILE* overlay_file() { return overlay.file; }

void overlay_close() {
    if (overlay.file) std::fclose(overlay.file);
    overlay = OverlayFile{};
}

// ---- geometry blocks ----

void bsp_block_fixup(uint8_t* block, uint32_t size, const char* source, BspLayout* out) {
    uint64_t at = 0;
    // The next count: an int32 from 0 to limit whose records of record bytes fit the block.
    auto count_of = [&](uint32_t record, int32_t limit, uint64_t* items_at) {
        if (at + 4 > size) fatal_data_error(source);
        const int32_t n = read_i32(block + at);
        if (n < 0 || n > limit) fatal_data_error(source);
        *items_at = at + 4;
        at += 4 + uint64_t(n) * record;
        if (at > size) fatal_data_error(source);
        return n;
    };
    uint64_t names_at, nodes_at, polygons_at, vertices_at;
    const int32_t t = count_of(TEXTURE_NAME_SIZE, INT32_MAX, &names_at);
    if (t & 1) at += 2;
    const int32_t n = count_of(sizeof(BspNode), BSP_MAX_NODES, &nodes_at);
    const int32_t p = count_of(sizeof(Polygon), BSP_MAX_POLYGONS, &polygons_at);
    const int32_t v = count_of(sizeof(Vertex), BSP_MAX_VERTICES, &vertices_at);
    const uint64_t trailing_at = at + 4;  // behind one word that is not read
    if (trailing_at > size) fatal_data_error(source);
    const uint64_t trailing_size = size - trailing_at;

    const MemHandle base = mem_handle(block);
    if (!base) fatal_error("Geometry block outside the memory pool");
    auto handle_at = [base](uint64_t offset, int32_t count) {
        return count ? base + MemHandle(offset) : MEM_HANDLE_NULL;
    };
    const MemHandle trailing = handle_at(trailing_at, 1);

    // The nodes are laid out in one pass; a fault found after it ends the program, so
    // what was laid out before does not matter.
    auto* nodes = reinterpret_cast<BspNode*>(block + nodes_at);
    for (int32_t i = 0; i < n; ++i) {
        BspNode& node = nodes[i];
        // Words that point outside the trailing area are not data of this block.  Only
        // words that change are written, so a block without node data stays clean in the cache.
        for (int w = 0; w < 2; ++w) {
            const MemHandle word = node.data[w];
            const MemHandle rebased = word < trailing_size ? trailing + word : MEM_HANDLE_NULL;
            if (rebased != word) node.data[w] = rebased;
        }
        if (node.front_items | node.back_items) node.front_items = node.back_items = 0;
    }
    if (corners_out_of_range(block + polygons_at, p, v) || !tree_holds(nodes, n, p)) fatal_data_error(source);

    out->vertex_count = v;
    out->polygon_count = p;
    out->node_count = n;
    out->texture_name_count = t;
    out->texture_names = handle_at(names_at, t);
    out->vertices = handle_at(vertices_at, v);
    out->polygons = handle_at(polygons_at, p);
    out->nodes = handle_at(nodes_at, n);
    out->node_data = trailing;
}

// ---- animated textures ----

int apply_texel_patch(uint8_t* texels, uint32_t texel_bytes, const uint8_t* patch, uint64_t patch_bytes,
                      const uint8_t* source, uint64_t source_bytes) {
    return walk_patch(texels, texel_bytes, patch, patch_bytes, source, source_bytes);
}

void material_anim_step(Material* material, int relative, float position) {
    const Material& m = *material;
    const int32_t frames = m.flags == MATERIAL_FLAT ? 0 : int32_t(uint32_t(m.flags) >> 16);
    if (frames == 0) return;
    uint8_t* texels = material_texels(m);
    if (!texels) return;
    const uint32_t texel_bytes = uint32_t(m.width) * uint32_t(m.height);
    const uint64_t extent = mem_extent(m.texels);
    const uint64_t table_at = uint64_t(texel_bytes) + 4;
    if (extent < table_at + uint64_t(frames) * 8) return;
    uint8_t* current_at = texels + texel_bytes;
    const uint8_t* table = texels + table_at;

    const float n = float(frames);
    // Into [0, n): whole turns at once, so no value takes long or fails to get there.
    auto wrap = [n](float x) {
        if (!std::isfinite(x)) return 0.0f;
        if (x < 0 || x >= n) x = std::fmod(x, n);
        if (x < 0) x += n;
        return x >= 0 && x < n ? x : 0.0f;
    };
    float current;
    std::memcpy(&current, current_at, 4);
    current = wrap(current);
    if (relative) position += current;
    position = wrap(position);

    int32_t frame = int32_t(current);
    const int32_t target = int32_t(position);
    while (frame != target) {
        const uint64_t patch_at = table_at + read_le32(table + 4 * frame);
        const uint64_t source_at = table_at + read_le32(table + 4 * (frames + frame));
        if (patch_at <= extent && source_at <= extent)
            walk_patch(texels, texel_bytes, texels + patch_at, extent - patch_at, texels + source_at,
                       extent - source_at);
        if (++frame == frames) frame = 0;
    }
    std::memcpy(current_at, &position, 4);
}

void loadmats_forget_level() {
    // The overlay list's texels live in the overlay buffer, which goes with the area.
    overlay_materials_free();
    if (!main_on_heap) release_main();
    overlay_close();
}
