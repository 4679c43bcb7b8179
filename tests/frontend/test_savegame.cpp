// Saved games on the demo level: the packets a level save and a between-levels save hold,
// the pointer conversions both ways, the load back into the same place, and the refusals of
// damaged files before anything of the running game changes.
#include <gmock/gmock.h>

#include <array>
#include <map>

#include "save_fixture.h"

using save_fixture::errors;
using save_fixture::Packet;
using save_fixture::packets_of;
using save_fixture::tags_of;
using save_fixture::word;
using testing::ElementsAreArray;
using testing::HasSubstr;

namespace {

// The records of the level as a save holds them, for comparison after a load.
struct LevelBytes {
    datakit::Bytes damp, camera, play;
};
template <typename T>
datakit::Bytes bytes_of(const T& record) {
    const auto* p = reinterpret_cast<const uint8_t*>(&record);
    return datakit::Bytes(p, p + sizeof(T));
}

// Bytes a load rebuilds rather than restores, by packet: the ambience fades in again from 0,
// the sound set's names are copied again (only their text counts), the floor pointers (the
// hero's and the aliens') become the placeholders, an arena keeps the geometry and tables the
// level start built, an alien's chain link is the record the pool gave it (the shots fired
// before the save leave the pool in another order), and an alien whose arena is resident has
// its model built again, which replays its pose from the frame it stood at; a projectile's
// target part is found again in the target's new model.
struct Rebuilt {
    const char* tag;
    size_t from, to;
};
constexpr Rebuilt REBUILT[] = {
    {"DAMP", 284, 288}, {"DAMP", 296, 300}, {"DAMP", 372, 396}, {"DAMP", 592, 600},
    {"AREN", 20, 68},   {"AREN", 92, 108},  {"AREN", 1094, 1122}, {"ALIE", 0, 4},
    {"ALIE", 220, 224}, {"ALIE", 688, 696}, {"BULL", 220, 224},
};

std::string differing(const Packet& a, const Packet& b) {
    std::string diff;
    for (size_t k = 0; k < a.payload.size(); ++k) {
        bool rebuilt = false;
        for (const Rebuilt& r : REBUILT) rebuilt = rebuilt || (a.tag == r.tag && k >= r.from && k < r.to);
        if (!rebuilt && a.payload[k] != b.payload[k]) diff += " " + std::to_string(k);
    }
    return diff;
}

std::string names_of(const DampRecord& d) {
    return std::string(d.sound_set_names[0], strnlen(d.sound_set_names[0], 12)) + "/" +
           std::string(d.sound_set_names[1], strnlen(d.sound_set_names[1], 12));
}

class LevelSaveTest : public SaveLevelTest {
protected:
    // Saved again as TWO, the game holds the same packets as saved, byte for byte but for
    // the rebuilt ones and the thumbnail and header.
    void expect_saved_again_the_same(const std::vector<Packet>& saved) {
        ASSERT_TRUE(save_level("TWO"));
        const std::vector<Packet> again = packets("TWO");
        ASSERT_EQ(tags_of(again), tags_of(saved));
        for (size_t i = 0; i < saved.size(); ++i) {
            if (saved[i].tag == "THMB" || saved[i].tag == "SAVE") continue;
            EXPECT_EQ(differing(again[i], saved[i]), "") << saved[i].tag << " " << i;
        }
    }
};

TEST_F(LevelSaveTest, ALevelSaveLoadsBackIntoTheSamePlace) {
    start_demo_level();
    run_until_settled(20);
    ASSERT_TRUE(save_level("ONE"));
    const std::vector<Packet> saved = packets("ONE");
    const LevelBytes before{bytes_of(damp), bytes_of(camera), bytes_of(play)};
    const std::string sound_names = names_of(damp);
    end_level();
    ASSERT_EQ(load_game(game_save("ONE").c_str()), 1) << (errors().empty() ? "" : errors().back());
    EXPECT_EQ(game_state.game_mode, MODE_LEVEL);
    EXPECT_EQ(bytes_of(camera), before.camera);
    EXPECT_EQ(bytes_of(play), before.play);
    EXPECT_EQ(names_of(damp), sound_names);
    // Saved again at once, every record holds the same bytes.
    expect_saved_again_the_same(saved);
}

// The first live alien of an arena's chain, null for none.
AlienRecord* first_alien(int arena_index) {
    AlienRecord* found = nullptr;
    alien_chain_each(&arena_table[arena_index], [&](AlienRecord* a) {
        if (a->live) found = a;
        return found == nullptr;
    });
    return found;
}

// The hero in TOWER with PLAZA's aliens out of residency, a fan in each of the two, a
// homing projectile at TOWER's grunt's first part, one on a key path, and pointers of every
// kind at aliens of both arenas.
class EveryPointerTest : public LevelSaveTest {
protected:
    void SetUp() override {
        LevelSaveTest::SetUp();
        start_demo_level();
        run_until_settled(5);
        teleport_hero(&arena_table[TOWER], -20.0f, 30.0f, 4.0f, 270.0f);
        run_until_settled(10);
        tower = first_alien(TOWER);
        plaza = first_alien(PLAZA);
        ASSERT_TRUE(tower && plaza && tower->model);
        tower->leader = alien_handle(plaza);
        tower->linked = alien_handle(&arena_table[PLAZA].program);
        damp.boss_alien = alien_handle(tower);
        damp.touched_object = alien_handle(plaza);
        target_override = alien_handle(tower);
        FanRecord* f = fan_alloc(&arena_table[TOWER]);
        ASSERT_NE(f, nullptr);
        f->name = 0;
        f->strength = 12.5f;
        f->kind = 3;
        FanRecord* g = fan_alloc(&arena_table[PLAZA]);
        ASSERT_NE(g, nullptr);
        g->name = uint32_t(labels().at("guard"));
        g->kind = FAN_CONVEYOR;
        ProjectileSlot& homing = projectile_slots[1];
        homing.state = 1;
        homing.arena = arena_handle(&arena_table[TOWER]);
        homing.motion = PROJECTILE_HOMING;
        homing.kind = 1;
        homing.target = alien_handle(tower);
        homing.target_part = mem_handle(model_parts(*alien_model_of(tower)));
        homing.part_index = 0;
        ProjectileSlot& path = projectile_slots[2];
        path.state = 1;
        path.arena = arena_handle(&arena_table[PLAZA]);
        path.motion = PROJECTILE_ON_PATH;
        path.kind = 4;
        path.part_index = uint32_t(labels().at("spin"));
    }
    static const std::map<std::string, uint32_t>& labels() {
        static const datakit::CmdAssembly a = datakit::demo_command_assembly();
        return a.labels;
    }
    // Where a record stands, to find it again after the load.
    static std::array<float, 3> place(const AlienRecord* a) {
        return {a->position[0], a->position[1], a->position[2]};
    }
    static AlienRecord* at_place(int arena_index, const std::array<float, 3>& p) {
        AlienRecord* found = nullptr;
        alien_chain_each(&arena_table[arena_index], [&](AlienRecord* a) {
            if (place(a) == p) found = a;
            return found == nullptr;
        });
        return found;
    }
    AlienRecord* tower = nullptr;
    AlienRecord* plaza = nullptr;
};

TEST_F(EveryPointerTest, EveryRecordHoldsTheSameBytesWhenSavedAgainAfterTheLoad) {
    ASSERT_TRUE(save_level("ONE"));
    const std::vector<Packet> saved = packets("ONE");
    end_level();
    ASSERT_EQ(load_game(game_save("ONE").c_str()), 1) << (errors().empty() ? "" : errors().back());
    expect_saved_again_the_same(saved);
}

TEST_F(EveryPointerTest, PointersNameTheRestoredRecordsOfTheirArenas) {
    const auto tower_at = place(tower), plaza_at = place(plaza);
    ASSERT_TRUE(save_level("ONE"));
    end_level();
    ASSERT_EQ(load_game(game_save("ONE").c_str()), 1) << (errors().empty() ? "" : errors().back());
    AlienRecord* t = at_place(TOWER, tower_at);
    AlienRecord* p = at_place(PLAZA, plaza_at);
    ASSERT_TRUE(t && p);
    EXPECT_EQ(arena_ref(damp.current_arena), &arena_table[TOWER]);
    EXPECT_EQ(alien_ref(t->leader), p);
    EXPECT_EQ(alien_ref(t->linked), &arena_table[PLAZA].program);
    EXPECT_EQ(arena_ref(t->arena), &arena_table[TOWER]);
    EXPECT_EQ(alien_ref(damp.boss_alien), t);
    EXPECT_EQ(alien_ref(damp.touched_object), p);
    EXPECT_EQ(alien_ref(target_override), t);
    // TOWER is resident again: its grunt has its model, PLAZA's have none until theirs is.
    EXPECT_NE(t->model, 0u);
    EXPECT_EQ(by_value(p->model), 0u);
    EXPECT_EQ(arena_table[PLAZA].program.model, enemy_model_handle(0));
    int fans = 0;
    fan_list_each(&arena_table[TOWER], [&](FanRecord* f) {
        ++fans;
        EXPECT_EQ(arena_ref(f->arena), &arena_table[TOWER]);
        EXPECT_EQ(by_value(f->strength), 12.5f);
        return true;
    });
    fan_list_each(&arena_table[PLAZA], [&](FanRecord* f) {
        ++fans;
        EXPECT_EQ(by_value(f->name), labels().at("guard"));
        EXPECT_EQ(by_value(f->kind), FAN_CONVEYOR);
        return true;
    });
    EXPECT_EQ(fans, 2);
    const ProjectileSlot& homing = projectile_slots[1];
    EXPECT_EQ(alien_ref(homing.target), t);
    EXPECT_EQ(by_value(homing.target_part), mem_handle(model_parts(*alien_model_of(t))));
    EXPECT_EQ(arena_ref(projectile_slots[2].arena), &arena_table[PLAZA]);
    EXPECT_EQ(by_value(projectile_slots[2].part_index), labels().at("spin"));
    // Chunks are not saved: no record comes back holding one.
    alien_chain_each(&arena_table[TOWER], [&](AlienRecord* a) {
        for (int i = 0; i < 8; ++i) EXPECT_EQ(by_value(a->chunks[i]), 0u);
        return true;
    });
}

}  // namespace
