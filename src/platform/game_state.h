// The program-wide state record every subsystem reads, and the loop's own flags.
#pragma once

#include <cstdint>
#include <cstdio>

enum GameMode : uint8_t {
    MODE_FRONT_END = 0,
    MODE_SKYDIVE = 2,
    MODE_LEVEL = 3,
    MODE_TUBE_RIDE = 5,
    MODE_STATS = 6,
    MODE_LOAD_LEVEL = 7,
    MODE_FINISH = 8,
};

enum PauseScreen : uint8_t {
    SCREEN_NONE = 0,
    SCREEN_LOAD_GAME = 1,
    SCREEN_SOUND = 2,
    SCREEN_JOYSTICK = 3,
    SCREEN_MOUSE = 4,
    SCREEN_KEYS = 5,
    SCREEN_PERF_TEST = 6,
    SCREEN_DISPLAY = 7,
    SCREEN_SAVE_NAME = 8,
    SCREEN_ABORT = 9,
    SCREEN_HELP = 10,
    SCREEN_OPTIONS = 11,
};

struct GameState {
    uint32_t quit_requested;
    uint8_t game_mode;
    uint8_t pause_screen;
    int32_t play_position;
    float level_timer;
    float level_timer_total;
    float level_timer_shown;
    int32_t frame_limiter;
    int32_t sound_on;
    int32_t perspective_allowed;
    int32_t perspective_polygon;
    int32_t camera_mode;
    int32_t demo_active;
    std::FILE* demo_set_file;
    int32_t demo_next_wanted;
    int32_t draw_frame;
    int32_t frame_counter;
    int32_t dev_letter_g;
    int32_t dev_letter_v;
    int32_t dev_letter_m;
    int32_t dev_letter_d;
    int32_t dev_letter_t;
    int32_t dev_letter_l;
    int32_t sort_polygons;
    int32_t split_models;
    int32_t page_flipping;
    int32_t blow_off;
    int32_t no_death;
    uint32_t total_ticks;
    int32_t hot_keys;
    uint32_t processor_id;
    const char* data_folder;
    int32_t development_mode;
    int32_t title_running;
    int32_t language;
    int32_t sky_mode;
    int32_t slow_machine;
};

extern GameState game_state;

// Flags of the main loop that live beside the record (never saved).
extern int32_t game_paused;
extern int32_t dev_texts_on;
extern int32_t level_complete;
// Development displays of the level frame (all bits set by development letter D).
extern uint32_t dev_display_bits;
