/*
 * Runs the front end as a state machine whose whole state sits in the shared title record.
 * back_to_title opens the bundle, starts the song and picks either the intro or the menu; after
 * that each title_menu_step call moves one of the two on. While intro_state is not 0 the step goes
 * to intro_sequence, whose end enters the menu; otherwise it reads the keys, runs the slide clock
 * and draws the backdrop, menu and pointer. The pictures point straight into the bundle in level
 * memory, so they hold only until front_end_leave, which has to run before a game mode takes that
 * memory over. The fire effect at the end shares nothing with this but the title record.
 */
#include "frontend/title.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "frontend/gifread.h"
#include "frontend/menu.h"
#include "platform/debuglog.h"
#include "platform/display.h"
#include "platform/framepace.h"
#include "platform/game_state.h"
#include "platform/hooks.h"
#include "platform/input.h"
#include "platform/mainloop.h"
#include "platform/memblock.h"
#include "platform/memmgr.h"
#include "platform/random.h"
#include "platform/readbin.h"
#include "platform/text.h"
#include "platform/window.h"
#include "platform/zulfopen.h"
#include "render/palette.h"
#include "render/speedtest.h"
#include "render/view.h"
#include "world/levelrec.h"

TitleHooks title_hooks;
TitleState title;

namespace {

constexpr const char* BUNDLE_PATH = "MISC\\OPTIONS.BNI";
constexpr const char* TITLE_MOVIE = "MISC\\FLIC\\ZUL12.FLC";
constexpr const char* LOGO_MOVIE_1 = "MISC\\FLIC\\VEMBO.FLC";
constexpr const char* LOGO_MOVIE_2 = "MISC\\FLIC\\QOT.FLC";
constexpr int32_t SONG_VOLUME = 0x7FFF;
constexpr uint32_t PALETTE_BYTES = 768;
constexpr uint32_t INTRO_HEAD = 2 * PALETTE_BYTES;
// The 4 bytes after the palette are the 16-bit width and height that view_picture_get checks.
constexpr uint32_t VIEW_PICTURE_HEAD = PALETTE_BYTES + 4;
// Colours 0 to 63 come from scene_palette when the menu picture is faded in, 64 to 255 from the
// picture itself.
constexpr int SYSTEM_COLOURS = 64;
constexpr int DEV_FIRST_LEVEL_KEY = 3;
constexpr int DEV_LAST_LEVEL_KEY = 8;
const char* const MENU_TEXTS[MENU_ITEMS] = {"OPT0", "OPT1", "OPT2", "OPT3", "OPT4"};

bool intro_two_pictures() { return title.intro2 != nullptr; }

// May be called at any time, as movie_open guards it. It leaves movie_frame and menu_picture
// alone, so the last decoded picture can still serve as the backdrop.
void title_movie_close() {
    if (!title.movie_open) return;
    flic_close(&title.title_movie);
    flic_forget_buffer();
    title.movie_open = 0;
}

// Everything the front end took from level memory goes when the area is emptied; the
// title animation, read from there, is closed with it (it still holds its file).
void forget_level_items() {
    title.bundle_open = 0;
    // These point into the bundle and were not allocated one by one, so they are dropped, not
    // freed.
    title.intro1a = title.intro2 = nullptr;
    title.intro1a_size = title.intro2_size = 0;
    title.menu_picture = ViewPicture{};
    title_movie_close();
    title.movie_frame = nullptr;
}

const uint8_t* intro_palette_a(const uint8_t* item) { return item; }
const uint8_t* intro_palette_b(const uint8_t* item) { return item + PALETTE_BYTES; }

// An intro picture: two palettes, then the stream; a shorter item is damaged.
const uint8_t* intro_item(const char* name, uint32_t* size, bool required) {
    uint8_t* item = bni_find(name);
    if (!item) {
        if (required) fatal_find_error_in(name, current_bundle.path);
        *size = 0;
        return nullptr;
    }
    const uint32_t extent = bni_item_extent(item);
    // Callers subtract INTRO_HEAD from the size; without this check a short item would wrap that
    // to a huge unsigned length.
    if (extent < INTRO_HEAD) fatal_data_error_in(name, current_bundle.path);
    *size = extent;
    return item;
}

void intro_picture_draw(const uint8_t* item, uint32_t size) {
    view_buffer_clear();
    rle_picture_draw(item + INTRO_HEAD, size - INTRO_HEAD);
}

// Ends the frame itself, so the fade states that come through here need no end_frame of their own.
void palette_upload(const uint8_t* rgb) {
    end_frame();
    wait_vblank();
    pal_set_range(0, 256, rgb);
}

void palette_black() {
    uint8_t black[PALETTE_BYTES] = {};
    pal_set_range(0, 256, black);
}

// Weight 0 is black and 1 the full palette: a fade in passes the timer, a fade out passes 1 minus
// the timer.
void tint_to_black(float weight, const uint8_t* palette) {
    uint8_t out[PALETTE_BYTES];
    palette_tint(weight, palette, 0, 0, 0, out);
    palette_upload(out);
}

void blend_between(float weight, const uint8_t* a, const uint8_t* b) {
    uint8_t out[PALETTE_BYTES];
    palette_blend(weight, a, b, out);
    palette_upload(out);
}

// Timer steps of the picture sequences: a fade (done past 1.0, the timer then held at 1)
// and a hold (done past 3.0, the timer then 0).
bool fade_step(float rate) {
    // The rate sets the length: 1.0 takes one second, 0.5 takes two.
    title.intro_timer += frame_timing.frame_time * rate;
    if (title.intro_timer <= 1.0f) return false;
    // Held at exactly 1 so that the caller, which uses the timer after this call, shows the
    // finished palette in the last frame of the fade.
    title.intro_timer = 1.0f;
    return true;
}
bool hold_step() {
    end_frame();
    // The timer enters a hold at 1, left there by the fade before it or set by hand, so a hold
    // that ends past 3.0 lasts about two seconds. The 0 it leaves is the start of the next fade.
    title.intro_timer += frame_timing.frame_time;
    if (title.intro_timer <= 3.0f) return false;
    title.intro_timer = 0.0f;
    return true;
}

// The palette of the menu picture over the system colours.
void menu_picture_palette(uint8_t* out) {
    // The first 192 bytes are the system colours, the other 576 the picture's own.
    std::memcpy(out, scene_palette, SYSTEM_COLOURS * 3);
    std::memcpy(out + SYSTEM_COLOURS * 3, title.menu_picture.palette + SYSTEM_COLOURS * 3,
                PALETTE_BYTES - SYSTEM_COLOURS * 3);
}

void show_menu_picture() {
    std::memcpy(view_buffer, title.menu_picture.pixels, VIEW_BYTES);
    palette_apply_scene(title.menu_picture.palette);
    present_view();
}

// ---- the logo animations ----

void logo_bar_draw(uint64_t done, uint64_t total) {
    // 64 bits: 400 x done passes 32 bits for files above 5.3 MB.
    if (total > 0) fill_box(3, 100, 340, int(100 + 400 * std::min(done, total) / total), 350);
    // The frame runs from x 100 to 500, so a file half read has its bar end at 300.
    draw_box_outline(4, 100, 340, 500, 350);
}

// Reads the whole file into the overlay area behind a progress bar, piece by piece, each
// piece a frame of its own; a key (once no key was held) stops it.
bool logo_movie_load(const char* name) {
    // Overwrites the player without closing it, so an animation that is still open must be closed
    // before this call.
    title.title_movie = FlicPlayer{};
    std::FILE* f = data_open(name, "rb");
    if (!f) return false;
    // Stays -1 when the seek fails, so one test below covers a failed seek, a failed tell and a
    // file above 2 GB.
    long end = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) end = std::ftell(f);
    if (end < 0 || end > 0x7FFFFFFF || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return false;
    }
    const uint32_t total = uint32_t(end);
    auto* image = static_cast<uint8_t*>(mto_alloc(total));
    uint32_t done = 0;
    bool stopped = false;
    while (done < total) {
        // A file of 600000 bytes comes in as 262144, 262144 and 75712.
        const uint32_t piece = std::min(LOGO_LOAD_PIECE, total - done);
        if (std::fread(image + done, 1, piece, f) != piece) break;
        done += piece;
        logo_bar_draw(done, total);
        present_view();
        // The loop keeps its caller waiting until the file is in, so it has to handle messages,
        // input and the tick and frame counts itself.
        pump_messages();
        input_poll();
        game_state.total_ticks += uint32_t(frame_timing.frame_ticks);
        game_state.frame_counter += 1;
        // keys_released is set by intro_sequence and not in this loop, so a key already down when
        // the intro began does not stop the load.
        if (input_flags.keys.any_down && title.keys_released) {
            stopped = true;
            break;
        }
    }
    std::fclose(f);
    // A short read and a stop both report failure with movie_open still 0; the caller then goes on
    // to its next state.
    if (stopped || done < total) return false;
    clear_screen();
    if (flic_open_memory(image, total, &title.title_movie, 0) != FLIC_OK) return false;
    // The animation decodes into the menu picture's pixels, which must have been fetched by now.
    // They are wiped because frames build on what the buffer already holds.
    std::memset(title.menu_picture.pixels, 0, VIEW_BYTES);
    title.title_movie.image = title.menu_picture.pixels;
    title.title_movie.pitch = VIEW_WIDTH;
    title.movie_open = 1;
    return true;
}

