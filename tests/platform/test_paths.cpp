// The path resolver: separators, case, the C: folder, folders made on writing, wildcard
// listings and files rewritten through a temporary name.
#include "platform/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/debuglog.h"
#include "platform/game_state.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Reads a whole file through the resolver ("<none>" when it does not open).
std::string game_read(const char* path) { return read_stream(game_fopen(path, "rb")); }

// False when the file does not open or the close fails. The close counts because buffered text may
// reach the disk only then.
bool game_write(const char* path, const char* mode, const std::string& text) {
    std::FILE* f = game_fopen(path, mode);
    if (!f) return false;
    std::fwrite(text.data(), 1, text.size(), f);
    return std::fclose(f) == 0;
}

// Whole seconds, or -1 when the file cannot be examined. With follow false a link gives its own
// time and not that of its target.
int64_t mtime_of(const fs::path& path, bool follow) {
    struct stat st;
    if ((follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) return -1;
    return int64_t(st.st_mtim.tv_sec);
}

// The bare names directly inside a folder, links and subfolders included, without descending. A
// missing folder throws and so fails the test.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// The order matters: saved_env and the table of the per-user folder test are matched to these
// names by index.
const char* const ENV_NAMES[] = {"ZUL_USER_DIR", "XDG_CONFIG_HOME", "HOME"};

class PathsTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        // The text is copied, since setenv may invalidate what getenv returned. An unset variable
        // is kept apart from an empty one, so TearDown can restore either exactly.
        for (const char* name : ENV_NAMES) {
            const char* v = std::getenv(name);
            saved_env.push_back(v ? std::optional<std::string>(v) : std::nullopt);
        }
        // Only the path is set here. The folder itself is not made, which lets a test watch the
        // first write create it.
        user = dir / "user";
        // This variable wins over the other two, so "C:" lands in the test's folder and not in the
        // real per-user one.
        setenv("ZUL_USER_DIR", user.c_str(), 1);
    }
    void TearDown() override {
        for (size_t i = 0; i < saved_env.size(); ++i) {
            if (saved_env[i])
                setenv(ENV_NAMES[i], saved_env[i]->c_str(), 1);
            else
                unsetenv(ENV_NAMES[i]);
        }
        GameTest::TearDown();
    }
    fs::path user;

private:
    std::vector<std::optional<std::string>> saved_env;
};

TEST_F(PathsTest, MixedCaseNamesAreFoundThroughEverySpelling) {
    put_file("Misc/tlevel.sni", "sounds");
    put_file("RUDERUZA/Level3/LEVEL3O.mto", "overlay");
    const struct {
        const char* spelling;
        const char* text;
    } cases[] = {
        {"Misc/tlevel.sni", "sounds"},
        {"MISC\\TLEVEL.SNI", "sounds"},
        {"misc\\TLevel.Sni", "sounds"},
        {"MISC/tlevel.SNI", "sounds"},
        {"MISC\\\\TLEVEL.SNI", "sounds"},          // empty component
        {".\\MISC\\.\\TLEVEL.SNI", "sounds"},      // "." passes through
        {"MISC\\..\\misc\\TLEVEL.SNI", "sounds"},  // ".." passes through
        {"RUDERUZA\\LEVEL3\\LEVEL3O.MTO", "overlay"},
        {"ruderuza/level3/level3o.mto", "overlay"},
        {"MISC\\TLEVEL.SN", "<none>"},
        {"MISC\\TLEVEL.SNI\\X", "<none>"},
    };
    for (const auto& c : cases) EXPECT_EQ(game_read(c.spelling), c.text) << c.spelling;
    EXPECT_EQ(game_read((dir.string() + "\\MISC\\TLEVEL.SNI").c_str()), "sounds");  // absolute
    // The result carries the spelling on disk and forward slashes, and stays relative when the
    // input was.
    EXPECT_EQ(resolve_path("MISC\\TLEVEL.SNI", false), "Misc/tlevel.sni");
    // A missing name keeps its own spelling below the last folder found.
    EXPECT_EQ(resolve_path("misc\\NEW\\FILE.TXT", false), "Misc/NEW/FILE.TXT");
}

