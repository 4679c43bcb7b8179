// Seed inputs for the fuzz targets, one folder per target.
#pragma once

#include <string>

namespace datakit {

// Writes dir/blob, dir/namedblob, dir/bni, dir/fti and dir/lbb; false when a file cannot
// be written.
bool write_seed_corpus(const std::string& dir);

}  // namespace datakit
