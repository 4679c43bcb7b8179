/*
 * Drives the heap through its public calls and checks three outputs against exact text: returned
 * pointers, the debug.err log, and the leak report printed on stdout. The fixture resets the heap
 * around each test, and most tests then choose flags with MemInit, because these flags decide
 * whether blocks carry headers, guards and a place in the leak list. Several tests damage a header
 * or guard by hand and check what verification reports, repairs or leaves alone. The log gathers
 * across calls, so tests delete it between steps that expect different text. Base names are tested
 * apart, without the fixture.
 */
#include "platform/memmgr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/game_state.h"
#include "support/test_support.h"

namespace {

// Spells an address as the reports do: upper-case hex with no 0x and no padding. The buffer holds
// the 16 digits of a 64-bit address and the terminator with room to spare.
std::string hex(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%lX", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
    return text;
}

class MemManagerTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        MemResetForTests();
        game_state.development_mode = 1;
    }
    // Undoes SetUp in reverse: the heap is reset while the base fixture is still in place.
    void TearDown() override {
        MemResetForTests();
        GameTest::TearDown();
    }
    // A fresh heap with these flags and an empty log.
    static void restart(int32_t flags) {
        // The reset must come first, because MemInit on a heap already in use keeps the earlier
        // flags and logs a complaint. The log is removed last, so nothing written by these two
        // calls reaches the test.
        MemResetForTests();
        MemInit(flags);
        std::filesystem::remove("debug.err");
    }
    // Tests compare this with "" straight after deleting the file, so a missing log has to read as
    // empty.
    static std::string log() { return read_text_file("debug.err"); }
    // Returns what the report printed, "" when no block is listed. The report also verifies
    // blocks, so calling this can add lines to debug.err and rewrite damaged guards.
    static std::string leak_report() {
        testing::internal::CaptureStdout();
        MemLeakReport();
        return testing::internal::GetCapturedStdout();
    }
};

// ---- sizes ----

TEST_F(MemManagerTest, ZeroBytesIsNullSoTheExitingFormsEndWith999) {
    using ExitingAlloc = void* (*)(size_t, const char*, const char*, int);
    const struct {
        const char* name;
        ExitingAlloc alloc;
    } forms[] = {{"MemAllocOrExit", MemAllocOrExit}, {"MemAllocLevelOrExit", MemAllocLevelOrExit}};

    // Flags 0 leave every option off and -1 sets every bit, so the zero-size rule is checked with
    // plain blocks and with full bookkeeping.
    for (int32_t flags : {0, -1}) {
        for (const auto& form : forms) {
            SCOPED_TRACE(testing::Message() << form.name << " flags " << flags);
            restart(flags);
            EXPECT_EQ(MemAlloc(0, __FILE__, __LINE__), nullptr);
            EXPECT_EQ(MemAllocLevel(0, __FILE__, __LINE__), nullptr);
            testing::internal::CaptureStdout();  // the debug-log notice on the way out
            EXPECT_EQ(exit_code_of([&] { form.alloc(0, "slide", "src/frontend/title.cpp", 321); }), 999);
            testing::internal::GetCapturedStdout();
            EXPECT_NE(log().find("No memory for slide (0 bytes)(src/frontend/title.cpp:321)\n"), std::string::npos)
                << log();
            // The refused requests must not have left an entry in the live list.
            EXPECT_EQ(leak_report(), "");
        }
    }
}

TEST_F(MemManagerTest, SizeThatWouldWrapWithHeaderAndGuardsIsNull) {
    for (int32_t flags : {MEM_FLAG_LEAKS, -1}) {
        restart(flags);
        // A block costs its header, plus one guard on either side when guards are on. With leaks
        // alone there is a header but no guard.
        const size_t overhead = sizeof(MemHeader) + (flags & MEM_FLAG_GUARDS ? 2 * MEM_GUARD_SIZE : 0);
        // These sizes span the range where adding the overhead wraps. At the far end, SIZE_MAX -
        // (overhead - 1) + overhead is SIZE_MAX + 1, which becomes 0 and would ask the system for
        // a tiny block.
        for (size_t below_max : {size_t(0), size_t(1), overhead / 2, overhead - 1}) {
            SCOPED_TRACE(testing::Message() << "flags " << flags << " SIZE_MAX - " << below_max);
            EXPECT_EQ(MemAlloc(SIZE_MAX - below_max, __FILE__, __LINE__), nullptr);
        }
        EXPECT_EQ(leak_report(), "");
    }
}

