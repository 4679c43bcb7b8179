#include "datakit/corpus.h"

#include "datakit/resources.h"

namespace datakit {

namespace {

Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Filler long enough that a cached copy passes the 256-byte read of the copy check.
Bytes level_body(uint8_t seed) {
    Bytes body;
    for (int i = 0; i < 300; ++i) body.push_back(uint8_t(seed + i * 7));
    return body;
}

}  // namespace

bool write_seed_corpus(const std::string& dir) {
    bool ok = true;
    auto put = [&](const std::string& name, const Bytes& data) {
        ok = write_file(dir + "/" + name, data) && ok;
    };

    put("blob/text", blob(text_bytes("blob contents")));
    put("blob/empty", blob({}));
    put("blob/trailing", [] {
        Bytes b = blob({1, 2, 3, 4});
        put_bytes(b, {9, 9, 9});
        return b;
    }());

    // The fuzz target takes each input as the hard-disk copy of LEVEL7O.MTO.
    put("namedblob/own", named_blob("RUDERUZA/LEVEL7/LEVEL7O.MTO", level_body(1)));
    put("namedblob/lower", named_blob("level7o.mto", level_body(2)));
    put("namedblob/other", named_blob("LEVEL5O.MTO", level_body(3)));
    put("namedblob/short", named_blob("LEVEL7O.MTO", {1, 2, 3}));

    put("bni/menu", bundle_file({
                        {"F8", picture_item(3, 2, test_pixels(3, 2))},
                        {"FONT", header_item({1, 2, 3, 4, 5})},
                        {"FONTBIG", picture_item(4, 4, test_pixels(4, 4))},
                        {"ABCDEFGHIJKL", picture_item(1, 1, {7})},
                        {"WORDS", header_item({0x34, 0x12, 0x78, 0x56})},
                    }));
    put("bni/empty", bundle_file({}));
    put("bni/blank", bundle_file({{"NOTHING", picture_item(0, 0, {})}}));

    Bytes colours;
    for (int i = 0; i < 192; ++i) colours.push_back(uint8_t(i * 5));
    put("fti/table", blob(text_table({
                         {"SYS_PAL", colours},
                         {"OOM", text_item("Out of memory")},
                         {"LOAD_CPY", text_item("Copying")},
                     })));
    put("fti/short", blob(text_table({{"SYS_PAL", Bytes(100, 7)}})));
    put("fti/empty", blob(text_table({})));

    put("lbb/small", bitmap(test_palette(), 4, 3, test_pixels(4, 3)));
    put("lbb/dot", bitmap(test_palette(), 1, 1, {200}));
    put("lbb/wide", bitmap(test_palette(), 64, 2, test_pixels(64, 2)));
    return ok;
}

}  // namespace datakit
