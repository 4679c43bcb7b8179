// Alien animation, frame by frame: loops, one-shots and stop frames, delta and matrix
// tracks, root motion and attachment tracks, the sound cue; the roll, pitch and screen
// rectangle of the transform; the frames of sprites and box models.  Frames are 1/32 s.
#include <gmock/gmock.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "alien_fixture.h"
#include "aliens/animate.h"
#include "aliens/drawalien.h"
#include "datakit/sounds.h"
#include "host/headless/headless.h"
#include "platform/sound.h"
#include "render/camera_record.h"
#include "render/view.h"

using datakit::AnimDesc;
using datakit::AnimTrackDesc;
using datakit::Bytes;
using datakit::Vec3;

namespace {

constexpr int RATE_ONE = 32;  // frames a second that make one frame a step

// BODY is part 0 and ARM part 1, two units apart along x, so a move of one cannot be mistaken for
// the other. The single reference point at 9, 9, 9 lies well away from both boxes, which tells the
// type's own point from one an attachment track supplies.
datakit::ModelDesc two_boxes() {
    datakit::ModelDesc m;
    m.textures = {"TEX"};
    datakit::ModelPartDesc body{"BODY", {}, {}}, arm{"ARM", {}, {}};
    datakit::add_part_box(body, {0, 0, 0}, {1, 1, 1}, -70);
    datakit::add_part_box(arm, {2, 0, 0}, {3, 1, 1}, -71);
    m.parts = {body, arm};
    m.refs = {{9, 9, 9}};
    return m;
}

// A test loads its blocks with load_anims before it calls playing, because playing looks the
// animation's label up in the loaded file. It then advances the alien one step at a time and reads
// the pose back through vertices.
class AnimateTest : public AlienTest {
protected:
    // The model M (parts BODY and ARM, boxes of 8 vertices) and the animation blocks given,
    // each labelled by its name.
    void load_anims(const std::vector<std::pair<std::string, Bytes>>& anims, const std::string& extra = "") {
        // The order of the two types matters: SPRITE takes entry 0 of the type table, the shared
        // sprite model, and M becomes entry 1. The extra source stands before the alignment, so a
        // string of odd length there cannot leave the model block misaligned.
        std::string source = ".type \"SPRITE\" m\n.type \"M\" m\n" + extra + ".align 4\nm: .blob m\n";
        std::map<std::string, Bytes> blobs{{"m", datakit::model_block(two_boxes())}};
        for (const auto& [name, block] : anims) {
            // The blocks follow in the order given, so the last one ends the command file. The
            // tests of cut-off tracks depend on this: bytes dropped from such a block are then
            // past the end of the file.
            source += name + ": .blob " + name + "\n";
            blobs[name] = block;
        }
        load_file(source, blobs);
    }
    // An alien of M playing animation at rate frames a second from its start.
    AlienRecord* playing(const char* animation, bool loops, int rate = RATE_ONE) {
        AlienRecord* a = make("M");
        a->animation = at(animation);
        a->anim_rate = float(rate);
        // Frame and time start one before the first frame, so a first step of one frame lands on
        // frame 0 (-1 + 1) and one of two frames on frame 1. The stop frame of -1 means that none
        // is set.
        a->anim_frame = -1;
        a->anim_time = -1.0f;
        a->stop_frame = -1;
        if (loops) a->flags_a |= ALIEN_ANIM_LOOPS;
        return a;
    }
    // The part is reached through the alien and not through its type, so this shows the pose that
    // the last step left. Part 0 is BODY and part 1 is ARM.
    const Vertex* vertices(const AlienRecord* a, int part) {
        const ModelPart& p = parts_of(a)[part];
        return mem_ref<Vertex>(p.vertices, uint64_t(p.vertex_count));
    }
    // The rest pose comes from the kit's description and not from the loaded model, so expected
    // values do not depend on the code under test.
    static std::vector<Vec3> box_vertices() { return datakit::model_part_vertices(two_boxes().parts[0]); }
    // A delta track of BODY, every vertex moved alike by each block.
    static AnimTrackDesc body_moves(float scale, const std::vector<std::pair<int16_t, std::array<int8_t, 3>>>& moves) {
        // A move is stored as signed bytes and multiplied by the scale: with scale 0.5 a byte of 4
        // moves a vertex 2 units. The base is the model's own box, so the pose does not change
        // before the first block's frame is reached.
        AnimTrackDesc t;
        t.part = "BODY";
        t.delta_scale = scale;
        t.base = box_vertices();
        for (const auto& [frame, move] : moves)
            t.deltas.push_back({frame, std::vector<std::array<int8_t, 3>>(t.base.size(), move)});
        return t;
    }
};

// With no tracks, root motion or attachments, a step has nothing to change but the frame, the time
// and the stop state.
AnimDesc frames_only(int n) {
    AnimDesc d;
    d.frames = n;
    return d;
}

TEST_F(AnimateTest, ALoopGoesFromItsLastFrameToTheFirst) {
    // The wrap is at the frame count, not at the last frame: the eleventh step takes the time from
    // 9 to 10, which becomes 0. Wrapping at 9 would lose the last frame.
    load_anims({{"a10", datakit::anim_block(frames_only(10))}});
    AlienRecord* a = playing("a10", true);
    std::vector<int> frames;
    std::vector<float> times;
    for (int i = 0; i < 12; ++i) {
        alien_step_animation(a);
        frames.push_back(a->anim_frame);
        times.push_back(a->anim_time);
    }
    EXPECT_EQ(frames, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1}));
    EXPECT_EQ(times, (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1}));
    EXPECT_EQ(by_value(a->stop_frame), -1);
}