TEST_F(MemManagerTest, BlocksAreAlignedForAnyTypeAndWhollyUsable) {
    for (int32_t flags : {0, MEM_FLAG_LEAKS, MEM_FLAG_GUARDS, -1}) {
        restart(flags);
        // Sizes 1 to 48 pass through each remainder modulo 16 three times, so padding that depends
        // on the size would show up as a misaligned block.
        for (size_t size = 1; size <= 48; size++) {
            for (bool level : {false, true}) {
                SCOPED_TRACE(testing::Message() << "flags " << flags << " size " << size << " level " << level);
                void* p = level ? MemAllocLevel(size, __FILE__, __LINE__) : MemAlloc(size, __FILE__, __LINE__);
                ASSERT_NE(p, nullptr);
                EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u);
                std::memset(p, 0xA5, size);  // the guards must lie wholly outside
                MemFree(p, __FILE__, __LINE__);
            }
        }
        // Checked once per flag set, after 96 blocks were filled and freed. With guards on, a fill
        // that touched one would have been logged by MemFree.
        EXPECT_EQ(log(), "");
        EXPECT_EQ(leak_report(), "");
    }
}

// ---- freeing what is no block ----

struct WildCase {
    const char* name;
    // Returns a pointer that is not the start of a live block. It runs after the heap was
    // restarted, and may leave a block of its own behind.
    void* (*make)(int* on_stack);
};

const WildCase wild_cases[] = {
    {"freed twice",
     [](int*) -> void* {
         // The stale address is handed back on purpose. It is used as a value and is not read
         // through here.
         void* p = MemAlloc(40, "src/world/arena.cpp", 10);
         MemFree(p, "src/world/arena.cpp", 11);
         return p;
     }},
    {"inside a live block",
     [](int*) -> void* { return static_cast<char*>(MemAlloc(64, "src/world/arena.cpp", 12)) + 16; }},
    {"not from the heap", [](int* on_stack) -> void* { return on_stack; }},
};

TEST_F(MemManagerTest, FreeOfNoLiveBlockIsReportedWithTheCallerAndFreesNothing) {
    for (const WildCase& c : wild_cases) {
        SCOPED_TRACE(c.name);
        restart(-1);
        int on_stack = 0;
        // A live block that gives the report something to list, so an unwanted unlinking by the
        // bad free would be seen.
        void* keeper = MemAlloc(24, "src/platform/keeper.cpp", 7);
        void* target = c.make(&on_stack);
        // Taken after make, since the case inside a live block adds a 64-byte block that belongs
        // in the comparison.
        const std::string before = leak_report();

        // No live block is known for this pointer, so the report falls back on the caller's place.
        // The path with backslashes is cut down to "caller".
        MemFree(target, "src\\aliens\\caller.cpp", 99);
        EXPECT_EQ(log(), "MemVfy: Bad magic " + hex(target) + "\n  from caller line 99\n");
        EXPECT_EQ(leak_report(), before);  // the live list is untouched

        // The release form reports the caller's line cut to 16 bits.
        std::filesystem::remove("debug.err");
        // 0x10063 is 65635, and its low 16 bits are 0x63, which is 99, so the expected text equals
        // that of MemFree.
        MemRelease(target, "src/aliens/caller.cpp", 0x10063);
        EXPECT_EQ(log(), "MemVfy: Bad magic " + hex(target) + "\n  from caller line 99\n");
        EXPECT_EQ(leak_report(), before);

        // The log is emptied so that the proper free of the keeper can be shown to complain about
        // nothing.
        std::filesystem::remove("debug.err");
        MemFree(keeper, __FILE__, __LINE__);
        EXPECT_EQ(log(), "");
    }
}

TEST_F(MemManagerTest, LiveBlockWithBadMagicIsReportedAndKept) {
    MemInit(-1);
    void* p = MemAlloc(32, "src/world/arena.cpp", 321);
    MemHeader* h = MemHeaderOf(p);
    ASSERT_NE(h, nullptr);
    h->magic = 0xDEADBEEF;  // a stray write in front of the block

    MemFree(p, "src/world/other.cpp", 5);
    EXPECT_EQ(log(), "MemVfy: Bad magic " + hex(p) + "\n  from arena line 321\n");
    EXPECT_NE(leak_report().find("Memory block size 32 at " + hex(p) + "\n"), std::string::npos);

    // Putting the magic back makes the same pointer freeable, which shows that the refused free
    // left the block linked.
    h->magic = MEM_MAGIC;
    MemFree(p, __FILE__, __LINE__);
    EXPECT_EQ(leak_report(), "");
}

