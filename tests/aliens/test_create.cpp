// Making aliens: by enemy type with its init program, as a box, and from an arena's
// placement list, which makes nothing twice while the first aliens live.
#include <gmock/gmock.h>

#include <cstring>
#include <vector>

#include "alien_fixture.h"
#include "aliens/alienhooks.h"

using datakit::Bytes;
using testing::HasSubstr;

namespace {

// Creates alien records directly, through a program's spawn command, as boxes and from a placement
// list, then reads their fields back. The fixture empties this list and points a statistics hook
// at it, so tests can tell which aliens were counted as made. A test loads its types and programs
// first, because the lookups by type name and label depend on them. The two chain helpers walk the
// first arena and pass over records that are no longer live, since a dead record may still be
// linked there.
std::vector<AlienRecord*> counted;

class CreateTest : public AlienTest {
protected:
    void SetUp() override {
        AlienTest::SetUp();
        counted.clear();
        // The list sits at namespace scope, so this lambda reaches it without a capture. It keeps
        // the pointers in the order the aliens were counted, which lets a test check identity as
        // well as number.
        alien_hooks.stats_count_enemy = [](AlienRecord* a) { counted.push_back(a); };
    }
    int live_in_plaza() {
        int n = 0;
        alien_chain_each(&arena_table[0], [&](AlienRecord* a) {
            // Adding live itself leaves out dead records still on the chain, as it is 0 for those
            // and 1 for a living alien.
            n += a->live;
            return true;
        });
        return n;
    }
public:
    // Public because the case table below calls it through a CreateTest reference, where C++
    // refuses a derived test class access to a protected member.
    AlienRecord* first_of(const char* type_name) {
        AlienRecord* found = nullptr;
        alien_chain_each(&arena_table[0], [&](AlienRecord* a) {
            // The walk goes on after a match, so with several live aliens of the type the last one
            // on the chain is returned, and null when there is none.
            if (a->live && a->type_index == type(type_name)) found = a;
            return true;
        });
        return found;
    }
};

TEST_F(CreateTest, AlienInitSetsTheDefaultsAndRunsTheInitProgramOnce) {
    load_demo();
    AlienRecord* a = make("XG", 28, -12, 0, at("guard"));
    ASSERT_NE(a, nullptr);
    // alien_init's defaults, then xg_init's own values.
    EXPECT_EQ(by_value(a->acceleration), 10.0f);
    EXPECT_EQ(by_value(a->deceleration), 15.0f);
    EXPECT_EQ(by_value(a->friction), 64.0f);
    EXPECT_EQ(by_value(a->gravity), 32.0f);
    EXPECT_EQ(by_value(a->area_scale), 1.0f);
    EXPECT_EQ(by_value(a->blast_reach), 1000.0f);
    EXPECT_EQ(by_value(a->path_speed), 1.0f);
    EXPECT_EQ(by_value(a->max_speed), 12.0f);
    EXPECT_EQ(by_value(a->flags_a), ALIEN_WALKER | ALIEN_COLLIDES | ALIEN_ANIM_LOOPS);
    EXPECT_EQ(by_value(a->death_program), at("xg_die"));
    EXPECT_EQ(by_value(a->animation), at("a_walk"));
    // Only its first block ran; the record then takes the program it was made with.
    EXPECT_EQ(by_value(a->resume_point), at("guard"));
    EXPECT_EQ(by_value(a->spawn_ticks), 7);
    EXPECT_EQ(by_value(a->home[0]), 28.0f);
    EXPECT_EQ(by_value(a->previous_position[1]), -12.0f);
    // The transform ran: the box is around the grunt.
    EXPECT_NEAR(by_value(a->box[5]), 2.75f, 1e-5f);
    ASSERT_EQ(counted.size(), 1u);
    EXPECT_EQ(counted[0], a);
    // TOWER's grunts have the same init; CDEAD's have none.
    AlienRecord* bare = alien_create(&arena_table[2], 0, 0, 0, 1, type("XG"), 0, 0);
    // Without an init program the death program stays 0 and the maximum speed stays 50, which
    // shows that the 12 and xg_die checked above came from xg_init.
    EXPECT_EQ(by_value(bare->death_program), 0u);
    EXPECT_EQ(by_value(bare->max_speed), 50.0f);
}

TEST_F(CreateTest, AnInitProgramThatEndsItsAlienLeavesNothingToLink) {
    load_file(R"(.type "SPRITE" m
.type "GONE" m
.type "STAYS" m
.init "PLAZA$GONE" gone
.main "PLAZA$XG_1" maker
gone:  remove
maker: spawnlinked "GONE" 0 | spawnlinked "STAYS" 0 | stop
.align 4
m: .blob m
)",
              {{"m", datakit::model_block(datakit::demo_enemy_types()[1].model)}});
    // The init program removes the alien while it is being made, so the caller gets null instead
    // of a pointer to a dead record.
    EXPECT_EQ(make("GONE", 1, 2, 3, 1), nullptr);
    // The maker is a bare record from the pool with its program set by hand, so the spawn commands
    // run without a type or init program of its own.
    AlienRecord* maker = alien_alloc(&arena_table[0]);
    maker->resume_point = at("maker");
    alien_run_commands(maker);
    // The first spawn's record died in its init: the maker links only the second.
    AlienRecord* linked = alien_ref(maker->linked);
    ASSERT_NE(linked, nullptr);
    EXPECT_EQ(by_value(linked->type_index), type("STAYS"));
    // The link runs both ways and is held as handles: the maker names the new alien and the new
    // alien names the maker.
    EXPECT_EQ(by_value(linked->linked), alien_handle(maker));
    // The sweep clears out the record that died in its init. The maker's link must still resolve
    // to the second spawn afterwards.
    sweep_dead_aliens(&arena_table[0]);
    EXPECT_EQ(alien_ref(maker->linked), linked);
}

