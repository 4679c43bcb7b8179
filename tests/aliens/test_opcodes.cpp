// The opcode table against the hand-written byte layouts: every command decodes to exactly
// its bytes, every shorter prefix stops as truncated, and the kit's disassembly of any of
// them assembles back to the same bytes.
#include <gmock/gmock.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "aliens/opcodes.h"
#include "datakit/bytes.h"
#include "datakit/cmdasm.h"
#include "opcode_cases.h"

using datakit::Bytes;

namespace {

// Appends the low n bytes of v, lowest first, whatever the byte order of the host. Higher bits are
// dropped, so a negative number that was widened to 32 bits still comes out right at one or two
// bytes: 300 with n = 2 gives 0x2C 0x01.
void put_le(Bytes& out, uint32_t v, int n) {
    for (int k = 0; k < n; ++k) out.push_back(uint8_t(v >> (8 * k)));
}
// The bits are copied out with memcpy, as a cast would convert the value, and then go through
// put_le like any integer. 0.5 is 0x3F000000 and lands as 00 00 00 3F.
void put_float(Bytes& out, const std::string& text) {
    const float f = std::strtof(text.c_str(), nullptr);
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    put_le(out, bits, 4);
}
// Goes through a 64-bit signed number, so both -30 and 4294967295 survive the cast to 32 bits; -30
// becomes 0xFFFFFFE2. The base is fixed at 10, so the notation has to spell hexadecimal values in
// decimal, as i255 does for 0xFF.
uint32_t number(const std::string& text) { return uint32_t(std::strtoll(text.c_str(), nullptr, 10)); }

// The case's bytes: its opcode, then its operands as the notation spells them.
Bytes case_bytes(const OpCase& c) {
    Bytes out{uint8_t(c.op)};
    const std::string s = c.bytes;
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] == ' ') {
            ++i;
            continue;
        }
        if (s[i] == '"') {
            // Strings are taken before the split at spaces, so a space inside the quotes belongs
            // to the text. Every opening quote needs its closing one, as i moves on from the
            // position found here.
            const size_t end = s.find('"', i + 1);
            const std::string text = s.substr(i + 1, end - i - 1);
            // The length byte counts the closing zero: "XG" becomes 3, 'X', 'G', 0 and the empty
            // string becomes 1, 0.
            out.push_back(uint8_t(text.size() + 1));
            out.insert(out.end(), text.begin(), text.end());
            out.push_back(0);
            i = end + 1;
            continue;
        }
        size_t end = s.find(' ', i);
        if (end == std::string::npos) end = s.size();
        const std::string tok = s.substr(i, end - i);
        i = end;
        const char k = tok[0];
        const std::string rest = tok.substr(1);
        // The two sides of the dot are separate whole numbers, one byte each, and not a fraction:
        // 5.6 gives the bytes 5 and 6.
        const auto pair = [&](const std::string& t) {
            const size_t dot = t.find('.');
            out.push_back(uint8_t(number(t.substr(0, dot))));
            out.push_back(uint8_t(number(t.substr(dot + 1))));
        };
        switch (k) {
            // A single zero byte, which differs from the empty string "" with its two bytes 1, 0.
            case '~': out.push_back(0); break;
            case 'b': case 'c': put_le(out, number(rest), 1); break;
            case 'h': case 's': put_le(out, number(rest), 2); break;
            case 'i': case 'w': case 'a': case 'n': put_le(out, number(rest), 4); break;
            case 'f': put_float(out, rest); break;
            case 'v':
                // A value operand is either a constant, marked by a first byte of 3 and followed
                // by a float, or a plain pair. v#2 gives 03 00 00 00 40, and v2.0 gives 02 00.
                if (rest[0] == '#') {
                    out.push_back(3);
                    put_float(out, rest.substr(1));
                } else {
                    pair(rest);
                }
                break;
            case 'r': case 'g': pair(rest); break;
            case 'm': {
                // A mode byte, then one or two floats. For m5:30 there is no second colon, so c2
                // is npos, the length wraps to a huge number and substr cuts it at the end of the
                // text. m7:1:5 gives nine bytes: 7, then 1.0 and 5.0.
                const size_t c1 = rest.find(':'), c2 = rest.find(':', c1 + 1);
                out.push_back(uint8_t(number(rest.substr(0, c1))));
                put_float(out, rest.substr(c1 + 1, c2 - c1 - 1));
                if (c2 != std::string::npos) put_float(out, rest.substr(c2 + 1));
                break;
            }
            case 't': {
                const size_t c1 = rest.find(':');
                out.push_back(uint8_t(number(rest.substr(0, c1))));
                // Each colon brings one more four-byte number behind the kind byte. t9 has no
                // colon, so the loop never runs and one byte is all; t254:100:120 gives 254, 100
                // and 120, nine bytes in all.
                for (size_t at = c1; at != std::string::npos;) {
                    const size_t next = rest.find(':', at + 1);
                    put_le(out, number(rest.substr(at + 1, next - at - 1)), 4);
                    at = next;
                }
                break;
            }
            // The failure does not stop the run: the token adds no bytes and the rest of the case
            // is still read.
            default: ADD_FAILURE() << "bad notation " << tok << " in case of op " << c.op;
        }
    }
    return out;
}

