/*
 * Draws the hero's animations from jointed poses and makes his sounds from formulas. A list name
 * goes to poses_of, which gives one Pose per frame; figure_sprite turns each into strokes, paints
 * them on a Canvas of palette indices and packs that as a sprite, and animation_list joins the
 * sprites for the bundle or the bank. The muzzle flash and the skull are painted without a pose.
 * Sounds come from pcm_of, which samples a function of time; they share one noise generator,
 * reseeded at the start of each sound, so no sound depends on those made before it.
 */
#include "datakit/herokit.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <stdexcept>

#include "datakit/sprites.h"

namespace datakit {

namespace {

constexpr double PI = 3.14159265358979;
// Rows from a sprite's hotspot down to the hero's feet: the game draws the hotspot 101
// rows above his screen point.
constexpr int FEET_BELOW_HOTSPOT = 101;

// System colours (the first 64, the same in every level).
constexpr uint8_t OUTLINE = 1, HAIR = 53, SKIN = 58, JACKET = 46, SLEEVE = 45, TROUSERS = 31, BOOTS = 4,
                  BELT = 3, PACK = 21, PACK_FLAP = 23, GUN = 9, CANOPY_A = 22, CANOPY_B = 15, STRING = 11;

struct P {
    float x, y;  // right of the figure's middle, up from his feet
};
P operator+(P a, P b) { return {a.x + b.x, a.y + b.y}; }
P mix(P a, P b, float t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

// The defaults are a figure standing upright with his arms hanging, and a frame sets just the
// joints that differ. In the pairs, index 0 is the side with negative x and 1 the side with
// positive x. Width and height are applied when the strokes are made, so joints are set here at
// full size.
struct Pose {
    P head{0, 92};
    float head_r = 7.0f;
    P neck{0, 83}, pelvis{0, 50};
    P shoulder[2] = {{-11, 80}, {11, 80}};
    P elbow[2] = {{-14, 64}, {14, 64}};
    P hand[2] = {{-14, 50}, {14, 50}};
    P hip[2] = {{-6, 50}, {6, 50}};
    P knee[2] = {{-6, 27}, {6, 27}};
    P foot[2] = {{-6, 4}, {6, 4}};
    bool gun_forward = false;  // the barrel points ahead, above his right hand
    float width = 1.0f;        // the body seen turned: narrower
    float height = 1.0f;       // lying toward the camera: lower
    int canopy = 0;            // 0 none, 1..5 the parachute opening
    float canopy_tilt = 0.0f;  // degrees
    P item{0, 0};              // a thrown item in flight (0, 0: none)
};

// Moves everything from the hips up and leaves knees and feet where they are, so the feet stay on
// the ground and the thighs stretch or shorten.
void lift_upper(Pose& p, float dy) {
    for (P* q : {&p.head, &p.neck, &p.pelvis, &p.shoulder[0], &p.shoulder[1], &p.elbow[0], &p.elbow[1], &p.hand[0],
                 &p.hand[1], &p.hip[0], &p.hip[1]})
        q->y += dy;
}

// Depth 14 brings the hips from 50 down to 36 and puts the knees at x 11.6 to each side, y 22.1.
// The knees are set outright, so a knee placed before the call is lost; the hands sink with the
// body, so a pose that wants them elsewhere sets them afterwards.
void crouch(Pose& p, float depth) {
    lift_upper(p, -depth);
    for (int i = 0; i < 2; ++i) {
        const float side = i ? 1.0f : -1.0f;
        p.knee[i] = {side * (6 + depth * 0.4f), 27 - depth * 0.35f};
    }
}

// Sets the right arm to fixed places, whatever was there, so it has to come after any lift or
// swing of the arms.
void aim_forward(Pose& p) {
    p.elbow[1] = {12, 70};
    p.hand[1] = {8, 77};
    p.gun_forward = true;
}

// One stride of the run: phase 0..1; the leg going back kicks its foot up behind him.
Pose run_pose(float phase, bool firing) {
    Pose p;
    const float s = float(std::sin(2 * PI * phase)), c = float(std::cos(2 * PI * phase));
    // The body rises and sinks twice in a stride, between 1 below and 1.5 above its standing
    // height: highest at phase 0 and 0.5, lowest at 0.25 and 0.75.
    lift_upper(p, 2.5f * std::fabs(c) - 1.0f);
    for (int i = 0; i < 2; ++i) {
        const float side = i ? 1.0f : -1.0f;
        // The legs take opposite signs, so one swings forward while the other trails. At phase
        // 0.25 the left knee is at 38 and its foot at 12, while the right foot is kicked up to 32.
        const float a = i ? -s : s;  // > 0: this leg swings forward
        if (a > 0) {
            p.knee[i] = {side * 5, 27 + 11 * a};
            p.foot[i] = {side * 4, 4 + 8 * a};
        } else {
            p.knee[i] = {side * 6, 27 - 2 * a};
            p.foot[i] = {side * 6, 4 - 28 * a};
        }
        // The last bracket carries over the lift made above: at phase 0 the elbow stays at 65.5
        // instead of falling back to 64.
        p.elbow[i] = {side * 14, 64 - 6 * a + (p.elbow[i].y - 64)};
        p.hand[i] = {side * (13 + 3 * a), 50 - 12 * a + (p.hand[i].y - 50)};
    }
    if (firing) aim_forward(p);
    return p;
}

Pose standing(float breath = 0.0f) {
    Pose p;
    // Pelvis and hips are left out, so breathing moves just the chest, arms and head over still
    // legs.
    for (P* q : {&p.head, &p.neck, &p.shoulder[0], &p.shoulder[1], &p.elbow[0], &p.elbow[1], &p.hand[0], &p.hand[1]})
        q->y += breath;
    return p;
}

using PoseList = std::vector<Pose>;

// Gives the frames of one list in playing order. A name without a branch gives an empty vector,
// which hero_bundle_items turns into an exception; K_MUZZF has no branch because hero_frames
// handles it before coming here.
PoseList poses_of(const std::string& name) {
    PoseList out;
    auto add = [&](const Pose& p) { out.push_back(p); };
    if (name == "K_STILL") {
        for (float b : {0.0f, 0.7f, 1.2f, 0.5f}) add(standing(b));
    } else if (name == "K_IDLE") {
        Pose p = standing();
        add(p);
        p.head.x = -3;
        add(p);
        p.head.x = 3;
        add(p);
        // Starts again from a standing pose, or the head would keep the turn of the frame before.
        p = standing(1.0f);
        p.elbow[0] = {-20, 74}, p.elbow[1] = {20, 74};
        p.hand[0] = {-27, 80}, p.hand[1] = {27, 80};
        add(p);
    } else if (name == "K_LAND") {
        for (float d : {14.0f, 9.0f, 4.0f}) {
            Pose p;
            crouch(p, d);
            p.hand[0] = {-18, 46 - d}, p.hand[1] = {18, 46 - d};
            add(p);
        }
    } else if (name == "K_SHOT") {
        for (int k = 0; k < 3; ++k) {
            Pose p;
            aim_forward(p);
            if (k == 1) {
                p.hand[1].y += 3;
                p.shoulder[1].y += 1;
            }
            add(p);
        }
    } else if (name == "K_TRN45") {
        for (int k = 0; k < 8; ++k) {
            Pose p;
            // The body narrows from full width at frame 0 to 0.55 at frame 4 and widens again to
            // about 0.97 at frame 7. The feet lift in turn, the left on even frames and the right
            // on odd ones.
            p.width = 0.55f + 0.45f * float(std::fabs(std::cos(PI * k / 8.0)));
            p.head.x = 3.0f * float(std::sin(2 * PI * k / 8.0));
            p.foot[k & 1].y += 6;
            p.knee[k & 1].y += 4;
            add(p);
        }
    } else if (name == "K_SIDE") {
        for (int k = 0; k < 4; ++k) {
            Pose p;
            // The feet stand 6, 12, 6 and 0 from the middle over the four frames, so he steps
            // apart and closes again.
            const float spread = 6 + 6 * float(std::sin(2 * PI * k / 4.0));
            for (int i = 0; i < 2; ++i) {
                const float side = i ? 1.0f : -1.0f;
                p.foot[i].x = side * spread;
                p.knee[i].x = side * (5 + spread * 0.5f);
            }
            p.head.x = -1.5f;
            add(p);
        }
    } else if (name == "K_RUN" || name == "K_RUNFIR") {
        // The phase stops at 17/18, because a frame at 1 would repeat frame 0 when the list loops.
        // Both lists use the same phases, so frame k of one matches frame k of the other except
        // for the right arm and gun.
        for (int k = 0; k < 18; ++k) add(run_pose(float(k) / 18.0f, name == "K_RUNFIR"));
    } else if (name == "K_FALL") {
        for (int k = 0; k < 3; ++k) {
            Pose p;
            p.elbow[0] = {-18, 88}, p.elbow[1] = {18, 88};
            p.hand[0] = {-22, 100.0f + 2 * k}, p.hand[1] = {22, 102.0f - 2 * k};
            p.knee[0] = {-8, 30}, p.knee[1] = {8, 30};
            p.foot[0] = {-10.0f - k, 8.0f + 2 * k}, p.foot[1] = {10.0f + k, 10.0f - 2 * k};
            add(p);
        }
    } else if (name == "K_CHUTE" || name == "K_CHUTEC") {
        const bool sway = name == "K_CHUTEC";
        const int count = sway ? 4 : 8;
        for (int k = 0; k < count; ++k) {
            Pose p;
            p.elbow[0] = {-10, 94}, p.elbow[1] = {10, 94};
            p.hand[0] = {-8, 104}, p.hand[1] = {8, 104};
            p.knee[0] = {-5, 27}, p.knee[1] = {5, 27};
            p.foot[0] = {-4, 4}, p.foot[1] = {4, 4};
            // The one list holds both the opening and the folding: the canopy is full at frame 4
            // and shrinks after it. The swaying list keeps it full and tilts it from -8 to 8
            // degrees in equal steps.
            static const int opening[8] = {1, 2, 3, 4, 5, 4, 2, 1};
            p.canopy = sway ? 5 : opening[k];
            p.canopy_tilt = sway ? -8.0f + 16.0f * float(k) / 3.0f : 0.0f;
            add(p);
        }
    } else if (name == "K_JUMP") {
        // Frames 0 to 3 crouch for the leap, 4 to 6 stretch up, 7 to 11 hold the legs tucked, and
        // 12 to 15 reach down for the ground, with t going from 0 to 1 in thirds.
        for (int k = 0; k < 16; ++k) {
            Pose p;
            if (k < 4) {
                static const float depth[4] = {6, 12, 14, 10};
                crouch(p, depth[k]);
                p.hand[0] = {-16, 40}, p.hand[1] = {16, 40};
            } else if (k < 7) {
                p.elbow[0] = {-14, 90}, p.elbow[1] = {14, 90};
                p.hand[0] = {-14, 100}, p.hand[1] = {14, 100};
                p.foot[0].y = p.foot[1].y = 8;
            } else if (k < 12) {
                p.knee[0] = {-7, 42}, p.knee[1] = {7, 42};
                p.foot[0] = {-6, 22}, p.foot[1] = {6, 22};
                p.elbow[0] = {-18, 76}, p.elbow[1] = {18, 76};
                p.hand[0] = {-23, 82}, p.hand[1] = {23, 82};
            } else {
                const float t = float(k - 12) / 3.0f;
                p.knee[0] = {-7, 32 - 5 * t}, p.knee[1] = {7, 32 - 5 * t};
                p.foot[0] = {-7, 12 - 8 * t}, p.foot[1] = {7, 12 - 8 * t};
                p.hand[0] = {-19, 62 - 10 * t}, p.hand[1] = {19, 62 - 10 * t};
            }
            add(p);
        }
    } else if (name == "K_RJMP") {
        for (int k = 0; k < 16; ++k) {
            if (k < 4) {
                add(run_pose(float(k) / 4.0f, false));
                continue;
            }
            Pose p;
            // Frames 0 to 3 are one whole running stride in quarters. Frames 4 to 11 have t = 0
            // and so are the same pose in flight; 12 to 15 take t = 0.25, 0.5, 0.75 and 1.
            const float t = k < 12 ? 0.0f : float(k - 11) / 4.0f;  // the legs come together for landing
            p.knee[0] = mix({-4, 46}, {-6, 30}, t), p.foot[0] = mix({-4, 32}, {-6, 8}, t);
            p.knee[1] = mix({8, 22}, {6, 28}, t), p.foot[1] = mix({10, 34}, {6, 8}, t);
            p.elbow[0] = {-16, 82}, p.hand[0] = mix({-16, 94}, {-18, 60}, t);
            p.elbow[1] = {16, 62}, p.hand[1] = mix({18, 52}, {18, 56}, t);
            add(p);
        }
    } else if (name == "K_HANG") {
        for (int k = 0; k < 16; ++k) {
            Pose p;
            if (k < 4) {  // hanging from the ledge, arms straight up
                p.elbow[0] = {-10, 104}, p.elbow[1] = {10, 104};
                p.hand[0] = {-9, 116.0f - (k & 1)}, p.hand[1] = {9, 116.0f - (k & 1)};
                p.shoulder[0].y = p.shoulder[1].y = 86;
                p.knee[0] = {-5, 30}, p.knee[1] = {5, 30};
                p.foot[0] = {-5, 8}, p.foot[1] = {5, 8};
            } else if (k < 8) {  // pulling up
                const float t = float(k - 4) / 3.0f;
                p.elbow[0] = {-17, 96 - 8 * t}, p.elbow[1] = {17, 96 - 8 * t};
                p.hand[0] = {-9, 108 - 10 * t}, p.hand[1] = {9, 108 - 10 * t};
            } else if (k < 12) {  // a knee onto the ledge
                p.hand[0] = {-10, 84}, p.hand[1] = {10, 84};
                p.elbow[0] = {-16, 76}, p.elbow[1] = {16, 76};
                // Over the four frames the left knee goes from 62 to 50 and its foot from 44 to
                // 26, as the body comes up over the ledge.
                p.knee[0] = {-6, 62 - 4.0f * float(k - 8)}, p.foot[0] = {-8, 44 - 6.0f * float(k - 8)};
            } else {  // standing up
                const float t = float(k - 12) / 3.0f;
                // The crouch runs 14, 9.3, 4.7, 0, so the last frame has the default standing
                // pose.
                crouch(p, 14 * (1 - t));
            }
            add(p);
        }
    } else if (name == "K_SPWEP") {
        static const P arm[10] = {{16, 44}, {19, 40}, {20, 46}, {19, 60}, {17, 82},
                                  {14, 98}, {9, 104}, {4, 100}, {0, 88}, {-8, 64}};
        for (int k = 0; k < 10; ++k) {
            Pose p;
            p.hand[1] = arm[k];
            // The elbow sits halfway between shoulder and hand, pushed 4 outward so the arm looks
            // bent.
            p.elbow[1] = mix(p.shoulder[1], arm[k], 0.5f) + P{4, 0};
            // The item appears when the arm is already coming down, and one frame later it is 18
            // higher.
            if (k == 8) p.item = {-2, 100};
            if (k == 9) p.item = {-4, 118};
            add(p);
        }
    } else if (name == "K_CRASHL") {
        static const float depth[6] = {16, 24, 26, 26, 12, 5};
        for (int k = 0; k < 6; ++k) {
            Pose p;
            crouch(p, depth[k]);
            p.hand[0] = {-17, std::max(12.0f, 40 - depth[k])}, p.hand[1] = {17, std::max(12.0f, 40 - depth[k])};
            // Frames 2 and 3 are the deepest of the crouch; the left knee and foot are both set to
            // height 6 after crouch, which would otherwise put the knee back up.
            if (k == 2 || k == 3) p.knee[0] = {-7, 6}, p.foot[0] = {-8, 6};  // a knee down
            add(p);
        }
    } else if (name == "K_LOOKU" || name == "K_LOOKD") {
        const bool up = name == "K_LOOKU";
        for (int k = 0; k < 3; ++k) {
            Pose p;
            if (up) {
                p.head.y += float(k + 1) * 1.5f;
                p.head_r = 7.0f + 0.4f * float(k + 1);
                aim_forward(p);
                p.hand[1].y += float(k) * 4.0f;
            } else {
                p.head.y -= float(k + 1) * 2.5f;
                p.shoulder[0].y += 2, p.shoulder[1].y += 2;
            }
            add(p);
        }
    } else if (name == "K_BANG" || name == "K_BFLIP") {
        const bool down = name == "K_BANG";
        const std::vector<float> heights = down ? std::vector<float>{0.8f, 0.5f, 0.25f}
                                                : std::vector<float>{0.3f, 0.55f, 0.8f, 0.95f};
        for (size_t k = 0; k < heights.size(); ++k) {
            Pose p;
            // Heights shrink toward the feet, because figure y is measured from there: at 0.25 the
            // head centre goes from 92 to 23. One list flattens him, the other brings him up while
            // a crouch of 7 eases to 0.5.
            p.height = heights[k];
            if (down) {
                p.hand[0] = {-24, 70}, p.hand[1] = {24, 70};
                p.foot[0].x = -10, p.foot[1].x = 10;
            } else {
                crouch(p, 10.0f * (1.0f - heights[k]));
            }
            add(p);
        }
    } else if (name == "K_TAKEOF") {
        for (int k = 0; k < 4; ++k) {
            Pose p;
            const float h = 60.0f + 15.0f * float(k);
            // The shoulders stay at 80, so the elbow is set midway between them and the hand as
            // the hands climb from 60 to 105.
            p.elbow[0] = {-18, (80 + h) / 2}, p.elbow[1] = {18, (80 + h) / 2};
            p.hand[0] = {-22, h}, p.hand[1] = {22, h};
            p.foot[0].y = p.foot[1].y = 4.0f + 2.0f * float(k);
            add(p);
        }
    } else if (name == "K_FLOATC") {
        // A negative width mirrors the figure: at -0.4 the right hand at x 26 is drawn at -10.4.
        // Passing from 1 through 0.5 to -0.4 and back looks like a turn about the upright axis.
        static const float widths[4] = {1.0f, 0.5f, -0.4f, 0.5f};
        for (float w : widths) {
            Pose p;
            p.width = w;
            p.elbow[0] = {-20, 82}, p.elbow[1] = {20, 82};
            p.hand[0] = {-26, 86}, p.hand[1] = {26, 86};
            p.knee[0] = {-9, 28}, p.knee[1] = {9, 28};
            p.foot[0] = {-13, 6}, p.foot[1] = {13, 6};
            add(p);
        }
    } else if (name == "K_SLIP" || name == "K_SLIDE" || name == "K_FSLIDE" || name == "K_BSLIDE") {
        // Sitting: his legs point ahead, away from the camera, so they rise on the screen.
        const auto sitting = [](float neck, float hands_y, float hands_x) {
            // The hips stay at 14 and the upper body hangs from the neck height given, so a lower
            // neck leans him flatter. The elbows come last because they are worked out from the
            // shoulders and hands.
            Pose p;
            p.pelvis = {0, 14};
            p.hip[0] = {-6, 14}, p.hip[1] = {6, 14};
            p.knee[0] = {-8, 24}, p.knee[1] = {8, 24};
            p.foot[0] = {-6, 30}, p.foot[1] = {6, 30};
            p.neck = {0, neck};
            p.head = {0, neck + 9};
            p.shoulder[0] = {-11, neck - 3}, p.shoulder[1] = {11, neck - 3};
            p.hand[0] = {-hands_x, hands_y}, p.hand[1] = {hands_x, hands_y};
            p.elbow[0] = mix(p.shoulder[0], p.hand[0], 0.5f) + P{-3, 0};
            p.elbow[1] = mix(p.shoulder[1], p.hand[1], 0.5f) + P{3, 0};
            return p;
        };
        if (name == "K_SLIP") {
            for (int k = 0; k < 3; ++k) {
                Pose p;
                // At t = 1 the pelvis is at 14, the knees at 24 and the feet at 30, the same
                // heights sitting uses, so the slide can follow without a jump in the legs.
                const float t = float(k + 1) / 3.0f;
                lift_upper(p, -36 * t);
                p.knee[0] = {-7, 27 - 3 * t}, p.knee[1] = {7, 27 - 3 * t};
                p.foot[0] = {-6, 4 + 26 * t}, p.foot[1] = {6, 4 + 26 * t};
                p.hand[0] = {-22, 80 - 30 * t}, p.hand[1] = {22, 80 - 30 * t};
                add(p);
            }
        } else if (name == "K_SLIDE") {
            add(sitting(46, 12, 18));
            Pose p = sitting(46, 14, 19);
            p.head.x = 1;
            add(p);
        } else if (name == "K_FSLIDE") {
            add(sitting(38, 60, 18));
            add(sitting(37, 64, 20));
        } else {
            for (int k = 0; k < 3; ++k) {
                Pose p = sitting(50.0f + 2.0f * float(k), 26, 10);
                // The feet come down 22, 18, 14 while the neck rises 50, 52, 54, so he sits up and
                // digs in his heels.
                p.foot[0].y = p.foot[1].y = 22.0f - 4.0f * float(k);
                add(p);
            }
        }
    }
    return out;
}

// ---- drawing ----

struct Canvas {
    // The pixels start at 0 and the shapes are painted over them. Figure space has its origin at
    // the feet with y going up, so cy turns it over: on the ordinary canvas, with the feet on row
    // 118, a head centre at 92 falls on row 26.
    int w, h;
    float middle, feet;
    Bytes px;
    Canvas(int width, int height, int feet_row)
        : w(width), h(height), middle(float(width) / 2.0f), feet(float(feet_row)), px(size_t(width * height), 0) {}
    float cx(float x) const { return middle + x; }
    float cy(float y) const { return feet - y; }
    void put(int x, int y, uint8_t c) {
        // Clipping here lets the shapes run past the edges without a check of their own.
        if (x >= 0 && y >= 0 && x < w && y < h) px[size_t(y) * size_t(w) + size_t(x)] = c;
    }
    // Every pixel whose centre lies within r of the segment a..b (figure space).
    void capsule(P a, P b, float r, uint8_t c) {
        const float ax = cx(a.x), ay = cy(a.y), bx = cx(b.x), by = cy(b.y);
        const int x0 = int(std::floor(std::min(ax, bx) - r)), x1 = int(std::ceil(std::max(ax, bx) + r));
        const int y0 = int(std::floor(std::min(ay, by) - r)), y1 = int(std::ceil(std::max(ay, by) + r));
        const float dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const float px_ = float(x) + 0.5f, py_ = float(y) + 0.5f;
                // t is how far along the segment the point nearest the pixel lies. Clamping it to
                // 0..1 gives the round ends; a segment of no length takes t = 0, which avoids a
                // division by zero and makes a disc.
                float t = len2 > 0 ? ((px_ - ax) * dx + (py_ - ay) * dy) / len2 : 0.0f;
                t = std::clamp(t, 0.0f, 1.0f);
                const float ex = px_ - (ax + t * dx), ey = py_ - (ay + t * dy);
                if (ex * ex + ey * ey <= r * r) put(x, y, c);
            }
    }
    void disc(P a, float r, uint8_t c) { capsule(a, a, r, c); }
};

struct Stroke {
    P a, b;
    float r;
    uint8_t colour;
    bool outlined;
};

// Scales joint positions but not stroke radii, so a narrowed or flattened figure keeps the
// thickness of its limbs.
P place(const Pose& pose, P p) { return {p.x * pose.width, p.y * pose.height}; }

// The order is the painting order, later strokes covering earlier ones: legs, jacket, belt, pack,
// arms, gun, neck, ears, hair. The pack over the jacket and the hair over the head show him from
// behind, and moving a line changes what hides what.
std::vector<Stroke> strokes_of(const Pose& pose) {
    std::vector<Stroke> s;
    auto add = [&](P a, P b, float r, uint8_t c, bool outline = true) {
        s.push_back({place(pose, a), place(pose, b), r, c, outline});
    };
    for (int i = 0; i < 2; ++i) {
        add(pose.hip[i], pose.knee[i], 4.5f, TROUSERS);
        add(pose.knee[i], pose.foot[i], 4.0f, TROUSERS);
        add(pose.foot[i], pose.foot[i] + P{0, 2}, 4.5f, BOOTS);
    }
    add(pose.hip[0], pose.hip[1], 4.0f, TROUSERS);
    add(pose.pelvis, pose.neck + P{0, -3}, 9.5f, JACKET);
    add(pose.shoulder[0], pose.shoulder[1], 5.0f, JACKET);
    add(pose.hip[0], pose.hip[1], 2.0f, BELT);
    const P pack = mix(pose.pelvis, pose.neck, 0.55f);
    add(pack + P{0, -5}, pack + P{0, 5}, 6.5f, PACK);
    add(pack + P{-3, 5}, pack + P{3, 5}, 2.5f, PACK_FLAP, false);
    for (int i = 0; i < 2; ++i) {
        add(pose.shoulder[i], pose.elbow[i], 3.5f, JACKET);
        add(pose.elbow[i], pose.hand[i], 3.0f, SLEEVE);
        add(pose.hand[i], pose.hand[i], 3.0f, SKIN);
    }
    // The gun hangs from the right hand, so any move of that hand carries it along: 9 up when he
    // aims, 8 down when he does not.
    if (pose.gun_forward)
        add(pose.hand[1], pose.hand[1] + P{-2, 9}, 2.0f, GUN);
    else
        add(pose.hand[1], pose.hand[1] + P{1, -8}, 1.8f, GUN);
    add(pose.neck, mix(pose.neck, pose.head, 0.6f), 3.0f, SKIN);
    add(pose.head + P{-pose.head_r, -1}, pose.head + P{-pose.head_r, -1}, 1.8f, SKIN);
    add(pose.head + P{pose.head_r, -1}, pose.head + P{pose.head_r, -1}, 1.8f, SKIN);
    add(pose.head, pose.head, pose.head_r, HAIR);
    if (pose.item.x != 0.0f || pose.item.y != 0.0f) add(pose.item, pose.item, 3.0f, PACK_FLAP);
    return s;
}

// The canopy above him: a striped half ellipse and its lines to his hands.
void draw_canopy(Canvas& c, const Pose& pose) {
    if (!pose.canopy) return;
    // Fully open, the canopy is 46 to each side and 24 high with its rim at 140, so its top is at
    // 164, just inside the taller canvas whose feet are on row 168. At stage 1 it is 15.6 by 8
    // with its rim at 122.4.
    const float size = float(pose.canopy) / 5.0f;
    const float rx = 8 + 38 * size, ry = 4 + 20 * size;
    const float tilt = float(pose.canopy_tilt * PI / 180.0);
    const P top{float(std::sin(tilt)) * 40.0f, 118 + 22 * size};
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            const float fx = float(x) + 0.5f - c.middle - top.x, fy = c.feet - (float(y) + 0.5f) - top.y;
            // Turns the pixel into the canopy's own axes, u along the rim and v upward from it, so
            // the tests below need no tilt; v below 0 is under the rim and cuts the ellipse in
            // half.
            const float u = fx * std::cos(tilt) + fy * std::sin(tilt), v = -fx * std::sin(tilt) + fy * std::cos(tilt);
            if (v < 0 || (u * u) / (rx * rx) + (v * v) / (ry * ry) > 1.0f) continue;
            // A second ellipse 2 smaller each way leaves an outline about 2 pixels wide, with a
            // 1.5 line along the flat rim.
            const bool edge = (u * u) / ((rx - 2) * (rx - 2)) + (v * v) / ((ry - 2) * (ry - 2)) > 1.0f || v < 1.5f;
            // With v at least 0 the angle runs from 0 to PI, giving bands 0 to 5 inside the
            // outline, coloured in turn.
            const int band = int((std::atan2(v, u) / PI) * 6.0);
            c.put(x, y, edge ? OUTLINE : (band & 1 ? CANOPY_B : CANOPY_A));
        }
    for (int side = -1; side <= 1; side += 2) {
        const P corner{top.x + float(side) * rx * std::cos(tilt), top.y - float(side) * rx * std::sin(tilt)};
        c.capsule(corner, pose.hand[side < 0 ? 0 : 1], 0.5f, STRING);
    }
}

struct CanvasSize {
    int w, h, feet;
};

CanvasSize canvas_for(const std::string& name) {
    if (name == "K_CHUTE" || name == "K_CHUTEC") return {112, 176, 168};
    return {64, 124, 118};
}

// Paints the canopy first so the arms cover it. All outlines then come before all fills, so the
// dark line survives just around the silhouette and not where limbs overlap. The hotspot row is
// 118 - 101 = 17 on the ordinary canvas and 168 - 101 = 67 on the tall one, which keeps his feet
// on the same screen row when the lists change.
Bytes figure_sprite(const Pose& pose, CanvasSize size) {
    Canvas c(size.w, size.h, size.feet);
    draw_canopy(c, pose);
    const std::vector<Stroke> strokes = strokes_of(pose);
    for (const Stroke& s : strokes)
        if (s.outlined) c.capsule(s.a, s.b, s.r + 1.2f, OUTLINE);
    for (const Stroke& s : strokes) c.capsule(s.a, s.b, s.r, s.colour);
    return rle_sprite(size.w, size.h, size.w / 2, size.feet - FEET_BELOW_HOTSPOT, c.px);
}

// A burst of light: rays of its own length and a white core, centred on the gun of the
// shooting pose (35 rows under the hotspot, 10 to the right).
Bytes muzzle_sprite(int k) {
    constexpr int size = 17;
    Bytes px(size * size, 0);
    // Over the four frames r is 5, 6.5, 8 and 5 and the burst turns 0.4 radians each time, so it
    // flickers. The longest ray, 8, just reaches the edge from the centre pixel at 8.
    const float r = 5.0f + float(k % 3) * 1.5f;
    const float turn = float(k) * 0.4f;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float dx = float(x) - 8.0f, dy = float(y) - 8.0f;
            const float d = std::sqrt(dx * dx + dy * dy), a = std::atan2(dy, dx) + turn;
            // The size of cos 3a peaks six times around the circle, giving six rays that range
            // from 0.55 r between them to r at their tips.
            const float ray = r * (0.55f + 0.45f * float(std::fabs(std::cos(a * 3.0f))));
            if (d <= 2.0f)
                px[size_t(y * size + x)] = 15;
            else if (d <= ray)
                px[size_t(y * size + x)] = d < ray * 0.6f ? 63 : 60;
        }
    // The hotspot is (-2, -27), outside the picture, because the burst is drawn away from the
    // hero's own hotspot.
    return rle_sprite(size, size, 8 - 10, 8 - 35, px);
}

