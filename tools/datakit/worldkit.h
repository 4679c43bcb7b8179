// What the data kit makes of material lists and geometry: fuzz seeds, the demo level's
// materials, and the commands that write them.
#pragma once

#include <string>
#include <vector>

#include "datakit/geometry.h"
#include "datakit/materials.h"

namespace datakit {

// The procedural textures of the demo and the sample rooms, named as sample_room names them.
std::vector<MtiEntry> sample_materials();
// Seeds for the mti, mto and geometry fuzz targets under dir; false when one cannot be written.
bool write_world_seeds(const std::string& dir);
// The demo level's material list under the data folder dir; false when it cannot be written.
bool write_demo_materials(const std::string& dir);
// The commands: "room FILE [TRIANGLES]" writes a compiled sample room as a geometry block,
// "check FILE" checks one, "materials FILE" writes the sample material list.  Returns the
// exit code, or -1 when the command is none of these.
int run_world_command(const std::vector<std::string>& args);

}  // namespace datakit