TEST_F(AnimateTest, AOneShotEndsOnItsLastFrame) {
    load_anims({{"a4", datakit::anim_block(frames_only(4))}});
    // Two frames a step give -1 + 2 = 1 and then 3, the last of the four. The stop state changes
    // on the very step that arrives there, and later steps, which would reach 5 and beyond, leave
    // both frame and time at 3.
    AlienRecord* a = playing("a4", false, 2 * RATE_ONE);
    std::vector<int> frames, stops;
    for (int i = 0; i < 4; ++i) {
        alien_step_animation(a);
        frames.push_back(a->anim_frame);
        stops.push_back(a->stop_frame);
    }
    EXPECT_EQ(frames, (std::vector<int>{1, 3, 3, 3}));
    EXPECT_EQ(stops, (std::vector<int>{-1, ANIM_STOP_FINISHED, ANIM_STOP_FINISHED, ANIM_STOP_FINISHED}));
    EXPECT_EQ(by_value(a->anim_time), 3.0f);
}

TEST_F(AnimateTest, AStopFrameHoldsEvenWhenAStepWouldCrossIt) {
    load_anims({{"a10", datakit::anim_block(frames_only(10))}});
    struct Case {
        int rate;  // frames a step
        std::vector<int> frames;
    };
    // At four frames a step the time goes from -1 to 3 and would then reach 7. Testing for
    // equality with the stop frame would miss 5, so the step has to notice the crossing and come
    // back to it.
    const Case cases[] = {{1, {0, 1, 2, 3, 4, 5, 5}}, {2, {1, 3, 5, 5, 5, 5, 5}}, {4, {3, 5, 5, 5, 5, 5, 5}}};
    for (const Case& c : cases) {
        // The alien loops on purpose: a stop frame must hold it at 5 even though the animation
        // would otherwise go round.
        AlienRecord* a = playing("a10", true, c.rate * RATE_ONE);
        a->stop_frame = 5;
        std::vector<int> frames;
        for (size_t i = 0; i < c.frames.size(); ++i) {
            alien_step_animation(a);
            frames.push_back(a->anim_frame);
        }
        EXPECT_EQ(frames, c.frames) << c.rate;
        EXPECT_EQ(by_value(a->anim_time), 5.0f) << c.rate;
    }
}

