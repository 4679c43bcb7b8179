// The path resolver: separators, case, the C: folder, folders made on writing, wildcard
// listings and files rewritten through a temporary name.
#include "platform/paths.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Reads a whole file through the resolver ("<none>" when it does not open).
std::string game_read(const char* path) { return read_stream(game_fopen(path, "rb")); }

bool game_write(const char* path, const char* mode, const std::string& text) {
    std::FILE* f = game_fopen(path, mode);
    if (!f) return false;
    std::fwrite(text.data(), 1, text.size(), f);
    return std::fclose(f) == 0;
}

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

const char* const ENV_NAMES[] = {"ZUL_USER_DIR", "XDG_CONFIG_HOME", "HOME"};

class PathsTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        for (const char* name : ENV_NAMES) {
            const char* v = std::getenv(name);
            saved_env.push_back(v ? std::optional<std::string>(v) : std::nullopt);
        }
        user = dir / "user";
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
    EXPECT_EQ(game_read("Misc\\FONT.FTI"), "upper");
    EXPECT_EQ(game_read("Misc\\font.fti"), "lower");
    EXPECT_EQ(game_read("Misc\\Font.fti"), "mixed");
    EXPECT_EQ(game_read("data\\X.BIN"), "data");
    EXPECT_EQ(game_read("Data\\X.BIN"), "Data");
    // Neither spelt so: the first in byte order, whatever order the folder lists them.
    EXPECT_EQ(game_read("MISC\\fONT.FTI"), "upper");
    EXPECT_EQ(game_read("dAtA\\x.bin"), "DATA");
}

TEST_F(PathsTest, DriveCIsThePerUserFolderAndOtherDrivesNameNothing) {
    // The per-user folder does not exist yet: the first write makes it.
    setenv("ZUL_USER_DIR", (user / "deep" / "zul").c_str(), 1);
    EXPECT_EQ(game_read("C:\\ZUL.CFG"), "<none>");
    EXPECT_FALSE(fs::exists(user));
    ASSERT_TRUE(game_write("C:\\ZUL.CFG", "w", "hduse = 4\n"));
    EXPECT_EQ(read_text_file(user / "deep" / "zul" / "ZUL.CFG"), "hduse = 4\n");
    EXPECT_EQ(game_read("c:zul.cfg"), "hduse = 4\n");
    EXPECT_EQ(game_read("C:/Zul.Cfg"), "hduse = 4\n");
    ASSERT_TRUE(game_write("c:SAVES\\ONE.SAV", "wb", "save"));
    EXPECT_TRUE(fs::is_regular_file(user / "deep" / "zul" / "SAVES" / "ONE.SAV"));

    for (const char* other : {"D:\\ZUL.CFG", "d:ZUL.CFG", "Z:/SAVES/ONE.SAV"}) {
        EXPECT_EQ(resolve_path(other, true), "") << other;
        EXPECT_EQ(game_fopen(other, "w"), nullptr) << other;
        EXPECT_FALSE(game_remove(other)) << other;
    }
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"user"}));
}

TEST_F(PathsTest, PerUserFolderComesFromTheEnvironmentInItsOrder) {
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
    ASSERT_TRUE(game_write("hd/SCRATCH/TLEVEL.MTO", "ab", "b"));
    EXPECT_EQ(read_text_file("hd/SAVES/GAME.SAV"), "a");
    EXPECT_EQ(read_text_file("hd/SCRATCH/TLEVEL.MTO"), "b");

    EXPECT_EQ(game_fopen("NEW\\SAVES\\X.SAV", "rb"), nullptr);
    EXPECT_EQ(game_fopen("NEW\\SAVES\\X.SAV", "r+b"), nullptr);
    EXPECT_FALSE(fs::exists("NEW"));

    // A folder that exists in another case is written into, not doubled.
    fs::create_directories("other/saves");
    ASSERT_TRUE(game_write("OTHER\\SAVES\\B.SAV", "w", "c"));
    EXPECT_EQ(names_in(dir / "other"), (std::set<std::string>{"saves"}));
    EXPECT_EQ(read_text_file("other/saves/B.SAV"), "c");
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"hd", "other"}));
}

