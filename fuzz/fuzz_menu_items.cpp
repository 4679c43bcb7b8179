// The menus' readers of text-table items on any input: with a first byte of 0 the rest is
// the pointer item "ARROW", drawn at the view's edges (nothing may land outside the view);
// otherwise the rest is a text with numbers and names put in, as the screens do (the
// result always ends inside its buffer).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "datakit/texts.h"
#include "frontend/menu.h"
#include "frontend/textfmt.h"
#include "fuzz_harness.h"
#include "platform/display.h"
#include "platform/fonttable.h"
#include "render/view.h"

namespace {

std::vector<uint8_t> memory(VIEW_BLOCK_BYTES);

void fuzz_pointer(const uint8_t* data, size_t size) {
    std::vector<datakit::BundleItem> items;
    for (const datakit::BundleItem& item : datakit::game_table_items())
        if (item.name != "ARROW") items.push_back(item);
    // Last in the table, so the item reaches exactly to the table's end.
    items.push_back({"ARROW", datakit::Bytes(data, data + size)});
    datakit::Bytes table = datakit::text_table(items);
    font_table_forget();
    if (!fuzz_run([&] { font_table_install(table.data(), uint32_t(table.size()), "FUZZ.FTI"); })) return;
    std::memset(memory.data(), 0, memory.size());
    view_buffer = memory.data() + VIEW_WIDTH;
    menu_widgets.pointer = nullptr;
    const int places[][2] = {{300, 180}, {-20, -20}, {590, 350}, {0, 359}, {599, 0}};
    fuzz_run([&] {
        for (const auto& p : places) menu_pointer_draw(p[0], p[1]);
    });
    for (int i = 0; i < VIEW_WIDTH; ++i)
        if (memory[size_t(i)] || memory[size_t(VIEW_BYTES + VIEW_WIDTH + i)]) __builtin_trap();
    view_buffer = nullptr;
    menu_widgets.pointer = nullptr;
    font_table_forget();
}

void fuzz_format(const uint8_t* data, size_t size) {
    const std::string item(reinterpret_cast<const char*>(data), size);
    for (size_t room : {size_t(1), size_t(7), size_t(128)}) {
        std::vector<char> out(room + 1, '\x7F');
        format_text_item(out.data(), room, item.c_str(), {3, 59});
        if (std::memchr(out.data(), 0, room) == nullptr || out[room] != '\x7F') __builtin_trap();
        format_text_item(out.data(), room, item.c_str(), {"NAME", -2147483647 - 1, "x"});
        if (std::memchr(out.data(), 0, room) == nullptr || out[room] != '\x7F') __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_begin(2, 0);
    datakit::game_table_items();  // the fonts are drawn once, here
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    if (data[0] == 0)
        fuzz_pointer(data + 1, size - 1);
    else
        fuzz_format(data + 1, size - 1);
    return 0;
}