TEST_F(PathsTest, ExactSpellingWinsWhenNamesDifferOnlyInCase) {
    // Made in this order so that neither the first nor the last name a folder listing
    // gives is the one chosen for a spelling that matches none exactly.
    put_file("Misc/font.fti", "lower");
    put_file("Misc/FONT.FTI", "upper");
    put_file("Misc/Font.fti", "mixed");
    put_file("data/X.BIN", "data");
    put_file("DATA/X.BIN", "DATA");
    put_file("Data/X.BIN", "Data");
    // From here on the contents identify the chosen name, since the three spellings hold different
    // text.
    EXPECT_EQ(game_read("Misc\\FONT.FTI"), "upper");
    EXPECT_EQ(game_read("Misc\\font.fti"), "lower");
    EXPECT_EQ(game_read("Misc\\Font.fti"), "mixed");
    EXPECT_EQ(game_read("data\\X.BIN"), "data");
    EXPECT_EQ(game_read("Data\\X.BIN"), "Data");
    // Neither spelt so: the first in byte order, whatever order the folder lists them.
    EXPECT_EQ(game_read("MISC\\fONT.FTI"), "upper");
    // Upper-case letters sort before lower-case ones, so DATA comes before Data and data. The
    // folder is chosen first, then x.bin is looked up inside it and found as X.BIN.
    EXPECT_EQ(game_read("dAtA\\x.bin"), "DATA");
}

TEST_F(PathsTest, DriveCIsThePerUserFolderAndOtherDrivesNameNothing) {
    // The per-user folder does not exist yet: the first write makes it.
    setenv("ZUL_USER_DIR", (user / "deep" / "zul").c_str(), 1);
    // Reading must fail without making the folder, which the next check confirms.
    EXPECT_EQ(game_read("C:\\ZUL.CFG"), "<none>");
    EXPECT_FALSE(fs::exists(user));
    // Three levels are missing at this point, user, deep and zul, and opening for writing has to
    // make them all.
    ASSERT_TRUE(game_write("C:\\ZUL.CFG", "w", "hduse = 4\n"));
    EXPECT_EQ(read_text_file(user / "deep" / "zul" / "ZUL.CFG"), "hduse = 4\n");
    // No separator is needed after the colon: "c:zul.cfg" and "C:\\ZUL.CFG" name the same file.
    EXPECT_EQ(game_read("c:zul.cfg"), "hduse = 4\n");
    EXPECT_EQ(game_read("C:/Zul.Cfg"), "hduse = 4\n");
    ASSERT_TRUE(game_write("c:SAVES\\ONE.SAV", "wb", "save"));
    EXPECT_TRUE(fs::is_regular_file(user / "deep" / "zul" / "SAVES" / "ONE.SAV"));

    for (const char* other : {"D:\\ZUL.CFG", "d:ZUL.CFG", "Z:/SAVES/ONE.SAV"}) {
        // An empty result means that the name leads nowhere. The file calls then fail rather than
        // fall back on the current folder.
        EXPECT_EQ(resolve_path(other, true), "") << other;
        EXPECT_EQ(game_fopen(other, "w"), nullptr) << other;
        EXPECT_FALSE(game_remove(other)) << other;
    }
    // Nothing under C: climbs out of the per-user folder, even where it would land inside.
    put_file(user / "deep" / "OUT.CFG", "outside");
    // The rule looks at the component ".." and not at where the path ends up.
    // "C:SAVES\\..\\ZUL.CFG" would come back inside the per-user folder and is refused all the
    // same.
    for (const char* climb : {"C:..\\OUT.CFG", "C:\\..\\OUT.CFG", "c:SAVES/../../OUT.CFG", "C:SAVES\\..\\ZUL.CFG", "C:.."}) {
        EXPECT_EQ(resolve_path(climb, true), "") << climb;
        EXPECT_EQ(game_read(climb), "<none>") << climb;
        EXPECT_EQ(game_fopen(climb, "w"), nullptr) << climb;
        EXPECT_FALSE(game_remove(climb)) << climb;
        EXPECT_EQ(game_list((std::string(climb) + "\\*.*").c_str()), std::vector<std::string>{}) << climb;
    }
    EXPECT_EQ(read_text_file(user / "deep" / "OUT.CFG"), "outside");
    EXPECT_EQ(game_read("C:.\\SAVES\\...\\..x"), "<none>");  // "." and dotted names are plain names
    ASSERT_TRUE(game_write("C:.\\SAVES\\...x", "w", "dots"));
    EXPECT_EQ(read_text_file(user / "deep" / "zul" / "SAVES" / "...x"), "dots");
    // Had a drive prefix been taken for part of a plain name, stray entries such as "D:" would
    // stand here beside user.
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"user"}));
}