// One frame of the logo animation; true once it has shown its last frame (or none is
// open, or it broke off).
bool logo_movie_frame() {
    if (!title.movie_open) return true;
    const int result = flic_next_frame(&title.title_movie);
    if (result >= 0) {
        // Copied only when a frame was decoded; after an error the view keeps the last good
        // picture.
        std::memcpy(view_buffer, title.menu_picture.pixels, VIEW_BYTES);
        present_view();
    }
    end_frame();
    return result < 0 || flic_finished(&title.title_movie);
}

// States 1 and 3 load an animation, 2 and 4 play it, and 0 means done. A load that fails skips its
// playing state: 1 goes to 3, and 3 goes to 0.
void logo_movies_step() {
    switch (title.intro_state) {
    case 1:
        clear_screen();
        if (!title.menu_picture.pixels) title.menu_picture = view_picture_get("ZULOPT");
        // Must come before the load, which draws its bar over this picture and then wipes its
        // pixels.
        show_menu_picture();
        title.intro_state = logo_movie_load(LOGO_MOVIE_1) ? 2 : 3;
        end_frame();
        title.intro_timer = 0.0f;
        break;
    case 2:
        if (logo_movie_frame()) title.intro_state = 3;
        break;
    case 3:
        // The load below clears the player, so the first animation has to be closed here or its
        // hold on the file would be lost.
        title_movie_close();
        title.intro_state = logo_movie_load(LOGO_MOVIE_2) ? 4 : 0;
        end_frame();
        break;
    case 4:
        if (logo_movie_frame()) {
            title.intro_state = 0;
            clear_screen();
        }
        break;
    default: title.intro_state = 0; break;
    }
}

