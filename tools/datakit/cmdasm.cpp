/*
 * Turns a text source into the body of a command file and such a body back into text. The
 * assembler splits the source into statements, first takes the directives that fix the size of the
 * directories, then places code and data while noting labels, and last patches the addresses that
 * named labels. Both directions lean on the operand walk of aliens/opcodes.h: AsmWalker consumes
 * tokens and writes bytes, while the disassembler's sinks receive decoded operands. The
 * disassembler follows code from the directory entries, collects the spans it could decode and
 * prints the rest as .byte lines.
 */
#include "datakit/cmdasm.h"

#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <vector>

#include "aliens/opcodes.h"
#include "datakit/resources.h"

namespace datakit {

namespace {

constexpr uint32_t HEAD_SIZE = 16;
constexpr int DIRS = 4;

// Thrown through fail() from any depth of the assembler and caught in assemble_commands, which
// puts the current line number in front of the text.
struct AsmError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string& what) { throw AsmError(what); }

// ---- text ----

struct Statement {
    int line;
    std::vector<std::string> tokens;
};

// The cast matters: isalpha is undefined for a negative char, which bytes above 0x7F would be
// where char is signed.
bool is_ident_start(char c) { return std::isalpha(uint8_t(c)) || c == '_'; }
bool is_ident(const std::string& s) {
    if (s.empty() || !is_ident_start(s[0])) return false;
    for (char c : s)
        if (!std::isalnum(uint8_t(c)) && c != '_') return false;
    return true;
}

// Splits one line into statements of tokens; quoted strings stay whole with their quotes.
void split_line(const std::string& line, int number, std::vector<Statement>* out) {
    Statement st{number, {}};
    std::string tok;
    const auto flush = [&] {
        if (!tok.empty()) st.tokens.push_back(tok);
        tok.clear();
    };
    // "a: end | jump a ; x" gives the two statements {a:, end} and {jump, a}: a bar ends a
    // statement, a semicolon drops the rest of the line, and neither counts inside a string.
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            flush();
            tok = "\"";
            for (++i; i < line.size(); ++i) {
                tok += line[i];
                // The character behind a backslash is copied together with it, so an escaped quote
                // does not close the string. The escapes stay as written until unquote.
                if (line[i] == '\\' && i + 1 < line.size()) {
                    tok += line[++i];
                } else if (line[i] == '"') {
                    break;
                }
            }
            if (tok.size() < 2 || tok.back() != '"') fail("string without its end");
            flush();
        } else if (c == ';') {
            break;
        } else if (c == '|') {
            flush();
            out->push_back(st);
            st.tokens.clear();
        } else if (c == '[' || c == ']') {
            flush();
            st.tokens.push_back(std::string(1, c));
        } else if (std::isspace(uint8_t(c))) {
            flush();
        } else {
            tok += c;
        }
    }
    flush();
    // The last statement is added even when it has no tokens, as for an empty line, so users of
    // the list must test for that before reading tokens[0].
    out->push_back(st);
}

