// Resource files: blobs, bitmaps and the current bundle, with their damaged forms.
#include <gmock/gmock.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "datakit/resources.h"
#include "platform/config.h"
#include "platform/fatalexit.h"
#include "platform/memblock.h"
#include "platform/memmgr.h"
#include "platform/readbin.h"
#include "support/test_support.h"

namespace {

using datakit::Bytes;
using testing::HasSubstr;

// How the program ended and what it printed on the console.
struct Ending {
    // The code as exit_code_of gives it, not cut to eight bits: 999 comes with the error screen
    // and 1 with the plain console endings.
    int code;
    std::string out;
};

// The capture is closed after exit_code_of returns, so the body's ending has to come back here as
// a value. Captures of one stream cannot nest in googletest, so the body must not start its own
// capture of stdout.
Ending ending_of(const std::function<void()>& body) {
    testing::internal::CaptureStdout();
    const int code = exit_code_of(body);
    return {code, testing::internal::GetCapturedStdout()};
}

Bytes bytes_of(const uint8_t* p, size_t n) { return Bytes(p, p + n); }

class ResourceTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        // In mode 2 the cached readers leave the scratch directory alone. Tests that want copies
        // choose mode 4 or 5 themselves and set both directories.
        config.hduse = 2;
        config.cddata[0] = 0;
        config.hddata[0] = 0;
        // With the table marked as loaded, a file that cannot be opened leads to the error screen
        // and code 999; without it several readers stop on the console with code 1.
        font_table_loaded = true;
        bni_clear();
        memory_pool.pool_size_kb = 1024;
        memblock_init();
    }
    void TearDown() override {
        // The current bundle lies in the level area, so it is forgotten before the memory under it
        // is released.
        bni_clear();
        font_table_loaded = false;
        memblock_free();
        memory_pool.pool_size_kb = MEMBLOCK_DEFAULT_KB;
        config.hduse = 2;
        config.cddata[0] = 0;
        config.hddata[0] = 0;
        GameTest::TearDown();
    }
    // Being a fatal assertion inside a helper, ASSERT_TRUE leaves just this function: the calling
    // test is marked as failed but runs on.
    static void put(const std::string& path, const Bytes& data) {
        ASSERT_TRUE(datakit::write_file(path, data)) << path;
    }
};

// ---- blobs ----

class BlobTest : public ResourceTest {};

TEST_F(BlobTest, EveryReaderGivesTheContentsAndIgnoresWhatFollows) {
    Bytes contents = datakit::test_pixels(37, 9);
    Bytes file = datakit::blob(contents);
    // The size in front of the blob still says 37 * 9 = 333, so a reader that went by the file's
    // length would return 336.
    datakit::put_bytes(file, {0xEE, 0xEE, 0xEE});
    put("DATA/THING.BIN", file);
    // Written with a slash above and read with a backslash here, so the readers also have to turn
    // the separators.
    const char* path = "DATA\\THING.BIN";

    struct Reader {
        const char* name;
        std::function<uint32_t(uint8_t**)> read;
    } readers[] = {
        {"file", [&](uint8_t** out) { return read_blob_file(path, out); }},
        {"with level", [&](uint8_t** out) { return read_blob_with(path, out, level_alloc); }},
        {"with game", [&](uint8_t** out) { return read_blob_with(path, out, game_alloc); }},
        {"hd", [&](uint8_t** out) { return read_blob_hd(path, out, level_alloc); }},
        {"cached", [&](uint8_t** out) { return read_blob_cached(path, out, level_alloc); }},
        {"cached as",
         [&](uint8_t** out) { return read_blob_cached_as(path, "TTHING.BIN", out, level_alloc); }},
        {"cached sized",
         [&](uint8_t** out) {
             uint32_t size = 0;
             // This reader gives the size twice, as its result and through the last argument. The
             // two are compared here, and the argument's value goes on to the common checks.
             const uint32_t r = read_blob_cached_sized(path, "TTHING.BIN", out, level_alloc, &size);
             EXPECT_EQ(size, r);
             return size;
         }},
    };
    // Contents are compared before the next reader runs, because a game allocation empties the
    // level area and earlier pointers into it do not outlive that.
    for (const Reader& r : readers) {
        uint8_t* data = nullptr;
        const uint32_t size = r.read(&data);
        ASSERT_EQ(size, contents.size()) << r.name;
        EXPECT_EQ(bytes_of(data, size), contents) << r.name;
        // read_blob_file is the one reader here that takes its block from the heap and leaves the
        // caller to free it. The other blocks belong to the memory pool, which TearDown releases.
        if (std::strcmp(r.name, "file") == 0) MEM_FREE(data);
    }
}

