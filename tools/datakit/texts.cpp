#include "datakit/texts.h"

#include "datakit/fonts.h"

namespace datakit {

const std::vector<TableItem>& table_registry() {
    static const std::vector<TableItem> items = {
        {"SYS_PAL", TableItemKind::Palette, nullptr},
        {"F8", TableItemKind::Font, nullptr},
        {"FONTSML", TableItemKind::Font, nullptr},
        {"FONTBIG", TableItemKind::Font, nullptr},
        {"ERR_M1", TableItemKind::Text, "The game cannot go on"},
        {"ERR_M2", TableItemKind::Text, "Press Enter to leave"},
        {"OOM", TableItemKind::Text, "Out of memory"},
        {"LOAD_CPY", TableItemKind::Text, "Copying the level"},
        {"FAILWAIT", TableItemKind::Text, "Measuring the speed of this machine"},
        {"DEM_PLY1", TableItemKind::Text, "Demo playing"},
        {"DEM_PLY2", TableItemKind::Text, "Press a key to play"},
    };
    return items;
}

Bytes system_palette() {
    Bytes rgb;
    auto add = [&](int r, int g, int b) {
        rgb.push_back(uint8_t(r));
        rgb.push_back(uint8_t(g));
        rgb.push_back(uint8_t(b));
    };
    for (int i = 0; i < 16; ++i) add(i * 17, i * 17, i * 17);
    for (int i = 0; i < 12; ++i) add(40 + i * 19, 8 + i * 4, 8 + i * 4);
    for (int i = 0; i < 12; ++i) add(8 + i * 4, 40 + i * 19, 8 + i * 4);
    for (int i = 0; i < 12; ++i) add(8 + i * 4, 16 + i * 8, 40 + i * 19);
    for (int i = 0; i < 12; ++i) add(60 + i * 16, 40 + i * 15, 4 + i * 6);
    return rgb;
}

namespace {

Bytes font_named(const std::string& name) {
    if (name == "F8") return font_f8();
    if (name == "FONTSML") return font_small();
    return font_big();
}

}  // namespace

std::vector<BundleItem> game_table_items() {
    std::vector<BundleItem> out;
    for (const TableItem& item : table_registry()) {
        switch (item.kind) {
        case TableItemKind::Text: out.push_back({item.name, text_item(item.text)}); break;
        case TableItemKind::Palette: out.push_back({item.name, system_palette()}); break;
        case TableItemKind::Font: out.push_back({item.name, font_named(item.name)}); break;
        }
    }
    return out;
}

bool write_game_text_table(const std::string& path) { return write_text_table(path, game_table_items()); }

}  // namespace datakit