TEST_F(PathsTest, PerUserFolderComesFromTheEnvironmentInItsOrder) {
    // A null pointer means unset and "" means set but empty, and both pass on to the next
    // variable. The first is used as it stands, the second gets /zul added and the third
    // /.config/zul.
    const struct {
        const char* own;
        const char* xdg;
        const char* home;
        const char* folder;
    } cases[] = {
        {"/u/own", "/u/xdg", "/u/home", "/u/own"},
        {nullptr, "/u/xdg", "/u/home", "/u/xdg/zul"},
        {"", "/u/xdg", "/u/home", "/u/xdg/zul"},
        {nullptr, nullptr, "/u/home", "/u/home/.config/zul"},
        {nullptr, "", "/u/home", "/u/home/.config/zul"},
        {nullptr, "relative", "/u/home", "/u/home/.config/zul"},  // not absolute: ignored
        {nullptr, nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        // Listed in the order of ENV_NAMES. The answer must change from row to row within one
        // process, so user_folder cannot keep its first result.
        const char* values[] = {c.own, c.xdg, c.home};
        for (int i = 0; i < 3; ++i) {
            if (values[i])
                setenv(ENV_NAMES[i], values[i], 1);
            else
                unsetenv(ENV_NAMES[i]);
        }
        EXPECT_EQ(user_folder(), c.folder) << c.folder;
    }
    // No folder at all: "C:" names nothing rather than the current folder.
    EXPECT_EQ(resolve_path("C:\\ZUL.CFG", true), "");
    EXPECT_EQ(game_fopen("C:\\ZUL.CFG", "w"), nullptr);
}

TEST_F(PathsTest, WritingCreatesMissingFoldersAndReadingDoesNot) {
    ASSERT_TRUE(game_write("hd\\SAVES\\GAME.SAV", "wb", "a"));
    // Append mode makes missing folders just as write mode does.
    ASSERT_TRUE(game_write("hd/SCRATCH/TLEVEL.MTO", "ab", "b"));
    EXPECT_EQ(read_text_file("hd/SAVES/GAME.SAV"), "a");
    EXPECT_EQ(read_text_file("hd/SCRATCH/TLEVEL.MTO"), "b");

    EXPECT_EQ(game_fopen("NEW\\SAVES\\X.SAV", "rb"), nullptr);
    // r+ may write, but it needs an existing file, so it counts as reading here and makes no
    // folder.
    EXPECT_EQ(game_fopen("NEW\\SAVES\\X.SAV", "r+b"), nullptr);
    EXPECT_FALSE(fs::exists("NEW"));

    // A folder that exists in another case is written into, not doubled.
    fs::create_directories("other/saves");
    // The folders take their spelling from disk, while the new file keeps the one given: the
    // result is other/saves/B.SAV.
    ASSERT_TRUE(game_write("OTHER\\SAVES\\B.SAV", "w", "c"));
    EXPECT_EQ(names_in(dir / "other"), (std::set<std::string>{"saves"}));
    EXPECT_EQ(read_text_file("other/saves/B.SAV"), "c");
    // Neither NEW nor OTHER may appear, so this covers the failed reads and the write in another
    // case together.
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"hd", "other"}));
}

