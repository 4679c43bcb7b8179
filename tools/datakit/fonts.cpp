#include "datakit/fonts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace datakit {

namespace {

// ---- the outlines ------------------------------------------------------------------
//
// Units: the baseline is y 0, capitals stand 6 high, small letters 4, descenders reach
// -2.  A glyph is its ink width and strokes separated by "|"; a stroke is a list of points
// "x,y" and arcs "a:cx,cy,rx,ry,from,to" (degrees, counter-clockwise from +x, swept from
// the first angle to the second) joined into one line.

struct Outline {
    char code;
    float width;
    const char* strokes;
};

constexpr Outline OUTLINES[] = {
    {' ', 2.0f, ""},
    {'!', 0.0f, "0,6 0,1.8|0,0.1 0,0.2"},
    {'"', 1.4f, "0,6 0,4.6|1.4,6 1.4,4.6"},
    {'#', 4.6f, "1.3,0 1.9,6|2.9,0 3.5,6|0,2 4.2,2|0.4,4 4.6,4"},
    {'$', 4.0f, "a:2,4.5,1.9,1.4,20,270 a:2,1.6,2,1.6,90,-160|2,6.8 2,-0.8"},
    {'%', 5.0f, "0,0 5,6|a:1,5,0.9,1,0,360|a:4,1,0.9,1,0,360"},
    {'&', 4.4f, "4.4,0 1,4.4 a:1.9,5,1,1,215,-35 0.5,1.7 a:1.9,1.4,1.5,1.4,160,320 4,2.6"},
    {'\'', 0.0f, "0,6 0,4.6"},
    {'(', 1.6f, "a:2,3,2,3.6,120,240"},
    {')', 1.6f, "a:-0.4,3,2,3.6,60,-60"},
    {'*', 3.6f, "1.8,6 1.8,2.6|0.2,5.2 3.4,3.4|0.2,3.4 3.4,5.2"},
    {'+', 4.0f, "2,0.8 2,4.8|0,2.8 4,2.8"},
    {',', 0.6f, "0.6,0.4 0.6,0.2 0,-1.2"},
    {'-', 2.6f, "0,2.6 2.6,2.6"},
    {'.', 0.0f, "0,0.1 0,0.2"},
    {'/', 3.0f, "0,-0.6 3,6.4"},
    {'0', 4.0f, "a:2,3,2,3,0,360"},
    {'1', 2.8f, "0,4.8 1.4,6 1.4,0|0,0 2.8,0"},
    {'2', 4.0f, "a:2,4.3,1.9,1.7,160,-30 0,0 4,0"},
    {'3', 4.0f, "a:2,4.5,1.8,1.5,150,-90|a:2,1.5,2,1.5,90,-150"},
    {'4', 4.0f, "3,0 3,6 0,1.5 4,1.5"},
    {'5', 4.0f, "3.8,6 0.4,6 0.2,3.4 a:2,1.9,2,1.9,130,-150"},
    {'6', 4.0f, "a:2,1.9,1.9,1.9,0,360|0.1,1.9 0.1,3.5 a:2.2,3.5,2.1,2.5,180,60"},
    {'7', 4.0f, "0,6 4,6 1.5,0"},
    {'8', 4.0f, "a:2,4.5,1.6,1.5,0,360|a:2,1.5,2,1.5,0,360"},
    {'9', 4.0f, "a:2,4.1,1.9,1.9,0,360|3.9,4.1 3.9,2.5 a:1.8,2.5,2.1,2.5,0,-120"},
    {':', 0.0f, "0,0.1 0,0.2|0,3.6 0,3.7"},
    {';', 0.6f, "0.6,3.6 0.6,3.7|0.6,0.4 0.6,0.2 0,-1.2"},
    {'<', 3.6f, "3.6,5 0,2.8 3.6,0.6"},
    {'=', 4.0f, "0,1.8 4,1.8|0,3.8 4,3.8"},
    {'>', 3.6f, "0,5 3.6,2.8 0,0.6"},
    {'?', 3.6f, "a:1.8,4.4,1.8,1.6,160,-60 1.8,2.2 1.8,1.6|1.8,0.1 1.8,0.2"},
    {'@', 5.4f, "a:2.7,2.6,1,1.2,0,360|3.7,3.8 3.7,1.8 a:4.5,1.8,0.8,0.8,180,360 a:2.7,2.7,2.6,3,0,300"},
    {'A', 4.4f, "0,0 2.2,6 4.4,0|0.7,2 3.7,2"},
    {'B', 4.0f, "0,0 0,6 2.6,6 a:2.6,4.5,1.3,1.5,90,-90 0,3|2.6,3 a:2.6,1.5,1.4,1.5,90,-90 0,0"},
    {'C', 4.0f, "a:2.2,3,2.2,3,50,310"},
    {'D', 4.2f, "0,0 0,6 1.6,6 a:1.6,3,2.6,3,90,-90 0,0"},
    {'E', 3.5f, "3.5,6 0,6 0,0 3.5,0|0,3 2.8,3"},
    {'F', 3.5f, "3.5,6 0,6 0,0|0,3 2.8,3"},
    {'G', 4.2f, "a:2.2,3,2.2,3,50,340 4.2,3 2.4,3"},
    {'H', 4.0f, "0,0 0,6|4,0 4,6|0,3 4,3"},
    {'I', 2.0f, "0,0 2,0|1,0 1,6|0,6 2,6"},
    {'J', 3.0f, "3,6 3,1.5 a:1.5,1.5,1.5,1.5,0,-180"},
    {'K', 4.0f, "0,0 0,6|4,6 0,2|1.3,3.2 4,0"},
    {'L', 3.5f, "0,6 0,0 3.5,0"},
    {'M', 5.0f, "0,0 0,6 2.5,2 5,6 5,0"},
    {'N', 4.0f, "0,0 0,6 4,0 4,6"},
    {'O', 4.4f, "a:2.2,3,2.2,3,0,360"},
    {'P', 4.0f, "0,0 0,6 2.5,6 a:2.5,4.5,1.5,1.5,90,-90 0,3"},
    {'Q', 4.4f, "a:2.2,3,2.2,3,0,360|2.6,1.4 4.4,-0.4"},
    {'R', 4.0f, "0,0 0,6 2.5,6 a:2.5,4.5,1.5,1.5,90,-90 0,3|2.2,3 4,0"},
    {'S', 4.0f, "a:2,4.5,1.9,1.5,20,270 a:2,1.5,2,1.5,90,-160"},
    {'T', 4.4f, "0,6 4.4,6|2.2,6 2.2,0"},
    {'U', 4.0f, "0,6 0,1.8 a:2,1.8,2,1.8,180,360 4,6"},
    {'V', 4.4f, "0,6 2.2,0 4.4,6"},
    {'W', 6.0f, "0,6 1.5,0 3,4.5 4.5,0 6,6"},
    {'X', 4.2f, "0,0 4.2,6|0,6 4.2,0"},
    {'Y', 4.4f, "0,6 2.2,3 4.4,6|2.2,3 2.2,0"},
    {'Z', 4.0f, "0,6 4,6 0,0 4,0"},
    {'[', 1.6f, "1.6,6.6 0,6.6 0,-1 1.6,-1"},
    {'\\', 3.0f, "0,6.4 3,-0.6"},
    {']', 1.6f, "0,6.6 1.6,6.6 1.6,-1 0,-1"},
    {'^', 3.6f, "0,3.8 1.8,6 3.6,3.8"},
    {'_', 4.0f, "0,-1.4 4,-1.4"},
    {'`', 1.2f, "0,6 1.2,5"},
    {'a', 3.5f, "a:1.75,2,1.75,2,0,360|3.5,4 3.5,0"},
    {'b', 3.5f, "0,6 0,0|a:1.75,2,1.75,2,0,360"},
    {'c', 3.4f, "a:2,2,2,2,45,315"},
    {'d', 3.5f, "3.5,6 3.5,0|a:1.75,2,1.75,2,0,360"},
    {'e', 3.6f, "0,2 3.6,2 a:1.8,2,1.8,2,0,320"},
    {'f', 2.6f, "1,0 1,4.8 a:2.2,4.8,1.2,1.2,180,30|0,4 2.4,4"},
    {'g', 3.5f, "a:1.75,2,1.75,2,0,360|3.5,4 3.5,-0.5 a:1.75,-0.5,1.75,1.5,0,-160"},
    {'h', 3.5f, "0,6 0,0|0,2.2 a:1.75,2.2,1.75,1.8,180,0 3.5,0"},
    {'i', 0.0f, "0,0 0,4|0,5.5 0,5.6"},
    {'j', 1.5f, "1.5,4 1.5,-0.8 a:0.75,-0.8,0.75,1.2,0,-180|1.5,5.5 1.5,5.6"},
    {'k', 3.2f, "0,6 0,0|3.2,4 0,1.4|1.2,2.2 3.2,0"},
    {'l', 0.0f, "0,6 0,0"},
    {'m', 5.6f, "0,4 0,0|0,2.6 a:1.4,2.6,1.4,1.4,180,0 2.8,0|2.8,2.6 a:4.2,2.6,1.4,1.4,180,0 5.6,0"},
    {'n', 3.5f, "0,4 0,0|0,2.2 a:1.75,2.2,1.75,1.8,180,0 3.5,0"},
    {'o', 3.6f, "a:1.8,2,1.8,2,0,360"},
    {'p', 3.5f, "0,4 0,-2|a:1.75,2,1.75,2,0,360"},
    {'q', 3.5f, "3.5,4 3.5,-2|a:1.75,2,1.75,2,0,360"},
    {'r', 2.8f, "0,4 0,0|0,2 a:2,2,2,2,180,60"},
    {'s', 3.2f, "a:1.6,3,1.5,1,30,270 a:1.6,1,1.6,1,90,-150"},
    {'t', 2.6f, "1,5.5 1,0.8 a:2,0.8,1,0.8,180,300|0,4 2.4,4"},
    {'u', 3.5f, "0,4 0,1.8 a:1.75,1.8,1.75,1.8,180,360|3.5,4 3.5,0"},
    {'v', 3.6f, "0,4 1.8,0 3.6,4"},
    {'w', 5.6f, "0,4 1.4,0 2.8,3 4.2,0 5.6,4"},
    {'x', 3.4f, "0,4 3.4,0|0,0 3.4,4"},
    {'y', 3.6f, "0,4 1.8,0|3.6,4 1.8,0 0.9,-2"},
    {'z', 3.4f, "0,4 3.4,4 0,0 3.4,0"},
    {'{', 2.2f, "2.2,6.6 1.1,6.1 1.1,3.4 0,2.8 1.1,2.2 1.1,-0.5 2.2,-1"},
    {'|', 0.0f, "0,6.6 0,-1.2"},
    {'}', 2.2f, "0,6.6 1.1,6.1 1.1,3.4 2.2,2.8 1.1,2.2 1.1,-0.5 0,-1"},
    {'~', 4.0f, "a:1,2.8,1,0.6,180,0 a:3,2.8,1,0.6,180,360"},
    // The capitals with umlauts that German keyboards print on their keys.
    {'\xC4', 4.4f, "0,0 2.2,6 4.4,0|0.7,2 3.7,2|1.2,7.4 1.2,7.5|3.2,7.4 3.2,7.5"},
    {'\xD6', 4.4f, "a:2.2,3,2.2,3,0,360|1.2,7.4 1.2,7.5|3.2,7.4 3.2,7.5"},
    {'\xDC', 4.0f, "0,6 0,1.8 a:2,1.8,2,1.8,180,360 4,6|1.0,7.4 1.0,7.5|3.0,7.4 3.0,7.5"},
};

struct Point {
    float x, y;
};
using Stroke = std::vector<Point>;

std::vector<float> numbers(const std::string& text) {
    std::vector<float> out;
    const char* p = text.c_str();
    while (*p) {
        char* end = nullptr;
        out.push_back(std::strtof(p, &end));
        if (end == p) throw std::invalid_argument("bad outline: " + text);
        p = end;
        if (*p == ',') ++p;
    }
    return out;
}

void add_arc(Stroke& s, const std::vector<float>& a) {
    if (a.size() != 6) throw std::invalid_argument("an arc takes six numbers");
    const float sweep = a[5] - a[4];
    const int steps = std::max(2, int(std::fabs(sweep) / 12.0f));
    for (int i = 0; i <= steps; ++i) {
        const float angle = (a[4] + sweep * float(i) / float(steps)) * 3.14159265f / 180.0f;
        s.push_back({a[0] + a[2] * std::cos(angle), a[1] + a[3] * std::sin(angle)});
    }
}

std::vector<Stroke> parse_strokes(const std::string& text) {
    std::vector<Stroke> strokes;
    size_t start = 0;
    while (start <= text.size() && !text.empty()) {
        size_t bar = text.find('|', start);
        if (bar == std::string::npos) bar = text.size();
        Stroke s;
        const std::string part = text.substr(start, bar - start);
        size_t t = 0;
        while (t < part.size()) {
            size_t space = part.find(' ', t);
            if (space == std::string::npos) space = part.size();
            const std::string token = part.substr(t, space - t);
            if (token.rfind("a:", 0) == 0) {
                add_arc(s, numbers(token.substr(2)));
            } else if (!token.empty()) {
                const std::vector<float> xy = numbers(token);
                if (xy.size() != 2) throw std::invalid_argument("a point takes two numbers");
                s.push_back({xy[0], xy[1]});
            }
            t = space + 1;
        }
        if (!s.empty()) strokes.push_back(s);
        start = bar + 1;
    }
    return strokes;
}

float distance_to_segment(Point p, Point a, Point b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len = dx * dx + dy * dy;
    float t = len > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len : 0;
    t = std::clamp(t, 0.0f, 1.0f);
    const float ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
    return std::sqrt(ex * ex + ey * ey);
}

float distance_to_strokes(Point p, const std::vector<Stroke>& strokes) {
    float best = 1e9f;
    for (const Stroke& s : strokes) {
        if (s.size() == 1) best = std::min(best, distance_to_segment(p, s[0], s[0]));
        for (size_t i = 1; i < s.size(); ++i) best = std::min(best, distance_to_segment(p, s[i - 1], s[i]));
    }
    return best;
}

// How a font is drawn from the outlines, in pixels.
struct FontStyle {
    float scale;   // pixels per unit
    float radius;  // half the stroke width
    int gap;       // empty columns after each glyph
    float outline; // width of a dark border around the strokes (0: none)
};

constexpr int SAMPLES = 4;

// Coverage (0-1) of every pixel of a glyph, and its distance field for the border, on
// a grid with the baseline at row `above`.
struct Raster {
    int above, below, width;
    std::vector<float> cover;
    std::vector<float> near_border;  // 1 where the border falls
};

Raster rasterise(const Outline& o, const FontStyle& st) {
    const std::vector<Stroke> strokes = parse_strokes(o.strokes);
    const float pad = st.radius + st.outline;
    Raster r;
    r.width = int(std::ceil(o.width * st.scale + 2 * pad)) + st.gap;
    // Room from the descender to above the capitals; empty rows are cut away afterwards.
    const int top = int(std::ceil(7.0f * st.scale + 2 * pad)) + 1;
    const int bottom = int(std::ceil(2.0f * st.scale + 2 * pad)) + 1;
    const int rows = top + bottom;
    std::vector<float> cover(size_t(rows * r.width)), border(size_t(rows * r.width));
    for (int j = 0; j < rows; ++j) {
        for (int c = 0; c < r.width; ++c) {
            int inside = 0, rim = 0;
            for (int sy = 0; sy < SAMPLES; ++sy) {
                for (int sx = 0; sx < SAMPLES; ++sx) {
                    // Pixel space: x right from the glyph's left, y up from the baseline.
                    const float px = float(c) + (float(sx) + 0.5f) / SAMPLES;
                    const float py = float(top - j) - (float(sy) + 0.5f) / SAMPLES;
                    // The strokes' lowest edge lies on the bottom of the baseline row.
                    const Point unit = {(px - pad) / st.scale, (py + 1.0f - st.radius) / st.scale};
                    const float d = distance_to_strokes(unit, strokes) * st.scale;
                    if (d <= st.radius) inside++;
                    else if (d <= st.radius + st.outline) rim++;
                }
            }
            cover[size_t(j * r.width + c)] = float(inside) / float(SAMPLES * SAMPLES);
            border[size_t(j * r.width + c)] = float(rim) / float(SAMPLES * SAMPLES);
        }
    }
    // Cut the empty rows above and below the ink; a glyph without ink keeps one row.
    auto ink_row = [&](int j) {
        for (int c = 0; c < r.width; ++c)
            if (cover[size_t(j * r.width + c)] > 0 || border[size_t(j * r.width + c)] > 0) return true;
        return false;
    };
    int first = 0, last = rows - 1;
    while (first < top && !ink_row(first)) first++;
    while (last > top && !ink_row(last)) last--;
    if (first > last) first = last = top;
    r.above = top - first;
    r.below = last - top;
    for (int j = first; j <= last; ++j) {
        r.cover.insert(r.cover.end(), cover.begin() + j * r.width, cover.begin() + (j + 1) * r.width);
        r.near_border.insert(r.near_border.end(), border.begin() + j * r.width, border.begin() + (j + 1) * r.width);
    }
    return r;
}

// ---- key names ---------------------------------------------------------------------
//
// The key-name glyphs are framed labels in a 3x5 lettering of their own.

// Five rows of three bits each, written as the rows' values (bit 2 the left column).
struct Micro {
    char c;
    uint8_t rows[5];
};

constexpr Micro MICRO_FONT[] = {
    {'A', {2, 5, 7, 5, 5}}, {'B', {6, 5, 6, 5, 6}}, {'C', {3, 4, 4, 4, 3}}, {'D', {6, 5, 5, 5, 6}},
    {'E', {7, 4, 6, 4, 7}}, {'F', {7, 4, 6, 4, 4}}, {'G', {3, 4, 5, 5, 3}}, {'H', {5, 5, 7, 5, 5}},
    {'I', {7, 2, 2, 2, 7}}, {'K', {5, 5, 6, 5, 5}}, {'L', {4, 4, 4, 4, 7}}, {'M', {5, 7, 7, 5, 5}},
    {'N', {6, 5, 5, 5, 5}}, {'O', {2, 5, 5, 5, 2}}, {'P', {6, 5, 6, 4, 4}}, {'R', {6, 5, 6, 5, 5}},
    {'S', {3, 4, 2, 1, 6}}, {'T', {7, 2, 2, 2, 2}}, {'U', {5, 5, 5, 5, 7}}, {'X', {5, 5, 2, 5, 5}},
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {6, 1, 2, 4, 7}}, {'3', {6, 1, 2, 1, 6}},
    {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 6, 1, 6}}, {'6', {3, 4, 7, 5, 7}}, {'7', {7, 1, 1, 2, 2}},
    {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 6}}, {'+', {0, 2, 7, 2, 0}}, {'-', {0, 0, 7, 0, 0}},
    {'.', {0, 0, 0, 0, 2}}, {'/', {1, 1, 2, 4, 4}},
    // Arrows.
    {'^', {2, 7, 2, 2, 2}}, {'v', {2, 2, 2, 7, 2}}, {'<', {0, 4, 7, 4, 0}}, {'>', {0, 1, 7, 1, 0}},
};

