// The text and font table's lookups and the installation of the system colours.
#include <cstring>

#include "datakit/resources.h"
#include "platform/display.h"
#include "platform/entry.h"
#include "platform/fonttable.h"
#include "platform/mainloop.h"
#include "support/test_support.h"

namespace {

// Runs the font table's install, lookup, entry and palette functions on tables built in memory by
// the tests themselves. A test hands its named items to install(), which packs them into a blob
// and passes its address and size to font_table_install; the lookups that follow work through the
// global font_table. Paths that end the program run inside exit_code_of, which gives back the exit
// code, while captured standard output supplies the message. The blob is a member so that its
// bytes last as long as the test that looks names up.
class FontTableTest : public GameTest {
protected:
    // Installs a table made of the items (kept alive by the fixture).
    void install(const std::vector<datakit::BundleItem>& items) {
        blob = datakit::text_table(items);
        // The last argument is the name a data error prints, as the damaged directory test shows.
        font_table_install(blob.data(), uint32_t(blob.size()), "MISC\\ZULFONT.FTI");
    }
    datakit::Bytes blob;
};

// Without a table even font_table_get returns null after its message; it ends the program only
// when a loaded table lacks the name.
TEST_F(FontTableTest, LookupBeforeTheTableIsLoadedSaysSoAndGivesNull) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(font_table_get("OOM"), nullptr);
    EXPECT_EQ(font_table_find("OOM"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Font table not initialized!\nFont table not initialized!\n");
}

// The directory holds PAUSED twice with different texts, so the text that comes back tells which
// entry the search stopped at.
TEST_F(FontTableTest, NamesMatchInTheirEightCharactersOnly) {
    install({{"PAUSED", datakit::text_item("a")},
             {"PAUSE", datakit::text_item("b")},
             {"LOAD_CPY", datakit::text_item("c")},
             {"PAUSED", datakit::text_item("second")}});
    struct Case {
        const char* request;
        const char* text;  // null: not found
    } cases[] = {
        {"PAUSED", "a"},       // the first of two equal names
        {"PAUSE", "b"},        // a prefix of another name is its own name
        {"PAUS", nullptr},     // a prefix finds nothing
        {"PAUSED1", nullptr},  // nor does a longer request within 8 characters
        {"LOAD_CPY", "c"},
        {"LOAD_CPYXYZ", "c"},  // past 8 characters nothing counts
        {"paused", nullptr},   // names are exact
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const uint8_t* item = font_table_find(c.request);
        if (!c.text) {
            EXPECT_EQ(item, nullptr) << c.request;
        } else {
            ASSERT_NE(item, nullptr) << c.request;
            EXPECT_STREQ(reinterpret_cast<const char*>(item), c.text) << c.request;
        }
    }
    // The request that find answers with null ends the program with code 999 when made through
    // get.
    EXPECT_EQ(exit_code_of([] { font_table_get("PAUS"); }), 999);
}

TEST_F(FontTableTest, EntriesAreReadAsTheFileHoldsThem) {
    install({{"PAUSED", datakit::text_item("a")}, {"LOAD_CPY", datakit::text_item("bc")}});
    const FontTableEntry paused = font_table_entry(0);
    const FontTableEntry load = font_table_entry(1);
    // Short names are padded with NULs to the full field, so PAUSED is followed by two zero bytes.
    // A name that fills the field has no terminator, hence the comparison by size and not as a C
    // string.
    EXPECT_EQ(std::memcmp(paused.name, "PAUSED\0\0", FONT_TABLE_NAME_SIZE), 0);
    EXPECT_EQ(std::memcmp(load.name, "LOAD_CPY", FONT_TABLE_NAME_SIZE), 0);  // 8 characters, no NUL
    // Offsets count from the start of the table, not from the end of the directory.
    EXPECT_STREQ(reinterpret_cast<const char*>(font_table + paused.offset), "a");
    EXPECT_STREQ(reinterpret_cast<const char*>(font_table + load.offset), "bc");
    // Past the count, or without a table, there is no entry.
    const FontTableEntry past = font_table_entry(2);
    EXPECT_EQ(past.offset, 0u);
    EXPECT_EQ(past.name[0], '\0');
    // Forgetting the table makes even index 0, valid a moment ago, give the zeroed entry.
    font_table_forget();
    EXPECT_EQ(font_table_entry(0).offset, 0u);
}

TEST_F(FontTableTest, MissingNameIsFatalThroughGet) {
    install({{"OOM", datakit::text_item("x")}});
    testing::internal::CaptureStdout();
    EXPECT_EQ(exit_code_of([] { font_table_get("ERR_M1"); }), 999);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error finding ERR_M1\n");
}

// The second blob has 16 bytes, far too few for nine entries; the third has a directory that fits
// but an offset of 200 beyond its 16 bytes.
TEST_F(FontTableTest, DamagedDirectoryIsADataError) {
    struct Case {
        const char* what;
        datakit::Bytes bytes;
    } cases[] = {
        {"too short for the count", {1, 0}},
        {"count past the end", {9, 0, 0, 0, 'A', 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0}},
        {"offset past the end", {1, 0, 0, 0, 'A', 0, 0, 0, 0, 0, 0, 0, 200, 0, 0, 0}},
    };
    for (Case& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(exit_code_of([&] {
                      font_table_install(c.bytes.data(), uint32_t(c.bytes.size()), "MISC\\ZULFONT.FTI");
                  }),
                  999)
            << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error in data in MISC\\ZULFONT.FTI\n") << c.what;
        // A rejected blob leaves no table behind, so a later lookup meets the case of a table not
        // loaded.
        EXPECT_EQ(font_table, nullptr) << c.what;
    }
}

TEST_F(FontTableTest, SystemColoursFillTheFirst64EntriesWithColourZeroBlack) {
    datakit::Bytes colours(192);
    // Each colour repeats one value in its three bytes: colour 0 is 100, colour 1 is 101 and
    // colour 63 is 163. Colour 0 starts non-black so that its blackening can be seen.
    for (size_t i = 0; i < colours.size(); ++i) colours[i] = uint8_t(100 + i / 3);
    install({{"OOM", datakit::text_item("x")}, {"SYS_PAL", colours}});
    std::memset(scene_palette, 7, sizeof scene_palette);
    // Static, so that the lambda below can count without a capture; it is zeroed separately
    // because a static keeps its value when the test is repeated.
    static int uploads;
    uploads = 0;
    loop_hooks.palette_apply = [] { uploads++; };
    sys_pal_install();
    EXPECT_EQ(uploads, 1);
    EXPECT_EQ(scene_palette[0] | scene_palette[1] | scene_palette[2], 0);
    EXPECT_EQ(scene_palette[3], 101);
    EXPECT_EQ(scene_palette[191], 163);
    EXPECT_EQ(scene_palette[192], 7);  // the scene's own colours are left alone
    const uint8_t* item = font_table_find("SYS_PAL");
    EXPECT_EQ(item[0] | item[1] | item[2], 0);  // black in the table itself too
    loop_hooks.palette_apply = nullptr;
}

TEST_F(FontTableTest, SystemColoursMissingOrShortEndTheProgram) {
    install({{"OOM", datakit::text_item("x")}});
    testing::internal::CaptureStdout();
    EXPECT_EQ(exit_code_of([] { sys_pal_install(); }), 999);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error finding SYS_PAL\n");
    // 100 bytes are fewer than the 192 that 64 colours need, so the name is found but its data is
    // refused.
    install({{"SYS_PAL", datakit::Bytes(100, 1)}});
    testing::internal::CaptureStdout();
    EXPECT_EQ(exit_code_of([] { sys_pal_install(); }), 999);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error in data in SYS_PAL\n");
}

}  // namespace
