/*
 * Turns a list of triangles into a binary space partitioning tree and writes it as one block of
 * bytes. The Scene methods append triangles whose corner order decides which way they face.
 * compile_geometry drops slivers, lets Builder sort and split the rest into nodes, cuts the result
 * at T-junctions and writes textures, nodes, polygons and vertices in that order. Nodes refer to
 * children and polygons by index, so the polygon list may be reordered only together with the
 * runs. check_geometry walks such a block again, so a change of layout or tree rules must be made
 * in both.
 */
#include "datakit/geometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>
#include <tuple>

namespace datakit {

namespace {

constexpr double ON_PLANE = 1e-3;     // a corner this close to a plane lies on it
constexpr double CHECK_SLACK = 0.02;  // the check's allowance for float rounding
constexpr double MIN_AREA = 1e-4;     // slivers left by splitting are dropped
constexpr size_t CANDIDATES = 24;     // planes tried per node
// One cut weighs as much as an imbalance of six polygons.
constexpr int SPLIT_COST = 6;

Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double length(Vec3 a) { return std::sqrt(dot(a, a)); }

// at gives a true signed distance only while n has length 1, which make_poly sees to; the positive
// side is the one n points to.
struct Plane {
    Vec3 n;
    double d;
    double at(Vec3 p) const { return dot(n, p) + d; }
};

struct Corner {
    Vec3 p;
    float u, v;
};

struct BuildPoly {
    Corner c[3];
    int16_t colour;
    uint32_t flags;
    Plane plane;
};

bool make_poly(const Corner (&c)[3], int16_t colour, uint32_t flags, BuildPoly* out) {
    // The length of the cross product is twice the area. Swapping two corners reverses the normal
    // and so turns the polygon round. When the result is false, out has not been touched.
    const Vec3 n = cross(c[1].p - c[0].p, c[2].p - c[0].p);
    const double len = length(n);
    if (len * 0.5 < MIN_AREA) return false;
    out->c[0] = c[0];
    out->c[1] = c[1];
    out->c[2] = c[2];
    out->colour = colour;
    out->flags = flags;
    out->plane.n = n * (1.0 / len);
    out->plane.d = -dot(out->plane.n, c[0].p);
    return true;
}

enum class Side { On, Front, Back, Spans };

// Corners within ON_PLANE count for neither side: distances 5, 0.0004 and -0.0007 give Front, and
// three such small ones give On.
Side classify(const BuildPoly& p, const Plane& s) {
    bool front = false, back = false;
    for (const Corner& c : p.c) {
        const double d = s.at(c.p);
        if (d > ON_PLANE) front = true;
        if (d < -ON_PLANE) back = true;
    }
    return front && back ? Side::Spans : front ? Side::Front : back ? Side::Back : Side::On;
}

// Cuts p by s into the triangles of each side.
void split(const BuildPoly& p, const Plane& s, std::vector<BuildPoly>* front, std::vector<BuildPoly>* back) {
    // Walks the edges in order, so both rings keep the winding of p. A corner on the plane goes
    // into both rings, and an edge that clearly crosses adds one new corner to both. A ring of
    // fewer than 3 corners yields no triangle.
    std::vector<Corner> f, b;
    for (int i = 0; i < 3; ++i) {
        const Corner& a = p.c[i];
        const Corner& z = p.c[(i + 1) % 3];
        const double da = s.at(a.p), dz = s.at(z.p);
        if (da >= -ON_PLANE) f.push_back(a);
        if (da <= ON_PLANE) b.push_back(a);
        if ((da > ON_PLANE && dz < -ON_PLANE) || (da < -ON_PLANE && dz > ON_PLANE)) {
            // da and dz have opposite signs here, so the divisor cannot be zero: da = 3 and dz =
            // -1 give t = 0.75. Texture coordinates move by the same share, which keeps the
            // texture in place across the cut.
            const double t = da / (da - dz);
            const Corner m{a.p + (z.p - a.p) * t, float(a.u + (z.u - a.u) * t), float(a.v + (z.v - a.v) * t)};
            f.push_back(m);
            b.push_back(m);
        }
    }
    auto fan = [&](const std::vector<Corner>& ring, std::vector<BuildPoly>* out) {
        for (size_t i = 1; i + 1 < ring.size(); ++i) {
            const Corner c[3] = {ring[0], ring[i], ring[i + 1]};
            BuildPoly q;
            if (make_poly(c, p.colour, p.flags, &q)) {
                q.plane = p.plane;  // the pieces keep the plane of the whole
                out->push_back(q);
            }
        }
    };
    fan(f, front);
    fan(b, back);
}

// Children are indices into Builder::nodes, -1 for none. The runs are ranges of Builder::polygons
// lying on the plane: front for those facing along its normal, back for those facing against it.
struct OutNode {
    Plane plane;
    int back_child = -1, front_child = -1;
    size_t front_first = 0, front_count = 0, back_first = 0, back_count = 0;
};

struct Builder {
    std::vector<OutNode> nodes;
    std::vector<BuildPoly> polygons;
    size_t splits = 0;

