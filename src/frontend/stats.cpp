/*
 * Runs the pages shown between levels, one call of stats_step per frame. stats_begin loads the
 * sounds, palette, texts and head model and chooses the first phase; stats_step then reads the
 * keys, advances the fade and runs the page of the current phase until that page reports its end.
 * The pages share the global stats record, which holds the fades, the typing position and the
 * counting rows. A page sets itself up when stats.page is 0, so a phase change has to clear that
 * field. A return of 1 from stats_step ends the mode, and stats_shutdown then releases what was
 * loaded.
 */
#include "frontend/stats.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "aliens/allocenm.h"
#include "aliens/models.h"
#include "frontend/menu.h"
#include "frontend/title.h"
#include "platform/debuglog.h"
#include "platform/display.h"
#include "platform/framepace.h"
#include "platform/game_state.h"
#include "platform/hooks.h"
#include "platform/input.h"
#include "platform/mainloop.h"
#include "platform/maths.h"
#include "platform/memblock.h"
#include "platform/random.h"
#include "platform/readbin.h"
#include "platform/sound.h"
#include "platform/text.h"
#include "render/camera_record.h"
#include "render/palette.h"
#include "render/view.h"
#include "world/levelrec.h"
#include "world/loadmats.h"
#include "world/ruderuza.h"

StatsHooks stats_hooks;
StatsPage stats;