// ---- the still pictures ----

// States 1-4 of both picture sequences: the first picture fades in from black, holds,
// and cross-fades from its palette A to its palette B.
bool first_picture_step() {
    const uint8_t* item = title.intro1a;
    switch (title.intro_state) {
    case 1:
        end_frame();
        clear_screen();
        // The palette goes black before the picture is drawn, so the picture stays unseen until
        // state 2 fades it in.
        palette_black();
        intro_picture_draw(item, title.intro1a_size);
        present_view();
        title.intro_timer = 0.0f;
        title.intro_state = 2;
        return true;
    case 2:
        if (fade_step(1.0f)) title.intro_state = 3;
        tint_to_black(title.intro_timer, intro_palette_a(item));
        return true;
    case 3:
        if (hold_step()) title.intro_state = 4;
        return true;
    case 4:
        if (fade_step(0.5f)) title.intro_state = 5;
        blend_between(title.intro_timer, intro_palette_a(item), intro_palette_b(item));
        return true;
    // False from state 5 on, and for 0, tells the caller that the state belongs to its own switch.
    default: return false;
    }
}

// After the shared states the picture is in palette B: state 5 holds it and state 6 fades it out
// to black.
void intro_one_picture_step() {
    if (first_picture_step()) return;
    const uint8_t* item = title.intro1a;
    switch (title.intro_state) {
    case 5:
        if (hold_step()) title.intro_state = 6;
        break;
    case 6:
        if (fade_step(1.0f)) title.intro_state = 0;
        tint_to_black(1.0f - title.intro_timer, intro_palette_b(item));
        break;
    default: title.intro_state = 0; break;
    }
}

