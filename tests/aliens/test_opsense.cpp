// The commands that make chains, aliens along a path and bullets, hurt the hero and ask the
// world's questions, each run on a grunt of the demo's types; and the conditions built on
// those questions.
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "aliens/paths.h"
#include "aliens/sensing.h"
#include "aliens/steer.h"
#include "steer_fixture.h"

using testing::HasSubstr;

namespace {

// Amounts passed to the damage hook, in call order. It sits at namespace scope so that the hook's
// lambda, which captures nothing, can reach it.
std::vector<int> hurt;

class SenseCommandTest : public SteerTest {
protected:
    // The base SetUp runs first so that nothing it puts in place can replace the recording hook
    // installed here. The list is emptied because it outlives each test's fixture object.
    void SetUp() override {
        SteerTest::SetUp();
        hurt.clear();
        alien_hooks.damage_player = [](int amount) { hurt.push_back(amount); };
    }
    // Walks the chain of arena 0 and keeps the live records whose type index is that of the name.
    // The grunt that ran a program is itself an XG, so a search for "XG" returns it too and
    // callers must skip it or count it.
    std::vector<AlienRecord*> live_of_type(const char* name) {
        std::vector<AlienRecord*> out;
        alien_chain_each(&arena_table[0], [&](AlienRecord* q) {
            if (q->live && q->type_index == type(name)) out.push_back(q);
            return true;
        });
        return out;
    }
    static size_t count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
};

// Three keys along x: 0, 40, 80 at times 0, 40, 80.
const char* const STRAIGHT = R"(
.align 4
p: .i32 3
.i32 0 | .f32 0 0 0 40 0 0 40 0 0
.i32 40 | .f32 40 0 0 40 0 0 40 0 0
.i32 80 | .f32 80 0 0 40 0 0 40 0 0
)";

// With followers 4 and 7 in place the highest id is 7, so a chain of three takes 8, 9 and 10. The
// two followers are allocated bare, without a type, and so stay out of the list of XGs.
TEST_F(SenseCommandTest, AChainGetsItsIdsCountingDownFromAboveItsFollowers) {
    // The callback runs on the grunt before its commands do, so the followers are already there
    // when the chain looks for the highest id.
    AlienRecord* a = run("prog: chain 3 \"XG\" follow | end\nfollow: end", [](AlienRecord& r) {
        for (const int id : {4, 7}) {
            AlienRecord* f = alien_alloc(&arena_table[0]);
            f->leader = alien_handle(&r);
            f->id = int16_t(id);
        }
    });
    std::vector<int> ids;
    for (AlienRecord* q : live_of_type("XG")) {
        if (q == a) continue;
        ids.push_back(q->id);
        EXPECT_EQ(by_value(q->leader), alien_handle(a));
        EXPECT_EQ(by_value(q->motion), MOTION_CHAIN);
        EXPECT_EQ(by_value(q->spawn_ticks), 7);
        EXPECT_EQ(by_value(q->resume_point), at("follow"));
        EXPECT_EQ(by_value(q->position[0]), by_value(a->position[0]));
    }
    // Sorted, because the chain walk's order is not what is compared here: the ids must be exactly
    // these three, in whatever order the walk met them.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int>{8, 9, 10}));
    // A type the table does not hold: said once, nothing made, the program goes on.
    const size_t before = live_of_type("XG").size();
    // The set after the failed chain writes variables[0], so a 1 there shows that the chain's
    // operands were stepped over and the program ran on.
    AlienRecord* b = run("prog: chain 3 \"NOSUCH\" 0 | set $2.0 1.0 | end");
    EXPECT_EQ(live_of_type("XG").size(), before + 1);  // the grunt that ran it
    EXPECT_EQ(count(log(), "CreateChain NOSUCH not found"), 1u);
    EXPECT_EQ(by_value(b->variables[0]), 1.0f);
}

// The step is 20 and the path lasts 80, so aliens are made at times 0, 20, 40 and 60. The last
// key's own time makes none. On this path x equals the time, which gives the positions.
TEST_F(SenseCommandTest, AliensAlongAPathOneEveryStepUntilItsLastKey) {
    AlienRecord* a = run(std::string("prog: pathspawn p 20.0 \"XG\" 0 | end") + STRAIGHT);
    std::vector<std::pair<int, float>> made;
    for (AlienRecord* q : live_of_type("XG")) {
        if (q == a) continue;
        made.emplace_back(int(q->id), float(q->position[0]));
        EXPECT_EQ(alien_flags_word(*q), 0x2008A6u);
    }
    // Pairs sort by id first, so the comparison also ties the ids to the path: the lowest, 2,
    // starts at x 0 and each later id 20 further on.
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<std::pair<int, float>>{{2, 0.0f}, {3, 20.0f}, {4, 40.0f}, {5, 60.0f}}));
}