TEST_F(CreateTest, BoxAliensKeepTheirSizesAndNameInTheRecord) {
    load_demo();
    AlienRecord* next_in_pool = &alien_pool[1];
    // The neighbouring record is filled with a known byte so that a write past the end of the
    // box's record shows up in the loop below.
    std::memset(next_in_pool, 0x5A, sizeof *next_in_pool);
    // The free list counts from 1: the value 1 hands out alien_pool[0], and the next of 0 ends the
    // list. This forces the box into the slot just before the patterned one.
    alien_free_list = 1;
    alien_pool[0].next = 0;
    AlienRecord* a = create_enemy_from_model(&arena_table[0], 1, 2, 3, 2, 4, 6, "ANAMEOFTWENTYLETTERS", at("spin"));
    ASSERT_EQ(a, &alien_pool[0]);
    EXPECT_EQ(by_value(a->type_index), ALIEN_TYPE_BOX);
    EXPECT_EQ(by_value(a->id), -1);
    EXPECT_EQ(by_value(a->spawn_ticks), 7);
    EXPECT_EQ(by_value(a->resume_point), at("spin"));
    // The three sizes lie one after another as floats, 4 bytes apart, from KIND_BOX_SIZE on.
    EXPECT_EQ(kind_float(*a, KIND_BOX_SIZE), 2.0f);
    EXPECT_EQ(kind_float(*a, KIND_BOX_SIZE + 4), 4.0f);
    EXPECT_EQ(kind_float(*a, KIND_BOX_SIZE + 8), 6.0f);
    char name[BOX_NAME_SIZE + 1];
    alien_box_name(a, name);
    EXPECT_STREQ(name, "ANAMEOFTWEN");  // eleven characters and the NUL end the record
    for (size_t i = 0; i < sizeof *next_in_pool; ++i)
        ASSERT_EQ(by_value(reinterpret_cast<const uint8_t*>(next_in_pool)[i]), 0x5A) << i;
    // The model built for the box keeps less of the name than the record does: nine characters
    // against eleven.
    EXPECT_STREQ(alien_model_of(a)->name, "ANAMEOFTW");
}

TEST_F(CreateTest, ADoorStartsClosedWithNothingAssigned) {
    load_demo();
    // In TOWER, where no init program sets the demo door up.
    AlienRecord* d = alien_create(&arena_table[1], 0, 0, 0, 1, type("DOOR"), 0, 1);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(kind_float(*d, KIND_DOOR_RADIUS), 20.0f);
    // The last argument of alien_create makes the difference here: with 1 the door's state is 8,
    // and with 0, as for the plain door below, it is 0.
    EXPECT_EQ(kind_u32(*d, KIND_DOOR_STATE), 8u);
    EXPECT_EQ(kind_u32(*d, KIND_DOOR_OPEN_ANIM), 0u);
    AlienRecord* plain = alien_create(&arena_table[1], 0, 0, 0, 2, type("DOOR"), 0, 0);
    EXPECT_EQ(kind_u32(*plain, KIND_DOOR_STATE), 0u);
    // Doors 1 and 2 were made in this arena, so the highest number is 2. A type with no alien
    // there gives -1, not 0.
    EXPECT_EQ(highest_alien_id("DOOR", &arena_table[1]), 2);
    EXPECT_EQ(highest_alien_id("XG", &arena_table[1]), -1);
}

