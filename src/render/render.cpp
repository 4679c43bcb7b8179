#include "render/render.h"

#include "platform/mainloop.h"
#include "render/palette.h"

void render_install() { loop_hooks.palette_apply = palette_apply; }
