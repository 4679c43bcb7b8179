// The demo level walked from arena to arena and back with a scripted hero position: after
// every step, which arenas are current, adjacent, shown and streamed, what the corridor
// slots hold, how many frames a block takes, the palette, the sound set and the ambience.
#include <gmock/gmock.h>

#include <cstring>

#include "datakit/arenakit.h"
#include "level_fixture.h"
#include "platform/display.h"
#include "platform/framepace.h"
#include "platform/mainloop.h"
#include "world/arena.h"
#include "world/levelrec.h"

using testing::HasSubstr;

namespace {

class ArenaWalkTest : public DemoLevelTest {
protected:
    ArenaRecord* streamed() { return arena_ref(damp.streamed_arena); }
    bool slot(int i) { return arena_side(arena(i))->corridor_slot != nullptr; }
    const char* sample_name(SampleHandle h) { return h ? sample_ref(h)->name : ""; }

    // The arena steps of one level frame, in their order: the ambience, one streaming
    // step, the portal, the triggers and, at the end, the arenas no longer in use.
    void frame(float x, float y) {
        std::memcpy(damp.previous_position, damp.position, sizeof damp.position);
        damp.position[0] = x;
        damp.position[1] = y;
        damp.position[2] = 2.0f;
        update_ambience();
        arena_streaming_step();
        cross_portals();
        for (MemHandle h : {damp.remembered_arena, damp.remembered_adjacent})
            if (h != damp.current_arena && h != damp.adjacent_arena) free_arena_contents(arena_ref(h));
        damp.remembered_arena = damp.current_arena;
        damp.remembered_adjacent = damp.adjacent_arena;
        ++frames;
    }
    void expect_palette_of(const char* name) {
        const datakit::Bytes rgb = datakit::demo_arena_block(name).palette;
        EXPECT_EQ(std::memcmp(scene_palette + 64 * 3, rgb.data(), rgb.size()), 0) << name;
        EXPECT_EQ(palette_shadow[64][2], rgb[0]) << name;
    }
    void expect_ambience(const char* a, const char* b) {
        EXPECT_STREQ(sample_name(damp.ambient_a), a);
        EXPECT_STREQ(sample_name(damp.ambient_b), b);
    }
    int frames = 0;
};

TEST_F(ArenaWalkTest, HeroWalksFromArenaToArenaAndBack) {
    world_install();
    game_state.play_position = 0;
    frame_timing.frame_ticks = 1;
    testing::internal::CaptureStdout();
    MemLeakReport();
    const std::string blocks_before = testing::internal::GetCapturedStdout();
    start_level(0);

    // The start: PLAZA streamed, installed and shown; both corridors it joins in the slots.
    EXPECT_EQ(cur(), arena(PLAZA));
    EXPECT_EQ(adj(), nullptr);
    EXPECT_EQ(streamed(), arena(PLAZA));
    EXPECT_EQ(damp.streaming | damp.corridors_pending | damp.sound_set_pending, 0);
    EXPECT_NE(arena(PLAZA)->vertices, 0u);
    EXPECT_TRUE(slot(CLINK));
    EXPECT_TRUE(slot(CDEAD));
    EXPECT_NE(memory_pool.first_slot_size, 0u);
    EXPECT_NE(memory_pool.second_slot_size, 0u);
    expect_palette_of("PLAZA");
    EXPECT_EQ(arena_ref(damp.sound_set_arena), arena(PLAZA));
    expect_ambience("PLAZAA", "PLAZAB");
    EXPECT_STREQ(sample_name(damp.overlay_sounds[0]), "PLZDRIP");
    EXPECT_STREQ(sample_name(damp.overlay_sounds[1]), "PLZBELL");
    EXPECT_LT(by_value(arena(PLAZA)->bounds_min[0]), by_value(arena(PLAZA)->bounds_max[0]));
    // The block's own materials, the animated one among them, are in the overlay list.
    ASSERT_EQ(material_lists.overlay_count, 2);
    const auto* plaza_table = mem_ref<Material*>(arena(PLAZA)->material_table, 3);
    ASSERT_NE(plaza_table, nullptr);
    EXPECT_EQ(plaza_table[0], &material_lists.overlay[0]);  // PLZFLOOR

    // West into the corridor: PLAZA stays adjacent and shown, the default ambience fades in.
    frame(8.0f, -22.0f);
    frame(1.0f, -20.0f);
    frame(-1.0f, -20.0f);
    EXPECT_EQ(cur(), arena(CLINK));
    EXPECT_EQ(adj(), arena(PLAZA));
    EXPECT_EQ(damp.adjacent_shown, 1);
    EXPECT_EQ(streamed(), arena(PLAZA));
    expect_ambience("AMBWIND", "AMBHUM");
    EXPECT_EQ(damp.ambient_volume, 0);

    // North: the preload trigger streams TOWER one piece a frame while the hero walks on;
    // PLAZA's block is evicted at once.
    frame(-10.0f, -12.0f);
    const int start = frames;
    frame(-10.0f, -8.0f);
    EXPECT_EQ(adj(), arena(TOWER));
    EXPECT_EQ(damp.adjacent_shown, 0);
    EXPECT_EQ(streamed(), arena(TOWER));
    EXPECT_EQ(arena(PLAZA)->vertices, 0u);
    EXPECT_EQ(arena(PLAZA)->polygons | arena(PLAZA)->nodes | arena(PLAZA)->texture_names | arena(PLAZA)->palette, 0u);
    while (damp.streaming) frame(-10.0f, -8.0f);
    const uint32_t size = uint32_t(datakit::arena_overlay_block("TOWER", datakit::demo_arena_block("TOWER")).size());
    ASSERT_GT(size, 2 * OVERLAY_CHUNK_SIZE);
    EXPECT_EQ(frames - start, int((size + OVERLAY_CHUNK_SIZE - 1) / OVERLAY_CHUNK_SIZE));
    // The corridors follow one change a frame: the dead end goes, then TOWER is installed.
    EXPECT_EQ(damp.corridors_pending, 1);
    frame(-10.0f, -8.0f);
    EXPECT_FALSE(slot(CDEAD));
    EXPECT_TRUE(slot(CLINK));
    EXPECT_EQ(by_value(arena(TOWER)->vertices), 0u);
    frame(-10.0f, -8.0f);
    EXPECT_EQ(damp.corridors_pending, 0);
    EXPECT_NE(by_value(arena(TOWER)->vertices), 0u);
    expect_palette_of("TOWER");
    EXPECT_STREQ(sample_name(damp.overlay_sounds[0]), "TWRHUM");
    EXPECT_EQ(damp.overlay_sounds[1], 0u);
    // The polygon groups: the pillars' start-hidden triangles are hidden and passable.
    const Polygon* poly = mem_ref<Polygon>(arena(TOWER)->polygons, uint64_t(arena(TOWER)->polygon_count));
    int hidden = 0;
    for (int32_t i = 0; i < arena(TOWER)->polygon_count; ++i)
        hidden += (poly[i].flags & (POLY_HIDDEN | POLY_NON_SOLID)) == (POLY_HIDDEN | POLY_NON_SOLID);
    EXPECT_GT(hidden, 0);
    // TOWER's own set streams last; it is not chosen while TOWER is not current.
    EXPECT_EQ(damp.sound_set_pending, 1);
    EXPECT_EQ(arena_ref(damp.sound_set_arena), arena(TOWER));
    frame(-10.0f, -8.0f);
    EXPECT_EQ(damp.sound_set_pending, 0);
    EXPECT_NE(SndFindSample("TOWERA"), nullptr);
    EXPECT_EQ(SndFindSample("PLAZAA"), nullptr);  // the previous set is freed
    expect_ambience("AMBWIND", "AMBHUM");

    // The show trigger by TOWER's door shows it without anything left to load.
    frame(-15.0f, 6.0f);
    EXPECT_EQ(damp.adjacent_shown, 1);
    EXPECT_TRUE(arena(TOWER)->flags & ARENA_ALIENS_MADE);

    // Into TOWER: its set is the one already loaded; its first sound is new, its second is
    // the default's, so that channel stays unchanged.
    frame(-15.0f, 11.0f);
    EXPECT_EQ(cur(), arena(TOWER));
    EXPECT_EQ(adj(), arena(CLINK));
    EXPECT_EQ(arena_ref(damp.sound_set_arena), arena(TOWER));
    EXPECT_EQ(damp.sound_set_pending, 0);
    expect_ambience("TOWERA", "AMBHUM");
    EXPECT_STREQ(sample_name(damp.ambient_old_a), "AMBWIND");
    const int32_t fading = damp.ambient_old_volume;
    EXPECT_GT(fading, 0);

    // Back into the corridor while AMBWIND still fades out: the channel swaps back.
    frame(-15.0f, 12.0f);
    frame(-15.0f, 9.0f);
    EXPECT_EQ(cur(), arena(CLINK));
    EXPECT_EQ(adj(), arena(TOWER));
    expect_ambience("AMBWIND", "AMBHUM");
    EXPECT_STREQ(sample_name(damp.ambient_old_a), "TOWERA");

    // South to PLAZA's end: the show trigger streams PLAZA back in the same frame, the dead
    // end is taken back into a slot, PLAZA's set replaces TOWER's, and the bank's AMBHUM,
    // TOWER's second sound, is not freed with it.
    frame(-10.0f, -8.0f);
    frame(-5.0f, -12.0f);  // past the preload trigger, whose TOWER is still adjacent
    frame(-3.0f, -20.0f);
    EXPECT_EQ(adj(), arena(PLAZA));
    EXPECT_EQ(damp.adjacent_shown, 1);
    EXPECT_EQ(streamed(), arena(PLAZA));
    EXPECT_EQ(damp.streaming | damp.corridors_pending | damp.sound_set_pending, 0);
    EXPECT_EQ(by_value(arena(TOWER)->vertices), 0u);
    EXPECT_NE(arena(PLAZA)->vertices, 0u);
    EXPECT_TRUE(slot(CDEAD));
    EXPECT_TRUE(slot(CLINK));
    expect_palette_of("PLAZA");
    EXPECT_EQ(SndFindSample("TOWERA"), nullptr);
    ASSERT_NE(SndFindSample("AMBHUM"), nullptr);
    EXPECT_EQ(level_sounds[SND_DEFAULT_AMBIENT_B], SndFindSample("AMBHUM"));
    expect_ambience("AMBWIND", "AMBHUM");

    // Into PLAZA (its set unchanged), out to the dead end and back.
    frame(1.0f, -20.0f);
    EXPECT_EQ(cur(), arena(PLAZA));
    EXPECT_EQ(adj(), arena(CLINK));
    expect_ambience("PLAZAA", "PLAZAB");
    frame(20.0f, -2.0f);
    frame(20.0f, 1.0f);
    EXPECT_EQ(cur(), arena(CDEAD));
    EXPECT_EQ(adj(), arena(PLAZA));
    expect_ambience("AMBWIND", "AMBHUM");
    frame(20.0f, -1.0f);
    EXPECT_EQ(cur(), arena(PLAZA));
    EXPECT_EQ(adj(), arena(CDEAD));
    expect_ambience("PLAZAA", "PLAZAB");
    for (int i = 0; i < 300; ++i) frame(20.0f, -5.0f);
    EXPECT_EQ(damp.ambient_volume, 0x7FFF);
    EXPECT_EQ(damp.ambient_old_a | damp.ambient_old_b, 0u);

    end_level();
    testing::internal::CaptureStdout();
    MemLeakReport();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), blocks_before);
    // The enemy types are not put in here, so the demo's placements are reported; nothing
    // else is.
    EXPECT_EQ(read_text_file(dir / "debug.err"),
              "HotGen XG not found\nHotPick SW_H25 not found\nHotGen XG not found\nHotGen PEND not found\n"
              "HotGen XG not found\n");
}

}  // namespace
