/*
 * Keeps the game's settings in one global record and moves them to and from a plain text file of
 * "key = value" lines. A table ties each key to a field of that record, and reading, comparing
 * with the defaults and writing all walk the table. Reading starts from the defaults and applies
 * the first of three possible files that opens; writing puts out little more than what differs
 * from those defaults. The path and source noted by config_read decide where config_write goes, so
 * reading has to come first.
 */
#include "platform/config.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/debuglog.h"
#include "platform/fatalexit.h"
#include "platform/maths.h"
#include "platform/paths.h"
#include "platform/zulfopen.h"

// The values are matched to the members of ConfigValues by position alone, so both must keep the
// same order. They serve twice: as the starting point of every read and as the yardstick for what
// config_text leaves out. Changing one therefore also changes the setting of every player whose
// file lacks that key.
const ConfigValues config_defaults = {
    "",          // cddata
    "",          // hddata
    2,           // hduse
    -1,          // SoundIDX
    0xFFFFFFFFu, // SoundID
    -1,          // SoundIRQ
    -1,          // SoundDMA
    0xFFFFFFFFu, // SoundPort
    70,          // SoundFX
    100,         // SoundMusic
    0,           // JoyOn
    0, 400, 800, 0, 400, 800, 0, 400, 800,
    0,      // JoyType
    "AB",   // JoyWAxesMap
    "AB",   // JoyDAxesMap
    "KABJ", // JoyWButtMap
    "KABJ", // JoyDButtMap
    {260, 1, 2, 512, 0, 0, 0, 0, 0, 0, 0, 0},
    {260, 1, 2, 512, 0, 0, 0, 0, 0, 0, 0, 0},
    "ABG",  // MouseWAxesMap
    "ABG",  // MouseDAxesMap
    "ACB",  // MouseWButtMap
    "ACB",  // MouseDButtMap
    {1, 4, 2, 0},
    {1, 4, 2, 0},
    16.0f, 16.0f, 50.0f,
    16.0f, 16.0f, 50.0f,
    1,     // MouseOn
    0.0f,  // MouseYReversed
    // KeyLeft, Right, Up, Down, Jump, Side, Fire, Sniper, Turbo, Sturbo, LookUp, LookDown,
    // ZoomIn, ZoomOut, the ten weapon keys, ItemNext, ItemPrev, ItemUse, SideL, SideR.
    {105, 106, 103, 108, 56, 45, 29, 57, 42, 58, 30, 44, 30, 44,
     2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
     27, 26, 28, 51, 52},
    1,  // Skill
    0,  // Brightness
    0,  // ForcePCorrect
    0,  // D3DOptions
};

// Filled with the defaults at once, so the settings are usable before config_read has run. The
// table below holds addresses inside this object.
ConfigValues config = config_defaults;

// Which file the settings came from: 1 for the "zul_cfg" path, 2 for USER_PATH, 3 for LOCAL_PATH,
// 0 when none opened or nothing has been read. config_write tries USER_PATH only when this is 2.
int config_source;

namespace {

// The full 32-bit range, with which the range test in apply_value passes for whatever read_int32
// returns.
constexpr int32_t ANY_LOW = INT32_MIN;
constexpr int32_t ANY_HIGH = INT32_MAX;
// A key number in the file outside 0 to 127 is ignored and the binding stays as it was.
constexpr int32_t KEY_LOW = 0;
constexpr int32_t KEY_HIGH = 127;

constexpr ConfigEntry int_entry(const char* name, int32_t* value, int32_t low = ANY_LOW, int32_t high = ANY_HIGH) {
    return {name, CONFIG_INT, value, 0, low, high};
}
constexpr ConfigEntry key_entry(const char* name, int binding) {
    return int_entry(name, &config.keys[binding], KEY_LOW, KEY_HIGH);
}
// apply_value checks a range only for CONFIG_INT, so the zeros given here and for floats and
// strings are not limits.
constexpr ConfigEntry hex_entry(const char* name, uint32_t* value) { return {name, CONFIG_HEX, value, 0, 0, 0}; }
constexpr ConfigEntry float_entry(const char* name, float* value) { return {name, CONFIG_FLOAT, value, 0, 0, 0}; }
constexpr ConfigEntry bool_entry(const char* name, int32_t* value) { return {name, CONFIG_BOOL, value, 0, 0, 1}; }
// Taking the field as an array reference lets N be deduced, so the size that apply_value checks
// against follows the declaration of the field.
template <size_t N>
constexpr ConfigEntry string_entry(const char* name, char (&value)[N]) {
    return {name, CONFIG_STRING, value, int32_t(N), 0, 0};
}

}  // namespace