// The second picture runs the palettes the other way round: it appears in B, holds, cross-fades to
// A, holds again and fades out from A.
void intro_two_pictures_step() {
    if (first_picture_step()) return;
    const uint8_t* item = title.intro2;
    switch (title.intro_state) {
    case 5:
        intro_picture_draw(item, title.intro2_size);
        present_view();
        palette_upload(intro_palette_b(item));
        // No fade came before this hold, so the timer is set to 1 by hand to give it the same two
        // seconds as the others.
        title.intro_timer = 1.0f;
        title.intro_state = 6;
        break;
    case 6:
        if (hold_step()) title.intro_state = 7;
        break;
    case 7:
        if (fade_step(0.5f)) title.intro_state = 8;
        blend_between(title.intro_timer, intro_palette_b(item), intro_palette_a(item));
        break;
    case 8:
        if (hold_step()) title.intro_state = 9;
        break;
    case 9:
        if (fade_step(1.0f)) title.intro_state = 0;
        tint_to_black(1.0f - title.intro_timer, intro_palette_a(item));
        break;
    default: title.intro_state = 0; break;
    }
}

// The highest of the digit keys 3 to 8 held (the action flags of the weapon slots that
// hold them by default), else unchanged.
void dev_level_key_read() {
    for (int digit = DEV_LAST_LEVEL_KEY; digit >= DEV_FIRST_LEVEL_KEY; --digit) {
        // The weapon flags count from 0, so digit 3 is weapon[2]. Counting down makes the highest
        // held digit win.
        if (input_flags.actions.weapon[digit - 1]) {
            title.dev_level_key = digit;
            return;
        }
    }
}

void intro_end() {
    const bool logos = bni_find("VORNABEX") != nullptr;
    if (logos) {
        title_movie_close();
    } else {
        end_frame();
        palette_black();
        // The two-picture sequence leaves the menu with the scene palette in place of the black
        // one just set.
        if (intro_two_pictures()) pal_set_range(0, 256, scene_palette);
    }
    // Must be 0 before the next title_menu_step, which otherwise goes on calling intro_sequence in
    // place of the menu.
    title.intro_state = 0;
    clear_screen();
    title_menu_enter();
    game_state.title_running = 0;
}

// ---- the menu ----

void slide_free() {
    MEM_FREE(title.slide_palette);
    MEM_FREE(title.slide_pixels);
    // backdrop_draw and slide_show_step take a non-null pointer to mean that a slide is showing.
    title.slide_palette = title.slide_pixels = nullptr;
}

// Picture 1 is shown without the menu. SLIDE_AT_ONCE is far past its four seconds, so a new choice
// makes the slide clock advance in the same step and the menu comes back; on other pictures the
// choice just restarts the clock.
void selection_changed() { title.slide_timer = title.slide_index == 1 ? SLIDE_AT_ONCE : 0.0f; }

void menu_keys() {
    const int32_t before = title.menu_selection;
    // Without a saved game the continue item is left out, and both the keys and the pointer treat
    // new game as the first row.
    const int32_t lowest = title.continue_offered ? MENU_CONTINUE : MENU_NEW_GAME;
    if (menu_repeat_up()) {
        --title.menu_selection;
        if (title.menu_selection < lowest) title.menu_selection = MENU_QUIT;
    }
    if (menu_repeat_down()) {
        ++title.menu_selection;
        if (title.menu_selection > MENU_QUIT) title.menu_selection = lowest;
    }
    if (menu_pointer_moved()) {
        // With continue offered, y 77 gives (77 - 5) / 36 = row 2, the load item; without it the
        // same row is options. Division truncates towards zero, so y 0 to 4 still counts as row 0.
        const int row = (input_flags.mouse.y - MENU_POINTER_TOP) / MENU_ROW_STEP;
        const int item = row + lowest;
        // A pointer below the last item leaves the selection as it was.
        if (row >= 0 && item <= MENU_QUIT) title.menu_selection = item;
    }
    if (title.menu_selection != before) selection_changed();
}

// Leaves for the chosen item; true when the front end is left (or the game ends).
bool menu_confirm() {
    if (!menu_select()) return false;
    selection_changed();
    switch (title.menu_selection) {
    case MENU_CONTINUE: {
        view_buffer_clear();
        front_end_leave();
        const std::string path = last_game_path();
        // The front end has already been left, so when there is no hook or the load fails it is
        // built up again, straight into the menu.
        if (!title_hooks.load_game || !title_hooks.load_game(path.c_str())) back_to_title(0);
        return true;
    }
    case MENU_NEW_GAME:
        // Leaving comes first, since it stops the song and resets the level memory.
        front_end_leave();
        begin_level_briefing(0);
        return true;
    case MENU_LOAD:
        // Without the load screen there is nothing to go to: the menu stays.
        if (!loop_hooks.load_screen_open) return false;
        front_end_leave();
        loop_hooks.load_screen_open();
        return true;
    case MENU_OPTIONS:
        // The front end is not left here: bundle, song and pictures stay loaded behind the options
        // menu.
        call_hook(loop_hooks.options_menu_open);
        return true;
    case MENU_QUIT:
        game_state.quit_requested = 1;
        front_end_leave();
        return true;
    default: return false;
    }
}

