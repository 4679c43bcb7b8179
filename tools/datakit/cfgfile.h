// Configuration files as the game writes them: a comment line, an empty line, then one
// "key = value" line per setting.
#pragma once

#include <string>
#include <vector>

namespace datakit {

struct ConfigSetting {
    std::string key;
    std::string value;
};

std::string config_file_text(const std::vector<ConfigSetting>& settings);
bool write_config_file(const std::string& path, const std::vector<ConfigSetting>& settings);

// The demo's configuration: every file from the folder dir (an absolute path when it
// fits the game's 127 characters, else the current folder the game is started in).
std::vector<ConfigSetting> demo_config(const std::string& dir);

}  // namespace datakit
