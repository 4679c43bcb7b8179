// A cached level copy on any input: the copy is used when it carries the source's name,
// else it is made again from the source.  Either way the reader must give one of the two.
#include <cstdint>
#include <cstring>
#include <filesystem>

#include "datakit/resources.h"
#include "fuzz_harness.h"

namespace {

constexpr const char* SOURCE = "RUDERUZA\\LEVEL7\\LEVEL7O.MTO";
constexpr const char* CACHE_NAME = "TLEVEL.MTO";
datakit::Bytes source_contents;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_begin(4, 256, "/cd", "/hd");
    // The source on the "CD", the copy in the hard-disk folder's SCRATCH (install mode 4).
    datakit::Bytes body(300, 0x5A);
    const datakit::Bytes source = datakit::named_blob("LEVEL7O.MTO", body);
    source_contents.assign(source.begin() + 4, source.end());
    if (!datakit::write_file(fuzz_temp_dir + "/cd/RUDERUZA/LEVEL7/LEVEL7O.MTO", source)) std::abort();
    std::filesystem::create_directories(fuzz_temp_dir + "/hd/SCRATCH");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const datakit::Bytes copy(data, data + size);
    if (!datakit::write_file(fuzz_temp_dir + "/hd/SCRATCH/" + CACHE_NAME, copy)) return 0;
    level_area_reset();
    uint8_t* out = nullptr;
    uint32_t got = 0;
    if (!fuzz_run([&] { got = read_blob_cached_as(SOURCE, CACHE_NAME, &out, level_alloc); }))
        return 0;
    const bool is_source =
        got == source_contents.size() && std::memcmp(out, source_contents.data(), got) == 0;
    const bool is_copy = size >= 4 + size_t(got) && std::memcmp(out, data + 4, got) == 0;
    if (!is_source && !is_copy) __builtin_trap();
    return 0;
}