void dev_reset_and_copy(int32_t position) {
    reset_level_state();
    copy_level_files(position);
}

// The development start keys (letter T); true when one of them acted.
bool dev_keys() {
    if (!game_state.dev_letter_t) return false;
    // The key may already be set: intro_end is preceded by a read of the digits when a key breaks
    // off the intro, so the digit held then starts its level here.
    if (title.dev_level_key == 0) dev_level_key_read();
    if (title.dev_level_key >= DEV_FIRST_LEVEL_KEY && title.dev_level_key <= DEV_LAST_LEVEL_KEY &&
        game_modes[MODE_LEVEL].enter) {
        int32_t position = 0;
        while (position < 8 && level_order[position] != title.dev_level_key) ++position;
        // Cleared before the level starts, so one key press acts once. Position 8 means the digit
        // is not in level_order.
        title.dev_level_key = 0;
        if (position == 8) return false;
        reset_level_state();
        palette_apply();
        copy_level_files(position);
        front_end_leave();
        game_modes[MODE_LEVEL].enter(0);
        return true;
    }
    const KeyFlags& k = input_flags.keys;
    // The skydive and the tube ride are entered only when they are there.
    if (k.f_pressed && game_modes[MODE_SKYDIVE].enter) {
        dev_reset_and_copy(4);
        play.health = 100;
        front_end_leave();
        game_modes[MODE_SKYDIVE].enter(0);
        return true;
    }
    if (k.s_pressed && game_modes[MODE_TUBE_RIDE].enter) {
        view_buffer_clear();
        dev_reset_and_copy(0);
        front_end_leave();
        game_modes[MODE_TUBE_RIDE].enter(0);
        return true;
    }
    if (k.d_pressed && game_modes[MODE_STATS].enter) {
        view_buffer_clear();
        dev_reset_and_copy(0);
        int32_t s[STAT_COUNTERS];
        s[0] = 1000 + random_below(GAME_RAND_MAX);
        s[1] = random_below(s[0]);
        s[2] = random_below(128);
        s[3] = random_below(s[2]);
        s[4] = random_below(32);
        s[5] = random_below(256);
        s[6] = random_below(s[5]);
        std::memcpy(damp.stats, s, sizeof s);
        front_end_leave();
        game_modes[MODE_STATS].enter(0);
        return true;
    }
    return false;
}

// A finished animation stays open, so it counts as not running while its last picture still serves
// as the backdrop.
bool movie_running() { return title.movie_open && !flic_finished(&title.title_movie); }

// Steps 8 and 9: the slide show's clock; returns the palette to fade in after an
// advance, or null.
const uint8_t* slide_show_step(uint8_t* scratch) {
    title.slide_timer += frame_timing.frame_time;
    if (movie_running()) {
        // The clock stands at 0 while the animation plays, so the five seconds of the backdrop
        // count from its end.
        title.slide_timer = 0.0f;
        return nullptr;
    }
    const int32_t i = title.slide_index;
    // The backdrop stays 5 seconds, picture 1 stays 4 and each later one 2; the right key cuts any
    // of them short. An index of -1 meets none of these tests, so a show that was switched off
    // stays off.
    const bool advance = (i >= 0 && input_flags.keys.right_pressed) || (i == 0 && title.slide_timer >= SLIDE_BACKDROP_SECONDS) ||
                         (i == 1 && title.slide_timer >= SLIDE_FIRST_SECONDS) ||
                         (i > 1 && title.slide_timer >= SLIDE_NEXT_SECONDS);
    if (!advance) return nullptr;
    title.slide_timer = 0.0f;
    slide_show_next();
    // Picture 1 could not be read: the backdrop is unchanged, so there is nothing to fade.
    if (title.slide_index < 0) return nullptr;
    // The old picture fades out before the view is cleared; the caller draws the new one and then
    // fades in the palette returned here.
    palette_fade_out(FADE_STEPS_SLIDE);
    view_buffer_clear();
    present_view();
    // The order of these tests must match backdrop_draw (slide, animation, menu picture, empty
    // view), or a picture would fade in with the palette of another.
    if (title.slide_palette) return title.slide_palette;
    if (title.movie_open) return title.title_movie.palette;
    if (title.menu_picture.pixels) {
        menu_picture_palette(scratch);
        // The result can point into scratch, so the caller's buffer must live until the fade is
        // over.
        return scratch;
    }
    return scene_palette;
}

