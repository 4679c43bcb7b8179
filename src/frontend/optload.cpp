/*
 * Shows progress while something loads, and runs the screen that picks a saved game. Loaders reach
 * the progress half through hooks: a begin call clears the shared progress state and turns drawing
 * on, later calls store new counts and redraw at once, and the end call clears it again. The
 * load-game half keeps its state in one shared record: opening lists and sorts the saves and reads
 * the level pictures, each step takes input, peeks at the selected save and draws, and closing
 * frees what opening allocated. Opening must come before stepping, and a step that closes the
 * screen returns at once.
 */
#include "frontend/optload.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/menu.h"
#include "frontend/savegame.h"
#include "platform/display.h"
#include "platform/game_state.h"
#include "platform/input.h"
#include "platform/memmgr.h"
#include "platform/paths.h"
#include "platform/readbin.h"
#include "platform/sound.h"
#include "platform/text.h"
#include "platform/zulfopen.h"
#include "render/view.h"
#include "world/ruderuza.h"

LoadProgress load_progress;

namespace {

// The right end of a bar that stands at done of total, or -1 for no bar; 64 bits, so no
// size of a file overflows the product.
int bar_end(double done, double total) {
    if (total <= 0.0) return -1;
    return LOAD_BAR_LEFT + int(done * LOAD_BAR_WIDTH / total);
}

// A negative end leaves out the fill, so only the outline is drawn.
void bar_draw(int end, int top, int bottom) {
    if (end >= 0) fill_box(3, LOAD_BAR_LEFT, top, end, bottom);
    draw_box_outline(4, LOAD_BAR_LEFT, top, LOAD_BAR_RIGHT, bottom);
}

// Clears the whole record, the picture included, so a loader has to hand over its picture after
// this call.
void progress_begin(const char* caption, int steps) {
    load_progress = LoadProgress{};
    load_progress.on = 1;
    load_progress.caption = caption;
    load_progress.main_total = steps;
}

void progress_end() { load_progress = LoadProgress{}; }

// Keeps the pointer without copying, and each redraw reads it, so the pixels must stay valid until
// progress_end drops it.
void progress_picture(const uint8_t* pixels, int width, int height) {
    load_progress.picture = pixels;
    load_progress.picture_width = width;
    load_progress.picture_height = height;
}

}  // namespace

// Redraws and presents a whole frame from inside the loader's own call, so the bars move without a
// frame loop. Outside begin and end the on flag is 0 and nothing is drawn.
void loading_bar_draw() {
    LoadProgress& p = load_progress;
    if (!p.on) return;
    view_buffer_clear();
    if (p.picture)
        blit_picture(300 - p.picture_width / 2, 125 - p.picture_height / 2, p.picture_width, p.picture_height,
                     p.picture);
    if (p.caption) text_draw_big_centred(0, LOAD_CAPTION_ROW, menu_text(p.caption));
    p.main_done = std::min(p.main_done, p.main_total);
    // After this clamp a file_done above 0 means file_total is above 0 too, which is what makes
    // the divisions below valid.
    p.file_done = std::min(p.file_done, p.file_total);
    // The current file counts as a fraction of one main step: 2 of 8 steps done with a file at 50
    // of 100 gives 2.5, or 31.25% of the main bar.
    double value = p.main_done;
    if (p.file_done > 0) value += double(p.file_done) / double(p.file_total);
    // A total of 0 steps draws no bar rather than dividing by it.
    if (p.main_total > 0) bar_draw(bar_end(value, p.main_total), LOAD_MAIN_TOP, LOAD_MAIN_BOTTOM);
    if (p.file_done > 0)
        bar_draw(bar_end(double(p.file_done), double(p.file_total)), LOAD_FILE_TOP, LOAD_FILE_BOTTOM);
    present_view();
}

// A new main step zeroes the file counts, so the file bar disappears until the next file reports
// progress.
void loading_bar_set(int32_t done, int32_t total) {
    load_progress.main_done = done;
    load_progress.main_total = total;
    load_progress.file_done = 0;
    load_progress.file_total = 0;
    loading_bar_draw();
}

void loading_bar_file_progress(uint32_t done, uint32_t total) {
    load_progress.file_done = done;
    load_progress.file_total = total;
    loading_bar_draw();
}