// The skull of the death: a pale cranium with dark sockets and teeth.
Bytes skull_pixels(int size) {
    // With the feet row at size, heights count up from the bottom edge. The measures are for a
    // 64-pixel skull and s scales them to others.
    Canvas c(size, size, size);
    const float s = float(size) / 64.0f;
    // The dark cranium is 2 larger than the pale one painted over it, which leaves the outline.
    c.capsule({0, 40 * s}, {0, 36 * s}, 22 * s, 1);
    c.capsule({0, 40 * s}, {0, 36 * s}, 20 * s, 14);
    c.capsule({-8 * s, 18 * s}, {8 * s, 18 * s}, 9 * s, 14);
    c.disc({-9 * s, 34 * s}, 6 * s, 1);
    c.disc({9 * s, 34 * s}, 6 * s, 1);
    c.capsule({0, 26 * s}, {0, 22 * s}, 2 * s, 2);
    for (int k = -3; k <= 3; ++k) c.capsule({float(k) * 3.5f * s, 14 * s}, {float(k) * 3.5f * s, 9 * s}, 0.6f * s, 2);
    return c.px;
}

// ---- sounds ----

uint32_t noise_seed = 0;
double noise() {
    // Unsigned arithmetic wraps as the generator needs. The result uses bits 8 to 23, since the
    // lowest bits of such a generator repeat after a few steps; it lies from -1 to just under 1.
    noise_seed = noise_seed * 1103515245u + 12345u;
    return double((noise_seed >> 8) & 0xFFFF) / 32768.0 - 1.0;
}

