#include "datakit/demo.h"

#include <filesystem>

#include "datakit/resources.h"
#include "datakit/sounds.h"

namespace datakit {

namespace {

// The 64 fixed colours every screen shares: black, a grey ramp, then the ramps of the
// interface's red, green, blue and gold.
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

}  // namespace

bool build_demo(const std::string& dir) {
    bool ok = true;
    for (const char* folder : {"MISC", "RUDERUZA", "FALL3D", "STREAM"}) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(dir) / folder, ec);
        ok = ok && !ec;
    }
    // The text and font table: for now the system palette and the texts the program can
    // already show; the fonts and the other texts join it with the modules that use them.
    ok = ok && write_text_table(dir + "/MISC/ZULFONT.FTI",
                                {{"SYS_PAL", system_palette()}, {"OOM", text_item("Out of memory")}});
    ok = ok && build_demo_sounds(dir);
    return ok;
}

}  // namespace datakit