void loading_install() {
    load_progress_hooks.begin = progress_begin;
    load_progress_hooks.bar1 = loading_bar_set;
    load_progress_hooks.bar2 = loading_bar_file_progress;
    load_progress_hooks.end = progress_end;
    level_start_hooks.loading_picture = progress_picture;
}

// ---- the load-game screen ----

LoadScreen load_screen;
uint8_t save_thumbnail[SAVE_THUMB_BYTES];

namespace {

constexpr uint32_t PALETTE_BYTES = 768;
// 64 + 192 = 256: the scene colours run to the end of the palette, and colours 0 to 63 are left
// alone by the uploads here.
constexpr int SCENE_FIRST = 64, SCENE_COLOURS = 192;
constexpr int THUMB_X = 418, PICTURE_CENTRE_X = 450;
constexpr int BAD_X = 10, BAD_Y = 354;
constexpr int TITLE_ROW = 31, EMPTY_ROW = 100;

char fold(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool during_play() { return game_state.game_mode != MODE_FRONT_END; }

void upload_scene_colours(const uint8_t* palette) {
    if (palette) pal_set_range(SCENE_FIRST, SCENE_COLOURS, palette + SCENE_FIRST * 3);
}

// With peeked at -1 no selection matches it, so the next peek_selected reads the file even if the
// selection is unchanged.
void peek_forget() {
    LoadScreen& s = load_screen;
    s.peeked = -1;
    s.peek_position = s.peek_health = s.peek_deaths = 0;
    s.peek_mode = 0;
}

// The listing, once: every name up to its first blank or point, at most 8 characters.
void list_saves() {
    LoadScreen& s = load_screen;
    const std::vector<std::string> files = game_list(save_path("*.SAV").c_str());
    s.count = 0;
    if (files.empty()) return;
    const size_t n = std::min<size_t>(files.size(), SAVE_LIST_MAX);
    s.names = static_cast<SaveName*>(MEM_ALLOC_OR_EXIT(uint32_t(n * sizeof(SaveName)), "fl"));
    for (size_t i = 0; i < n; ++i) {
        const std::string& f = files[i];
        size_t len = 0;
        while (len < f.size() && len < size_t(SAVE_NAME_CHARS) && f[len] != ' ' && f[len] != '.') ++len;
        if (len == 0) break;
        std::memcpy(s.names[s.count].text, f.data(), len);
        s.names[s.count].text[len] = 0;
        ++s.count;
    }
}

// Picture i gets its palette in slot i + 1, since slot 0 holds the palette that was active on
// opening. The pixels belong to this screen and are released in load_screen_close.
void read_level_pictures() {
    LoadScreen& s = load_screen;
    for (int i = 0; i < LOAD_PICTURES; ++i) {
        char path[32];
        std::snprintf(path, sizeof path, "MISC\\LOAD_%d.LBB", int(level_order[i]));
        LoadPicture& p = s.pictures[i];
        read_bitmap_file(path, &p.width, &p.height, &p.pixels, s.palettes + PALETTE_BYTES * (i + 1));
    }
}

// Scrolls only as far as needed. If the window held 10 lines, selection 12 with first_line 0 would
// give first_line 12 - 9 = 3, putting the selection on the last line.
void keep_visible() {
    LoadScreen& s = load_screen;
    if (s.selection - s.first_line >= SAVE_LIST_LINES) s.first_line = s.selection - (SAVE_LIST_LINES - 1);
    if (s.selection < s.first_line) s.first_line = s.selection;
}

void select_clamped(int32_t selection) {
    LoadScreen& s = load_screen;
    // The inner max keeps the upper bound at 0 for an empty list; std::clamp is undefined when the
    // upper bound is below the lower.
    s.selection = std::clamp(selection, 0, std::max(s.count - 1, 0));
}

void list_keys() {
    LoadScreen& s = load_screen;
    const KeyFlags& k = input_flags.keys;
    if (menu_repeat_up()) select_clamped(s.selection - 1);
    if (menu_repeat_down()) select_clamped(s.selection + 1);
    if (k.home_down) s.selection = 0;
    if (k.end_down) select_clamped(s.count - 1);
    if (const int page = page_key_repeat()) select_clamped(s.selection + page * SAVE_LIST_LINES);
    // A typed character jumps to the first name at or above it, as the list is sorted.
    const char c = key_to_char(key_first_pressed());
    // The scan folds case as the sort does, so it can stop at the first match. With ALPHA, DELTA
    // and ZETA, typing c selects DELTA; a character beyond all the names selects the last one.
    if (s.count > 0 && c && (std::isalnum(uint8_t(c)) || c == '_' || c == '$')) {
        int32_t i = 0;
        while (i < s.count - 1 && uint8_t(fold(s.names[i].text[0])) < uint8_t(fold(c))) ++i;
        s.selection = i;
    }
}

void list_pointer() {
    LoadScreen& s = load_screen;
    if (menu_pointer_moved()) {
        s.pointer_scroll = 1;
        const int y = input_flags.mouse.y;
        if (s.count > 0 && y >= SAVE_LIST_TOP && y <= SAVE_LIST_BOTTOM)
            s.selection = std::min((y - SAVE_LIST_TOP) / SAVE_LIST_STEP + s.first_line, s.count - 1);
    }
    // Once the pointer has moved, resting it above or below the list moves the selection one line
    // on every step.
    if (s.pointer_scroll) {
        if (input_flags.mouse.y < SAVE_LIST_TOP) select_clamped(s.selection - 1);
        if (input_flags.mouse.y > SAVE_LIST_BOTTOM) select_clamped(s.selection + 1);
    }
}

std::string selected_path() { return save_path(load_screen.names[load_screen.selection].text) + ".SAV"; }

// Reads the file only when the selection changes, then loads the colours its preview needs: the
// level picture's palette for a mode below 1000, otherwise the palette at the start of the
// thumbnail.
void peek_selected() {
    LoadScreen& s = load_screen;
    if (s.count == 0 || s.selection == s.peeked) return;
    const std::string path = selected_path();
    s.bad = !save_peek(path.c_str(), save_thumbnail, &s.peek_position, &s.peek_health, &s.peek_deaths, &s.peek_mode);
    // The position picks one of the six pictures.
    if (!s.bad && (s.peek_position < 0 || s.peek_position >= LOAD_PICTURES)) s.bad = 1;
    // Set for a bad file as well, so that it isn't read again on every step.
    s.peeked = s.selection;
    if (s.bad) return;
    if (s.peek_mode < 1000)
        upload_scene_colours(s.palettes ? s.palettes + PALETTE_BYTES * (s.peek_position + 1) : nullptr);
    else
        upload_scene_colours(save_thumbnail);
}

void list_draw() {
    LoadScreen& s = load_screen;
    view_buffer_clear();
    if (s.bad) {
        text_draw_small(0, BAD_X, BAD_Y, menu_text("SVBAD"));
    } else if (s.count > 0 && s.peeked >= 0) {
        if (s.peek_mode < 1000) {
            const LoadPicture& p = s.pictures[s.peek_position];
            if (p.pixels) blit_picture(PICTURE_CENTRE_X - p.width / 2, SAVE_LIST_TOP, p.width, p.height, p.pixels);
        } else {
            blit_picture(THUMB_X, SAVE_LIST_TOP, SAVE_THUMB_WIDTH, SAVE_THUMB_HEIGHT, save_thumbnail + SAVE_THUMB_PALETTE);
        }
    }
    if (s.count > 0) {
        text_draw_lines(TITLE_ROW, menu_text("SVOPT1"));
        for (int line = 0; line < SAVE_LIST_LINES && s.first_line + line < s.count; ++line) {
            const int32_t i = s.first_line + line;
            text_draw_small(i == s.selection, SAVE_LIST_X, SAVE_LIST_TOP + SAVE_LIST_STEP * line, s.names[i].text);
        }
    } else {
        text_draw_lines(EMPTY_ROW, menu_text("SVOPT3"));
    }
    menu_frame_end();
}

void list_confirm() {
    LoadScreen& s = load_screen;
    s.pointer_scroll = 0;
    // With nothing loadable selected, confirming does the same as Escape.
    if (s.count == 0 || s.bad) {
        load_screen_close(1);
        return;
    }
    game_mode_leave();
    view_buffer_clear();
    // The path is built before the close, which frees the names and sets the count to 0.
    const std::string path = selected_path();
    load_screen_close(0);
    if (!load_game(path.c_str())) menu_back_to_title(0);
    game_state.pause_screen = SCREEN_NONE;
}

}  // namespace

// Returns a negative, zero or positive value like strcmp, ignoring ASCII case. SAVE1 sorts before
// save10, because its ending zero byte is compared with the character 0. Folding to lower case
// puts the underscore before the letters.
int save_name_compare(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const uint8_t x = uint8_t(fold(*a)), y = uint8_t(fold(*b));
        if (x != y || x == 0) return int(x) - int(y);
    }
}

