/*
 * Asks for a name of up to eight characters and saves the game under it, with a yes/no question
 * first when opened between levels. save_screen_open checks that saving is allowed, grabs the
 * thumbnail and takes over the pause state. Each step then runs the question or the name entry and
 * presents the frame, until save_screen_close goes back to the earlier pause state. The steps
 * share save_screen, and saves_install enters this screen, the load screen and the save functions
 * in the tables that call them.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "aliens/allocenm.h"
#include "aliens/models.h"
#include "frontend/menu.h"
#include "frontend/optload.h"
#include "frontend/savegame.h"
#include "frontend/textfmt.h"
#include "frontend/title.h"
#include "platform/debuglog.h"
#include "platform/display.h"
#include "platform/framepace.h"
#include "platform/game_state.h"
#include "platform/input.h"
#include "platform/mainloop.h"
#include "platform/sound.h"
#include "platform/text.h"
#include "platform/zulfopen.h"
#include "render/palette.h"
#include "render/view.h"
#include "world/hero.h"
#include "world/levelrec.h"

SaveScreen save_screen;

namespace {

constexpr int KEY_BACKSPACE_CODE = 14;
constexpr int FADE_STEPS = 30;
constexpr int TITLE_ROW = 31;
constexpr int NAME_X = 202, NAME_STEP = 28, NAME_ROW = 200, CURSOR_ROW = 202;
constexpr int ASK_ROW = 139, YES_ROW = 175, NO_ROW = 211;
constexpr int QUESTION_TOP = 149, QUESTION_STEP = 36;
constexpr const char* STRIKE_TYPE = "X_STRIKE";

// An air strike in this arena: saving now would lose it.
bool strike_in(const ArenaRecord* arena, int type) {
    bool found = false;
    alien_chain_each(arena, [&](AlienRecord* alien) {
        // found is overwritten for each alien visited, so the walk has to stop at the first match
        // or a later alien would clear it.
        found = alien->live && alien->type_index == type;
        return !found;
    });
    return found;
}

// Between levels only a cutscene refuses the save. Otherwise a level must be running with no pause
// screen up, and no live strike may be in the current arena, nor in the adjacent one unless
// streaming is under way.
bool refused(int between_levels) {
    if (damp.cutscene_code) return true;
    if (between_levels) return false;
    if (game_state.game_mode != MODE_LEVEL || game_state.pause_screen != SCREEN_NONE) return true;
    const int type = enemy_type_find(STRIKE_TYPE);
    // An enemy type that is not found cannot have a live alien, so there is nothing to search for.
    if (type < 0) return false;
    const ArenaRecord* adjacent = arena_ref(damp.adjacent_arena);
    return strike_in(arena_ref(damp.current_arena), type) || (adjacent && !damp.streaming && strike_in(adjacent, type));
}

bool name_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$'; }

// Centres each character on cx, so letters of different widths sit evenly in cells 28 apart; eight
// of them have centres from 202 to 398.
void glyph_centred(int cx, int y, char c) {
    const char text[2] = {c, 0};
    text_draw_big(0, cx - text_width_big(text) / 2, y, text);
}

// Applies the frame's cursor movement and edit, then tries to save on enter, then draws. Typing
// replaces the character under the cursor and lengthens the name only at its end.
void name_entry_step() {
    SaveScreen& s = save_screen;
    const KeyFlags& k = input_flags.keys;
    const int32_t length = int32_t(std::strlen(s.name));
    if (k.left_pressed && s.cursor > 0) --s.cursor;
    if (k.right_pressed && s.cursor < length) ++s.cursor;
    const int code = key_first_pressed();
    if (code == KEY_BACKSPACE_CODE) {
        if (s.cursor > 0) {
            // The count includes the terminator: in ABCD with the cursor at 2, three bytes move
            // down by one and leave ACD.
            std::memmove(s.name + s.cursor - 1, s.name + s.cursor, size_t(length - s.cursor + 1));
            --s.cursor;
        }
    } else if (code == KEY_DELETE) {
        if (s.cursor < length) std::memmove(s.name + s.cursor, s.name + s.cursor + 1, size_t(length - s.cursor));
    } else if (code == KEY_HOME) {
        s.cursor = 0;
    } else if (code == KEY_END) {
        s.cursor = length;
    } else {
        const char c = key_to_char(code);
        // The limit keeps the last character at index 7 and its terminator at index 8, the end of
        // the buffer.
        if (c && name_char(c) && s.cursor < SAVE_NAME_CHARS) {
            s.name[s.cursor] = c;
            if (s.cursor == length) s.name[s.cursor + 1] = 0;
            ++s.cursor;
        }
    }
    // When the save is refused or fails, the screen stays open and the name can be changed. Enter
    // does nothing while the cursor is at the start.
    if (k.enter_pressed && s.cursor > 0 && save_screen_save(s.name)) {
        save_screen_close();
        return;
    }
    view_buffer_clear();
    text_draw_big_centred(0, TITLE_ROW, menu_text("SV_TITLE"));
    for (int i = 0; s.name[i]; ++i) glyph_centred(NAME_X + NAME_STEP * i, NAME_ROW, s.name[i]);
    // Bit 3 of the tick count makes the cursor blink, 8 ticks on and 8 off.
    if (game_state.total_ticks & 8) glyph_centred(NAME_X + NAME_STEP * s.cursor, CURSOR_ROW, '_');
}

void question_step() {
    SaveScreen& s = save_screen;
    menu_lines_step(&s.question, 2);
    menu_pointer_line(&s.question, QUESTION_TOP, QUESTION_STEP, 2);
    if (menu_select()) {
        if (s.question == 0) {
            // The question is still drawn this frame; name entry starts with the next step.
            s.name_entry = 1;
        } else {
            save_screen_close();
            return;
        }
    }
    view_buffer_clear();
    text_draw_big_centred(0, ASK_ROW, menu_text("SV_ASK"));
    menu_item_draw(s.question == 0, YES_ROW, menu_text("ABORT2"));
    menu_item_draw(s.question == 1, NO_ROW, menu_text("ABORT3"));
}

}  // namespace

void save_screen_open(int between_levels) {
    SaveScreen& s = save_screen;
    if (refused(between_levels)) return;
    clear_screen();
    s.between_levels = between_levels;
    s.faded_in = 0;
    // This must be tested before pause_screen changes below. save_screen_close applies the same
    // condition to the state it returns to when it resumes play.
    if (game_state.game_mode != MODE_FRONT_END && game_state.pause_screen == SCREEN_NONE) SndPauseAll();
    game_state.hot_keys = 0;
    s.return_state = game_state.pause_screen;
    game_state.pause_screen = SCREEN_SAVE_NAME;
    if (between_levels) {
        char number[16];
        // Play position 0 is offered as the name 1. Outside this form the name from the last
        // opening is kept.
        std::snprintf(number, sizeof number, "%d", int(game_state.play_position + 1));
        std::snprintf(s.name, sizeof s.name, "%.8s", number);
    }
    s.name[SAVE_NAME_CHARS] = 0;
    s.cursor = int32_t(std::strlen(s.name));
    input_poll();
    // The picture is read from view_buffer, so it must be taken before the first step draws this
    // screen there.
    save_thumbnail_grab(save_thumbnail);
    s.name_entry = between_levels ? 0 : 1;
    s.question = 0;
}

void save_screen_step() {
    SaveScreen& s = save_screen;
    if (input_flags.keys.esc_pressed) {
        save_screen_close();
        return;
    }
    if (s.name_entry)
        name_entry_step();
    else
        question_step();
    // The step may have closed the screen, and then there is no frame to present.
    if (game_state.pause_screen != SCREEN_SAVE_NAME) return;
    menu_pointer_draw(input_flags.mouse.x, input_flags.mouse.y);
    present_view();
    // The fade needs a finished frame on show, so it follows the first present_view and runs once
    // per opening.
    if (s.between_levels && !s.faded_in) {
        palette_fade_in(FADE_STEPS, scene_palette);
        s.faded_in = 1;
    }
    wait_frame();
}

void save_screen_close() {
    SaveScreen& s = save_screen;
    if (s.between_levels) palette_fade_out(FADE_STEPS);
    clear_screen();
    game_state.pause_screen = uint8_t(s.return_state);
    game_state.hot_keys = 1;
    // The name typed must not count as a typed code.
    typed_chars_reset();
    if (game_state.game_mode != MODE_FRONT_END && game_state.pause_screen == SCREEN_NONE) menu_resume_play();
}

int save_screen_save(const char* name) {
    const std::string path = save_path(name) + ".SAV";
    // LASTGAME is deleted when the program ends: a save under that name would be lost.
    if (save_name_compare(name, "LASTGAME") == 0) {
        char text[MESSAGE_TEXT_SIZE];
        format_text_item(text, sizeof text, menu_text("SV_FAIL"), {path.c_str()});
        show_message_screen(text);
        return 0;
    }
    // On failure save_game shows its own message and returns 0.
    return save_game(path.c_str(), save_thumbnail, save_screen.between_levels);
}

void saves_install() {
    pause_screen_steps[SCREEN_LOAD_GAME] = load_screen_step;
    pause_screen_steps[SCREEN_SAVE_NAME] = save_screen_step;
    loop_hooks.load_screen_open = load_screen_open;
    loop_hooks.save_screen_open = save_screen_open;
    title_hooks.save_check = save_check;
    title_hooks.load_game = load_game;
    hero_hooks.save_thumbnail_grab = save_thumbnail_grab;
    hero_hooks.save_game = save_game;
    savegame_install();
}

void saves_state_reset() {
    load_screen = LoadScreen{};
    save_screen = SaveScreen{};
    std::memset(save_thumbnail, 0, SAVE_THUMB_BYTES);
    savegame_reset();
}