TEST_F(AnimateTest, FramesWithoutADeltaBlockKeepThePoseBeforeThem) {
    const std::vector<Vec3> base = box_vertices();
    AnimDesc d = frames_only(5);
    // Blocks add to the pose before them. Frame 1 raises z by 2 * 0.5 = 1, frame 2 has no block
    // and changes nothing, and frame 3 moves x by 4 * 0.5 = 2 while z keeps its earlier rise.
    d.tracks = {body_moves(0.5f, {{1, {0, 0, 2}}, {3, {4, 0, 0}}})};
    load_anims({{"d", datakit::anim_block(d)}});
    AlienRecord* a = playing("d", false);
    std::vector<float> x, z, box_top;
    for (int i = 0; i < 4; ++i) {
        alien_step_animation(a);
        x.push_back(vertices(a, 0)[0].x);
        z.push_back(vertices(a, 0)[0].z);
        // Element 5 of the local box is its highest z. It goes from 1 to 2 with the vertices, so
        // the box is made anew from the pose and does not stay at the model's size.
        box_top.push_back(by_value(parts_of(a)[0].local_box[5]));
    }
    const float x0 = float(base[0].x), z0 = float(base[0].z);
    EXPECT_EQ(x, (std::vector<float>{x0, x0, x0, x0 + 2.0f}));
    EXPECT_EQ(z, (std::vector<float>{z0, z0 + 1.0f, z0 + 1.0f, z0 + 1.0f}));
    EXPECT_EQ(box_top, (std::vector<float>{1.0f, 2.0f, 2.0f, 2.0f}));
    // The arm has no track: it keeps the model's vertices.
    EXPECT_EQ(by_value(vertices(a, 1)[0].x), float(datakit::model_part_vertices(two_boxes().parts[1])[0].x));
}

TEST_F(AnimateTest, AMatrixTrackPlacesEveryVertex) {
    const std::vector<Vec3> base = box_vertices();
    // Frame 0 turns x, y into -y, x and then adds the offset, so the corner 1, 0, 0 ends at 1, 3,
    // 3. Turning after the move would give another place. Frame 1 has no turn and no offset and
    // must restore the base, which shows that matrices apply to the base vertices and not to the
    // last pose.
    AnimTrackDesc t = datakit::turn_track("BODY", base, {0, 0, 0}, {90.0, 0.0}, {{1, 2, 3}, {0, 0, 0}});
    AnimDesc d = frames_only(2);
    d.tracks = {t};
    load_anims({{"mat", datakit::anim_block(d)}});
    AlienRecord* a = playing("mat", true);
    alien_step_animation(a);  // frame 0: turned a quarter about z, then moved
    for (size_t i = 0; i < base.size(); ++i) {
        EXPECT_NEAR(vertices(a, 0)[i].x, float(-base[i].y + 1), 1e-3f) << i;
        EXPECT_NEAR(vertices(a, 0)[i].y, float(base[i].x + 2), 1e-3f) << i;
        EXPECT_NEAR(vertices(a, 0)[i].z, float(base[i].z + 3), 1e-3f) << i;
    }
    // After the turn x is 1 - y, so y from 0 to 1 puts the lowest x at 0. The highest z is 1 + 3 =
    // 4.
    EXPECT_NEAR(by_value(parts_of(a)[0].local_box[0]), 0.0f, 1e-3f);
    EXPECT_NEAR(by_value(parts_of(a)[0].local_box[5]), 4.0f, 1e-3f);
    alien_step_animation(a);  // frame 1: the base itself
    EXPECT_NEAR(vertices(a, 0)[0].x, float(base[0].x), 1e-3f);
}

TEST_F(AnimateTest, ShiftsThatLeaveNoDivisorArePassedOver) {
    const std::vector<Vec3> base = box_vertices();
    struct Case {
        uint8_t rotation, translation;
        bool used;
    };
    // One shift out of range is enough to drop the whole track: the second case spoils the
    // rotation alone, the third the translation alone. The first case, at the limit of 15, shows
    // that the last usable value still works.
    const Case cases[] = {{15, 15, true}, {16, 8, false}, {1, 16, false}, {255, 255, false}};
    for (const Case& c : cases) {
        AnimTrackDesc t = datakit::turn_track("BODY", base, {0, 0, 0}, {0.0}, {{0, 0, 0}});
        t.rotation_shift = 15;  // written with divisor 1
        t.translation_shift = 15;
        // This is the x offset of frame 0's matrix. With a divisor of 1 the whole number 5
        // survives storage, which lets the test compare the vertex exactly.
        t.matrices[0][3] = 5.0;  // five units east
        AnimDesc d = frames_only(1);
        d.tracks = {t};
        Bytes block = datakit::anim_block(d);
        // The shifts lie behind the track's 16-byte name and its scale.
        const size_t track = 4 + (block[12] | block[13] << 8);
        // The block is first built with valid shifts and then has just these two bytes changed, so
        // a difference in the result can come from nothing else.
        block[track + 20] = c.rotation;
        block[track + 21] = c.translation;
        load_anims({{"s", block}});
        AlienRecord* a = playing("s", true);
        alien_step_animation(a);
        // A track that is passed over costs the alien its pose change but not its progress: the
        // frame still advances.
        EXPECT_EQ(by_value(a->anim_frame), 0);
        const float moved = c.used ? 5.0f : 0.0f;
        EXPECT_EQ(by_value(vertices(a, 0)[0].x), float(base[0].x) + moved) << int(c.rotation) << " " << int(c.translation);
        // The next case loads another command file, so this case's models are let go first.
        models_release_all();
    }
}

