// The process entry: the arguments become the one command line the game reads.
#include <string>

#include "platform/entry.h"

int main(int argc, char** argv) {
    std::string command_line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) command_line += ' ';
        command_line += argv[i];
    }
    return program_main(0, 0, command_line.c_str(), 1);
}
