// The pages between levels: the teletype's escapes, the statistics page's bars and heads,
// the pictures it refuses, and what the mode gives back when it ends.  Most run the whole
// program on the demo data (the development key D opens the debriefing from the menu).
#include <algorithm>
#include <cstdio>
#include <functional>
#include <initializer_list>

#include "aliens/allocenm.h"
#include "aliens/models.h"
#include "datakit/texts.h"
#include "datakit/titlekit.h"
#include "frontend/stats.h"
#include "menu_fixture.h"
#include "platform/debuglog.h"
#include "platform/fatalexit.h"
#include "platform/memmgr.h"
#include "platform/readbin.h"
#include "platform/zulfopen.h"
#include "run_fixture.h"

namespace {

// ---- the teletype ----

class TeletypeTest : public MenuTest {
protected:
    // The leftmost and rightmost columns drawn in rows y - 30 to y + 10.
    static std::pair<int, int> drawn_columns(int y) {
        int left = VIEW_WIDTH, right = -1;
        for (int row = std::max(0, y - 30); row < std::min(VIEW_HEIGHT, y + 10); ++row)
            for (int x = 0; x < VIEW_WIDTH; ++x)
                if (at(x, row)) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        return {left, right};
    }
};

// A centred word is placed by its whole width, so its left edge stays while it types.
TEST_F(TeletypeTest, ACentredWordKeepsItsLeftEdgeWhileItTypes) {
    const char* text = "\\300cLANDING";
    int first_left = -1;
    for (int visible = 1; visible <= 7; ++visible) {
        view_buffer_clear();
        EXPECT_EQ(teletype_text(text, visible, 100, 0), visible == 7 ? 1 : 0) << visible;
        const auto [left, right] = drawn_columns(100);
        if (first_left < 0) first_left = left;
        EXPECT_EQ(left, first_left) << visible;
        EXPECT_GT(right, left);
    }
    view_buffer_clear();
    teletype_text(text, 100, 100, 0);
    const auto [left, right] = drawn_columns(100);
    EXPECT_EQ(left, 300 - text_width_big("LANDING") / 2);
    EXPECT_EQ(right - left + 1, text_width_big("LANDING") - 1);
}

TEST_F(TeletypeTest, EscapesPlaceCountAndPauseTheText) {
    struct Case {
        const char* text;
        int visible;
        int result;
        const char* shown;  // what plain FONTBIG text draws the same pixels (at x, y)
        int x, y;
    } cases[] = {
        {"ABC", 2, 0, "AB_", 0, 100},
        {"ABC", 3, 1, "ABC", 0, 100},
        {"\\40xABC", 1, 0, "A_", 40, 100},
        {"\\iAB\\dCD", 1, 0, "ABC_", 0, 100},
        {"AB\\5pCD", 5, 0, "AB_", 0, 100},
        {"AB\\5pCD", 8, 0, "ABC_", 0, 100},
        {"AB\\5pCD", 9, 1, "ABCD", 0, 100},
        {"A\\nB", 2, 1, "B", 0, 136},
        {"A\\10nB", 2, 1, "B", 0, 146},
        {"A\\50yB", 2, 1, "B", 0, 150},
        {"A\\yB", 2, 1, "B", 0, 136},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " " << c.visible);
        view_buffer_clear();
        EXPECT_EQ(teletype_text(c.text, c.visible, 100, '_'), c.result);
        // The last piece of the text is drawn as the plain text would be.
        std::vector<uint8_t> typed(view_buffer + (c.y - 40) * VIEW_WIDTH, view_buffer + (c.y + 12) * VIEW_WIDTH);
        view_buffer_clear();
        if (c.y != 100 || std::string(c.shown) != "B") text_draw_big(0, c.x, c.y, c.shown);
        std::vector<uint8_t> plain(view_buffer + (c.y - 40) * VIEW_WIDTH, view_buffer + (c.y + 12) * VIEW_WIDTH);
        if (c.y != 100) {
            // Only the second line's rows: the first line's A lies above them.
            typed.erase(typed.begin(), typed.begin() + 20 * VIEW_WIDTH);
            plain.erase(plain.begin(), plain.begin() + 20 * VIEW_WIDTH);
        }
        EXPECT_TRUE(typed == plain);
    }
}