TEST_F(BlobTest, NamedBlobCarriesItsBaseNameAtTheStart) {
    const Bytes body = {1, 2, 3};
    ASSERT_TRUE(datakit::write_named_blob("RUDERUZA/LEVEL7/level7o.mto", body));
    uint8_t* data = nullptr;
    const uint32_t size =
        read_blob_cached_as("RUDERUZA\\LEVEL7\\LEVEL7O.MTO", "TLEVEL.MTO", &data, level_alloc);
    // The 16-byte name field is part of the contents and counts in the size: 16 + 3 = 19. It holds
    // the source's base name, not the cache name TLEVEL.MTO.
    ASSERT_EQ(size, 16u + body.size());
    const char head[16] = "LEVEL7O.MTO";  // upper case, NUL-padded
    EXPECT_EQ(bytes_of(data, 16), bytes_of(reinterpret_cast<const uint8_t*>(head), 16));
    EXPECT_EQ(bytes_of(data + 16, body.size()), body);
}

TEST_F(BlobTest, NamedBlobCopyIsKeptOnlyWhileItNamesItsSource) {
    config.hduse = 4;
    std::strcpy(config.cddata, "CD");
    std::strcpy(config.hddata, "HD");
    // Both bodies have the same length and differ in their fill byte, so the contents tell whether
    // the source or the copy was read; the size of 16 + 300 = 316 cannot.
    const Bytes source_body(300, 1), copy_body(300, 2);
    ASSERT_TRUE(datakit::write_named_blob("CD/RUDERUZA/LEVEL7/LEVEL7O.MTO", source_body));
    struct Case {
        const char* copy_of;
        const Bytes& expect;
    } cases[] = {
        {"LEVEL7O.MTO", copy_body},    // its own name: the copy stands
        {"LEVEL5O.MTO", source_body},  // another level's: made again
    };
    for (const Case& c : cases) {
        // The copy is written afresh for each case, since a rejected one is replaced by the
        // source's contents during the read.
        put("HD/SCRATCH/TLEVEL.MTO", datakit::named_blob(c.copy_of, copy_body));
        level_area_reset();
        uint8_t* data = nullptr;
        const uint32_t size =
            read_blob_cached_as("RUDERUZA\\LEVEL7\\LEVEL7O.MTO", "TLEVEL.MTO", &data, level_alloc);
        ASSERT_EQ(size, 316u) << c.copy_of;
        EXPECT_EQ(bytes_of(data + 16, 300), c.expect) << c.copy_of;
    }
}

TEST_F(BlobTest, EmptyBlobIsAnEmptyBlockInAnAreaButEndsTheProgramOnTheHeap) {
    put("EMPTY.BIN", datakit::blob({}));
    uint8_t* data = nullptr;
    EXPECT_EQ(read_blob_with("EMPTY.BIN", &data, level_alloc), 0u);
    // Nothing was taken: the next block starts where the empty one does.
    EXPECT_EQ(static_cast<uint8_t*>(level_alloc(8)), data);

    // The same file read to the heap does not yield a zero-size block: the program ends with the
    // error-screen code.
    const Ending e = ending_of([] {
        uint8_t* heap = nullptr;
        read_blob_file("EMPTY.BIN", &heap);
    });
    EXPECT_EQ(e.code, 999);
}

TEST_F(BlobTest, SizeBeyondTheFileIsADataErrorBeforeAnyAllocation) {
    // The size field still says 5 while four bytes follow it, the smallest possible shortfall.
    Bytes one_short = datakit::blob({1, 2, 3, 4, 5});
    one_short.pop_back();
    Bytes huge = datakit::blob({1, 2, 3});
    datakit::patch_u32(huge, 0, 0xFFFFFFFFu);
    struct Case {
        const char* what;
        Bytes file;
    } cases[] = {
        {"no bytes at all", {}},
        {"half a size", {4, 0}},
        {"one byte short", one_short},
        {"4 GB asked of 3 bytes", huge},
    };
    for (const Case& c : cases) {
        put("BAD.BIN", c.file);
        for (bool heap : {false, true}) {
            // Noted before the read, so that a reader which allocates first and finds the bad size
            // afterwards shows up as a moved top.
            const uint8_t* const top = memory_pool.level_top;
            const Ending e = ending_of([heap] {
                uint8_t* data = nullptr;
                if (heap) {
                    read_blob_file("BAD.BIN", &data);
                } else {
                    read_blob_with("BAD.BIN", &data, level_alloc);
                }
            });
            EXPECT_EQ(e.code, 999) << c.what << (heap ? " heap" : " level");
            EXPECT_THAT(e.out, HasSubstr("Error in data in BAD.BIN")) << c.what;
            EXPECT_EQ(memory_pool.level_top, top) << c.what;  // nothing was taken
        }
    }
}

// ---- damaged copies in the hard-disk cache ----

