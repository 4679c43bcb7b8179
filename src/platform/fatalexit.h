// The ways out of the program.  This module sits below everything that can fail fatally
// (the log, the memory manager, the file readers), so it knows none of the services it
// releases: each registers its own release step here when it starts up, and fatal_exit
// runs the registered steps in the fixed order of ExitStep.
#pragma once

// The releases of a fatal exit, in the order they run.  The screen is not cleared, the
// game mode not left, the pool not freed and the input devices not released on this way
// out.
enum class ExitStep : int {
    ViewBuffer,  // the view buffer
    Sound,       // every voice stopped, the samples freed, sound output released
    Keys,        // the key state
    Platform,    // the display released and the cursor shown
    LogNotice,   // the notice that the development log holds messages
    Scratch,     // the copies in SCRATCH, in the install modes that delete them
    Count
};

// Sets the release of one step (null: the step does nothing); a later call replaces it.
void exit_step_register(ExitStep step, void (*release)());
// Forgets every registered step (a new run in the same process starts with none).
void exit_steps_clear();

// Ends the program from anywhere after running the registered releases; never returns.
// Reached again from inside one of its own releases, it ends at once.
[[noreturn]] void fatal_exit(int code);

// Ends the process with this code and nothing else; the start-up failures that come
// before any release is due call it directly.
[[noreturn]] void process_exit(int code);

// Tests catch the end of the program here: the hook is called with the exit code in
// place of the process exit and must not return (it throws or jumps away).
using ExitHook = void (*)(int code);
void set_exit_hook(ExitHook hook);