namespace {

constexpr const char* STATS_BUNDLE = "MISC\\STATS.BNI";
constexpr const char* STATS_MATERIALS = "MISC\\STATS.MTI";
constexpr const char* HEAD_ITEM = "XGHEAD";
constexpr int32_t SOUND_VOLUME = 32767;
constexpr uint32_t PALETTE_BYTES = 768;
// Colours below this index stay as the scene palette left them; page_palette_from replaces only
// the rest, from byte 192 of the 768.
constexpr int SCENE_FIRST = 64;
// Beyond this a text is off the view whatever its width, and drawing it overflows nothing.
constexpr int64_t TELETYPE_FAR_OFF = int64_t(1) << 30;

// The order must match SOUND_NAMES, as one index serves both. SND_RICO1 to SND_RICO3 must stay
// next to each other because a random number is added to the first.
enum StatsSound : int { SND_CGUN, SND_SNIPER, SND_RICO1, SND_RICO2, SND_RICO3, SND_ALDIE, SND_XGHEAD1, SND_XGHEAD2, SND_TELETYPE };
const char* const SOUND_NAMES[STATS_SOUNDS] = {"CGUN", "SNIPER", "RICO1", "RICO2", "RICO3",
                                               "ALDIE", "XGHEAD1", "XGHEAD2", "TELETYPE"};
SoundSample* sounds[STATS_SOUNDS];
// The page palette's colours 64-255 of the statistics page, which has no picture.
const uint8_t* statistics_palette;

// Entries 0 and 1 are the headings of the statistics page and 2 to 7 the labels of the six rows in
// order. ST_ACC stands twice because both percentage rows use it.
const char* const TEXT_NAMES[8] = {"ST_SCR", "ST_DAMP", "ST_SHF", "ST_ACC", "ST_SNF", "ST_ACC", "ST_KILL", "ST_HEAD"};

const char* const COUNTED_ENEMY_NAMES[] = {
    "XB", "XB1", "XB2", "XB3", "XBSHARK", "XBSHIP", "XBT", "XC", "XCARGO", "XD", "XD6GUN",
    "XE", "XEARTH", "XF", "XFORK", "XG", "XG_BOMB1", "XGEN", "XGHTARG", "XGSNOW", "XGSMOKE", "XG_MISS",
    "XGTARG", "XVOLMI", "XM3", "XMART", "XPER", "XS", "XT", "XTANK", "XTGUN", "XTUR", "XU",
};

// Where a row stands at the start and the end of its slide.
struct RowPlace {
    // x is the middle of the row: the label and the bar are both moved left by half their width.
    int x, y, width, scale;  // scale x 256
};
struct RowLayout {
    int label;  // index into the page's texts
    RowPlace start, end;
};
// Rows 0 to 3 shrink to half size into two columns around x 180 and 420, which frees the middle
// for the next row. Row 5 starts and ends in the same place, so its slide moves nothing.
constexpr RowLayout ROWS[STATS_ROWS] = {
    {2, {300, 85, 240, 256}, {180, 75, 120, 128}},  {3, {300, 155, 240, 256}, {420, 75, 120, 128}},
    {4, {300, 155, 240, 256}, {180, 125, 120, 128}}, {5, {300, 225, 240, 256}, {420, 125, 120, 128}},
    {6, {300, 225, 240, 256}, {300, 175, 120, 128}}, {7, {300, 255, 240, 256}, {300, 255, 240, 256}},
};

void sound_play(int sound, int restart) { SndPlaySingle(sounds[sound], restart); }

float speed_factor() { return stats.speed_up ? 2.0f : 1.0f; }

int32_t counter(int which) { return damp.stats[which]; }

int32_t saturated(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The product is taken in 64 bits so that a large count cannot overflow. The division truncates,
// so 7 hits of 9 shots give 77, and no shots at all give 0.
int32_t percentage(int32_t part, int32_t whole) { return whole ? saturated(int64_t(100) * part / whole) : 0; }

int32_t row_target(int row) {
    switch (row) {
    case 0: return counter(STAT_SHOTS);
    case 1: return percentage(counter(STAT_HITS), counter(STAT_SHOTS));
    case 2: return counter(STAT_SNIPER_SHOTS);
    case 3: return percentage(counter(STAT_SNIPER_HITS), counter(STAT_SNIPER_SHOTS));
    case 4: return counter(STAT_KILLS);
    default: return std::max(counter(STAT_HEADS), 0);
    }
}

// The count that fills a bar: rows 0 and 2 their own target, the percentages 100, the
// kills the enemies created.
int32_t row_full(int row) {
    switch (row) {
    case 1:
    case 3: return 100;
    case 4: return counter(STAT_ENEMIES);
    default: return row_target(row);
    }
}

// ---- fades and pages ----

void page_palette_from(const uint8_t* picture_palette) {
    std::memcpy(stats.palette + SCENE_FIRST * 3, picture_palette + SCENE_FIRST * 3, PALETTE_BYTES - SCENE_FIRST * 3);
}

// The fade-in has to reach 1 before the fade-out can move, and the fade-out moves only once it is
// above 0; stats_page_wait starts it by giving it its first step. At a rate of 2 a fade takes half
// a second, or a quarter with speed-up.
void fade_step() {
    const float step = stats.fade_in_rate * frame_timing.frame_time * speed_factor();
    if (stats.fade_in < 1.0f) {
        stats.fade_in += step;
        if (stats.fade_in < 1.0f) {
            const int white = stats.phase == PHASE_INTERMISSION ? 255 : 0;
            palette_apply_tinted(stats.fade_in, stats.palette, white, white, white);
        } else {
            // Held at exactly 1 so that this branch is not entered again until page_setup lowers
            // the value. The untinted palette is therefore set once per page.
            stats.fade_in = 1.0f;
            pal_set_range(0, 256, stats.palette);
        }
    } else if (stats.fade_out > 0.0f && stats.fade_out < 1.0f) {
        stats.fade_out = std::min(stats.fade_out + stats.fade_out_rate * frame_timing.frame_time * speed_factor(), 1.0f);
        palette_apply_tinted(1.0f - stats.fade_out, stats.palette, 0, 0, 0);
    }
}

bool any_action() {
    // Walks the record as a row of 32-bit integers, which works only while ActionValues consists
    // of 32-bit fields.
    const int32_t* a = reinterpret_cast<const int32_t*>(&input_flags.actions);
    for (size_t i = 0; i < sizeof(ActionValues) / sizeof(int32_t); ++i)
        if (a[i]) return true;
    return false;
}

// The end of every page: true when it has faded in, been let go and faded out.
bool stats_page_wait() {
    if (stats.fade_in < 1.0f) return false;
    if (stats.hold && (input_flags.keys.esc_pressed || any_action())) stats.hold = 0;
    // The test against 0 starts the fade-out once; from then on fade_step carries it forward. If
    // this step comes out as 0, the next frame tries again.
    if (!stats.hold && stats.fade_out == 0.0f)
        stats.fade_out = stats.fade_out_rate * frame_timing.frame_time * speed_factor();
    return stats.fade_in >= 1.0f && stats.fade_out >= 1.0f;
}

// Called by a page on its first frame; the nonzero page number keeps later frames from restarting
// the fade and the typing. fade_step has already run in this frame, so the new palette is first
// applied in the next one.
void page_setup(int page, const uint8_t* picture_palette) {
    stats.page = page;
    stats.hold = 1;
    stats.fade_in = stats.fade_in_rate * frame_timing.frame_time;
    stats.fade_out = 0.0f;
    page_palette_from(picture_palette);
    stats.text_position = 0.0f;
    stats.text_whole = 0;
    stats.text_line = 0;
    stats.text_done = 0;
}

void page_end() {
    present_view();
    end_frame();
}

// Bit 4 of the tick count makes the cursor blink: 16 ticks shown, 16 ticks blank. The blank phase
// gives a space and not 0, which teletype_text takes as no cursor.
char cursor_char() { return (stats.blink_ticks & 16) ? ' ' : '_'; }

// The text position of this frame; the teletype sound at each new character.
void text_advance() {
    if (stats.fade_in < 1.0f || stats.text_done) return;
    stats.text_position += (stats.speed_up ? TELETYPE_FAST_RATE : TELETYPE_RATE) * frame_timing.frame_time;
    const int32_t whole = ftoi(stats.text_position);
    // Compares whole positions, so going from 2.9 to 3.1 plays the sound once, and a long frame
    // that passes several characters also plays it once.
    if (whole != stats.text_whole) sound_play(SND_TELETYPE, 1);
    stats.text_whole = whole;
}

// Positions count from 0 and the pictures from 1, so position 0 gives "L1_MAP". The debriefing
// shows the finished level's map and the briefing the next one's, because play_position goes up
// between the two.
const uint8_t* map_picture(ViewPicture* out) {
    char name[32];
    std::snprintf(name, sizeof name, "L%d_MAP", int(game_state.play_position + 1));
    *out = view_picture_get(name);
    return out->palette;
}

bool intermission_page() {
    const ViewPicture picture = view_picture_get("L1_INTRM");
    if (!stats.page) page_setup(1, picture.palette);
    std::memcpy(view_buffer, picture.pixels, VIEW_BYTES);
    page_end();
    return stats_page_wait();
}

const char* debrief_text_name(char* out, size_t size) {
    return stats_debrief_name(out, size, game_state.play_position, play.end_level_flags);
}

bool debriefing_page() {
    ViewPicture picture;
    map_picture(&picture);
    if (!stats.page) page_setup(1, picture.palette);
    std::memcpy(view_buffer, picture.pixels, VIEW_BYTES);
    char name[32];
    const char* lines[DEBRIEF_LINES] = {menu_text("DEBTOP"), menu_text(debrief_text_name(name, sizeof name)),
                                        menu_text("DEBBOT")};
    constexpr int rows[DEBRIEF_LINES] = {64, 120, 300};
    // Taken before the typing moves on, so the frame that completes the last line never asks
    // stats_page_wait as well. A key press that finishes the text is not used in that same frame
    // to leave the page.
    const bool was_done = stats.text_done;
    if (stats.fade_in >= 1.0f && !was_done) {
        if (stats.skip) {
            // With skip, one line is completed per frame: the loop below draws the lines before
            // text_line in full.
            ++stats.text_line;
            stats.text_position = 0.0f;
            stats.text_whole = 0;
        } else {
            text_advance();
        }
    }
    for (int line = 0; line < DEBRIEF_LINES; ++line) {
        if (line > stats.text_line) break;
        if (line < stats.text_line) {
            teletype_text(lines[line], INT32_MAX, rows[line], 0);
            continue;
        }
        if (teletype_text(lines[line], stats.text_whole, rows[line], cursor_char()) && stats.fade_in >= 1.0f) {
            // Raising the index inside the loop lets the next line be drawn in this same frame
            // with nothing typed yet, so the cursor drops to it at once. Once the index reaches
            // DEBRIEF_LINES the text is done.
            ++stats.text_line;
            stats.text_position = 0.0f;
            stats.text_whole = 0;
        }
    }
    stats.text_done = stats.text_line >= DEBRIEF_LINES;
    page_end();
    return was_done && stats_page_wait();
}

void clear_equipment() {
    std::memset(play.slots, 0, sizeof play.slots);
    play.slots_used = 0;
    play.selected_slot = 0;
    play.inventory_timer = 0;
    std::memset(play.ammo_counts, 0, sizeof play.ammo_counts);
    play.ammo_type = 0;
    play.requested_ammo = 0;
    play.ammo_timer = 0.0f;
    play.magazine = 3;
    // Health is only ever raised here: 40 becomes 100, while 150 stays. The page calls this during
    // its setup, so it happens once per briefing.
    if (play.health < 100) play.health = 100;
}

bool briefing_page() {
    ViewPicture picture;
    map_picture(&picture);
    if (!stats.page) {
        page_setup(1, picture.palette);
        clear_equipment();
    }
    std::memcpy(view_buffer, picture.pixels, VIEW_BYTES);
    char name[32];
    std::snprintf(name, sizeof name, "BRIEF%d", int(game_state.play_position + 1));
    const char* text = menu_text(name);
    const bool was_done = stats.text_done;
    if (stats.fade_in >= 1.0f && !was_done) {
        if (stats.skip)
            stats.text_whole = INT32_MAX;
        else
            text_advance();
    }
    stats.text_done = teletype_text(text, stats.text_whole, BRIEFING_ROW, cursor_char()) && stats.fade_in >= 1.0f;
    page_end();
    return was_done && stats_page_wait();
}

// ---- the statistics page ----

int lerp(int a, int b, float u) { return int(float(a) + u * float(b - a)); }

void stats_bar_draw(int x, int y, int width, int32_t count, int32_t full, const char* value) {
    text_draw_small(0, x - 8 - text_width_small(value), y + 14, value);
    // With nothing to measure against only the number is drawn, which also keeps the division
    // below from dividing by zero.
    if (full <= 0) return;
    // A count past its full value (more hits than shots) fills the bar and no more.
    const int64_t shown = std::clamp<int64_t>(count, 0, full);
    // The product is 64-bit because counts can be large. A width of 240 with 30 of 120 gives a run
    // of 60, filled from x to x + 59 since both ends are included.
    const int run = int(int64_t(width) * shown / full);
    if (run > 0) fill_box(63, x, y, x + run - 1, y + 15);
}

// Works out where the row stands from its slide and hands the place back, so that the bar follows
// the label. Halfway through its slide row 0 has x 240, width 180 and scale 192 / 256 = 0.75.
void row_label(int row, int* x, int* y, int* width, float* scale) {
    const RowLayout& r = ROWS[row];
    const float u = stats.rows[row].slide;
    *x = lerp(r.start.x, r.end.x, u);
    *y = lerp(r.start.y, r.end.y, u);
    *width = lerp(r.start.width, r.end.width, u);
    *scale = (float(r.start.scale) + u * float(r.end.scale - r.start.scale)) / 256.0f;
    const char* label = stats.texts[r.label];
    text_draw_big_scaled(0, *x - int(float(text_width_big(label)) * *scale * 0.5f), *y, label, *scale);
}

void row_finished() {
    // Both delays are set again for the next row: the first passes before the row appears, the
    // second before it starts counting.
    stats.delay_1 = stats.delay_2 = STATS_ROW_DELAY;
    ++stats.current_row;
}

// The current row's second delay: true while it holds the row back.
bool second_delay_holds() {
    if (stats.skip) stats.delay_2 = 0.0f;
    if (stats.delay_2 <= 0.0f) return false;
    // The frame in which the delay reaches 0 still returns true, so counting starts in the next
    // one. Skip clears the delay and lets the row count in the same frame.
    stats.delay_2 = std::max(stats.delay_2 - frame_timing.frame_time * speed_factor(), 0.0f);
    return true;
}

// Draws the row with the count reached so far, then advances it if it is the current one. Finished
// rows still come through here each frame to be drawn.
void stats_row_step(int row) {
    int x, y, width;
    float scale;
    row_label(row, &x, &y, &width, &scale);
    StatsRow& r = stats.rows[row];
    const int32_t target = row_target(row);
    char value[32];
    if (row == 4)
        std::snprintf(value, sizeof value, "%d/%d", int(r.count), int(counter(STAT_ENEMIES)));
    else
        std::snprintf(value, sizeof value, (row == 1 || row == 3) ? "%d%%" : "%d", int(r.count));
    stats_bar_draw(x - width / 2, y + int(18.0f * scale), width, r.count, row_full(row), value);

    // The row test has to come first: second_delay_holds uses up the shared delay, which only the
    // current row may do.
    if (row != stats.current_row || second_delay_holds()) return;
    if (r.count < target) {
        sound_play(row == 4 ? SND_ALDIE : SND_CGUN, 0);
        if ((row == 1 || row == 3) && random_below(8) == 0) sound_play(SND_RICO1 + random_below(3), 1);
        // Half the target per second, so a count takes about two seconds whatever its size. A
        // target of 100 with a frame of 0.1 seconds moves by 5; a target of 3 would round to
        // nothing, hence the minimum of 1.
        int64_t step = std::max<int64_t>(ftoi(double(target) * frame_timing.frame_time * 0.5), 1);
        if (stats.speed_up) step *= 2;
        if (stats.skip) step = target;
        if (int64_t(r.count) + step >= target) {
            r.count = target;
            r.sliding = 1;
        } else {
            r.count = int32_t(r.count + step);
        }
        return;
    }
    // SND_CGUN is a looped sample and would go on sounding until stopped. Row 4 counts with
    // SND_ALDIE instead.
    if (row < 4) SndStopSample(sounds[SND_CGUN]);
    row_finished();
}

// Moves a record from the free list of the alien pool to the front of the page's own chain.
// Returns null when the list is empty or its handle lies outside the pool.
AlienRecord* head_take() {
    AlienRecord* head = alien_ref(alien_free_list);
    if (!head || alien_free_list > uint32_t(ALIEN_POOL_SIZE)) return nullptr;
    // The link has to be read before the record is cleared, since clearing wipes it.
    alien_free_list = head->next;
    *head = AlienRecord{};
    head->live = 1;
    head->next = stats.head_chain;
    stats.head_chain = alien_handle(head);
    return head;
}

void head_count_one(bool silent) {
    StatsRow& r = stats.rows[5];
    const int32_t k = r.count, per_row = stats.heads_per_row;
    // Only two rows of heads are placed. Past them, or when the pool has no record left, the count
    // still goes up, so the counting loops come to an end.
    if (k < 2 * per_row) {
        if (AlienRecord* head = head_take()) {
            const bool first = k < per_row;
            const int n = first ? per_row : stats.heads_shown - per_row;
            const int place = first ? k : k - per_row;
            head->model = stats.head_model;
            head->scale = 0.8f;
            // Spreads n heads evenly between -10 and 10 without touching the ends. Five heads make
            // rows of 3 and 2: the first stands at -5, 0 and 5, the second at about -3.3 and 3.3.
            head->position[0] = float((place + 1) * 20) / float(n + 1) - 10.0f;
            head->position[1] = 8.0f;
            head->position[2] = first ? -3.0f : -4.5f;
        }
    }
    ++r.count;
    if (!silent) {
        sound_play(random_below(2) ? SND_XGHEAD2 : SND_XGHEAD1, 1);
        // Holds the next head back for a second, or half a second with speed-up. Silent counting
        // adds no delay because it places all the heads in one frame.
        stats.delay_2 += 1.0f;
    }
}

void stats_heads_row_step() {
    int x, y, width;
    float scale;
    row_label(5, &x, &y, &width, &scale);
    if (stats.current_row != 5) return;
    StatsRow& r = stats.rows[5];
    const int32_t heads = row_target(5);
    if (stats.skip) {
        while (r.count < heads) head_count_one(true);
    } else if (stats.delay_2 > 0.0f) {
        stats.delay_2 = std::max(stats.delay_2 - frame_timing.frame_time * speed_factor(), 0.0f);
        return;
    } else if (r.count < heads) {
        head_count_one(false);
    }
    // Also reached with no heads at all, so an empty row ends as soon as its delay is over.
    // STATS_ROW_DONE is what lets statistics_page wait for a key.
    if (r.count >= heads) {
        stats.current_row = STATS_ROW_DONE;
        r.sliding = 1;
        stats.delay_1 = stats.delay_2 = STATS_ROW_DELAY;
    }
}

// The heads' camera: the eye at the origin looking along +y with z up, the full view.
void heads_camera() {
    camera.focal = camera.view_focal = 2.4f;
    camera_window_full();
    std::memset(camera.eye, 0, sizeof camera.eye);
    const float sx = 1.0f / (camera.focal * 0.5f);
    const float sy = 1.0f / (camera.focal * (float(VIEW_HEIGHT) / float(VIEW_WIDTH)) * 0.5f);
    // World x goes to view x, world y to depth and world z to view y with its sign turned. That is
    // why the heads, placed at y 8, stand in front of the eye.
    Matrix34 m{};
    m.m[0][0] = sx;
    m.m[1][2] = -sy;
    m.m[2][1] = 1.0f;
    camera.world_to_view = m;
    select_projector(0);
}

// Each head drawn where it stands, then turned on.
void heads_draw_and_turn() {
    heads_camera();
    AlienHandle next = stats.head_chain;
    // The step limit ends the walk even if the chain should loop back on itself.
    for (int steps = 0; next && steps < ALIEN_POOL_SIZE; ++steps) {
        AlienRecord* head = alien_ref(next);
        if (!head) break;
        call_hook(stats_hooks.head_draw, head);
        head->heading = wrap360(head->heading + HEAD_TURN_RATE * frame_timing.frame_time);
        next = head->next;
    }
}

bool statistics_page() {
    if (!stats.page) page_setup(1, statistics_palette);
    view_buffer_clear();
    text_draw_big_centred(0, 28, stats.texts[0]);
    text_draw_small_centred(0, 48, stats.texts[1]);
    bool done = false;
    if (stats.fade_in >= 1.0f) {
        // The limit is read again on each pass because a row that finishes raises current_row. The
        // next row is then visited in the same frame and starts its first delay. The minimum keeps
        // STATS_ROW_DONE from indexing past the last row.
        for (int i = 0; i <= std::min(stats.current_row, STATS_ROWS - 1); ++i) {
            // Without blow_off there is no heads row, and reaching it completes the page.
            if (i == 5 && !game_state.blow_off) {
                if (stats.current_row == 5) stats.current_row = STATS_ROW_DONE;
                continue;
            }
            if (i == stats.current_row && stats.delay_1 > 0.0f) {
                stats.delay_1 -= frame_timing.frame_time * speed_factor();
                if (stats.delay_1 <= 0.0f) {
                    stats.delay_1 = 0.0f;
                    sound_play(SND_SNIPER, 1);
                }
                // A row still in its first delay is not drawn; it appears in the frame after the
                // sound.
                continue;
            }
            if (i == 5)
                stats_heads_row_step();
            else
                stats_row_step(i);
            StatsRow& r = stats.rows[i];
            // A slide takes half a second and ignores speed-up. It goes on while the following row
            // is already waiting or counting.
            if (r.sliding) r.slide = stats.skip ? 1.0f : std::min(r.slide + 2.0f * frame_timing.frame_time, 1.0f);
        }
        if (stats.current_row == STATS_ROW_DONE) done = stats_page_wait();
    }
    heads_draw_and_turn();
    page_end();
    return done;
}

// Each sample is stopped before it is freed. Clearing the pointers makes a second call harmless,
// which matters because both stats_begin and stats_shutdown call this.
void sounds_free() {
    for (SoundSample*& s : sounds) {
        if (!s) continue;
        SndStopSample(s);
        SndFreeSample(s);
        s = nullptr;
    }
}

// The head model, built into a spare entry of the enemy table named like its item: the
// named-parts word, then the block, whose vertices and faces are used inside the bundle.
ModelHandle head_model_build(const uint8_t* item, uint32_t extent) {
    // The length is tested first: the unsigned extent - 4 would wrap for a shorter item, and
    // read_le32 needs those four bytes.
    if (extent < 4 || !model_block_sound(item + 4, extent - 4, read_le32(item)))
        fatal_data_error_in(HEAD_ITEM, current_bundle.path);
    AlienModel& model = enemy_table[HEAD_MODEL_ENTRY];
    std::snprintf(model.name, sizeof model.name, "%s", HEAD_ITEM);
    call_hook(stats_hooks.model_build, item + 4, uint64_t(extent) - 4, read_le32(item), &model, current_bundle.path);
    return enemy_model_handle(HEAD_MODEL_ENTRY);
}

void stats_reset_rows() {
    for (StatsRow& r : stats.rows) r = StatsRow{};
    stats.current_row = 0;
    stats.delay_1 = stats.delay_2 = STATS_ROW_DELAY;
    stats.head_chain = 0;
}

}  // namespace

const char* stats_debrief_name(char* out, size_t size, int32_t position, uint32_t end_level_flags) {
    // Only the top three flags choose the ending. 0xA0000000 gives 5, so position 2 yields
    // "DEB3SF"; the values 0, 1 and 3 fall through to "S".
    const uint32_t bits = end_level_flags >> 29;
    const char* ending = bits == 4 ? "SS" : bits == 5 ? "SF" : bits == 6 ? "FS" : bits == 7 ? "FF" : bits == 2 ? "F" : "S";
    std::snprintf(out, size, "DEB%d%s", int(position + 1), ending);
    return out;
}

bool stats_counted_name(const char* name) {
    if (!name) return false;
    // The whole name has to match: "XG" does not cover "XG_BOMB1", so a new variant needs an entry
    // of its own.
    for (const char* counted : COUNTED_ENEMY_NAMES)
        if (std::strcmp(counted, name) == 0) return true;
    return false;
}

void stats_count_enemy(const AlienRecord* alien) {
    char name[10];
    if (alien && alien->model && stats_counted_name(alien_model_name(alien, name))) ++damp.stats[STAT_ENEMIES];
}

// Uses the same name test as stats_count_enemy, so a type left out of the total is left out of the
// kills as well.
void stats_count_kill(const AlienRecord* alien) {
    char name[10];
    if (alien && alien->model && stats_counted_name(alien_model_name(alien, name))) ++damp.stats[STAT_KILLS];
}

// Gathers characters into a piece and draws it when an escape moves the place or the text ends. An
// escape is a backslash, an optional number and a letter. Counted characters cost 1 of the budget
// and a p escape costs its number, which makes a pause in the typing. For "AB\3pC" a budget of 4
// shows AB with the cursor, as the 2 left do not cover the pause; 6 shows it all and returns 1.
int teletype_text(const char* text, int visible, int top, char cursor) {
    int budget = std::max(visible, 0);
    bool counting = true, centred = false;
    // The escapes' numbers are held to 32 bits and the places they lead to kept in 64, so
    // a damaged text puts itself far off the view rather than wrapping round into it.
    int64_t place = 0, y = top;
    const auto on_page = [](int64_t v) { return int(std::clamp<int64_t>(v, -TELETYPE_FAR_OFF, TELETYPE_FAR_OFF)); };
    std::string piece;
    const char* piece_start = text;
    // The characters of the piece that starts at p, up to the escape that ends it.
    const auto whole_width = [](const char* p) {
        std::string all;
        while (*p) {
            if (*p != '\\') {
                all += *p++;
                continue;
            }
            const char* q = p + 1;
            while (*q == '-' || (*q >= '0' && *q <= '9')) ++q;
            if (*q == 'c' || *q == 'x' || *q == 'n' || *q == 'y' || !*q) break;
            p = q + 1;
        }
        return text_width_big(all.c_str());
    };
    const auto flush = [&] {
        if (!piece.empty()) {
            const int64_t x = centred ? place - whole_width(piece_start) / 2 : place;
            text_draw_big(0, on_page(x), on_page(y), piece.c_str());
        }
        piece.clear();
    };
    const auto run_out = [&] {
        // Added even to an empty piece, so the cursor also shows at the start of a line.
        if (cursor) piece += cursor;
        flush();
        return 0;
    };
    const char* p = text;
    while (*p) {
        if (*p != '\\') {
            // Uncounted characters cost nothing and appear even when the budget is used up.
            if (counting) {
                if (budget == 0) return run_out();
                --budget;
            }
            piece += *p++;
            continue;
        }
        const char* number = ++p;
        while (*p == '-' || (*p >= '0' && *p <= '9')) ++p;
        const bool has_number = p != number;
        const int64_t n =
            has_number ? std::clamp<int64_t>(std::strtoll(std::string(number, p).c_str(), nullptr, 10), INT32_MIN, INT32_MAX) : 0;
        const char letter = *p;
        if (!letter) break;
        ++p;
        switch (letter) {
        case 'c':
        case 'x':
            flush();
            centred = letter == 'c';
            place = has_number ? n : (centred ? 300 : 0);
            piece_start = p;
            break;
        case 'n':
        case 'y':
            flush();
            // The number of n is added to the normal 36, while that of y replaces it: "\4n" moves
            // down 40 and "\4y" 4, and without a number both move 36. Either one also returns to
            // the left edge and ends centring.
            y += letter == 'n' ? n + 36 : (has_number ? n : 36);
            centred = false;
            place = 0;
            piece_start = p;
            break;
        case 'd': counting = true; break;
        case 'i': counting = false; break;
        case 'p':
            if (counting) {
                if (budget < n) return run_out();
                // A negative number costs nothing, so it cannot add to the budget.
                budget -= int(std::max<int64_t>(n, 0));
            }
            break;
        default: break;
        }
    }
    flush();
    return 1;
}

// The order matters: the enemy table and the alien pool are cleared before the head model and the
// heads use them, and the bundle is loaded before its items are fetched. A nonzero briefing_only
// goes straight to the briefing.
int stats_begin(int briefing_only) {
    game_state.game_mode = MODE_STATS;
    call_hook(level_start_hooks.ticker_clear);
    clear_screen();
    call_hook(stats_hooks.enemy_table_clear);
    alien_pool_reset();
    materials_load(STATS_MATERIALS, level_alloc);
    bni_load_cached(STATS_BUNDLE);
    sounds_free();
    for (int i = 0; i < STATS_SOUNDS; ++i) {
        uint8_t* wave = nullptr;
        bni_get(SOUND_NAMES[i], &wave);
        sounds[i] = SndAddSample(SOUND_NAMES[i], wave, bni_item_extent(wave), SOUND_VOLUME, i == SND_CGUN ? SAMPLE_LOOP : 0);
    }
    // The whole scene palette goes in first; page_palette_from then overwrites only the colours
    // from 64 on.
    std::memcpy(stats.palette, scene_palette, PALETTE_BYTES);
    view_picture_get("L1_INTRM");
    uint8_t* head = nullptr;
    bni_get(HEAD_ITEM, &head);
    stats.head_model = head_model_build(head, bni_item_extent(head));
    uint8_t* pal = nullptr;
    bni_get("PAL", &pal);
    // The page palette is later copied up to byte 768 of this item, so a shorter one is refused
    // here.
    if (bni_item_extent(pal) < PALETTE_BYTES) fatal_data_error_in("PAL", current_bundle.path);
    statistics_palette = pal;
    page_palette_from(pal);
    for (int i = 0; i < 8; ++i) stats.texts[i] = menu_text(TEXT_NAMES[i]);
    stats_reset_rows();
    stats.fade_in_rate = stats.fade_out_rate = STATS_FADE_RATE;
    stats.fade_in = stats.fade_out = 0.0f;
    const int32_t h = std::max(counter(STAT_HEADS), 0);
    stats.heads_shown = std::min(h, STATS_MAX_HEADS);
    // Up to 4 heads stand in one row. From 5 to 16 they form two, the first taking the odd one: 7
    // gives 4 and 3. Beyond 16 both rows hold 8 and the rest are only counted.
    stats.heads_per_row = h < 5 ? h : h <= STATS_MAX_HEADS ? (h + 1) / 2 : STATS_MAX_HEADS / 2;
    stats.page = 0;
    stats.text_done = 0;
    stats.phase = briefing_only ? PHASE_BRIEFING : PHASE_INTERMISSION;
    return stats.phase;
}

int stats_step() {
    SndUpdate(nullptr);
    const KeyFlags& k = input_flags.keys;
    // Escape goes before the speed-up keys, and speed_up then keeps its last value.
    if (k.esc_pressed) {
        stats.skip = 1;
    } else if (input_flags.actions.fire || input_flags.actions.jump) {
        stats.speed_up = 1;
        stats.skip = 0;
    } else {
        stats.speed_up = stats.skip = 0;
    }
    stats.blink_ticks += frame_timing.frame_ticks;
    fade_step();
    switch (stats.phase) {
    case PHASE_INTERMISSION:
        if (intermission_page()) {
            stats.page = 0;
            stats.phase = PHASE_DEBRIEFING;
        }
        return 0;
    case PHASE_DEBRIEFING:
        if (debriefing_page()) {
            stats.page = 0;
            stats.phase = PHASE_STATISTICS;
        }
        return 0;
    case PHASE_STATISTICS:
        if (statistics_page()) {
            // finished keeps the old position while play_position moves on, so the briefing and
            // the save screen hook already see the next level. After position 5 the mode ends
            // without a briefing.
            const int32_t finished = game_state.play_position++;
            if (finished == 5) return 1;
            stats.page = 0;
            stats.phase = PHASE_BRIEFING;
            call_hook(loop_hooks.save_screen_open, 1);
        }
        return 0;
    default:
        if (briefing_page()) {
            stats.page = 0;
            return 1;
        }
        return 0;
    }
}

void stats_shutdown() {
    materials_reset();
    call_hook(stats_hooks.models_free);
    // The level's own samples of the same names must not be refused as duplicates.
    sounds_free();
    stats.head_chain = 0;
    // The pointer leads into the loaded bundle, so it is dropped together with the rest.
    statistics_palette = nullptr;
}

void stats_state_reset() {
    stats = StatsPage{};
    stats_hooks = StatsHooks{};
    // Forgets the samples without stopping or freeing them, unlike sounds_free. The hooks are
    // cleared too and have to be set again afterwards.
    for (SoundSample*& s : sounds) s = nullptr;
    statistics_palette = nullptr;
}