// ---- guards ----

struct GuardCase {
    const char* name;
    // The data takes 0 to 9, the front guard -16 to -1 and the back guard 10 to 25.
    int index;  // relative to the data of a 10-byte block
    const char* report;
    // What must stand at index again once the guard has been repaired.
    char pattern_byte;
};

// Covers both ends of both guards, so a check that skipped a first or last byte would fail.
const GuardCase guard_cases[] = {
    {"one byte past the end", 10, "Crpt end pkt sz/ad", '0'},
    {"last byte of the back guard", 25, "Crpt end pkt sz/ad", 'F'},
    {"one byte before the start", -1, "Crpt strt pkt sz/ad", 'F'},
    {"first byte of the front guard", -16, "Crpt strt pkt sz/ad", '0'},
};

TEST_F(MemManagerTest, ChangedGuardIsReportedRepairedAndTheBlockStillFreed) {
    for (const GuardCase& c : guard_cases) {
        SCOPED_TRACE(c.name);
        restart(-1);
        auto* p = static_cast<char*>(MemAlloc(10, "src/render/span.cpp", 77));
        // The size comes before the slash and the address after it. The second line gives the
        // allocating place, even when MemFree finds the damage.
        const std::string report = std::string(c.report) + " 10/" + hex(p) + "\n  from span line 77\n";

        p[c.index] = 'x';
        // A damaged guard still returns 1, the same as an intact block. The damage shows in the
        // log, not in the result.
        EXPECT_EQ(MemVfy(MemHeaderOf(p)), 1);
        EXPECT_EQ(log(), report);
        EXPECT_EQ(p[c.index], c.pattern_byte);

        std::filesystem::remove("debug.err");
        EXPECT_EQ(MemVfy(MemHeaderOf(p)), 1);
        EXPECT_EQ(log(), "");  // the whole guard was rewritten

        // The same damage again, this time found by MemFree, which checks the guards itself before
        // letting the block go.
        p[c.index] = 'x';
        MemFree(p, __FILE__, __LINE__);
        EXPECT_EQ(log(), report);
        EXPECT_EQ(leak_report(), "");
    }
}

// ---- leak report ----

TEST_F(MemManagerTest, LeakReportListsLiveBlocksInAllocationOrder) {
    MemInit(-1);
    void* a = MemAlloc(10, "src/platform/config.cpp", 11);
    void* b = MemAlloc(20, "src/platform/b.cpp", 22);
    void* c = MemAllocLevel(30, "C:\\game\\level.cpp", 33);
    void* d = MemAlloc(40, "d", 44);
    const std::string block_a = "Memory block size 10 at " + hex(a) + "\n  from MemAlloc in config at line 11\n";
    const std::string block_c = "Memory block size 30 at " + hex(c) + "\n  from MemAlloc in level at line 33\n";
    const std::string block_d = "Memory block size 40 at " + hex(d) + "\n  from MemAlloc in d at line 44\n";

    // Removal is tried at three places in the list, as the middle, first and last entries each
    // need different links mended.
    MemFree(b, __FILE__, __LINE__);  // from the middle
    EXPECT_EQ(leak_report(), "Unfreed memory found...\n" + block_a + block_c + block_d);
    MemFree(a, __FILE__, __LINE__);  // the first
    MemFree(d, __FILE__, __LINE__);  // the last
    EXPECT_EQ(leak_report(), "Unfreed memory found...\n" + block_c);
    MemFree(c, __FILE__, __LINE__);
    EXPECT_EQ(leak_report(), "");
    EXPECT_EQ(log(), "");
}