// The source in CD and its copy in HD\SCRATCH, read through each cached reader.
class CachedCopyTest : public ResourceTest {
protected:
    void SetUp() override {
        // The base class blanks both directory names, so it has to run before they are filled in.
        ResourceTest::SetUp();
        std::strcpy(config.cddata, "CD");
        std::strcpy(config.hddata, "HD");
    }
    struct Reader {
        const char* name;
        const char* source;  // under CD
        const char* copy;    // under HD/SCRATCH
        // Decides which good file is built, which kinds of damage apply and which file name the
        // error message must show.
        bool bundle;
        std::function<Bytes()> read;  // the contents it gives
    };
    // The readers' own check of the contents: the blobs here must not end in 0xEE.
    static bool unmarked(const uint8_t* data, uint32_t size) { return size > 0 && data[size - 1] != 0xEE; }
    // The three blob readers are given unmarked as their check. The bundle reader takes no such
    // function; its damage has to show in the size or the directory.
    static std::vector<Reader> readers() {
        return {
            {"cached", "DATA/THING.BIN", "THING.BIN", false,
             [] {
                 uint8_t* d = nullptr;
                 const uint32_t n = read_blob_cached("DATA\\THING.BIN", &d, level_alloc, unmarked);
                 return bytes_of(d, n);
             }},
            {"cached as", "DATA/THING.BIN", "TTHING.BIN", false,
             [] {
                 uint8_t* d = nullptr;
                 const uint32_t n = read_blob_cached_as("DATA\\THING.BIN", "TTHING.BIN", &d, level_alloc, unmarked);
                 return bytes_of(d, n);
             }},
            {"cached sized", "DATA/THING.BIN", "TTHING.BIN", false,
             [] {
                 uint8_t* d = nullptr;
                 uint32_t n = 0;
                 // The size is taken from the argument here, not from the result, so this entry
                 // tests what callers of the sized reader get.
                 read_blob_cached_sized("DATA\\THING.BIN", "TTHING.BIN", &d, level_alloc, &n, unmarked);
                 return bytes_of(d, n);
             }},
            {"cached bundle", "DATA/THING.BNI", "THING.BNI", true,
             [] {
                 // The bundle loader hands back no pointer, so the contents are copied out of
                 // current_bundle, which lasts until the level area is next emptied.
                 bni_load_cached("DATA\\THING.BNI");
                 return bytes_of(current_bundle.data, current_bundle.size);
             }},
        };
    }
    // Good files: a named blob, whose name passes the copy check under a cache name, or a
    // bundle (kept under its own name, so not checked for one).
    static Bytes good_file(const Reader& r) {
        // The name inside must be the source's own, THING.BIN, even where the copy is called
        // TTHING.BIN; otherwise the copy would be rejected for its name and the damage would go
        // untested. The file is 4 + 16 + 300 = 320 bytes long.
        if (!r.bundle) return datakit::named_blob("THING.BIN", Bytes(300, 7));
        return datakit::bundle_file({{"THING", datakit::header_item(Bytes(300, 7))}});
    }
    enum DamageFor { ANY, BUNDLES, CHECKED_BLOBS };
    struct Damage {
        const char* what;
        std::function<Bytes(const Bytes&)> apply;
        DamageFor applies;
        bool applies_to(const Reader& r) const {
            // ANY fits both kinds of reader. Otherwise the two sides must agree: CHECKED_BLOBS
            // with a blob reader compares false with false and applies, while with a bundle reader
            // it compares false with true and does not.
            return applies == ANY || (applies == BUNDLES) == r.bundle;
        }
    };
    static std::vector<Damage> damages() {
        return {
            {"contents the reader refuses",
             [](const Bytes& good) {
                 Bytes b = good;
                 // Size and name stay right, so nothing but the reader's own check can turn this
                 // file down.
                 b.back() = 0xEE;
                 return b;
             },
             CHECKED_BLOBS},
            {"size beyond the file",
             [](const Bytes& good) {
                 Bytes b = good;
                 // The whole file's length counts the size field itself, so it asks for four bytes
                 // too many: 320 where a named blob has 316 left.
                 datakit::patch_u32(b, 0, uint32_t(good.size()));
                 return b;
             },
             ANY},
            {"cut short", [](const Bytes& good) { return Bytes(good.begin(), good.begin() + 280); }, ANY},
            {"4 GB asked",
             [](const Bytes& good) {
                 Bytes b = good;
                 datakit::patch_u32(b, 0, 0xFFFFFFFFu);
                 return b;
             },
             ANY},
            {"directory past the end",
             [](const Bytes& good) {
                 Bytes b = good;
                 // Offset 4 is the bundle's item count, right after the blob size. A directory of
                 // 1000 entries at 16 bytes needs 16000 bytes, far more than the file has.
                 datakit::patch_u32(b, 4, 1000);
                 return b;
             },
             BUNDLES},
            {"offset past the end",
             [](const Bytes& good) {
                 Bytes b = good;
                 // Skips the blob size, the item count and the first entry's 12-byte name to reach
                 // its offset field. The value is so near the top of 32 bits that adding 16 wraps
                 // to zero, so a check that adds before comparing could let it through.
                 datakit::patch_u32(b, 4 + 4 + 12, 0xFFFFFFF0u);
                 return b;
             },
             BUNDLES},
        };
    }
};

