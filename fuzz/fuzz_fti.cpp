// The text and font table on any input: read and installed as the start-up does, every name
// of its directory looked up, then the system colours taken from it.
#include <cstdint>
#include <cstring>

#include "fuzz_harness.h"
#include "platform/entry.h"
#include "platform/fonttable.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_begin(2, 256);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fuzz_put_input("FUZZ.FTI", data, size)) return 0;
    level_area_reset();
    font_table_forget();
    const bool installed = fuzz_run([] {
        uint8_t* blob = nullptr;
        const uint32_t got = read_blob_with("FUZZ.FTI", &blob, level_alloc);
        font_table_install(blob, got, "FUZZ.FTI");
    });
    if (!installed) return 0;
    const uint32_t count = read_le32(font_table);
    for (uint32_t i = 0; i < count; ++i) {
        // A name field with bytes after its NUL matches no request, so only where an item
        // is found is it checked: it must lie inside the table.
        char name[FONT_TABLE_NAME_SIZE + 1] = {};
        std::memcpy(name, font_table + 4 + i * (FONT_TABLE_NAME_SIZE + 4), FONT_TABLE_NAME_SIZE);
        const uint8_t* item = font_table_find(name);
        if (!item) continue;
        if (font_table_item_extent(item) == 0) __builtin_trap();
        volatile uint8_t first = item[0];
        (void)first;
    }
    fuzz_run([] { sys_pal_install(); });
    font_table_forget();
    return 0;
}
