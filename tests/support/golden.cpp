/*
 * Turns the current contents of view_buffer into something a test can compare or a person can look
 * at. A check copies a rectangle into text and compares it whole with the expected rows. Only on a
 * mismatch does it build a row-by-row report and save the full view as a picture, whose path ends
 * the message. The hash and the picture cover the full view, read row by row.
 */
#include "support/golden.h"

#include <png.h>

#include <cstdio>
#include <filesystem>

#include "platform/display.h"

namespace {

// Tests move into temporary folders; failures are kept where the test program started.
const std::filesystem::path output_dir = std::filesystem::current_path() / "golden-failures";

// For example, 10 gives digits[9], which is 'A', 35 gives 'Z' and 36 gives '#'.
char pixel_char(uint8_t p) {
    static const char digits[] = "123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    if (p == 0) return '.';
    return p <= 35 ? digits[p - 1] : '#';
}

std::string test_name() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "view";
    // Parameterised tests have slashes in their names, which would turn the file name into a path
    // through folders that do not exist.
    for (char& c : name)
        if (c == '/') c = '_';
    return name;
}

}  // namespace

std::vector<std::string> view_text(int x, int y, int width, int height) {
    std::vector<std::string> rows;
    for (int r = 0; r < height; ++r) {
        std::string row;
        // Nothing is clipped here: the caller keeps the rectangle inside the view, and view_buffer
        // must already be set.
        for (int c = 0; c < width; ++c) row += pixel_char(view_buffer[(y + r) * VIEW_WIDTH + x + c]);
        rows.push_back(row);
    }
    return rows;
}

::testing::AssertionResult view_matches(int x, int y, const std::vector<std::string>& expected) {
    // The first string sets the width for every row, so a string of another length never matches.
    // An empty list matches.
    const int width = expected.empty() ? 0 : int(expected[0].size());
    const std::vector<std::string> got = view_text(x, y, width, int(expected.size()));
    if (got == expected) return ::testing::AssertionSuccess();
    std::string text = "view at (" + std::to_string(x) + ", " + std::to_string(y) + ")\n";
    for (size_t r = 0; r < expected.size(); ++r)
        text += "  expected " + expected[r] + "   got " + got[r] + (expected[r] == got[r] ? "\n" : "  <\n");
    text += "view written to " + write_view_png(test_name());
    return ::testing::AssertionFailure() << text;
}

uint64_t view_hash() {
    uint64_t h = 1469598103934665603ull;
    for (int i = 0; i < VIEW_WIDTH * VIEW_HEIGHT; ++i) {
        h ^= view_buffer[i];
        h *= 1099511628211ull;
    }
    return h;
}

std::string write_view_png(const std::string& name) {
    std::error_code ec;
    // An error is not reported here; opening the file then fails and the returned text says so.
    std::filesystem::create_directories(output_dir, ec);
    return write_view_png_at((output_dir / (name + ".png")).string());
}

std::string write_view_png_at(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return path + " (could not be written)";
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports a later write error by jumping back to this setjmp, so one branch cleans up
    // for set-up and write failures alike.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return path + " (could not be written)";
    }
    // With an all-black palette the pixel value itself becomes the grey level: 200 is written as
    // (200, 200, 200).
    bool black = true;
    for (const auto& e : palette_shadow) black = black && !e[0] && !e[1] && !e[2];
    png_init_io(png, f);
    png_set_IHDR(png, info, VIEW_WIDTH, VIEW_HEIGHT, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(size_t(VIEW_WIDTH) * 3);
    for (int y = 0; y < VIEW_HEIGHT; ++y) {
        for (int x = 0; x < VIEW_WIDTH; ++x) {
            const uint8_t p = view_buffer[y * VIEW_WIDTH + x];
            // The palette entry is read backwards, byte 2 first, because PNG wants red, green,
            // blue.
            for (int c = 0; c < 3; ++c) row[size_t(x) * 3 + c] = black ? p : palette_shadow[p][2 - c];
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return path;
}
