// The kit's command files: the demo's, and disassemblies of any bytes that assemble back to
// the same bytes.
#include <gmock/gmock.h>

#include <algorithm>
#include <random>

#include "aliens/opcodes.h"
#include "datakit/arenakit.h"
#include "datakit/cmdasm.h"
#include "datakit/levelkit.h"
#include "datakit/resources.h"
#include "support/test_support.h"

using datakit::Bytes;

namespace {

// Checks that the command kit's assembler and disassembler are inverses, from bytes in memory up
// to files on disk. The helper turns a body into source and back and demands identical bytes; it
// is given the demo's body, hand-made odd ones and random ones. On failure it prints the source,
// and its assertion leaves only the helper, so later bodies are still tried. Other tests check the
// demo's padding, its name head and that its placements fit their arenas. The last one drives the
// two commands through real files and their exit codes.
void expect_round_trip(const Bytes& body, const char* what) {
    const std::string text = datakit::disassemble_commands(body);
    const datakit::CmdAssembly back = datakit::assemble_commands(text, "ANY.CMI");
    ASSERT_TRUE(back.ok) << what << ": " << back.error << "\n" << text;
    EXPECT_EQ(back.body, body) << what << "\n" << text;
}

TEST(CommandKit, TheDemoFileIsLongEnoughForTheCacheAndNamesItself) {
    const Bytes body = datakit::demo_command_body();
    EXPECT_GE(body.size(), 256u);
    EXPECT_EQ(Bytes(body.begin(), body.begin() + 16), datakit::name_head("LEVEL7.CMI"));
    expect_round_trip(body, "demo");
    // The same source with a shorter program is still padded.
    const datakit::CmdAssembly small = datakit::assemble_commands(".pad 256\n.main \"A$B\" p\np: stop", "X.CMI");
    ASSERT_TRUE(small.ok);
    // The one-byte program and its directories come nowhere near 256 bytes, so this size can only
    // come from the padding.
    EXPECT_EQ(small.body.size(), 256u);
}

// Every placement of the demo level lies inside the geometry of its arena.
TEST(CommandKit, TheDemoPlacementsLieInsideTheirArenas) {
    const datakit::LevelDesc level = datakit::demo_level();
    int placements = 0;
    for (const datakit::ArenaDesc& arena : level.arenas) {
        const datakit::Scene scene = datakit::demo_arena_scene(arena.name);
        // An arena without geometry has no bounds to compare with, so its entries are not counted
        // either.
        if (scene.triangles.empty()) continue;
        // Starting far outside in the wrong direction makes the first point set both bounds.
        double lo[2] = {1e30, 1e30}, hi[2] = {-1e30, -1e30};
        for (const datakit::SceneTriangle& t : scene.triangles)
            for (const datakit::Vec3& p : t.p) {
                lo[0] = std::min(lo[0], p.x), hi[0] = std::max(hi[0], p.x);
                lo[1] = std::min(lo[1], p.y), hi[1] = std::max(hi[1], p.y);
            }
        for (const datakit::EntryDesc& e : arena.entries) {
            // Only entries of these two types are compared; the others are passed over.
            if (e.type != 2 && e.type != 4) continue;
            ++placements;
            // Strictly greater, so a placement exactly on the edge of the geometry fails too.
            // Height is not compared.
            EXPECT_GT(e.box[0], lo[0]) << arena.name << " " << e.name;
            EXPECT_LT(e.box[0], hi[0]) << arena.name << " " << e.name;
            EXPECT_GT(e.box[1], lo[1]) << arena.name << " " << e.name;
            EXPECT_LT(e.box[1], hi[1]) << arena.name << " " << e.name;
        }
    }
    // Keeps the test from passing with nothing checked, should the scenes turn out empty or the
    // entry types change.
    EXPECT_GE(placements, 2);
}

TEST(CommandKit, AnyBytesDisassembleToSourceThatGivesThemBack) {
    // Files the game would refuse and files it takes, damaged programs among them.
    std::vector<std::pair<const char*, Bytes>> bodies;
    bodies.push_back({"empty", {}});
    bodies.push_back({"shorter than its head", Bytes(9, 0x41)});
    Bytes negative = datakit::demo_command_body();
    // The first directory's count follows the 16-byte head; four bytes of FF make it -1 when read
    // as signed.
    negative[16] = 0xFF, negative[17] = 0xFF, negative[18] = 0xFF, negative[19] = 0xFF;
    bodies.push_back({"a directory count below 0", negative});
    Bytes cut = datakit::demo_command_body();
    // The demo body has at least 256 bytes, so taking 60 off cannot go below 0.
    cut.resize(cut.size() - 60);
    bodies.push_back({"cut short", cut});
    // Legal source for unusual bytes: an empty name, a name with a NUL inside, a program starting
    // in the middle of a command, a bare opcode number, a jump far past the end and escaped text.
    // The floats need care as well: a NaN with its own bit pattern, a negative zero and the
    // smallest denormal must each return bit for bit.
    const datakit::CmdAssembly odd = datakit::assemble_commands(R"(.headbytes 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16
.main "" a
.main "A\x00B" a+3
.type "T" 5
.arena "X" r
a: here | ifturn 1 2 notail | ifhit call a b | op7 | ifvar $2.0 cmp9 1 goto a
b: jump 99999 | wjump [0:a 255:b] | print 0 "q\"\\\x01" | ifhit tail200 | end
r: .arenarec "A" "" a
.byte 25 5 66 66 66 66 66
.f32 ^7FC00001 -0 1e-45
)", "ODD.CMI");
    ASSERT_TRUE(odd.ok) << odd.error;
    bodies.push_back({"odd but whole", odd.body});
    // A fixed seed gives the same bodies on every run, so a failure can be repeated.
    std::mt19937 gen(5);
    for (int k = 0; k < 20; ++k) {
        Bytes b = datakit::demo_command_body();
        // Bytes behind the directories changed at random.
        for (int i = 0; i < 12; ++i) b[100 + gen() % (b.size() - 100)] = uint8_t(gen());
        bodies.push_back({"demo with bytes changed", b});
        // Sizes from 64 to 363 bytes, so even the shortest has room for the 16-byte head.
        Bytes r(64 + gen() % 300);
        for (uint8_t& c : r) c = uint8_t(gen());
        bodies.push_back({"random", r});
    }
    for (const auto& [what, body] : bodies) expect_round_trip(body, what);
}

class CommandKitFiles : public GameTest {};

TEST_F(CommandKitFiles, TheCommandsWriteAndPrintFiles) {
    put_file(dir / "a.s", datakit::demo_command_source());
    ASSERT_EQ(datakit::run_assembler((dir / "a.s").string(), (dir / "A.CMI").string()), 0);
    const std::string file = read_text_file(dir / "A.CMI");
    const Bytes body = datakit::demo_command_body();
    // The file carries 4 bytes in front of the body. This is an assertion because the next line
    // skips them by iterator.
    ASSERT_EQ(file.size(), body.size() + 4);
    EXPECT_EQ(Bytes(file.begin() + 4, file.end()), body);
    testing::internal::CaptureStdout();
    EXPECT_EQ(datakit::run_disassembler((dir / "A.CMI").string()), 0);
    const std::string text = testing::internal::GetCapturedStdout();
    EXPECT_THAT(text, testing::HasSubstr("print 0 \"PLAZA has run 30 frames\""));
    // What the command printed must be complete source, not just a listing: assembled again, it
    // gives the same body.
    const datakit::CmdAssembly back = datakit::assemble_commands(text, "A.CMI");
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_EQ(back.body, body);
    // The command "here" takes no operand, so this one line must be refused with exit code 1 and
    // its line number.
    put_file(dir / "bad.s", "here 1");
    testing::internal::CaptureStderr();
    EXPECT_EQ(datakit::run_assembler((dir / "bad.s").string(), (dir / "B.CMI").string()), 1);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("line 1: too many operands"));
}

}  // namespace