TEST_F(AnimateTest, TracksThatDoNotFitTheirFileArePassedOver) {
    const std::vector<Vec3> base = box_vertices();
    AnimDesc d = frames_only(3);
    d.tracks = {body_moves(1.0f, {{1, {1, 1, 1}}})};
    const Bytes good = datakit::anim_block(d);
    const size_t track = 4 + (good[12] | good[13] << 8);
    const size_t blocks = track + 20 + 12 * base.size();
    struct Case {
        const char* what;
        size_t keep;      // bytes of the block kept at the end of the file
        uint32_t offset;  // the track's offset, 0 to keep it
        float x_at_1;     // vertex 0's x on frame 1
    };
    const float x0 = float(base[0].x);
    // A track has 20 bytes of header, then 12 for each base vertex, 116 bytes for the 8 vertices
    // here. A delta block adds a 2-byte frame number and 3 bytes a vertex, 26 in all, and the
    // second case keeps 25 of them. One missing byte must reject the block whole, without moving
    // the vertices that do fit.
    const Case cases[] = {
        {"whole", good.size(), 0, x0 + 1.0f},
        {"the delta block cut short at the file's end", blocks + 2 + 3 * base.size() - 1, 0, x0},
        {"no end mark and no block", blocks, 0, x0},
        {"base vertices cut short", blocks - 4, 0, x0},
        {"the track's offset past the end", good.size(), 0x7FFFFF00u, x0},
    };
    for (const Case& c : cases) {
        Bytes b(good.begin(), good.begin() + long(c.keep));
        // The word at byte 12 holds the first track's offset. The value put there is positive even
        // when read as signed, so it tests the check against the file's end and not one for
        // negative offsets.
        if (c.offset) datakit::patch_u32(b, 12, c.offset);
        load_anims({{"t", b}});
        AlienRecord* a = playing("t", false);
        // The first step reaches frame 0 and the second frame 1, where the delta block would
        // apply.
        alien_step_animation(a);
        alien_step_animation(a);
        ASSERT_EQ(by_value(a->anim_frame), 1) << c.what;
        EXPECT_EQ(by_value(vertices(a, 0)[0].x), c.x_at_1) << c.what;
        models_release_all();
    }
}

TEST_F(AnimateTest, TimesWrapAndStepsStopAtOneTurn) {
    load_anims({{"a10", datakit::anim_block(frames_only(10))}});
    // A step asks for 1000.5 frames of a loop of ten, so taking off the loop's length once would
    // leave the time far out of range. The half frame makes sure that the frame is the whole part
    // of a time that is not itself whole.
    AlienRecord* a = playing("a10", true, 1000 * RATE_ONE + RATE_ONE / 2);
    for (int i = 0; i < 5; ++i) {
        alien_step_animation(a);
        EXPECT_GE(by_value(a->anim_time), 0.0f) << i;
        EXPECT_LT(by_value(a->anim_time), 10.0f) << i;
        EXPECT_EQ(by_value(a->anim_frame), by_value(int(a->anim_time))) << i;
    }
    // The remainder of an infinite time is not a number, and turning that into a frame index is
    // undefined. The step therefore has to be bounded before the wrap.
    a->anim_rate = std::numeric_limits<float>::infinity();
    alien_step_animation(a);
    EXPECT_TRUE(std::isfinite(a->anim_time));
    EXPECT_GE(by_value(a->anim_frame), 0);
}

