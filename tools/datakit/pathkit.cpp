#include "datakit/pathkit.h"

#include <stdexcept>

#include "platform/maths.h"

namespace datakit {

namespace {

SplineKey spline_key(const PathKeyDesc& k, int32_t shift) {
    SplineKey s{};
    s.time = k.time + shift;
    for (int i = 0; i < 3; ++i) s.position[i] = k.point[i];
    return s;
}

}  // namespace

Bytes path_block(const std::vector<PathKeyDesc>& keys, bool closed) {
    if (keys.size() < 2) throw std::invalid_argument("a path needs two keys");
    for (size_t k = 1; k < keys.size(); ++k)
        if (keys[k].time <= keys[k - 1].time) throw std::invalid_argument("path key times must rise");
    const size_t n = keys.size();
    std::vector<SplineKey> splines(n);
    for (size_t k = 0; k < n; ++k) splines[k] = spline_key(keys[k], 0);
    if (closed) {
        // Round the loop: the key before the first is the one before the last, a lap earlier.
        const int32_t lap = keys[n - 1].time - keys[0].time;
        for (size_t k = 0; k < n; ++k) {
            const SplineKey previous = k > 0 ? splines[k - 1] : spline_key(keys[n - 2], -lap);
            const SplineKey next = k + 1 < n ? spline_key(keys[k + 1], 0) : spline_key(keys[1], lap);
            spline_tangents(previous, splines[k], next);
        }
    } else {
        spline_tangents_open(int(n), splines.data());
    }
    Bytes out;
    put_u32(out, uint32_t(n));
    for (const SplineKey& s : splines) {
        put_u32(out, uint32_t(s.time));
        for (int i = 0; i < 3; ++i) put_float(out, s.position[i]);
        for (int i = 0; i < 3; ++i) put_float(out, s.in_tangent[i]);
        for (int i = 0; i < 3; ++i) put_float(out, s.out_tangent[i]);
    }
    return out;
}

std::vector<PathKeyDesc> demo_patrol_loop() {
    // Round the block of pillars by PLAZA's south wall, 2.5 clear of them and of the walls,
    // its corners cut so the curve does not swing out; about 0.4 units a tick.
    return {{0, {6.0f, -27.0f, 0.0f}},      {71, {34.5f, -27.0f, 0.0f}},  {82, {37.5f, -30.0f, 0.0f}},
            {93, {37.5f, -34.5f, 0.0f}},    {104, {34.5f, -37.5f, 0.0f}}, {175, {6.0f, -37.5f, 0.0f}},
            {186, {3.0f, -34.5f, 0.0f}},    {197, {3.0f, -30.0f, 0.0f}},  {208, {6.0f, -27.0f, 0.0f}}};
}

std::vector<PointDesc> demo_cover_markers() {
    return {{0, {4.0f, -4.0f, 0.0f}}, {0, {36.0f, -4.0f, 0.0f}}, {0, {36.0f, -36.0f, 0.0f}}};
}

std::vector<PointDesc> demo_roam_points() {
    // Between TOWER's pillars and its ramp, clear of the gap in the floor; the way from the
    // first to the last passes the column.
    return {{1, {-12.0f, 16.0f, 0.0f}}, {2, {-18.75f, 28.75f, 0.0f}}, {3, {-19.0f, 42.0f, 0.0f}},
            {4, {-10.0f, 38.0f, 0.0f}}};
}

}  // namespace datakit
