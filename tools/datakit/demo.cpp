#include "datakit/demo.h"

#include <filesystem>

namespace datakit {

bool build_demo(const std::string& dir) {
    // The data folders; their files arrive with the modules that read them.
    bool ok = true;
    for (const char* folder : {"MISC", "RUDERUZA", "FALL3D", "STREAM"}) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(dir) / folder, ec);
        ok = ok && !ec;
    }
    return ok;
}

}  // namespace datakit
