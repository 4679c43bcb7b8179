// Keyed paths in the command file and the aliens that follow them: a count of keys, then
// keys of 40 bytes (time, point, in-tangent, out-tangent), the curve between two keys a
// cubic Hermite.  A path needs at least two keys inside the file with rising times; any
// other is no path.
#pragma once

#include <cstdint>

#include "aliens/alienrec.h"

constexpr uint32_t PATH_KEY_SIZE = 40;

// The path at address has two or more keys inside the file, their times rising.
bool path_valid(CmdAddr path);
// The time of a valid path's last key.
int32_t path_last_time(CmdAddr path);
// The point of the path at time into out; the length in time units of the key interval
// used, 0 (out unchanged) for no path.
int spline_path_eval(CmdAddr path, float time, float out[3]);
// One frame along the alien's path: the time advanced by the path speed (wrapping, or
// ending a one-shot path), the position on the curve and the heading along it.
void alien_follow_path(AlienRecord* alien);
// The alien put where its path time and offset say.
void alien_place_on_path(AlienRecord* alien);
