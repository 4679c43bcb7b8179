// The front end's readers of picture and text items on any input: with a first byte of 0
// the rest is a run-length picture stream drawn into the view, otherwise a text typed out
// with its escapes at several budgets.  Nothing may land outside the view.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "datakit/texts.h"
#include "frontend/stats.h"
#include "frontend/title.h"
#include "fuzz_harness.h"
#include "platform/display.h"
#include "platform/fonttable.h"
#include "platform/text.h"
#include "render/view.h"

namespace {

std::vector<uint8_t> memory(VIEW_BLOCK_BYTES);
datakit::Bytes table;

void guards_hold() {
    for (int i = 0; i < VIEW_WIDTH; ++i)
        if (memory[size_t(i)] || memory[size_t(VIEW_BYTES + VIEW_WIDTH + i)]) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_begin(2, 0);
    table = datakit::text_table(datakit::game_table_items());
    font_table_install(table.data(), uint32_t(table.size()), "FUZZ.FTI");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::memset(memory.data(), 0, memory.size());
    view_buffer = memory.data() + VIEW_WIDTH;
    if (data[0] == 0) {
        // Exactly the bytes given, so a read past them is caught.
        std::vector<uint8_t> stream(data + 1, data + size);
        if (rle_picture_draw(stream.data(), uint32_t(stream.size())) > uint32_t(VIEW_BYTES)) __builtin_trap();
    } else {
        const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
        for (int budget : {0, 1, 7, 100000})
            for (int y : {-40, 32, 359, 400}) teletype_text(text.c_str(), budget, y, '_');
    }
    guards_hold();
    view_buffer = nullptr;
    return 0;
}