// 8-bit mono at 11025 Hz from a generator of the time in seconds.
Bytes pcm_of(double seconds, uint32_t seed, const std::function<double(double t)>& sample) {
    // Reseeding makes the noise of a sound depend on its seed alone. The seed is shared, so two
    // sounds must not be made at the same time.
    noise_seed = seed;
    const int n = int(seconds * 11025.0);
    Bytes out;
    out.reserve(size_t(n));
    // Samples are asked for once each and in order of time, which generators that keep a running
    // value rely on.
    for (int i = 0; i < n; ++i) {
        const double v = std::clamp(sample(double(i) / 11025.0), -1.0, 1.0);
        // Silence is 128; the clamped range -1 to 1 becomes 1 to 255.
        out.push_back(uint8_t(std::lround(128.0 + v * 127.0)));
    }
    return wave_file(pcm8(11025, out));
}

// A step: a short dark thump with some grit; pitch by foot.
Bytes footstep(int k) {
    double low = 0;
    return pcm_of(0.07, 0x51u + uint32_t(k), [&low, k](double t) {
        // A simple low-pass filter: each sample moves a quarter of the way toward fresh noise, so
        // the hiss turns into a rumble. The tone beside it is 90, 105, 120 or 135 Hz for k from 0
        // to 3.
        low += (noise() - low) * 0.25;
        return std::exp(-t * 60.0) * (0.6 * low + 0.4 * std::sin(2 * PI * (90.0 + 15.0 * k) * t));
    });
}

}  // namespace