TEST_F(CachedCopyTest, DamagedCopyIsMadeAgainFromItsSourceAndTakesMemoryOnce) {
    for (int mode : {4, 5}) {
        config.hduse = mode;
        for (const Reader& r : readers()) {
            const Bytes good = good_file(r);
            for (const Damage& d : damages()) {
                if (!d.applies_to(r)) continue;
                SCOPED_TRACE(testing::Message() << r.name << ", " << d.what << ", mode " << mode);
                // Clears the copy left by the previous round, so that the one written below is the
                // only candidate.
                std::filesystem::remove_all("HD");
                put(std::string("CD/") + r.source, good);
                const std::string copy = std::string("HD/SCRATCH/") + r.copy;
                put(copy, d.apply(good));
                // Starts from an empty area, so the distance the top moves is the memory this one
                // read took.
                level_area_reset();
                const uint8_t* const top = memory_pool.level_top;
                // The reader must give the source's contents, which are the file without its four
                // size bytes.
                ASSERT_EQ(r.read(), Bytes(good.begin() + 4, good.end()));
                // Blocks are rounded up to 8 bytes: 316 bytes of contents take (316 + 7) & ~7 =
                // 320. If the block for the rejected copy were kept, the difference would come out
                // larger.
                EXPECT_EQ(memory_pool.level_top - top, ptrdiff_t((good.size() - 4 + 7) & ~size_t(7)));
                // The repaired copy must match the source file byte for byte, size field included,
                // so that the next run can use it.
                EXPECT_EQ(read_text_file(copy), std::string(good.begin(), good.end()));
            }
        }
    }
}

TEST_F(CachedCopyTest, DamageThatTheFreshCopyHasTooIsReportedAsBefore) {
    // Mode 2 joins the two copying modes here because the source itself is bad, so the read must
    // fail whether or not a copy is kept.
    for (int mode : {2, 4, 5}) {
        config.hduse = mode;
        for (const Reader& r : readers()) {
            for (const Damage& d : damages()) {
                if (!d.applies_to(r)) continue;
                SCOPED_TRACE(testing::Message() << r.name << ", " << d.what << ", mode " << mode);
                std::filesystem::remove_all("HD");
                const Bytes bad = d.apply(good_file(r));
                put(std::string("CD/") + r.source, bad);
                // A copy of the same damage: in the modes with copies it is made again
                // once; in mode 2 nothing under SCRATCH is touched.
                const std::string copy = std::string("HD/SCRATCH/") + r.copy;
                put(copy, bad);
                // Source and copy hold the same bytes, so a rewrite cannot be seen in the
                // contents. Putting the time back an hour makes it visible, even if the rewrite
                // comes within the clock's resolution.
                std::filesystem::last_write_time(copy, std::filesystem::file_time_type::clock::now() -
                                                           std::chrono::hours(1));
                // Read back from the file rather than computed, because the file system may store
                // the time more coarsely than it was given.
                const auto before = std::filesystem::last_write_time(copy);
                const Ending e = ending_of([&] { r.read(); });
                EXPECT_EQ(e.code, 999);
                // The message names the path the caller asked for, not the copy in the scratch
                // directory.
                EXPECT_THAT(e.out, HasSubstr(std::string("Error in data in DATA\\") + (r.bundle ? "THING.BNI" : "THING.BIN")));
                EXPECT_EQ(read_text_file(copy), std::string(bad.begin(), bad.end()));
                // The time may stand only in mode 2; in modes 4 and 5 an unchanged time means that
                // the copy was not made again.
                EXPECT_EQ(std::filesystem::last_write_time(copy) == before, mode == 2);
            }
        }
    }
}

TEST_F(BlobTest, AllocatorThatFailsEndsWithCodeOne) {
    // The file is sound, so the ending can come only from the null block. Code 1 sets it apart
    // from a data error, which gives 999.
    put("SOME.BIN", datakit::blob({1, 2}));
    const Ending e = ending_of([] {
        uint8_t* data = nullptr;
        read_blob_with("SOME.BIN", &data, [](uint32_t) -> void* { return nullptr; });
    });
    EXPECT_EQ(e.code, 1);
}

// ---- files that cannot be opened ----

class ReadbinTest : public ResourceTest {};