// The order here is the order of the lines in the written file. Too many entries do not compile,
// but too few leave zeroed ones at the end with a null name, so CONFIG_ENTRY_COUNT must change
// along with the list. The ten weapon keys in config.keys have no entry, so they are neither read
// from the file nor written to it.
const ConfigEntry config_table[CONFIG_ENTRY_COUNT] = {
    string_entry("cddata", config.cddata),
    string_entry("hddata", config.hddata),
    int_entry("hduse", &config.hduse, 0, 6),  // 0 stands for 6
    int_entry("SoundIDX", &config.sound_idx),
    hex_entry("SoundID", &config.sound_id),
    int_entry("SoundIRQ", &config.sound_irq),
    int_entry("SoundDMA", &config.sound_dma),
    hex_entry("SoundPort", &config.sound_port),
    int_entry("SoundFX", &config.sound_fx, 0, 100),
    int_entry("SoundMusic", &config.sound_music, 0, 100),
    bool_entry("JoyOn", &config.joy_on),
    int_entry("JoyMinX", &config.joy_min_x),
    int_entry("JoyCenX", &config.joy_cen_x),
    int_entry("JoyMaxX", &config.joy_max_x),
    int_entry("JoyMinY", &config.joy_min_y),
    int_entry("JoyCenY", &config.joy_cen_y),
    int_entry("JoyMaxY", &config.joy_max_y),
    int_entry("JoyMinZ", &config.joy_min_z),
    int_entry("JoyCenZ", &config.joy_cen_z),
    int_entry("JoyMaxZ", &config.joy_max_z),
    int_entry("JoyType", &config.joy_type),
    string_entry("JoyWAxesMap", config.joy_w_axes_map),
    string_entry("JoyDAxesMap", config.joy_d_axes_map),
    string_entry("JoyWButtMap", config.joy_w_butt_map),
    string_entry("JoyDButtMap", config.joy_d_butt_map),
    int_entry("JoyWButtMapA", &config.joy_w_butt_masks[0]),
    int_entry("JoyWButtMapB", &config.joy_w_butt_masks[1]),
    int_entry("JoyWButtMapC", &config.joy_w_butt_masks[2]),
    int_entry("JoyWButtMapD", &config.joy_w_butt_masks[3]),
    int_entry("JoyWButtMapE", &config.joy_w_butt_masks[4]),
    int_entry("JoyWButtMapF", &config.joy_w_butt_masks[5]),
    int_entry("JoyWButtMapG", &config.joy_w_butt_masks[6]),
    int_entry("JoyWButtMapH", &config.joy_w_butt_masks[7]),
    int_entry("JoyWButtMapI", &config.joy_w_butt_masks[8]),
    int_entry("JoyWButtMapJ", &config.joy_w_butt_masks[9]),
    int_entry("JoyWButtMapK", &config.joy_w_butt_masks[10]),
    int_entry("JoyWButtMapL", &config.joy_w_butt_masks[11]),
    int_entry("JoyDButtMapA", &config.joy_d_butt_masks[0]),
    int_entry("JoyDButtMapB", &config.joy_d_butt_masks[1]),
    int_entry("JoyDButtMapC", &config.joy_d_butt_masks[2]),
    int_entry("JoyDButtMapD", &config.joy_d_butt_masks[3]),
    int_entry("JoyDButtMapE", &config.joy_d_butt_masks[4]),
    int_entry("JoyDButtMapF", &config.joy_d_butt_masks[5]),
    int_entry("JoyDButtMapG", &config.joy_d_butt_masks[6]),
    int_entry("JoyDButtMapH", &config.joy_d_butt_masks[7]),
    int_entry("JoyDButtMapI", &config.joy_d_butt_masks[8]),
    int_entry("JoyDButtMapJ", &config.joy_d_butt_masks[9]),
    int_entry("JoyDButtMapK", &config.joy_d_butt_masks[10]),
    int_entry("JoyDButtMapL", &config.joy_d_butt_masks[11]),
    string_entry("MouseWAxesMap", config.mouse_w_axes_map),
    string_entry("MouseDAxesMap", config.mouse_d_axes_map),
    string_entry("MouseWButtMap", config.mouse_w_butt_map),
    string_entry("MouseDButtMap", config.mouse_d_butt_map),
    int_entry("MouseWButtMapA", &config.mouse_w_butt_masks[0]),
    int_entry("MouseWButtMapB", &config.mouse_w_butt_masks[1]),
    int_entry("MouseWButtMapC", &config.mouse_w_butt_masks[2]),
    int_entry("MouseWButtMapD", &config.mouse_w_butt_masks[3]),
    int_entry("MouseDButtMapA", &config.mouse_d_butt_masks[0]),
    int_entry("MouseDButtMapB", &config.mouse_d_butt_masks[1]),
    int_entry("MouseDButtMapC", &config.mouse_d_butt_masks[2]),
    int_entry("MouseDButtMapD", &config.mouse_d_butt_masks[3]),
    float_entry("MouseWXScale", &config.mouse_w_x_scale),
    float_entry("MouseWYScale", &config.mouse_w_y_scale),
    float_entry("MouseWZScale", &config.mouse_w_z_scale),
    float_entry("MouseDXScale", &config.mouse_d_x_scale),
    float_entry("MouseDYScale", &config.mouse_d_y_scale),
    float_entry("MouseDZScale", &config.mouse_d_z_scale),
    bool_entry("MouseOn", &config.mouse_on),
    float_entry("MouseYReversed", &config.mouse_y_reversed),
    key_entry("KeyLeft", BIND_LEFT),
    key_entry("KeyRight", BIND_RIGHT),
    key_entry("KeyUp", BIND_UP),
    key_entry("KeyDown", BIND_DOWN),
    key_entry("KeyJump", BIND_JUMP),
    key_entry("KeySide", BIND_SIDE),
    key_entry("KeyFire", BIND_FIRE),
    key_entry("KeySniper", BIND_SNIPER),
    key_entry("KeyTurbo", BIND_TURBO),
    key_entry("KeySturbo", BIND_STURBO),
    key_entry("KeyLookUp", BIND_LOOK_UP),
    key_entry("KeyLookDown", BIND_LOOK_DOWN),
    key_entry("KeyZoomIn", BIND_ZOOM_IN),
    key_entry("KeyZoomOut", BIND_ZOOM_OUT),
    key_entry("KeyItemNext", BIND_ITEM_NEXT),
    key_entry("KeyItemPrev", BIND_ITEM_PREV),
    key_entry("KeyItemUse", BIND_ITEM_USE),
    key_entry("KeySideL", BIND_SIDE_L),
    key_entry("KeySideR", BIND_SIDE_R),
    int_entry("Skill", &config.skill, 0, 2),
    int_entry("Brightness", &config.brightness, 0, 7),
    bool_entry("ForcePCorrect", &config.force_p_correct),
    int_entry("D3DOptions", &config.d3d_options),
};

