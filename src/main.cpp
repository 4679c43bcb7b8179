// The process entry: the arguments become the one command line the game reads.
#include <string>

#include "aliens/tr_alcmd.h"
#include "frontend/frontend.h"
#include "frontend/gifread.h"
#include "platform/controls.h"
#include "platform/entry.h"
#include "render/render.h"
#include "world/ruderuza.h"

int main(int argc, char** argv) {
    std::string command_line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) command_line += ' ';
        command_line += argv[i];
    }
    // Each subsystem puts its functions into the tables the main loop calls through.
    render_install();
    controls_install();
    world_install();
    frontend_install();
    aliens_install();
    gifread_install();
    return program_main(0, 0, command_line.c_str(), 1);
}