const Micro* micro_of(char c) {
    for (const Micro& m : MICRO_FONT)
        if (m.c == c) return &m;
    return nullptr;
}

struct KeyName {
    int code;
    const char* label;
};

// Glyph codes of the key set-up screen's labels and the key each one names.
constexpr KeyName KEY_NAMES[] = {
    {0x01, "ESC"}, {0x02, "BKSP"}, {0x03, "TAB"}, {0x04, "ENT"}, {0x05, "CTRL"}, {0x06, "SHFT"},
    {0x07, "ALT"}, {0x08, "SPC"}, {0x09, "CAPS"}, {0x0A, "F1"}, {0x0B, "F2"}, {0x0C, "F3"},
    {0x0D, "F4"}, {0x0E, "F5"}, {0x0F, "F6"}, {0x10, "F7"}, {0x11, "F8"}, {0x12, "F9"},
    {0x13, "F10"}, {0x14, "NUM"}, {0x15, "SCRL"}, {0x16, "KP7"}, {0x17, "KP8"}, {0x18, "KP9"},
    {0x19, "KP-"}, {0x1A, "KP4"}, {0x1B, "KP5"}, {0x1C, "KP6"}, {0x1D, "KP+"}, {0x1E, "KP1"},
    {0x1F, "KP2"}, {0x80, "KP3"}, {0x81, "KP0"}, {0x82, "KP."}, {0x83, "F11"}, {0x84, "F12"},
    {0x85, "KPEN"}, {0x86, "PRT"}, {0x87, "KP/"}, {0x88, "HOME"}, {0x89, "^"}, {0x8A, "PGUP"},
    {0x8B, "<"}, {0x8C, ">"}, {0x8D, "END"}, {0x8E, "v"}, {0x8F, "PGDN"}, {0x90, "INS"},
    {0x91, "DEL"}, {0x92, "EXT"},
};

