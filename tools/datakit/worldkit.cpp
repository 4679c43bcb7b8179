/*
 * Supplies a small set of materials and scenes, writes them as seed files and demo data, and runs
 * the world commands of the tool. Scenes are compiled by compile_geometry into blocks, which go
 * out alone or inside an overlay file. sample_materials feeds the seeds, the demo's level and the
 * "materials" command, so a change there reaches all three.
 */
#include "datakit/worldkit.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "datakit/resources.h"
#include "datakit/textures.h"

namespace datakit {

namespace {

// A small room with a door, a ramp and a flat-coloured box, for the seeds.
Scene small_scene() {
    Scene s;
    // These names match entries of sample_materials.
    const int16_t floor = s.texture("TILES"), wall = s.texture("BRICKS");
    s.add_room({0, 0, 0}, {200, 160, 80}, floor, wall, s.texture("NOISE"), {{Wall::MinY, 100, 40, 60}});
    s.add_ramp(20, 60, 20, 100, 0, 30, s.texture("STRIPES"));
    s.add_box({120, 80, 0}, {150, 110, 40}, -70);
    return s;
}

}  // namespace

std::vector<MtiEntry> sample_materials() {
    std::vector<Bytes> water;
    // Four frames, each moved by 2 of the stripes' period of 8. A fifth would equal the first, so
    // the animation repeats without a jump.
    for (int k = 0; k < 4; ++k) water.push_back(stripes_texture(32, 32, 8, 2 * k, 150, 160));
    return {
        demo_surface(plain_material("TILES", 64, 64, tiles_texture(64, 64, 16, 96))),
        demo_surface(plain_material("BRICKS", 64, 64, bricks_texture(64, 64, 80))),
        demo_surface(plain_material("NOISE", 64, 64, noise_texture(64, 64, 11, 112))),
        demo_surface(animated_material("STRIPES", 32, 32, water)),
        flat_material("BLACK", 0),
    };
}

bool write_world_seeds(const std::string& dir) {
    bool ok = true;
    auto put = [&](const std::string& name, const Bytes& data) { ok = write_file(dir + "/" + name, data) && ok; };
    put("mti/sample", material_list_body("SAMPLE.MTI", sample_materials()));
    put("mti/wide", material_list_body("WIDE.MTI", {plain_material("SKY", 300, 20, noise_texture(300, 20, 5, 64))}));
    put("mti/empty", material_list_body("EMPTY.MTI", {}));
    const Bytes room = compile_geometry(small_scene());
    put("geometry/room", room);
    // Declared outside the block because the overlay below stores it too.
    Bytes box_only;
    {
        Scene s;
        s.add_box({0, 0, 0}, {10, 10, 10}, -3);
        box_only = compile_geometry(s);
    }
    put("geometry/box", box_only);
    // The last entry is three plain bytes instead of compiled geometry.
    put("mto/rooms", overlay_file("LEVEL1O.MTO", {{"ROOM", room}, {"BOX", box_only}, {"ROOMXXXX", {1, 2, 3}}}));
    put("mto/empty", overlay_file("LEVEL1O.MTO", {}));
    return ok;
}

bool write_demo_materials(const std::string& dir) {
    return write_material_list(dir + "/RUDERUZA/LEVEL1/LEVEL1S.MTI", sample_materials());
}

// Returns 0 on success, 1 when the work fails and -1 when the command or its number of arguments
// does not match.
int run_world_command(const std::vector<std::string>& args) {
    if (args.empty()) return -1;
    const std::string& command = args[0];
    if (command == "room" && (args.size() == 2 || args.size() == 3)) {
        // The default is 2000 triangles. std::stoul throws when the argument does not start with a
        // number.
        const size_t triangles = args.size() == 3 ? size_t(std::stoul(args[2])) : 2000;
        CompileStats stats;
        const Bytes block = compile_geometry(sample_room(triangles), &stats);
        std::printf("%zu nodes, %zu polygons, %zu vertices, %zu splits\n", stats.nodes, stats.polygons,
                    stats.vertices, stats.splits);
        return write_file(args[1], block) ? 0 : 1;
    }
    if (command == "check" && args.size() == 2) {
        std::ifstream in(args[1], std::ios::binary);
        if (!in) return 1;
        // The extra parentheses make this a variable; without them it would declare a function.
        const Bytes block((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // An empty message means that the check found nothing wrong.
        const std::string error = check_geometry(block);
        std::printf("%s\n", error.empty() ? "sound" : error.c_str());
        return error.empty() ? 0 : 1;
    }
    if (command == "materials" && args.size() == 2) return write_material_list(args[1], sample_materials()) ? 0 : 1;
    return -1;
}

}  // namespace datakit
