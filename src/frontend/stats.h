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
#include "render/model_records.h"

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
// The enemy-table entry the head model is built into: entry 0 is the sprite model.
constexpr int HEAD_MODEL_ENTRY = 1;

// The enemy types' functions the page works through (null: nothing happens; tests put
// fakes here).
struct StatsHooks {
    // Every entry of the enemy table emptied, and what it held freed.
    void (*enemy_table_clear)();
    // A model filled from a model block of extent bytes, its vertices and faces used in
    // place.
    void (*model_build)(const uint8_t* block, uint64_t extent, uint32_t named_parts, AlienModel* model,
                        const char* source);
    // One head drawn at once from its place, heading, pitch and scale, with its model's
    // materials.
    void (*head_draw)(AlienRecord* head);
    // The parts of every built entry of the enemy table freed.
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
