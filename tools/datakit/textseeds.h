// Seed inputs of the fuzz targets for the fonts and the configuration file.
#pragma once

#include <string>

namespace datakit {

// Writes dir/fonts and dir/config; false when a file cannot be written.
bool write_text_seeds(const std::string& dir);

}  // namespace datakit
