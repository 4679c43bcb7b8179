// Data paths, the SCRATCH cache, the level-file copies by install mode, the new-game
// reset and the level countdown.
#include "platform/zulfopen.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/config.h"
#include "platform/debuglog.h"
#include "platform/framepace.h"
#include "platform/game_state.h"
#include "platform/paths.h"
#include "platform/random.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// ---- fixture data ----

// A data file as the game's files are: a 4-byte little-endian size of what follows, a
// 16-byte head holding the file's own base name, then the body.
std::string data_file(const std::string& base, size_t size = 300) {
    // The size must be at least 20, since the head is written to bytes 4 to 19 whatever the size.
    // For 300 bytes the field holds 296, stored as 0x28, 0x01, 0, 0.
    std::string b(size, '\0');
    const uint32_t n = uint32_t(size - 4);
    for (int i = 0; i < 4; ++i) b[i] = char((n >> (8 * i)) & 0xFF);
    // A longer name is cut to 16 bytes, and a shorter one is followed by the zeros the string was
    // filled with.
    std::memcpy(&b[4], base.data(), std::min<size_t>(base.size(), 16));
    // The body depends only on the length of the name, so LEVEL3O.MTO and LEVEL5O.MTO differ in
    // their heads alone. It holds just lower-case letters, so a '#' written by a test cannot be
    // mistaken for original data.
    for (size_t i = 20; i < size; ++i) b[i] = char('a' + (i * 7 + base.size()) % 26);
    return b;
}

void poke(const fs::path& path, size_t offset, char value) {
    // Opening for both reading and writing keeps the existing contents, so one byte changes and
    // the size stays. The write does move the file's time, which matters where times are compared.
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(std::streamoff(offset));
    f.put(value);
}

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    // A missing folder gives the same empty set as an empty one, so tests can expect "no copies"
    // without caring whether SCRATCH was made.
    if (!fs::exists(folder)) return names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

