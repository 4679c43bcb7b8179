// Palette effects: everything on screen is indexed, so fades and tints change only the
// 256-entry palette.
#pragma once

// Uploads all 256 entries of the scene palette.
void palette_apply();