constexpr uint8_t KEY_FRAME_COLOUR = 10;

FontGlyph key_name_glyph(const KeyName& k) {
    const int letters = int(std::string(k.label).size());
    const int inner = letters * 4 - 1;
    const int width = inner + 4 + 1;  // frame, a column of room each side, then the gap
    const int rows = 9;               // frame, room, five rows of letters, room, frame
    FontGlyph g{k.code, 8, 0, width, Bytes(size_t(width * rows), 0)};
    auto put = [&](int x, int y, uint8_t colour) { g.pixels[size_t(y * width + x)] = colour; };
    const int right = width - 2;
    for (int x = 1; x < right; ++x) {
        put(x, 0, KEY_FRAME_COLOUR);
        put(x, rows - 1, KEY_FRAME_COLOUR);
    }
    for (int y = 1; y < rows - 1; ++y) {
        put(0, y, KEY_FRAME_COLOUR);
        put(right, y, KEY_FRAME_COLOUR);
    }
    for (int i = 0; i < letters; ++i) {
        const Micro* m = micro_of(k.label[i]);
        if (!m) throw std::invalid_argument(std::string("no key-name letter for ") + k.label);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 3; ++x)
                if (m->rows[y] & (4 >> x)) put(2 + 4 * i + x, 2 + y, SMALL_FONT_COLOUR);
    }
    return g;
}