TEST_F(PathsTest, WildcardsMatchLikeDosWithoutCase) {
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
    fs::create_directories("hd/Saves/SUB.SAV");
    using Names = std::vector<std::string>;
    EXPECT_EQ(game_list("HD\\SAVES\\*.SAV"), (Names{"ONE.SAV", "SUB.SAV", "two.sav"}));
    EXPECT_EQ(game_list("hd/saves/*.*"), (Names{"ONE.SAV", "README", "SUB.SAV", "three.SAV.bak", "two.sav", "x.txt"}));
    EXPECT_EQ(game_list("hd\\Saves\\T*"), (Names{"three.SAV.bak", "two.sav"}));
    EXPECT_EQ(game_list("HD\\MISSING\\*.*"), Names{});
    EXPECT_EQ(game_list("D:\\*.*"), Names{});

    put_file(dir / "top.cfg", "");
    put_file(user / "ZUL.CFG", "");
    EXPECT_EQ(game_list("*.CFG"), Names{"top.cfg"});
    EXPECT_EQ(game_list("C:*.cfg"), Names{"ZUL.CFG"});
    EXPECT_EQ(game_list("c:\\*.*"), Names{"ZUL.CFG"});
}

TEST_F(PathsTest, RewrittenFileChangesOnlyWhenCommitted) {
    put_file("hd/zul.cfg", "old");
    chmod("hd/zul.cfg", 0600);

    RewriteFile rw;
    ASSERT_NE(rewrite_open(&rw, "HD\\ZUL.CFG"), nullptr);
    std::fputs("new", rw.file);
    std::fflush(rw.file);
    EXPECT_EQ(read_text_file("hd/zul.cfg"), "old");
    ASSERT_TRUE(rewrite_commit(&rw));
    EXPECT_EQ(read_text_file("hd/zul.cfg"), "new");
    EXPECT_EQ(names_in(dir / "hd"), (std::set<std::string>{"zul.cfg"}));  // no temporary, no second spelling
    EXPECT_EQ(fs::status("hd/zul.cfg").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    ASSERT_NE(rewrite_open(&rw, "hd\\zul.cfg"), nullptr);
    std::fputs("half", rw.file);
    rewrite_abort(&rw);
    EXPECT_EQ(read_text_file("hd/zul.cfg"), "new");
    EXPECT_EQ(names_in(dir / "hd"), (std::set<std::string>{"zul.cfg"}));

    // A new file lands in a folder made for it, stamped when asked.
    ASSERT_NE(rewrite_open(&rw, "hd\\SCRATCH\\COPY.BIN"), nullptr);
    std::fputs("copy", rw.file);
    ASSERT_TRUE(rewrite_stamp(&rw, 1000000000));
    ASSERT_TRUE(rewrite_commit(&rw));
    int64_t mtime = 0;
    uint64_t size = 0;
    ASSERT_TRUE(game_file_info("HD\\scratch\\copy.bin", &size, &mtime));
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(mtime, 1000000000);

    EXPECT_EQ(rewrite_open(&rw, "Q:\\ZUL.CFG"), nullptr);
}

TEST_F(PathsTest, FileOperationsResolveEveryNameTheSameWay) {
    put_file("hd/saves/old.sav", "12345");
    ASSERT_TRUE(game_rename("HD\\SAVES\\OLD.SAV", "HD\\SAVES\\NEW.SAV"));
    EXPECT_EQ(names_in(dir / "hd" / "saves"), (std::set<std::string>{"NEW.SAV"}));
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
    EXPECT_TRUE(game_make_folder("hd\\saves\\a\\b"));  // already there, in another case
    EXPECT_FALSE(game_make_folder("HD\\SAVES\\NEW.SAV"));

    EXPECT_FALSE(game_remove("HD\\SAVES\\A"));  // never a folder
    EXPECT_TRUE(game_remove("HD\\SAVES\\NEW.SAV"));
    EXPECT_FALSE(fs::exists("hd/saves/NEW.SAV"));
    EXPECT_FALSE(game_remove("HD\\SAVES\\NEW.SAV"));
}

TEST_F(PathsTest, LongFoldersHaveNoLengthLimit) {
    // Far beyond 128 and 260 characters: no buffer of the resolver may cut or overflow.
    std::string game = "hd";
    std::string host = "hd";
    for (int i = 0; i < 12; ++i) {
        const std::string part(100, char('a' + i));
        game += "\\" + std::string(100, char('A' + i));
        host += "/" + part;
    }
    fs::create_directories(host);
    const std::string file = game + "\\SAVES\\GAME.SAV";
    ASSERT_GT(file.size(), 1200u);
    ASSERT_TRUE(game_write(file.c_str(), "wb", "long"));
    EXPECT_EQ(read_text_file(host + "/SAVES/GAME.SAV"), "long");
    EXPECT_EQ(game_list((game + "\\saves\\*.sav").c_str()), std::vector<std::string>{"GAME.SAV"});
}

}  // namespace