TEST_F(AnimateTest, RootMotionStartsWithTheSecondFrameAndComesWithAWrap) {
    AnimDesc d = frames_only(3);
    // Arriving at frame 0 from the start moves nothing; entry 0 counts when a loop comes back to
    // it. At heading 90 the 2 of frame 1 becomes 2 * 32 = 64 along world y, the sideways 3 of
    // frame 2 becomes -96 along world x, and the wrap brings 1 * 32 = 32 along y.
    d.root = {{1, 0, 0}, {2, 0, 0}, {0, 3, 0}};
    load_anims({{"r", datakit::anim_block(d)}});
    AlienRecord* a = playing("r", true);
    a->heading = a->previous_heading = 90.0f;  // the model's x is the world's y
    alien_update_transform(a);
    std::vector<float> vx, vy;
    for (int i = 0; i < 4; ++i) {
        alien_step_animation(a);
        vx.push_back(a->drive_velocity[0]);
        vy.push_back(a->drive_velocity[1]);
        // The velocity is cleared after it is read, so that the next reading holds one step's
        // motion and nothing left from before.
        for (int k = 0; k < 3; ++k) a->drive_velocity[k] = 0.0f;
    }
    // Per second: the step divided by the frame's 1/32 s.
    for (float& v : vx) v = std::round(v);
    // The cosine of a quarter turn need not come out as exactly zero in floating point; rounding
    // removes the trace before the exact comparison.
    for (float& v : vy) v = std::round(v);
    EXPECT_EQ(vx, (std::vector<float>{0, 0, -96, 0}));
    EXPECT_EQ(vy, (std::vector<float>{0, 64, 0, 32}));
}

// A demo's rate packets can make a frame of no time: the turn behind the roll and the root
// motion are divided by the shortest frame, a 240th of a second, instead.
TEST_F(AnimateTest, AFrameOfNoTimeLeavesRollAndRootMotionNumbers) {
    AnimDesc d = frames_only(2);
    d.root = {{0, 0, 0}, {1, 0, 0}};
    load_anims({{"r", datakit::anim_block(d)}});
    AlienRecord* a = playing("r", true);
    // Both measures of the frame are zero, so a division by either would give infinity or, with no
    // turn, zero over zero.
    frame_timing.frame_step = 0.0f;
    frame_timing.frame_time = 0.0f;
    alien_update_transform(a);  // no turn: no roll
    EXPECT_EQ(by_value(a->roll), 0.0f);
    AnimView v;
    // At a frame time of zero an ordinary step would not get past its frame, so the advance from
    // frame 0 to 1 is called directly with the animation's view. One unit of root motion over a
    // 240th of a second is then 240.
    ASSERT_TRUE(alien_anim_view(a, &v));
    a->anim_frame = 0;
    alien_advance_frames(a, 1, v);
    EXPECT_EQ(by_value(a->anim_frame), 1);
    EXPECT_FLOAT_EQ(a->drive_velocity[0], 240.0f);
}

TEST_F(AnimateTest, AttachmentTracksMoveTheReferencePoints) {
    AnimDesc d = frames_only(2);
    // One reference point has a place for each of the two frames. The alien stands at x 10, so
    // frame 0 gives 10 + 1 = 11, and its height of 0 leaves frame 1 at z 6.
    d.attach = {{{1, 2, 3}, {4, 5, 6}}};
    load_anims({{"p", datakit::anim_block(d)}});
    AlienRecord* a = playing("p", true);
    a->position[0] = 10.0f;
    alien_step_animation(a);
    alien_update_transform(a);
    EXPECT_FLOAT_EQ(a->attach_points[0][0], 11.0f);
    alien_step_animation(a);
    alien_update_transform(a);
    EXPECT_FLOAT_EQ(a->attach_points[0][2], 6.0f);
    EXPECT_FLOAT_EQ(by_value(enemy_table[1].ref_points[0][0]), 9.0f);  // the type keeps its own
}