// A damaged text's numbers past 32 bits place the text where they say, far outside the
// view, rather than wrapping round into it.
TEST_F(TeletypeTest, NumbersPastThirtyTwoBitsLeaveTheTextOutsideTheView) {
    for (const char* text : {"\\2147483647nA\\2147483647nB", "\\4294967396nB", "\\-4294967196yB", "\\4294967346xB",
                             "\\8589934592cB", "\\-2147483648cBB"}) {
        SCOPED_TRACE(text);
        view_buffer_clear();
        EXPECT_EQ(teletype_text(text, 100, 100, '_'), 1);
        int drawn = 0;
        for (int i = 0; i < VIEW_BYTES; ++i) drawn += view_buffer[i] != 0;
        EXPECT_EQ(drawn, 0);
    }
}

TEST(StatsNames, TheDebriefingTextFollowsTheTopThreeEndOfLevelFlags) {
    struct Case {
        uint32_t flags;
        const char* name;
    } cases[] = {
        {0x80000000u, "DEB3SS"}, {0xA0000000u, "DEB3SF"}, {0xC0000000u, "DEB3FS"}, {0xE0000000u, "DEB3FF"},
        {0x40000000u, "DEB3F"},  {0x00000000u, "DEB3S"},  {0x20000000u, "DEB3S"},  {0x60000000u, "DEB3S"},
        {0x1FFFFFFFu, "DEB3S"},
    };
    for (const Case& c : cases) {
        char name[32];
        EXPECT_STREQ(stats_debrief_name(name, sizeof name, 2, c.flags), c.name) << std::hex << c.flags;
    }
}

TEST(StatsNames, OnlyTheCountedEnemyTypesCount) {
    for (const char* name : {"XB", "XGEN", "XU", "XG_MISS", "XTANK"}) EXPECT_TRUE(stats_counted_name(name)) << name;
    for (const char* name : {"xb", "XB ", "X", "XGHEAD", "", "XUU"}) EXPECT_FALSE(stats_counted_name(name)) << name;
}

// ---- the pages through the whole program ----

class StatsRun : public RunTest {
protected:
    // Counters the statistics page counts, set when it begins.
    struct Counters {
        int32_t v[7];
    };
    static Counters& counters() {
        static Counters c;
        return c;
    }
    // From the menu, development letter T and D: the debriefing of position 0, then the
    // statistics page with these counters, then the briefing of position 1.
    void debrief_from_menu() {
        // The briefing after the statistics is the next level's.
        std::vector<datakit::BundleItem> items = datakit::stats_bundle_items();
        items.push_back({"L2_MAP", datakit::view_picture_item(datakit::briefing_map_palette(), 600, 360,
                                                              datakit::briefing_map_pixels())});
        ASSERT_TRUE(datakit::write_bundle((dir / "MISC" / "STATS.BNI").string(), items));
        std::vector<datakit::BundleItem> table = datakit::game_table_items();
        table.push_back({"BRIEF2", datakit::text_item("Onwards")});
        ASSERT_TRUE(datakit::write_text_table((dir / "MISC" / "ZULFONT.FTI").string(), table));
        // The counters are set after the development key's random ones, as the page begins.
        after_install() = [] {
            game_modes[MODE_STATS].enter = [](int briefing_only) {
                set_counters();
                stats_begin(briefing_only);
            };
        };
        script() = [](int i) {
            static int menu = 0;
            if (i == 0) menu = 0;
            if (game_state.game_mode == MODE_FRONT_END && title.intro_state == 0) {
                if (++menu == 5) {
                    game_state.dev_letter_t = 1;
                    tap(KEY_D);
                }
            } else if (game_state.game_mode == MODE_FRONT_END) {
                menu = 0;
                if (game_state.frame_counter == 3) tap(KEY_SPACE);  // skip the title sequence
            }
            // The briefing of position 1 is as far as the demo goes.
            if (game_state.game_mode == MODE_STATS && stats.phase == PHASE_BRIEFING) headless_post({HostMsg::Destroy, 0, 0});
            // Any key lets a page go once it has typed itself out.
            if (game_state.game_mode == MODE_STATS && stats.fade_in >= 1.0f && stats.hold &&
                (stats.phase != PHASE_STATISTICS || stats.current_row == STATS_ROW_DONE) &&
                (stats.phase == PHASE_INTERMISSION || stats.phase == PHASE_STATISTICS || stats.text_done))
                tap(KEY_ENTER);
        };
    }
    static void set_counters() {
        const Counters& c = counters();
        std::memcpy(damp.stats, c.v, sizeof c.v);
    }
    // Every row has counted and these have slid to their last places.
    static bool bars_settled(std::initializer_list<int> rows) {
        if (game_state.game_mode != MODE_STATS || stats.phase != PHASE_STATISTICS || stats.current_row != STATS_ROW_DONE)
            return false;
        for (int row : rows)
            if (stats.rows[row].slide < 1.0f) return false;
        return true;
    }
    // The pixels of the bars' colour in a box of the view.
    static int colour_63_in(int x0, int x1, int y0, int y1) {
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) n += view_buffer[y * VIEW_WIDTH + x] == 63;
        return n;
    }
};