TEST_F(ReadbinTest, MissingFileGoesToTheConsoleUntilTheTextTableIsLoaded) {
    struct Reader {
        const char* name;
        bool console_before_table;  // else always the error screen
        std::function<void()> read;
    } readers[] = {
        {"file", true, [] { uint8_t* d; read_blob_file("NONE.BIN", &d); }},
        {"with", true, [] { uint8_t* d; read_blob_with("NONE.BIN", &d, level_alloc); }},
        {"hd", true, [] { uint8_t* d; read_blob_hd("NONE.BIN", &d, game_alloc); }},
        {"cached", false, [] { uint8_t* d; read_blob_cached("NONE.BIN", &d, level_alloc); }},
        {"cached as", false,
         [] { uint8_t* d; read_blob_cached_as("NONE.BIN", "TNONE.BIN", &d, level_alloc); }},
        {"bitmap", false,
         [] {
             int w, h;
             uint8_t* px;
             uint8_t pal[768];
             read_bitmap_file("NONE.BIN", &w, &h, &px, pal);
         }},
        {"bundle", true, [] { bni_load("NONE.BIN"); }},
        {"cached bundle", false, [] { bni_load_cached("NONE.BIN"); }},
    };
    for (const Reader& r : readers) {
        // Both states are tried for each reader, as the console ending needs two things at once: a
        // reader that allows it and a table not yet loaded. The other combinations end on the
        // error screen.
        for (bool loaded : {false, true}) {
            font_table_loaded = loaded;
            // ending_of captures stdout alone, so stderr is captured around it; the console ending
            // must print the same line on both.
            testing::internal::CaptureStderr();
            const Ending e = ending_of(r.read);
            const std::string err = testing::internal::GetCapturedStderr();
            if (r.console_before_table && !loaded) {
                EXPECT_EQ(e.code, 1) << r.name;
                EXPECT_EQ(e.out, "Error opening NONE.BIN - check manual\n") << r.name;
                EXPECT_EQ(err, "Error opening NONE.BIN - check manual\n") << r.name;
            } else {
                EXPECT_EQ(e.code, 999) << r.name << " loaded " << loaded;
                EXPECT_THAT(e.out, HasSubstr("Error opening/accessing NONE.BIN")) << r.name;
            }
        }
    }
}

// ---- bitmaps ----

class BitmapTest : public ResourceTest {};

TEST_F(BitmapTest, RoundTripKeepsPaletteSizeAndRows) {
    struct Case {
        int width, height;
    } cases[] = {{5, 3}, {1, 1}, {40000, 1}};  // a width past 32767 is not negative
    // A width of 40000 read as a signed 16-bit number would be 40000 - 65536 = -25536, which is
    // what the last case guards against.
    for (const Case& c : cases) {
        const Bytes pixels = datakit::test_pixels(c.width, c.height);
        Bytes file = datakit::bitmap(datakit::test_palette(), c.width, c.height, pixels);
        datakit::put_bytes(file, {1, 2, 3});
        put("MISC/LOAD_1.LBB", file);

        int w = 0, h = 0;
        uint8_t* px = nullptr;
        uint8_t palette[768] = {};
        read_bitmap_file("MISC\\LOAD_1.LBB", &w, &h, &px, palette);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        EXPECT_EQ(bytes_of(px, pixels.size()), pixels) << c.width;
        EXPECT_EQ(bytes_of(palette, 768), datakit::test_palette());
        // The pixels come from the heap and belong to the caller, while the palette goes into the
        // caller's own 768-byte array.
        MEM_FREE(px);
    }
}

TEST_F(BitmapTest, TruncatedBitmapIsADataError) {
    const Bytes palette = datakit::test_palette();
    Bytes one_row_short = datakit::bitmap(palette, 4, 3, datakit::test_pixels(4, 3));
    // A row is four pixels of one byte, so this leaves two full rows of the three the header
    // promises.
    one_row_short.resize(one_row_short.size() - 4);
    Bytes one_pixel_short = datakit::bitmap(palette, 4, 3, datakit::test_pixels(4, 3));
    one_pixel_short.pop_back();
    Bytes half_size = palette;
    datakit::put_bytes(half_size, {4, 0});
    Bytes largest = datakit::bitmap(palette, 1, 1, {9});
    // Width and height are two 16-bit fields straight after the 768-byte palette, so one 32-bit
    // patch sets both to 65535. Their product, 4294836225, still fits in 32 unsigned bits but not
    // in a signed int.
    datakit::patch_u32(largest, 768, 0xFFFFFFFFu);
    struct Case {
        const char* what;
        Bytes file;
    } cases[] = {
        {"one row short", one_row_short},
        {"one pixel short", one_pixel_short},
        {"palette only", palette},
        {"half a size", half_size},
        {"short palette", Bytes(700, 0)},
        {"65535 x 65535 of one pixel", largest},
    };
    for (const Case& c : cases) {
        put("BAD.LBB", c.file);
        const Ending e = ending_of([] {
            int w, h;
            uint8_t* px;
            uint8_t pal[768];
            read_bitmap_file("BAD.LBB", &w, &h, &px, pal);
        });
        EXPECT_EQ(e.code, 999) << c.what;
        EXPECT_THAT(e.out, HasSubstr("Error in data in BAD.LBB")) << c.what;
    }
}

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with a macro of its own, while Clang answers through __has_feature.
#define ZUL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The inner test stands on its own line because a preprocessor without __has_feature could not
// parse the call, even behind a defined() check in the same condition.
#define ZUL_ADDRESS_SANITIZER 1
#endif
#endif

