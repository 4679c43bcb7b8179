// The renderer's entry points into the tables of the main loop and the start-up.
#pragma once

// Fills the hooks of the start-up and the main loop with the renderer's functions.
void render_install();
