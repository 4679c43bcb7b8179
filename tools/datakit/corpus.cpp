/*
 * Writes the starting inputs of the fuzz targets, building some here and leaving others to the
 * kits' own seed writers. A failed write makes the final result false but does not stop the files
 * after it. The cache target has its own byte format, which cache_fuzz_input packs and
 * cache_fuzz_parse unpacks, so the two must change together. An input can leave out its source
 * because both sides get the same bytes from cache_fuzz_good_source.
 */
#include "datakit/corpus.h"

#include "datakit/arenakit.h"
#include "datakit/collidekit.h"
#include "datakit/flickit.h"
#include "datakit/gifkit.h"
#include "datakit/input_seeds.h"
#include "datakit/levelkit.h"
#include "datakit/modelkit.h"
#include "datakit/resources.h"
#include "datakit/savekit.h"
#include "datakit/scene3d.h"
#include "datakit/herokit.h"
#include "datakit/sprites.h"
#include "datakit/texts.h"
#include "datakit/titlekit.h"
#include "datakit/textseeds.h"
#include "datakit/worldkit.h"
#include "datakit/sounds.h"

namespace datakit {

namespace {

Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Filler long enough that a cached copy passes the 256-byte read of the copy check.
Bytes level_body(uint8_t seed) {
    // The sum wraps at 256, and the step of 7 is odd, so the pattern repeats only after 256 bytes.
    // Bodies made with different seeds differ from their first byte.
    Bytes body;
    for (int i = 0; i < 300; ++i) body.push_back(uint8_t(seed + i * 7));
    return body;
}

// Indexed by the low two bits of an input's first byte. The second 4 fills index 3, so whatever
// bits the fuzzer produces select a valid mode.
constexpr int CACHE_MODES[] = {2, 4, 5, 4};
constexpr uint8_t OWN_SOURCE_BIT = 0x10;

}  // namespace

// Must return the same bytes on each call: inputs without their own source are stored without it
// and parsed against a fresh result of this function. The three readers other than Bundle share
// one named blob.
Bytes cache_fuzz_good_source(CacheFuzzReader reader) {
    if (reader == CacheFuzzReader::Bundle)
        return bundle_file({
            {"PIC", picture_item(4, 4, test_pixels(4, 4))},
            {"DATA", header_item(level_body(4))},
        });
    return named_blob("THING.BIN", level_body(5));
}

// The inverse of cache_fuzz_parse. Mode 5 with reader Sized (2) and its own source gives 2 | 8 |
// 0x10 = 0x1A as first byte. With own_source set the copy must be under 65536 bytes, since its
// length is stored in 16 bits.
Bytes cache_fuzz_input(const CacheFuzzCase& c, bool own_source) {
    const uint8_t mode_bits = c.mode == 2 ? 0 : c.mode == 5 ? 2 : 1;
    Bytes in;
    put_u8(in, uint8_t(mode_bits | uint8_t(uint8_t(c.reader) << 2) | (own_source ? OWN_SOURCE_BIT : 0)));
    if (own_source) put_u16(in, uint16_t(c.copy.size()));
    put_bytes(in, c.copy);
    if (own_source) put_bytes(in, c.source);
    return in;
}

// Returns false only when the first byte or an announced length is missing; mode and reader may
// already be set in out by then. Damaged contents are passed on, as they are what the readers are
// tested with.
bool cache_fuzz_parse(const uint8_t* data, size_t size, CacheFuzzCase* out) {
    if (size < 1) return false;
    out->mode = CACHE_MODES[data[0] & 3];
    out->reader = CacheFuzzReader((data[0] >> 2) & 3);
    const uint8_t* rest = data + 1;
    size_t left = size - 1;
    if (!(data[0] & OWN_SOURCE_BIT)) {
        out->copy.assign(rest, rest + left);
        out->source = cache_fuzz_good_source(out->reader);
        return true;
    }
    if (left < 2) return false;
    // The low byte comes first: 0x2C 0x01 means a copy of 300 bytes.
    size_t copy_size = size_t(rest[0] | (rest[1] << 8));
    rest += 2;
    left -= 2;
    // A length beyond the input is cut to what is left, which keeps the ranges below inside the
    // data and leaves the source empty.
    if (copy_size > left) copy_size = left;
    out->copy.assign(rest, rest + copy_size);
    out->source.assign(rest + copy_size, rest + left);
    return true;
}

bool write_seed_corpus(const std::string& dir) {
    bool ok = true;
    auto put = [&](const std::string& name, const Bytes& data) {
        // The write stands before "&& ok" so that it still runs after an earlier failure; the
        // other way round, the first failure would skip the remaining files.
        ok = write_file(dir + "/" + name, data) && ok;
    };

    // The menus' items: a first byte 0 and the pointer item, or another and a text.
    put("menu_items/arrow", [] {
        Bytes b = {0};
        put_bytes(b, menu_pointer_item());
        return b;
    }());
    put("menu_items/format", [] {
        Bytes b = {1};
        put_bytes(b, text_bytes("Time %d:%02d %s %% %n"));
        return b;
    }());

    // The front end's items: a first byte 0 and a run-length picture, or another and a text.
    put("front_items/intro", [] {
        Bytes b = {0};
        const TitlePicture p = intro_picture(1);
        put_bytes(b, rle_picture_stream(p.pixels));
        return b;
    }());
    put("front_items/brief", [] {
        Bytes b = {1};
        // The doubled backslashes put a real backslash and letter into the seed, not a control
        // character.
        put_bytes(b, text_bytes("\\300cTITLE\\n\\ishown\\d\\40xtyped\\5p on\\-10y\\10n\\c"));
        return b;
    }());

    put("blob/text", blob(text_bytes("blob contents")));
    put("blob/empty", blob({}));
    put("blob/trailing", [] {
        Bytes b = blob({1, 2, 3, 4});
        // Three bytes follow the finished blob, so the file is longer than its contents need.
        put_bytes(b, {9, 9, 9});
        return b;
    }());

    // The fuzz target takes each input as the hard-disk copy of LEVEL7O.MTO.
    put("namedblob/own", named_blob("RUDERUZA/LEVEL7/LEVEL7O.MTO", level_body(1)));
    put("namedblob/lower", named_blob("level7o.mto", level_body(2)));
    put("namedblob/other", named_blob("LEVEL5O.MTO", level_body(3)));
    put("namedblob/short", named_blob("LEVEL7O.MTO", {1, 2, 3}));

    // A copy in SCRATCH for each cached reader and install mode: good, damaged in each way
    // the readers check, another level's, and damaged beside a damaged source.
    const struct {
        const char* name;
        CacheFuzzReader reader;
    } cache_readers[] = {
        {"own", CacheFuzzReader::OwnName},
        {"as", CacheFuzzReader::CacheName},
        {"sized", CacheFuzzReader::Sized},
        {"bni", CacheFuzzReader::Bundle},
    };
    for (const auto& r : cache_readers) {
        const Bytes good = cache_fuzz_good_source(r.reader);
        Bytes beyond = good;
        // The first word becomes the length of the whole file. Counted from behind that word, it
        // reaches four bytes past the end.
        patch_u32(beyond, 0, uint32_t(good.size()));
        Bytes directory = good;
        patch_u32(directory, 4, 1000);
        const struct {
            const char* name;
            Bytes copy;
        } copies[] = {
            {"good", good},
            {"beyond", beyond},
            {"short", Bytes(good.begin(), good.begin() + long(good.size() - 9))},
            {"prefix", Bytes(good.begin(), good.begin() + 3)},
            {"directory", directory},
            {"other", named_blob("OTHER.BIN", level_body(6))},
        };
        // Four readers, three modes and eight inputs each make 96 files.
        for (int mode : {2, 4, 5}) {
            const std::string stem = std::string("cache/") + r.name + "_" + std::to_string(mode) + "_";
            for (const auto& c : copies) {
                const CacheFuzzCase fuzz_case{mode, r.reader, c.copy, good};
                // The good source goes into the case but not into the file, which is allowed
                // because parsing rebuilds exactly this one.
                put(stem + c.name, cache_fuzz_input(fuzz_case, false));
            }
            // These two sources differ from the good one, so they have to be stored in the input.
            put(stem + "both_damaged", cache_fuzz_input({mode, r.reader, beyond, beyond}, true));
            put(stem + "bad_source", cache_fuzz_input({mode, r.reader, good, directory}, true));
        }
    }

    put("bni/menu", bundle_file({
                        {"F8", picture_item(3, 2, test_pixels(3, 2))},
                        {"FONT", header_item({1, 2, 3, 4, 5})},
                        {"FONTBIG", picture_item(4, 4, test_pixels(4, 4))},
                        {"ABCDEFGHIJKL", picture_item(1, 1, {7})},
                        {"WORDS", header_item({0x34, 0x12, 0x78, 0x56})},
                    }));
    put("bni/empty", bundle_file({}));
    // A bundle with one entry whose picture has no pixels, unlike the one above, which has no
    // entries at all.
    put("bni/blank", bundle_file({{"NOTHING", picture_item(0, 0, {})}}));

    Bytes colours;
    for (int i = 0; i < 192; ++i) colours.push_back(uint8_t(i * 5));
    put("fti/table", blob(text_table({
                         {"SYS_PAL", colours},
                         {"OOM", text_item("Out of memory")},
                         {"LOAD_CPY", text_item("Copying")},
                     })));
    // The same item name as in the full table, but with 100 bytes in place of 192.
    put("fti/short", blob(text_table({{"SYS_PAL", Bytes(100, 7)}})));
    put("fti/empty", blob(text_table({})));

    put("lbb/small", bitmap(test_palette(), 4, 3, test_pixels(4, 3)));
    put("lbb/dot", bitmap(test_palette(), 1, 1, {200}));
    put("lbb/wide", bitmap(test_palette(), 64, 2, test_pixels(64, 2)));
    ok = write_sprite_seeds(dir) && ok;
    ok = write_text_seeds(dir) && ok;
    ok = write_world_seeds(dir) && ok;
    ok = write_level_seeds(dir) && ok;
    ok = write_arena_seeds(dir) && ok;
    ok = write_model_seeds(dir) && ok;
    ok = write_collide_seeds(dir) && ok;

    int controls_seed = 0;
    for (const Bytes& seed : controls_fuzz_seeds())
        put("controls/seed" + std::to_string(controls_seed++), seed);
    ok = write_sound_seed_corpus(dir) && ok;
    ok = write_render_seeds(dir) && ok;
    ok = write_flic_seeds(dir) && ok;
    ok = write_gif_seeds(dir) && ok;
    ok = write_hero_seeds(dir) && ok;
    // Unlike the writers above, this one is handed its own folder instead of the corpus root.
    ok = write_save_seeds(dir + "/save") && ok;
    return ok;
}

}  // namespace datakit