// Counts past their full value (more hits than shots, more kills than enemies made) fill
// their bars and no more; three heads stand in one row at x -5, 0 and 5.
TEST_F(StatsRun, BarsStopAtTheirFullValueAndThreeHeadsStandInOneRow) {
    counters() = {{10, 30, 4, 9, 3, 5, 9}};
    debrief_from_menu();
    static bool checked;
    checked = false;
    observe() = [](const RunFrame&) {
        if (!bars_settled({0, 1, 2, 3, 4, 5}) || checked) return;
        checked = true;
        // Rows 1 and 3 end at (420, 75) and (420, 125), 120 wide at half size: their bars
        // fill x 360-479 on rows 84-99 and 134-149; row 4 at (300, 175), 240-359 on 184-199.
        EXPECT_EQ(colour_63_in(360, 479, 84, 99), 120 * 16) << "300% fills the whole bar";
        EXPECT_EQ(colour_63_in(480, 599, 84, 99), 0);
        EXPECT_EQ(colour_63_in(480, 599, 134, 149), 0);
        EXPECT_EQ(colour_63_in(360, 599, 100, 108), 0) << "nothing spills into the rows below";
        EXPECT_EQ(colour_63_in(240, 359, 184, 199), 120 * 16) << "9 kills of 5 enemies fill the bar";
        EXPECT_EQ(colour_63_in(360, 599, 184, 199), 0);
        EXPECT_EQ(stats.rows[1].count, 300);
        std::vector<float> xs;
        for (AlienHandle h = stats.head_chain; h; h = alien_ref(h)->next) {
            const AlienRecord* head = alien_ref(h);
            xs.push_back(by_value(head->position[0]));
            EXPECT_FLOAT_EQ(by_value(head->position[2]), -3.0f);
            EXPECT_FLOAT_EQ(by_value(head->scale), 0.8f);
        }
        std::sort(xs.begin(), xs.end());
        EXPECT_EQ(xs, (std::vector<float>{-5.0f, 0.0f, 5.0f}));
    };
    const int code = run("", 4000);
    EXPECT_TRUE(checked);
    EXPECT_EQ(code, 0);
}

// Counts whose products with a bar's width or with 100 pass 32 bits: full counts fill
// their bars, and the accuracies are 100 and 0 per cent.
TEST_F(StatsRun, CountsPastThirtyOneBitsFillTheirBarsWhole) {
    counters() = {{2000000000, 2000000000, 2000000000, 0, 0, 2000000000, 2000000000}};
    debrief_from_menu();
    static bool checked;
    checked = false;
    observe() = [](const RunFrame&) {
        // Row 3's target of 0 advances the page without a slide: it keeps its first place.
        if (!bars_settled({0, 1, 2, 4}) || checked) return;
        checked = true;
        // Rows 0 and 2 end at (180, 75) and (180, 125), row 1 at (420, 75), row 4 at
        // (300, 175); 120 wide at half size, 9 rows below their label.
        EXPECT_EQ(colour_63_in(120, 239, 84, 99), 120 * 16) << "shots";
        EXPECT_EQ(colour_63_in(360, 479, 84, 99), 120 * 16) << "every shot a hit";
        EXPECT_EQ(colour_63_in(120, 239, 134, 149), 120 * 16) << "sniper shots";
        EXPECT_EQ(colour_63_in(240, 359, 184, 199), 120 * 16) << "kills of enemies";
        EXPECT_EQ(stats.rows[1].count, 100);
        EXPECT_EQ(stats.rows[3].count, 0);
    };
    EXPECT_EQ(run("", 4000), 0);
    EXPECT_TRUE(checked);
}

