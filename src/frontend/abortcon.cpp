/*
 * Asks whether to abort, on a pause screen that keeps a copy of the palette while it is open. Each
 * step either acts on an answer or redraws the lines. Both answers close the screen and free the
 * copy, but only the refusal puts it back on the display first.
 */
#include "frontend/abortcon.h"

#include "frontend/menu.h"
#include "platform/display.h"
#include "platform/game_state.h"
#include "platform/hooks.h"
#include "platform/input.h"
#include "platform/memmgr.h"
#include "platform/sound.h"
#include "platform/text.h"
#include "render/view.h"

int32_t abort_selection;
uint8_t* abort_palette_keep;

namespace {

constexpr int SYSTEM_COLOURS = 64;

void forget_palette() {
    MEM_FREE(abort_palette_keep);
    abort_palette_keep = nullptr;
}

}  // namespace

void abort_screen_open() {
    abort_selection = 0;
    game_state.pause_screen = SCREEN_ABORT;
    SndPauseAll();
    // The key that opened the screen must not answer it in the same pass.
    input_poll();
    clear_screen();
    // A copy still held is reused, so opening the screen twice does not allocate twice.
    if (!abort_palette_keep) abort_palette_keep = static_cast<uint8_t*>(MEM_ALLOC_OR_EXIT(768, "sl"));
    pal_get_all(abort_palette_keep);
    // The system colours the text is drawn in.
    pal_set_range(0, SYSTEM_COLOURS, scene_palette);
}

void abort_screen_step() {
    // Two lines: up and down both toggle.
    menu_lines_step(&abort_selection, 2);
    menu_pointer_line(&abort_selection, 149, 36, 2);
    const KeyFlags& k = input_flags.keys;
    const int confirm = menu_select();
    // The confirm key and the N and Esc keys answer whichever line is selected; yes is tested
    // first and wins if both come in one pass.
    if ((confirm && abort_selection == 0) || k.confirm_pressed) {
        abort_confirm();
        return;
    }
    if ((confirm && abort_selection == 1) || k.n_pressed || k.esc_pressed) {
        abort_resume();
        return;
    }
    view_buffer_clear();
    text_draw_big_centred(0, 139, menu_text("ABORT1"));
    menu_item_draw(abort_selection == 0, 175, menu_text("ABORT2"));
    menu_item_draw(abort_selection == 1, 211, menu_text("ABORT3"));
    menu_frame_end();
}

void abort_confirm() {
    SndStopAll();
    forget_palette();
    game_state.pause_screen = SCREEN_NONE;
    if (game_state.game_mode == MODE_FRONT_END) {
        call_hook(menu_hooks.front_end_leave);
        game_state.quit_requested = 1;
        return;
    }
    view_buffer_clear();
    present_view();
    game_mode_leave();
    menu_back_to_title(0);
    view_buffer_clear();
}

void abort_resume() {
    game_state.pause_screen = SCREEN_NONE;
    // All 256 colours go back, and before forget_palette frees the copy they are read from.
    if (abort_palette_keep) pal_set_range(0, 256, abort_palette_keep);
    forget_palette();
    menu_resume_play();
    if (game_state.game_mode == MODE_FRONT_END) {
        call_hook(menu_hooks.front_end_leave);
        menu_back_to_title(0);
    }
}