// Reads the bitmap with room in the address space for what the process holds now and a
// little more, not for the pixels, and ends as the game would.
[[maybe_unused]] void read_bitmap_with_little_room(const char* path) {
    // The first number in statm is the process's whole address space in pages, the same quantity
    // RLIMIT_AS limits. If it cannot be read, it stays 0 and the limit is just the extra 256 MiB.
    long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    // The margin is 256 MiB, 268435456 bytes: enough for small allocations on the way to the
    // error, but far below the 900000000 that the pixels need.
    const rlim_t room = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(256) << 20);
    // The hard limit is lowered with the soft one, so an ordinary process cannot raise it again.
    // This function therefore belongs in the child process of a death test.
    const rlimit limit = {room, room};
    setrlimit(RLIMIT_AS, &limit);
    // Without the hook the fatal exit really ends the process, which is what EXPECT_EXIT waits
    // for.
    set_exit_hook(nullptr);
    int w = 0;
    int h = 0;
    uint8_t* px = nullptr;
    read_bitmap_file(path, &w, &h, &px, nullptr);
    // Reached only when the read succeeds after all; status 0 then fails the expected exit code.
    std::exit(0);
}

// A heap that refuses a request ends the program as it would for a player.
TEST_F(BitmapTest, BitmapTheHeapRefusesEndsSayingWhichFile) {
#ifdef ZUL_ADDRESS_SANITIZER
    GTEST_SKIP() << "a limit on the address space leaves no room for the sanitizer's shadow memory";
#else
    // 30000 x 30000 pixels; the file is sparse, so it takes no disk space.
    Bytes head = datakit::test_palette();
    datakit::put_u16(head, 30000);
    datakit::put_u16(head, 30000);
    put("MISC/HUGE.LBB", head);
    // The file must be as long as its header says, or the read would end as a data error before
    // the heap is asked for anything.
    std::filesystem::resize_file("MISC/HUGE.LBB", head.size() + 900000000ull);
    // A process status keeps eight bits, so 999 arrives as 999 & 0xFF = 231. The pattern is
    // matched against stderr, with the parentheses, backslash and dot escaped to be taken
    // literally.
    EXPECT_EXIT(read_bitmap_with_little_room("MISC\\HUGE.LBB"), testing::ExitedWithCode(999 & 0xFF),
                "No memory for bm \\(900000000 bytes\\).*\\(file MISC\\\\HUGE\\.LBB\\)");
#endif
}

TEST_F(BitmapTest, EmptyBitmapIsADataError) {
    // One zero side is enough to make a bitmap file an error, unlike a picture in a bundle, where
    // a 0 x 9 item is read without complaint.
    for (const auto& [w, h] : {std::pair{0, 7}, std::pair{7, 0}, std::pair{0, 0}}) {
        Bytes file = datakit::bitmap(datakit::test_palette(), w, h, {});
        datakit::put_bytes(file, {1, 2, 3});  // bytes enough for a few pixels all the same
        put("NONE.LBB", file);
        const Ending e = ending_of([] {
            int width, height;
            uint8_t* px;
            uint8_t pal[768];
            read_bitmap_file("NONE.LBB", &width, &height, &px, pal);
        });
        EXPECT_EQ(e.code, 999) << w << "x" << h;
        EXPECT_THAT(e.out, HasSubstr("Error in data in NONE.LBB")) << w << "x" << h;
    }
}

// ---- bundles ----

class BniTest : public ResourceTest {
protected:
    // A bundle whose last item is a picture that ends exactly at the bundle's end.
    static std::vector<datakit::BundleItem> menu_items() {
        // Order matters to other tests: SYS_PAL has to remain the fourth and last entry, since
        // they patch the fourth directory entry and cut bytes off the bundle's end expecting to
        // hit this picture.
        return {
            {"FONT", datakit::header_item({1, 2, 3, 4, 5}, 0xAABBCCDD)},
            {"WORDS", datakit::header_item({0x34, 0x12, 0x78, 0x56})},
            {"EMPTYPIC", datakit::picture_item(0, 9, {})},
            {"SYS_PAL", datakit::picture_item(6, 4, datakit::test_pixels(6, 4))},
        };
    }
    static void expect_data_error(const std::function<void()>& body, const char* path,
                                  const char* what) {
        const Ending e = ending_of(body);
        EXPECT_EQ(e.code, 999) << what;
        EXPECT_THAT(e.out, HasSubstr(std::string("Error in data in ") + path)) << what;
    }
};