void backdrop_draw() {
    // A slide covers the animation, which gets no new frames while the slide is up.
    if (title.slide_pixels) {
        std::memcpy(view_buffer, title.slide_pixels, VIEW_BYTES);
        return;
    }
    if (title.movie_open) {
        // A frame that breaks off ends the animation; its picture stays as the backdrop.
        if (flic_next_frame(&title.title_movie) < 0) title_movie_close();
        std::memcpy(view_buffer, title.movie_frame, VIEW_BYTES);
        return;
    }
    if (title.menu_picture.pixels) {
        std::memcpy(view_buffer, title.menu_picture.pixels, VIEW_BYTES);
        return;
    }
    view_buffer_clear();
}

void menu_draw() {
    int widest = 0;
    // All five texts are measured, even when continue is hidden, so the column stays in the same
    // place either way.
    for (const char* name : MENU_TEXTS) widest = std::max(widest, text_width_big(menu_text(name)));
    const int cx = widest / 2;
    // Rows count from the first item shown: without continue, new game is at 31 and load at 67.
    const int first = title.continue_offered ? MENU_CONTINUE : MENU_NEW_GAME;
    for (int item = first; item < MENU_ITEMS; ++item)
        menu_item_draw_at(title.menu_selection == item, cx, MENU_FIRST_ROW + MENU_ROW_STEP * (item - first),
                          menu_text(MENU_TEXTS[item]));
}

void speed_check() {
    // The song is silent during the test and starts again only after a pass.
    title_song_stop();
    if (speed_test() < SPEED_TEST_PASS) {
        show_message_screen(menu_text("FAIL486"));
        game_state.quit_requested = 1;
        return;
    }
    // Cleared after a pass so the test does not run again on the next step.
    game_state.slow_machine = 0;
    title_song_start();
}

}  // namespace

ViewPicture view_picture_get(const char* name) {
    uint8_t* item = nullptr;
    bni_get(name, &item);
    // The pixels become a 600x360 picture (the title animation decodes into ZULOPT's).
    if (bni_item_extent(item) < VIEW_PICTURE_HEAD + uint32_t(VIEW_BYTES) ||
        read_le16(item + PALETTE_BYTES) != VIEW_WIDTH || read_le16(item + PALETTE_BYTES + 2) != VIEW_HEIGHT)
        fatal_data_error_in(name, current_bundle.path);
    // Both pointers lead into the bundle, not to a copy. Whoever writes to pixels changes the item
    // itself, and a later call for the same name gets the changed picture while the bundle stays
    // loaded.
    return {item, item + VIEW_PICTURE_HEAD};
}

// For example, the bytes 3, 7, -2, 9, 4, 0 draw 7 7 7 9 4 and return 5.
uint32_t rle_picture_draw(const uint8_t* stream, uint32_t size) {
    uint8_t* out = view_buffer;
    uint32_t written = 0, at = 0;
    while (at < size && written < uint32_t(VIEW_BYTES)) {
        const int n = int8_t(stream[at++]);
        if (n == 0) break;
        const uint32_t room = uint32_t(VIEW_BYTES) - written;
        if (n > 0) {
            if (at >= size) break;
            // A run is cut to the room left in the view, so a long last run cannot write past
            // view_buffer.
            const uint32_t len = std::min(uint32_t(n), room);
            std::memset(out + written, stream[at++], len);
            written += len;
        } else {
            // A copy is also cut to the bytes left in the stream; the loop condition then ends it.
            const uint32_t len = std::min({uint32_t(-n), room, size - at});
            std::memcpy(out + written, stream + at, len);
            written += len;
            at += len;
        }
    }
    return written;
}

