// The hero in the real window: the demo level started in the game's SDL window, the run
// and turn keys held for a second through xdotool, as a player's keyboard would, and the
// window's pixels read back: the view moved; then jump, and it changes again.  Runs only
// where there is an X server and xdotool (CI runs it under Xvfb).
#include "sdl_fixture.h"

namespace {

class SdlHeroTest : public SdlLevelTest {
protected:
    void SetUp() override {
        SdlLevelTest::SetUp();
        each_pass = [] {
            if (damp.state_number == HERO_RUN_JUMP || damp.state_number == HERO_JUMP) jumped = true;
        };
    }
    static bool jumped;
};
bool SdlHeroTest::jumped = false;

TEST_F(SdlHeroTest, RunAndTurnKeysMoveTheViewAndJumpChangesItAgain) {
    start();
    if (HasFatalFailure()) return;
    run_for(1500);  // the level settles: nothing held, the camera comes to the arena's pitch
    const WindowShot still = shot();
    run_for(200);
    // Standing, only his breathing and the HUD change.
    EXPECT_LT(changed(still, shot()), 0.05) << "the view moves with no key held";

    const float x0 = damp.position[0], y0 = damp.position[1], heading0 = damp.heading;
    ASSERT_FALSE(xdotool("keydown Up Left").empty());
    run_for(1000);
    ASSERT_FALSE(xdotool("keyup Up Left").empty());
    run_for(300);
    const WindowShot moved = shot();
    EXPECT_GT(changed(still, moved), 0.2) << "the view did not move";
    EXPECT_TRUE(damp.position[0] != x0 || damp.position[1] != y0);
    EXPECT_NE(damp.heading, heading0);

    jumped = false;
    ASSERT_FALSE(xdotool("keydown alt").empty());
    run_for(250);
    ASSERT_FALSE(xdotool("keyup alt").empty());
    run_for(100);
    EXPECT_TRUE(jumped) << "no jump";
    EXPECT_GT(changed(moved, shot()), 0.05) << "the jump did not change the view";
}

}  // namespace
