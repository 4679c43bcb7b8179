// The whole program on the demo data: from start-up through the title, the menu, a new
// game's briefing and the level, and back.
#include "run_fixture.h"

namespace {

class FrontEndRun : public RunTest {};

TEST_F(FrontEndRun, Debug) {
    observe() = [](const RunFrame& f) {
        static uint8_t front[640 * 480];
        headless_read_front(front);
        int nz = 0;
        for (uint8_t v : front) nz += v != 0;
        int vz = 0;
        for (int i = 0; i < VIEW_BYTES; ++i) vz += view_buffer[i] != 0;
        if (f.index % 20 == 1) printf("view nonzero %d ", vz);
        if (f.index % 20 == 1) printf("front nonzero %d ", nz);
        if (f.index % 20 == 1) printf("frame %d ticks %u mode %d intro %d view %llx pal64 %d,%d,%d pal202 %d\n", f.index, f.ticks, f.mode, title.intro_state,
            (unsigned long long)f.view, f.palette[64].red, f.palette[64].green, f.palette[64].blue, f.palette[202].red);
    };
    const int code = run("", 600);
    fprintf(stderr, "%s", output().c_str());
    EXPECT_EQ(code, 0);
}

}  // namespace
