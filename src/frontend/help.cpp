// The help screen: the controls on one page, over play or over the options menu.
#include <cstdio>
#include <cstring>

#include "frontend/menu.h"
#include "frontend/optmenu.h"
#include "platform/display.h"
#include "platform/game_state.h"
#include "platform/input.h"
#include "platform/sound.h"
#include "platform/text.h"
#include "render/view.h"

// The screen to go back to, taken when help opens; SCREEN_NONE means it opened straight over play.
int32_t help_return_state;

namespace {

constexpr int HELP_FIRST_ROW = 60;
constexpr int HELP_ROW_STEP = 16;
constexpr int HELP_LABEL_X = 4;
constexpr int HELP_TEXT_X = 150;
// A label longer than this is cut; help labels are a few words.
constexpr int HELP_LABEL_MAX = 63;

}  // namespace

void help_screen_open() {
    // Sounds are paused only when help opens straight over play, which is the same case in which
    // closing it resumes them.
    if (game_state.game_mode != MODE_FRONT_END && game_state.pause_screen == SCREEN_NONE) SndPauseAll();
    help_return_state = game_state.pause_screen;
    game_state.pause_screen = SCREEN_HELP;
    clear_screen();
}

void help_line_draw(int index, const char* text) {
    const int row = HELP_FIRST_ROW + HELP_ROW_STEP * index;
    const char* tab = std::strchr(text, '\t');
    if (!tab) {
        text_draw_small(0, HELP_LABEL_X, row, text);
        return;
    }
    char label[HELP_LABEL_MAX + 1];
    std::snprintf(label, sizeof label, "%.*s", int(tab - text), text);
    text_draw_small(0, HELP_LABEL_X, row, label);
    text_draw_small(0, HELP_TEXT_X, row, tab + 1);
}

void help_screen_step() {
    // The chain stops at the first input that hits, so the later ones are not polled in that
    // frame.
    if (input_flags.keys.esc_pressed || menu_select() || menu_repeat_up() || menu_repeat_down() ||
        menu_repeat_left() || menu_repeat_right()) {
        game_state.pause_screen = uint8_t(help_return_state);
        if (help_return_state == SCREEN_NONE && game_state.game_mode != MODE_FRONT_END) menu_resume_play();
        return;
    }
    view_buffer_clear();
    text_draw_big_centred(0, 31, menu_text("HELP_TOP"));
    for (int n = 1; n <= HELP_LINES; ++n) {
        char name[24];
        std::snprintf(name, sizeof name, "HELP_%2.2d", n);
        help_line_draw(n - 1, menu_text(name));
    }
    text_draw_small_centred(0, 354, menu_text("HELP_BOT"));
    menu_frame_end();
}
