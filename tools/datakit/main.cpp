// datakit: writes the game's data files.
//   datakit corpus DIR   seed inputs for the fuzz targets
//   datakit demo DIR     the demo data set
#include <cstdio>
#include <cstring>

#include "datakit/corpus.h"
#include "datakit/demo.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: datakit corpus DIR | datakit demo DIR\n");
        return 2;
    }
    bool ok;
    if (std::strcmp(argv[1], "corpus") == 0) {
        ok = datakit::write_seed_corpus(argv[2]);
    } else if (std::strcmp(argv[1], "demo") == 0) {
        ok = datakit::build_demo(argv[2]);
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
