#include "render/palette.h"

#include "platform/display.h"

void palette_apply() { pal_set_range(0, 256, scene_palette); }