namespace {

constexpr const char* ENV_PATH = "zul_cfg";
constexpr const char* USER_PATH = "C:\\ZUL.CFG";
constexpr const char* LOCAL_PATH = "ZUL.CFG";
// Begins with ";", so read_config_line passes over it: a line whose first character after blanks
// is not a letter is ignored.
constexpr const char* HEADER = "; ZUL Configuration file automatically generated by ZUL\n\n";
// What of a line is kept; the rest is read and dropped, so it never becomes a line of
// its own.  No value of any key comes near it.
constexpr size_t LINE_KEEP = 1024;

// The "zul_cfg" path as it was when the file was read (empty: the variable was not set).
std::string env_path_at_read;
bool env_set_at_read = false;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Stops at the terminating zero as well, since that is not a blank, so the result can be
// dereferenced even when nothing else follows.
const char* skip_blanks(const char* p) {
    while (is_blank(*p)) ++p;
    return p;
}

// One line without its end; false at the end of the file.  cut is set when the line was
// longer than what is kept of it and the part dropped may hold some of its value: more
// than blanks before the first ";" (a comment, dropped or not, is no part of a value).
bool read_line(std::FILE* f, std::string& line, bool& cut) {
    line.clear();
    cut = false;
    // Tells an empty line from the end of the file. An empty line returns true with line empty,
    // and a last line without a newline is still delivered before the next call returns false.
    bool any = false;
    bool comment = false;
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n') break;
        // Past the limit only the effect on cut matters. A value followed by 2000 spaces and then
        // "; note" leaves cut false, because the value itself is complete; one more letter of the
        // value out there sets it.
        if (line.size() < LINE_KEEP)
            line.push_back(char(c));
        else if (!comment && !is_blank(char(c)) && c != ';')
            cut = true;
        // Set after the test above, so the ";" itself and everything behind it can be dropped
        // without marking the line as cut.
        if (c == ';') comment = true;
    }
    return any;
}

