// The commands of the level programs: one table of every opcode (mnemonic, operand layout,
// whether it is a condition) and the one walk over a command's operands that the
// interpreter, the data kit's assembler and its disassembler all use, so that the three
// can never disagree on where a command ends.
//
// A layout is a string of operand letters:
//   b u8   c i8   h u16   s i16   i i32   f f32   w word16 (4 bytes, the low 16 used)
//   a code address (0 none)      A code address taken without the 0 test
//   p path address (0 none)      P path address taken without the 0 test
//   t str   n anim   v value   r var   g flag   m cmp   T branch tail
//   *x  the element x (a letter or a group in parentheses) as many times as the u8 before
// Commands whose operands depend on values read before them have no string; their walk
// is written out in op_walk.  Both forms go through the same walker calls.
//
// Header only: the data kit compiles it without the game's libraries.
#pragma once

#include <cstdint>
#include <cstring>

enum class OpKind : uint8_t { U8, I8, U16, I16, I32, F32, W16, ADDR, STR, ANIM, VALUE, VAR, FLAG, CMP, TAIL, LIST };
enum class AddrRole : uint8_t { Code, CodeRaw, Path, PathRaw };

constexpr uint8_t CMD_END = 255;           // the end byte of a block
constexpr int CMD_MAX_PER_CALL = 1000;     // commands one call may run
enum : uint8_t {                           // branch tail kinds
    TAIL_GOTO = 12,
    TAIL_GOSUB = 252,
    TAIL_RETURN = 253,
    TAIL_CALL = 254,  // gosub T when true, gosub F when false
    TAIL_NONE = 255,  // only where a command allows no tail (207)
};
constexpr uint8_t VALUE_BANK_FLOAT = 3;    // a value operand that holds its number

struct OpInfo {
    const char* mnemonic;  // null: no command has this opcode
    const char* layout;    // null: written out in op_walk
    uint8_t condition;     // 1: reads a tail and branches on a test
};

