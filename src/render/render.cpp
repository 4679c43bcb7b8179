/*
 * Stores the renderer's functions in four hook tables, through which the platform side can reach
 * them.
 */
#include "render/render.h"

#include "platform/display.h"
#include "platform/entry.h"
#include "platform/mainloop.h"
#include "platform/text.h"
#include "render/colourtree.h"
#include "render/palette.h"
#include "render/raster.h"
#include "render/view.h"

// Assigns pointers and calls none of them, so the lines may stand in any order, but this must run
// before a hook is used.
void render_install() {
    loop_hooks.palette_apply = palette_apply;
    startup_hooks.raster_select_fillers = raster_select_fillers;
    display_hooks.raster_tables_init = raster_tables_init;
    startup_hooks.view_buffer_alloc = view_buffer_alloc;
    startup_hooks.view_buffer_clear = view_buffer_clear;
    startup_hooks.view_buffer_free = view_buffer_free;
    startup_hooks.colour_pool_init = colour_pool_init;
    startup_hooks.colour_pool_release = colour_pool_release;
    text_hooks.draw_box_outline = draw_box_outline;
}
