// The demo data set: the folders and files the game reads, made from nothing original.
#pragma once

#include <string>

namespace datakit {

// Builds the data set under dir; false when something cannot be written.
bool build_demo(const std::string& dir);

}  // namespace datakit