TEST_F(AnimateTest, WobbleAndTurningRollTheAlien) {
    load_anims({});
    AlienRecord* w = make("M");
    w->flags_a |= ALIEN_WOBBLE;
    set_kind_u32(*w, KIND_WORD_770, 1);
    // The roll starts at one end of its swing and moves two degrees a call. It reaches 10 on the
    // tenth call and turns back on the next without going over.
    w->roll = -10.0f;
    std::vector<float> rolls;
    for (int i = 0; i < 13; ++i) {
        alien_update_transform(w);
        rolls.push_back(w->roll);
    }
    EXPECT_EQ(rolls, (std::vector<float>{-8, -6, -4, -2, 0, 2, 4, 6, 8, 10, 8, 6, 4}));
    // The roll leans against the turn and stops at ten degrees either way. The headings pass
    // through zero: a turn of -3 from 0 gives 357, which has to count as three degrees back and
    // not as 357 forward, or the roll would take the wrong sign.
    for (const float turn : {3.0f, -3.0f}) {
        AlienRecord* t = make("M");
        frame_timing.frame_step = 1.0f;
        for (int i = 0; i < 200; ++i) {
            t->heading = wrap360(t->heading + turn);
            alien_update_transform(t);
        }
        EXPECT_EQ(by_value(t->roll), turn > 0 ? -10.0f : 10.0f) << turn;
    }
}

TEST_F(AnimateTest, APathsPitchIsBroughtBackIntoATurn) {
    load_anims({});
    struct Case {
        float pitch;
        float climb;  // z gained over one unit of x
        float expect;
    };
    // A climb of 1 over 1 is a slope of 45 degrees, and the pitch goes a fifth of the shorter way
    // toward it. From 359 that way is 46 degrees, so 359 + 9.2 = 368.2 becomes 8.2; from 1 down to
    // -45 it is 1 - 9.2 = -8.2, which becomes 351.8. The level case goes from 10 to 8.
    const Case cases[] = {{359.0f, 1.0f, 8.2f}, {1.0f, -1.0f, 351.8f}, {10.0f, 0.0f, 8.0f}};
    for (const Case& c : cases) {
        AlienRecord* a = make("M");
        a->path = 1;
        a->flags_b |= ALIEN_PATH_PITCH;
        a->pitch = c.pitch;
        // The slope comes from the last frame's travel, so the previous position is set one unit
        // behind in x and lower by the climb.
        a->previous_position[0] = a->position[0] - 1.0f;
        a->previous_position[2] = a->position[2] - c.climb;
        alien_update_transform(a);
        EXPECT_NEAR(a->pitch, c.expect, 1e-3f) << c.pitch;
        EXPECT_GE(by_value(a->pitch), 0.0f);
        EXPECT_LT(by_value(a->pitch), 360.0f);
    }
}

TEST_F(AnimateTest, TheScreenRectangleSaturates) {
    load_anims({});
    AlienRecord* a = make("M");
    Matrix34 m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f;  // view space is world space
    camera.world_to_view = m;
    // Projected at a depth near 1, this x is far beyond a 32-bit integer. Converting such a float
    // is undefined, so the value has to be limited before the conversion.
    a->position[0] = 1.0e20f;  // far to the right of the view, in front of it
    a->position[2] = 1.0f;
    EXPECT_EQ(alien_update_transform(a), 0);
    EXPECT_EQ(by_value(a->screen_right), INT32_MAX);
    EXPECT_EQ(by_value(a->screen_left), 999999);  // no corner came nearer than the far right
    // Back on the axis at depth 20, the same alien gets an ordinary rectangle, so nothing of the
    // saturated one stays behind.
    a->position[0] = 0.0f;
    a->position[2] = 20.0f;
    EXPECT_EQ(alien_update_transform(a), 1);
    EXPECT_LT(by_value(a->screen_left), by_value(a->screen_right));
    EXPECT_GT(by_value(a->depth_near), 19.0f);
}

