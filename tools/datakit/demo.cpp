#include "datakit/demo.h"

#include <filesystem>

#include "datakit/cfgfile.h"
#include "datakit/frontkit.h"
#include "datakit/levelkit.h"
#include "datakit/resources.h"
#include "datakit/sprites.h"
#include "datakit/texts.h"
#include "datakit/titlekit.h"
#include "datakit/worldkit.h"
#include "datakit/sounds.h"

namespace datakit {

bool build_demo(const std::string& dir) {
    bool ok = true;
    for (const char* folder : {"MISC", "RUDERUZA", "FALL3D", "STREAM"}) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(dir) / folder, ec);
        ok = ok && !ec;
    }
    // The text and font table: every item the game looks up.
    ok = ok && write_game_text_table(dir + "/MISC/ZULFONT.FTI");
    // A configuration that points the game at this folder; one the player changed stays.
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::path(dir) / "ZUL.CFG", ec))
        ok = ok && write_config_file(dir + "/ZUL.CFG", demo_config(dir));
    // The level sprite bundle with every picture the level start binds.
    ok = ok && write_bundle(dir + "/RUDERUZA/RURIDEZI.BNI", level_bundle_items());
    // The first level's material list.
    ok = ok && write_demo_materials(dir);
    // The sound options screen's bank.
    ok = ok && build_demo_sounds(dir);
    // The first level of a new game, level 7: every file its start reads.
    ok = ok && write_demo_level(dir);
    // The title animation behind the menu and the slide show.
    ok = ok && write_front_pictures(dir);
    // The front end's bundle, the pages between levels, the loading pictures and the files
    // the level start copies in install modes 4 and 5.
    ok = ok && write_front_end_data(dir);
    return ok;
}

}  // namespace datakit
