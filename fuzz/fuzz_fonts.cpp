// Font binding on any input: the first byte picks the font (F8, FONTSML or FONTBIG) that
// the rest replaces in the game's table; once bound, every character is drawn in every
// way at the view's edges, and nothing may land outside the view.
#include <cstdint>
#include <cstring>
#include <vector>

#include "datakit/texts.h"
#include "fuzz_harness.h"
#include "platform/display.h"
#include "platform/fonttable.h"
#include "platform/text.h"
#include "render/view.h"

namespace {

const char* const FONT_NAMES[3] = {"F8", "FONTSML", "FONTBIG"};
std::vector<uint8_t> memory(VIEW_BLOCK_BYTES);
char all_characters[256];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_begin(2, 0);
    for (int i = 1; i < 256; ++i) all_characters[i - 1] = char(i);
    datakit::game_table_items();  // the fonts are drawn once, here
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const char* replaced = FONT_NAMES[data[0] % 3];
    std::vector<datakit::BundleItem> items;
    for (const datakit::BundleItem& item : datakit::game_table_items())
        if (item.name != replaced) items.push_back(item);
    // Last in the table, so the font reaches exactly to the table's end.
    items.push_back({replaced, datakit::Bytes(data + 1, data + size)});
    datakit::Bytes table = datakit::text_table(items);
    font_table_forget();
    // An empty font starts at the table's end, which the table itself refuses.
    if (!fuzz_run([&] { font_table_install(table.data(), uint32_t(table.size()), "FUZZ.FTI"); })) return 0;
    std::memset(memory.data(), 0, memory.size());
    view_buffer = memory.data() + VIEW_WIDTH;
    // With no display the screen prints; it must not end the program on a bad font.
    show_error_screen("Error in data in FUZZ.FTI");
    if (fuzz_run([] { fonts_init(); })) {
        const int places[][2] = {{-20, 5}, {560, 358}, {0, 200}, {300, -30}};
        for (const auto& p : places) {
            text_draw_big(1, p[0], p[1], all_characters);
            text_draw_small(1, p[0], p[1], all_characters);
            text_draw_f8(15, p[0], p[1], all_characters);
            text_draw_big_centred(1, p[1], all_characters);
            text_draw_big_scaled(1, p[0], p[1], all_characters, 2.3f);
            text_draw_big_scaled(1, p[0], p[1], all_characters, 0.3f);
            text_draw_lines(p[1], "a\\nb\\n");
        }
        for (int i = 0; i < VIEW_WIDTH; ++i)
            if (memory[size_t(i)] || memory[size_t(VIEW_BYTES + VIEW_WIDTH + i)]) __builtin_trap();
    }
    view_buffer = nullptr;
    font_table_forget();
    return 0;
}