// clang-format off
inline constexpr OpInfo op_table[256] = {
    /*0*/ {nullptr, nullptr, 0},
    /*1*/ {"here", "", 0},            {"path", nullptr, 0},         {"playonce", "n", 0},
    /*4*/ {"order", nullptr, 0},      {"zoomto", "f", 0},           {"motion6", "", 0},
    /*7*/ {nullptr, nullptr, 0},      {"heading", "s", 0},          {"stop", "", 0},
    /*10*/ {"ifcommanded", "tbT", 1}, {"rank", "b", 0},             {"rjump", "b*a", 0},
    /*13*/ {"ifdevkey", "T", 1},      {"ifsees", "hbT", 1},         {"alarm", "", 0},
    /*16*/ {"health", "h", 0},        {"ifanimend", "T", 1},        {"iftime", "fT", 1},
    /*19*/ {"animdone", "", 0},       {"nopath", "", 0},            {"pathstop", "w", 0},
    /*22*/ {"ifhit", "T", 1},         {"wobble", "b", 0},           {"cue", "bt", 0},
    /*25*/ {"deathsound", "t", 0},    {"hitsound", "t", 0},         {"ifalarm", "T", 1},
    /*28*/ {"projpath", "p", 0},      {"chain", "bta", 0},          {nullptr, nullptr, 0},
    /*31*/ {"hide", "b*t", 0},        {"show", "b*t", 0},           {"ifpathat", "iT", 1},
    /*34*/ {"ifnoleader", "T", 1},    {"collides", "b", 0},         {"walker", "b", 0},
    /*37*/ {"ifground", "T", 1},      {"ifvz", "mT", 1},            {"drive", "v", 0},
    /*40*/ {"turn", "v", 0},          {"platform", "b", 0},         {"ifhitpart", nullptr, 1},
    /*43*/ {"movenear", "ff", 0},     {"ifnomotion", "T", 1},       {"ifdist", "mT", 1},
    /*46*/ {"ifcovernear", "T", 1},   {"ifchance", "fT", 1},        {"ifevery", "fT", 1},
    /*49*/ {"freefollowers", "bT", 1}, {"maxspeed", "v", 0},        {"accel", "v", 0},
    /*52*/ {"decel", "v", 0},         {"speed", "v", 0},            {"ifdestdist", "mT", 1},
    /*55*/ {"gravity", "v", 0},       {"hurt", "s", 0},             {"ifnotsees", "hbT", 1},
    /*58*/ {"animrate", "v", 0},      {"loopanim", "n", 0},         {"face", "", 0},
    /*61*/ {"bullet", nullptr, 0},    {"ifangle", "mT", 1},         {"solid", "b", 0},
    /*64*/ {"wait", "v", 0},          {"set", "rf", 0},             {"add", "rf", 0},
    /*67*/ {"ifvar", "rmT", 1},       {"fset", "g", 0},             {"fclr", "g", 0},
    /*70*/ {"ftoggle", "g", 0},       {"ifflag", "gT", 1},          {"ifnotflag", "gT", 1},
    /*73*/ {"ranklimit", "b", 0},     {"attach", "bbt", 0},         {"nomotion", "", 0},
    /*76*/ {"deathprog", "a", 0},     {"print", "bt", 0},           {"moveto", "fff", 0},
    /*79*/ {"position", "fff", 0},    {"push", "fff", 0},           {"hitpush", "bv", 0},
    /*82*/ {"friction", "v", 0},      {"scale", nullptr, 0},        {"zoffset", "v", 0},
    /*85*/ {"rollball", "b", 0},      {"spawn", "fffta", 0},        {"ifseen", "hhbT", 1},
    /*88*/ {"cruise", "b", 0},        {"sound", nullptr, 0},        {"matframe", "tf", 0},
    /*91*/ {"pathspeed", "v", 0},     {"ifframe", "hT", 1},         {"pull", "ffff", 0},
    /*94*/ {"wjump", "b*(ba)", 0},    {"wgosub", "b*(ba)", 0},      {"ifheroxy", "ffffT", 1},
    /*97*/ {"allowroll", "b", 0},     {"group", "bb", 0},           {"grouphit", "bba", 0},
    /*100*/ {"bspshow", "t", 0},      {"facepitch", "", 0},         {"ifnopath", "T", 1},
    /*103*/ {"ifherobox", "ffffffT", 1}, {"aim", "f", 0},           {"aimnear", "fffff", 0},
    /*106*/ {"kind770", "f", 0},      {"loopsound", "t", 0},        {"iftouch", "T", 1},
    /*109*/ {"hurthero", "b", 0},     {"remove", "", 0},            {"id", "w", 0},
    /*112*/ {"teleport", "tffff", 0}, {"spawnrel", "fffta", 0},     {"ifsniperplat", "T", 1},
    /*115*/ {"ifwall", "ffT", 1},     {"setflags", "i", 0},         {"clrflags", "i", 0},
    /*118*/ {"holdframe", "w", 0},    {"ifcount", "tmT", 1},        {"pitch", "f", 0},
    /*121*/ {"ifdrop", "fT", 1},      {"pitchto", "ff", 0},         {"ifaway", "T", 1},
    /*124*/ {"pathheading", "f", 0},  {"dropstack", "", 0},         {"aimpitch", "", 0},
    /*127*/ {"ifhealth", "mT", 1},    {"jet", "tbb", 0},            {"blowoff", "bb*t", 0},
    /*130*/ {"decal", "", 0},         {"endlevel", "b", 0},         {"bubble", nullptr, 0},
    /*133*/ {"matanim", "tbf", 0},    {"rollrate", "v", 0},         {"shake", "f", 0},
    /*136*/ {"particles", "bffffbffff", 0}, {"shatter", "bfff", 0}, {"shatterdir", "bfffffffff", 0},
    /*139*/ {"shatterat", "bffffff", 0}, {"groupcolour", "bs", 0},  {"lightfade", "bbbbbf", 0},
    /*142*/ {"fan", "btbbf", 0},      {"fanoff", "t", 0},           {"fanbox", "tffffffbbf", 0},
    /*145*/ {"fanpower", "tff", 0},   {"conveyor", "btffffff", 0},  {"fanoff2", "t", 0},
    /*148*/ {"fanpower2", "tff", 0},  {"makedoor", "ffffitta", 0},  {"dooranims", "nn", 0},
    /*151*/ {"doorsounds", "tttt", 0}, {"doorstate", "i", 0},       {"radius", "f", 0},
    /*154*/ {"waitframe", "s", 0},    {"iftimev", "vT", 1},         {"spawnat", "bta", 0},
    /*157*/ {"fling", "tif", 0},      {"areadamage", nullptr, 0},   {"makebox", nullptr, 0},
    /*160*/ {"ifheading", "mT", 1},   {"spawnbox", "fffta", 0},     {"grouphits", "bs", 0},
    /*163*/ {"ifgroup", "bmT", 1},    {"pathbyhero", nullptr, 0},   {"ifnospecial", "T", 1},
    /*166*/ {"ifspecialseen", "T", 1}, {"dodgespecial", "f", 0},    {"groupreact", "bb", 0},
    /*169*/ {"ballradius", "v", 0},   {"herothrust", "f", 0},       {"ifridden", "T", 1},
    /*172*/ {"sprite", nullptr, 0},   {"teleportrel", nullptr, 0},  {"ifammo", "bmT", 1},
    /*175*/ {"ifitem", "bmT", 1},     {"ifcollecting", "T", 1},     {"blastreach", "v", 0},
    /*178*/ {"blast", nullptr, 0},    {"spawnlinked", "ta", 0},     {"tolinked", nullptr, 0},
    /*181*/ {"bossbar", nullptr, 0},  {"vjump", "rb*a", 0},         {"vgosub", "rb*a", 0},
    /*184*/ {"die", "fff", 0},        {"ifspeed", "mT", 1},         {"stride", "bf", 0},
    /*187*/ {"scatter", "ff", 0},     {"ifdistxy", "mT", 1},        {"leap", nullptr, 0},
    /*190*/ {"fanhero", "bt", 0},     {"ifheroaxis", "bmT", 1},     {"ifslope", "ffffT", 1},
    /*193*/ {"faceby", nullptr, 0},   {"floorgroups", "bbbbb", 0},  {"ifhitkind", "cT", 1},
    /*196*/ {"campitch", "v", 0},     {"ifcoverfar", "T", 1},       {"kindprog", "tbif", 0},
    /*199*/ {"pathside", "v", 0},     {"ifmoveto", "ffffT", 1},     {"drivedir", "ff", 0},
    /*202*/ {"sky", "c", 0},          {"camtilt", nullptr, 0},      {"unoverlap", "", 0},
    /*205*/ {"invulnerable", "b", 0}, {"pathspawn", "pfta", 0},     {"ifturn", nullptr, 1},
    /*208*/ {"ifhidden", "tT", 1},    {"ifplatbelow", "T", 1},      {"areascale", "v", 0},
    /*211*/ {"stopvel", "", 0},       {"ifblast", "T", 1},          {"iflinkdist", "mT", 1},
    /*214*/ {"iflinkangle", "mT", 1}, {"flash", "v", 0},            {"addrate", "rf", 0},
    /*217*/ {"stat", "bi", 0},        {"pitch2", "f", 0},           {"ifaimlane", "ffT", 1},
    /*220*/ {"randomspot", "fff", 0}, {"ifpatrol", "bT", 1},        {"ifcmds", "mT", 1},
    /*223*/ {"preload", "t", 0},      {"slidezone", nullptr, 0},    {"iffloor", "T", 1},
    /*226*/ {"pendulum", "fffff", 0}, {"dodge", "AA", 0},           {"pair", nullptr, 0},
    /*229*/ {"ifjump", "fT", 1},      {"spawnid", "ffffita", 0},    {"ifdetoured", "T", 1},
    /*232*/ {"ifblowoff", "bT", 1},   {"ifplaying", "tT", 1},       {"ifsangle", "mT", 1},
    /*235*/ {"aimturn", "ffff", 0},   {"ifnofloor", "fffT", 1},     {"ifinbox", "ffffffT", 1},
    /*238*/ {"ifaxis", "bmT", 1},     {"region", "ffffff", 0},      {"hurtamount", "b", 0},
    /*241*/ {"ifherohealth", "mT", 1}, {"beam", nullptr, 0},        {"ifpointsees", "bsT", 1},
    /*244*/ {"hurtcool", "bf", 0},    {"pickalien", nullptr, 0},    {"turnlinked", "bf", 0},
    /*247*/ {"message", "btf", 0},    {"knock", nullptr, 0},        {"ifvoice", nullptr, 1},
    /*250*/ {"ifinarea", nullptr, 1}, {"kind", "b", 0},             {"rgosub", "b*a", 0},
    /*253*/ {"return", "", 0},        {nullptr, nullptr, 0},        {nullptr, nullptr, 0},
};
// clang-format on

