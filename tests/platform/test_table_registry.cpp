// The data kit's registry of table items against what the code looks up, and the demo
// table built from it.
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "datakit/texts.h"
#include "platform/fonttable.h"
#include "platform/readbin.h"
#include "platform/text.h"
#include "support/test_support.h"

namespace {

class TableRegistryTest : public GameTest {};

std::set<std::string> registry_names() {
    std::set<std::string> names;
    for (const datakit::TableItem& item : datakit::table_registry()) names.insert(item.name);
    return names;
}

// Every name the game's code looks up in the table by a literal, and the fonts.
TEST_F(TableRegistryTest, EveryNameTheCodeLooksUpIsRegistered) {
    // Goes three levels up from this source file to the project root. The test therefore needs the
    // source tree at the path it was compiled from.
    const std::filesystem::path src = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "src";
    ASSERT_TRUE(std::filesystem::exists(src / "platform" / "fonttable.h")) << src;
    // The fonts are put in by hand, because the scan below finds only names passed as literals to
    // the four calls it knows.
    std::set<std::string> looked_up = {"F8", "FONTSML", "FONTBIG"};
    for (const auto& e : std::filesystem::recursive_directory_iterator(src)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string s = text.str();
        for (const char* call : {"font_table_get(\"", "font_table_find(\"", "font_table_text(\"", "menu_text(\""}) {
            for (size_t at = s.find(call); at != std::string::npos; at = s.find(call, at + 1)) {
                const size_t start = at + std::string(call).size();
                const size_t end = s.find('"', start);
                // Counts a name only if the closing quote is followed at once by the bracket. A
                // call whose literal is just the start of a longer expression is passed over,
                // since the full name cannot be read from the text.
                if (end != std::string::npos && s.compare(end, 2, "\")") == 0) looked_up.insert(s.substr(start, end - start));
            }
        }
    }
    // Three names were there from the start, so six means that the scan itself added at least
    // three. Otherwise a renamed function would leave the test passing with nothing checked.
    EXPECT_GE(looked_up.size(), 6u);  // the scan found the lookups
    const std::set<std::string> registered = registry_names();
    for (const std::string& name : looked_up) EXPECT_TRUE(registered.count(name)) << name;
}

TEST_F(TableRegistryTest, TheTableHoldsEveryItemInItsFormAndTheFontsCoverWhatIsPrinted) {
    datakit::Bytes table = datakit::text_table(datakit::game_table_items());
    font_table_install(table.data(), uint32_t(table.size()), "MISC\\ZULFONT.FTI");
    EXPECT_EQ(read_le32(table.data()), datakit::table_registry().size());
    for (const datakit::TableItem& item : datakit::table_registry()) {
        const uint8_t* found = font_table_find(item.name);
        ASSERT_NE(found, nullptr) << item.name;
        if (item.kind == datakit::TableItemKind::Text) {
            ASSERT_NE(font_table_text(item.name), nullptr) << item.name;
            EXPECT_STREQ(font_table_text(item.name), item.text);
        }
        if (item.kind == datakit::TableItemKind::Palette) {
            EXPECT_GE(font_table_item_extent(found), 192u);
            // The OR is 0 only if all three bytes are, so the first colour of each palette has to
            // be black.
            EXPECT_EQ(found[0] | found[1] | found[2], 0);
        }
    }
    fonts_init();
    EXPECT_TRUE(fonts_bound());
    // Every printable character has a glyph in both fonts; the small font also has the
    // key-name glyphs.
    const uint8_t* small = font_table_find("FONTSML");
    const uint8_t* big = font_table_find("FONTBIG");
    for (int c = 32; c < 127; ++c) {
        // A font begins with one offset of 4 bytes for each character code, and an offset of 0
        // means that there is no glyph.
        EXPECT_NE(read_le32(small + 4 * c), 0u) << c;
        EXPECT_NE(read_le32(big + 4 * c), 0u) << c;
    }
    for (int c = 0x01; c <= 0x92; ++c) {
        if (c >= 0x20 && c < 0x80) continue;
        EXPECT_NE(read_le32(small + 4 * c), 0u) << c;
    }
    // Pins the end of the key-name range: 0x92 is the last code with a glyph.
    EXPECT_EQ(read_le32(small + 4 * 0x93), 0u);
}

}  // namespace