// ---- the fonts ---------------------------------------------------------------------

constexpr FontStyle SMALL_STYLE = {1.45f, 0.72f, 1, 0.0f};
constexpr FontStyle BIG_STYLE = {3.3f, 1.45f, 2, 1.1f};

uint8_t small_colour(float cover) {
    if (cover >= 0.7f) return SMALL_FONT_COLOUR;
    if (cover >= 0.45f) return 13;
    if (cover >= 0.22f) return 10;
    if (cover > 0.05f) return 7;
    return 0;
}

// Gold, lighter towards the top, with a dark border that keeps it readable on pictures.
uint8_t big_colour(float cover, float border, int row, int rows) {
    if (cover >= 0.5f) return uint8_t(BIG_FONT_TOP_COLOUR - (row * 7) / std::max(rows - 1, 1));
    if (cover >= 0.2f) return 54;
    if (cover > 0.0f || border >= 0.25f) return 1;
    return 0;
}

template <typename Colour>
FontGlyph glyph_from(const Outline& o, const FontStyle& st, Colour colour) {
    const Raster r = rasterise(o, st);
    const int rows = r.above + r.below + 1;
    FontGlyph g{static_cast<unsigned char>(o.code), r.above, r.below, r.width, Bytes(r.cover.size())};
    for (int j = 0; j < rows; ++j)
        for (int c = 0; c < r.width; ++c) {
            const size_t i = size_t(j * r.width + c);
            g.pixels[i] = colour(r.cover[i], r.near_border[i], j, rows);
        }
    return g;
}

}  // namespace