TEST_F(PathsTest, WildcardsMatchLikeDosWithoutCase) {
    // Two rows depart from a plain matcher: "*.*" takes names without a dot, and "FOO.*" takes
    // "FOO" itself. For "*A*B" on "XAYAB" the second star has to stretch over "YA" before the B
    // fits. A question mark stands for exactly one character, so three of them refuse the two
    // digits of "07".
    const struct {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.*", "GAME.SAV", true},
        {"*.*", "README", true},  // no dot at all
        {"*.*", ".hidden", true},
        {"*", "README", true},
        {"*.SAV", "game.sav", true},
        {"*.SAV", "GAME.SAVE", false},
        {"*.SAV", "GAME.SAV.bak", false},
        {"*.SAV", "SAV", false},
        {"ZULS_???.GIF", "zuls_007.gif", true},
        {"ZULS_???.GIF", "zuls_07.gif", false},
        {"FOO.*", "FOO", true},
        {"FOO.*", "foo.txt", true},
        {"FOO.*", "FOOD", false},
        {"L*L*.MTO", "LEVEL3O.MTO", true},
        {"*A*B", "XAYAB", true},
        {"*A*B", "XAYABC", false},
        {"?", "", false},
        {"", "A", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wildcard_match(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

TEST_F(PathsTest, ListingFindsTheFolderWithoutCaseAndGivesRealNames) {
    for (const char* name : {"ONE.SAV", "two.sav", "three.SAV.bak", "README", "x.txt"}) put_file(dir / "hd" / "Saves" / name, "");
    // A folder whose name fits the pattern, to show that listings are not limited to files.
    fs::create_directories("hd/Saves/SUB.SAV");
    using Names = std::vector<std::string>;
    // The order is part of the result: byte order, with capitals first, whatever order the file
    // system gives. "three.SAV.bak" is left out because the pattern must reach the end of the
    // name.
    EXPECT_EQ(game_list("HD\\SAVES\\*.SAV"), (Names{"ONE.SAV", "SUB.SAV", "two.sav"}));
    EXPECT_EQ(game_list("hd/saves/*.*"), (Names{"ONE.SAV", "README", "SUB.SAV", "three.SAV.bak", "two.sav", "x.txt"}));
    EXPECT_EQ(game_list("hd\\Saves\\T*"), (Names{"three.SAV.bak", "two.sav"}));
    // A missing folder and an unknown drive give an empty list, the same as a folder without
    // matches.
    EXPECT_EQ(game_list("HD\\MISSING\\*.*"), Names{});
    EXPECT_EQ(game_list("D:\\*.*"), Names{});

    put_file(dir / "top.cfg", "");
    put_file(user / "ZUL.CFG", "");
    // A pattern without a folder searches the game's own folder. The same pattern after "C:"
    // searches the per-user one, and neither shows the other's file.
    EXPECT_EQ(game_list("*.CFG"), Names{"top.cfg"});
    EXPECT_EQ(game_list("C:*.cfg"), Names{"ZUL.CFG"});
    EXPECT_EQ(game_list("c:\\*.*"), Names{"ZUL.CFG"});
}

TEST_F(PathsTest, RewrittenFileChangesOnlyWhenCommitted) {
    put_file("hd/zul.cfg", "old");
    // The replacement is expected to keep these permissions, so they are set before the rewrite
    // begins.
    chmod("hd/zul.cfg", 0600);

    RewriteFile rw;
    ASSERT_NE(rewrite_open(&rw, "HD\\ZUL.CFG"), nullptr);
    std::fputs("new", rw.file);
    // Forces the new text out of the stream's buffer. Without it, the old content below would
    // prove nothing about where the text was going.
    std::fflush(rw.file);
    EXPECT_EQ(read_text_file("hd/zul.cfg"), "old");
    ASSERT_TRUE(rewrite_commit(&rw));
    EXPECT_EQ(read_text_file("hd/zul.cfg"), "new");
    EXPECT_EQ(names_in(dir / "hd"), (std::set<std::string>{"zul.cfg"}));  // no temporary, no second spelling
    EXPECT_EQ(fs::status("hd/zul.cfg").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // The same RewriteFile is used again after a commit, and later after an abort.
    ASSERT_NE(rewrite_open(&rw, "hd\\zul.cfg"), nullptr);
    std::fputs("half", rw.file);
    // An abort drops the temporary, so the folder holds only the old file, unchanged.
    rewrite_abort(&rw);
    EXPECT_EQ(read_text_file("hd/zul.cfg"), "new");
    EXPECT_EQ(names_in(dir / "hd"), (std::set<std::string>{"zul.cfg"}));

    // A new file lands in a folder made for it, stamped when asked.
    ASSERT_NE(rewrite_open(&rw, "hd\\SCRATCH\\COPY.BIN"), nullptr);
    std::fputs("copy", rw.file);
    // Stamped while the text may still sit in the stream's buffer. The time read back after the
    // commit must be this one and not that of the final write.
    ASSERT_TRUE(rewrite_stamp(&rw, 1000000000));
    ASSERT_TRUE(rewrite_commit(&rw));
    int64_t mtime = 0;
    uint64_t size = 0;
    ASSERT_TRUE(game_file_info("HD\\scratch\\copy.bin", &size, &mtime));
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(mtime, 1000000000);

    // A name that resolves to nothing fails at the open, before there is anything to commit or
    // abort.
    EXPECT_EQ(rewrite_open(&rw, "Q:\\ZUL.CFG"), nullptr);
}

TEST_F(PathsTest, FileOperationsResolveEveryNameTheSameWay) {
    put_file("hd/saves/old.sav", "12345");
    // The source is found without regard to case, and the target keeps its given spelling inside
    // the existing hd/saves.
    ASSERT_TRUE(game_rename("HD\\SAVES\\OLD.SAV", "HD\\SAVES\\NEW.SAV"));
    EXPECT_EQ(names_in(dir / "hd" / "saves"), (std::set<std::string>{"NEW.SAV"}));
    // The source was moved away by the rename above, so this one has nothing to work on.
    EXPECT_FALSE(game_rename("HD\\SAVES\\OLD.SAV", "HD\\SAVES\\X.SAV"));

    ASSERT_TRUE(game_set_mtime("hd\\SAVES\\new.sav", 1234567890));
    uint64_t size = 0;
    int64_t mtime = 0;
    ASSERT_TRUE(game_file_info("HD/Saves/New.Sav", &size, &mtime));
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(mtime, 1234567890);
    EXPECT_FALSE(game_file_info("HD\\SAVES\\OLD.SAV", &size, &mtime));

    ASSERT_TRUE(game_make_folder("HD\\SAVES\\A\\B"));
    EXPECT_TRUE(fs::is_directory("hd/saves/A/B"));
    // Succeeds because the folders exist as A and B. Success means that the folder is there, not
    // that it was just made.
    EXPECT_TRUE(game_make_folder("hd\\saves\\a\\b"));  // already there, in another case
    // A file stands at that name, so no folder can be made there and the call must say so.
    EXPECT_FALSE(game_make_folder("HD\\SAVES\\NEW.SAV"));

    EXPECT_FALSE(game_remove("HD\\SAVES\\A"));  // never a folder
    EXPECT_TRUE(game_remove("HD\\SAVES\\NEW.SAV"));
    EXPECT_FALSE(fs::exists("hd/saves/NEW.SAV"));
    // Removing a name that is already gone counts as failure.
    EXPECT_FALSE(game_remove("HD\\SAVES\\NEW.SAV"));
}

TEST_F(PathsTest, LongFoldersHaveNoLengthLimit) {
    // Far beyond 128 and 260 characters: no buffer of the resolver may cut or overflow.
    std::string game = "hd";
    std::string host = "hd";
    // Twelve folders of 100 letters each: the path grows far past the old limits, while single
    // names stay below the 255 bytes that common file systems allow.
    for (int i = 0; i < 12; ++i) {
        const std::string part(100, char('a' + i));
        // Upper case here against lower case on disk, so the resolver has to search at each of the
        // twelve levels instead of finding the path directly.
        game += "\\" + std::string(100, char('A' + i));
        host += "/" + part;
    }
    fs::create_directories(host);
    const std::string file = game + "\\SAVES\\GAME.SAV";
    // Checks the test itself: 2 + 12 * 101 + 15 makes 1229 characters, long enough to count.
    ASSERT_GT(file.size(), 1200u);
    ASSERT_TRUE(game_write(file.c_str(), "wb", "long"));
    EXPECT_EQ(read_text_file(host + "/SAVES/GAME.SAV"), "long");
    EXPECT_EQ(game_list((game + "\\saves\\*.sav").c_str()), std::vector<std::string>{"GAME.SAV"});
}

// ---- links and files that are not regular ----

TEST_F(PathsTest, ReadingFollowsLinksAndWritingReplacesTheLinkItself) {
    put_file("elsewhere/data/LEVEL.BIN", "level");
    put_file("elsewhere/target.cfg", "target");
    fs::create_directories("hd");
    // A link's relative target starts from the folder holding the link, here hd, hence the leading
    // "..".
    fs::create_directory_symlink("../elsewhere/data", "hd/DATA");
    const struct {
        const char* mode;
        // Append modes also end with just "new". The link is replaced by a fresh file, and the
        // target's text is not carried over, or this would be "targetnew".
        const char* written;  // what the file holds after writing "new" in its place
    } modes[] = {{"w", "new"}, {"wb", "new"}, {"w+", "new"}, {"a", "new"}, {"ab", "new"}, {"a+", "new"}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.mode);
        // The link is built anew on each pass, because the write before it left a regular file in
        // its place. On the first pass there is nothing to remove, which is no error.
        fs::remove("hd/ZUL.CFG");
        fs::create_symlink("../elsewhere/target.cfg", "hd/ZUL.CFG");
        EXPECT_EQ(game_read("HD\\zul.cfg"), "target");  // a read goes through the link
        ASSERT_TRUE(game_write("HD\\ZUL.CFG", m.mode, "new"));
        EXPECT_FALSE(fs::is_symlink("hd/ZUL.CFG"));
        EXPECT_EQ(read_text_file("hd/ZUL.CFG"), m.written);
        EXPECT_EQ(read_text_file("elsewhere/target.cfg"), "target");
    }

    // r+ writes in place and so never through a link.
    fs::remove("hd/ZUL.CFG");
    fs::create_symlink("../elsewhere/target.cfg", "hd/ZUL.CFG");
    // Refused outright: replacing the link would lose the content that r+ promises to keep, and
    // writing through it would change the target.
    EXPECT_EQ(game_fopen("HD\\ZUL.CFG", "r+b"), nullptr);
    EXPECT_TRUE(fs::is_symlink("hd/ZUL.CFG"));

    // The time goes on the link, the delete takes the link, and a rename moves the link.
    ASSERT_TRUE(game_set_mtime("elsewhere\\target.cfg", 1000000000));
    // The target was given a different time just above, so the two checks below can tell which of
    // the two was changed.
    ASSERT_TRUE(game_set_mtime("HD\\ZUL.CFG", 1234567890));
    EXPECT_EQ(mtime_of("elsewhere/target.cfg", false), 1000000000);
    EXPECT_EQ(mtime_of("hd/ZUL.CFG", false), 1234567890);
    ASSERT_TRUE(game_rename("HD\\ZUL.CFG", "HD\\OLD.CFG"));
    EXPECT_TRUE(fs::is_symlink("hd/OLD.CFG"));
    EXPECT_TRUE(game_remove("HD\\OLD.CFG"));
    // symlink_status looks at the name itself. Plain exists would follow a link and could miss one
    // whose target is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status("hd/OLD.CFG")));
    EXPECT_EQ(read_text_file("elsewhere/target.cfg"), "target");

    // Links in the folders above the file are the player's choice and are followed.
    EXPECT_EQ(game_read("HD\\DATA\\level.bin"), "level");
    ASSERT_TRUE(game_write("HD\\DATA\\NEW.BIN", "wb", "written"));
    EXPECT_EQ(read_text_file("elsewhere/data/NEW.BIN"), "written");
}

TEST_F(PathsTest, RewriteReplacesALinkAndLeavesItsTarget) {
    put_file("elsewhere/saved.sav", "target");
    // Together with the last check of this test, this shows that the commit leaves the target's
    // permissions alone as well as its text.
    chmod("elsewhere/saved.sav", 0600);
    fs::create_directories("hd/SAVES");
    fs::create_symlink("../../elsewhere/saved.sav", "hd/SAVES/GAME.SAV");
    RewriteFile rw;
    ASSERT_NE(rewrite_open(&rw, "HD\\SAVES\\GAME.SAV"), nullptr);
    std::fputs("rewritten", rw.file);
    ASSERT_TRUE(rewrite_commit(&rw));
    EXPECT_FALSE(fs::is_symlink("hd/SAVES/GAME.SAV"));
    EXPECT_EQ(read_text_file("hd/SAVES/GAME.SAV"), "rewritten");
    EXPECT_EQ(read_text_file("elsewhere/saved.sav"), "target");
    EXPECT_EQ(fs::status("elsewhere/saved.sav").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(PathsTest, OnlyRegularFilesOpenAndNothingElseBlocks) {
    fs::create_directories("hd/FOLDER.BIN");
    // Opening a FIFO in the usual way waits for a partner at the other end, and there is none
    // here.
    ASSERT_EQ(mkfifo("hd/FIFO.BIN", 0666), 0);
    fs::create_symlink("/dev/null", "hd/NULL.BIN");
    // Two links to things that are not regular files, so the kind has to be judged by what a link
    // leads to as well as by the name itself.
    fs::create_symlink("FIFO.BIN", "hd/FIFOLINK.BIN");
    // An open that blocks would end the test program here rather than hang it.
    alarm(10);
    for (const char* name : {"HD\\FOLDER.BIN", "HD\\FIFO.BIN", "/dev/null", "HD\\NULL.BIN", "HD\\FIFOLINK.BIN"}) {
        for (const char* mode : {"rb", "r", "r+b", "wb", "w+", "ab", "a+"}) {
            // A write replaces a link in the file's place, so links are only read.
            if (std::strstr(name, "LINK") || std::strstr(name, "NULL.BIN")) {
                // Lets "rb" and "r" through for links and skips the rest, "r+b" included.
                // "/dev/null" does not match the test above, which is case-sensitive, and is tried
                // in all seven modes.
                if (mode[0] != 'r' || mode[1] == '+') continue;
            }
            // Cleared so that the value checked below can only come from this open.
            errno = 0;
            std::FILE* f = game_fopen(name, mode);
            EXPECT_EQ(f, nullptr) << name << " " << mode;
            if (f) std::fclose(f);
            // The caller sees the same error as for a missing file, whatever kind of thing was in
            // the way.
            EXPECT_EQ(errno, ENOENT) << name << " " << mode;
        }
    }
    // Cancels the pending alarm, which would otherwise end the program during a later test.
    alarm(0);
    // The write modes must not have replaced or emptied what they refused to open.
    EXPECT_TRUE(fs::is_fifo("hd/FIFO.BIN"));
    EXPECT_TRUE(fs::is_directory("hd/FOLDER.BIN"));
    EXPECT_TRUE(fs::is_symlink("hd/NULL.BIN"));  // a link to no file is left where it is
}

TEST_F(PathsTest, EachOpenModeKeepsItsMeaning) {
    const struct {
        const char* mode;
        // With plain r the write fails and the file keeps "abcd". r+ writes over the first two
        // characters, w starts from nothing, and a adds at the end.
        const char* after;    // the file after writing "XY" once opened
        // Null for modes that cannot read. An empty string is different: w+ may read, but its file
        // was just emptied.
        const char* read;     // what the stream reads first, when it may read
    } cases[] = {
        {"r", "abcd", "abcd"},  {"rb", "abcd", "abcd"}, {"r+", "XYcd", "abcd"}, {"r+b", "XYcd", "abcd"},
        {"w", "XY", nullptr},   {"wb", "XY", nullptr},  {"w+", "XY", ""},       {"w+b", "XY", ""},
        {"a", "abcdXY", nullptr}, {"ab", "abcdXY", nullptr}, {"a+", "abcdXY", "abcd"}, {"a+b", "abcdXY", "abcd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // The file is restored on each pass, since most modes changed it.
        put_file("hd/FILE.TXT", "abcd");
        std::FILE* f = game_fopen("HD\\FILE.TXT", c.mode);
        ASSERT_NE(f, nullptr);
        if (c.read) {
            char buf[8] = {};
            // The string takes its length from fread, so an empty file compares as "" and no
            // terminator is needed.
            EXPECT_EQ(std::string(buf, std::fread(buf, 1, sizeof buf, f)), c.read);
            // C requires a reposition between reading and writing on one stream. Going to the
            // start also makes r+ write over "ab", while the append modes still write at the end.
            std::fseek(f, 0, SEEK_SET);
        }
        std::fputs("XY", f);
        std::fclose(f);
        EXPECT_EQ(read_text_file("hd/FILE.TXT"), c.after);
    }
    // A new file is made only by the modes that create.
    EXPECT_EQ(game_fopen("HD\\NEW.TXT", "r+"), nullptr);
    ASSERT_TRUE(game_write("HD\\NEW.TXT", "a", "made"));
    EXPECT_EQ(read_text_file("hd/NEW.TXT"), "made");
    // The file exists, so the failure is due to the mode alone, and errno sets it apart from the
    // ENOENT of a missing file.
    for (const char* bad : {"", "x", "rw", "r+x", "wt"}) {
        errno = 0;
        EXPECT_EQ(game_fopen("HD\\FILE.TXT", bad), nullptr) << bad;
        EXPECT_EQ(errno, EINVAL) << bad;
    }
}

TEST_F(PathsTest, CleaningNeverEntersALinkedFolderNorFollowsALink) {
    // Two files that the calls below would be entitled to remove, if their folder were not reached
    // through a link.
    put_file("kept/ONE.BIN", "one");
    put_file("kept/TLEVEL.MTO.zul-part-Ab12Cd", "part");
    put_file("hd/target.bin", "target");
    fs::create_directories("hd/REAL");
    put_file("hd/REAL/PLAIN.BIN", "plain");
    fs::create_symlink("../target.bin", "hd/REAL/LINK.BIN");
    fs::create_directory_symlink("../kept", "hd/LINKED");

    // Reading and writing do follow linked folders, but cleaning stops at one, so files kept
    // outside the game are not deleted in bulk.
    game_remove_plain_files("HD\\LINKED\\*.*");
    game_remove_rewrite_leftovers("HD\\LINKED");
    EXPECT_EQ(names_in("kept"), (std::set<std::string>{"ONE.BIN", "TLEVEL.MTO.zul-part-Ab12Cd"}));

    // The pattern fits both entries of this real folder. The regular file goes and the link stays.
    game_remove_plain_files("hd\\real\\*.*");
    EXPECT_EQ(names_in("hd/REAL"), std::set<std::string>{"LINK.BIN"});
    EXPECT_EQ(read_text_file("hd/target.bin"), "target");
}

TEST_F(PathsTest, RewriteRemovesOnlyTheLeftoversOfItsOwnName) {
    // The name in front is compared without case, and the six characters at the end may be letters
    // or digits.
    const char* const leftovers[] = {"TLEVEL.MTO.zul-part-Ab12Cd", "tlevel.mto.zul-part-000000"};
    // Near misses that must survive opening TLEVEL.MTO for a rewrite.
    const char* const kept[] = {
        "TLEVEL.MTO",
        "OTHER.MTO.zul-part-Ab12Cd",   // another file's
        "TLEVEL.MTO.zul-part-Ab12C",   // not what mkstemp makes
        "TLEVEL.MTO.zul-part-Ab12Cd7",
        "TLEVEL.MTO.zul-part-Ab-2Cd",
        "TLEVEL.MTO.Ab12Cd",
        "XTLEVEL.MTO.zul-part-Ab12Cd",
        ".zul-part-Ab12Cd",
    };
    for (const char* name : leftovers) put_file(fs::path("hd/SCRATCH") / name, "part");
    for (const char* name : kept) put_file(fs::path("hd/SCRATCH") / name, "kept");
    put_file("hd/target.bin", "target");
    // LINK00 and FOLDER are both valid six-character endings, so what spares these two entries is
    // that they are not regular files.
    fs::create_symlink("../target.bin", "hd/SCRATCH/TLEVEL.MTO.zul-part-LINK00");
    fs::create_directories("hd/SCRATCH/TLEVEL.MTO.zul-part-FOLDER");

    RewriteFile rw;
    // The open itself does the cleaning, and the checks below run before the commit to show that.
    ASSERT_NE(rewrite_open(&rw, "HD\\SCRATCH\\TLEVEL.MTO"), nullptr);
    // The temporary lies in the target's own folder, where the listing below finds it. Its path is
    // read while the rewrite is still open.
    const std::string temp = fs::path(rw.temp_path).filename().string();
    EXPECT_EQ(temp.rfind("TLEVEL.MTO.zul-part-", 0), 0u) << temp;
    EXPECT_EQ(temp.size(), std::strlen("TLEVEL.MTO.zul-part-") + 6) << temp;
    std::set<std::string> expected(std::begin(kept), std::end(kept));
    // The two leftovers are missing from the expected set, and the temporary now in use is added
    // to it.
    expected.insert({"TLEVEL.MTO.zul-part-LINK00", "TLEVEL.MTO.zul-part-FOLDER", temp});
    EXPECT_EQ(names_in("hd/SCRATCH"), expected);
    ASSERT_TRUE(rewrite_commit(&rw));
    EXPECT_EQ(read_text_file("hd/target.bin"), "target");

    // The cleaning of a whole folder takes the leftovers of every name, and only those.
    put_file("hd/SCRATCH/OTHER.MTO.zul-part-Ab12Cd", "part");
    // A closing separator on the folder name is accepted.
    game_remove_rewrite_leftovers("HD\\SCRATCH\\");
    // The commit has already moved the temporary onto TLEVEL.MTO, so its own name is gone. The
    // next two have a proper ending after some other name and fall to the whole-folder cleaning.
    // ".zul-part-Ab12Cd" stays, as no file name stands in front.
    expected.erase(temp);
    expected.erase("OTHER.MTO.zul-part-Ab12Cd");
    expected.erase("XTLEVEL.MTO.zul-part-Ab12Cd");
    EXPECT_EQ(names_in("hd/SCRATCH"), expected);
}

TEST_F(PathsTest, TheLogKeepsTheSameRules) {
    game_state.development_mode = 1;
    put_file("elsewhere/target.txt", "target");
    // Writing to the log must replace this link with a real file, as game_fopen does for its write
    // modes.
    fs::create_symlink("elsewhere/target.txt", "debug.err");
    debug_log("one");
    EXPECT_FALSE(fs::is_symlink("debug.err"));
    EXPECT_EQ(read_text_file("debug.err"), "one\n");
    EXPECT_EQ(read_text_file("elsewhere/target.txt"), "target");

    fs::remove("debug.err");
    fs::create_symlink("elsewhere/target.txt", "debug.err");
    // The delete takes the link and leaves the file behind it.
    debug_log_delete();
    EXPECT_FALSE(fs::exists(fs::symlink_status("debug.err")));
    EXPECT_EQ(read_text_file("elsewhere/target.txt"), "target");

    ASSERT_EQ(mkfifo("debug.err", 0666), 0);
    // If logging waited for a reader of the FIFO, the alarm would end the program here instead of
    // letting it hang.
    alarm(10);
    debug_log("not written");  // at once, into nothing
    alarm(0);
    EXPECT_TRUE(fs::is_fifo("debug.err"));
    fs::remove("debug.err");
    debug_log_reset();
}

}  // namespace