TEST_F(MemManagerTest, LeakReportVerifiesUpToTheFirstBadBlockYetListsEveryBlock) {
    MemInit(-1);
    void* a = MemAlloc(8, "a.cpp", 1);
    void* b = MemAlloc(16, "b.cpp", 2);
    auto* c = static_cast<char*>(MemAlloc(24, "c.cpp", 3));
    // The block stays in the live list but no longer passes the magic check, which is what stops
    // the verification.
    MemHeaderOf(b)->magic = MEM_MAGIC_FREED;
    c[24] = 'x';  // past its end, behind the bad block

    const std::string listed = leak_report();
    EXPECT_EQ(log(), "MemVfy: Bad magic " + hex(b) + "\n  from b line 2\n");  // c was not reached
    EXPECT_EQ(listed, "Unfreed memory found...\n"
                      "Memory block size 8 at " + hex(a) + "\n  from MemAlloc in a at line 1\n"
                      "Memory block size 16 at " + hex(b) + "\n  from MemAlloc in b at line 2\n"
                      "Memory block size 24 at " + hex(c) + "\n  from MemAlloc in c at line 3\n");
    // The guard of c is still damaged, because a repair happens only when verification reaches the
    // block.
    EXPECT_EQ(c[24], 'x');

    // With b valid again the next report gets as far as c, then logs and repairs its guard.
    MemHeaderOf(b)->magic = MEM_MAGIC;
    std::filesystem::remove("debug.err");
    leak_report();
    EXPECT_EQ(log(), "Crpt end pkt sz/ad 24/" + hex(c) + "\n  from c line 3\n");
    EXPECT_EQ(c[24], '0');
    for (void* p : {a, b, static_cast<void*>(c)}) MemFree(p, __FILE__, __LINE__);
}

TEST_F(MemManagerTest, SecondInitOnlyLogsAndKeepsTheFirstFlags) {
    const struct {
        const char* name;
        void (*first)();
        // Whether blocks carry a header afterwards. Guards need one, while a heap first used
        // without MemInit runs with none.
        bool headers;
    } cases[] = {
        {"MemInit with guards only", [] { MemInit(MEM_FLAG_GUARDS); }, true},
        {"an allocation before MemInit", [] { MemFree(MemAlloc(8, __FILE__, __LINE__), __FILE__, __LINE__); }, false},
        {"a free before MemInit", [] { MemFree(nullptr, __FILE__, __LINE__); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The restart helper would call MemInit itself and spoil the case, so the reset and log
        // removal are done here.
        MemResetForTests();
        std::filesystem::remove("debug.err");
        c.first();
        MemInit(-1);
        EXPECT_EQ(log(), "MemInit: Multiple calls to initialization\n");

        void* p = MemAlloc(16, __FILE__, __LINE__);
        // MemHeaderOf gives null for a block without a header, which makes it a probe for the
        // flags in force.
        EXPECT_EQ(MemHeaderOf(p) != nullptr, c.headers);
        EXPECT_EQ(leak_report(), "");  // the leak flag of the second call was not taken
        MemFree(p, __FILE__, __LINE__);
    }
}

// ---- base names ----

struct BaseNameCase {
    const char* path;
    // Counts the terminator: 4 leaves room for "mem", and 20 for the 19 characters of
    // "a_rather_long_sourc".
    int limit;
    const char* expected;
};

// Both slashes and the drive colon end the folder part. A name that is nothing but an extension,
// such as ".cpp", comes out empty.
const BaseNameCase base_name_cases[] = {
    {"..\\src\\platform\\memmgr.cpp", 20, "memmgr"},
    {"../src/platform/memmgr.cpp", 20, "memmgr"},
    {"src\\mixed/dir\\file.cpp", 20, "file"},
    {"C:main.cpp", 20, "main"},
    {"C:\\ZUL\\SAVES\\GAME1.SAV", 20, "GAME1"},
    {"Makefile", 20, "Makefile"},
    {"v1.2/readme", 20, "readme"},           // a dot in a folder is no extension
    {"archive.tar.gz", 20, "archive.tar"},   // only the last dot
    {"a_rather_long_source_name.cpp", 20, "a_rather_long_sourc"},
    {"memmgr.cpp", 4, "mem"},
    {"memmgr.cpp", 1, ""},
    {"dir/", 20, ""},
    {".cpp", 20, ""},
    {"", 20, ""},
};

TEST(MemBaseName, KeepsTheFileNameWithinTheLimit) {
    for (const BaseNameCase& c : base_name_cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.path << "\" limit " << c.limit);
        char out[32];
        // The filler exposes any write at or beyond the limit, including padding after a short
        // name.
        std::memset(out, '#', sizeof out);
        MemBaseName(c.limit, out, c.path);
        EXPECT_STREQ(out, c.expected);
        for (int i = c.limit; i < int(sizeof out); i++) EXPECT_EQ(out[i], '#') << "byte " << i;
    }
    // A limit of 0 has no room even for the terminator, so not one byte may be written.
    char untouched = '#';
    MemBaseName(0, &untouched, "memmgr.cpp");
    EXPECT_EQ(untouched, '#');
}

}  // namespace