std::string lower(std::string s) {
    // std::tolower is undefined for negative values, so the character is made unsigned first.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The CD folder "cd", spelt in lower case on disk as an installed copy may be.
fs::path level_source(int level, const std::string& suffix) {
    // Level 3 with "O.MTO" gives cd/ruderuza/level3/level3o.mto. The code under test asks for
    // RUDERUZA\LEVEL3\LEVEL3O.MTO, so each such open also depends on names being matched without
    // case.
    return fs::path("cd/ruderuza") / ("level" + std::to_string(level)) / lower("LEVEL" + std::to_string(level) + suffix);
}

const char* const LEVEL_SUFFIXES[] = {"O.MTO", "O.SNI", "S.MTI", ".CMI", ".DTI", "S.SNI"};

void build_cd() {
    // All eight levels are written, so any position of the play order finds its six files.
    for (int level = 1; level <= 8; ++level)
        for (const char* suffix : LEVEL_SUFFIXES)
            put_file(level_source(level, suffix), data_file("LEVEL" + std::to_string(level) + suffix));
    for (int n = 1; n <= 5; ++n) put_file("cd/FALL3D/FALL3D_" + std::to_string(n) + ".MTI", data_file("FALL3D_" + std::to_string(n) + ".MTI"));
    put_file("cd/FALL3D/FALL3D.SNI", data_file("FALL3D.SNI"));
    put_file("cd/FALL3D/FALL3D.BNI", std::string(400, 'B'));  // a bundle: no name head
    put_file("cd/ruderuza/ruderuza.sni", data_file("RUDERUZA.SNI"));
    put_file("cd/ruderuza/ruridezi.bni", std::string(300, 'R'));
    put_file("cd/stream/STREAM.BNI", std::string(300, 'S'));
    put_file("cd/stream/stream.mti", data_file("STREAM.MTI"));
}

// What SCRATCH must hold after copy_level_files, by copy name, with each copy's source.
std::map<std::string, fs::path> expected_copies(int mode, int position) {
    std::map<std::string, fs::path> m;
    // Modes outside 2 to 5 keep no copies, so the map stays empty and SCRATCH must hold nothing.
    if (mode < 2 || mode > 5) return m;
    // The play order is not the level number: position 2 plays level 3, and position 5 plays level
    // 5.
    const int level = level_order[position];
    m["TLEVEL.MTO"] = level_source(level, "O.MTO");
    // The extension changes to SNO because TLEVEL.SNI is taken by the level's S.SNI file in modes
    // 4 and 5.
    m["TLEVEL.SNO"] = level_source(level, "O.SNI");
    // Modes 2 and 3 stop at the overlay pair.
    if (mode < 4) return m;
    m["TLEVEL.MTI"] = level_source(level, "S.MTI");
    m["TLEVEL.CMI"] = level_source(level, ".CMI");
    m["TLEVEL.DTI"] = level_source(level, ".DTI");
    m["TLEVEL.SNI"] = level_source(level, "S.SNI");
    // Only the first five positions have a fall sequence, numbered from 1. They bring three more
    // files, so modes 4 and 5 expect 6 + 3 + 4 = 13 copies there and 10 from position 5 on.
    if (position < 5) {
        const std::string mti = "FALL3D_" + std::to_string(position + 1) + ".MTI";
        m[mti] = "cd/FALL3D/" + mti;
        m["FALL3D.SNI"] = "cd/FALL3D/FALL3D.SNI";
        m["FALL3D.BNI"] = "cd/FALL3D/FALL3D.BNI";
    }
    m["RUDERUZA.SNI"] = "cd/ruderuza/ruderuza.sni";
    m["RURIDEZI.BNI"] = "cd/ruderuza/ruridezi.bni";
    m["STREAM.BNI"] = "cd/stream/STREAM.BNI";
    m["STREAM.MTI"] = "cd/stream/stream.mti";
    return m;
}

// Some tests compare this pointer itself and not the text, so tables that mean the source must use
// this constant and not a second literal.
const char* const L3_OVERLAY = "RUDERUZA\\LEVEL3\\LEVEL3O.MTO";

// ---- recorders behind the hooks ----

struct Recorded {
    // Both hook tables write into this one list, so a test can check the order of calls between
    // loading and level code.
    std::vector<std::string> events;
    std::string caption;
    // -1 shows that the loading screen was never begun.
    int steps = -1;
    std::vector<std::pair<int, int>> bar1;
    std::vector<std::pair<uint32_t, uint32_t>> bar2;
    std::vector<std::pair<uint32_t, uint32_t>> copy;
    std::vector<float> shakes;
    std::vector<std::string> messages;
    // The flags hook hands out the address of this field, so the code under test reads and changes
    // it directly.
    uint32_t flags = 0;
    int32_t breakup = 0;
    std::optional<fs::path> shrink;  // the source that shrinks after the first piece
};
// The hooks take no context argument and are captureless lambdas, so what they record has to be
// global. Tests assign a fresh Recorded to start again.
Recorded rec;

const LoadProgressHooks recording_progress = {
    [](const char* caption, int steps) {
        rec.caption = caption;
        rec.steps = steps;
        rec.events.push_back("begin");
    },
    [](int done, int total) { rec.bar1.emplace_back(done, total); },
    [](uint32_t done, uint32_t total) { rec.bar2.emplace_back(done, total); },
    [] { rec.events.push_back("end"); },
};

void record_copy(uint32_t done, uint32_t total) {
    rec.copy.emplace_back(done, total);
    // The cut comes once 65536 bytes are reported done, while the copier still expects 200000.
    // Clearing the path makes it happen once, so later calls leave the file alone.
    if (rec.shrink && done >= 65536) {
        fs::resize_file(*rec.shrink, 70000);
        rec.shrink.reset();
    }
}

const LevelHooks recording_level = {
    [] { rec.events.push_back("reset_camera"); },
    [] { rec.events.push_back("reset_play"); },
    [](int page) { rec.events.push_back("stats_begin " + std::to_string(page)); },
    [] { return rec.breakup; },
    [] { return &rec.flags; },
    [](float amount) { rec.shakes.push_back(amount); },
    [](const char* name, int flags, float seconds) {
        // The three arguments become one string, such as "OOT_L3 3 5", with the seconds cut to a
        // whole number.
        rec.messages.push_back(std::string(name) + " " + std::to_string(flags) + " " + std::to_string(int(seconds)));
        return 1;
    },
};

// Taking the array by reference keeps its size, so sizeof is 128 and longer text is cut with its
// terminator in place. A plain pointer parameter would lose that.
void set_folder(char (&field)[128], const char* text) { std::snprintf(field, sizeof field, "%s", text); }

class ZulfopenTest : public GameTest {
protected:
    void SetUp() override {
        // The base set-up goes first because the lines below use its dir.
        GameTest::SetUp();
        const char* v = std::getenv("ZUL_USER_DIR");
        // The text is copied because the pointer from getenv may not survive the setenv below. An
        // empty optional means the variable was unset, which TearDown must tell apart from set but
        // empty.
        saved_user_dir = v ? std::optional<std::string>(v) : std::nullopt;
        setenv("ZUL_USER_DIR", (dir / "user").c_str(), 1);
        set_folder(config.cddata, "cd");
        // Both folders are relative, so they lie in the working folder, where the tests also write
        // their files.
        set_folder(config.hddata, "hd");
        config.hduse = 2;
        game_state.data_folder = "RUDERUZA";
        rec = Recorded{};
        load_progress_hooks = recording_progress;
        level_hooks = recording_level;
    }
    void TearDown() override {
        // Hooks and configuration are global, so they are put back here. Otherwise a later test
        // from another fixture would still call into this recorder.
        load_progress_hooks = LoadProgressHooks{};
        level_hooks = LevelHooks{};
        set_folder(config.cddata, "");
        set_folder(config.hddata, "");
        config.hduse = 2;
        if (saved_user_dir)
            setenv("ZUL_USER_DIR", saved_user_dir->c_str(), 1);
        else
            unsetenv("ZUL_USER_DIR");
        GameTest::TearDown();
    }

private:
    std::optional<std::string> saved_user_dir;
};

class CacheTest : public ZulfopenTest {
protected:
    void SetUp() override {
        ZulfopenTest::SetUp();
        build_cd();
    }
};

// ---- paths ----

TEST_F(ZulfopenTest, FoldersJoinNamesWithABackslashOnlyAfterANameCharacter) {
    // A backslash is added after a letter, a digit, '$', '_' or '~'. After a colon, slash, dot or
    // hyphen, or with no folder at all, the name follows directly, so "hd." gives "hd.SAVES".
    const struct {
        const char* hddata;
        const char* saves;
    } cases[] = {
        {"hd", "hd\\SAVES\\GAME.SAV"},   {"HD9", "HD9\\SAVES\\GAME.SAV"},   {"my$", "my$\\SAVES\\GAME.SAV"},
        {"my_", "my_\\SAVES\\GAME.SAV"}, {"my~", "my~\\SAVES\\GAME.SAV"},   {"C:", "C:SAVES\\GAME.SAV"},
        {"hd\\", "hd\\SAVES\\GAME.SAV"}, {"hd/", "hd/SAVES\\GAME.SAV"},     {"hd.", "hd.SAVES\\GAME.SAV"},
        {"hd-", "hd-SAVES\\GAME.SAV"},   {"", "SAVES\\GAME.SAV"},
    };
    for (const auto& c : cases) {
        set_folder(config.hddata, c.hddata);
        EXPECT_EQ(save_path("GAME.SAV"), c.saves) << c.hddata;
    }
    set_folder(config.hddata, "hd");
    EXPECT_EQ(scratch_path("TLEVEL.MTO"), "hd\\SCRATCH\\TLEVEL.MTO");
    EXPECT_EQ(hd_path("MISC\\ZULFONT.FTI"), "hd\\MISC\\ZULFONT.FTI");
    set_folder(config.cddata, "D:\\");
    // Modes 5 and 6 lie on either side of the change: up to 5 data comes from cddata, in 6 from
    // hddata.
    config.hduse = 5;
    EXPECT_EQ(data_path("MISC\\OPTIONS.BNI"), "D:\\MISC\\OPTIONS.BNI");
    config.hduse = 6;
    EXPECT_EQ(data_path("MISC\\OPTIONS.BNI"), "hd\\MISC\\OPTIONS.BNI");
    set_folder(config.hddata, "");
    EXPECT_EQ(data_path("MISC\\OPTIONS.BNI"), "MISC\\OPTIONS.BNI");
}

TEST_F(ZulfopenTest, NamesThatClimbOutOfTheirFolderNameNothing) {
    // These files really exist, secret.txt one level above cd, so a null stream below shows that
    // the name was refused and not merely that nothing was found.
    put_file("cd/MISC/A.TXT", "a");
    put_file("cd/B/B.TXT", "b");
    put_file("cd/...x", "dots");
    put_file(dir / "secret.txt", "outside");
    const struct {
        const char* name;
        bool kept;
    } cases[] = {
        {"..\\..\\..\\etc\\passwd", false},
        {"\\etc\\passwd", false},
        {"/etc/passwd", false},
        {"..\\secret.txt", false},
        {"..", false},
        {"a\\..\\b", false},
        {"MISC\\..\\B\\B.TXT", false},  // would stay inside, but no name climbs at all
        {"MISC/..\\B/B.TXT", false},
        {"MISC\\../B\\B.TXT", false},
        {"MISC\\A.TXT\\..", false},
        {"C:..\\x", false},
        {"D:\\x", false},
        {"d:secret.txt", false},
        {"/x", false},
        {"MISC\\A.TXT", true},
        {".\\MISC\\.\\A.TXT", true},
        {"...x", true},
        {"MISC\\..A.TXT", true},
        {nullptr, true},
    };
    for (const auto& c : cases) {
        const char* name = c.name ? c.name : "(null)";
        // Refusal is reported as an empty path. A null name is not refused: it joins to a path
        // that is not empty.
        EXPECT_EQ(folder_join("cd", c.name).empty(), !c.kept) << name;
        EXPECT_EQ(game_name_stays_below(c.name), c.kept) << name;
        if (!c.name) continue;
        // Mode 2 sends data_path through cddata and mode 6 through hddata, so the rule is checked
        // on both ways.
        for (int mode : {2, 6}) {
            config.hduse = mode;
            EXPECT_EQ(data_path(c.name).empty(), !c.kept) << name;
            EXPECT_EQ(hd_path(c.name).empty(), !c.kept) << name;
            EXPECT_EQ(save_path(c.name).empty(), !c.kept) << name;
            EXPECT_EQ(scratch_path(c.name).empty(), !c.kept) << name;
            // Names that pass need not exist in these folders, so only refused ones have a known
            // result when opened.
            if (c.kept) continue;
            EXPECT_EQ(data_open(c.name, "rb"), nullptr) << name << " mode " << mode;
            EXPECT_EQ(hd_open(c.name, "rb"), nullptr) << name << " mode " << mode;
        }
    }
    EXPECT_EQ(read_stream(data_open("...x", "rb")), "dots");
    // Even with no folder at all the name stays where it is.
    set_folder(config.cddata, "");
    config.hduse = 2;
    EXPECT_EQ(data_open("..\\secret.txt", "rb"), nullptr);
    // The plain name opens the same file, so the null above comes from the ".." and not from a
    // missing file.
    EXPECT_EQ(read_stream(data_open("secret.txt", "rb")), "outside");

    // Nothing is made outside SAVES for a saved game's name that climbs.
    fs::create_directories("hd/SAVES");
    // save_path gives an empty path here, and opening that for writing must fail without creating
    // anything. The listings below check the working folder, hd and SAVES.
    EXPECT_EQ(game_fopen(save_path("..\\..\\x\\y").c_str(), "wb"), nullptr);
    EXPECT_EQ(names_in("."), (std::set<std::string>{"cd", "hd", "secret.txt"}));
    EXPECT_EQ(names_in("hd"), std::set<std::string>{"SAVES"});
    EXPECT_TRUE(names_in("hd/SAVES").empty());
}

TEST_F(ZulfopenTest, FoldersOfTheConfigurationMayLieAnywhere) {
    put_file("data/MISC/A.TXT", "a");
    // The working folder moves one level down so that "..\data" has something to climb to. The ban
    // on ".." applies to names in the game's folders, not to the folders the user configures.
    fs::create_directories("run");
    fs::current_path("run");
    set_folder(config.cddata, "..\\data");
    EXPECT_EQ(read_stream(data_open("MISC\\A.TXT", "rb")), "a");
    set_folder(config.cddata, (dir / "data").c_str());
    EXPECT_EQ(read_stream(data_open("MISC\\A.TXT", "rb")), "a");
    // Back to the folder the test started in, since relative paths and the tear-down depend on it.
    fs::current_path(dir);
}

TEST_F(ZulfopenTest, SplitPathFindsTheBaseNameAndItsFirstDot) {
    const struct {
        const char* path;
        const char* base;
        int dot;  // offset of the dot pointer inside the base name
    } cases[] = {
        {"RUDERUZA\\LEVEL3\\LEVEL3O.MTO", "LEVEL3O.MTO", 7},
        {"a/b\\c.d.e", "c.d.e", 1},
        {"LASTGAME", "LASTGAME", 7},  // no dot: the last character
        {".CFG", ".CFG", 0},
        {"SAVES\\", "", 0},
        {"", "", 0},
    };
    for (const auto& c : cases) {
        const char* start = nullptr;
        const char* dot = nullptr;
        // Both results point into the path passed in, which is why they can be subtracted. For an
        // empty base name they are equal.
        split_path(c.path, &start, &dot);
        EXPECT_STREQ(start, c.base) << c.path;
        EXPECT_EQ(dot - start, c.dot) << c.path;
    }
}

TEST_F(ZulfopenTest, DataIsReadFromTheFolderOfTheInstallMode) {
    put_file("cd/MISC/BOTH.TXT", "cd");
    put_file("hd/misc/both.txt", "hd");
    put_file("cd/MISC/cd.txt", "cd only");
    put_file("hd/misc/HD.TXT", "hd only");
    using Open = std::FILE* (*)(const char*, const char*);
    // data_open in mode 2 looks in cddata alone, while in mode 6 it tries hddata first and then
    // cddata. hd_open uses that second order in both modes, and plain_open adds no folder. Names
    // and files differ in case on purpose.
    const struct {
        int mode;
        Open open;
        const char* what;
        const char* name;
        const char* text;
    } cases[] = {
        {2, data_open, "data", "MISC\\BOTH.TXT", "cd"},
        {2, data_open, "data", "MISC\\HD.TXT", "<none>"},
        {6, data_open, "data", "MISC\\BOTH.TXT", "hd"},
        {6, data_open, "data", "MISC\\CD.TXT", "cd only"},  // missing in hddata: cddata
        {6, data_open, "data", "MISC\\HD.TXT", "hd only"},
        {6, data_open, "data", "MISC\\NONE.TXT", "<none>"},
        {2, hd_open, "hd", "MISC\\BOTH.TXT", "hd"},
        {2, hd_open, "hd", "MISC\\CD.TXT", "cd only"},
        {6, hd_open, "hd", "MISC\\CD.TXT", "cd only"},
        {2, plain_open, "plain", "cd\\MISC\\BOTH.TXT", "cd"},
        {2, plain_open, "plain", "MISC\\BOTH.TXT", "<none>"},
    };
    for (const auto& c : cases) {
        config.hduse = c.mode;
        EXPECT_EQ(read_stream(c.open(c.name, "rb")), c.text) << c.what << " mode " << c.mode << " " << c.name;
    }
}

// ---- the cache ----

TEST_F(CacheTest, EachInstallModeCopiesExactlyItsFilesBehindItsBars) {
    // The first bar's total is fixed at 18 in modes 4 and 5, though 13 or 10 files are copied, so
    // the bar ends short of its total. In modes 2 and 3 it reaches 2 of 2.
    const struct {
        int mode;
        int position;
        int steps;     // 0: no loading screen at all
        int last_bar;  // where the first bar ends
    } cases[] = {
        {1, 0, 0, 0}, {6, 3, 0, 0},   {2, 0, 2, 2},   {3, 2, 2, 2},
        {4, 0, 18, 13}, {5, 4, 18, 13}, {4, 5, 18, 10}, {5, 7, 18, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " position " << c.position);
        // With hd gone no earlier copy can be reused, and the copying has to make its folders as
        // well.
        fs::remove_all("hd");
        rec = Recorded{};
        config.hduse = c.mode;
        copy_level_files(c.position);
        EXPECT_EQ(game_state.play_position, c.position);

        const auto expected = expected_copies(c.mode, c.position);
        std::set<std::string> names;
        for (const auto& [name, source] : expected) {
            names.insert(name);
            EXPECT_EQ(read_text_file(fs::path("hd/SCRATCH") / name), read_text_file(source)) << name;
        }
        // The whole listing is compared, so an extra copy or a leftover temporary file fails too.
        EXPECT_EQ(names_in("hd/SCRATCH"), names);

        if (c.steps == 0) {
            EXPECT_TRUE(rec.events.empty());
            EXPECT_TRUE(rec.bar1.empty());
            EXPECT_TRUE(rec.bar2.empty());
            continue;
        }
        EXPECT_EQ(rec.caption, "LOAD_CPY");
        EXPECT_EQ(rec.steps, c.steps);
        EXPECT_EQ(rec.events, (std::vector<std::string>{"begin", "end"}));
        std::vector<std::pair<int, int>> bars;
        // The bar is reported once before the first copy and once after each one, so two copies
        // give (0,2), (1,2) and (2,2).
        for (int i = 0; i <= c.last_bar; ++i) bars.emplace_back(i, c.steps);
        EXPECT_EQ(rec.bar1, bars);
        // Every copy starts its own bar at (0, 1), then reports each piece of bytes.
        size_t starts = 0;
        size_t pieces = 0;
        // The conditional picks which counter to raise. These files are smaller than one
        // 65536-byte piece, so each copy reports a single piece, such as (0, 300), and both counts
        // equal the number of files.
        for (const auto& b : rec.bar2) (b == std::make_pair(0u, 1u) ? starts : pieces)++;
        EXPECT_EQ(starts, expected.size());
        EXPECT_EQ(pieces, expected.size());
    }
}

TEST_F(CacheTest, GoodCopyIsKeptAndAnotherLevelsCopyIsReplaced) {
    const fs::path copy = "hd/SCRATCH/TLEVEL.MTO";
    copy_level_files(5);  // level 5
    EXPECT_EQ(read_text_file(copy), read_text_file(level_source(5, "O.MTO")));
    // Both levels use the name TLEVEL.MTO and have equal sizes and bodies, so only the name in the
    // head tells that the copy belongs to another level.
    copy_level_files(2);  // level 3 after level 5
    EXPECT_EQ(read_text_file(copy), read_text_file(level_source(3, "O.MTO")));

    // Byte 100 lies behind the head, and the size does not change, so the check cannot notice the
    // mark. If it is still there afterwards, the copy was not written again.
    poke(copy, 100, '#');
    rec = Recorded{};
    copy_level_files(2);
    EXPECT_EQ(read_text_file(copy)[100], '#');
    // Two bars start, one for each overlay file, but no piece follows because both copies were
    // good.
    EXPECT_EQ(rec.bar2, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}, {0, 1}}));  // nothing copied

    // The name is compared without case: a copy made from a lower-case head still counts.
    std::string head_lower = read_text_file(copy);
    // Bytes 4 to 19 are the name in the head. The size field before it must stay as it is.
    for (size_t i = 4; i < 20; ++i) head_lower[i] = char(std::tolower(static_cast<unsigned char>(head_lower[i])));
    put_file(copy, head_lower);
    copy_level_files(2);
    EXPECT_EQ(read_text_file(copy), head_lower);
}