Bytes proportional_font(const std::vector<FontGlyph>& glyphs) {
    Bytes offsets(256 * 4, 0), body;
    for (const FontGlyph& g : glyphs) {
        const int rows = std::max(g.above + g.below + 1, 0);
        if (g.code < 0 || g.code > 255 || g.width < 0 || g.width > 255 || g.above < -128 || g.above > 127 ||
            g.below < -128 || g.below > 127 || g.pixels.size() != size_t(g.width * rows))
            throw std::invalid_argument("glyph does not match its size");
        const uint32_t offset = uint32_t(offsets.size() + body.size());
        for (int b = 0; b < 4; ++b) offsets[size_t(g.code * 4 + b)] = uint8_t(offset >> (8 * b));
        put_u8(body, uint8_t(int8_t(g.above)));
        put_u8(body, uint8_t(int8_t(g.below)));
        put_u8(body, uint8_t(g.width));
        put_bytes(body, g.pixels);
    }
    put_bytes(offsets, body);
    return offsets;
}

// The fonts take a while to draw, so each is drawn once.
Bytes font_small() {
    static const Bytes font = [] {
    std::vector<FontGlyph> glyphs;
    for (const Outline& o : OUTLINES)
        glyphs.push_back(glyph_from(o, SMALL_STYLE, [](float cover, float, int, int) { return small_colour(cover); }));
    for (const KeyName& k : KEY_NAMES) glyphs.push_back(key_name_glyph(k));
    return proportional_font(glyphs);
    }();
    return font;
}

