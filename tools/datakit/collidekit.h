// Seeds of the collide fuzz target: compiled rooms with segments and boxes that hit, slide
// and miss.
#pragma once

#include <string>

namespace datakit {

bool write_collide_seeds(const std::string& dir);

}  // namespace datakit
