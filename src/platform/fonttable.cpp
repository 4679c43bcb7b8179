/*
 * Keeps one blob as the installed table and finds items by scanning its directory from the front.
 * Installing checks the directory and every offset once, so later lookups read entries without
 * checking them again. The pointers handed out lead into the blob itself, which is neither copied
 * nor freed here. Installing and forgetting also switch how fatal errors are shown, between screen
 * and console.
 */
#include "platform/fonttable.h"

#include <cstdio>
#include <cstring>

#include "platform/debuglog.h"
#include "platform/readbin.h"
#include "platform/text.h"

uint8_t* font_table;
uint32_t font_table_size;
char font_table_path[128];

namespace {

FontTableEntry entry_in(const uint8_t* table, uint32_t i) {
    // Entries follow the 4-byte count, so entry 2 starts at 4 + 2 * 12 = 28; the caller keeps i
    // below the count.
    const uint8_t* e = table + 4 + uint64_t(i) * FONT_TABLE_ENTRY_SIZE;
    FontTableEntry out;
    std::memcpy(out.name, e, FONT_TABLE_NAME_SIZE);
    out.offset = read_le32(e + FONT_TABLE_NAME_SIZE);
    return out;
}

uint8_t* lookup(const char* name) {
    if (!font_table) {
        console_printf("Font table not initialized!\n");
        return nullptr;
    }
    if (!name) return nullptr;
    // The request padded with NULs to the field; what lies past 8 characters does not count.
    char want[FONT_TABLE_NAME_SIZE] = {};
    for (int i = 0; i < FONT_TABLE_NAME_SIZE && name[i]; ++i) want[i] = name[i];
    const uint32_t count = read_le32(font_table);
    for (uint32_t i = 0; i < count; ++i) {
        const FontTableEntry entry = entry_in(font_table, i);
        // All 8 bytes are compared, so a full-length name needs no NUL and case matters.
        if (std::memcmp(entry.name, want, FONT_TABLE_NAME_SIZE) == 0) return font_table + entry.offset;
    }
    return nullptr;
}

}  // namespace

void font_table_install(uint8_t* blob, uint32_t size, const char* path) {
    // The directory and every offset in it must lie inside the blob.
    bool sound = blob && size >= 4 && 4 + uint64_t(read_le32(blob)) * FONT_TABLE_ENTRY_SIZE <= size;
    // An offset equal to size fails too, so each item has at least one byte inside the blob.
    for (uint32_t i = 0; sound && i < read_le32(blob); ++i) sound = entry_in(blob, i).offset < size;
    if (!sound) fatal_data_error(path);
    font_table = blob;
    font_table_size = size;
    std::snprintf(font_table_path, sizeof font_table_path, "%s", path ? path : "");
    font_table_loaded = true;
    // From here on fatal errors can be shown on the screen.
    fonts_forget();
    error_screen = show_error_screen;
}

void font_table_forget() {
    font_table = nullptr;
    font_table_size = 0;
    font_table_path[0] = '\0';
    font_table_loaded = false;
    fonts_forget();
    error_screen = show_error_on_console;
}

uint8_t* font_table_get(const char* name) {
    // Without a table, lookup prints its console line and null goes back, not the fatal error.
    if (!font_table) return lookup(name);
    uint8_t* item = lookup(name);
    if (!item) fatal_find_error_in(name, font_table_path);
    return item;
}

FontTableEntry font_table_entry(uint32_t i) {
    if (!font_table || i >= read_le32(font_table)) return {};
    return entry_in(font_table, i);
}

uint8_t* font_table_find(const char* name) { return lookup(name); }

const char* font_table_text(const char* name) {
    if (!font_table) return nullptr;
    const uint8_t* item = lookup(name);
    // The search for the NUL stops at the table's end, so unterminated text gives null.
    if (!item || !std::memchr(item, 0, font_table_item_extent(item))) return nullptr;
    return reinterpret_cast<const char*>(item);
}

uint32_t font_table_item_extent(const uint8_t* item) {
    if (!font_table || item < font_table || item >= font_table + font_table_size) return 0;
    return uint32_t(font_table + font_table_size - item);
}
