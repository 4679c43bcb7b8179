// The text and font table: one blob of named items (interface texts, the system palette,
// fonts, small pictures) read whole at start-up and looked up by names of 8 characters.
#pragma once

#include <cstdint>

constexpr int FONT_TABLE_NAME_SIZE = 8;
constexpr uint32_t FONT_TABLE_ENTRY_SIZE = FONT_TABLE_NAME_SIZE + 4;

// One entry of the table's directory: a NUL-padded name and the item's offset from the
// table's start.
struct FontTableEntry {
    char name[FONT_TABLE_NAME_SIZE];
    uint32_t offset;
};

// The table as read (null until it is installed), its size in bytes and the file it was
// read from.
extern uint8_t* font_table;
extern uint32_t font_table_size;
extern char font_table_path[128];

// Entry i of the installed table's directory; all zero past its count or without a table.
FontTableEntry font_table_entry(uint32_t i);

// Takes the blob read from path as the table, from then on the error screen shows fatal
// errors; a directory that does not fit the blob ends the program ("Error in data in"
// the path).
void font_table_install(uint8_t* blob, uint32_t size, const char* path);
// Forgets the table and the fonts bound in it (tests start without one).
void font_table_forget();

// The item of the first entry whose name equals the request (only its first 8 characters
// count).  Before the table is loaded: null, with a line on the console.  A missing name
// ends the program ("Error finding" the name).
uint8_t* font_table_get(const char* name);
// The same, but a missing name gives null.
uint8_t* font_table_find(const char* name);
// The text item of that name, when it is there and ends inside the table; else null
// (quietly, also before the table is loaded).
const char* font_table_text(const char* name);
// Bytes from item to the end of the table (0 for an address outside it).
uint32_t font_table_item_extent(const uint8_t* item);