// A count, one offset per sprite measured from the start of the list, then the sprites. Two
// sprites of 10 and 20 bytes get offsets 12 and 22 in a list of 42 bytes; no sprites give just a
// zero count.
Bytes animation_list(const std::vector<Bytes>& sprites) {
    Bytes out;
    put_u32(out, uint32_t(sprites.size()));
    uint32_t at = 4 + 4 * uint32_t(sprites.size());
    for (const Bytes& s : sprites) {
        put_u32(out, at);
        at += uint32_t(s.size());
    }
    for (const Bytes& s : sprites) put_bytes(out, s);
    return out;
}

std::vector<Bytes> hero_frames(const std::string& list) {
    std::vector<Bytes> frames;
    if (list == "K_MUZZF") {
        for (int k = 0; k < 4; ++k) frames.push_back(muzzle_sprite(k));
        return frames;
    }
    const CanvasSize size = canvas_for(list);
    for (const Pose& p : poses_of(list)) frames.push_back(figure_sprite(p, size));
    return frames;
}

std::vector<BundleItem> hero_bundle_items() {
    // Each name needs a branch in poses_of or the muzzle case in hero_frames, or building the
    // bundle throws. The four sliding lists are not here because hero_bank_lists puts them in the
    // bank.
    static const char* const names[] = {
        "K_BANG", "K_BFLIP", "K_CHUTE", "K_CHUTEC", "K_CRASHL", "K_FALL", "K_FLOATC", "K_HANG",
        "K_IDLE", "K_JUMP", "K_LAND", "K_LOOKD", "K_LOOKU", "K_MUZZF", "K_RJMP", "K_RUN",
        "K_RUNFIR", "K_SHOT", "K_SIDE", "K_SPWEP", "K_STILL", "K_TAKEOF", "K_TRN45",
    };
    std::vector<BundleItem> items;
    for (const char* name : names) {
        const std::vector<Bytes> frames = hero_frames(name);
        if (frames.empty()) throw std::logic_error(std::string("no frames for ") + name);
        items.push_back({name, header_item(animation_list(frames))});
    }
    items.push_back({"SKULL", picture_item(64, 64, skull_pixels(64))});
    return items;
}

