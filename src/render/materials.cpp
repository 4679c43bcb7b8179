/*
 * Finds materials by name with a linear scan of the arrays in material_lists, and turns lists of
 * texture names into tables of pointers for drawing. Lookups go through find_in, which compares
 * with name_field_equal. The results point into the list arrays themselves, so they hold only
 * while those arrays stay in place, and the lists must be loaded before a table is built.
 */
#include "render/materials.h"

#include <cstring>

#include "platform/debuglog.h"
#include "platform/memmgr.h"
#include "render/geometry.h"

MaterialLists material_lists = {};
Material** material_list = nullptr;
int32_t material_list_count = 0;

namespace {

// The first match wins when a name occurs twice. name_size may be at most TEXTURE_NAME_SIZE, which
// leaves the last byte of wanted as its NUL. A name longer than 8 characters matches nothing,
// because the material's field is only 8 bytes.
Material* find_in(Material* array, int32_t count, const char* name, uint32_t name_size) {
    // The wanted name ends at its NUL or at the end of its own field.
    char wanted[TEXTURE_NAME_SIZE + 1] = {};
    std::memcpy(wanted, name, strnlen(name, name_size));
    for (int32_t i = 0; i < count; ++i)
        if (name_field_equal(array[i].name, MATERIAL_NAME_SIZE, wanted)) return &array[i];
    return nullptr;
}

}  // namespace

bool name_field_equal(const char* field, uint32_t size, const char* name) {
    for (uint32_t i = 0; i < size; ++i) {
        // A name shorter than the field differs here at its own NUL, or matches the field's NUL
        // below, so it is not read past its end.
        if (field[i] != name[i]) return false;
        if (field[i] == '\0') return true;
    }
    // The field is full: the name must end here too.
    return name[size] == '\0';
}

uint64_t material_texel_reach(const Material& m) {
    if (m.flags == MATERIAL_FLAT) return 0;
    const uint64_t texels = uint64_t(uint32_t(m.width)) * uint32_t(m.height);
    // The furthest index is both masks added together. For 64 x 48 texels with u_mask 63 and
    // v_mask 63 << 6 that makes 4096 bytes, more than the 3072 texels.
    const uint64_t masks = uint64_t(uint32_t(m.u_mask)) + uint32_t(m.v_mask) + 1;
    return texels > masks ? texels : masks;
}

uint8_t* material_texels(const Material& m) {
    if (m.flags == MATERIAL_FLAT) return nullptr;
    return mem_resolve(m.texels, material_texel_reach(m));
}

Material* material_get(const char* name) {
    Material* m = find_in(material_lists.main, material_lists.main_count, name, TEXTURE_NAME_SIZE);
    if (!m) fatal_find_error(name);
    return m;
}

Material* material_find(const char* name) {
    Material* m = find_in(material_lists.main, material_lists.main_count, name, TEXTURE_NAME_SIZE);
    if (!m) m = find_in(material_lists.overlay, material_lists.overlay_count, name, TEXTURE_NAME_SIZE);
    if (!m) debug_logf("Texture %s not in material list", name);
    return m;
}

Material** material_table_build(int32_t count, const char* names, Material** table, bool warn) {
    if (count <= 0) return table;
    if (!table) table = static_cast<Material**>(MEM_ALLOC_OR_EXIT(size_t(count) * sizeof(Material*), "matlkup"));
    // With no main list the overlay list is not searched and nothing is logged, even when warn is
    // set.
    if (material_lists.main_count == 0) {
        for (int32_t i = 0; i < count; ++i) table[i] = nullptr;
        return table;
    }
    for (int32_t i = 0; i < count; ++i) {
        const char* name = names + size_t(i) * TEXTURE_NAME_SIZE;
        Material* m = find_in(material_lists.main, material_lists.main_count, name, TEXTURE_NAME_SIZE);
        if (!m) m = find_in(material_lists.overlay, material_lists.overlay_count, name, TEXTURE_NAME_SIZE);
        if (!m && warn) {
            // Names in the table may fill all 10 bytes without a NUL, so a terminated copy is
            // needed for %s.
            char shown[TEXTURE_NAME_SIZE + 1] = {};
            std::memcpy(shown, name, strnlen(name, TEXTURE_NAME_SIZE));
            debug_logf("Texture %s not in material list", shown);
        }
        table[i] = m;
    }
    return table;
}

Material** material_table_build_nowarn(int32_t count, const char* names, Material** table) {
    return material_table_build(count, names, table, false);
}

Material** material_table_build_warn(int32_t count, const char* names, Material** table) {
    return material_table_build(count, names, table, true);
}

Material* material_get_picture(const char* name, uint8_t** texels, int32_t record[3]) {
    Material* m = material_get(name);
    *texels = material_texels(*m);
    record[0] = m->width;
    record[1] = m->height;
    // Shifting as unsigned keeps a set top bit from turning the count negative; flags of 0x40001
    // give 4.
    record[2] = int32_t(uint32_t(m->flags) >> 16);
    return m;
}
