// datakit: writes the game's data files.
//   datakit corpus DIR   seed inputs for the fuzz targets
//   datakit demo DIR     the demo data set
//   datakit lastgame DIR the saved game SAVES\LASTGAME.SAV under DIR, for the menu's continue
//   datakit room FILE [TRIANGLES], check FILE, materials FILE: see worldkit.h
//   datakit disasm FILE  a command file (.CMI) printed as assembler source
//   datakit asm SOURCE FILE  assembler source written as a command file
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "datakit/cmdasm.h"
#include "datakit/corpus.h"
#include "datakit/demo.h"
#include "datakit/savekit.h"
#include "datakit/worldkit.h"

int main(int argc, char** argv) {
    const int world = datakit::run_world_command(std::vector<std::string>(argv + (argc > 1), argv + argc));
    if (world >= 0) return world;
    if (argc == 3 && std::strcmp(argv[1], "disasm") == 0) return datakit::run_disassembler(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "asm") == 0) return datakit::run_assembler(argv[2], argv[3]);
    if (argc != 3) {
        std::fprintf(stderr, "usage: datakit corpus DIR | datakit demo DIR | datakit room FILE [TRIANGLES] | "
                             "datakit check FILE | datakit materials FILE | datakit disasm FILE | "
                             "datakit asm SOURCE FILE | datakit lastgame DIR\n");
        return 2;
    }
    bool ok;
    if (std::strcmp(argv[1], "corpus") == 0) {
        ok = datakit::write_seed_corpus(argv[2]);
    } else if (std::strcmp(argv[1], "demo") == 0) {
        ok = datakit::build_demo(argv[2]);
    } else if (std::strcmp(argv[1], "lastgame") == 0) {
        ok = datakit::write_lastgame(argv[2]);
    } else {
        std::fprintf(stderr, "datakit: unknown command %s\n", argv[1]);
        return 2;
    }
    if (!ok) {
        std::fprintf(stderr, "datakit: could not write everything under %s\n", argv[2]);
        return 1;
    }
    return 0;
}
