// Traces of arena programs run by the level frame on the demo level, at frames of 1/32 s:
// after so many frames, where the program resumes, its call depth, its block ticks, the
// arena's variables and what it wrote to the development log.
#include <gmock/gmock.h>

#include <array>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "aliens/allocenm.h"
#include "aliens/tr_alcmd.h"
#include "datakit/cmdasm.h"
#include "datakit/resources.h"
#include "world/frame_fixture.h"

namespace {

// Runs one small arena program per table row through whole level frames and compares its state
// with the row. The source goes behind fixed directories, is assembled and written as the level's
// command file before the walk starts. Then come the row's setup, its frames, the comparisons and
// the end of the level, so no row runs on in another's level. The assembler's labels link both
// sides: expected places are written as labels and turned into offsets. The last test runs the
// demo's own programs instead. A frame of 1/32 s is exact in binary, so 64 of them add up to
// exactly 2 s.
constexpr float FRAME_TIME = 1.0f / 32.0f;

// The demo's directories with PLAZA's program replaced by the one under test.
const char* const HEADER = R"(.type "XG" 0
.type "XGD" 0
.type "SW_H25" 0
.arena "C" "AMBWIND" "AMBHUM" 0
.arena "PLAZA" "PLAZAA" "PLAZAB" prog
.arena "TOWER" "TOWERA" "AMBHUM" 0
)";

// One row: a program, how long it runs and the state expected after its last frame. Variables left
// out of the braces are expected to be 0. An empty log means that the frames must write nothing,
// since the whole list of lines is compared.
struct Trace {
    const char* what;
    const char* program;
    int frames;
    // A stopped program has the resume point 0, which is no label. After "prog: here" the point is
    // prog+1, just behind that one-byte command.
    const char* resume;  // a label, label+N, or "0"
    int depth;
    int ticks;           // block_ticks of depth 0
    std::array<float, 4> vars;
    std::vector<std::string> log;  // {label+N} stands for that offset in hex
    // Called once the level has started and before the first frame, so that a hit event, a
    // variable or a follower is in place when the program first runs.
    std::function<void(AlienRecord& self)> setup = nullptr;
    // Called before the level ends, while the arena and its records can still be read.
    std::function<void(const AlienRecord& self)> check = nullptr;
};

