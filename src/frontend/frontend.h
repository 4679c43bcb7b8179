// The front end's entry points into the tables of the main loop and the start-up.
#pragma once

// Fills the main loop's screen steps and hooks and the start-up's click loader with the
// front end's functions.
void frontend_install();
// Every subsystem's functions into the tables the main loop and the start-up call, as the
// program runs them: the renderer, the controls, the world, the front end, the aliens and
// the screenshots.
void game_install();
// Forgets every screen's state, the cached pointer and caption included (tests start clean).
void frontend_reset();
