// The hero's gun in the real window: the demo level in the game's SDL window, the hero put
// facing PLAZA's south wall, and the fire key held through xdotool as a player's keyboard
// would: the wall's part of the window, still while nothing is held, changes with the
// sparks.  Runs only where there is an X server and xdotool (CI runs it under Xvfb).
#include "sdl_fixture.h"
#include "world/arena.h"

namespace {

class SdlGunTest : public SdlLevelTest {
protected:
    // The share of differing pixels in the band of the window above the hero, where the
    // wall and the sparks are.
    static double wall_changed(const WindowShot& a, const WindowShot& b) {
        if (a.width != b.width || a.height != b.height || a.pixels.empty() || a.height < 480 || a.width < 640)
            return 0.0;
        size_t n = 0, all = 0;
        const size_t row = a.pixels.size() / size_t(a.height);
        for (int y = a.height * 70 / 480; y < a.height * 230 / 480; ++y)
            for (size_t x = row * 100 / 640; x < row * 540 / 640; ++x, ++all)
                n += a.pixels[size_t(y) * row + x] != b.pixels[size_t(y) * row + x];
        return all ? double(n) / double(all) : 0.0;
    }
};

TEST_F(SdlGunTest, FireHeldAtAWallChangesTheWallsPixels) {
    start();
    if (HasFatalFailure()) return;
    // The grunts stand still and out of the picture: nothing but the sparks may change
    // the wall's part of the window, and no bolt of theirs stops the gun.
    damp.aliens_active = 0;
    teleport_hero(arena_ref(damp.current_arena), 12.5f, -36.0f, 0.0f, 270.0f);
    run_for(1500);  // he lands and the camera settles behind him
    const WindowShot before = shot();
    run_for(300);
    EXPECT_LT(wall_changed(before, shot()), 0.001) << "the wall's part moves with no key held";

    const int32_t shots = damp.stats[0];
    ASSERT_FALSE(xdotool("keydown Control_L").empty());
    run_for(700);
    const WindowShot firing = shot();
    ASSERT_FALSE(xdotool("keyup Control_L").empty());
    run_for(200);
    EXPECT_GT(damp.stats[0], shots + 5) << "the gun did not fire";
    EXPECT_GT(wall_changed(before, firing), 0.002) << "no sparks at the wall";
}

}  // namespace