std::vector<BankEntry> hero_bank_lists() {
    std::vector<BankEntry> out;
    for (const char* name : {"K_SLIP", "K_SLIDE", "K_FSLIDE", "K_BSLIDE"})
        out.push_back({name, BANK_RAW, 0, raw_block(animation_list(hero_frames(name)))});
    return out;
}

std::vector<BankEntry> hero_sounds() {
    std::vector<BankEntry> out;
    for (int k = 0; k < 4; ++k) out.push_back({"FOOT" + std::to_string(k + 1), 0, 0x6000, footstep(k)});
    double low = 0;
    out.push_back({"LAND", 0, 0x7FFF, pcm_of(0.18, 0x77u, [&low](double t) {
                       low += (noise() - low) * 0.12;
                       return std::exp(-t * 22.0) * (0.8 * low + 0.5 * std::sin(2 * PI * 60.0 * t));
                   })});
    // The chute: a rising rush as it opens, a falling one as it folds, a flutter that loops.
    out.push_back({"CHUTEOUT", 0, 0x7000, pcm_of(0.45, 0x91u, [](double t) {
                       // The half sine is zero at both ends, so the sound starts and stops without
                       // a click; the last factor grows from 0.3 to 0.75 and weights it toward the
                       // end.
                       return std::sin(PI * t / 0.45) * 0.6 * noise() * (0.3 + t);
                   })});
    out.push_back({"CHUTEIN", 0, 0x7000, pcm_of(0.35, 0x93u, [](double t) {
                       return std::sin(PI * t / 0.35) * 0.5 * noise() * (1.0 - t);
                   })});
    out.push_back({"CHUTEON", BANK_LOOP, 0x5000, pcm_of(0.5, 0x95u, [](double t) {
                       // The flutter makes 4 whole turns in 0.5 s, so its level meets itself where
                       // the loop joins. The slide sounds below fit whole turns in the same way.
                       return 0.35 * noise() * (0.6 + 0.4 * std::sin(2 * PI * 8.0 * t));
                   })});
    // The gun loops and the slide's scrape and brake loop too.
    out.push_back({"MULTIFIRE", BANK_LOOP, 0x6000, pcm_of(0.3, 0xA1u, [](double t) {
                       // A burst every 0.1 s puts three shots in the 0.3 s loop, evenly spaced
                       // across the join; the faster gun fits six at 0.05 s.
                       return std::exp(-std::fmod(t, 0.1) * 40.0) * 0.7 * noise();
                   })});
    out.push_back({"GATTFIRE", BANK_LOOP, 0x6000, pcm_of(0.3, 0xA3u, [](double t) {
                       return std::exp(-std::fmod(t, 0.05) * 70.0) * 0.8 * noise();
                   })});
    out.push_back({"BUTSLIDE", BANK_LOOP, 0x5000, pcm_of(0.4, 0xB1u, [](double t) {
                       return 0.4 * noise() * (0.8 + 0.2 * std::sin(2 * PI * 5.0 * t));
                   })});
    out.push_back({"BUTBRAKE", BANK_LOOP, 0x5800, pcm_of(0.4, 0xB3u, [](double t) {
                       return 0.5 * noise() * std::sin(2 * PI * 700.0 * t);
                   })});
    return out;
}

void put_hero_sounds(std::vector<BankEntry>& bank) { bank_put(bank, hero_sounds()); }

bool write_hero_seeds(const std::string& dir) {
    bool ok = true;
    const auto seed = [&](const std::string& name, uint8_t minimum, const Bytes& list) {
        // The minimum comes first, then x and y with the low byte first: 0x012C is 300 and 0x00B4
        // is 180.
        Bytes out{minimum, 0x2C, 0x01, 0xB4, 0x00};  // drawn at (300, 180)
        put_bytes(out, list);
        ok = write_file(dir + "/herolist/" + name, out) && ok;
    };
    // The run list has 18 frames over a minimum of 14 and the muzzle exactly its 4, while the
    // chute list has 4 under a minimum of 5 and the empty one none under 1, so both sides of the
    // limit are covered.
    seed("run", 14, animation_list(hero_frames("K_RUN")));
    seed("muzzle", 4, animation_list(hero_frames("K_MUZZF")));
    seed("chute", 5, animation_list(hero_frames("K_CHUTEC")));
    seed("empty", 1, animation_list({}));
    return ok;
}

}  // namespace datakit