constexpr int op_count_commands() {
    int n = 0;
    for (const OpInfo& o : op_table) n += o.mnemonic != nullptr;
    return n;
}
constexpr int op_count_conditions() {
    int n = 0;
    for (const OpInfo& o : op_table) n += o.condition;
    return n;
}
static_assert(op_count_commands() == 251);
static_assert(op_count_conditions() == 74);

// What a str read found.
struct StrRead {
    bool zero_length;  // the length byte was 0: no text bytes follow
    bool empty;        // no text (length 0, or only the NUL)
};

// The operands of one command in the order the walker reads them.  The walker W has:
//   int32_t num(OpKind)    integer kinds, the value read
//   void f32(); void addr(AddrRole); StrRead str(); void anim();
//   int value()            the bank byte
//   int value_or(uint8_t)  a bank byte that, when it equals the given byte, ends the value
//   void var(); void flag(); void cmp();
//   int tail(bool none_allowed)   the kind byte; 255 ends it when none_allowed
//   void list_begin(int n); void list_end();
//   bool ok()              false once a read failed (the rest of the walk reads nothing)
namespace op_detail {

// The layout text after one element, without walking it.
constexpr const char* walk_element_skip(const char* s) {
    if (*s != '(') return s + 1;
    while (*s && *s != ')') ++s;
    return *s ? s + 1 : s;
}

template <typename W>
const char* walk_element(const char* s, W& w, int32_t* last_count);

template <typename W>
const char* walk_one(const char* s, W& w, int32_t* last_count) {
    switch (*s) {
        case 'b': *last_count = w.num(OpKind::U8); break;
        case 'c': w.num(OpKind::I8); break;
        case 'h': w.num(OpKind::U16); break;
        case 's': w.num(OpKind::I16); break;
        case 'i': w.num(OpKind::I32); break;
        case 'w': w.num(OpKind::W16); break;
        case 'f': w.f32(); break;
        case 'a': w.addr(AddrRole::Code); break;
        case 'A': w.addr(AddrRole::CodeRaw); break;
        case 'p': w.addr(AddrRole::Path); break;
        case 'P': w.addr(AddrRole::PathRaw); break;
        case 't': w.str(); break;
        case 'n': w.anim(); break;
        case 'v': w.value(); break;
        case 'r': w.var(); break;
        case 'g': w.flag(); break;
        case 'm': w.cmp(); break;
        case 'T': w.tail(false); break;
        case '*': {
            const int32_t n = *last_count;
            const char* element = s + 1;
            const char* after = element;
            w.list_begin(n);
            for (int32_t k = 0; k < n && w.ok(); ++k) after = walk_element(element, w, last_count);
            if (n <= 0 || !w.ok()) after = walk_element_skip(element);
            w.list_end();
            return after;
        }
        default: break;
    }
    return s + 1;
}

template <typename W>
const char* walk_element(const char* s, W& w, int32_t* last_count) {
    if (*s != '(') return walk_one(s, w, last_count);
    ++s;
    while (*s && *s != ')') s = walk_one(s, w, last_count);
    return *s ? s + 1 : s;
}

template <typename W>
void f32s(W& w, int n) {
    for (int k = 0; k < n; ++k) w.f32();
}

}  // namespace op_detail