// Numbers are read as a 32-bit strtol or strtoul would read them, on every machine.
int32_t read_int32(const char* text) {
    errno = 0;
    const long long v = std::strtoll(text, nullptr, 0);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return int32_t(v);
}

uint32_t read_uint32(const char* text) {
    // Cleared first because strtoull sets errno only on an error, and an old ERANGE would be taken
    // for an overflow of this number.
    errno = 0;
    const unsigned long long v = std::strtoull(text, nullptr, 0);
    if (errno == ERANGE) return UINT32_MAX;
    // For "-1" strtoull returns the 64-bit all-ones value; negating it gives the magnitude 1, and
    // negating that in 32 bits gives 0xFFFFFFFF. A magnitude that does not fit 32 bits, such as in
    // "-4294967296", gives UINT32_MAX.
    if (*skip_blanks(text) == '-') {
        // strtoull negated the magnitude; a 32-bit one negates it in 32 bits.
        const unsigned long long magnitude = 0ull - v;
        if (magnitude > UINT32_MAX) return UINT32_MAX;
        return uint32_t(0u - uint32_t(magnitude));
    }
    return v > UINT32_MAX ? UINT32_MAX : uint32_t(v);
}

// Stores one value through the entry's untyped pointer, so the type in the table must match the
// field. Text that does not start with a number reads as 0 for the numeric types.
void apply_value(const ConfigEntry& e, const char* value) {
    switch (e.type) {
    case CONFIG_INT: {
        const int32_t v = read_int32(value);
        // An integer out of range is dropped, not clamped: "Skill = 9" leaves Skill at its
        // default, or at what an earlier line set.
        if (v >= e.low && v <= e.high) *static_cast<int32_t*>(e.value) = v;
        break;
    }
    case CONFIG_HEX: *static_cast<uint32_t*>(e.value) = read_uint32(value); break;
    case CONFIG_FLOAT: *static_cast<float*>(e.value) = std::strtof(value, nullptr); break;
    // Only the first letter counts: "TRUE", "true" and "T" give 1, while "1" and "yes" give 0.
    case CONFIG_BOOL: *static_cast<int32_t*>(e.value) = (value[0] == 'T' || value[0] == 't') ? 1 : 0; break;
    case CONFIG_STRING: {
        // A value that does not fit its buffer is skipped: cut short, a folder would name
        // another one.
        const size_t len = std::strlen(value);
        // A length equal to the size is refused too, since the terminating zero needs the last
        // byte.
        if (len >= size_t(e.size)) break;
        char* field = static_cast<char*>(e.value);
        // Clearing the whole field supplies the terminator and removes the tail of a longer value
        // that stood there before.
        std::memset(field, 0, size_t(e.size));
        std::memcpy(field, value, len);
        break;
    }
    default: break;
    }
}

// Cuts the line into key and value in place by writing zeros into it. "Skill = 2 ; hard" yields
// the key "Skill" and the value "2". A line without "=" or with nothing behind it changes no
// setting.
void read_config_line(std::string& line, bool cut) {
    if (!cut && !line.empty() && line.back() == '\r') line.pop_back();
    char* text = line.data();
    char* p = const_cast<char*>(skip_blanks(text));
    if (!is_letter(*p)) return;
    char* key = p;
    while (*p && !is_blank(*p) && *p != '=') ++p;
    if (!*p) return;
    // Noted before the next line overwrites this character. In "Skill=2" the "=" itself becomes
    // the end of the key, so there is none left to look for; in "Skill = 2" a blank is overwritten
    // and the "=" still has to be found.
    const bool equals_here = *p == '=';
    *p++ = '\0';
    if (!equals_here) {
        p = const_cast<char*>(skip_blanks(p));
        if (*p != '=') return;
        ++p;
    }
    p = const_cast<char*>(skip_blanks(p));
    if (!*p) return;
    char* value = p;
    // The first ";" ends the value whatever stands around it, so no value can contain one; there
    // is no quoting.
    char* end = std::strchr(value, ';');
    // A long line's value must end inside what was kept of it.
    if (!end && cut) return;
    if (!end) end = value + std::strlen(value);
    while (end > value && is_blank(end[-1])) --end;
    *end = '\0';
    // Names are compared without regard to case. An unknown key matches nothing and is ignored,
    // and when a key appears twice the later line that holds an acceptable value wins.
    for (const ConfigEntry& e : config_table)
        if (strings_equal_nocase(e.name, key)) apply_value(e, value);
}