    size_t choose(const std::vector<BuildPoly>& list) const {
        // The step spreads the tries over the list and is no strict cap: 100 polygons give step 4
        // and 25 tries, 47 give step 1 and 47 tries.
        const size_t step = list.size() > CANDIDATES ? list.size() / CANDIDATES : 1;
        size_t best = 0;
        long best_score = -1;
        for (size_t i = 0; i < list.size(); i += step) {
            long fronts = 0, backs = 0, cuts = 0;
            for (const BuildPoly& p : list) switch (classify(p, list[i].plane)) {
                    case Side::Front: ++fronts; break;
                    case Side::Back: ++backs; break;
                    case Side::Spans: ++cuts; break;
                    case Side::On: break;
                }
            // The lowest score wins, the earlier candidate on a tie. With 10 in front, 4 behind
            // and 2 cut, the score is 2 * 6 + 6 = 18; polygons on the plane cost nothing.
            const long score = cuts * SPLIT_COST + std::labs(fronts - backs);
            if (best_score < 0 || score < best_score) {
                best_score = score;
                best = i;
            }
        }
        return best;
    }

    int build(const std::vector<BuildPoly>& list) {
        if (list.empty()) return -1;
        // The chosen polygon lies on its own plane and so enters neither child list, which is what
        // brings the recursion to an end.
        const Plane plane = list[choose(list)].plane;
        // The node takes its place before its children are built, so the root is 0 and a child's
        // index is higher than its parent's; check_geometry insists on that.
        const int index = int(nodes.size());
        nodes.push_back(OutNode{plane});
        std::vector<BuildPoly> on_front, on_back, front, back;
        for (const BuildPoly& p : list) switch (classify(p, plane)) {
                case Side::On: (dot(p.plane.n, plane.n) > 0 ? on_front : on_back).push_back(p); break;
                case Side::Front: front.push_back(p); break;
                case Side::Back: back.push_back(p); break;
                case Side::Spans:
                    ++splits;
                    split(p, plane, &front, &back);
                    break;
            }
        // This reference holds only until the recursive calls, which push onto nodes and may move
        // them in memory; hence the fresh lookups by index afterwards.
        OutNode& n = nodes[size_t(index)];
        n.front_first = polygons.size();
        n.front_count = on_front.size();
        polygons.insert(polygons.end(), on_front.begin(), on_front.end());
        n.back_first = polygons.size();
        n.back_count = on_back.size();
        polygons.insert(polygons.end(), on_back.begin(), on_back.end());
        const int front_child = build(front);
        const int back_child = build(back);
        nodes[size_t(index)].front_child = front_child;
        nodes[size_t(index)].back_child = back_child;
        return index;
    }
};

// ---- T-junctions ----
//
// Splitting a triangle puts a new corner on an edge its neighbour keeps whole.  Drawn, the
// two sides of that edge are rounded apart and pixels fall through between them.  Every
// polygon that has another polygon's corner inside one of its edges is cut there, from the
// opposite corner, until none is left: both sides of every edge then end at the same
// corners.

constexpr double ON_EDGE = 1e-5;  // a corner this close to an edge's line lies on it

// Every distinct corner of the polygons (as the block will store them), sorted by x.
std::vector<Vec3> corners_by_x(const std::vector<BuildPoly>& polygons) {
    std::vector<Vec3> points;
    for (const BuildPoly& p : polygons)
        for (const Corner& c : p.c) points.push_back(c.p);
    // Compared as floats because compile_geometry stores floats: corners that differ only in the
    // lost digits become one vertex there and must count as one here.
    auto key = [](const Vec3& v) { return std::make_tuple(float(v.x), float(v.y), float(v.z)); };
    std::sort(points.begin(), points.end(), [&](const Vec3& a, const Vec3& b) { return key(a) < key(b); });
    points.erase(std::unique(points.begin(), points.end(), [&](const Vec3& a, const Vec3& b) { return key(a) == key(b); }),
                 points.end());
    // Two different doubles can be equal as float x, so the first order is not enough for
    // corner_on_edge, which searches by the double.
    std::sort(points.begin(), points.end(), [](const Vec3& a, const Vec3& b) { return a.x < b.x; });
    return points;
}

// A corner strictly inside the edge a-b, with its position t along it.
bool corner_on_edge(const std::vector<Vec3>& points, Vec3 a, Vec3 b, Vec3* found, double* t_out) {
    const Vec3 d = b - a;
    const double len2 = dot(d, d);
    if (len2 <= 0) return false;
    const double len = std::sqrt(len2);
    const double lo = std::min(a.x, b.x) - ON_EDGE, hi = std::max(a.x, b.x) + ON_EDGE;
    auto it = std::lower_bound(points.begin(), points.end(), lo, [](const Vec3& v, double x) { return v.x < x; });
    for (; it != points.end() && it->x <= hi; ++it) {
        const Vec3 q = *it;
        const double t = dot(q - a, d) / len2;
        // t * len is the distance from a, (1 - t) * len the distance from b. Skipping corners at
        // the ends keeps an edge from being cut at its own corners again and again.
        if (t * len <= ON_EDGE || (1 - t) * len <= ON_EDGE) continue;
        if (length(q - (a + d * t)) > ON_EDGE) continue;
        *found = q;
        *t_out = t;
        // The first match in x order will do, even if it is not the nearest to a: mend_polygon
        // searches both pieces again and finds the others.
        return true;
    }
    return false;
}

void mend_polygon(const BuildPoly& p, const std::vector<Vec3>& points, std::vector<BuildPoly>* out) {
    // Cuts at the first corner found and passes both halves back to itself. The new corner comes
    // from points, so mending creates no position that is not already in the list, and the list
    // stays valid throughout.
    for (int e = 0; e < 3; ++e) {
        const Corner& a = p.c[e];
        const Corner& b = p.c[(e + 1) % 3];
        const Corner& opposite = p.c[(e + 2) % 3];
        Vec3 q;
        double t;
        if (!corner_on_edge(points, a.p, b.p, &q, &t)) continue;
        // The position is taken from the list, not computed from t, so both neighbours store the
        // same vertex. With t = 0.4 and u running from 0 to 10, the new u is 4.
        const Corner m{q, float(a.u + (b.u - a.u) * t), float(a.v + (b.v - a.v) * t)};
        BuildPoly first = p, second = p;  // the pieces keep the plane, colour and flags
        first.c[0] = a;
        first.c[1] = m;
        first.c[2] = opposite;
        second.c[0] = m;
        second.c[1] = b;
        second.c[2] = opposite;
        mend_polygon(first, points, out);
        mend_polygon(second, points, out);
        return;
    }
    out->push_back(p);
}

// Cuts every run of the tree at its T-junctions and lays the runs out again in order.
void mend_t_junctions(Builder& b) {
    // Must be collected from the full list before any run is rewritten, since neighbours across an
    // edge can belong to different nodes.
    const std::vector<Vec3> points = corners_by_x(b.polygons);
    std::vector<BuildPoly> mended;
    auto run = [&](size_t& first, size_t& count) {
        const size_t start = mended.size();
        for (size_t i = first; i < first + count; ++i) mend_polygon(b.polygons[i], points, &mended);
        first = start;
        count = mended.size() - start;
    };
    for (OutNode& n : b.nodes) {
        run(n.front_first, n.front_count);
        run(n.back_first, n.back_count);
    }
    b.polygons = std::move(mended);
}

// Little-endian reads of a block that may be damaged: false past the end.
struct Reader {
    const Bytes& b;
    bool u32(size_t at, uint32_t* v) const {
        if (at + 4 > b.size()) return false;
        *v = uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
        return true;
    }
    // Has no bounds test of its own: check_geometry calls it only once the block has proved long
    // enough for its counts.
    uint16_t u16(size_t at) const { return uint16_t(b[at] | b[at + 1] << 8); }
    double f32(size_t at) const {
        uint32_t bits = 0;
        u32(at, &bits);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
};

}  // namespace

// Gives the index of a name already present, otherwise appends it. The cap keeps indices within
// 0..0x7FFE, so they fit int16_t and stay apart from the negative colours, which compile_geometry
// accepts without a texture.
int16_t Scene::texture(const std::string& name) {
    if (name.size() > 10) throw std::invalid_argument("texture name over 10 characters: " + name);
    for (size_t i = 0; i < textures.size(); ++i)
        if (textures[i] == name) return int16_t(i);
    if (textures.size() >= 0x7FFF) throw std::invalid_argument("too many textures");
    textures.push_back(name);
    return int16_t(textures.size() - 1);
}

void Scene::add_triangle(const SceneTriangle& t) { triangles.push_back(t); }

void Scene::add_quad(Vec3 p0, Vec3 p1, Vec3 p2, Vec3 p3, int16_t colour, uint32_t flags) {
    // Texture coordinates are distances from p0 along the edges p0-p1 and p0-p3, so the texture
    // starts anew with each quad. At 0.5 texels per unit, a p1 200 units away gets u = 100. An
    // edge of length 0 gives 0 instead of a division by zero.
    const Vec3 eu = p1 - p0, ev = p3 - p0;
    const double lu = length(eu), lv = length(ev);
    auto uv = [&](Vec3 p, float* out) {
        out[0] = float(lu > 0 ? dot(p - p0, eu) / lu * texels_per_unit : 0);
        out[1] = float(lv > 0 ? dot(p - p0, ev) / lv * texels_per_unit : 0);
    };
    for (const auto& tri : {std::array<Vec3, 3>{{p0, p1, p2}}, std::array<Vec3, 3>{{p0, p2, p3}}}) {
        SceneTriangle t;
        for (int i = 0; i < 3; ++i) {
            t.p[i] = tri[size_t(i)];
            uv(t.p[i], t.uv[i]);
        }
        t.colour = colour;
        t.flags = flags;
        triangles.push_back(t);
    }
}

namespace {

// A quad from an origin and its two edges; faces e1 x e2.
void face(Scene& s, Vec3 o, Vec3 e1, Vec3 e2, int16_t colour) { s.add_quad(o, o + e1, o + e1 + e2, o + e2, colour); }

}  // namespace

void Scene::add_box(Vec3 mn, Vec3 mx, int16_t colour) {
    // Faces look outward because e1 x e2 points out of the box: dx x dy is +z for the top, dy x dx
    // is -z for the bottom. This needs mn below mx on every axis; one reversed axis turns the
    // faces inward.
    const Vec3 dx{mx.x - mn.x, 0, 0}, dy{0, mx.y - mn.y, 0}, dz{0, 0, mx.z - mn.z};
    const Vec3 zero{};
    face(*this, {mn.x, mn.y, mx.z}, dx, dy, colour);           // top
    face(*this, mn, dy, dx, colour);                            // bottom
    face(*this, {mx.x, mn.y, mn.z}, dy, dz, colour);           // +x
    face(*this, {mn.x, mx.y, mn.z}, zero - dy, dz, colour);    // -x
    face(*this, {mx.x, mx.y, mn.z}, zero - dx, dz, colour);    // +y
    face(*this, mn, dx, dz, colour);                            // -y
}

void Scene::add_room(Vec3 mn, Vec3 mx, int16_t floor, int16_t wall, int16_t ceiling, const std::vector<Door>& doors) {
    const Vec3 dx{mx.x - mn.x, 0, 0}, dy{0, mx.y - mn.y, 0};
    const double h = mx.z - mn.z;
    face(*this, mn, dx, dy, floor);
    face(*this, {mn.x, mn.y, mx.z}, dy, dx, ceiling);
    struct WallSpec {
        Wall which;
        Vec3 origin, along;  // along: unit direction of s
        double length;
        // Turns a door's world coordinate into a distance from the wall's origin. MaxX and MinY
        // run against their axis so that along x up points into the room: on a MaxX wall starting
        // at y = 4000, a centre of 1000 becomes 3000.
        double s_of(double centre) const {
            switch (which) {
                case Wall::MinX: return centre - origin.y;
                case Wall::MaxX: return origin.y - centre;
                case Wall::MinY: return origin.x - centre;
                case Wall::MaxY: return centre - origin.x;
            }
            return 0;
        }
    };
    const double lx = mx.x - mn.x, ly = mx.y - mn.y;
    const WallSpec walls[] = {
        {Wall::MinX, {mn.x, mn.y, mn.z}, {0, 1, 0}, ly},
        {Wall::MaxX, {mx.x, mx.y, mn.z}, {0, -1, 0}, ly},
        {Wall::MinY, {mx.x, mn.y, mn.z}, {-1, 0, 0}, lx},
        {Wall::MaxY, {mn.x, mx.y, mn.z}, {1, 0, 0}, lx},
    };
    const Vec3 up{0, 0, 1};
    for (const WallSpec& w : walls) {
        std::vector<std::pair<double, double>> cuts;  // door spans along s, with heights
        std::vector<double> heights;
        for (const Door& d : doors) {
            if (d.wall != w.which) continue;
            const double s = w.s_of(d.centre);
            // A door reaching past the wall's end is narrowed to the wall and refused if no width
            // is left. Floor and ceiling are already in the scene when this throws.
            const double a = std::max(0.0, s - d.width / 2), b = std::min(w.length, s + d.width / 2);
            if (b <= a || d.height <= 0) throw std::invalid_argument("door outside its wall");
            cuts.emplace_back(a, b);
            heights.push_back(std::min(d.height, h));
        }
        std::vector<size_t> order(cuts.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](size_t i, size_t j) { return cuts[i].first < cuts[j].first; });
        auto piece = [&](double s0, double s1, double t0, double t1) {
            // Empty pieces are expected: a door as high as the wall has nothing above it.
            if (s1 - s0 <= 0 || t1 - t0 <= 0) return;
            const Vec3 o = w.origin + w.along * s0 + up * t0;
            face(*this, o, w.along * (s1 - s0), up * (t1 - t0), wall);
        };
        double cursor = 0;
        for (size_t i : order) {
            const auto [a, b] = cuts[i];
            if (a < cursor) throw std::invalid_argument("doors overlap");
            // Solid wall up to the door, then the strip above it. In a wall 4000 long and 300
            // high, a door 120 wide and 200 high centred at 2000 gives 0..1940 in full height,
            // 1940..2060 from 200 to 300, and finally 2060..4000.
            piece(cursor, a, 0, h);
            piece(a, b, heights[i], h);
            cursor = b;
        }
        piece(cursor, w.length, 0, h);
    }
}

void Scene::add_ramp(double x0, double x1, double y0, double y1, double z0, double z1, int16_t colour) {
    if (x1 <= x0 || y1 <= y0 || z1 <= z0) throw std::invalid_argument("ramp must rise along +y");
    // Slope, back wall and two sides make 6 triangles. There is no underside, so the ramp needs a
    // floor beneath it, and no front face, because the slope starts at z0.
    face(*this, {x0, y0, z0}, {x1 - x0, 0, 0}, {0, y1 - y0, z1 - z0}, colour);
    face(*this, {x1, y1, z0}, {x0 - x1, 0, 0}, {0, 0, z1 - z0}, colour);
    auto side = [&](Vec3 a, Vec3 b, Vec3 c) {
        SceneTriangle t;
        t.p[0] = a;
        t.p[1] = b;
        t.p[2] = c;
        for (int i = 0; i < 3; ++i) {
            t.uv[i][0] = float((t.p[i].y - y0) * texels_per_unit);
            t.uv[i][1] = float((t.p[i].z - z0) * texels_per_unit);
        }
        t.colour = colour;
        triangles.push_back(t);
    };
    side({x0, y0, z0}, {x0, y1, z1}, {x0, y1, z0});
    side({x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1});
}

void Scene::add_pillar_grid(size_t count, double from, double span, double width_share,
                            const std::function<double(size_t, size_t)>& height,
                            const std::function<int16_t(size_t, size_t)>& colour) {
    // The smallest square that holds count: 10 pillars give side 4 and rows of 4, 4 and 2. A count
    // of 0 gives side 0, which the next line must not divide by.
    const size_t side = size_t(std::ceil(std::sqrt(double(count))));
    const double pitch = span / double(side ? side : 1);
    size_t made = 0;
    for (size_t row = 0; row < side && made < count; ++row)
        for (size_t col = 0; col < side && made < count; ++col, ++made) {
            const double x = from + pitch * double(col) + (row & 1 ? pitch / 2 : 0), y = from + pitch * double(row);
            const double w = pitch * width_share;
            add_box({x, y, 0}, {x + w, y + w, height(row, col)}, colour(row, col));
        }
}

Bytes compile_geometry(const Scene& scene, CompileStats* stats) {
    std::vector<BuildPoly> list;
    for (const SceneTriangle& t : scene.triangles) {
        if (t.colour >= 0 && size_t(t.colour) >= scene.textures.size())
            throw std::invalid_argument("triangle names a texture the scene does not have");
        Corner c[3];
        for (int i = 0; i < 3; ++i) c[i] = Corner{t.p[i], t.uv[i][0], t.uv[i][1]};
        BuildPoly p;
        if (make_poly(c, t.colour, t.flags, &p)) list.push_back(p);
    }
    Builder b;
    b.build(list);
    mend_t_junctions(b);
    // Checked after mending, which adds polygons. Child indices are stored as int16_t with -1 for
    // none, run starts as unsigned 16 bits.
    if (b.nodes.size() > 0x7FFF) throw std::invalid_argument("too many nodes");
    if (b.polygons.size() > 0xFFFF) throw std::invalid_argument("too many polygons");

    std::map<std::tuple<float, float, float>, uint32_t> index;
    std::vector<std::tuple<float, float, float>> vertices;
    // Numbers a vertex at its first use. The polygons go to a buffer of their own because writing
    // them is what fills the vertex list.
    auto vertex = [&](Vec3 p) {
        const auto key = std::make_tuple(float(p.x), float(p.y), float(p.z));
        const auto [it, added] = index.emplace(key, uint32_t(vertices.size()));
        if (added) vertices.push_back(key);
        return it->second;
    };
    Bytes polys;
    for (const BuildPoly& p : b.polygons) {
        for (const Corner& c : p.c) {
            const uint32_t v = vertex(c.p);
            if (v > 0xFFFF) throw std::invalid_argument("too many vertices");
            put_u16(polys, uint16_t(v));
        }
        put_u16(polys, uint16_t(p.colour));
        for (const Corner& c : p.c) {
            put_float(polys, c.u);
            put_float(polys, c.v);
        }
        put_u32(polys, p.flags);
    }

    Bytes out;
    put_u32(out, uint32_t(scene.textures.size()));
    for (const std::string& name : scene.textures) put_name(out, name, 10);
    // Names take 10 bytes each, so an odd count is padded to a multiple of four: 3 names fill 30 +
    // 2 bytes.
    if (scene.textures.size() & 1) put_u16(out, 0);
    put_u32(out, uint32_t(b.nodes.size()));
    for (const OutNode& n : b.nodes) {
        put_float(out, n.plane.n.x);
        put_float(out, n.plane.n.y);
        put_float(out, n.plane.n.z);
        put_float(out, n.plane.d);
        // Children are stored back before front, runs front before back, and a count before its
        // first index. Four floats, six 16-bit values and four words make 44 bytes a node.
        put_u16(out, uint16_t(int16_t(n.back_child)));
        put_u16(out, uint16_t(int16_t(n.front_child)));
        put_u16(out, uint16_t(n.front_count));
        put_u16(out, uint16_t(n.front_first));
        put_u16(out, uint16_t(n.back_count));
        put_u16(out, uint16_t(n.back_first));
        for (int i = 0; i < 4; ++i) put_u32(out, 0);  // data words and side lists
    }
    put_u32(out, uint32_t(b.polygons.size()));
    put_bytes(out, polys);
    put_u32(out, uint32_t(vertices.size()));
    for (const auto& [x, y, z] : vertices) {
        put_float(out, x);
        put_float(out, y);
        put_float(out, z);
    }
    put_u32(out, 0);  // the word the loader does not read
    if (stats) *stats = CompileStats{b.nodes.size(), b.polygons.size(), vertices.size(), b.splits};
    return out;
}

std::string check_geometry(const Bytes& block) {
    const Reader r{block};
    // Returns the first fault found as text, or an empty string if there is none. A section's
    // count is needed to find the next section, so the counts are read in block order and limited
    // before use.
    size_t at = 0;
    uint32_t t, n, p, v;
    if (!r.u32(at, &t) || t > 0x7FFF) return "texture count";
    at += 4 + 10 * size_t(t) + (t & 1 ? 2 : 0);
    if (!r.u32(at, &n) || n > 0x7FFF) return "node count";
    const size_t nodes_at = at + 4;
    at = nodes_at + 44 * size_t(n);
    if (!r.u32(at, &p) || p > 0xFFFF) return "polygon count";
    const size_t polys_at = at + 4;
    at = polys_at + 36 * size_t(p);
    if (!r.u32(at, &v) || v > 0x10000) return "vertex count";
    const size_t verts_at = at + 4;
    // Past this test, offsets built from indices below the counts lie inside the block; the last 4
    // bytes are the closing word.
    if (verts_at + 12 * size_t(v) + 4 > block.size()) return "block shorter than its counts";

    auto vertex = [&](uint32_t i) { return Vec3{r.f32(verts_at + 12 * i), r.f32(verts_at + 12 * i + 4), r.f32(verts_at + 12 * i + 8)}; };
    auto corners = [&](uint32_t poly, Vec3 (&c)[3]) {
        for (int k = 0; k < 3; ++k) {
            const uint16_t i = r.u16(polys_at + 36 * size_t(poly) + 2 * k);
            if (i >= v) return false;
            c[k] = vertex(i);
        }
        return true;
    };
    std::vector<int> seen(p, 0);
    struct Constraint {
        Plane plane;
        bool front;
    };
    std::vector<Constraint> above;
    std::vector<int> visited(n, 0);
    std::string error;
    auto node_plane = [&](uint32_t i) {
        const size_t a = nodes_at + 44 * size_t(i);
        return Plane{{r.f32(a), r.f32(a + 4), r.f32(a + 8)}, r.f32(a + 12)};
    };
    // Depth-first, carrying the planes above and the side taken at each.
    auto walk = [&](auto&& self, int32_t i, int32_t parent) -> void {
        if (!error.empty()) return;
        // A child must have a higher index than its parent, as build makes it, which also rules
        // out loops. Parent -1 admits 0 as the root.
        if (i <= parent || uint32_t(i) >= n) {
            error = "node " + std::to_string(parent) + " has child " + std::to_string(i);
            return;
        }
        if (visited[size_t(i)]++) {
            error = "node " + std::to_string(i) + " reached twice";
            return;
        }
        const size_t a = nodes_at + 44 * size_t(i);
        const Plane plane = node_plane(uint32_t(i));
        const double len = length(plane.n);
        if (std::fabs(len - 1.0) > 1e-3) {
            error = "node " + std::to_string(i) + " plane normal not unit";
            return;
        }
        const int16_t back = int16_t(r.u16(a + 16)), front = int16_t(r.u16(a + 18));
        const uint32_t runs[2][2] = {{r.u16(a + 22), r.u16(a + 20)}, {r.u16(a + 26), r.u16(a + 24)}};
        for (int side = 0; side < 2; ++side) {
            const auto [first, count] = std::pair{runs[side][0], runs[side][1]};
            if (first + count > p) {
                error = "node " + std::to_string(i) + " run past the polygons";
                return;
            }
            for (uint32_t q = first; q < first + count; ++q) {
                Vec3 c[3];
                if (seen[q]++ || !corners(q, c)) {
                    error = "polygon " + std::to_string(q) + " in two runs or with a bad corner";
                    return;
                }
                for (const Vec3& x : c)
                    if (std::fabs(plane.at(x)) > CHECK_SLACK) {
                        error = "polygon " + std::to_string(q) + " off the plane of node " + std::to_string(i);
                        return;
                    }
                const Vec3 normal = cross(c[1] - c[0], c[2] - c[0]);
                // Polygons of up to 0.001 in area skip the facing test, because rounding to float
                // can upset the normal of so small a triangle.
                if (length(normal) * 0.5 > 10 * MIN_AREA && (dot(normal, plane.n) > 0) != (side == 0)) {
                    error = "polygon " + std::to_string(q) + " faces the wrong side of node " + std::to_string(i);
                    return;
                }
                for (const Constraint& k : above)
                    for (const Vec3& x : c) {
                        const double d = k.plane.at(x);
                        // A corner in the front subtree may be at most 0.02 behind the plane, and
                        // the reverse for the back. The slack is wider than ON_PLANE because
                        // corners that near were left uncut and then rounded to float.
                        if (k.front ? d < -CHECK_SLACK : d > CHECK_SLACK) {
                            error = "polygon " + std::to_string(q) + " on the wrong side of a plane above node " +
                                    std::to_string(i);
                            return;
                        }
                    }
            }
        }
        for (const auto& [child, is_front] : {std::pair{front, true}, std::pair{back, false}}) {
            if (child == -1) continue;
            // above holds the planes on the path to the child, so the entry must come off again
            // before the other child is walked.
            above.push_back({plane, is_front});
            self(self, child, i);
            above.pop_back();
        }
    };
    if (n > 0) walk(walk, 0, -1);
    if (!error.empty()) return error;
    // Also catches a block with polygons but no nodes, where the walk does not run.
    for (uint32_t q = 0; q < p; ++q)
        if (!seen[q]) return "polygon " + std::to_string(q) + " in no run";
    return "";
}

Scene one_wall_room(Vec3 room_min, Vec3 room_max, Vec3 block_min, Vec3 block_max) {
    Scene s;
    // Negative colours are not texture indices, so this scene compiles with an empty texture list.
    s.add_room(room_min, room_max, -2, -3, -4);
    s.add_box(block_min, block_max, -5);
    return s;
}

Scene pillar_room(Vec3 room_min, Vec3 room_max, double x, double y, double half_width, double height) {
    // The pillar is centred on (x, y) and its height is measured from the room's floor.
    return one_wall_room(room_min, room_max, {x - half_width, y - half_width, room_min.z},
                         {x + half_width, y + half_width, room_min.z + height});
}

Scene sample_room(size_t n) {
    Scene s;
    const int16_t floor = s.texture("TILES"), wall = s.texture("BRICKS"), ceiling = s.texture("NOISE"),
                  ramp = s.texture("STRIPES");
    const double size = 4000, height = 300;
    s.add_room({0, 0, 0}, {size, size, height}, floor, wall, ceiling,
               {{Wall::MinX, size / 2, 120, 200}, {Wall::MaxY, size / 3, 120, 200}});
    s.add_ramp(200, 400, 200, 800, 0, 150, ramp);
    // Pillars on a staggered grid fill the rest.
    const size_t base = s.triangles.size();
    // Room and ramp come to 26 triangles and a pillar to 12, so n is approached from below: n =
    // 1000 gives 974 / 12 = 81 pillars and 998 triangles. For n up to 26 no pillar is made and the
    // 26 remain.
    s.add_pillar_grid(
        n > base ? (n - base) / 12 : 0, 800, size - 1000, 0.3,
        [&](size_t row, size_t col) { return height * (0.3 + 0.1 * double((row + col) % 5)); },
        [&](size_t, size_t) { return wall; });
    return s;
}

}  // namespace datakit