template <typename W>
void op_walk(uint8_t op, W& w) {
    using op_detail::f32s;
    const OpInfo& info = op_table[op];
    if (!info.mnemonic) return;
    if (info.layout) {
        int32_t last = 0;
        for (const char* s = info.layout; *s && w.ok();) s = op_detail::walk_element(s, w, &last);
        return;
    }
    switch (op) {
        case 2:  // path, flag bytes, start; an offset unless relative
            w.addr(AddrRole::PathRaw);
            w.num(OpKind::U8);
            w.num(OpKind::U8);
            w.num(OpKind::U16);
            if (w.num(OpKind::U8) == 0) f32s(w, 3);
            break;
        case 4: {  // action and its target, selector, then what the selector compares
            const int32_t action = w.num(OpKind::U8);
            if (action == 7)
                w.tail(false);
            else if (action == 43)
                f32s(w, 2);
            const int32_t selector = w.num(OpKind::U8);
            if (selector == 6 || selector == 10) w.f32();
            if (selector == 2 || (selector >= 4 && selector <= 7) || selector == 10) w.str();
            if (selector == 5) w.num(OpKind::I32);
            break;
        }
        case 42:  // an empty part name is followed by the one used
            if (w.str().empty) w.str();
            w.tail(false);
            break;
        case 61:  // mode 0 starts at an attachment point, others at a named part
            if (w.num(OpKind::U8) == 0)
                w.num(OpKind::U8);
            else
                w.str();
            w.str();
            w.addr(AddrRole::Code);
            break;
        case 83:  // a value, or 255 then target and rate
            if (w.value_or(255) == 255) f32s(w, 2);
            break;
        case 89: {  // where the sound plays from, then its name
            const int32_t m = w.num(OpKind::U8);
            if (m & 0x10)
                f32s(w, 3);
            else if (m & 0x20)
                w.num(OpKind::U8);
            else if (m & 0x40)
                f32s(w, 3);
            w.str();
            break;
        }
        case 132:  // chance, attachment point; 255 gives the point itself
            w.num(OpKind::U8);
            if (w.num(OpKind::U8) == 255) f32s(w, 3);
            break;
        case 158:  // targets, damage, options; option 0x02 adds a program
            w.num(OpKind::U8);
            w.num(OpKind::U16);
            if (w.num(OpKind::I32) & 0x02) w.addr(AddrRole::CodeRaw);
            break;
        case 159: {  // modes 1 and 2 give a point; sizes, model name, program
            const int32_t mode = w.num(OpKind::U8);
            if (mode == 1 || mode == 2) f32s(w, 3);
            f32s(w, 3);
            w.str();
            w.addr(AddrRole::Code);
            break;
        }
        case 164:  // four speeds when on
            if (w.num(OpKind::U8)) f32s(w, 4);
            break;
        case 172:  // mode 3 an attachment point, others a point; then the size
            if (w.num(OpKind::U8) == 3)
                w.num(OpKind::U8);
            else
                f32s(w, 3);
            w.f32();
            break;
        case 173:  // an empty first name is followed by a name, an offset and a turn
            if (w.str().empty) {
                w.str();
                f32s(w, 4);
            }
            break;
        case 178:  // as 172, then damage, radius and classes
            if (w.num(OpKind::U8) == 3)
                w.num(OpKind::U8);
            else
                f32s(w, 3);
            f32s(w, 3);
            w.num(OpKind::U8);
            break;
        case 180:  // an offset when on
            if (w.num(OpKind::U8)) f32s(w, 3);
            break;
        case 181: {  // mode 0 a group, mode 1 a variable and its range; other modes nothing
            const int32_t mode = w.num(OpKind::U8);
            if (mode == 0) {
                w.num(OpKind::U8);
                w.num(OpKind::I32);
            } else if (mode == 1) {
                w.num(OpKind::U8);
                f32s(w, 2);
                w.num(OpKind::I32);
            }
            break;
        }
        case 189: {  // mode 0 the most speed and a height, mode 1 the most speed
            const int32_t mode = w.num(OpKind::U8);
            if (mode == 0)
                f32s(w, 2);
            else if (mode == 1)
                w.f32();
            break;
        }
        case 193:  // mode 3 names a type
            if (w.num(OpKind::U8) == 3) w.str();
            break;
        case 203:  // mode 1 gives a height
            if (w.num(OpKind::U8) == 1) w.f32();
            break;
        case 207:  // rate and angle, then a tail or 255 for none
            f32s(w, 2);
            w.tail(true);
            break;
        case 224:  // heading and speed when on
            if (w.num(OpKind::U8)) f32s(w, 2);
            break;
        case 228:  // an empty type name is followed by a byte
            if (w.str().empty) w.num(OpKind::U8);
            break;
        case 242:  // twelve floats when on
            if (w.num(OpKind::U8)) f32s(w, 12);
            break;
        case 245:  // a type name, or the length byte 0, a mode and the name
            if (w.str().zero_length) {
                w.num(OpKind::U8);
                w.str();
            }
            break;
        case 248: {  // mode, a, then b and c for mode 0, else c
            const int32_t mode = w.num(OpKind::U8);
            w.f32();
            f32s(w, mode == 0 ? 2 : 1);
            break;
        }
        case 249: {  // mode, the tail, then for mode 1 the sound's name
            const int32_t mode = w.num(OpKind::U8);
            w.tail(false);
            if (mode == 1) w.str();
            break;
        }
        case 250: {  // select (255: a type name), dimensions, the area, the tail
            if (w.num(OpKind::U8) == 255) w.str();
            const int32_t dims = w.num(OpKind::U8);
            f32s(w, dims == 2 ? 4 : 6);
            w.tail(false);
            break;
        }
        default: break;
    }
}