TEST_F(BniTest, ItemsRoundTripThroughBothLoaders) {
    put("MISC/OPTIONS.BNI", datakit::bundle_file(menu_items()));
    // Both loaders have to leave the same current bundle, so the checks are shared. The cached one
    // runs in mode 2 here, so no copy is involved.
    for (auto load : {bni_load, bni_load_cached}) {
        load("MISC\\OPTIONS.BNI");

        int w = 0, h = 0, n = 0;
        uint8_t* px = nullptr;
        bni_get_picture("SYS_PAL", &w, &h, &n, &px);
        EXPECT_EQ(w, 6);
        EXPECT_EQ(h, 4);
        EXPECT_EQ(n, 24);
        EXPECT_EQ(bytes_of(px, 24), datakit::test_pixels(6, 4));
        // An empty picture is valid: its height of 9 is kept and the pixel count is 0 * 9 = 0.
        bni_get_picture("EMPTYPIC", &w, &h, &n, &px);
        EXPECT_EQ(w, 0);
        EXPECT_EQ(h, 9);
        EXPECT_EQ(n, 0);

        uint8_t* item = nullptr;
        bni_get("FONT", &item);
        EXPECT_EQ(read_le32(item), 0xAABBCCDDu);
        uint8_t* bytes = nullptr;
        bni_get_bytes("FONT", &bytes);
        // An item starts with a 4-byte header, which the bytes getter skips and bni_get does not.
        EXPECT_EQ(bytes, item + 4);
        EXPECT_EQ(bytes_of(bytes, 5), Bytes({1, 2, 3, 4, 5}));
        uint8_t* words = nullptr;
        bni_get_words("WORDS", &words);
        EXPECT_EQ(read_le16(words), 0x1234);
        EXPECT_EQ(read_le16(words + 2), 0x5678);
        // px was last set by EMPTYPIC, which has no pixels, so it points just past that header,
        // where the SYS_PAL item begins. From there its 4 header bytes and 24 pixels are left.
        EXPECT_EQ(bni_item_extent(px), 4u + 24u);

        // Forgetting the bundle here also means the second loader cannot pass on what the first
        // one left behind.
        bni_clear();
        EXPECT_EQ(bni_find("FONT"), nullptr);
    }
}

TEST_F(BniTest, EmptyingTheLevelAreaForgetsTheBundle) {
    put("MISC/OPTIONS.BNI", datakit::bundle_file(menu_items()));
    // Two ways to empty the area: the direct reset, and a game allocation, which gives up the
    // level area as a side effect.
    const std::function<void()> empties[] = {level_area_reset, [] { game_alloc(8); }};
    for (const auto& empty : empties) {
        bni_load("MISC\\OPTIONS.BNI");
        ASSERT_NE(bni_find("FONT"), nullptr);
        empty();
        EXPECT_EQ(bni_find("FONT"), nullptr);
        EXPECT_EQ(current_bundle.data, nullptr);
        // With no bundle loaded an address in the area belongs to no item, so its extent is 0.
        EXPECT_EQ(bni_item_extent(memory_pool.level_top), 0u);
        // The area's memory is handed out anew and may hold anything now.
        std::memset(level_alloc(64), 0xFF, 64);
        // A directory pointer kept by mistake would now read an item count of 0xFFFFFFFF, and the
        // search would walk through refilled memory.
        EXPECT_EQ(bni_find("FONT"), nullptr);
    }
}

TEST_F(BniTest, NamesMatchOnlyWhenTheyEndTogether) {
    put("NAMES.BNI", datakit::bundle_file({
                         {"FONT", datakit::header_item({'a'})},
                         {"FONTBIG", datakit::header_item({'b'})},
                         {"ABCDEFGHIJKL", datakit::header_item({'c'})},  // no NUL in its field
                         {"DUP", datakit::header_item({'d'})},
                         {"DUP", datakit::header_item({'e'})},
                     }));
    bni_load("NAMES.BNI");
    struct Case {
        const char* name;
        char item;  // first data byte, 0 for not found
    } cases[] = {
        {"FONT", 'a'},          {"FONTBIG", 'b'},   {"FONTB", 0},    {"FON", 0},
        {"FONTBIGX", 0},        {"font", 0},        {"", 0},         {"ABCDEFGHIJKL", 'c'},
        {"ABCDEFGHIJK", 0},     {"ABCDEFGHIJKLM", 0}, {"DUP", 'd'},
    };
    // A name field has 12 bytes, so a 12-letter name has no terminator and the search has to stop
    // at the field's end; a 13th letter in the wanted name must still count as a difference. Case
    // matters, an empty name finds nothing, and of two equal names the first wins.
    for (const Case& c : cases) {
        uint8_t* item = bni_find(c.name);
        if (c.item == 0) {
            EXPECT_EQ(item, nullptr) << c.name;
        } else {
            ASSERT_NE(item, nullptr) << c.name;
            EXPECT_EQ(item[4], uint8_t(c.item)) << c.name;
        }
    }
}