class ArenaTraceTest : public LevelFrameTest {
protected:
    void SetUp() override {
        LevelFrameTest::SetUp();
        aliens_install();
    }
    // Turns a place in the source into its offset in the assembled body, the same numbering
    // resume_point uses. With label a at 300, "a" gives 300 and "a+3" gives 303. An unknown label
    // throws from at(), so a misspelt row fails and does not compare with 0.
    uint32_t offset_of(const std::string& expr) const {
        if (expr == "0") return 0;
        const size_t plus = expr.find('+');
        const uint32_t base = labels.at(expr.substr(0, plus));
        return base + (plus == std::string::npos ? 0 : uint32_t(std::stoul(expr.substr(plus + 1))));
    }
    // Replaces each {place} by its offset in lowercase hex without a prefix: with prog at 288,
    // "off {prog+1}" becomes "off 121". The search starts again from the front each time, which
    // ends because the digits put in hold no brace.
    std::string expand(const std::string& line) const {
        std::string out = line;
        for (size_t open; (open = out.find('{')) != std::string::npos;) {
            const size_t close = out.find('}', open);
            char hex[16];
            std::snprintf(hex, sizeof hex, "%x", offset_of(out.substr(open + 1, close - open - 1)));
            out.replace(open, close - open + 1, hex);
        }
        return out;
    }
    // Takes a byte position in the log, so the log may only have grown since it was measured. The
    // newline that ends the last line adds no empty line to the result.
    std::vector<std::string> log_lines_since(size_t from) const {
        const std::string text = read_text_file(dir / "debug.err").substr(from);
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // The labels must be stored before anything calls offset_of, and the file must be written
    // before the walk starts, because the level takes its programs from it.
    void start(const std::string& source) {
        const datakit::CmdAssembly a = datakit::assemble_commands(source, "LEVEL7.CMI");
        ASSERT_TRUE(a.ok) << a.error;
        labels = a.labels;
        ASSERT_TRUE(datakit::write_blob(level_file("LEVEL7.CMI"), a.body));
        start_walk({{12.5f, -30.0f}});
    }
    // One level frame at 1/32 s and one tick.
    void frame() {
        frame_timing.frame_time = FRAME_TIME;
        frame_timing.frame_ticks = 1;
        level_frame();
    }
    void run(const Trace& t) {
        SCOPED_TRACE(t.what);
        start(std::string(HEADER) + t.program);
        AlienRecord& self = arena_table[0].program;
        // Shows that the level took the file just written and that arena 0 is PLAZA, whose
        // directory entry names prog. Every row's program therefore needs that label.
        ASSERT_EQ(by_value(self.resume_point), labels.at("prog"));
        if (t.setup) t.setup(self);
        // Measured after the start and the setup, so that lines written by loading the level do
        // not count against the row.
        const size_t log_from = read_text_file(dir / "debug.err").size();
        for (int i = 0; i < t.frames; ++i) frame();
        EXPECT_EQ(by_value(self.resume_point), offset_of(t.resume));
        EXPECT_EQ(by_value(self.gosub_depth), t.depth);
        EXPECT_EQ(by_value(self.block_ticks[0]), t.ticks);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(arena_table[0].variables[i], t.vars[i]) << "variable " << i;
        std::vector<std::string> want;
        for (const std::string& line : t.log) want.push_back(expand(line));
        EXPECT_EQ(log_lines_since(log_from), want);
        if (t.check) t.check(self);
        end_level();
    }
    // Offsets of the labels in the source assembled last; start replaces the whole map for each
    // row.
    std::map<std::string, uint32_t> labels;
};

TEST_F(ArenaTraceTest, TheExecutionModelFrameByFrame) {
    const char* const wait2 = "prog: here | add $1.0 1 | wait #2 | add $1.1 1 | end";
    // Five gosubs in a row, one inside the other. Those in prog, a, b and c raise the depth from 0
    // to 4; the one in d finds the stack full, so e is never entered and the depth stays at 4.
    const char* const nest =
        "prog: rgosub [a] | end\na: rgosub [b] | end\nb: rgosub [c] | end\nc: rgosub [d] | end\nd: rgosub [e] | end\ne: end";
    // The variables show which path ran. In the 1001-command row, add and jump alternate, so 1000
    // commands make 500 additions. In the rows for 3.0 and -0.5, the table entries are stops: a
    // wrongly taken entry would leave resume point 0, not prog+1. Plain truncation would turn -0.5
    // into entry 0, so the sign has to be tested before converting. The iftime rows follow one
    // counter over 15, 16 and 17 frames: 15 ticks, then 0 as the branch is taken, then 1.
    const Trace traces[] = {
        {"a block of only the end byte clears the hit event", "prog: end", 3, "prog", 0, 0, {}, {},
         [](AlienRecord& s) { s.hit_event = 5; }, [](const AlienRecord& s) { EXPECT_EQ(by_value(s.hit_event), 0); }},
        // 2 s at 1/32 s: the call that sets it ends at once, 63 calls return, the 64th goes on.
        {"a wait of 2 s, 63 calls later", wait2, 64, "prog+1", 0, 0, {1, 0}, {}},
        {"a wait of 2 s runs out on the next call", wait2, 65, "prog+1", 0, 0, {1, 1}, {},
         nullptr, [](const AlienRecord& s) { EXPECT_EQ(by_value(s.wait_timer), 0.0f); }},
        {"after the wait the block runs from the resume point", wait2, 66, "prog+1", 0, 0, {2, 1}, {}},
        {"a wait of 0 goes on after it in the next frame",
         "prog: here | add $1.0 1 | wait #0 | add $1.1 1 | end", 2, "prog+1", 0, 0, {1, 1}, {}},
        {"a negative wait never arms", "prog: here | add $1.0 1 | wait #-1 | add $1.1 1 | end", 2, "prog+1", 0, 0,
         {2, 0}, {}},
        {"a fifth gosub overflows and stops the program", nest, 1, "0", 4, 0, {}, {"Gosub overflow on XG ID 0"}},
        {"a return at depth 0 underflows", "prog: return", 1, "0", 0, 0, {}, {"Gosub underflow on XG ID 0"}},
        {"a false call tail calls F and returns behind the condition",
         "prog: here | ifalarm call t f | add $1.2 1 | end\nt: add $1.0 1 | return\nf: add $1.1 1 | return", 1,
         "prog+1", 0, 0, {0, 1, 1}, {}},
        {"two gosubs and two returns leave the resume point as it was",
         "prog: here | rgosub [a] | add $1.2 1 | end\na: add $1.0 1 | rgosub [b] | return\nb: add $1.1 1 | return", 2,
         "prog+1", 0, 0, {2, 2, 2}, {}},
        {"the 1001st command is not run", "prog: add $1.0 1 | jump prog", 1, "0", 0, 0, {500},
         {"Alien XG looped 1001 commands, off {prog+1}"}},
        {"an opcode without a command stops the program and its stack", "prog: here | add $1.0 1 | bad: op254", 3,
         "0", 0, 0, {1}, {"PLAZA XG Unknown command opcode 254 {bad+1}"},
         [](AlienRecord& s) { s.block_ticks[0] = 9; }},
        {"opcode 0 likewise", "prog: here | bad: op0", 1, "0", 0, 0, {}, {"PLAZA XG Unknown command opcode 0 {bad+1}"}},
        {"a table jump by a variable of 2.7 takes entry 2",
         "prog: here | vjump $1.0 [e0 e1 e2] | add $1.3 1 | end\ne0: set $1.1 10 | end\ne1: set $1.1 11 | end\n"
         "e2: set $1.1 12 | end",
         1, "e2", 0, 0, {2.7f, 12}, {}, [](AlienRecord& s) { arena_ref(s.arena)->variables[0] = 2.7f; }},
        {"a table jump by 3.0 passes the table by",
         "prog: here | vjump $1.0 [e0 e1 e2] | add $1.3 1 | end\ne0: stop\ne1: stop\ne2: stop", 1, "prog+1", 0, 0,
         {3.0f, 0, 0, 1}, {}, [](AlienRecord& s) { arena_ref(s.arena)->variables[0] = 3.0f; }},
        {"a table jump by -0.5 passes the table by",
         "prog: here | vjump $1.0 [e0] | add $1.3 1 | end\ne0: stop", 1, "prog+1", 0, 0, {-0.5f, 0, 0, 1}, {},
         [](AlienRecord& s) { arena_ref(s.arena)->variables[0] = -0.5f; }},
        // Numbers no int holds: converted saturating, they lie past every table.
        {"a table jump by 3e9 passes the table by",
         "prog: here | vjump $1.0 [e0 e1] | add $1.3 1 | end\ne0: set $1.1 10 | end\ne1: set $1.1 11 | end", 1,
         "prog+1", 0, 0, {3.0e9f, 0, 0, 1}, {}, [](AlienRecord& s) { arena_ref(s.arena)->variables[0] = 3.0e9f; }},
        {"a table gosub by an infinite number passes the table by",
         "prog: here | vgosub $1.0 [e0 e1] | add $1.3 1 | end\ne0: set $1.1 10 | return\ne1: set $1.1 11 | return", 1,
         "prog+1", 0, 0, {std::numeric_limits<float>::infinity(), 0, 0, 1}, {},
         [](AlienRecord& s) { arena_ref(s.arena)->variables[0] = std::numeric_limits<float>::infinity(); }},
        {"a weighted gosub returns behind the whole table",
         "prog: here | wgosub [1:a 0:a] | add $1.0 1 | end\na: add $1.1 1 | return", 1, "prog+1", 0, 0, {1, 1}, {}},
        // 0.5 s at one tick a frame: false for 15 frames, true in the 16th, which clears it.
        {"half a second in the block: 15 frames", "prog: here | iftime 0.5 gosub yes | end\nyes: add $1.0 1 | return",
         15, "prog+1", 0, 15, {0}, {}},
        {"half a second in the block: the 16th frame", "prog: here | iftime 0.5 gosub yes | end\nyes: add $1.0 1 | return",
         16, "prog+1", 0, 0, {1}, {}},
        {"half a second in the block: counting again", "prog: here | iftime 0.5 gosub yes | end\nyes: add $1.0 1 | return",
         17, "prog+1", 0, 1, {1}, {}},
        {"a hit stays until a branch takes it",
         "prog: here | ifhit tail9 | ifhit goto h | end\nh: add $1.0 1 | end", 1, "h", 0, 0, {1}, {},
         [](AlienRecord& s) { s.hit_event = 3; }, [](const AlienRecord& s) { EXPECT_EQ(by_value(s.hit_event), 0); }},
        {"an area hit is not a part hit", "prog: here | ifhit goto h | ifblast goto b | end\nh: stop\nb: add $1.1 1 | end",
         1, "b", 0, 0, {0, 1}, {}, [](AlienRecord& s) { s.hit_event = 253; }},
        {"three passes free one follower and branch twice",
         "prog: here | freefollowers 3 gosub f | end\nf: add $1.0 1 | return", 1, "prog+1", 0, 0, {2}, {},
         [](AlienRecord& s) {
             // One follower against three passes: the pass that frees it does not branch, and the
             // other two find none and call f, so variable 0 ends at 2.
             AlienRecord* f = alien_alloc(arena_ref(s.arena));
             f->leader = alien_handle(&s);
             // Any value but 0 would do here, so that the 0 checked afterwards proves that freeing
             // resets it.
             f->motion = 30;
             f->id = 4;
             // Updated, the follower would leave the chain itself: its leader, the arena's
             // own record, is no live alien.
             damp.aliens_active = 0;
         },
         [](const AlienRecord& s) {
             // The follower is reached through the arena's chain, which it must still head:
             // freeing ends its tie to the leader but does not remove the record.
             const AlienRecord* f = alien_ref(arena_ref(s.arena)->aliens);
             EXPECT_EQ(by_value(f->leader), 0u);
             EXPECT_EQ(by_value(f->motion), 0);
         }},
    };
    for (const Trace& t : traces) run(t);
}

// The demo's arena programs count the frames they run and say so once.
TEST_F(ArenaTraceTest, TheDemoArenasCountTheirFramesAndLogOnce) {
    // No program is replaced here, so the demo's own command file is the one that runs.
    start_walk({{12.5f, -30.0f}});
    const size_t log_from = read_text_file(dir / "debug.err").size();
    // Ten frames more than the 30 the message names, so a program that logged again on a later
    // frame would be caught.
    for (int i = 0; i < 40; ++i) frame();
    EXPECT_FLOAT_EQ(arena_table[0].variables[0], 40.0f);
    const std::vector<std::string> lines = log_lines_since(log_from);
    // An assertion, because the next check reads lines[0].
    ASSERT_EQ(by_value(lines.size()), 1u);
    // Only the end is compared; whatever the log puts before the quoted text is left open.
    EXPECT_THAT(lines[0], testing::EndsWith("\"PLAZA has run 30 frames\""));
    // TOWER is not shown, so its program has not run.
    EXPECT_FLOAT_EQ(arena_table[3].variables[0], 0.0f);
    end_level();
}

}  // namespace
