#include "frontend/optload.h"

#include <algorithm>

#include "frontend/menu.h"
#include "platform/display.h"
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

void bar_draw(int end, int top, int bottom) {
    if (end >= 0) fill_box(3, LOAD_BAR_LEFT, top, end, bottom);
    draw_box_outline(4, LOAD_BAR_LEFT, top, LOAD_BAR_RIGHT, bottom);
}

void progress_begin(const char* caption, int steps) {
    load_progress = LoadProgress{};
    load_progress.on = 1;
    load_progress.caption = caption;
    load_progress.main_total = steps;
}

void progress_end() { load_progress = LoadProgress{}; }

void progress_picture(const uint8_t* pixels, int width, int height) {
    load_progress.picture = pixels;
    load_progress.picture_width = width;
    load_progress.picture_height = height;
}

}  // namespace

void loading_bar_draw() {
    LoadProgress& p = load_progress;
    if (!p.on) return;
    view_buffer_clear();
    if (p.picture)
        blit_picture(300 - p.picture_width / 2, 125 - p.picture_height / 2, p.picture_width, p.picture_height,
                     p.picture);
    if (p.caption) text_draw_big_centred(0, LOAD_CAPTION_ROW, menu_text(p.caption));
    p.main_done = std::min(p.main_done, p.main_total);
    p.file_done = std::min(p.file_done, p.file_total);
    double value = p.main_done;
    if (p.file_done > 0) value += double(p.file_done) / double(p.file_total);
    // A total of 0 steps draws no bar rather than dividing by it.
    if (p.main_total > 0) bar_draw(bar_end(value, p.main_total), LOAD_MAIN_TOP, LOAD_MAIN_BOTTOM);
    if (p.file_done > 0)
        bar_draw(bar_end(double(p.file_done), double(p.file_total)), LOAD_FILE_TOP, LOAD_FILE_BOTTOM);
    present_view();
}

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