// FONTS is one letter longer than the existing FONT, so a match on the shorter name would hide the
// error. The message names the item, not the bundle.
TEST_F(BniTest, MissingNameIsAFindError) {
    put("MENU.BNI", datakit::bundle_file(menu_items()));
    bni_load("MENU.BNI");
    const std::function<void()> getters[] = {
        [] { uint8_t* p; bni_get("FONTS", &p); },
        [] { uint8_t* p; bni_get_bytes("FONTS", &p); },
        [] { uint8_t* p; bni_get_words("FONTS", &p); },
        [] { int w, h, n; uint8_t* p; bni_get_picture("FONTS", &w, &h, &n, &p); },
    };
    for (const auto& get : getters) {
        const Ending e = ending_of(get);
        EXPECT_EQ(e.code, 999);
        EXPECT_THAT(e.out, HasSubstr("Error finding FONTS"));
    }
}

TEST_F(BniTest, DamagedDirectoryIsADataError) {
    const Bytes good = datakit::bundle(menu_items());
    // Offsets here count from the bundle's start, since the blob size is added later: 4 for the
    // item count, three whole entries of 16 and the fourth one's 12-byte name make 64.
    const uint32_t last_offset = 4 + 3 * 16 + 12;
    auto damaged = [&](size_t at, uint32_t v) {
        Bytes b = good;
        datakit::patch_u32(b, at, v);
        return datakit::blob(b);
    };
    struct Case {
        const char* what;
        Bytes file;
    } cases[] = {
        {"empty blob", datakit::blob({})},
        {"no whole count", datakit::blob({1, 0, 0})},
        {"count past the end", damaged(0, 1000)},
        // Entries of zeros all look sound, so only the count's own check stops the walk.
        {"count whose directory wraps 32 bits", [] {
             Bytes b(68, 0);
             // 0x10000000 entries of 16 bytes make exactly 2^32, which is 0 in 32 bits, so a size
             // check done in that width would find the directory small enough. The 68 bytes hold
             // the count and four zero entries.
             datakit::patch_u32(b, 0, 0x10000000);
             return datakit::blob(b);
         }()},
        {"offset at the end", damaged(last_offset, uint32_t(good.size()))},
        {"offset far past the end", damaged(last_offset, 0xFFFFFFF0u)},
    };
    for (const Case& c : cases) {
        put("BAD.BNI", c.file);
        expect_data_error([] { bni_load("BAD.BNI"); }, "BAD.BNI", c.what);
        expect_data_error([] { bni_load_cached("BAD.BNI"); }, "BAD.BNI", c.what);
    }
}

TEST_F(BniTest, ItemThatRunsPastTheBundleIsADataError) {
    // The last item loses its final byte: a picture one pixel short, or a header cut short.
    auto cut_last = [](const std::vector<datakit::BundleItem>& items, size_t cut) {
        Bytes b = datakit::bundle(items);
        // The cut comes before the blob is wrapped, so the size field agrees with the shortened
        // bundle. Loading succeeds, and the damage is found when the item is asked for.
        b.resize(b.size() - cut);
        return datakit::blob(b);
    };
    Bytes huge = datakit::bundle({{"PIC", datakit::picture_item(1, 1, {5})}});
    // Skips the count and the single directory entry, 4 + 16 = 20 bytes, to reach the picture's
    // width and height.
    datakit::patch_u32(huge, 4 + 16, 0xFFFFFFFFu);  // 65535 x 65535 in a 5-byte item
    put("PIX.BNI", cut_last(menu_items(), 1));
    // The 2 x 2 picture item is 4 + 4 = 8 bytes long; losing 6 leaves two, less than a header, so
    // reading it as plain bytes has to fail too.
    put("HEAD.BNI", cut_last({{"PIC", datakit::picture_item(2, 2, {1, 2, 3, 4})}}, 6));
    put("HUGE.BNI", datakit::blob(huge));

    struct Case {
        const char* file;
        const char* name;
        bool picture;  // else read as bytes
    } cases[] = {
        {"PIX.BNI", "SYS_PAL", true},
        {"HEAD.BNI", "PIC", true},
        {"HEAD.BNI", "PIC", false},
        {"HUGE.BNI", "PIC", true},
    };
    for (const Case& c : cases) {
        // Loaded outside the expected failure: the directory is sound in these files, so the error
        // must come from the getter, and it names the bundle's file.
        bni_load(c.file);
        const std::string name = c.name;
        expect_data_error(
            [&] {
                int w, h, n;
                uint8_t* p;
                if (c.picture) {
                    bni_get_picture(name.c_str(), &w, &h, &n, &p);
                } else {
                    bni_get_bytes(name.c_str(), &p);
                }
            },
            c.file, c.file);
    }
}

}  // namespace
