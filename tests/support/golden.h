// Golden pictures of the view: small expected rectangles written as text, a hash of the
// whole view, and a PNG of the view written beside the test output when a case fails.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// A rectangle of the view as text, a row a string and a character a pixel: '.' for 0,
// '1'..'9' and 'A'..'Z' for 1..35, '#' for anything higher.
std::vector<std::string> view_text(int x, int y, int width, int height);
// The view rectangle at (x, y) against the expected text (its size from the strings); on a
// mismatch the whole view goes to a PNG named after the running test.
::testing::AssertionResult view_matches(int x, int y, const std::vector<std::string>& expected);
// FNV-1a over the 216000 visible bytes.
uint64_t view_hash();
// The view as golden-failures/<name>.png under the folder the tests started in, coloured
// by the shadow palette (a grey ramp while that is all black); returns the path.
std::string write_view_png(const std::string& name);
// The same at path; returns the path.
std::string write_view_png_at(const std::string& path);