TEST_F(StatsRun, TwentyHeadsShowSixteenModelsInTwoRowsAndWithoutBlowOffNone) {
    struct Case {
        int32_t heads;
        int blow_off;
        size_t models;
    } cases[] = {{20, 1, 16}, {5, 1, 5}, {20, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.heads << " heads, blow-off " << c.blow_off);
        counters() = {{0, 0, 0, 0, c.heads, 0, 0}};
        debrief_from_menu();
        static int blow_off;
        blow_off = c.blow_off;
        static std::vector<AlienRecord> heads;
        static int32_t counted;
        heads.clear();
        counted = -1;
        frames().clear();
        observe() = [](const RunFrame&) {
            if (game_state.game_mode != MODE_STATS) return;
            if (stats.phase == PHASE_DEBRIEFING) game_state.blow_off = blow_off;
            if (stats.phase != PHASE_STATISTICS || stats.current_row != STATS_ROW_DONE || counted >= 0) return;
            counted = stats.rows[5].count;
            for (AlienHandle h = stats.head_chain; h; h = alien_ref(h)->next) heads.push_back(*alien_ref(h));
        };
        EXPECT_EQ(run("", 4000), 0);
        EXPECT_EQ(counted, c.blow_off ? c.heads : 0);
        EXPECT_EQ(heads.size(), c.models);
        const size_t first_row =
            size_t(std::count_if(heads.begin(), heads.end(), [](const AlienRecord& a) { return by_value(a.position[2]) == -3.0f; }));
        EXPECT_EQ(first_row, c.heads == 20 && c.blow_off ? 8u : c.models == 5 ? 3u : 0u);
        clean();
        frontend_reset();
        headless_reset();
    }
}

// Where a head at (x, 8, z) stands on the view: the page's camera looks along +y from the
// origin, 2.4 focal, over the full view.
std::pair<int, int> head_on_view(float x, float z) {
    const double sx = 1.0 / 1.2, sy = 1.0 / (1.2 * 0.6);
    return {int((x * sx / 8.0 + 1.0) * 299.95), int((-z * sy / 8.0 + 1.0) * 180.4)};
}

// Twelve heads stand in two rows of six, each drawn as the kit's textured head (the only
// thing on the page in colours 64 and up) where the camera puts its place, and the page
// matches its golden frame.  ZUL_GOLDEN_PRINT=1 prints the hash found, ZUL_GOLDEN_PNG=1
// writes the frame as golden-failures/stats_heads.png.
TEST_F(StatsRun, TheHeadsAreDrawnWhereTheyStandAndThePageMatchesItsGoldenFrame) {
    counters() = {{10, 7, 4, 3, 12, 9, 6}};
    debrief_from_menu();
    static bool checked;
    checked = false;
    observe() = [](const RunFrame& f) {
        if (!bars_settled({0, 1, 2, 3, 4, 5}) || checked) return;
        checked = true;
        std::vector<std::pair<int, int>> places;
        for (AlienHandle h = stats.head_chain; h; h = alien_ref(h)->next) {
            const AlienRecord* head = alien_ref(h);
            places.push_back(head_on_view(by_value(head->position[0]), by_value(head->position[2])));
        }
        ASSERT_EQ(places.size(), 12u);
        // Every head shows skin (192 and up) within 24 pixels of its place, and the heads
        // facing the eye their visors (128-191); nothing of colour 64 or more lies outside
        // those boxes.
        int outside = 0, visors = 0;
        std::vector<int> skin(places.size()), visor(places.size());
        for (int y = 0; y < VIEW_HEIGHT; ++y)
            for (int x = 0; x < VIEW_WIDTH; ++x) {
                const uint8_t p = view_buffer[y * VIEW_WIDTH + x];
                if (p < 64) continue;
                bool near = false;
                for (size_t k = 0; k < places.size(); ++k) {
                    if (std::abs(x - places[k].first) > 24 || std::abs(y - places[k].second) > 24) continue;
                    near = true;
                    skin[k] += p >= 192;
                    visor[k] += p >= 128 && p < 192;
                }
                outside += !near;
            }
        EXPECT_EQ(outside, 0);
        for (size_t k = 0; k < places.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "head at " << places[k].first << ", " << places[k].second);
            EXPECT_GT(skin[k], 200);
            visors += visor[k] > 0;
        }
        // They turn from different moments on, so not all face the same way.
        EXPECT_GT(visors, 0);
        EXPECT_LT(visors, int(places.size()));
        const uint64_t hash = f.view;
        if (std::getenv("ZUL_GOLDEN_PRINT")) std::printf("stats_heads 0x%016llxull\n", (unsigned long long)hash);
        if (std::getenv("ZUL_GOLDEN_PNG")) write_view_png("stats_heads");
        EXPECT_EQ(hash, 0x5e69d2c6bd1c0b9full) << "view written to " << write_view_png("stats_heads");
    };
    EXPECT_EQ(run("", 4000), 0);
    EXPECT_TRUE(checked);
}

