/*
 * Turns descriptions of boxes, quads and moving vertices into the byte blocks of models and
 * animations, and builds the demo's enemy types, motions and textures out of them. The shape
 * helpers append loose triangles to a part; model_part_vertices then merges equal corners into one
 * ordered list, which model_block writes and indexes. The same list must serve as the base of a
 * part's animation tracks, because a track refers to vertices only by their position in it.
 * delta_track and turn_track make the two kinds of track that anim_block can write. The demo's
 * models, animations and materials are tied together by part order, part names and texture names,
 * so a change to one has to be carried to the others.
 */
#include "datakit/modelkit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>
#include <tuple>

#include "datakit/textures.h"

namespace datakit {

namespace {

// A texture name fills the first 10 bytes of its slot; model_block sets the other 6 to zero.
constexpr size_t TEXTURE_SLOT = 16;
constexpr size_t TRAILER = 24;
constexpr double PI = 3.14159265358979323846;

void put_vec(Bytes& out, Vec3 v) {
    put_float(out, v.x);
    put_float(out, v.y);
    put_float(out, v.z);
}
// Adds up to three zero bytes and none when the size is already a multiple of 4. It counts from
// the start of out, so alignment holds only for a block built from an empty buffer.
void pad4(Bytes& out) {
    while (out.size() % 4) out.push_back(0);
}

using Key = std::tuple<float, float, float>;
// Corners are compared as the floats that put_vec writes, so two points that differ only beyond
// float precision become one vertex. The match is otherwise exact: corners meant to be shared must
// be computed alike.
Key key_of(Vec3 p) { return {float(p.x), float(p.y), float(p.z)}; }

Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double length(Vec3 a) { return std::sqrt(dot(a, a)); }

// Rounds to the nearest integer and saturates instead of wrapping: a term of 1.0 at scale 0x8000
// gives 32768 and is stored as 32767.
int16_t clamp16(double v) { return int16_t(std::clamp(std::lround(v), -32768L, 32767L)); }

}  // namespace

// Texture coordinates come from projecting each corner on the edges p0->p1 and p0->p3, so the four
// corners should form a rectangle; in a skewed quad the projections of p2 no longer land on the
// full sizes. v falls from v_size at p0 to 0 at p3. With sizes 32 and 32 the corners p0 to p3 get
// (0, 32), (32, 32), (32, 0) and (0, 0).
void add_part_quad(ModelPartDesc& part, Vec3 p0, Vec3 p1, Vec3 p2, Vec3 p3, int16_t colour, double u_size,
                   double v_size) {
    const Vec3 eu = sub(p1, p0), ev = sub(p3, p0);
    const double lu = length(eu), lv = length(ev);
    const auto uv = [&](Vec3 p, float* out) {
        // Dividing by the squared length turns the dot product into a fraction of the edge, 0 at
        // p0 and 1 at its far end. An edge of no length would divide by zero, so its coordinate is
        // fixed at 0.
        out[0] = float(lu > 0 ? dot(sub(p, p0), eu) / (lu * lu) * u_size : 0);
        out[1] = float(lv > 0 ? (1.0 - dot(sub(p, p0), ev) / (lv * lv)) * v_size : 0);
    };
    // The renderer takes a face that turns clockwise on the screen as facing the eye: the
    // counter-clockwise quad of the scene convention goes in the other way round.
    for (const auto& tri : {std::array<Vec3, 3>{{p0, p2, p1}}, std::array<Vec3, 3>{{p0, p3, p2}}}) {
        SceneTriangle t;
        for (int i = 0; i < 3; ++i) {
            t.p[i] = tri[size_t(i)];
            uv(t.p[i], t.uv[i]);
        }
        t.colour = colour;
        part.faces.push_back(t);
    }
}

// Appends 12 triangles whose 36 corners merge into 8 vertices when the block is written. mn must
// be the smaller corner on every axis, or faces end up turned inwards.
void add_part_box(ModelPartDesc& part, Vec3 mn, Vec3 mx, int16_t colour, double texels_per_unit) {
    const double dx = mx.x - mn.x, dy = mx.y - mn.y, dz = mx.z - mn.z;
    const double k = texels_per_unit;
    // Each face counter-clockwise seen from outside, its (u, v) one texel a 1/k unit.
    add_part_quad(part, {mn.x, mn.y, mx.z}, {mx.x, mn.y, mx.z}, {mx.x, mx.y, mx.z}, {mn.x, mx.y, mx.z}, colour, dx * k,
                  dy * k);  // top
    // The first edge runs along y here, which reverses the turn so that the face looks down; the
    // texture sizes swap with it, dy before dx.
    add_part_quad(part, {mn.x, mn.y, mn.z}, {mn.x, mx.y, mn.z}, {mx.x, mx.y, mn.z}, {mx.x, mn.y, mn.z}, colour, dy * k,
                  dx * k);  // bottom
    add_part_quad(part, {mx.x, mn.y, mn.z}, {mx.x, mx.y, mn.z}, {mx.x, mx.y, mx.z}, {mx.x, mn.y, mx.z}, colour, dy * k,
                  dz * k);  // +x
    add_part_quad(part, {mn.x, mx.y, mn.z}, {mn.x, mn.y, mn.z}, {mn.x, mn.y, mx.z}, {mn.x, mx.y, mx.z}, colour, dy * k,
                  dz * k);  // -x
    add_part_quad(part, {mx.x, mx.y, mn.z}, {mn.x, mx.y, mn.z}, {mn.x, mx.y, mx.z}, {mx.x, mx.y, mx.z}, colour, dx * k,
                  dz * k);  // +y
    add_part_quad(part, {mn.x, mn.y, mn.z}, {mx.x, mn.y, mn.z}, {mx.x, mn.y, mx.z}, {mn.x, mn.y, mx.z}, colour, dx * k,
                  dz * k);  // -y
}

// Vertices come out in order of first appearance among the faces. Adding, removing or reordering
// faces therefore renumbers them, and base vertices or poses for an animation must be taken from
// this function again afterwards.
std::vector<Vec3> model_part_vertices(const ModelPartDesc& part) {
    std::vector<Vec3> out;
    // The stored number is not read here; the map only tells whether a corner is new, since
    // emplace reports false for a key it already holds.
    std::map<Key, size_t> seen;
    for (const SceneTriangle& t : part.faces)
        for (const Vec3& p : t.p)
            if (seen.emplace(key_of(p), out.size()).second) out.push_back(p);
    return out;
}

// Writes the block front to back with no offsets to patch, so the order of the writes is the
// format. Limits are checked as the parts are reached, and a throw discards the partial output.
Bytes model_block(const ModelDesc& model) {
    if (!model.named_parts && model.parts.size() != 1) throw std::invalid_argument("a plain model has one part");
    if (model.parts.size() > 32) throw std::invalid_argument("more than 32 parts");
    Bytes out;
    put_u32(out, model.named_parts ? 1 : 0);
    put_u32(out, uint32_t(model.textures.size()));
    for (const std::string& name : model.textures) {
        put_name(out, name, 10);
        out.resize(out.size() + TEXTURE_SLOT - 10, 0);
    }
    if (model.named_parts) put_u32(out, uint32_t(model.parts.size()));
    for (const ModelPartDesc& part : model.parts) {
        if (model.named_parts) {
            // Eleven characters leave at least one byte of the 12-byte field outside the name.
            if (part.name.size() > 11) throw std::invalid_argument("a part name of more than 11 characters");
            put_name(out, part.name, 12);
            put_vec(out, part.pivot);
        }
        const std::vector<Vec3> vertices = model_part_vertices(part);
        // Faces store vertex numbers in 16 bits; 65535 vertices use the numbers 0 to 65534.
        if (vertices.size() > 0xFFFF) throw std::invalid_argument("too many vertices in a part");
        std::map<Key, size_t> index;
        // The keys are built exactly as in model_part_vertices, so each corner looked up below is
        // found and gets the number of the vertex written at that place.
        for (size_t i = 0; i < vertices.size(); ++i) index.emplace(key_of(vertices[i]), i);
        put_u32(out, uint32_t(vertices.size()));
        for (const Vec3& v : vertices) put_vec(out, v);
        put_u32(out, uint32_t(part.faces.size()));
        // A face takes 36 bytes: three indices (6), the colour (2), three pairs of floats (24) and
        // the flags (4). A negative colour code keeps its two's-complement bits through the
        // unsigned cast.
        for (const SceneTriangle& t : part.faces) {
            for (const Vec3& p : t.p) put_u16(out, uint16_t(index.at(key_of(p))));
            put_u16(out, uint16_t(t.colour));
            for (const auto& uv : t.uv) {
                put_float(out, uv[0]);
                put_float(out, uv[1]);
            }
            put_u32(out, t.flags);
        }
        if (model.named_parts) out.resize(out.size() + TRAILER, 0);
    }
    // This trailer is written in both forms and comes on top of the ones after each named part: a
    // model with two named parts holds three, a plain model one.
    out.resize(out.size() + TRAILER, 0);
    put_u32(out, uint32_t(model.refs.size()));
    for (const Vec3& r : model.refs) put_vec(out, r);
    return out;
}

// Per-frame lists shorter than the frame count are filled with zero vectors and longer ones are
// cut, but a matrix track of the wrong length throws. Vertex counts are not stored, so a track's
// base must have as many vertices as the model part it names.
Bytes anim_block(const AnimDesc& anim) {
    if (anim.speed == 0.0f) throw std::invalid_argument("an animation speed of 0");
    if (anim.frames < 1) throw std::invalid_argument("an animation without frames");
    const size_t n = size_t(anim.frames);
    Bytes out;
    put_float(out, anim.speed);
    put_u32(out, uint32_t(anim.tracks.size()));
    put_u32(out, uint32_t(n));
    // The track offsets are only known once the tracks are laid down, so room is reserved here and
    // each one is patched in later.
    const size_t offsets = out.size();
    out.resize(out.size() + 4 * anim.tracks.size(), 0);
    for (size_t f = 0; f < n; ++f) put_vec(out, f < anim.root.size() ? anim.root[f] : Vec3{});
    put_u32(out, uint32_t(anim.attach.size()));
    for (const std::vector<Vec3>& track : anim.attach)
        for (size_t f = 0; f < n; ++f) put_vec(out, f < track.size() ? track[f] : Vec3{});
    for (size_t t = 0; t < anim.tracks.size(); ++t) {
        const AnimTrackDesc& track = anim.tracks[t];
        // Tracks can end off a 4-byte boundary: a matrix track takes 22 bytes plus 12 a vertex and
        // 24 a frame, which always leaves 2 bytes over. Padding has to come before the offset is
        // taken, or the offset would point at the padding.
        pad4(out);
        // Offsets count from byte 4, hence the subtraction. With 2 tracks, 8 frames and 1
        // attachment track the first part track starts at 12 + 8 + 96 + 4 + 96 = 216 and its
        // offset is 212.
        patch_u32(out, offsets + 4 * t, uint32_t(out.size() - 4));
        put_name(out, track.part, 16);
        put_float(out, track.delta_scale);
        if (track.delta_scale == 0.0f) {
            if (track.matrices.size() != n) throw std::invalid_argument("a matrix track needs one matrix a frame");
            put_u8(out, track.rotation_shift);
            put_u8(out, track.translation_shift);
            for (const Vec3& v : track.base) put_vec(out, v);
            // The default shifts 1 and 8 give factors of 16384 and 128: rotation terms reach about
            // 2 either way, and translations go in steps of 1/128 up to about 256. Terms beyond
            // that are clamped.
            const double r = double(0x8000 >> track.rotation_shift), k = double(0x8000 >> track.translation_shift);
            for (const auto& m : track.matrices)
                for (int i = 0; i < 12; ++i) put_u16(out, uint16_t(clamp16(m[size_t(i)] * ((i % 4 == 3) ? k : r))));
        } else {
            for (const Vec3& v : track.base) put_vec(out, v);
            for (const AnimTrackDesc::Delta& d : track.deltas) {
                // A block carries no count of its moves, so one that is too short or too long
                // would put each later block out of step.
                if (d.moves.size() != track.base.size()) throw std::invalid_argument("a delta block needs every vertex");
                put_u16(out, uint16_t(d.frame));
                for (const auto& m : d.moves)
                    for (int8_t c : m) put_u8(out, uint8_t(c));
            }
            // A frame number of -1 ends the list, so no real block may use it.
            put_u16(out, uint16_t(int16_t(-1)));
        }
    }
    pad4(out);
    return out;
}

// Stores each frame as whole steps of scale from the position reached so far. poses[0] is never
// read, as base stands for frame 0; each later pose needs at least as many vertices as base, in
// the same order, and scale must not be 0.
AnimTrackDesc delta_track(const std::string& part, const std::vector<Vec3>& base,
                          const std::vector<std::vector<Vec3>>& poses, float scale) {
    AnimTrackDesc t;
    t.part = part;
    t.delta_scale = scale;
    t.base = base;
    // Holds the position that the rounded moves add up to, not the wanted pose. Measuring from it
    // keeps rounding errors from piling up: with scale 0.02, rises to 0.0707 and then 0.1 become 4
    // steps (0.08) and then 1 step (0.1).
    std::vector<Vec3> now = base;
    for (size_t f = 1; f < poses.size(); ++f) {
        AnimTrackDesc::Delta d{int16_t(f), {}};
        bool moved = false;
        for (size_t i = 0; i < base.size(); ++i) {
            std::array<int8_t, 3> m{};
            const double want[3] = {poses[f][i].x - now[i].x, poses[f][i].y - now[i].y, poses[f][i].z - now[i].z};
            for (int k = 0; k < 3; ++k) {
                // A step fits in one signed byte, so at scale 0.02 a vertex moves at most 2.54
                // upwards in a frame. What is cut off stays in the difference and is made up in
                // later frames that have poses.
                m[size_t(k)] = int8_t(std::clamp(std::lround(want[k] / scale), -128L, 127L));
                moved = moved || m[size_t(k)] != 0;
            }
            now[i].x += m[0] * double(scale);
            now[i].y += m[1] * double(scale);
            now[i].z += m[2] * double(scale);
            d.moves.push_back(m);
        }
        // A frame whose moves all round to zero gets no block, even if its pose differs slightly;
        // the difference is carried on to the next frame.
        if (moved) t.deltas.push_back(d);
    }
    return t;
}

// Leaves delta_scale at 0, which is what makes anim_block choose the matrix form. One matrix is
// made for each entry of degrees, so its length must equal the animation's frame count; missing
// offsets count as zero.
AnimTrackDesc turn_track(const std::string& part, const std::vector<Vec3>& base, Vec3 pivot,
                         const std::vector<double>& degrees, const std::vector<Vec3>& offsets) {
    AnimTrackDesc t;
    t.part = part;
    t.base = base;
    for (size_t f = 0; f < degrees.size(); ++f) {
        const double a = degrees[f] * PI / 180.0, c = std::cos(a), s = std::sin(a);
        const Vec3 o = f < offsets.size() ? offsets[f] : Vec3{};
        // p' = R (p - pivot) + pivot + o
        const double tx = pivot.x + o.x - (c * pivot.x - s * pivot.y);
        // Turning about the pivot is folded into the translation. For a pivot of (0.1, -0.65), 10
        // degrees and no offset, tx is about -0.111 and ty about -0.027, stored as -14 and -3 in
        // units of 1/128. Pivot z drops out because the turn leaves z alone.
        const double ty = pivot.y + o.y - (s * pivot.x + c * pivot.y);
        t.matrices.push_back({c, -s, 0, tx, s, c, 0, ty, 0, 0, 1, o.z});
    }
    return t;
}

namespace {

// Colours of the streamed arenas' ramps: hue h (0-11), shade s (0-15).
constexpr int16_t flat(int hue, int shade) { return int16_t(-(64 + 16 * hue + shade)); }

ModelDesc grunt_model() {
    ModelDesc m;
    m.textures = {"XGSKIN"};
    ModelPartDesc body{"XG1_BODY", {0, 0, 1.0}, {}};
    add_part_box(body, {-0.35, -0.5, 1.0}, {0.35, 0.5, 2.2}, 0, 16.0);
    add_part_box(body, {-0.25, -0.45, 0.0}, {0.25, -0.1, 1.0}, flat(10, 5));
    add_part_box(body, {-0.25, 0.1, 0.0}, {0.25, 0.45, 1.0}, flat(10, 5));
    ModelPartDesc head{"XG1_HEAD", {0, 0, 2.25}, {}};
    add_part_box(head, {-0.25, -0.25, 2.25}, {0.25, 0.25, 2.75}, flat(0, 10));
    add_part_box(head, {0.25, -0.18, 2.45}, {0.3, 0.18, 2.6}, flat(9, 12));  // the visor
    ModelPartDesc gun{"XG_GUN", {0.1, -0.65, 1.55}, {}};
    add_part_box(gun, {0.1, -0.75, 1.45}, {1.3, -0.55, 1.65}, flat(10, 2));
    // The armour the hero's gun can shoot off piece by piece: XGP and a digit, each with
    // a health of its own (the init program's kind data).  The plates lie on the chest,
    // inside the box the body and gun take, so the grunt is no wider with them.
    ModelPartDesc left{"XGP0", {0.4, 0.25, 1.85}, {}}, right{"XGP1", {0.4, -0.25, 1.85}, {}}, belt{"XGP2", {0.4, 0, 1.3}, {}};
    add_part_box(left, {0.35, 0.05, 1.6}, {0.45, 0.45, 2.1}, flat(5, 6));
    add_part_box(right, {0.35, -0.45, 1.6}, {0.45, -0.05, 2.1}, flat(5, 6));
    add_part_box(belt, {0.35, -0.3, 1.1}, {0.45, 0.3, 1.5}, flat(2, 4));
    // demo_grunt_animations picks the body and gun by their places 0 and 2 and the muzzle as
    // reference point 0, so new parts or points belong at the end.
    m.parts = {body, head, gun, left, right, belt};
    m.refs = {{1.3, -0.65, 1.55}, {0.0, 0.0, 2.75}};  // the muzzle, the head
    return m;
}

ModelDesc single_box(const std::string& texture, Vec3 mn, Vec3 mx, int16_t colour, bool named, const std::string& part) {
    ModelDesc m;
    if (!texture.empty()) m.textures = {texture};
    ModelPartDesc p{part, {}, {}};
    // Fits 32 texels, the side of the demo's textures, across the box's x width; a box 1 wide gets
    // 32 texels a unit. The lower bound keeps a box of no width from dividing by zero.
    add_part_box(p, mn, mx, colour, 32.0 / std::max(mx.x - mn.x, 0.01));
    m.parts = {p};
    m.named_parts = named;
    return m;
}

// The door across a portal 10 wide and 10 high: two panels that slide apart, the lock
// across their seam (shown while it is locked and shut) and a lamp over it (shown while
// it is not shut).
ModelDesc door_model() {
    ModelDesc m;
    m.textures = {"DOORTEX"};
    ModelPartDesc left{"DOORL", {}, {}}, right{"DOORR", {}, {}}, lock{"LOCK", {}, {}}, lamp{"HCLAMP", {}, {}};
    add_part_box(left, {-0.25, -5.0, 0.0}, {0.25, 0.0, 10.0}, 0, 8.0);
    add_part_box(right, {-0.25, 0.0, 0.0}, {0.25, 5.0, 10.0}, 0, 8.0);
    add_part_box(lock, {-0.45, -0.6, 4.4}, {0.45, 0.6, 5.6}, flat(3, 14));
    add_part_box(lamp, {-0.4, -0.4, 9.2}, {0.4, 0.4, 9.8}, flat(6, 14));
    // The panels must stay at places 0 and 1, where demo_door_animations looks for them.
    m.parts = {left, right, lock, lamp};
    return m;
}

// The pendulum's bob.
ModelDesc bob_model() {
    ModelDesc m;
    ModelPartDesc bob{"BOB", {}, {}};
    add_part_box(bob, {-0.6, -0.6, -0.6}, {0.6, 0.6, 0.6}, flat(9, 9));
    m.parts = {bob};
    return m;
}

// The explosion's sprite: one upright quad of height 2 facing +x, the whole texture on it.
ModelDesc sprite_model() {
    ModelDesc m;
    m.textures = {"EXPLO"};
    ModelPartDesc quad{"SPRITE", {}, {}};
    // 32 by 32 is the size of the EXPLO frames made in demo_enemy_materials; both must change
    // together for the quad to show one whole frame.
    add_part_quad(quad, {0, -1, -1}, {0, 1, -1}, {0, 1, 1}, {0, -1, 1}, 0, 32.0, 32.0);
    m.parts = {quad};
    return m;
}

}  // namespace

std::vector<DemoEnemyType> demo_enemy_types() {
    ModelDesc debris = grunt_model();
    return {
        {"SPRITE", sprite_model()},
        {"XG", grunt_model()},
        {"XGD", debris},
        {"BOLT", single_box("", {-0.2, -0.2, -0.2}, {0.2, 0.2, 0.2}, flat(3, 15), false, "")},
        {"DOOR", door_model()},
        {"SW_H25", single_box("SW_H25", {-0.5, -0.5, 0.0}, {0.5, 0.5, 1.0}, 0, true, "SW_H25")},
        {"PEND", bob_model()},
    };
}

std::vector<std::pair<std::string, AnimDesc>> demo_grunt_animations() {
    const ModelDesc grunt = grunt_model();
    const std::vector<Vec3> body = model_part_vertices(grunt.parts[0]);
    const std::vector<Vec3> gun = model_part_vertices(grunt.parts[2]);
    const Vec3 pivot = grunt.parts[2].pivot;
    const Vec3 muzzle = grunt.refs[0];
    // The muzzle follows the gun's turn.
    auto turned = [&](Vec3 p, double degrees, Vec3 o) {
        // The same turn and shift as in turn_track, applied to a single point. If one changes, so
        // must the other, or the attachment point comes away from the gun.
        const double a = degrees * PI / 180.0, c = std::cos(a), s = std::sin(a);
        return Vec3{pivot.x + c * (p.x - pivot.x) - s * (p.y - pivot.y) + o.x,
                    pivot.y + s * (p.x - pivot.x) + c * (p.y - pivot.y) + o.y, p.z + o.z};
    };
    auto raised = [](const std::vector<Vec3>& v, double dz) {
        std::vector<Vec3> out = v;
        for (Vec3& p : out) p.z += dz;
        return out;
    };

    AnimDesc walk;
    walk.frames = 8;
    std::vector<std::vector<Vec3>> bob;
    std::vector<double> swing;
    std::vector<Vec3> muzzle_walk;
    for (int f = 0; f < walk.frames; ++f) {
        // Dividing by the frame count rather than one less leaves out the full turn, which would
        // repeat frame 0 when the walk loops. The absolute sine lifts the body twice for each full
        // swing of the gun: both peak at frame 2, with 0.1 and 10 degrees.
        const double phase = 2.0 * PI * f / walk.frames;
        bob.push_back(raised(body, 0.1 * std::fabs(std::sin(phase))));
        swing.push_back(10.0 * std::sin(phase));
        muzzle_walk.push_back(turned(muzzle, swing.back(), {}));
    }
    walk.tracks = {delta_track("XG1_BODY", body, bob, 0.02f), turn_track("XG_GUN", gun, pivot, swing, {})};
    walk.attach = {muzzle_walk};

    AnimDesc fire;
    fire.frames = 4;
    // One shift a frame: kick, the zero degrees below and fire.frames must all have the same
    // length. It ends at zero so that the gun is back in place.
    const std::vector<Vec3> kick = {{}, {-0.25, 0, 0.05}, {-0.12, 0, 0.02}, {}};
    std::vector<Vec3> muzzle_fire;
    for (const Vec3& k : kick) muzzle_fire.push_back(turned(muzzle, 0.0, k));
    fire.tracks = {turn_track("XG_GUN", gun, pivot, {0, 0, 0, 0}, kick)};
    fire.attach = {muzzle_fire};

    AnimDesc die;
    die.frames = 6;
    std::vector<std::vector<Vec3>> sink;
    // The body sinks 0.18 a frame, exactly 9 steps of the 0.02 scale, and is 0.9 down at the last
    // frame.
    for (int f = 0; f < die.frames; ++f) sink.push_back(raised(body, -0.18 * f));
    die.tracks = {delta_track("XG1_BODY", body, sink, 0.02f)};
    return {{"a_walk", walk}, {"a_fire", fire}, {"a_die", die}};
}

std::vector<std::pair<std::string, AnimDesc>> demo_door_animations() {
    const ModelDesc door = door_model();
    const std::vector<Vec3> left = model_part_vertices(door.parts[0]);
    const std::vector<Vec3> right = model_part_vertices(door.parts[1]);
    // The panels slide 4.5 each way, easing in and out, over 8 frames.
    constexpr int frames = 8;
    std::vector<double> still(frames, 0.0);
    std::vector<Vec3> out_left, out_right;
    for (int f = 0; f < frames; ++f) {
        // k runs from 0 to exactly 1, since the last frame is frames - 1; frame 1 has moved only
        // about 0.22 of the 4.5. Fully open, each 5-wide panel still shows 0.5 inside the portal.
        const double k = 0.5 - 0.5 * std::cos(PI * f / (frames - 1));
        out_left.push_back({0, -4.5 * k, 0});
        out_right.push_back({0, 4.5 * k, 0});
    }
    AnimDesc open;
    open.frames = frames;
    open.tracks = {turn_track("DOORL", left, {}, still, out_left), turn_track("DOORR", right, {}, still, out_right)};
    // Copies the frame count and speed; the tracks are replaced below by ones over the reversed
    // shifts, so closing starts where opening ended.
    AnimDesc close = open;
    std::reverse(out_left.begin(), out_left.end());
    std::reverse(out_right.begin(), out_right.end());
    close.tracks = {turn_track("DOORL", left, {}, still, out_left), turn_track("DOORR", right, {}, still, out_right)};
    return {{"a_open", open}, {"a_close", close}};
}

std::vector<MtiEntry> demo_enemy_materials() {
    constexpr int side = 32;
    const auto at = [](int x, int y) { return size_t(y) * side + size_t(x); };
    // A fireball that swells, then breaks up into sparks: orange to yellow, texel 0 around it.
    std::vector<Bytes> blast;
    for (int k = 0; k < 8; ++k) {
        Bytes f(side * side, 0);
        // The radius grows from 3 to 14.2 and so stays inside the frame, whose centre lies at 15.5
        // between the middle texels.
        const double r = 3.0 + 1.6 * k;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const double d = std::hypot(x - 15.5, y - 15.5);
                const bool spark = k >= 5 && ((x * 7 + y * 13 + k) % 11) < 3;
                // From frame 6 on, the inside more than 4 texels from the rim is left empty except
                // for the sparks. In frame 6, with radius 12.6, that is everything nearer than 8.6
                // to the centre.
                if (d > r || (k >= 6 && d < r - 4.0 && !spark)) continue;
                // The shade falls from 15 at the centre to 3 at the rim, so a painted texel is at
                // least 115 and never the 0 that stands for the background.
                const int shade = std::clamp(15 - int(d * 12.0 / r), 0, 15);
                f[at(x, y)] = uint8_t((d < r * 0.5 ? 112 : 160) + shade);  // yellow core, orange rim
            }
        blast.push_back(f);
    }
    // The grunt's skin: olive blotches.
    Bytes skin = noise_texture(side, side, 23, 96);
    // The door: blue panels with a rim and rivets.
    Bytes door(side * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const bool rim = x < 2 || y < 2 || x >= side - 2 || y >= side - 2;
            const bool rivet = (x % 8 == 4) && (y % 8 == 4);
            // The rim takes precedence over a rivet; elsewhere (x + y) % 3 gives a faint diagonal
            // pattern of the values 148 to 150.
            door[at(x, y)] = uint8_t(144 + (rim ? 14 : rivet ? 12 : 4 + (x + y) % 3));
        }
    // The item: a red cross on pale ground.
    Bytes item(side * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const bool cross = (x >= 12 && x < 20 && y >= 6 && y < 26) || (y >= 12 && y < 20 && x >= 6 && x < 26);
            item[at(x, y)] = uint8_t(cross ? 208 + 12 : 64 + 13);
        }
    // The names must equal the texture names in the models above, which is the only link between a
    // model and its picture.
    return {
        animated_material("EXPLO", side, side, blast, MTI_ANIMATED | 1),
        plain_material("XGSKIN", side, side, skin),
        plain_material("DOORTEX", side, side, door),
        plain_material("SW_H25", side, side, item),
    };
}

bool write_model_seeds(const std::string& dir) {
    bool ok = true;
    // The write stands before && ok, so one failure does not keep the remaining files from being
    // written, yet the result stays false.
    auto put = [&](const std::string& name, const Bytes& data) { ok = write_file(dir + "/" + name, data) && ok; };
    for (const DemoEnemyType& t : demo_enemy_types()) put("model_block/" + upper(t.name), model_block(t.model));
    for (const auto& [name, anim] : demo_grunt_animations()) {
        // The target reads the grunt's model block, then the animation.
        Bytes in;
        const Bytes model = model_block(grunt_model());
        // The size in front tells a reader where the model ends and the animation begins.
        put_u32(in, uint32_t(model.size()));
        put_bytes(in, model);
        put_bytes(in, anim_block(anim));
        put("anim_block/" + name, in);
    }
    return ok;
}

}  // namespace datakit
