// Seed inputs for the fuzz targets, one folder per target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "datakit/bytes.h"

namespace datakit {

// Writes dir/blob, dir/namedblob, dir/cache, dir/bni, dir/fti, dir/lbb, dir/sprites,
// dir/fonts, dir/config, dir/controls, dir/wave, dir/sni, dir/flic and dir/gif; false when
// a file cannot be written.
bool write_seed_corpus(const std::string& dir);

// The input of the cache fuzz target: byte 0 holds the install mode (bits 0-1: 2, 4, 5, 4)
// and the reader (bits 2-3); with bit 4 set, bytes 1-2 give the copy's length and the
// source follows the copy, else the rest is the copy beside the good source.
enum class CacheFuzzReader : uint8_t { OwnName, CacheName, Sized, Bundle };
struct CacheFuzzCase {
    int mode;
    CacheFuzzReader reader;
    Bytes copy;
    Bytes source;
};
// The good source of a reader: a blob that names its file (THING.BIN) or a bundle.
Bytes cache_fuzz_good_source(CacheFuzzReader reader);
// With own_source false the case's source must be the good one, and is not stored.
Bytes cache_fuzz_input(const CacheFuzzCase& c, bool own_source);
bool cache_fuzz_parse(const uint8_t* data, size_t size, CacheFuzzCase* out);

}  // namespace datakit