constexpr uint32_t BODY = 512;
// Not zero, so that an offset in the body and a length counted from the command cannot be mistaken
// for each other in the checks.
constexpr uint32_t AT = 40;

// A body of end bytes with the command at AT.
Bytes body_with(const Bytes& command) {
    Bytes body(BODY, CMD_END);
    std::copy(command.begin(), command.end(), body.begin() + AT);
    return body;
}

TEST(OpcodeTable, EveryCommandDecodesToExactlyItsBytes) {
    std::set<int> covered;
    for (const OpCase& c : op_cases) {
        const Bytes cmd = case_bytes(c);
        const Bytes body = body_with(cmd);
        // Starts as a value the check refuses, so the test also proves that op_skip writes the
        // fault when all is well.
        uint8_t fault = 0xFF;
        // Decoding starts behind the opcode, which is passed on its own. The result is the offset
        // just behind the last operand, hence AT plus the size of the whole command.
        const uint32_t end = op_skip(body.data(), BODY, AT + 1, uint8_t(c.op), &fault);
        EXPECT_EQ(end, AT + cmd.size()) << "op " << c.op << " \"" << c.bytes << "\"";
        EXPECT_EQ(fault, 0) << "op " << c.op << " \"" << c.bytes << "\"";
        covered.insert(c.op);
    }
    // Every command has a case; the bytes that are no command have none.
    for (int op = 0; op < 256; ++op) {
        // That leaves 251 commands: 1 to 253 without 7 and 30. A new opcode needs a change here,
        // an entry in op_table and a case in op_cases.
        const bool command = op >= 1 && op <= 253 && op != 7 && op != 30;
        EXPECT_EQ(op_table[op].mnemonic != nullptr, command) << op;
        if (command) {
            EXPECT_TRUE(covered.count(op)) << "no case for op " << op;
        }
    }
}

TEST(OpcodeTable, EveryShorterPrefixStopsAsTruncated) {
    for (const OpCase& c : op_cases) {
        const Bytes cmd = case_bytes(c);
        // Starts at 1 because the opcode itself is always there. A command of five bytes is cut at
        // 1, 2, 3 and 4; one without operands has no shorter prefix and is passed over.
        for (size_t n = 1; n < cmd.size(); ++n) {
            // The prefix alone, in a buffer of exactly its size.
            const Bytes prefix(cmd.begin(), cmd.begin() + long(n));
            uint8_t fault = 0;
            const uint32_t end = op_skip(prefix.data(), uint32_t(n), 1, uint8_t(c.op), &fault);
            // Only the truncation bit is tested, so other bits may be set beside it. The offset
            // returned must not pass the end of the prefix either.
            EXPECT_TRUE(fault & OP_FAULT_TRUNCATED) << "op " << c.op << " \"" << c.bytes << "\" cut at " << n;
            EXPECT_LE(end, n);
        }
    }
}

// A round trip through the kit for each case. An rjump with a single target takes six bytes
// (opcode, count, one four-byte offset) and is spelled "jump" by the disassembler, which is why
// the mnemonic check makes an exception for that size.
TEST(OpcodeTable, DisassemblyAssemblesBackToTheSameBytes) {
    for (const OpCase& c : op_cases) {
        // The command as a main program of a file the kit writes, followed by an end byte.
        const std::string source = ".main \"A$B\" prog\nprog: end\n.byte 0\n";
        datakit::CmdAssembly a = datakit::assemble_commands(source, "T.CMI");
        ASSERT_TRUE(a.ok) << a.error;
        Bytes body = a.body;
        const uint32_t prog = a.labels["prog"];
        const Bytes cmd = case_bytes(c);
        // Cuts the assembled body at the program's label, which keeps what the kit put in front of
        // it, and then sets the case's command in place of the original end.
        body.resize(prog);
        body.insert(body.end(), cmd.begin(), cmd.end());
        body.push_back(CMD_END);
        // Fills up with zeros behind the end byte. The whole body is compared later, so this tail
        // has to survive the trip as well.
        body.resize(BODY, 0);
        const std::string text = datakit::disassemble_commands(body);
        const datakit::CmdAssembly back = datakit::assemble_commands(text, "T.CMI");
        ASSERT_TRUE(back.ok) << back.error << "\n" << text;
        EXPECT_EQ(back.body, body) << "op " << c.op << " \"" << c.bytes << "\"\n" << text;
        // The command was read as one, not left as bytes.
        EXPECT_THAT(text, testing::HasSubstr(std::string(op_table[c.op].mnemonic == std::string("rjump") &&
                                                                 cmd.size() == 6
                                                             ? "jump"
                                                             : op_table[c.op].mnemonic)))
            << text;
    }
}