bool value_differs(const ConfigEntry& e) {
    const void* d = config_default_of(e);
    switch (e.type) {
    case CONFIG_INT:
    case CONFIG_BOOL: return *static_cast<const int32_t*>(e.value) != *static_cast<const int32_t*>(d);
    case CONFIG_HEX: return *static_cast<const uint32_t*>(e.value) != *static_cast<const uint32_t*>(d);
    // A NaN, which strtof accepts as "nan", never equals the default and so counts as changed.
    case CONFIG_FLOAT: return !(*static_cast<const float*>(e.value) == *static_cast<const float*>(d));
    case CONFIG_STRING: {
        // The length is bounded by the field size, so a field filled to its last byte without a
        // terminator is not read past its end. The comparison ignores case: changing "AB" to "ab"
        // in an axes map does not count as a change.
        const std::string now(static_cast<const char*>(e.value), strnlen(static_cast<const char*>(e.value), size_t(e.size)));
        const std::string was(static_cast<const char*>(d), strnlen(static_cast<const char*>(d), size_t(e.size)));
        return !strings_equal_nocase(now.c_str(), was.c_str());
    }
    default: return false;
    }
}

// Entries are recognised by the address of their field. These three go into the file even at their
// defaults.
bool always_written(const ConfigEntry& e) {
    return e.value == &config.hduse || e.value == config.cddata || e.value == config.hddata;
}

void append_line(std::string& out, const ConfigEntry& e) {
    // The 64 bytes beyond the folder size leave room for the key, " = " and the newline; snprintf
    // cuts a longer line instead of overrunning the buffer.
    char line[64 + CONFIG_FOLDER_SIZE];
    switch (e.type) {
    case CONFIG_INT: std::snprintf(line, sizeof line, "%s = %d\n", e.name, *static_cast<const int32_t*>(e.value)); break;
    case CONFIG_FLOAT:
        // %g keeps six significant digits and drops trailing zeros: 16.0 is written as "16", and
        // 0.1234567 as "0.123457".
        std::snprintf(line, sizeof line, "%s = %g\n", e.name, double(*static_cast<const float*>(e.value)));
        break;
    case CONFIG_BOOL:
        std::snprintf(line, sizeof line, "%s = %s\n", e.name, *static_cast<const int32_t*>(e.value) ? "TRUE" : "FALSE");
        break;
    // The 0x prefix is needed for reading back: read_uint32 uses base 0 and would take bare digits
    // for decimal.
    case CONFIG_HEX: std::snprintf(line, sizeof line, "%s = 0x%X\n", e.name, *static_cast<const uint32_t*>(e.value)); break;
    case CONFIG_STRING:
        std::snprintf(line, sizeof line, "%s = %.*s\n", e.name, int(strnlen(static_cast<const char*>(e.value), size_t(e.size))),
                      static_cast<const char*>(e.value));
        break;
    default: return;
    }
    out += line;
}

}  // namespace

const void* config_default_of(const ConfigEntry& entry) {
    const ptrdiff_t offset = static_cast<const char*>(entry.value) - reinterpret_cast<const char*>(&config);
    return reinterpret_cast<const char*>(&config_defaults) + offset;
}

// Forgets only where the settings came from; the values in config stay. A config_write straight
// after this tries LOCAL_PATH alone.
void config_state_reset() {
    config_source = 0;
    env_set_at_read = false;
    env_path_at_read.clear();
}

