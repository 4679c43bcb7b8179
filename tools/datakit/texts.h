// The registry of every item the game looks up in the text and font table, with the
// English texts written for this project; the data kit writes the table from it.
#pragma once

#include <string>
#include <vector>

#include "datakit/resources.h"

namespace datakit {

// Sprite: the menu pointer "ARROW"; Sound: the click "SND_PUSH".
enum class TableItemKind { Text, Palette, Font, Sprite, Sound };

struct TableItem {
    const char* name;
    TableItemKind kind;
    const char* text;  // the text of a Text item
};

const std::vector<TableItem>& table_registry();

// The menu pointer item "ARROW": its 4-byte item header, then a sprite set of one sprite
// (the count, the offset of the sprite from the set's start, the sprite).
Bytes menu_pointer_item();

// The 64 system colours (192 bytes): black, a grey ramp of 16, then ramps of 12 of the
// interface's red, green, blue and gold.
Bytes system_palette();

// Every registry item as the table holds it, in registry order.
std::vector<BundleItem> game_table_items();
// The table as a file.
bool write_game_text_table(const std::string& path);

}  // namespace datakit