// ---- decoding from bytes ----

enum : uint8_t {  // OpReader::fault bits
    OP_FAULT_TRUNCATED = 0x1,  // an operand runs past the end of the bytes
    OP_FAULT_STRING = 0x2,     // a str whose last byte is not its NUL
    OP_FAULT_ADDRESS = 0x4,    // an address outside the bytes (or 0 where 0 is not allowed)
};

// One operand as read.  Integer kinds, addresses and the tail's T go in i; the tail's F in j;
// floats in f (cmp: bound A, and B in g); a value or var or flag its bank and index; a str
// the offset of its text in i and its length byte in j; a list its count in i.
struct Operand {
    uint32_t at;  // offset of the operand's first byte
    int32_t i;
    int32_t j;
    float f;
    float g;
    OpKind kind;
    uint8_t bank;  // value, var, flag: the bank; cmp: its kind; tail: its kind
    uint8_t index;
    uint8_t str_flags;  // str: bit 0 length byte 0, bit 1 empty text; value: OP_VALUE_ESCAPE
};
constexpr uint8_t OP_VALUE_ESCAPE = 0x4;  // a value_or whose bank byte was the escape

inline uint32_t op_le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline float op_bits_float(uint32_t bits) {
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// A walker over the bytes of a body of size bytes from pc, handing each operand to the sink
// (put, list_begin, list_end).  Addresses are checked against the size: 0 < a < size, with
// 0 allowed for "none" where the operand allows it; an anim cell needs its first word.
template <typename Sink>
struct OpReader {
    const uint8_t* body;
    uint32_t size;
    uint32_t pc;
    Sink* sink;
    uint8_t fault = 0;

    bool ok() const { return !(fault & OP_FAULT_TRUNCATED); }
    bool need(uint32_t n) {
        if (fault & OP_FAULT_TRUNCATED) return false;
        if (uint64_t(pc) + n > size) {
            fault |= OP_FAULT_TRUNCATED;
            pc = size;
            return false;
        }
        return true;
    }
    Operand start(OpKind kind) {
        Operand o{};
        o.at = pc;
        o.kind = kind;
        return o;
    }
    int32_t num(OpKind kind) {
        static constexpr uint8_t width[] = {1, 1, 2, 2, 4, 4, 4};
        const uint32_t n = width[int(kind)];
        Operand o = start(kind);
        if (!need(n)) return 0;
        const uint8_t* p = body + pc;
        switch (kind) {
            case OpKind::U8: o.i = p[0]; break;
            case OpKind::I8: o.i = int8_t(p[0]); break;
            case OpKind::U16: o.i = uint16_t(p[0] | p[1] << 8); break;
            case OpKind::I16: o.i = int16_t(uint16_t(p[0] | p[1] << 8)); break;
            case OpKind::W16: o.i = int16_t(uint16_t(p[0] | p[1] << 8)); o.j = int32_t(op_le32(p)); break;
            default: o.i = int32_t(op_le32(p)); break;
        }
        pc += n;
        sink->put(o);
        return o.i;
    }
    float read_f32() {
        if (!need(4)) return 0.0f;
        const float v = op_bits_float(op_le32(body + pc));
        pc += 4;
        return v;
    }
    void f32() {
        Operand o = start(OpKind::F32);
        o.f = read_f32();
        o.i = ok() ? int32_t(op_le32(body + o.at)) : 0;
        if (ok()) sink->put(o);
    }
    bool address_fits(uint32_t v, bool zero_allowed) const { return v == 0 ? zero_allowed : v < size; }
    void addr(AddrRole role) {
        Operand o = start(OpKind::ADDR);
        if (!need(4)) return;
        o.i = int32_t(op_le32(body + pc));
        o.bank = uint8_t(role);
        pc += 4;
        if (!address_fits(uint32_t(o.i), role == AddrRole::Code || role == AddrRole::Path)) fault |= OP_FAULT_ADDRESS;
        sink->put(o);
    }
    StrRead str() {
        Operand o = start(OpKind::STR);
        if (!need(1)) return {false, true};
        const uint32_t n = body[pc++];
        o.i = int32_t(pc);
        o.j = int32_t(n);
        StrRead r{n == 0, n <= 1};
        if (n > 0) {
            if (!need(n)) return r;
            if (body[pc + n - 1] != 0) fault |= OP_FAULT_STRING;
            r.empty = r.empty || body[pc] == 0;
            pc += n;
        }
        o.str_flags = uint8_t((r.zero_length ? 1 : 0) | (r.empty ? 2 : 0));
        sink->put(o);
        return r;
    }
    void anim() {
        Operand o = start(OpKind::ANIM);
        if (!need(4)) return;
        o.i = int32_t(op_le32(body + pc));
        pc += 4;
        if (o.i != 0 && uint64_t(uint32_t(o.i)) + 4 > size) fault |= OP_FAULT_ADDRESS;
        sink->put(o);
    }
    int value_or(uint8_t escape) {
        Operand o = start(OpKind::VALUE);
        if (!need(1)) return 0;
        o.bank = body[pc++];
        if (o.bank == escape && escape != VALUE_BANK_FLOAT) {
            // The escape byte stands alone; the walk reads what follows it.
            o.str_flags = OP_VALUE_ESCAPE;
        } else if (o.bank == VALUE_BANK_FLOAT) {
            o.f = read_f32();
            if (ok()) o.i = int32_t(op_le32(body + o.at + 1));
        } else {
            if (!need(1)) return 0;
            o.index = body[pc++];
        }
        if (ok()) sink->put(o);
        return o.bank;
    }
    int value() { return value_or(VALUE_BANK_FLOAT); }
    void pair(OpKind kind) {
        Operand o = start(kind);
        if (!need(2)) return;
        o.bank = body[pc];
        o.index = body[pc + 1];
        pc += 2;
        sink->put(o);
    }
    void var() { pair(OpKind::VAR); }
    void flag() { pair(OpKind::FLAG); }
    void cmp() {
        Operand o = start(OpKind::CMP);
        if (!need(5)) return;
        o.bank = body[pc++];
        o.f = read_f32();
        if (o.bank == 7 || o.bank == 8) o.g = read_f32();
        if (ok()) sink->put(o);
    }
    int tail(bool none_allowed) {
        Operand o = start(OpKind::TAIL);
        if (!need(1)) return 0;
        o.bank = body[pc++];
        if (none_allowed && o.bank == TAIL_NONE) {
        } else if (o.bank == TAIL_GOTO || o.bank == TAIL_GOSUB) {
            if (!need(4)) return o.bank;
            o.i = int32_t(op_le32(body + pc));
            pc += 4;
            if (!address_fits(uint32_t(o.i), true)) fault |= OP_FAULT_ADDRESS;
        } else if (o.bank == TAIL_CALL) {
            if (!need(8)) return o.bank;
            o.i = int32_t(op_le32(body + pc));
            o.j = int32_t(op_le32(body + pc + 4));
            pc += 8;
            if (!address_fits(uint32_t(o.i), false) || !address_fits(uint32_t(o.j), false)) fault |= OP_FAULT_ADDRESS;
        }
        sink->put(o);
        return o.bank;
    }
    void list_begin(int n) {
        Operand o = start(OpKind::LIST);
        o.i = n;
        sink->list_begin(o);
    }
    void list_end() { sink->list_end(); }
};

// A sink that keeps nothing: the walk only finds the end and the faults.
struct OpNoSink {
    void put(const Operand&) {}
    void list_begin(const Operand&) {}
    void list_end() {}
};

// Decodes the operands of op at pc (just past the opcode byte): the offset just past the
// command, with the faults found in *fault.  An opcode without a command reads nothing.
template <typename Sink>
inline uint32_t op_decode(const uint8_t* body, uint32_t size, uint32_t pc, uint8_t op, Sink& sink, uint8_t* fault) {
    OpReader<Sink> r{body, size, pc, &sink};
    op_walk(op, r);
    *fault = r.fault;
    return r.pc;
}
inline uint32_t op_skip(const uint8_t* body, uint32_t size, uint32_t pc, uint8_t op, uint8_t* fault) {
    OpNoSink none;
    return op_decode(body, size, pc, op, none, fault);
}

// The opcode of a mnemonic, or -1.
inline int op_find(const char* mnemonic) {
    for (int op = 0; op < 256; ++op)
        if (op_table[op].mnemonic && std::strcmp(op_table[op].mnemonic, mnemonic) == 0) return op;
    return -1;
}