// In the sniper view the transform offers each alien under the cross; the nearest wins.
TEST_F(AnimateTest, TheNearestAlienUnderTheSniperCrossIsItsTarget) {
    load_anims({});
    Matrix34 m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f;  // view space is world space
    camera.world_to_view = m;
    enum Held { NONE, FARTHER, NEARER };
    struct Case {
        const char* what;
        // An empty setup leaves the alien in plain view under the cross; the others change one
        // condition each.
        std::function<void(AlienRecord&)> setup;
        Held held;  // an alien found under the cross before it, and where
        bool taken;
    };
    // The view looks along z through the origin. At x 4 the box spans 4 to 7 and at y -3 it spans
    // -3 to -2, so neither covers the axis. The remaining refusals keep the alien under the cross
    // and alter its flags, its model or the hero's state.
    const Case cases[] = {
        {"under the cross", nullptr, NONE, true},
        {"nearer than the one found", nullptr, FARTHER, true},
        {"farther than the one found", nullptr, NEARER, false},
        {"inert", [](AlienRecord& a) { a.flags_a |= ALIEN_INERT; }, NONE, false},
        {"non-solid", [](AlienRecord& a) { a.flags_a |= ALIEN_NONSOLID; }, NONE, false},
        {"beside the cross", [](AlienRecord& a) { a.position[0] = 4.0f; }, NONE, false},
        {"above the cross", [](AlienRecord& a) { a.position[1] = -3.0f; }, NONE, false},
        {"the sniper view off", [](AlienRecord&) { damp.sniper_mode = 0; }, NONE, false},
        {"no sniper state", [](AlienRecord&) { damp.sniper_state = 0; }, NONE, false},
        {"the projectile insets drawn", [](AlienRecord&) { damp.insets_active = 1; }, NONE, false},
        {"the sprite model", [](AlienRecord& a) { a.model = enemy_model_handle(0); }, NONE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AlienRecord* other = make("M");
        AlienRecord* a = make("M");
        const auto put = [](AlienRecord* r, float z) {
            r->position[0] = -1.5f;  // the box spans x -1.5 to 1.5, y -0.5 to 0.5
            r->position[1] = -0.5f;
            r->position[2] = z;
        };
        // With none held, the other alien still stands nearer, at 3 against 5, but its transform
        // is not called in that case and so it is not offered as a target.
        put(other, c.held == FARTHER ? 10.0f : 3.0f);
        put(a, 5.0f);
        damp.sniper_mode = damp.sniper_state = 1;
        damp.insets_active = 0;
        // The target is cleared for each case, since a nearer one left from the case before would
        // win over this one.
        damp.target_found = 0;
        damp.target_alien = 0;
        if (c.held != NONE) {
            alien_update_transform(other);
            ASSERT_EQ(by_value(damp.target_alien), alien_handle(other));
        }
        // The setup runs after the other alien has been taken as the target, so switching the
        // sniper view off, for example, affects the second offer and not the first.
        if (c.setup) c.setup(*a);
        alien_update_transform(a);
        // A refused alien must leave an earlier target in place, not clear it; with none held
        // before, both target fields stay zero.
        const AlienHandle want = c.taken ? alien_handle(a) : c.held != NONE ? alien_handle(other) : 0;
        EXPECT_EQ(by_value(damp.target_alien), want);
        EXPECT_EQ(by_value(damp.target_found), want ? 1 : 0);
    }
}

TEST_F(AnimateTest, TheCueSoundsOnceAsTheAnimationReachesItsFrame) {
    ASSERT_EQ(voices_init(1), 1);
    const Bytes wave = datakit::wave_file(datakit::synth_tone(440.0, 0.2, 11025, 8, 8000));
    // The sample's name has to match the text that the cue points to, since the cue carries a name
    // and not a sample.
    SoundSample* sample = SndAddSample("GRUNTFIRE", wave.data(), uint32_t(wave.size()), 0x7FFF, 0);
    ASSERT_NE(sample, nullptr);
    load_anims({{"a4", datakit::anim_block(frames_only(4))}}, "cue_name: .str \"GRUNTFIRE\"\n");
    AlienRecord* a = playing("a4", false);
    a->cue_frame = 1;
    a->cue_sound = at("cue_name") + 1;  // the text behind its length byte
    std::vector<int> plays;
    for (int i = 0; i < 4; ++i) {
        // The record of calls is emptied before each step, so the count belongs to that step
        // alone.
        headless_sound_clear_calls();
        alien_step_animation(a);
        plays.push_back(headless_sound_calls_of(HeadlessSoundOp::Play));
    }
    // The step from frame 0 to 1 plays it; the cue is then spent.
    EXPECT_EQ(plays, (std::vector<int>{0, 1, 0, 0}));
    EXPECT_EQ(by_value(a->cue_sound), 0u);
    EXPECT_NE(SndFindVoice(sample), nullptr);
    SndShutdown();
}

// The shared sprite model's frames come from its texture's own animation; a box model's
// texture without an animation is one frame.
class SpriteFrameTest : public AnimateTest {
protected:
    void SetUp() override {
        AnimateTest::SetUp();
        load_demo();
        game_state.draw_frame = 0;  // the texture is stepped, nothing is drawn
    }
    // The position is a float stored directly behind the texels, which take one byte each. It is
    // copied out bytewise because that place need not be aligned for a float. The name must be
    // that of a loaded texture with an animation; a plain one has no position there.
    float texture_position(const char* name) {
        Material* m = material_find(name);
        const uint8_t* texels = material_texels(*m);
        float v;
        std::memcpy(&v, texels + m->width * m->height, sizeof v);
        return v;
    }
};

TEST_F(SpriteFrameTest, ASpritesFrameIsChosenThroughItsTexture) {
    const float p[3] = {0, 0, 0};
    AlienRecord* s = spawn_explosion_sprite(&arena_table[0], p, 1.0f);
    // The last frame goes backward, from 7 to 0, so the texture has to be set to the frame asked
    // for and not merely moved on.
    for (const int frame : {3, 7, 0}) {
        s->anim_frame = int16_t(frame);
        DisplayNode node{};
        node.object = s;
        alien_draw_model(&node);
        EXPECT_EQ(texture_position("EXPLO"), float(frame)) << frame;
    }
}

TEST_F(SpriteFrameTest, APlainTextureIsOneFrame) {
    use_materials({datakit::plain_material("PLAINTX", 32, 32, Bytes(32 * 32, 5))});
    AlienRecord* box = create_enemy_from_model(&arena_table[0], 0, 0, 0, 1, 1, 1, "PLAINTX", 0);
    ASSERT_NE(box, nullptr);
    // At 30 frames a second a frame of 1/32 s adds 0.9375, so the time soon passes 1. With a
    // single frame it has to wrap there, and the frame index must not reach 1.
    box->anim_rate = 30.0f;
    for (int i = 0; i < 50; ++i) {
        box_alien_step_texture(box);
        ASSERT_EQ(by_value(box->anim_frame), 0) << i;
        ASSERT_LT(by_value(box->anim_time), 1.0f) << i;
    }
}

TEST_F(SpriteFrameTest, ASpriteModelWithoutATextureShowsNothingAndGoes) {
    // Entry 0 is the sprite model that the explosion uses. With neither textures nor materials
    // there is no frame to choose.
    enemy_table[0].texture_count = 0;
    enemy_table[0].materials = 0;
    const float p[3] = {0, 0, 0};
    AlienRecord* s = spawn_explosion_sprite(&arena_table[0], p, 1.0f);
    frame_timing.frame_step = 1.0f;
    DisplayNode node{};
    node.object = s;
    // Drawing must leave the current material list as it found it, even when the model has no list
    // of its own to put there.
    Material** before = material_list;
    alien_draw_model(&node);
    EXPECT_EQ(material_list, before);
    // Without frames the explosion has nothing left to play, so its first step ends it; otherwise
    // an invisible alien would stay live.
    alien_step_animation(s);
    EXPECT_EQ(by_value(s->live), 0);
}

TEST_F(AnimateTest, AStrideOfZeroLeavesTheRate) {
    // The rate involves a division by the stride, so zero has to leave the old 30. The second
    // program sets no speed and relies on the 6 from the first: 30 * 6 / 2.0 = 90.
    load_file(".main \"PLAZA$XG_1\" prog\nprog: speed #6 | stride 0 0.0 | end\nother: stride 0 2.0 | end\n");
    AlienRecord* a = spawn();
    a->anim_rate = 30.0f;
    alien_run_commands(a);
    EXPECT_EQ(by_value(a->anim_rate), 30.0f);
    a->resume_point = at("other");
    alien_run_commands(a);
    EXPECT_EQ(by_value(a->anim_rate), 90.0f);
}

}  // namespace
