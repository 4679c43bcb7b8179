// The settings block: the globals the configuration file's entries point at, in one
// record so that the defaults are one image of it.
#pragma once

#include <cstdint>
#include <string>

// The key bindings block: 29 key codes (0-127).  The ten weapon keys have no key in the
// file; they follow KeyZoomOut and default to the digit keys 1 to 0.
enum KeyBinding : int {
    BIND_LEFT,
    BIND_RIGHT,
    BIND_UP,
    BIND_DOWN,
    BIND_JUMP,
    BIND_SIDE,
    BIND_FIRE,
    BIND_SNIPER,
    BIND_TURBO,
    BIND_STURBO,
    BIND_LOOK_UP,
    BIND_LOOK_DOWN,
    BIND_ZOOM_IN,
    BIND_ZOOM_OUT,
    BIND_WEAPON_FIRST,  // ten codes
    BIND_ITEM_NEXT = BIND_WEAPON_FIRST + 10,
    BIND_ITEM_PREV,
    BIND_ITEM_USE,
    BIND_SIDE_L,
    BIND_SIDE_R,
    BIND_COUNT
};
static_assert(BIND_COUNT == 29);

constexpr int CONFIG_FOLDER_SIZE = 128;
constexpr int CONFIG_JOY_AXES_SIZE = 7;
constexpr int CONFIG_MOUSE_AXES_SIZE = 4;
constexpr int CONFIG_BUTTON_LETTERS_SIZE = 5;

// Field comments give the file's key.
struct ConfigValues {
    char cddata[CONFIG_FOLDER_SIZE];  // cddata: CD data folder
    char hddata[CONFIG_FOLDER_SIZE];  // hddata: hard-disk folder
    int32_t hduse;                    // hduse: install mode 1-6
    int32_t sound_idx;                // SoundIDX } stored and written only
    uint32_t sound_id;                // SoundID  }
    int32_t sound_irq;                // SoundIRQ }
    int32_t sound_dma;                // SoundDMA }
    uint32_t sound_port;              // SoundPort}
    int32_t sound_fx;                 // SoundFX: effects volume percent
    int32_t sound_music;              // SoundMusic: music volume percent
    int32_t joy_on;                   // JoyOn: joystick in use
    int32_t joy_min_x, joy_cen_x, joy_max_x;  // JoyMinX ... JoyMaxZ: stored and written only
    int32_t joy_min_y, joy_cen_y, joy_max_y;
    int32_t joy_min_z, joy_cen_z, joy_max_z;
    int32_t joy_type;                               // JoyType: non-zero, axes count as fast
    char joy_w_axes_map[CONFIG_JOY_AXES_SIZE];      // JoyWAxesMap: axis letters in use
    char joy_d_axes_map[CONFIG_JOY_AXES_SIZE];      // JoyDAxesMap
    char joy_w_butt_map[CONFIG_BUTTON_LETTERS_SIZE];  // JoyWButtMap
    char joy_d_butt_map[CONFIG_BUTTON_LETTERS_SIZE];  // JoyDButtMap
    int32_t joy_w_butt_masks[12];  // JoyWButtMapA-L: masks of joystick buttons 0-11
    int32_t joy_d_butt_masks[12];  // JoyDButtMapA-L: A-D the masks of buttons 12-15
    char mouse_w_axes_map[CONFIG_MOUSE_AXES_SIZE];      // MouseWAxesMap
    char mouse_d_axes_map[CONFIG_MOUSE_AXES_SIZE];      // MouseDAxesMap
    char mouse_w_butt_map[CONFIG_BUTTON_LETTERS_SIZE];  // MouseWButtMap
    char mouse_d_butt_map[CONFIG_BUTTON_LETTERS_SIZE];  // MouseDButtMap
    int32_t mouse_w_butt_masks[4];  // MouseWButtMapA-D: mouse button masks
    int32_t mouse_d_butt_masks[4];  // MouseDButtMapA-D
    float mouse_w_x_scale, mouse_w_y_scale, mouse_w_z_scale;  // MouseWXScale...: divisors
    float mouse_d_x_scale, mouse_d_y_scale, mouse_d_z_scale;  // MouseDXScale...
    int32_t mouse_on;          // MouseOn
    float mouse_y_reversed;    // MouseYReversed
    int32_t keys[BIND_COUNT];  // KeyLeft ... KeySideR and the weapon keys
    int32_t skill;             // Skill: 0-2
    int32_t brightness;        // Brightness: 0-7, each step raises every channel by 16
    int32_t force_p_correct;   // ForcePCorrect
    int32_t d3d_options;       // D3DOptions: stored and written only
};

// The values in use, and the defaults image the reader copies over them first.
extern ConfigValues config;
extern const ConfigValues config_defaults;

// The configuration file: lines of a key, "=" and a value, read at start-up and rewritten
// by the option screens.  One table of entries drives both ways.
enum ConfigType : uint8_t {
    CONFIG_INT = 0,
    CONFIG_FLOAT = 1,
    CONFIG_BOOL = 2,  // TRUE or FALSE; read as 1 when the value begins with T or t
    CONFIG_STRING = 3,
    CONFIG_HEX = 4,   // written as 0x%X
};

struct ConfigEntry {
    const char* name;
    uint8_t type;
    void* value;  // into config
    // Strings: the buffer's size with its NUL.  Ints: the values taken (others keep
    // what the value was), since some of them index tables or choose modes.
    int32_t size;
    int32_t low, high;
};

constexpr int CONFIG_ENTRY_COUNT = 92;
extern const ConfigEntry config_table[CONFIG_ENTRY_COUNT];

// Where config_read found the file: 0 nowhere, 1 the path in "zul_cfg", 2 "C:\ZUL.CFG",
// 3 "ZUL.CFG" in the current folder.
extern int config_source;

// Copies the defaults over every value, then reads the file of "zul_cfg", else
// "C:\ZUL.CFG", else "ZUL.CFG".  A missing file leaves the defaults; unknown keys,
// malformed lines and values a setting cannot take are skipped.
void config_read();
// Forgets where the file was read from, as at program start (config_write then writes
// "ZUL.CFG").
void config_state_reset();
// Rewrites the file the values came from (else "ZUL.CFG") through a temporary file, so a
// failure leaves the old file whole: the header, then hduse, cddata, hddata and every
// value that differs from its default.  When that file cannot be written, "ZUL.CFG" takes
// the settings only where the next start reads it; a failure is reported in the log and
// on the console.
void config_write();
// The text config_write puts in the file.
std::string config_text();
// The 29 default key codes over the key bindings.
void config_reset_keys();
// The value of an entry in the defaults image.
const void* config_default_of(const ConfigEntry& entry);
