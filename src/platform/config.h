// The settings block: the globals the configuration file's entries point at, in one
// record so that the defaults are one image of it.
#pragma once

#include <cstdint>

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