TEST_F(CreateTest, PlacementsAreMadeOnceWhileTheirAliensLive) {
    load_demo();
    const int xg = type("XG"), item = type("SW_H25");
    struct Case {
        const char* what;
        // Runs between the two spawns and changes one thing about the aliens of the first.
        std::function<void(CreateTest&)> between;
        int live_after;  // after the second spawn
    };
    const Case cases[] = {
        {"nothing changed", [](CreateTest&) {}, 2},
        {"the grunt walked away: its home still blocks",
         [](CreateTest& t) { t.first_of("XG")->position[0] += 30.0f; }, 2},
        {"a command moved the grunt's home", [](CreateTest& t) { t.first_of("XG")->home[1] = 0.0f; }, 3},
        {"the item's home moved", [](CreateTest& t) { t.first_of("SW_H25")->home[2] = 1.0f; }, 3},
        {"the grunt was removed", [](CreateTest& t) { alien_remove(t.first_of("XG")); }, 2},
    };
    for (const Case& c : cases) {
        // The pool and the arena's chain head are reset together, so a row starts without the
        // aliens of the row before it.
        alien_pool_reset();
        arena_table[0].aliens = 0;
        // A grunt's entry packs its type into the upper 16 bits and its number into the lower
        // ones; an item's entry holds just the type.
        place({entry(ENTRY_HOTGEN, (xg << 16) | 1, 28, -12, 0), entry(ENTRY_HOTPICK, item, 20, -36, 0)});
        spawn_arena_aliens(&arena_table[0]);
        ASSERT_EQ(live_in_plaza(), 2) << c.what;
        c.between(*this);
        // A placement is skipped while a live alien of its type has its home there. Moving the
        // grunt's position leaves 2 alive, moving its home to y 0 frees the placement and gives 3,
        // and removing it gives one replacement, so 2 again.
        spawn_arena_aliens(&arena_table[0]);
        EXPECT_EQ(live_in_plaza(), c.live_after) << c.what;
    }
}

TEST_F(CreateTest, PlacedGruntsAndItemsGetTheirPrograms) {
    load_demo();
    const int xg = type("XG"), item = type("SW_H25");
    place({entry(ENTRY_HOTGEN, (xg << 16) | 1, 28, -12, 0), entry(ENTRY_HOTGEN, (xg << 16) | 3, 8, -8, 0),
           entry(ENTRY_HOTPICK, item, 20, -36, 0), entry(ENTRY_MARKER, 0, 1, 1, 1)});
    spawn_arena_aliens(&arena_table[0]);
    // Four entries make three aliens, because the marker makes none.
    EXPECT_EQ(live_in_plaza(), 3);
    AlienRecord* guard = nullptr;
    AlienRecord* patroller = nullptr;
    alien_chain_each(&arena_table[0], [&](AlienRecord* a) {
        if (a->id == 1 && a->type_index == xg) guard = a;
        if (a->id == 3 && a->type_index == xg) patroller = a;
        return true;
    });
    ASSERT_TRUE(guard && patroller);
    // Both grunts share a type, so their programs are told apart by the placed number: 1 gets
    // guard and 3 gets patrol.
    EXPECT_EQ(by_value(guard->resume_point), at("guard"));
    EXPECT_EQ(by_value(patroller->resume_point), at("patrol"));
    EXPECT_EQ(by_value(guard->spawn_ticks), 7);
    EXPECT_EQ(by_value(guard->death_program), at("xg_die"));
    AlienRecord* pickup = first_of("SW_H25");
    ASSERT_NE(pickup, nullptr);
    EXPECT_EQ(by_value(pickup->health), 1);
    EXPECT_EQ(by_value(pickup->flags_a), ALIEN_INERT | ALIEN_NO_ROLL);
    EXPECT_EQ(by_value(pickup->flags_b), ALIEN_INTANGIBLE);
    EXPECT_EQ(by_value(pickup->flags_c), ALIEN_WORLD_ITEM);
    EXPECT_EQ(by_value(pickup->resume_point), at("spin"));
    // The item goes through the counting hook as well as the two grunts.
    EXPECT_EQ(counted.size(), 3u);
}

TEST_F(CreateTest, TheDummyItemHidesItsPartOfThatName) {
    datakit::ModelDesc dummy;
    for (const char* name : {"BASE", "SW_DUMMY", "TOP"}) {
        datakit::ModelPartDesc p{name, {}, {}};
        datakit::add_part_box(p, {0, 0, 0}, {1, 1, 1}, -70);
        dummy.parts.push_back(p);
    }
    load_file(".type \"SPRITE\" m\n.type \"SW_DUMMY\" m\n.align 4\nm: .blob m\n", {{"m", datakit::model_block(dummy)}});
    // Types 1 and 0 share one model, so a difference in hidden parts can come from the type's name
    // alone.
    place({entry(ENTRY_HOTPICK, 1, 4, 4, 0), entry(ENTRY_HOTPICK, 0, 5, 5, 0)});
    spawn_arena_aliens(&arena_table[0]);
    AlienRecord* d = nullptr;
    AlienRecord* other = nullptr;
    alien_chain_each(&arena_table[0], [&](AlienRecord* a) {
        (a->type_index == 1 ? d : other) = a;
        return true;
    });
    ASSERT_TRUE(d && other);
    // SW_DUMMY is the second part, index 1, so its bit is 1 << 1 = 2. BASE and TOP stay visible.
    EXPECT_EQ(by_value(d->hidden_parts), 1u << 1);
    EXPECT_EQ(by_value(other->hidden_parts), 0u);
}

}  // namespace
