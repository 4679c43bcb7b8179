// The configuration reader on any file: every value a setting takes stays in its range,
// strings stay inside their buffers, and once written the file reads back to the same
// text.  (The first rewrite may lose a string set empty: "key = " reads as no value.)
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_harness.h"
#include "platform/config.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_begin(2, 0);
    setenv("zul_cfg", (fuzz_temp_dir + "/ZUL.CFG").c_str(), 1);
    return 0;
}

namespace {

void check_ranges() {
    bool sound = config.hduse >= 1 && config.hduse <= 6 && config.brightness >= 0 && config.brightness <= 7 &&
                 config.skill >= 0 && config.skill <= 2 && config.sound_fx >= 0 && config.sound_fx <= 100 &&
                 config.sound_music >= 0 && config.sound_music <= 100 && (config.joy_on == 0 || config.joy_on == 1);
    for (int32_t k : config.keys) sound = sound && k >= 0 && k <= 127;
    for (const ConfigEntry& e : config_table)
        if (e.type == CONFIG_STRING) sound = sound && std::memchr(e.value, 0, size_t(e.size));
    if (!sound) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fuzz_put_input("ZUL.CFG", data, size)) return 0;
    config_read();
    check_ranges();
    config_write();
    config_read();
    check_ranges();
    const std::string written = config_text();
    config_write();
    config_read();
    if (config_text() != written) __builtin_trap();
    return 0;
}