TEST_F(SenseCommandTest, AliensAlongAPathStopWhenTheTimeStandsOrNoneIsMade) {
    struct Case {
        const char* what;
        std::string program;
        // Aliens the command itself makes, not counting the grunt that runs it.
        size_t made;
    };
    const Case cases[] = {
        {"a step of 0", "prog: pathspawn p 0.0 \"XG\" 0 | end", 1},
        {"a step back", "prog: pathspawn p -5.0 \"XG\" 0 | end", 1},
        {"a step of no number", "prog: pathspawn p ^7FC00000 \"XG\" 0 | end", 1},
        {"a path that is none", "prog: pathspawn bad 20.0 \"XG\" 0 | end\nbad: .i32 1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Counted anew for each case, since the aliens of earlier cases stay in the arena. One is
        // then added for the new grunt and c.made for the command.
        const size_t before = live_of_type("XG").size();
        run(c.program + STRAIGHT);
        EXPECT_EQ(live_of_type("XG").size(), before + 1 + c.made);
    }
    // A type that cannot be made is looked for once, not at every step.
    run(std::string("prog: pathspawn p 1.0 \"NOSUCH\" 0 | end") + STRAIGHT);
    // The path has room for 80 steps of 1.0, so a search repeated at each step would log the line
    // many times over.
    EXPECT_EQ(count(log(), "ENEMY name NOSUCH not found"), 1u);
    // Steps so small that the pool runs out first: it stops there.
    clear_aliens();
    // At this step the path's end is far out of reach of the pool's slots. As the pool was emptied
    // first, the full count is the grunt and those it spawned, all of type XG.
    run(std::string("prog: pathspawn p 1e-9 \"XG\" 0 | end") + STRAIGHT);
    EXPECT_EQ(live_of_type("XG").size(), size_t(ALIEN_POOL_SIZE));
}

TEST_F(SenseCommandTest, ABulletStartsAtItsPointAndFliesAsItsShooterFaces) {
    struct Case {
        const char* what;
        std::string operands;
        // Works out the expected start from the shooter's record after the run, so a case need not
        // repeat coordinates that the transform computes.
        std::function<void(const AlienRecord&, float[3])> start;
    };
    const Case cases[] = {
        {"attachment point 1", "0 1", [](const AlienRecord& a, float p[3]) {
             for (int k = 0; k < 3; ++k) p[k] = a.attach_points[1][k];
         }},
        {"a point past the eight: the shooter's position", "0 9", [](const AlienRecord& a, float p[3]) {
             for (int k = 0; k < 3; ++k) p[k] = a.position[k];
         }},
        {"the gun's centre", "1 \"XG_GUN\"", [](const AlienRecord& a, float p[3]) {
             alien_part_position(&a, "XG_GUN", p);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_aliens();
        AlienRecord* a = run("prog: bullet " + c.operands + " \"BOLT\" flight | end\nflight: end", [](AlienRecord& r) {
            r.position[0] = 3.0f;
            r.position[1] = 4.0f;
            r.heading = 30.0f;
            r.pitch = -5.0f;
            alien_update_transform(&r);
            // Written after the transform is updated so that it stands as the final value. An x of
            // 11 also differs from the shooter's 3, so the attachment point cannot be mistaken for
            // the position.
            r.attach_points[1][0] = 11.0f;
        });
        const std::vector<AlienRecord*> bolts = live_of_type("BOLT");
        ASSERT_EQ(bolts.size(), 1u);
        const AlienRecord* b = bolts[0];
        float want[3];
        c.start(*a, want);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(by_value(b->position[k]), want[k]) << k;
        EXPECT_EQ(by_value(b->motion), MOTION_SHOT);
        // Three bits must be set; the mask leaves the rest of the word unchecked.
        EXPECT_EQ(alien_flags_word(*b) & 0x80820u, 0x80820u);
        EXPECT_EQ(by_value(b->heading), 30.0f);
        EXPECT_EQ(by_value(b->pitch), -5.0f);
        EXPECT_EQ(by_value(b->resume_point), at("flight"));
    }
    // The bolt of the last case must go, or the check below that no bolt exists would find it.
    clear_aliens();
    run("prog: bullet 0 0 \"NOSUCH\" 0 | end");
    EXPECT_THAT(log(), HasSubstr("Bullet NOSUCH not found"));
    EXPECT_TRUE(live_of_type("BOLT").empty());
}

// Both amounts must arrive unchanged and in order, 250 included. In the picks, the linked alien is
// recognised by its x, which differs from one candidate to the other.
TEST_F(SenseCommandTest, TheHeroIsHurtAndOtherAliensArePicked) {
    run("prog: hurthero 5 | hurthero 250 | end");
    clear_aliens();
    EXPECT_EQ(hurt, (std::vector<int>{5, 250}));
    AlienRecord* a = run("prog: pickalien \"XG\" | end", [](AlienRecord&) {
        alien_create(&arena_table[0], 5, 0, 0, 2, 1, 0, 0);
    });
    // A handle of 0 means nothing was picked, so this stops the test before the handle is
    // followed.
    ASSERT_NE(by_value(a->linked), 0u);
    EXPECT_EQ(by_value(alien_ref(a->linked)->position[0]), 5.0f);
    clear_aliens();
    AlienRecord* b = run("prog: pickalien ~ 1 \"XG\" | end", [](AlienRecord&) {
        alien_create(&arena_table[0], 9, 0, 0, 2, 1, 0, 0);
        alien_create(&arena_table[0], 4, 0, 0, 3, 1, 0, 0);
    });
    ASSERT_NE(by_value(b->linked), 0u);
    EXPECT_EQ(by_value(alien_ref(b->linked)->position[0]), 4.0f);
}

TEST_F(SenseCommandTest, TheConditionsThatAskTheWorld) {
    struct Case {
        const char* what;
        std::string test;
        std::function<void(AlienRecord&)> setup;
        bool taken;
        // Some conditions change the motion as well as answer: a taken ifjump starts the jump, and
        // a refused ifcovernear turns MOTION_GO_TO into MOTION_NONE.
        uint8_t motion;  // after the test
    };
    // Gives the hero the alien's own box, so the two coincide. The transform is updated first,
    // because the box is read from the record right after it.
    const auto near_hero = [](AlienRecord& a) {
        alien_update_transform(&a);
        for (int k = 0; k < 6; ++k) damp.hero_box[k] = a.box[k];
    };
    const Case cases[] = {
        {"touching the hero", "iftouch", near_hero, true, MOTION_NONE},
        {"the hero beside it", "iftouch",
         [](AlienRecord& a) {
             alien_update_transform(&a);
             // The hero's box starts one unit beyond the alien's largest x, so the two are apart
             // along x whatever the other axes say.
             const float box[6] = {a.box[3] + 1, 0, 0, a.box[3] + 2, 1, 1};
             std::memcpy(damp.hero_box, box, sizeof box);
         },
         false, MOTION_NONE},
        {"in its box, but every part hidden", "iftouch",
         [&](AlienRecord& a) {
             near_hero(a);
             a.hidden_parts = ~0u;
         },
         false, MOTION_NONE},
        {"a shot that reached him", "iftouch",
         [](AlienRecord& a) {
             a.motion = MOTION_SHOT;
             a.move_state = MOVE_SHOT_TOUCHED_HERO;
         },
         true, MOTION_SHOT},
        {"a shot that did not, in his box", "iftouch",
         [&](AlienRecord& a) {
             near_hero(a);
             a.motion = MOTION_SHOT;
         },
         false, MOTION_SHOT},
        {"seen by the hero", "ifseen 0 50 60",
         [](AlienRecord&) {
             damp.position[0] = -10.0f;
             damp.position[1] = 0.0f;
             damp.heading = 0.0f;
         },
         true, MOTION_NONE},
        {"the hero looking away", "ifseen 0 50 60",
         [](AlienRecord&) {
             damp.position[0] = -10.0f;
             damp.position[1] = 0.0f;
             damp.heading = 180.0f;
         },
         false, MOTION_NONE},
        {"a jump to a point ahead", "ifjump 90.0",
         [](AlienRecord& a) {
             a.destination[0] = 20.0f;
             a.heading = 0.0f;
         },
         true, MOTION_JUMP},
        {"a jump while still turning", "ifjump 90.0",
         [](AlienRecord& a) {
             // At heading 0 the alien faces along positive x, so this point lies straight behind
             // it and the jump must wait for the turn.
             a.destination[0] = -20.0f;
             a.heading = 0.0f;
         },
         false, MOTION_NONE},
        {"no roam points: no patrol", "ifpatrol 0", nullptr, false, MOTION_NONE},
        {"no markers: no cover", "ifcovernear", [](AlienRecord& a) { a.motion = MOTION_GO_TO; }, false, MOTION_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The branch taken leaves 2 in variables[0] and the fall-through leaves 1, so either path
        // shows a value the program wrote.
        AlienRecord* a = run("prog: " + c.test + " goto yes | set $2.0 1.0 | end\nyes: set $2.0 2.0 | end", [&](AlienRecord& r) {
            // A default place for the hero. It comes before the case's setup, which may move him.
            hero_at(-40, 40);
            if (c.setup) c.setup(r);
        });
        EXPECT_EQ(by_value(a->variables[0]), c.taken ? 2.0f : 1.0f);
        EXPECT_EQ(by_value(a->motion), c.motion);
    }
}

}  // namespace