void options_bundle_open() {
    // While the bundle is open its items keep their addresses; loading it again would leave the
    // pointers in title on the old copy.
    if (title.bundle_open) return;
    // The callback clears bundle_open along with the pointers, so after the area is emptied the
    // next call loads the bundle afresh.
    level_area_forget_add(forget_level_items);
    bni_load(BUNDLE_PATH);
    title.bundle_open = 1;
    title.intro1a = intro_item("INTRO1A", &title.intro1a_size, true);
}

void title_song_start() {
    // At most one sample exists at a time: a second start is ignored until title_song_stop has set
    // the pointer to null. The bundle must be open, as the wave is taken from it.
    if (title.title_song) return;
    uint8_t* wave = nullptr;
    bni_get("MAINSONG", &wave);
    title.title_song = SndAddSample("MAINSONG", wave, bni_item_extent(wave), SONG_VOLUME, SAMPLE_LOOP | SAMPLE_MUSIC);
    SndPlaySingle(title.title_song, 0);
}

void title_song_stop() {
    if (!title.title_song) return;
    SndStopSample(title.title_song);
    SndUpdate(nullptr);
    SndFreeSample(title.title_song);
    title.title_song = nullptr;
}

void back_to_title(int with_intro) {
    game_state.game_mode = MODE_FRONT_END;
    title.dev_level_key = 0;
    // A key still held from the screen before must first be let go; until then it does not break
    // off the intro.
    title.keys_released = 0;
    title.continue_offered = 0;
    const std::string lastgame = last_game_path();
    if (title_hooks.save_check && title_hooks.save_check(lastgame.c_str())) {
        title.menu_selection = MENU_CONTINUE;
        title.continue_offered = 1;
    } else {
        title.menu_selection = MENU_NEW_GAME;
    }
    // A running show goes back to the backdrop, but -1 is kept, so missing pictures are not looked
    // for again.
    if (title.slide_index > 0) title.slide_index = 0;
    // Has to come before the song, whose wave is an item of this bundle.
    options_bundle_open();
    title_song_start();
    if (!with_intro) {
        title_menu_enter();
        return;
    }
    title.intro_state = 1;
    title.intro1a = intro_item("INTRO1A", &title.intro1a_size, true);
    // INTRO2 may be absent; the null then makes intro_sequence choose the one-picture sequence.
    title.intro2 = intro_item("INTRO2", &title.intro2_size, false);
    game_state.title_running = 1;
}

void title_menu_enter() {
    // The player is cleared on the next line, so a logo animation still open must be closed first.
    title_movie_close();
    title.title_movie = FlicPlayer{};
    if (flic_open_file(TITLE_MOVIE, &title.title_movie, 0, FLIC_IN_MEMORY) == FLIC_OK) {
        title.menu_picture = view_picture_get("ZULOPT");
        // The animation starts on an empty picture, not on the still one: ZULOPT's pixels serve
        // only as its buffer here.
        std::memset(title.menu_picture.pixels, 0, VIEW_BYTES);
        title.movie_frame = title.menu_picture.pixels;
        title.title_movie.image = title.movie_frame;
        title.title_movie.pitch = VIEW_WIDTH;
        title.movie_open = 1;
        return;
    }
    // Without the animation file the menu stands in front of the still picture.
    if (!title.menu_picture.pixels) title.menu_picture = view_picture_get("ZULOPT");
    palette_apply_scene(title.menu_picture.palette);
}

void intro_sequence() {
    if (bni_find("VORNABEX"))
        logo_movies_step();
    else if (intro_two_pictures())
        intro_two_pictures_step();
    else
        intro_one_picture_step();
    const bool key = input_flags.keys.any_down != 0;
    // Ends when the sequence has run out or a key is pressed; either way intro_end enters the
    // menu.
    if (title.intro_state == 0 || (key && title.keys_released)) {
        if (key) dev_level_key_read();
        intro_end();
    }
    // Set after the test, so a key counts only when an earlier call saw all keys up.
    if (!key) title.keys_released = 1;
}

void title_menu_step() {
    if (game_state.slow_machine) {
        speed_check();
        if (game_state.quit_requested) return;
    }
    SndUpdate(nullptr);
    if (title.intro_state) {
        intro_sequence();
        return;
    }
    menu_keys();
    // A true result usually means the pictures are gone and another mode has been set up, so
    // nothing may be drawn after it.
    if (menu_confirm()) return;
    if (dev_keys()) return;

    uint8_t scratch[PALETTE_BYTES];
    // Comes before the backdrop, because it may free the current slide and load the next.
    const uint8_t* fade_in = slide_show_step(scratch);
    backdrop_draw();
    if (title.slide_index != 1) menu_draw();
    menu_pointer_draw(input_flags.mouse.x, input_flags.mouse.y);
    present_view();
    // The new picture is already on the screen with a dark palette at this point, so the fade
    // reveals it.
    if (fade_in) palette_fade_in(FADE_STEPS_SLIDE, fade_in);
    end_frame();
}

