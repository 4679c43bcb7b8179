// The process entry: the arguments become the one command line the game reads.
#include <string>

#include "frontend/frontend.h"
#include "platform/entry.h"

int main(int argc, char** argv) {
    std::string command_line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) command_line += ' ';
        command_line += argv[i];
    }
    // Each subsystem puts its functions into the tables the main loop calls through.
    game_install();
    return program_main(0, 0, command_line.c_str(), 1);
}