TEST(OpcodeTable, MnemonicsAreDistinct) {
    std::set<std::string> seen;
    for (const OpInfo& o : op_table)
        if (o.mnemonic) {
            // insert reports false in second when the name is already in the set. op_find goes
            // from a name to one opcode, so two commands may not share a name.
            EXPECT_TRUE(seen.insert(o.mnemonic).second) << o.mnemonic;
        }
    EXPECT_EQ(op_find("here"), 1);
    EXPECT_EQ(op_find("return"), 253);
    EXPECT_EQ(op_find("nothing"), -1);
}

// The assembler's spelling of the operand kinds, against the same hand-written bytes.
TEST(OpcodeTable, TheAssemblerSpellsEveryOperandKind) {
    struct Case {
        const char* source;
        int op;
        const char* bytes;
    };
    const Case cases[] = {
        {"ifvar $2.0 eq 30 goto L", 67, "r2.0 m5:30 t12:100"},
        {"ifdist in 1 5 goto L", 45, "m7:1:5 t12:100"},
        {"ifheading out 10 350 goto L", 160, "m8:10:350 t12:100"},
        {"iftime 0.5 gosub L", 18, "f0.5 t252:100"},
        {"ifhit tail9", 22, "t9"},
        {"ifturn 90 180 notail", 207, "f90 f180 t255"},
        {"ifturn 90 180 call L L+20", 207, "f90 f180 t254:100:120"},
        {"ifanimend return", 17, "t253"},
        {"scale 255 2 1", 83, "b255 f2 f1"},
        {"scale #2", 83, "v#2"},
        {"scale $2.0", 83, "v2.0"},
        {"wait $0.2", 64, "v0.2"},
        {"fclr %5.6", 69, "g5.6"},
        {"wjump [1:L 3:L+20]", 94, "b2 b1 a100 b3 a120"},
        {"rjump []", 12, "b0"},
        {"jump L", 12, "b1 a100"},
        {"blowoff 0 [\"A\" \"B\"]", 129, "b0 b2 \"A\" \"B\""},
        {"vjump $2.0 [L L+20]", 182, "r2.0 b2 a100 a120"},
        {"pickalien ~ 1 \"XG\"", 245, "~ b1 \"XG\""},
        {"ifhitpart \"\" \"LEG\" goto L", 42, "\"\" \"LEG\" t12:100"},
        {"heading -30", 8, "s-30"},
        {"pathstop -2", 21, "w-2"},
        {"ifhitkind -4 goto L", 195, "c-4 t12:100"},
        {"op116 0xFF", 116, "i255"},
    };
    for (const Case& c : cases) {
        // The zero byte puts the command at offset 1, and the alignment puts L at 100 however long
        // the command is, as long as it ends before that. The expected bytes can therefore name
        // 100 for L and 120 for L+20.
        const std::string source = std::string(".raw\n.byte 0\n") + "        " + c.source + "\n.align 100\nL: end\n";
        const datakit::CmdAssembly a = datakit::assemble_commands(source, "T.CMI");
        ASSERT_TRUE(a.ok) << c.source << ": " << a.error;
        ASSERT_EQ(a.labels.at("L"), 100u);
        const Bytes want = case_bytes({c.op, c.bytes});
        // Skips the leading zero byte and compares just as many bytes as the case expects; the
        // padding up to L is not looked at.
        EXPECT_EQ(Bytes(a.body.begin() + 1, a.body.begin() + 1 + long(want.size())), want) << c.source;
    }
}

TEST(OpcodeTable, TheAssemblerRefusesWhatDoesNotFit) {
    struct Case {
        const char* source;
        const char* message;
    };
    const Case cases[] = {
        {"x: frobnicate 1", "unknown command frobnicate"},
        {"rank 256", "out of range"},
        {"set $2.0", "missing"},
        {"here 5", "too many operands"},
        {"jump nowhere", "no label nowhere"},
        {"ifhit", "missing"},
        {"ifhit notail", "needs a tail"},
        {"a: here\na: here", "label a twice"},
        {"print 0 \"unended", "string without its end"},
        {".init \"A$B\" i\ni: wait #1 | end", "waits or calls in its first block"},
        {".init \"A$B\" i\ni: ifhit gosub i | end", "waits or calls in its first block"},
    };
    // The messages are matched in part only, so the assembler may add more text around them.
    for (const Case& c : cases) {
        const datakit::CmdAssembly a = datakit::assemble_commands(c.source, "T.CMI");
        EXPECT_FALSE(a.ok) << c.source;
        EXPECT_THAT(a.error, testing::HasSubstr(c.message)) << c.source;
    }
    // What an init program may do after its first block, and what .permissive lets through.
    EXPECT_TRUE(datakit::assemble_commands(".init \"A$B\" i\ni: here | end | wait #1 | end", "T.CMI").ok);
    // The same init program that is refused above, let through by the directive in front of it.
    EXPECT_TRUE(datakit::assemble_commands(".permissive\n.init \"A$B\" i\ni: wait #1 | end", "T.CMI").ok);
}

}  // namespace