// The blocks the memory manager still holds, as its leak report lists them.
std::string memory_report() {
    testing::internal::CaptureStdout();
    MemLeakReport();
    return testing::internal::GetCapturedStdout();
}

// What a level leaves in the enemy table (a type, a box model of its own) is gone when the
// page begins, which builds its head into the table; when the mode ends the head's model
// is given back too, so the memory held is what it was before the level's leftovers.
TEST_F(StatsRun, ThePageBeginsOnAnEmptyEnemyTableAndGivesItsHeadBack) {
    static std::string before, after;
    static bool emptied, head_built;
    before.clear(), after.clear();
    emptied = head_built = false;
    after_install() = [] {
        level_hooks.stats_begin = [](int briefing_only) {
            before = memory_report();
            std::snprintf(enemy_table[3].name, sizeof enemy_table[3].name, "XB");
            enemy_table[3].overlay = 1;
            ASSERT_NE(alien_make_box("XTANK", 2, 4, 6), 0u);
            stats_begin(briefing_only);
            emptied = enemy_table[3].name[0] == 0 && enemy_table[3].overlay == 0 && model_copies_in_use() == 0;
            const AlienModel* head = model_ref(stats.head_model);
            head_built = head && std::strcmp(head->name, "XGHEAD") == 0 && head->parts != 0;
        };
        game_modes[MODE_STATS].leave = [] {
            stats_shutdown();
            after = memory_report();
        };
    };
    script() = [](int i) {
        new_game_keys(i);
        if (game_state.game_mode == MODE_LEVEL) headless_post({HostMsg::Destroy, 0, 0});
    };
    EXPECT_EQ(run("", 3000), 0);
    EXPECT_TRUE(emptied);
    EXPECT_TRUE(head_built);
    ASSERT_FALSE(after.empty()) << "the mode ended";
    EXPECT_EQ(after, before);
}

// The statistics page's nine sounds go when the mode ends: the level registers its own
// samples of the same names (RICO1-3, ALDIE) and plays those.
TEST_F(StatsRun, TheLevelHasItsOwnSamplesAfterTheBriefing) {
    static bool checked;
    checked = false;
    script() = [](int i) {
        new_game_keys(i);
        if (game_state.game_mode == MODE_LEVEL && !checked) {
            checked = true;
            for (const char* name : {"CGUN", "SNIPER", "XGHEAD1", "XGHEAD2", "TELETYPE"})
                EXPECT_EQ(SndFindSample(name), nullptr) << name;
            for (int slot : {SND_RICO1, SND_RICO2, SND_RICO3, SND_ALDIE}) {
                SoundSample* s = level_sounds[slot];
                ASSERT_NE(s, nullptr) << slot;
                uint32_t bytes = 0;
                host_sound_buffer_size(s->channel->buffer, &bytes);
                // The level bank's are tones of 60 ms at 11025 Hz, 8 bits; the page's own
                // ricochets and cry last 150 ms and more.
                EXPECT_LT(bytes, uint32_t(0.1 * 11025)) << slot;
            }
            headless_post({HostMsg::Destroy, 0, 0});
        }
    };
    EXPECT_EQ(run("", 3000), 0);
    EXPECT_TRUE(checked);
}

// The level counts the enemies of the counted types it makes, for the statistics page's
// kills of enemies.
TEST_F(StatsRun, TheLevelCountsTheEnemiesItMakes) {
    static int made, counted;
    made = counted = -1;
    script() = [](int i) {
        new_game_keys(i);
        if (game_state.game_mode != MODE_LEVEL || made >= 0) return;
        made = 0;
        char name[10];
        for (const AlienRecord& a : alien_pool) made += a.live && stats_counted_name(alien_model_name(&a, name));
        counted = damp.stats[STAT_ENEMIES];
        headless_post({HostMsg::Destroy, 0, 0});
    };
    EXPECT_EQ(run("", 3000), 0);
    EXPECT_GT(made, 0) << "the demo's level makes grunts";
    EXPECT_EQ(counted, made);
}

