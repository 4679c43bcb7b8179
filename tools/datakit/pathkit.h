// Keyed paths for the command file: a count of keys, then keys of 40 bytes (time, point,
// in-tangent, out-tangent) whose tangents come from the game's own spline helpers; and the
// demo's paths and the points its aliens head for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datakit/bytes.h"

namespace datakit {

struct PathKeyDesc {
    int32_t time = 0;  // rising from key to key
    float point[3] = {};
};

// A path through the keys.  closed: the last key repeats the first and the tangents run on
// round the loop; otherwise the ends are their own neighbours.
Bytes path_block(const std::vector<PathKeyDesc>& keys, bool closed);

// The patrol loop round PLAZA's pillars, closed, at a grunt's walking pace.
std::vector<PathKeyDesc> demo_patrol_loop();

struct PointDesc {
    int32_t number = 0;
    float point[3] = {};
};
// PLAZA's cover markers and TOWER's roam points (numbered from 1).
std::vector<PointDesc> demo_cover_markers();
std::vector<PointDesc> demo_roam_points();

}  // namespace datakit