void config_read() {
    // Needed because the file leaves out most settings that are at their defaults: a missing key
    // must mean the default, not whatever an earlier read or the game left in config.
    config = config_defaults;
    config_source = 0;
    const char* env = std::getenv(ENV_PATH);
    env_set_at_read = env != nullptr;
    // Copied because the text getenv returns can change with later changes to the environment, and
    // config_write needs the path used here.
    env_path_at_read = env ? env : "";
    std::FILE* f = nullptr;
    // The first file that opens is the only one read; the three are not merged. A "zul_cfg" path
    // that does not open falls through to the others but stays remembered, and config_write tries
    // it first.
    if (env && (f = game_fopen(env, "r"))) config_source = 1;
    if (!f && (f = game_fopen(USER_PATH, "r"))) config_source = 2;
    if (!f && (f = game_fopen(LOCAL_PATH, "r"))) config_source = 3;
    if (f) {
        std::string line;
        bool cut;
        while (read_line(f, line, cut)) read_config_line(line, cut);
        std::fclose(f);
    }
    // Done after the whole file, as the table accepts 0. If nothing changes it later, a file with
    // "hduse = 0" is written back with 6.
    if (config.hduse == 0) config.hduse = 6;
    // The install mode is known from here on, and with it what leaving does to SCRATCH.
    exit_step_register(ExitStep::Scratch, scratch_clean);
}

std::string config_text() {
    std::string out = HEADER;
    for (const ConfigEntry& e : config_table)
        if (always_written(e) || value_differs(e)) append_line(out, e);
    return out;
}

namespace {

// Uses the same game_fopen call as config_read, so the answer matches what a read would find at
// this moment.
bool opens_for_reading(const char* path) {
    std::FILE* f = game_fopen(path, "r");
    if (f) std::fclose(f);
    return f != nullptr;
}

// Whether the next start reads path: it takes the first of the "zul_cfg" path, "C:\ZUL.CFG"
// and "ZUL.CFG" that opens.
bool next_start_reads(const char* path) {
    // The candidates ahead of LOCAL_PATH, in the order config_read tries them. They are compared
    // with path by pointer, not by text, so the caller must pass the very pointers config_write
    // uses.
    const char* before[] = {env_set_at_read ? env_path_at_read.c_str() : nullptr, USER_PATH};
    for (const char* b : before) {
        if (!b) continue;
        if (b == path) return true;
        if (opens_for_reading(b)) return false;
    }
    return true;
}

// True only when every byte was accepted and the commit reported success; a short write aborts the
// rewrite, so the commit is never reached.
bool write_file(const char* path, const std::string& text) {
    RewriteFile rw;
    if (!rewrite_open(&rw, path)) return false;
    if (std::fwrite(text.data(), 1, text.size(), rw.file) != text.size()) {
        rewrite_abort(&rw);
        return false;
    }
    return rewrite_commit(&rw);
}

// Where the player can see it: the log and the console.
void report_not_written(const char* failed, const char* instead) {
    char text[512];
    if (instead)
        std::snprintf(text, sizeof text, "Configuration file %s could not be written; the settings went to %s",
                      failed, instead);
    else
        std::snprintf(text, sizeof text, "Configuration file %s could not be written; the settings are not saved",
                      failed);
    debug_log(text);
    // Printed through "%s" because the text holds a path, in which a "%" would otherwise be taken
    // as a format.
    console_printf("%s\n", text);
}

}  // namespace

void config_write() {
    const std::string text = config_text();
    // In order of preference, with null for a path that does not apply. The "zul_cfg" path comes
    // first even if it did not open at the read, because the next start tries it first.
    const char* paths[3] = {env_set_at_read ? env_path_at_read.c_str() : nullptr,
                            config_source == 2 ? USER_PATH : nullptr, LOCAL_PATH};
    const char* failed = nullptr;
    for (const char* path : paths) {
        if (!path) continue;
        // A file the next start would not read would lose the settings all the same.
        if (failed && !next_start_reads(path)) break;
        if (write_file(path, text)) {
            if (failed) report_not_written(failed, path);
            return;
        }
        // Keeps the first failure, so the message names the preferred file even when a later one
        // fails too.
        if (!failed) failed = path;
    }
    if (failed) report_not_written(failed, nullptr);
}

// Copies the whole array, so the weapon keys that have no table entry are restored as well. Only
// memory changes; the file follows with the next config_write.
void config_reset_keys() { std::memcpy(config.keys, config_defaults.keys, sizeof config.keys); }