TEST_F(StatsRun, EscShowsTheWholeBriefingAndASecondEscLetsItGo) {
    static int escapes, tapped_at;
    static bool whole_after_first, fading_after_second;
    escapes = tapped_at = 0;
    whole_after_first = fading_after_second = false;
    script() = [](int i) {
        new_game_keys(i, false);
        if (game_state.game_mode != MODE_STATS || stats.fade_in < 1.0f) return;
        // A key tapped before step i is read by step i + 1, whose work shows at i + 2.
        if (escapes == 0 && stats.text_whole == 5) {
            tap(KEY_ESC);
            escapes = 1;
            tapped_at = i;
        } else if (escapes == 1 && i == tapped_at + 2) {
            whole_after_first = stats.text_done && stats.fade_out == 0.0f;
            tap(KEY_ESC);
            escapes = 2;
            tapped_at = i;
        } else if (escapes == 2 && i == tapped_at + 2) {
            fading_after_second = stats.fade_out > 0.0f;
            escapes = 3;
            headless_post({HostMsg::Destroy, 0, 0});
        }
    };
    EXPECT_EQ(run("", 3000), 0);
    EXPECT_TRUE(whole_after_first);
    EXPECT_TRUE(fading_after_second);
}

// The head model block with a change made to it.
datakit::Bytes damaged_head(const std::function<void(datakit::Bytes&)>& change) {
    datakit::Bytes b = datakit::head_model_block();
    change(b);
    return b;
}
// Where the first face's first corner lies in the head's block: the named-parts word, one
// texture slot, the part count, name, pivot, vertex count and vertices, face count.
size_t head_first_corner(const datakit::Bytes& b) {
    const size_t vertex_count_at = 4 + 4 + 16 + 4 + 12 + 12;
    return vertex_count_at + 4 + 12 * size_t(read_le32(&b[vertex_count_at])) + 4;
}

// The map and the intermission picture are drawn whole over the view: one of another size
// ends the game.  So does a head model whose block does not hold what its counts say.
TEST_F(StatsRun, APagePictureNotOfTheViewsSizeEndsTheGame) {
    struct Case {
        const char* item;
        datakit::Bytes data;
        const char* what;
    } cases[] = {
        {"L1_MAP", datakit::view_picture_item(datakit::briefing_map_palette(), 300, 200, datakit::Bytes(300 * 200, 70)),
         "a small map"},
        {"L1_INTRM", datakit::view_picture_item(datakit::intermission_palette(), 600, 360, datakit::Bytes(5000, 70)),
         "a short picture"},
        {"XGHEAD", damaged_head([](datakit::Bytes& b) { b.resize(b.size() / 2); }), "half a head"},
        {"XGHEAD", datakit::Bytes{1, 0}, "no named-parts word"},
        {"XGHEAD", damaged_head([](datakit::Bytes& b) { b[4] = b[5] = b[6] = 0xFF, b[7] = 0x7F; }),
         "a texture count past the block"},
        {"XGHEAD", damaged_head([](datakit::Bytes& b) { b[head_first_corner(b)] = b[head_first_corner(b) + 1] = 0xFF; }),
         "a face corner past the part's vertices"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<datakit::BundleItem> items = datakit::stats_bundle_items();
        for (datakit::BundleItem& item : items)
            if (item.name == c.item) item.data = c.data;
        // Behind the others, so that the shorter one's pixels end with the bundle.
        std::stable_partition(items.begin(), items.end(), [&](const datakit::BundleItem& i) { return i.name != c.item; });
        ASSERT_TRUE(datakit::write_bundle((dir / "MISC" / "STATS.BNI").string(), items));
        static std::string fatal_text;
        fatal_text.clear();
        script() = [](int i) {
            if (i == 0) error_screen = [](const char* text) { fatal_text = text; };
            new_game_keys(i, false);
        };
        EXPECT_EQ(run("", 2000), 999);
        EXPECT_EQ(fatal_text, std::string("Error in data in ") + c.item);
        error_screen = nullptr;
        clean();
        frontend_reset();
        headless_reset();
    }
}

}  // namespace