TEST_F(CacheTest, InterruptedCopyIsNeverTakenForAGoodOne) {
    const std::string source = read_text_file(level_source(3, "O.MTO"));
    std::string marked = source;
    marked[100] = '#';
    // The copy cut to 255 bytes still has the right name, but its size field promises 4 + 296 =
    // 300, which gives it away. The marked byte shows whether the old copy or a fresh one was
    // read.
    const struct {
        const char* what;
        const char* file;
        std::string bytes;
        bool kept;
    } cases[] = {
        {"leftover temporary file", "TLEVEL.MTO.zul-part-Ab12Cd", marked, false},
        {"copy cut short", "TLEVEL.MTO", marked.substr(0, 255), false},
        {"empty copy", "TLEVEL.MTO", "", false},
        {"complete copy", "TLEVEL.MTO", marked, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all("hd");
        put_file(fs::path("hd/SCRATCH") / c.file, c.bytes);
        // The stream of a kept copy starts at its first byte, though the check read it.
        EXPECT_EQ(read_stream(cache_open_as(L3_OVERLAY, "TLEVEL.MTO", "rb")), c.kept ? marked : source);
        EXPECT_EQ(read_text_file("hd/SCRATCH/TLEVEL.MTO"), c.kept ? marked : source);
        EXPECT_EQ(names_in("hd/SCRATCH"), std::set<std::string>{"TLEVEL.MTO"});
    }
}

TEST_F(CacheTest, FailedCopyIsFatalAndLeavesThePreviousCopy) {
    const fs::path l3 = level_source(3, "O.MTO");
    const struct {
        const char* what;
        std::function<void()> setup;
        std::function<void()> undo;
        bool previous;  // a copy of level 5 stood there before
        const char* message;
    } cases[] = {
        {"source shrinks during the copy",
         [&] {
             // 200000 bytes take four pieces, so the source can change while the copy is under
             // way.
             put_file(l3, data_file("LEVEL3O.MTO", 200000));
             rec.shrink = l3;
         },
         [] {}, true, "Error in data in cd\\RUDERUZA\\LEVEL3\\LEVEL3O.MTO\n"},
        {"copy cannot be written whole",
         [&] {
             put_file(l3, data_file("LEVEL3O.MTO", 200000));
             // By default, writing past the limit kills the process. With the signal ignored the
             // write fails instead, and the copier gets the chance to report it.
             signal(SIGXFSZ, SIG_IGN);
             rlimit lim;
             getrlimit(RLIMIT_FSIZE, &lim);
             // Only the soft limit is lowered, to half of the file's size. The hard limit stays,
             // so undo may raise the soft one again without privileges.
             lim.rlim_cur = 100000;
             setrlimit(RLIMIT_FSIZE, &lim);
         },
         [] {
             rlimit lim;
             getrlimit(RLIMIT_FSIZE, &lim);
             lim.rlim_cur = lim.rlim_max;
             setrlimit(RLIMIT_FSIZE, &lim);
             signal(SIGXFSZ, SIG_DFL);
         },
         true, "Error in data in hd\\SCRATCH\\TLEVEL.MTO\n"},
        {"source missing", [&] { fs::remove(l3); }, [] {}, true,
         "Error opening/accessing cd\\RUDERUZA\\LEVEL3\\LEVEL3O.MTO\n"},
        {"SCRATCH is not a folder",
         [] {
             // This removes the level 5 copy as well, so the row has no previous copy to check.
             fs::remove_all("hd");
             put_file("hd/SCRATCH", "a file");
         },
         [] {}, false, "Error opening/accessing hd\\SCRATCH\\TLEVEL.MTO\n"},
    };
    const std::string level5 = read_text_file(level_source(5, "O.MTO"));
    const std::string level3 = read_text_file(l3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all("hd");
        // Earlier rows replace or change this source, so each row starts from the contents saved
        // above.
        put_file(l3, level3);
        cache_refresh_as("RUDERUZA\\LEVEL5\\LEVEL5O.MTO", "TLEVEL.MTO", nullptr);
        c.setup();
        testing::internal::CaptureStdout();
        const int code = exit_code_of([] { cache_refresh_as(L3_OVERLAY, "TLEVEL.MTO", record_copy); });
        // Undone before anything else is checked, because the file size limit holds for the whole
        // process.
        c.undo();
        EXPECT_NE(testing::internal::GetCapturedStdout().find(c.message), std::string::npos) << c.message;
        EXPECT_EQ(code, 999);
        if (c.previous) {
            // The new bytes go to a temporary name first, so a failure leaves the earlier copy
            // whole. The temporary file must be gone as well.
            EXPECT_EQ(read_text_file("hd/SCRATCH/TLEVEL.MTO"), level5);
            EXPECT_EQ(names_in("hd/SCRATCH"), std::set<std::string>{"TLEVEL.MTO"});
        }
    }
}

TEST_F(CacheTest, KilledCopyLeavesATemporaryThatTheNextCopyRemoves) {
    const fs::path l3 = level_source(3, "O.MTO");
    put_file(l3, data_file("LEVEL3O.MTO", 200000));
    for (int mode : {2, 4}) {
        SCOPED_TRACE(mode);
        config.hduse = mode;
        fs::remove_all("hd");
        // Killed in the middle of the copy, with no chance to clean up.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            cache_refresh_as(L3_OVERLAY, "TLEVEL.MTO", [](uint32_t done, uint32_t) {
                // SIGKILL cannot be caught, so the temporary file stays behind. At this point one
                // full piece has been reported done.
                if (done >= 65536) raise(SIGKILL);
            });
            // Reached only if the copy finished without being killed. It ends the child without
            // running the parent's exit handlers, and the signal check below then fails.
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        const auto left = names_in("hd/SCRATCH");
        // An assertion and not an expectation, because the next line reads the first element.
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left.begin()->rfind("TLEVEL.MTO.zul-part-", 0), 0u) << *left.begin();

        // Matched without case, as the copy's own name is.
        cache_refresh_as(L3_OVERLAY, "tlevel.mto", nullptr);
        // The new copy takes the spelling asked for here, and the temporary file with the
        // upper-case name is gone.
        EXPECT_EQ(names_in("hd/SCRATCH"), std::set<std::string>{"tlevel.mto"});
        EXPECT_TRUE(read_text_file("hd/SCRATCH/tlevel.mto") == read_text_file(l3));
    }
}