void slide_show_next() {
    slide_free();
    const int32_t n = title.slide_index + 1;
    ++title.slide_index;
    char name[32];
    // Picture 1 is MISC\ZULS_001.GIF.
    std::snprintf(name, sizeof name, "MISC\\ZULS_%3.3d.GIF", int(n));
    int left = 0, top = 0, width = 0, height = 0;
    // A file that does not open leaves this value, so it takes the same path as a bad picture.
    int result = GIF_READ_NO_IMAGE;
    if (std::FILE* f = data_open(name, "rb")) {
        result = gif_read(f, &left, &top, &width, &height, &title.slide_palette, &title.slide_pixels);
        std::fclose(f);
    }
    // The size must match exactly, since backdrop_draw copies VIEW_BYTES from the pixels without
    // looking at width or height.
    if (result == GIF_READ_OK && width == VIEW_WIDTH && height == VIEW_HEIGHT) return;
    slide_free();
    // A gap ends the round: if picture 4 is missing, the show returns to the backdrop and starts
    // over. If picture 1 is missing there is no show, and -1 stops further tries.
    title.slide_index = title.slide_index > 1 ? 0 : -1;
}

void front_end_leave() {
    // The song, the pictures and the animation are all let go before level_area_reset, because
    // they come from the memory it resets.
    title_song_stop();
    if (title.bundle_open) forget_level_items();
    slide_free();
    title_movie_close();
    level_area_reset();
}

void fire_init() {
    game_state.game_mode = 1;
    title.fire_buffer = static_cast<uint8_t*>(MEM_ALLOC_OR_EXIT(VIEW_BYTES, "wibble"));
    std::memset(title.fire_buffer, 0, VIEW_BYTES);
    uint8_t* last = title.fire_buffer + (VIEW_HEIGHT - 1) * VIEW_WIDTH;
    // The bottom row is the fuel: random values from 128 to 255.
    for (int x = 0; x < VIEW_WIDTH; ++x) last[x] = uint8_t((game_rand() & 0x7F) | 0x80);
}

void fire_step() {
    if (!title.fire_buffer) return;
    view_buffer_clear();
    uint8_t* f = title.fire_buffer;
    // Rows go from top to bottom, so the row below still holds the values of the last step and the
    // heat climbs one row per step. Row 358 reads the fuel in row 359.
    for (int y = FIRE_FIRST_ROW; y <= FIRE_LAST_ROW; ++y) {
        // The first and last columns are left out, so below[-1] and below[1] stay within the row.
        for (int x = 1; x < VIEW_WIDTH - 1; ++x) {
            uint8_t* cell = f + y * VIEW_WIDTH + x;
            const uint8_t* below = cell + VIEW_WIDTH;
            // The weights 1, 1, 5 and 1 add up to 8, so the shift makes an average, less 0 to 7
            // for cooling: four cells of 200 give 1600 >> 3 = 200, then 193 to 200.
            const int v = ((below[-1] + cell[0] + 5 * below[0] + below[1]) >> 3) - (game_rand() & 7);
            *cell = uint8_t(std::max(v, 0));
            // The heat picks one of the colours 48 to 63; a value of 200 gives 12 | 48 = 60.
            view_buffer[y * VIEW_WIDTH + x] = uint8_t((*cell >> 4) | 0x30);
        }
    }
    uint8_t* last = f + (VIEW_HEIGHT - 1) * VIEW_WIDTH;
    for (int x = 0; x < VIEW_WIDTH; ++x) last[x] = uint8_t((game_rand() & 0x7F) | 0x80);
    present_view();
}

void fire_free() {
    MEM_FREE(title.fire_buffer);
    // Null makes fire_step do nothing until fire_init runs again.
    title.fire_buffer = nullptr;
}

void title_state_reset() {
    // Pointers are dropped without being freed, so anything still loaded has to be released before
    // this call.
    title = TitleState{};
    title_hooks = TitleHooks{};
}
