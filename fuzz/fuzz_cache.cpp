// The cached readers on a copy in SCRATCH that may be damaged, beside a good or a damaged
// source, in install modes 2, 4 and 5: copies under their own names (read_blob_cached,
// bni_load_cached) and under cache names (read_blob_cached_as, read_blob_cached_sized).
// Whatever a reader gives must be the source's contents or, where a copy is used, the
// copy's; a damaged copy is made again from the source once.
#include <cstdint>
#include <cstring>
#include <filesystem>

#include "datakit/corpus.h"
#include "datakit/resources.h"
#include "fuzz_harness.h"

namespace {

using datakit::Bytes;

const char* const SOURCES[] = {"DATA\\THING.BIN", "DATA\\THING.BNI"};
const char* const OWN_COPIES[] = {"THING.BIN", "THING.BNI"};
constexpr const char* CACHE_NAME = "TTHING.BIN";

std::string host(const char* game_path) {
    std::string s = game_path;
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

// True when got is what the blob file holds behind its size prefix.
bool contents_of(const Bytes& file, const uint8_t* got, uint32_t size) {
    return file.size() >= 4 + size_t(size) && read_le32(file.data()) == size &&
           (size == 0 || std::memcmp(got, file.data() + 4, size) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_begin(4, 256, "/cd", "/hd");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    datakit::CacheFuzzCase c;
    if (!datakit::cache_fuzz_parse(data, size, &c)) return 0;
    const bool bundle = c.reader == datakit::CacheFuzzReader::Bundle;
    const bool own_name = bundle || c.reader == datakit::CacheFuzzReader::OwnName;
    const char* source = SOURCES[bundle];
    const std::string copy_path =
        fuzz_temp_dir + "/hd/SCRATCH/" + (own_name ? OWN_COPIES[bundle] : CACHE_NAME);

    std::error_code ec;
    std::filesystem::remove_all(fuzz_temp_dir + "/hd", ec);
    if (!datakit::write_file(fuzz_temp_dir + "/cd/" + host(source), c.source)) return 0;
    if (!datakit::write_file(copy_path, c.copy)) return 0;
    config.hduse = c.mode;
    level_area_reset();
    bni_clear();

    uint8_t* out = nullptr;
    uint32_t got = 0;
    const bool read = fuzz_run([&] {
        switch (c.reader) {
        case datakit::CacheFuzzReader::OwnName:
            got = read_blob_cached(source, &out, level_alloc);
            break;
        case datakit::CacheFuzzReader::CacheName:
            got = read_blob_cached_as(source, CACHE_NAME, &out, level_alloc);
            break;
        case datakit::CacheFuzzReader::Sized: {
            uint32_t sized = 0;
            got = read_blob_cached_sized(source, CACHE_NAME, &out, level_alloc, &sized);
            if (sized != got) __builtin_trap();
            break;
        }
        case datakit::CacheFuzzReader::Bundle:
            bni_load_cached(source);
            out = current_bundle.data;
            got = current_bundle.size;
            break;
        }
    });
    if (!read) return 0;

    const bool copies = c.mode == 4 || c.mode == 5;
    const bool from_source = contents_of(c.source, out, got);
    const bool from_copy = copies && contents_of(c.copy, out, got);
    if (!from_source && !from_copy) __builtin_trap();
    if (bundle) {
        for (uint32_t i = 0; i < current_bundle.count; ++i) {
            char name[BNI_NAME_SIZE + 1] = {};
            std::memcpy(name, current_bundle.data + 4 + i * BNI_ENTRY_SIZE, BNI_NAME_SIZE);
            const uint8_t* item = bni_find(name);
            if (item && bni_item_extent(item) == 0) __builtin_trap();
        }
        bni_clear();
    }
    return 0;
}