TEST_F(CacheTest, DiscardDeletesTheCopyOnlyWhereAnOpenUsesOne) {
    for (int mode = 1; mode <= 6; ++mode) {
        SCOPED_TRACE(mode);
        config.hduse = mode;
        fs::remove_all("hd");
        // The text is no valid data file: discarding goes by name and mode and does not judge the
        // contents.
        put_file("hd/SCRATCH/STREAM.MTI", "copy");
        put_file("hd/SCRATCH/TLEVEL.CMI", "copy");
        // Modes 2 and 3 also keep copies, but only of the overlay files, so these two names have
        // none in use there.
        const bool copies = mode == 4 || mode == 5;
        // With no cache name given, the copy is looked for under the file's own base name.
        EXPECT_EQ(cache_discard("STREAM\\STREAM.MTI", nullptr), copies);
        EXPECT_EQ(cache_discard("RUDERUZA\\LEVEL3\\LEVEL3.CMI", "tlevel.cmi"), copies);
        EXPECT_EQ(names_in("hd/SCRATCH").empty(), copies);
        EXPECT_FALSE(cache_discard("STREAM\\STREAM.MTI", nullptr));  // none left
    }
}

TEST_F(CacheTest, CopierReportsEachPieceAndStampsTheSourceTime) {
    // Each call comes before its piece and gives the bytes done so far, so no call reports the
    // full total. 150000 bytes are reported at 0, 65536 and 131072, exactly 65536 bytes need one
    // call, and an empty file needs none.
    const struct {
        size_t size;
        std::vector<std::pair<uint32_t, uint32_t>> calls;
    } cases[] = {
        {150000, {{0, 150000}, {65536, 150000}, {131072, 150000}}},
        {65536, {{0, 65536}}},
        {65537, {{0, 65537}, {65536, 65537}}},
        {0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        rec.copy.clear();
        // data_file needs at least 20 bytes, so smaller files are built at that size and then cut.
        put_file("cd/SRC.BIN", data_file("SRC.BIN", std::max<size_t>(c.size, 20)).substr(0, c.size));
        // A fixed time in the past cannot be confused with the moment of copying. The copy has to
        // carry it, since development mode compares the times of copy and source.
        ASSERT_TRUE(game_set_mtime("cd\\SRC.BIN", 1000000000));
        cache_copy_file("CD\\src.bin", "hd\\SCRATCH\\DST.BIN", record_copy);
        EXPECT_EQ(rec.copy, c.calls);
        EXPECT_EQ(read_text_file("hd/SCRATCH/DST.BIN"), read_text_file("cd/SRC.BIN"));
        int64_t mtime = 0;
        ASSERT_TRUE(game_file_info("hd\\SCRATCH\\DST.BIN", nullptr, &mtime));
        EXPECT_EQ(mtime, 1000000000);
    }
}

TEST_F(CacheTest, DevelopmentModeRemakesCopiesOfAnotherSizeOrTime) {
    enum Change { SAME, OTHER_TIME, OTHER_SIZE };
    // Outside development mode neither time nor size is compared with the source, so even a copy
    // with an extra byte at its end is kept.
    const struct {
        int development;
        Change change;
        bool remade;
    } cases[] = {
        {0, SAME, false}, {0, OTHER_TIME, false}, {0, OTHER_SIZE, false},
        {1, SAME, false}, {1, OTHER_TIME, true},  {1, OTHER_SIZE, true},
    };
    config.hduse = 4;
    // One copy under a cache name and one (a bundle without a name head) under its own.
    const struct {
        const char* copy;
        fs::path source;
        std::function<std::FILE*()> open;
    } files[] = {
        {"TLEVEL.MTI", level_source(3, "S.MTI"),
         [] { return cache_open_level("RUDERUZA\\LEVEL3\\LEVEL3S.MTI", "TLEVEL.MTI", "rb"); }},
        {"FALL3D.BNI", "cd/FALL3D/FALL3D.BNI", [] { return cache_open("FALL3D\\FALL3D.BNI", "rb"); }},
    };
    for (const auto& c : cases) {
        for (const auto& f : files) {
            SCOPED_TRACE(testing::Message() << f.copy << " development " << c.development << " change " << c.change);
            fs::remove_all("hd");
            game_state.development_mode = c.development;
            const std::string source = read_text_file(f.source);
            ASSERT_EQ(read_stream(f.open()), source);

            const fs::path copy = fs::path("hd/SCRATCH") / f.copy;
            int64_t source_time = 0;
            ASSERT_TRUE(game_file_info(f.source.c_str(), nullptr, &source_time));
            // The mark shows later whether the copy was remade. Writing it, like the append below,
            // changes the file's time, so the time must be set after both.
            poke(copy, 50, '#');
            if (c.change == OTHER_SIZE) std::ofstream(copy, std::ios::binary | std::ios::app) << 'x';
            // Only OTHER_TIME gets a different time. The other rows take the source's own, so the
            // size is the one thing that can differ in them.
            ASSERT_TRUE(game_set_mtime(copy.c_str(), c.change == OTHER_TIME ? source_time - 100 : source_time));

            const std::string got = read_stream(f.open());
            EXPECT_EQ(got == source, c.remade);
            EXPECT_EQ(read_text_file(copy) == source, c.remade);
        }
    }
}

TEST_F(CacheTest, EachOpenKeepsCopiesOnlyInItsModes) {
    // Overlay copies are kept in modes 2 to 5, the others only in 4 and 5. In the remaining modes
    // the open reads the source and leaves no file behind.
    const struct {
        const char* what;
        std::function<std::FILE*()> open;
        fs::path source;
        const char* copy;
        std::set<int> modes;
    } opens[] = {
        {"overlay", [] { return cache_open_as(L3_OVERLAY, "TLEVEL.MTO", "rb"); }, level_source(3, "O.MTO"),
         "TLEVEL.MTO", {2, 3, 4, 5}},
        {"level file", [] { return cache_open_level("RUDERUZA\\LEVEL3\\LEVEL3.CMI", "TLEVEL.CMI", "rb"); },
         level_source(3, ".CMI"), "TLEVEL.CMI", {4, 5}},
        {"own name", [] { return cache_open("STREAM\\STREAM.MTI", "rb"); }, "cd/stream/stream.mti", "STREAM.MTI",
         {4, 5}},
    };
    for (int mode = 1; mode <= 6; ++mode) {
        for (const auto& o : opens) {
            SCOPED_TRACE(testing::Message() << o.what << " mode " << mode);
            fs::remove_all("hd");
            config.hduse = mode;
            // The contents are the same in each mode; only the place they are read from differs.
            EXPECT_EQ(read_stream(o.open()), read_text_file(o.source));
            EXPECT_EQ(fs::exists(fs::path("hd/SCRATCH") / o.copy), o.modes.count(mode) == 1);
        }
    }
}

TEST_F(CacheTest, ScratchIsEmptiedOfItsOwnFilesInModesThreeAndFive) {
    for (int mode = 1; mode <= 6; ++mode) {
        SCOPED_TRACE(mode);
        fs::remove_all("hd");
        put_file("hd/SCRATCH/TLEVEL.MTO", "copy");
        put_file("hd/SCRATCH/NOEXT", "copy");
        put_file("hd/SCRATCH/TLEVEL.MTO.zul-part-Ab12Cd", "unfinished copy");  // gone in every mode
        put_file("hd/SCRATCH/sub/INNER.MTO", "kept");
        put_file("hd/SAVES/LASTGAME.SAV", "kept");
        put_file("hd/target.txt", "kept");
        // Link targets are relative to SCRATCH itself, so "../SAVES" means hd/SAVES.
        fs::create_directory_symlink("../SAVES", "hd/SCRATCH/SAVELINK");
        fs::create_symlink("../target.txt", "hd/SCRATCH/LINK.TXT");
        config.hduse = mode;
        scratch_clean();
        const bool cleaned = mode == 3 || mode == 5;
        // Subfolders and links stay in each mode. Links are neither removed nor followed, as the
        // checks on their targets below confirm.
        std::set<std::string> left = {"sub", "SAVELINK", "LINK.TXT"};
        if (!cleaned) left.insert({"TLEVEL.MTO", "NOEXT"});
        EXPECT_EQ(names_in("hd/SCRATCH"), left);
        EXPECT_EQ(read_text_file("hd/SCRATCH/sub/INNER.MTO"), "kept");
        EXPECT_EQ(read_text_file("hd/SAVES/LASTGAME.SAV"), "kept");
        EXPECT_EQ(read_text_file("hd/target.txt"), "kept");
    }

    // A SCRATCH that is a link to another folder is never emptied.
    fs::remove_all("hd");
    // Even the unfinished copy, which is removed from a real SCRATCH in each mode, must survive
    // here because the folder belongs to something else.
    put_file("other/KEEP.BIN", "kept");
    put_file("other/KEEP.BIN.zul-part-Ab12Cd", "kept");
    fs::create_directories("hd");
    fs::create_directory_symlink("../other", "hd/SCRATCH");
    for (int mode = 1; mode <= 6; ++mode) {
        config.hduse = mode;
        scratch_clean();
    }
    EXPECT_EQ(names_in("other"), (std::set<std::string>{"KEEP.BIN", "KEEP.BIN.zul-part-Ab12Cd"}));
}

TEST_F(CacheTest, LinkedScratchTakesNoCopiesAndTheFilesComeFromTheirSource) {
    // Without development mode nothing is logged, and the message checked below would be missing.
    game_state.development_mode = 1;
    for (int mode : {2, 3, 4, 5}) {
        SCOPED_TRACE(mode);
        config.hduse = mode;
        fs::remove_all("hd");
        fs::remove_all("elsewhere");
        fs::remove("debug.err");
        // The cache remembers that it has already given the message, so each mode has to start
        // with that forgotten.
        cache_state_reset();
        fs::create_directories("elsewhere");
        fs::create_directories("hd");
        fs::create_directory_symlink("../elsewhere", "hd/SCRATCH");
        rec = Recorded{};
        copy_level_files(0);
        EXPECT_TRUE(rec.bar1.empty());  // nothing to copy: no loading bars
        // A refresh has nowhere to put its copy here. It must return quietly and not end the
        // program as a failed copy does.
        cache_refresh_as(L3_OVERLAY, "TLEVEL.MTO", nullptr);
        cache_refresh("STREAM\\STREAM.MTI", nullptr);
        EXPECT_EQ(read_stream(cache_open_as(L3_OVERLAY, "TLEVEL.MTO", "rb")), read_text_file(level_source(3, "O.MTO")));
        EXPECT_EQ(read_stream(cache_open_level("RUDERUZA\\LEVEL3\\LEVEL3.DTI", "TLEVEL.DTI", "rb")),
                  read_text_file(level_source(3, ".DTI")));
        EXPECT_EQ(read_stream(cache_open("STREAM\\STREAM.MTI", "rb")), read_text_file("cd/stream/stream.mti"));
        scratch_clean();
        EXPECT_TRUE(names_in("elsewhere").empty());
        // Said once, however many files came from their source.
        const std::string log = read_text_file("debug.err");
        EXPECT_EQ(log, "hd\\SCRATCH\\ is a link: no copies are kept there, files are read from their source\n");
    }
    // A real SCRATCH is used again.
    fs::remove("hd/SCRATCH");
    config.hduse = 2;
    copy_level_files(0);
    EXPECT_EQ(names_in("hd/SCRATCH"), (std::set<std::string>{"TLEVEL.MTO", "TLEVEL.SNO"}));
}

// A reader that finds the contents of a file damaged reports it through the data error.
TEST_F(CacheTest, DataErrorInACopyFromAnEarlierRunNamesTheCopyAndDeletesIt) {
    const std::string source = read_text_file(level_source(3, "O.MTO"));
    // The copy is blamed only if it was there before this run and the mode uses it. A copy made in
    // this run came straight from the source, so the source is named. In mode 1 the copy is not
    // read at all and stays.
    const struct {
        const char* what;
        int mode;
        bool earlier;  // the copy stood there before this run
        const char* named;
    } cases[] = {
        {"copy of an earlier run", 2, true, "hd\\SCRATCH\\TLEVEL.MTO"},
        {"copy made in this run", 2, false, L3_OVERLAY},
        {"no copies in mode 1", 1, true, L3_OVERLAY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        config.hduse = c.mode;
        fs::remove_all("hd");
        // Forgets which copies this run has made, so the file put there next counts as left by an
        // earlier run.
        cache_state_reset();
        if (c.earlier) put_file("hd/SCRATCH/TLEVEL.MTO", source);
        std::FILE* f = cache_open_as(L3_OVERLAY, "TLEVEL.MTO", "rb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        testing::internal::CaptureStdout();
        EXPECT_EQ(exit_code_of([] { fatal_data_error(L3_OVERLAY); }), 999);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("Error in data in ") + c.named + "\n");
        // Gone only where it was the copy that failed, so that the next start makes it again.
        const bool copy_named = c.named != L3_OVERLAY;
        EXPECT_EQ(fs::exists("hd/SCRATCH/TLEVEL.MTO"), !copy_named);
        if (copy_named) {
            // Stands for the next start of the program: with the bad copy gone, opening makes a
            // new one.
            cache_state_reset();
            EXPECT_EQ(read_stream(cache_open_as(L3_OVERLAY, "TLEVEL.MTO", "rb")), source);
        }
    }
}

// This reads the first byte and does not go back. The tests then expect the full contents, so the
// cache has to rewind the stream after a check.
bool not_marked(std::FILE* f) { return std::fgetc(f) != '#'; }

TEST_F(CacheTest, StreamCheckThatRefusesACopyHasItMadeOnceMore) {
    const std::string source = read_text_file(level_source(3, "O.MTO"));
    std::string marked = source;
    // '#' is 0x23, so the size field now says 291 and not 296. The file is still longer than that
    // and its name is right, so the cache's own check accepts it and only the check passed in can
    // refuse it.
    marked[0] = '#';
    // A copy of an earlier run with the right name but refused contents: made again.
    put_file("hd/SCRATCH/TLEVEL.MTO", marked);
    EXPECT_EQ(read_stream(cache_open_as(L3_OVERLAY, "TLEVEL.MTO", "rb", not_marked)), source);
    EXPECT_EQ(read_text_file("hd/SCRATCH/TLEVEL.MTO"), source);
    // A source with the same damage: the fresh copy fails too and the source is named.
    put_file(level_source(3, "O.MTO"), marked);
    cache_state_reset();
    fs::remove_all("hd");
    testing::internal::CaptureStdout();
    // The copy was made in this run, so a second refusal is blamed on the source. No further
    // attempt is made.
    EXPECT_EQ(exit_code_of([] { cache_open_as(L3_OVERLAY, "TLEVEL.MTO", "rb", not_marked); }), 999);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("Error in data in ") + L3_OVERLAY + "\n");
    // The refused fresh copy is left on disk.
    EXPECT_EQ(read_text_file("hd/SCRATCH/TLEVEL.MTO"), marked);
}

// A check of what the reader judges only later: a copy of an earlier run it refuses is made
// again once, but a file that still fails comes back as it is, never fatal here.
TEST_F(CacheTest, LaterCheckRemakesAnEarlierCopyAndLeavesTheRestToTheReader) {
    const std::string source = read_text_file(level_source(3, "O.MTO"));
    std::string marked = source;
    marked[0] = '#';
    put_file("hd/SCRATCH/TLEVEL.MTO", marked);
    // The fifth argument is the later check; the fourth, which would be fatal on a second refusal,
    // is left out.
    EXPECT_EQ(read_stream(cache_open_as(L3_OVERLAY, "TLEVEL.MTO", "rb", nullptr, not_marked)), source);
    EXPECT_EQ(read_text_file("hd/SCRATCH/TLEVEL.MTO"), source);
    // The source holds it: the fresh copy, and in mode 1 the source itself, come back whole.
    put_file(level_source(3, "O.MTO"), marked);
    for (int mode : {2, 1}) {
        SCOPED_TRACE(mode);
        config.hduse = mode;
        cache_state_reset();
        fs::remove_all("hd");
        std::string read;
        const int code =
            exit_code_of([&] { read = read_stream(cache_open_as(L3_OVERLAY, "TLEVEL.MTO", "rb", nullptr, not_marked)); });
        // -1 means that the call returned normally and the program did not exit.
        EXPECT_EQ(code, -1);
        EXPECT_EQ(read, marked);
    }
}

TEST_F(CacheTest, CopiesOfNamesThatClimbOutAreNeverMade) {
    // A well-formed data file, so its contents cannot be the reason for the refusal.
    put_file(dir / "secret.txt", data_file("SECRET.TXT"));
    config.hduse = 4;
    for (const char* name : {"..\\secret.txt", "\\etc\\passwd", "RUDERUZA\\..\\..\\secret.txt"}) {
        SCOPED_TRACE(name);
        // An open answers a refused name with null, while a refresh, which returns nothing, ends
        // the program with the open error. Both must leave SCRATCH empty.
        EXPECT_EQ(cache_open(name, "rb"), nullptr);
        EXPECT_EQ(cache_open_level(name, "TLEVEL.MTO", "rb"), nullptr);
        EXPECT_EQ(cache_open_level(L3_OVERLAY, name, "rb"), nullptr);  // nor under such a cache name
        for (const auto& refresh : {std::function<void()>([&] { cache_refresh(name, nullptr); }),
                                    std::function<void()>([&] { cache_refresh_as(name, "TLEVEL.MTO", nullptr); })}) {
            testing::internal::CaptureStdout();
            EXPECT_EQ(exit_code_of(refresh), 999);
            // The message shows the name just as it was given, with no folder in front.
            EXPECT_NE(testing::internal::GetCapturedStdout().find(std::string("Error opening/accessing ") + name),
                      std::string::npos);
        }
        EXPECT_TRUE(names_in("hd/SCRATCH").empty());
    }
}

TEST_F(CacheTest, PositionOutsideThePlayOrderEndsWithTheOpenError) {
    // The play order has positions 0 to 7, so 8 is the first one past it. Any position outside is
    // treated as level 0, which does not exist on the CD, so the first overlay file already fails
    // to open.
    for (int position : {8, -1, 1000000}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(exit_code_of([&] { copy_level_files(position); }), 999) << position;
        EXPECT_NE(testing::internal::GetCapturedStdout().find("Error opening/accessing cd\\RUDERUZA\\LEVEL0\\LEVEL0O.MTO"),
                  std::string::npos);
    }
}

// ---- new game and the countdown ----

TEST_F(CacheTest, NewGameResetsTheCarriedStateAndOpensTheBriefingAfterTheCopies) {
    // Each field starts at a value other than its reset value, so a reset that skips one is
    // noticed.
    game_state.level_timer = game_state.level_timer_total = game_state.level_timer_shown = 3.0f;
    game_state.draw_frame = 0;
    game_state.perspective_polygon = 1;
    game_state.perspective_allowed = 0;
    game_state.play_position = 6;
    reset_level_state();
    EXPECT_EQ(game_state.level_timer, 1000.0f);
    EXPECT_EQ(game_state.level_timer_total, 1000.0f);
    EXPECT_EQ(game_state.level_timer_shown, 1000.0f);
    EXPECT_EQ(game_state.draw_frame, 1);
    EXPECT_EQ(game_state.perspective_polygon, 0);
    EXPECT_EQ(game_state.perspective_allowed, 1);
    EXPECT_EQ(game_state.play_position, 0);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"reset_camera", "reset_play"}));

    // The same random sequence after every reset.
    const int first[3] = {game_rand(), game_rand(), game_rand()};
    // Another seed and one draw move the generator away, so the matching numbers can only come
    // from the reset seeding it again.
    game_srand(12345);
    game_rand();
    reset_level_state();
    for (int r : first) EXPECT_EQ(game_rand(), r);

    rec = Recorded{};
    begin_level_briefing(3);
    EXPECT_EQ(game_state.play_position, 3);
    // The resets come first, then the loading screen opens and closes, and only then does the
    // briefing begin on page 1, when the level's files are in place.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"reset_camera", "reset_play", "begin", "end", "stats_begin 1"}));
    EXPECT_EQ(read_text_file("hd/SCRATCH/TLEVEL.MTO"), read_text_file(level_source(level_order[3], "O.MTO")));

    // Later subsystems not there yet: the reset still does its own part.
    level_hooks = LevelHooks{};
    // With both tables empty each hook must be skipped and not called, while the fields of
    // game_state are still set.
    load_progress_hooks = LoadProgressHooks{};
    game_state.draw_frame = 0;
    begin_level_briefing(1);
    EXPECT_EQ(game_state.draw_frame, 1);
    EXPECT_EQ(game_state.play_position, 1);
}