Bytes font_big() {
    static const Bytes font = [] {
    std::vector<FontGlyph> glyphs;
    for (const Outline& o : OUTLINES) glyphs.push_back(glyph_from(o, BIG_STYLE, big_colour));
    return proportional_font(glyphs);
    }();
    return font;
}

// F8: the outlines drawn about one pixel to a unit, capitals from row 0 to row 5, so
// descenders use rows 6 and 7.
Bytes font_f8() {
    static const Bytes cached = [] {
    Bytes font(256 * 8, 0);
    constexpr float F8_RADIUS = 0.55f;
    constexpr float F8_WIDE = 1.25f;  // pixels per unit across
    for (const Outline& o : OUTLINES) {
        const std::vector<Stroke> strokes = parse_strokes(o.strokes);
        // Centred in the cell.
        const float left = std::floor((7.0f - o.width * F8_WIDE) / 2.0f);
        for (int row = 0; row < 8; ++row) {
            uint8_t bits = 0;
            for (int col = 0; col < 8; ++col) {
                int inside = 0;
                for (int sy = 0; sy < SAMPLES; ++sy)
                    for (int sx = 0; sx < SAMPLES; ++sx) {
                        // Row 0 at the capitals' top, row 5 on the baseline, 1.2 units a row.
                        const Point unit = {(float(col) + (float(sx) + 0.5f) / SAMPLES - 0.5f - left) / F8_WIDE,
                                            (5.5f - float(row) - (float(sy) + 0.5f) / SAMPLES) * 1.2f};
                        if (distance_to_strokes(unit, strokes) <= F8_RADIUS) inside++;
                    }
                if (inside * 10 >= SAMPLES * SAMPLES * 4) bits |= uint8_t(0x80 >> col);
            }
            font[size_t(static_cast<unsigned char>(o.code) * 8 + row)] = bits;
        }
    }
    return font;
    }();
    return cached;
}

}  // namespace datakit
