// Game mode 6: the pages between levels.  The intermission picture, the debriefing of the
// level just finished, the statistics page with its counting bars and the collected heads,
// and the briefing of the next level; the texts type out letter by letter.  A new game
// and a between-levels load enter at the briefing.
//
// Everything the mode takes (the bundle "MISC\STATS.BNI" and the material list in level
// memory, its nine sounds) is given back when it ends.
#pragma once

#include <cstdint>

#include "aliens/alienrec.h"

enum StatsPhase : int32_t { PHASE_STATISTICS = 1, PHASE_INTERMISSION = 2, PHASE_BRIEFING = 3, PHASE_DEBRIEFING = 4 };

enum StatCounter : int {
    STAT_SHOTS,
    STAT_HITS,
    STAT_SNIPER_SHOTS,
    STAT_SNIPER_HITS,
    STAT_HEADS,
    STAT_ENEMIES,
    STAT_KILLS,
};

constexpr int STATS_SOUNDS = 9;
constexpr int STATS_ROWS = 6;
constexpr int STATS_ROW_DONE = 6;  // the current row once every row has counted
constexpr int STATS_MAX_HEADS = 16;
constexpr float STATS_FADE_RATE = 2.0f;
constexpr float STATS_ROW_DELAY = 0.5f;
constexpr float TELETYPE_RATE = 15.0f;       // characters per second
constexpr float TELETYPE_FAST_RATE = 60.0f;  // with speed-up
constexpr float HEAD_TURN_RATE = 157.0f;     // degrees per second
constexpr int BRIEFING_ROW = 32;
constexpr int DEBRIEF_LINES = 3;

// The modules not built yet that the page calls (null: nothing happens).
struct StatsHooks {
    void (*enemy_table_clear)();
    // The head model from the bundle item "XGHEAD" (extent readable bytes), 0 for none.
    ModelHandle (*head_model_build)(const uint8_t* item, uint32_t extent);
    // The chain of head records drawn from their places with the page's materials.
    void (*heads_draw)(AlienHandle chain);
    // The models of the used enemy-table entries freed.
    void (*models_free)();
};
extern StatsHooks stats_hooks;

struct StatsRow {
    int32_t count;
    float slide;      // 0..1
    int32_t sliding;  // the count reached its target
};

struct StatsPage {
    int32_t phase;
    int32_t page;   // 0 until the page has set itself up
    float fade_in;  // 0..1 each
    float fade_out;
    float fade_in_rate;
    float fade_out_rate;
    uint8_t palette[768];
    int32_t hold;
    // The teletype.
    float text_position;
    int32_t text_whole;  // its whole part at the last frame
    int32_t text_line;
    int32_t text_done;
    int32_t blink_ticks;
    int32_t skip;
    int32_t speed_up;
    // The statistics page.
    StatsRow rows[STATS_ROWS];
    int32_t current_row;
    float delay_1;
    float delay_2;
    int32_t heads_shown;
    int32_t heads_per_row;
    AlienHandle head_chain;
    ModelHandle head_model;
    const char* texts[8];  // ST_SCR, ST_DAMP, ST_SHF, ST_ACC, ST_SNF, ST_ACC, ST_KILL, ST_HEAD
};
extern StatsPage stats;

int stats_begin(int briefing_only);
int stats_step();
void stats_shutdown();
void stats_count_enemy(const AlienRecord* alien);
void stats_count_kill(const AlienRecord* alien);
// Draws text in FONTBIG from row y with its escapes, the counted characters up to the
// budget visible; where the budget runs out the cursor character (0: none) follows.  1
// when the whole text shows.
int teletype_text(const char* text, int visible, int y, char cursor);
// The debriefing text of the level at position by the top three end-of-level flags.
const char* stats_debrief_name(char* out, size_t size, int32_t position, uint32_t end_level_flags);
// The name the model name of a counted enemy must equal.
bool stats_counted_name(const char* name);

// Forgets the page's state (tests start clean).
void stats_state_reset();