std::string unquote(const std::string& tok) {
    if (tok.size() < 2 || tok.front() != '"' || tok.back() != '"') fail("a string in quotes expected, not " + tok);
    std::string s;
    for (size_t i = 1; i + 1 < tok.size(); ++i) {
        if (tok[i] != '\\') {
            s += tok[i];
            continue;
        }
        const char e = tok[++i];
        // \x takes the two characters behind it, so "\x41b" becomes Ab; any other escaped
        // character stands for itself, which covers the quote and the backslash.
        if (e == 'x' && i + 2 < tok.size()) {
            s += char(std::strtol(tok.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            s += e;
        }
    }
    return s;
}

int64_t parse_int(const std::string& tok) {
    if (tok.empty()) fail("a number expected");
    const size_t digits = tok[0] == '-' || tok[0] == '+' ? 1 : 0;
    // The base is chosen by hand, since base 0 would read a leading zero as octal: 010 is ten
    // here. The sign is skipped for the test only; strtoll reads it again.
    const bool hex = tok.compare(digits, 2, "0x") == 0 || tok.compare(digits, 2, "0X") == 0;
    char* end = nullptr;
    const long long v = std::strtoll(tok.c_str(), &end, hex ? 16 : 10);
    if (*end) fail("not a number: " + tok);
    return v;
}

uint32_t parse_float_bits(const std::string& tok) {
    // ^ gives the bits themselves in hexadecimal, for values that decimal text cannot carry
    // exactly, such as a NaN with its payload. float_text writes this form.
    if (!tok.empty() && tok[0] == '^') return uint32_t(std::strtoul(tok.c_str() + 1, nullptr, 16));
    char* end = nullptr;
    const float v = std::strtof(tok.c_str(), &end);
    if (tok.empty() || *end) fail("not a number: " + tok);
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

void put_bytes_le(Bytes& out, uint32_t v, int n) {
    for (int k = 0; k < n; ++k) out.push_back(uint8_t(v >> (8 * k)));
}

// ---- the assembler ----

struct Fixup {
    // An index into Assembler::out, not an offset in the file; the directories' size is not part
    // of it.
    size_t at;
    std::string label;
    int64_t addend;
    int line;
};

struct DirEntry {
    std::string name;
    std::string target;  // an address expression
    int line;
};

// An .arena directive that names its two sounds and its program in place of a record's address.
// Its record is built behind all other bytes, and dir_index tells which arena entry then receives
// the record's offset.
struct AutoArena {
    size_t dir_index;
    std::string sound_a, sound_b, program;
    int line;
};

struct Assembler {
    Bytes out;  // the part behind the directories (or the whole file in raw mode)
    // The file offset of out[0]: head plus directories, or 0 in raw mode. It must be final before
    // the first label is placed, because labels store here().
    uint32_t base = 0;
    std::map<std::string, uint32_t> labels;
    std::vector<Fixup> fixups;
    std::vector<DirEntry> dirs[DIRS];
    std::vector<AutoArena> auto_arenas;
    // Left empty when the source gives no head; assemble_commands then derives one from the file
    // name.
    Bytes head;
    bool raw = false;
    // Skips check_inits, so init programs that wait or call are accepted.
    bool permissive = false;
    const std::map<std::string, Bytes>* blobs = nullptr;
    uint32_t min_size = 0;
    int line = 0;
    std::vector<std::string> init_targets;
    struct CodeAt {
        uint32_t at;
        int op;
        bool waits_or_calls;
    };
    std::vector<CodeAt> code;  // every command, in order, for the init refusal

    uint32_t here() const { return base + uint32_t(out.size()); }

    // An address: a label, label+N, label-N or a number.
    void address(const std::string& tok) {
        // The search starts at 1 so that a leading sign stays part of a number. "door+4" splits
        // into door and +4, while "-4" is not split and goes to parse_int.
        size_t cut = tok.find_first_of("+-", 1);
        const std::string name = tok.substr(0, cut);
        if (is_ident(name)) {
            const int64_t addend = cut == std::string::npos ? 0 : parse_int(tok.substr(cut));
            fixups.push_back({out.size(), name, addend, line});
            // Four zero bytes hold the place, since the label may be defined further down; the
            // fixup loop in assemble_commands overwrites them.
            put_bytes_le(out, 0, 4);
        } else {
            put_bytes_le(out, uint32_t(parse_int(tok)), 4);
        }
    }
};

void put_str(Bytes& out, const std::string& tok) {
    if (tok == "~") {
        // A lone zero byte stands for no text at all. It differs from the empty text "", which is
        // stored as the length 1 and a NUL.
        out.push_back(0);
        return;
    }
    const std::string s = unquote(tok);
    if (s.size() > 254) fail("a text of more than 254 bytes");
    // The length counts the NUL: "ab" becomes 3, a, b, 0. That is why 254 characters are the
    // limit, as one more would overflow the length byte.
    out.push_back(uint8_t(s.size() + 1));
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
}

// Reads a command's operands from its tokens, in the order of the table's walk.
struct AsmWalker {
    // op_walk calls the methods below in operand order; each takes its tokens and appends the
    // encoded bytes to as.out. Values are returned because the walk may need them to decide what
    // follows.
    Assembler& as;
    const std::vector<std::string>& toks;
    size_t next_tok = 1;
    std::string pending;  // the rest of a weighted entry "w:L"
    int list_depth = 0;
    bool calls = false;   // the command waits or calls

    // Errors leave the walker as exceptions, so a walk that is still running has had none.
    bool ok() const { return true; }
    const std::string& peek() const {
        // Past the last token a reference to this empty string is returned, so callers can compare
        // without a bounds check.
        static const std::string none;
        return pending.empty() ? (next_tok < toks.size() ? toks[next_tok] : none) : pending;
    }
    std::string take() {
        if (!pending.empty()) {
            std::string t = pending;
            pending.clear();
            return t;
        }
        if (next_tok >= toks.size()) fail("an operand is missing");
        std::string t = toks[next_tok++];
        // Inside a list "3:L0040" is handed out in two calls, first 3 and then L0040 from pending.
        // Quoted strings are left whole, since a colon in them is text.
        if (list_depth > 0 && t[0] != '"') {
            const size_t colon = t.find(':');
            if (colon != std::string::npos) {
                pending = t.substr(colon + 1);
                t = t.substr(0, colon);
            }
        }
        return t;
    }
    int32_t num(OpKind kind) {
        // Only the count is written here. The bracket is not consumed, as list_begin takes it.
        // Entries are counted as tokens, so [ 1:A 2:B ] has the count 2 although four operands
        // will be read from it.
        if (kind == OpKind::U8 && peek() == "[") {  // a list's count is its length
            int n = 0;
            size_t k = next_tok + 1;
            for (; k < toks.size() && toks[k] != "]"; ++k) ++n;
            if (k >= toks.size()) fail("a list without its ]");
            if (n > 255) fail("a list of more than 255 entries");
            as.out.push_back(uint8_t(n));
            return n;
        }
        const std::string t = take();
        const int64_t v = parse_int(t);
        struct Range {
            int width;
            int64_t lo, hi;
        };
        // Indexed by the numeric value of OpKind, so the rows must keep the order of that enum.
        // Signed kinds also accept the unsigned spelling of the same bits: 255 for I8 writes the
        // byte FF, as -1 does.
        static constexpr Range ranges[] = {{1, 0, 255},          {1, -128, 255},        {2, 0, 65535},
                                           {2, -32768, 65535},   {4, INT32_MIN, UINT32_MAX}, {4, 0, 0},
                                           {4, INT32_MIN, UINT32_MAX}};
        const Range& r = ranges[int(kind)];
        if (v < r.lo || v > r.hi) fail("out of range: " + t);
        put_bytes_le(as.out, uint32_t(v), r.width);
        // The walk gets the value with its sign, so an I8 written as 255 returns -1. For W16 only
        // the low 16 bits are returned, although the range check and the bytes written use the
        // whole number.
        if (kind == OpKind::I8) return int8_t(v);
        if (kind == OpKind::I16 || kind == OpKind::W16) return int16_t(v);
        return int32_t(v);
    }
    void f32() { put_bytes_le(as.out, parse_float_bits(take()), 4); }
    void addr(AddrRole) { as.address(take()); }
    StrRead str() {
        const std::string t = take();
        put_str(as.out, t);
        if (t == "~") return {true, true};
        const std::string s = unquote(t);
        // The pair tells whether the text is absent and whether it is empty. "~" counts as both,
        // and a text that starts with a NUL counts as empty.
        return {false, s.empty() || s[0] == 0};
    }
    void anim() { as.address(take()); }
    std::pair<int, int> bank_index(const std::string& t, char sigil) {
        const size_t dot = t.find('.');
        // Four characters are the shortest form: sigil, digit, dot, digit. "$3.12" gives bank 3
        // and index 12, each of which must fit in one byte.
        if (t.size() < 4 || t[0] != sigil || dot == std::string::npos)
            fail(std::string("expected ") + sigil + "bank.index, not " + t);
        const int64_t b = parse_int(t.substr(1, dot - 1)), i = parse_int(t.substr(dot + 1));
        if (b < 0 || b > 255 || i < 0 || i > 255) fail("out of range: " + t);
        return {int(b), int(i)};
    }
    // Encodes one of three forms: the bare escape number as a single byte, "#1.5" as the float
    // marker and four bytes, or "$3.12" as a bank byte and an index byte. Passing VALUE_BANK_FLOAT
    // as the escape means that there is none, which is how value() uses it.
    int value_or(uint8_t escape) {
        const std::string t = take();
        if (escape != VALUE_BANK_FLOAT && t == std::to_string(escape)) {
            as.out.push_back(escape);
            return escape;
        }
        if (!t.empty() && t[0] == '#') {
            as.out.push_back(VALUE_BANK_FLOAT);
            put_bytes_le(as.out, parse_float_bits(t.substr(1)), 4);
            return VALUE_BANK_FLOAT;
        }
        const auto [b, i] = bank_index(t, '$');
        // The first byte decides how the operand is read back. A variable in one of these banks
        // would be taken for a float or for the escape, so it is refused.
        if (b == VALUE_BANK_FLOAT || b == escape) fail("bank " + std::to_string(b) + " holds no variable here: " + t);
        as.out.push_back(uint8_t(b));
        as.out.push_back(uint8_t(i));
        return b;
    }
    int value() { return value_or(VALUE_BANK_FLOAT); }
    void pair(char sigil) {
        const auto [b, i] = bank_index(take(), sigil);
        as.out.push_back(uint8_t(b));
        as.out.push_back(uint8_t(i));
    }
    void var() { pair('$'); }
    void flag() { pair('%'); }
    void cmp() {
        static const char* const names[] = {nullptr, "lt", "gt", "le", "ge", "eq", "ne", "in", "out"};
        const std::string t = take();
        int kind = -1;
        for (int k = 1; k <= 8; ++k)
            if (t == names[k]) kind = k;
        // "cmp" with a number writes a kind byte that has no name, the form PrintSink gives for
        // kinds outside 1 to 8.
        if (kind < 0 && t.rfind("cmp", 0) == 0) kind = int(parse_int(t.substr(3)));
        if (kind < 0 || kind > 255) fail("not a comparison: " + t);
        as.out.push_back(uint8_t(kind));
        f32();
        // Kinds 7 and 8, in and out, compare against a range and carry a second float. PrintSink
        // tests the same two numbers.
        if (kind == 7 || kind == 8) f32();
    }
    int tail(bool none_allowed) {
        const std::string t = take();
        if (t == "goto" || t == "gosub") {
            calls = calls || t == "gosub";
            as.out.push_back(t == "goto" ? TAIL_GOTO : TAIL_GOSUB);
            as.address(take());
            // The kind byte was followed by one address of four bytes, so it now lies five bytes
            // before the end.
            return as.out[as.out.size() - 5];
        }
        if (t == "return") {
            as.out.push_back(TAIL_RETURN);
            return TAIL_RETURN;
        }
        if (t == "call") {
            calls = true;
            as.out.push_back(TAIL_CALL);
            as.address(take());
            as.address(take());
            return TAIL_CALL;
        }
        if (t == "notail") {
            if (!none_allowed) fail("this command needs a tail");
            as.out.push_back(TAIL_NONE);
            return TAIL_NONE;
        }
        if (t.rfind("tail", 0) == 0) {
            const int64_t k = parse_int(t.substr(4));
            // goto, gosub and call are followed by addresses, which this numeric form cannot
            // supply, so they must be written by name.
            if (k < 0 || k > 255 || k == TAIL_GOTO || k == TAIL_GOSUB || k == TAIL_CALL)
                fail("a tail kind with targets: " + t);
            as.out.push_back(uint8_t(k));
            return int(k);
        }
        fail("not a tail: " + t);
    }
    // The count is ignored because num() has already taken it from the tokens. Raising list_depth
    // is what makes take() split entries at the colon.
    void list_begin(int) {
        if (take() != "[") fail("a list in [ ] expected");
        ++list_depth;
    }
    void list_end() {
        --list_depth;
        // Something is left here when an entry was written as w:L but the list's layout read just
        // one operand from it.
        if (!pending.empty()) fail("a weighted entry without its label");
        if (take() != "]") fail("the list has more entries than its layout");
    }
};

void assemble_command(Assembler& as, const Statement& st) {
    // A copy, because jump is rewritten below. The walker keeps a reference to it, so it must live
    // until op_walk returns.
    std::vector<std::string> toks = st.tokens;
    if (toks[0] == "jump") {  // rjump with one entry
        if (toks.size() != 2) fail("jump takes one label");
        toks = {"rjump", "[", toks[1], "]"};
    }
    const std::string& m = toks[0];
    if (m == "end") {
        if (toks.size() != 1) fail("end takes nothing");
        as.code.push_back({as.here(), CMD_END, false});
        as.out.push_back(CMD_END);
        return;
    }
    int op = op_find(m.c_str());
    // "op" and a number names a command by its code, so op12 is 12. A real mnemonic beginning with
    // op wins, as the table is asked first.
    if (op < 0 && m.size() > 2 && m.rfind("op", 0) == 0) op = int(parse_int(m.substr(2)));
    if (op < 0 || op > 255) fail("unknown command " + m);
    const uint32_t at = as.here();
    as.out.push_back(uint8_t(op));
    AsmWalker w{as, toks, 1, {}, 0, false};
    op_walk(uint8_t(op), w);
    if (w.next_tok < toks.size()) fail("too many operands for " + m);
    // These four codes are marked whatever their operands are; for other commands the mark comes
    // from a gosub or call tail that the walker met.
    const bool calls = w.calls || op == 64 || op == 95 || op == 183 || op == 252;
    as.code.push_back({at, op, calls});
}

void directive(Assembler& as, const Statement& st) {
    const std::vector<std::string>& t = st.tokens;
    const std::string& d = t[0];
    // n counts the directive itself, so need(3) asks for two operands.
    const auto need = [&](size_t n) {
        if (t.size() != n) fail(d + " takes " + std::to_string(n - 1) + " operands");
    };
    static const char* const dir_names[] = {".main", ".type", ".init", ".arena"};
    for (int k = 0; k < DIRS; ++k)
        if (d == dir_names[k]) {
            if (k == 3 && t.size() == 5) {
                // The size is read before the entry is pushed on the next line, so it is the index
                // that entry will get. The entry's empty target marks it as waiting for its
                // record.
                as.auto_arenas.push_back({as.dirs[3].size(), unquote(t[2]), unquote(t[3]), t[4], st.line});
                as.dirs[3].push_back({unquote(t[1]), "", st.line});
                return;
            }
            need(3);
            const std::string name = unquote(t[1]);
            // directory_bytes stores the length plus one in a single byte.
            if (name.size() > 254) fail("a name of at most 254 bytes");
            as.dirs[k].push_back({name, t[2], st.line});
            if (k == 2) as.init_targets.push_back(t[2]);
            return;
        }
    if (d == ".head") {
        need(2);
        as.head = name_head(unquote(t[1]));
    } else if (d == ".headbytes") {
        // The directive and 16 values; a different number would shift the directories behind the
        // head.
        need(HEAD_SIZE + 1);
        as.head.clear();
        for (size_t k = 1; k < t.size(); ++k) as.head.push_back(uint8_t(parse_int(t[k])));
    } else if (d == ".raw") {
        if (!as.out.empty()) fail(".raw must come first");
        as.raw = true;
    } else if (d == ".permissive") {
        as.permissive = true;
    } else if (d == ".arenarec") {
        need(4);
        put_str(as.out, t[1]);
        put_str(as.out, t[2]);
        as.address(t[3]);
    } else if (d == ".byte" || d == ".u16" || d == ".u32" || d == ".i32") {
        const int width = d == ".byte" ? 1 : d == ".u16" ? 2 : 4;
        for (size_t k = 1; k < t.size(); ++k) {
            // Four-byte data may hold addresses. The addend is cut off before the test, so
            // "table+8" counts as a label, and address() then handles the whole expression.
            if (width == 4 && is_ident(t[k].substr(0, t[k].find_first_of("+-", 1)))) {
                as.address(t[k]);
                continue;
            }
            const int64_t v = parse_int(t[k]);
            // For .byte this allows -128 to 255 and for .u16 -32768 to 65535, so signed and
            // unsigned spellings both pass. Four-byte values are not checked and keep their low 32
            // bits.
            if (width < 4 && (v < -(int64_t(1) << (8 * width - 1)) || v >= (int64_t(1) << (8 * width))))
                fail("out of range: " + t[k]);
            put_bytes_le(as.out, uint32_t(v), width);
        }
    } else if (d == ".f32") {
        for (size_t k = 1; k < t.size(); ++k) put_bytes_le(as.out, parse_float_bits(t[k]), 4);
    } else if (d == ".str") {
        need(2);
        put_str(as.out, t[1]);
    } else if (d == ".cell") {
        need(2);
        const std::string name = unquote(t[1]);
        if (name.size() > 8) fail("an animation name of at most 8 characters");
        // A cell takes 12 bytes: a zero word and the name in a field of 8.
        put_bytes_le(as.out, 0, 4);
        put_name(as.out, name, 8);
    } else if (d == ".blob") {
        need(2);
        // Without blobs the iterator is a mere placeholder. The next line tests the pointer first,
        // so it is never compared.
        const auto it = as.blobs ? as.blobs->find(t[1]) : decltype(as.blobs->end()){};
        if (!as.blobs || it == as.blobs->end()) fail("no block named " + t[1]);
        as.out.insert(as.out.end(), it->second.begin(), it->second.end());
    } else if (d == ".align") {
        need(2);
        // Alignment is measured on the file offset, not on the position in out, so the directories
        // count too. At offset 30, ".align 4" adds two zeros.
        const int64_t n = parse_int(t[1]);
        if (n < 1 || n > 4096) fail("an alignment of 1 to 4096");
        while (as.here() % uint32_t(n)) as.out.push_back(0);
    } else if (d == ".pad") {
        need(2);
        // A minimum for the whole body, head and directories included, applied after all else is
        // placed. A longer body is not cut.
        as.min_size = uint32_t(parse_int(t[1]));
    } else {
        fail("unknown directive " + d);
    }
}

// Directives that shape the head and the directories, taken before any byte is placed.
bool first_pass_directive(const std::string& d) {
    for (const char* name : {".main", ".type", ".init", ".arena", ".head", ".headbytes", ".raw", ".permissive", ".pad"})
        if (d == name) return true;
    return false;
}

// Reads the same expressions as Assembler::address but needs the value at once, so it may run only
// after all labels are placed. A negative addend works through unsigned wrap-around: label-4 adds
// 0xFFFFFFFC.
uint32_t resolve(const Assembler& as, const std::string& expr) {
    const size_t cut = expr.find_first_of("+-", 1);
    const std::string name = expr.substr(0, cut);
    if (!is_ident(name)) return uint32_t(parse_int(expr));
    const auto it = as.labels.find(name);
    if (it == as.labels.end()) fail("no label " + name);
    return it->second + uint32_t(cut == std::string::npos ? 0 : parse_int(expr.substr(cut)));
}

// An init program's first block: no wait, no gosub.
void check_inits(const Assembler& as) {
    for (const std::string& target : as.init_targets) {
        // A target written as 0 names no program, so there is nothing to check.
        if (target == "0") continue;
        const uint32_t at = resolve(as, target);
        // Commands are appended as they are placed, so the list is sorted by address and the first
        // one at or behind the target can be found by a plain scan.
        size_t k = 0;
        while (k < as.code.size() && as.code[k].at < at) ++k;
        // The block ends at its end byte or at a command that leaves it for good.
        const auto block_ends = [](int op) { return op == CMD_END || op == 9 || op == 12 || op == 110 || op == 253; };
        for (; k < as.code.size(); ++k) {
            // Tested before the end of the block, so a command that both calls and ends the block
            // is still refused.
            if (as.code[k].waits_or_calls)
                fail("init program " + target + " waits or calls in its first block (only that block runs)");
            if (block_ends(as.code[k].op)) break;
        }
    }
}

// Writes the count and then, for each entry, a length byte, the name, a NUL and a zero word to be
// filled later. The words' positions are given from the start of the body: with start 16 and one
// entry "A" the word lies at 23 and the directory is 11 bytes long.
Bytes directory_bytes(const std::vector<DirEntry>& entries, std::vector<size_t>* offset_at, size_t start) {
    Bytes d;
    put_bytes_le(d, uint32_t(entries.size()), 4);
    for (const DirEntry& e : entries) {
        d.push_back(uint8_t(e.name.size() + 1));
        d.insert(d.end(), e.name.begin(), e.name.end());
        d.push_back(0);
        offset_at->push_back(start + d.size());
        put_bytes_le(d, 0, 4);
    }
    return d;
}

}  // namespace

CmdAssembly assemble_commands(const std::string& source, const std::string& file_name,
                              const std::map<std::string, Bytes>* blobs) {
    CmdAssembly result;
    Assembler as;
    as.blobs = blobs;
    try {
        std::vector<Statement> statements;
        size_t pos = 0;
        int number = 0;
        while (pos <= source.size()) {
            const size_t nl = source.find('\n', pos);
            const std::string line = source.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
            // Kept current in each loop of this function, as the catch blocks at the end report
            // it.
            as.line = ++number;
            split_line(line, number, &statements);
            if (nl == std::string::npos) break;
            pos = nl + 1;
        }
        // The directories come first in the file, so their size is found before any offset.
        for (const Statement& st : statements) {
            as.line = st.line;
            if (!st.tokens.empty() && first_pass_directive(st.tokens[0])) directive(as, st);
        }
        if (as.raw && (!as.dirs[0].empty() || !as.dirs[1].empty() || !as.dirs[2].empty() || !as.dirs[3].empty()))
            fail(".raw files have no directories");
        std::vector<size_t> slots[DIRS];
        Bytes dir_bytes[DIRS];
        uint32_t start = as.raw ? 0 : HEAD_SIZE;
        // The size depends on the names alone, so the directories can be built with zero offsets
        // before a single label is known. A raw file skips this and starts at 0.
        for (int k = 0; k < DIRS && !as.raw; ++k) {
            dir_bytes[k] = directory_bytes(as.dirs[k], &slots[k], start);
            start += uint32_t(dir_bytes[k].size());
        }
        as.base = start;
        for (const Statement& st : statements) {
            as.line = st.line;
            std::vector<std::string> toks = st.tokens;
            if (toks.empty()) continue;
            // A label may stand alone or in front of a command or directive in the same statement;
            // it is removed and the rest is handled as usual.
            if (toks[0].size() > 1 && toks[0].back() == ':' && is_ident(toks[0].substr(0, toks[0].size() - 1))) {
                const std::string name = toks[0].substr(0, toks[0].size() - 1);
                if (as.labels.count(name)) fail("label " + name + " twice");
                as.labels[name] = as.here();
                toks.erase(toks.begin());
                if (toks.empty()) continue;
            }
            const Statement s{st.line, toks};
            if (toks[0][0] == '.') {
                // These were carried out in the first pass; running them again would add their
                // directory entries twice.
                if (!first_pass_directive(toks[0])) directive(as, s);
            } else {
                assemble_command(as, s);
            }
        }
        std::vector<std::pair<size_t, uint32_t>> arena_records;
        // The records must be placed before the fixups are resolved, since address() may add a
        // fixup for the program's label.
        for (const AutoArena& a : as.auto_arenas) {
            as.line = a.line;
            arena_records.push_back({a.dir_index, as.here()});
            put_str(as.out, "\"" + a.sound_a + "\"");
            put_str(as.out, "\"" + a.sound_b + "\"");
            as.address(a.program);
        }
        for (const Fixup& f : as.fixups) {
            as.line = f.line;
            const auto it = as.labels.find(f.label);
            if (it == as.labels.end()) fail("no label " + f.label);
            const uint32_t v = it->second + uint32_t(f.addend);
            for (int k = 0; k < 4; ++k) as.out[f.at + size_t(k)] = uint8_t(v >> (8 * k));
        }
        // Needs the finished label table, so it cannot run while code is being placed.
        if (!as.permissive) check_inits(as);

        Bytes body;
        if (!as.raw) {
            // The head comes first and the directories follow in order, so at the top of each
            // round body.size() is the offset at which directory k starts.
            body = as.head.empty() ? name_head(file_name) : as.head;
            for (int k = 0; k < DIRS; ++k) {
                for (size_t i = 0; i < as.dirs[k].size(); ++i) {
                    as.line = as.dirs[k][i].line;
                    uint32_t v = 0;
                    if (k == 3 && as.dirs[k][i].target.empty()) {
                        for (const auto& [index, at] : arena_records)
                            if (index == i) v = at;
                    } else {
                        v = resolve(as, as.dirs[k][i].target);
                    }
                    const size_t slot = slots[k][i];
                    // The slot counts from the start of the body, so the bytes already in body are
                    // subtracted. With one entry "A" in the first directory, slot 23 less 16 is
                    // byte 7 of the directory.
                    for (int b = 0; b < 4; ++b) dir_bytes[k][slot - (body.size()) + b] = uint8_t(v >> (8 * b));
                }
                body.insert(body.end(), dir_bytes[k].begin(), dir_bytes[k].end());
            }
        }
        body.insert(body.end(), as.out.begin(), as.out.end());
        if (body.size() < as.min_size) body.resize(as.min_size, 0);
        result.body = std::move(body);
        result.labels = as.labels;
        result.ok = true;
    } catch (const AsmError& e) {
        result.error = "line " + std::to_string(as.line) + ": " + e.what();
    } catch (const std::exception& e) {
        // Library exceptions also end as an error text with a line number instead of leaving the
        // function.
        result.error = "line " + std::to_string(as.line) + ": " + e.what();
    }
    return result;
}

// ---- the disassembler ----

namespace {

// The counterpart of unquote. Bytes outside printable ASCII become \x and exactly two digits, so a
// digit that follows in the text is not drawn into the escape.
std::string quote(const uint8_t* p, size_t n) {
    std::string s = "\"";
    for (size_t i = 0; i < n; ++i) {
        const uint8_t c = p[i];
        if (c == '"' || c == '\\') {
            s += '\\';
            s += char(c);
        } else if (c >= 0x20 && c < 0x7F) {
            s += char(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            s += buf;
        }
    }
    return s + "\"";
}

std::string float_text(uint32_t bits) {
    float v;
    std::memcpy(&v, &bits, sizeof v);
    char buf[32];
    // Nine significant digits are enough to bring any finite float back. The result is still
    // parsed and compared by its bits; infinities, NaNs and any mismatch are written as ^ and
    // eight hex digits.
    std::snprintf(buf, sizeof buf, "%.9g", double(v));
    if (std::isfinite(v) && parse_float_bits(buf) == bits) return buf;
    std::snprintf(buf, sizeof buf, "^%08" PRIX32, bits);
    return buf;
}

struct Item {
    uint32_t at, end;
    int kind;  // 0 command, 1 end byte, 2 arena record
};

struct Disassembly {
    const Bytes& body;
    uint32_t size;
    uint32_t rest;  // the first byte behind the directories
    // Decoded spans by their start. They never overlap, because an item is entered only after
    // free_span has agreed.
    std::map<uint32_t, Item> items;
    std::set<uint32_t> referenced;
    std::vector<uint32_t> code_work;

    bool free_span(uint32_t at, uint32_t end) const {
        // Two neighbours decide: the first item starting behind at must not begin before end, and
        // the one starting at or before at must have ended. With an item over 20 to 25, the span
        // 22 to 24 fails on the second test.
        auto it = items.upper_bound(at);
        if (it != items.end() && it->first < end) return false;
        if (it != items.begin()) {
            --it;
            if (it->second.end > at) return false;
        }
        return true;
    }
    void reference(uint32_t at) {
        // Addresses in the head or the directories, or past the end, get no label, as no printed
        // line could carry it.
        if (at >= rest && at < size) referenced.insert(at);
    }
    void code(uint32_t at) {
        reference(at);
        if (at >= rest && at < size) code_work.push_back(at);
    }
    std::string label(uint32_t at) const {
        // A name is used only where a line can start. An address in the middle of a decoded
        // command has no such line and is printed as a plain number.
        if (items.count(at) || (referenced.count(at) && !inside_item(at))) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "L%04X", at);
            return buf;
        }
        return std::to_string(at);
    }
    bool inside_item(uint32_t at) const {
        auto it = items.upper_bound(at);
        if (it == items.begin()) return false;
        --it;
        return it->first < at && it->second.end > at;
    }
};

// Collects the code addresses of a command.
struct TargetSink {
    // Code addresses are queued to be decoded; others are merely marked, so that their bytes get a
    // label but are not taken for commands.
    Disassembly* d;
    void put(const Operand& o) {
        if (o.kind == OpKind::ADDR) {
            const auto role = AddrRole(o.bank);
            if (role == AddrRole::Code || role == AddrRole::CodeRaw) d->code(uint32_t(o.i));
            else d->reference(uint32_t(o.i));
        } else if (o.kind == OpKind::ANIM) {
            d->reference(uint32_t(o.i));
        } else if (o.kind == OpKind::TAIL) {
            if (o.bank == TAIL_GOTO || o.bank == TAIL_GOSUB) d->code(uint32_t(o.i));
            if (o.bank == TAIL_CALL) {
                d->code(uint32_t(o.i));
                d->code(uint32_t(o.j));
            }
        }
    }
    void list_begin(const Operand&) {}
    void list_end() {}
};

// The element addresses of the lists, which the walk does not hand over one by one.
struct ListTargets {
    Disassembly* d;
    uint8_t op;
    void put(const Operand& o) {
        TargetSink{d}.put(o);
        if (o.kind == OpKind::LIST && (op == 12 || op == 252 || op == 182 || op == 183 || op == 94 || op == 95)) {
            // Entries of 94 and 95 are a weight byte and an address, the other lists hold bare
            // addresses. The address is the last four bytes of an entry: for op 94 the second one
            // lies at o.at + 5 + 1.
            const uint32_t element = (op == 94 || op == 95) ? 5 : 4;
            for (int k = 0; k < o.i; ++k) d->code(op_le32(d->body.data() + o.at + uint32_t(k) * element + element - 4));
        }
    }
    void list_begin(const Operand& o) { put(o); }
    void list_end() {}
};

// Prints a command's operands.
struct PrintSink {
    const Disassembly* d;
    uint8_t op;
    std::vector<std::string> toks;
    std::vector<size_t> list_at;
    void put(const Operand& o) {
        const uint8_t* b = d->body.data();
        switch (o.kind) {
            case OpKind::U8: case OpKind::I8: case OpKind::U16: case OpKind::I16: case OpKind::I32:
                toks.push_back(std::to_string(o.i));
                break;
            case OpKind::W16: toks.push_back(std::to_string(o.j)); break;
            case OpKind::F32: toks.push_back(float_text(uint32_t(o.i))); break;
            case OpKind::ADDR: case OpKind::ANIM: toks.push_back(d->label(uint32_t(o.i))); break;
            case OpKind::STR:
                // The stored length counts the NUL, which is not printed.
                toks.push_back((o.str_flags & 1) ? "~" : quote(b + o.i, size_t(o.j) - 1));
                break;
            case OpKind::VALUE:
                if (o.str_flags & OP_VALUE_ESCAPE)
                    toks.push_back(std::to_string(o.bank));
                else if (o.bank == VALUE_BANK_FLOAT)
                    toks.push_back("#" + float_text(uint32_t(o.i)));
                else
                    toks.push_back("$" + std::to_string(o.bank) + "." + std::to_string(o.index));
                break;
            case OpKind::VAR: toks.push_back("$" + std::to_string(o.bank) + "." + std::to_string(o.index)); break;
            case OpKind::FLAG: toks.push_back("%" + std::to_string(o.bank) + "." + std::to_string(o.index)); break;
            case OpKind::CMP: {
                static const char* const names[] = {nullptr, "lt", "gt", "le", "ge", "eq", "ne", "in", "out"};
                uint32_t bits_a, bits_b;
                std::memcpy(&bits_a, &o.f, 4);
                std::memcpy(&bits_b, &o.g, 4);
                toks.push_back(o.bank >= 1 && o.bank <= 8 ? names[o.bank] : "cmp" + std::to_string(o.bank));
                toks.push_back(float_text(bits_a));
                if (o.bank == 7 || o.bank == 8) toks.push_back(float_text(bits_b));
                break;
            }
            case OpKind::TAIL:
                if (o.bank == TAIL_GOTO || o.bank == TAIL_GOSUB) {
                    toks.push_back(o.bank == TAIL_GOTO ? "goto" : "gosub");
                    toks.push_back(d->label(uint32_t(o.i)));
                } else if (o.bank == TAIL_RETURN) {
                    toks.push_back("return");
                } else if (o.bank == TAIL_CALL) {
                    toks.push_back("call");
                    toks.push_back(d->label(uint32_t(o.i)));
                    toks.push_back(d->label(uint32_t(o.j)));
                } else if (o.bank == TAIL_NONE && op == 207) {
                    toks.push_back("notail");
                } else {
                    toks.push_back("tail" + std::to_string(o.bank));
                }
                break;
            case OpKind::LIST: break;
        }
    }
    void list_begin(const Operand&) {
        toks.pop_back();  // the count is the list's length
        toks.push_back("[");
        // The position behind the bracket, so that list_end knows which tokens belong to this
        // list.
        list_at.push_back(toks.size());
    }
    void list_end() {
        const size_t from = list_at.back();
        list_at.pop_back();
        if (op == 94 || op == 95) {  // weight and label as one entry
            std::vector<std::string> joined;
            // 3 and L0040 become 3:L0040. The assembler counts tokens to find the list's length,
            // so a weight and its label must be one token.
            for (size_t k = from; k + 1 < toks.size(); k += 2) joined.push_back(toks[k] + ":" + toks[k + 1]);
            toks.resize(from);
            toks.insert(toks.end(), joined.begin(), joined.end());
        }
        toks.push_back("]");
    }
};

// A directory walk of the form the assembler writes; false when the body has another.
struct DirRead {
    std::string name;
    uint32_t target;
};
bool read_directories(const Bytes& body, std::vector<DirRead> dirs[DIRS], uint32_t* rest) {
    // 64 bits wide, so the sums in the bounds checks cannot wrap.
    uint64_t at = HEAD_SIZE;
    for (int k = 0; k < DIRS; ++k) {
        if (at + 4 > body.size()) return false;
        const int32_t count = int32_t(op_le32(body.data() + at));
        if (count < 0) return false;
        at += 4;
        for (int32_t i = 0; i < count; ++i) {
            if (at >= body.size()) return false;
            const uint32_t n = body[at];
            // The length includes the NUL, so the byte at + n must be zero, and the offset word
            // behind it must still fit. A huge count does no harm, as the loop stops with false at
            // the end of the body.
            if (n == 0 || at + 1 + n + 4 > body.size() || body[at + n] != 0) return false;
            dirs[k].push_back({std::string(reinterpret_cast<const char*>(body.data() + at + 1), n - 1),
                               op_le32(body.data() + at + 1 + n)});
            at += 1 + n + 4;
        }
    }
    *rest = uint32_t(at);
    return true;
}

void put_byte_lines(std::string& out, const Bytes& body, uint32_t from, uint32_t to) {
    while (from < to) {
        out += "        .byte";
        for (int k = 0; k < 16 && from < to; ++k, ++from) out += " " + std::to_string(body[from]);
        out += "\n";
    }
}

// Accepts two texts with length and NUL and an address word behind them, and sets *end only on
// success. A record with an absent text, a length of 0, is not accepted and stays raw bytes.
bool arena_record_at(const Bytes& body, uint32_t at, uint32_t* end) {
    uint64_t p = at;
    for (int k = 0; k < 2; ++k) {
        if (p >= body.size()) return false;
        const uint32_t n = body[p];
        if (n == 0 || p + 1 + n > body.size() || body[p + n] != 0) return false;
        p += 1 + n;
    }
    if (p + 4 > body.size()) return false;
    *end = uint32_t(p + 4);
    return true;
}

}  // namespace

std::string disassemble_commands(const Bytes& body) {
    std::string out = "; command file of " + std::to_string(body.size()) + " bytes\n";
    std::vector<DirRead> dirs[DIRS];
    uint32_t rest = 0;
    // Without readable directories there is no entry to start from, so the whole body is given as
    // bytes.
    if (body.size() < HEAD_SIZE || !read_directories(body, dirs, &rest)) {
        out += ".raw\n";
        put_byte_lines(out, body, 0, uint32_t(body.size()));
        return out;
    }
    Disassembly d{body, uint32_t(body.size()), rest, {}, {}, {}};
    // Entries of .main and .init point at code. The .type targets are only marked below, as their
    // bytes are not decoded as commands on the strength of that entry.
    for (int k : {0, 2}) for (const DirRead& e : dirs[k]) d.code(e.target);
    for (const DirRead& e : dirs[1]) d.reference(e.target);
    for (const DirRead& e : dirs[3]) {
        d.reference(e.target);
        uint32_t end = 0;
        if (e.target >= rest && arena_record_at(body, e.target, &end) && d.free_span(e.target, end)) {
            d.items[e.target] = {e.target, end, 2};
            // The record's last word is the address of the arena's program, which is followed as
            // code.
            d.code(op_le32(body.data() + end - 4));
        }
    }
    // Follow the code from every entry and every code address found on the way.
    while (!d.code_work.empty()) {
        uint32_t pc = d.code_work.back();
        d.code_work.pop_back();
        while (pc >= rest && pc < d.size) {
            auto found = d.items.find(pc);
            // This command was reached before, so what follows it has been walked or queued
            // already.
            if (found != d.items.end()) break;
            const uint8_t op = body[pc];
            if (op == CMD_END) {
                if (!d.free_span(pc, pc + 1)) break;
                d.items[pc] = {pc, pc + 1, 1};
                break;
            }
            // Codes without a mnemonic end the path, and their bytes come out as .byte lines.
            if (!op_table[op].mnemonic) break;
            uint8_t fault = 0;
            ListTargets targets{&d, op};
            OpNoSink none;
            // Decoded once without a sink to learn the end and the faults. Only a command that is
            // whole and overlaps no other is decoded again with its targets, so rejected bytes
            // leave no labels or queued addresses behind.
            const uint32_t end = op_decode(body.data(), d.size, pc + 1, op, none, &fault);
            if ((fault & (OP_FAULT_TRUNCATED | OP_FAULT_STRING)) || !d.free_span(pc, end)) break;
            op_decode(body.data(), d.size, pc + 1, op, targets, &fault);
            d.items[pc] = {pc, end, 0};
            // Nothing falls through these commands, so the bytes behind them count as code only if
            // something else leads there. check_inits ends a block at the same codes; keep the two
            // lists alike.
            if (op == 9 || op == 12 || op == 110 || op == 253) break;
            pc = end;
        }
    }

    const std::vector<uint8_t> head(body.begin(), body.begin() + HEAD_SIZE);
    size_t name_len = 0;
    while (name_len < HEAD_SIZE && head[name_len]) ++name_len;
    const std::string name(head.begin(), head.begin() + long(name_len));
    // The short form is used only if name_head rebuilds the same 16 bytes; a head with anything
    // else behind its name is listed byte by byte.
    if (name_len > 0 && name_head(name) == Bytes(head.begin(), head.end())) {
        out += ".head " + quote(head.data(), name_len) + "\n";
    } else {
        out += ".headbytes";
        for (uint8_t b : head) out += " " + std::to_string(b);
        out += "\n";
    }
    // Whatever the bytes hold is given back, init programs that wait among them.
    out += ".permissive\n";
    // Whatever the bytes hold is given back, init programs that wait among them.
    out += ".permissive\n";
    static const char* const dir_names[] = {".main", ".type", ".init", ".arena"};
    for (int k = 0; k < DIRS; ++k)
        for (const DirRead& e : dirs[k])
            out += std::string(dir_names[k]) + " " + quote(reinterpret_cast<const uint8_t*>(e.name.data()), e.name.size()) +
                   " " + d.label(e.target) + "\n";

    uint32_t at = rest;
    while (at < d.size) {
        auto it = d.items.find(at);
        if (it == d.items.end()) {
            // Raw bytes up to the next item or the next label.
            uint32_t to = at + 1;
            while (to < d.size && !d.items.count(to) && !d.referenced.count(to)) ++to;
            // The run stopped at this address because it is referenced, or it begins here, so the
            // label stands in front of its bytes.
            if (d.referenced.count(at)) out += d.label(at) + ":\n";
            put_byte_lines(out, body, at, to);
            at = to;
            continue;
        }
        const Item& item = it->second;
        std::string line = d.referenced.count(at) ? d.label(at) + ":" : "";
        while (line.size() < 8) line += ' ';
        if (item.kind == 1) {
            line += "end";
        } else if (item.kind == 2) {
            // a and b are the stored lengths, NUL included. With a = 3 the first text is the two
            // bytes from at + 1, and the second length lies at at + 4.
            const uint32_t a = body[at], b = body[at + 1 + a];
            line += ".arenarec " + quote(body.data() + at + 1, a - 1) + " " + quote(body.data() + at + 2 + a, b - 1) + " " +
                    d.label(op_le32(body.data() + item.end - 4));
        } else {
            const uint8_t op = body[at];
            PrintSink p{&d, op, {}, {}};
            uint8_t fault = 0;
            op_decode(body.data(), d.size, at + 1, op, p, &fault);
            // A list of one entry prints as [, label and ], three tokens; assemble_command turns
            // jump back into that list.
            if (op == 12 && p.toks.size() == 3) {
                line += "jump " + p.toks[1];
            } else {
                line += op_table[op].mnemonic;
                for (const std::string& t : p.toks) line += " " + t;
            }
        }
        out += line + "\n";
        at = item.end;
    }
    return out;
}

int run_disassembler(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "datakit: cannot read %s\n", path.c_str());
        return 1;
    }
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A command file is its body behind a size word; anything else is shown whole.
    if (file.size() >= 4 && op_le32(file.data()) == file.size() - 4) {
        // The size word is stripped, since offsets inside the file count from the start of the
        // body.
        std::fputs(disassemble_commands(Bytes(file.begin() + 4, file.end())).c_str(), stdout);
    } else {
        std::fputs("; not a size word and its body: the whole file as a body\n", stdout);
        std::fputs(disassemble_commands(file).c_str(), stdout);
    }
    return 0;
}

int run_assembler(const std::string& source_path, const std::string& out_path) {
    std::ifstream in(source_path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "datakit: cannot read %s\n", source_path.c_str());
        return 1;
    }
    const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The demo's model and animation blocks may be placed by name.
    const std::map<std::string, Bytes> blobs = demo_command_blobs();
    // The output's base name goes into the head when the source sets none, so the same source
    // written under another name can give a different file.
    const CmdAssembly a = assemble_commands(source, base_name(out_path), &blobs);
    if (!a.ok) {
        std::fprintf(stderr, "%s: %s\n", source_path.c_str(), a.error.c_str());
        return 1;
    }
    if (!write_blob(out_path, a.body)) {
        std::fprintf(stderr, "datakit: cannot write %s\n", out_path.c_str());
        return 1;
    }
    return 0;
}

}  // namespace datakit