TEST_F(ZulfopenTest, LevelTimerStopsAtZeroAndShowsItsMessageOnce) {
    // Bit 31 selects the other message and records it in bit 29; without it bit 30 is used. The
    // last row shows that an unrelated flag has no effect and is kept.
    const struct {
        uint32_t flags;
        const char* message;
        uint32_t flags_after;
    } cases[] = {
        {0, "OOT_L3 3 5", 1u << 30},
        {0x80000000u, "OOT_L3A 3 5", 0x80000000u | 1u << 29},
        {0x00000001u, "OOT_L3 3 5", 0x00000001u | 1u << 30},
    };
    for (const auto& c : cases) {
        rec = Recorded{};
        rec.flags = c.flags;
        // Steps of 0.75 take 2.0 to 1.25 and then 0.5. The third would reach -0.25 and is held at
        // 0, and the flag bit set then keeps the later calls from repeating the message and the
        // shake.
        frame_timing.frame_step = 0.75f;
        game_state.play_position = 2;
        game_state.level_timer = 2.0f;
        level_timer_update();
        level_timer_update();
        EXPECT_FLOAT_EQ(game_state.level_timer, 0.5f);
        EXPECT_TRUE(rec.messages.empty());
        for (int i = 0; i < 5; ++i) level_timer_update();
        EXPECT_EQ(game_state.level_timer, 0.0f);
        EXPECT_EQ(rec.messages, std::vector<std::string>{c.message});
        EXPECT_EQ(rec.shakes, std::vector<float>{5.0f});
        EXPECT_EQ(rec.flags, c.flags_after);
    }
}

TEST_F(ZulfopenTest, LevelTimerHoldsAtPositionFiveAndDuringTheBreakUp) {
    game_state.level_timer = 1.0f;
    // The countdown does not run at position 5, whatever time is left.
    game_state.play_position = 5;
    level_timer_update();
    EXPECT_EQ(game_state.level_timer, 1.0f);

    // Position 4 would normally count down, so here it is the break-up alone that holds the timer.
    game_state.play_position = 4;
    rec.breakup = 1;
    level_timer_update();
    EXPECT_EQ(game_state.level_timer, 1.0f);

    // Without any of the later subsystems the count still runs out and stops.
    level_hooks = LevelHooks{};
    level_timer_update();
    level_timer_update();
    EXPECT_EQ(game_state.level_timer, 0.0f);
    EXPECT_TRUE(rec.messages.empty());
}

}  // namespace