// Returns -1 or 1 on the call where a page key fires, otherwise 0; page up wins if both are held.
// A fresh press has deadline 0 and fires at once, then again each time the clock passes the
// deadline.
int page_key_repeat() {
    LoadScreen& s = load_screen;
    const KeyFlags& k = input_flags.keys;
    const int which = k.page_up_down ? -1 : k.page_down_down ? 1 : 0;
    // The other key starts again as a fresh press.
    if (which != s.page_key) {
        s.page_deadline = 0;
        s.page_key = which;
    }
    // A deadline further ahead than PAGE_STALE_TICKS can't come from the present clock, as after
    // the tick count has been set back. It is dropped so the key doesn't stay dead until the old
    // time comes round.
    const uint32_t now = game_state.total_ticks;
    const bool fire = which != 0 && s.page_deadline < now;
    if (which == 0)
        s.page_deadline = 0;
    else if (s.page_deadline < now)
        s.page_deadline = now + PAGE_REPEAT_TICKS;
    else if (s.page_deadline - now > PAGE_STALE_TICKS)
        s.page_deadline = 0;
    return fire ? which : 0;
}

void load_screen_open() {
    LoadScreen& s = load_screen;
    if (during_play()) SndPauseAll();
    game_state.pause_screen = SCREEN_LOAD_GAME;
    list_saves();
    if (s.count > 0) {
        s.palettes = static_cast<uint8_t*>(MEM_ALLOC_OR_EXIT(PALETTE_BYTES * (LOAD_PICTURES + 1), "lut"));
        // Must come before any scene colours are uploaded, as slot 0 is what load_screen_close
        // restores.
        pal_get_all(s.palettes);
        // Equal names without case keep one order: the bytes decide.
        std::stable_sort(s.names, s.names + s.count, [](const SaveName& a, const SaveName& b) {
            const int c = save_name_compare(a.text, b.text);
            return c != 0 ? c < 0 : std::strcmp(a.text, b.text) < 0;
        });
        read_level_pictures();
    }
    peek_forget();
    s.bad = 0;
    s.pointer_scroll = 0;
    // The selection outlives a close, so reopening returns to the same row unless the list has
    // become too short for it.
    if (s.selection < 0 || s.selection >= s.count) s.selection = 0;
    s.first_line = 0;
    keep_visible();
    clear_screen();
}

void load_screen_step() {
    list_keys();
    list_pointer();
    if (menu_select()) {
        list_confirm();
        return;
    }
    if (input_flags.keys.esc_pressed) {
        load_screen_close(1);
        return;
    }
    // Runs after both keys and pointer, either of which may have moved the selection out of the
    // window.
    keep_visible();
    peek_selected();
    list_draw();
}

// Pass 0 when the caller decides what follows, as list_confirm does; otherwise play resumes or the
// title returns. Pointers are cleared as they are freed, so a second close frees nothing twice.
void load_screen_close(int resume) {
    LoadScreen& s = load_screen;
    if (s.names) MEM_FREE(s.names);
    s.names = nullptr;
    s.count = 0;
    clear_screen();
    for (LoadPicture& p : s.pictures) {
        if (p.pixels) MEM_FREE(p.pixels);
        p = LoadPicture{};
    }
    if (s.palettes) {
        upload_scene_colours(s.palettes);
        MEM_FREE(s.palettes);
    }
    s.palettes = nullptr;
    peek_forget();
    game_state.pause_screen = SCREEN_NONE;
    if (!resume) return;
    if (during_play())
        menu_resume_play();
    else
        menu_back_to_title(0);
}
