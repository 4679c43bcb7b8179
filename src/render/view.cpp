/*
 * Keeps the view's buffer of one byte per pixel and draws into it directly, pixel (x, y) being at
 * y * VIEW_PITCH + x. Drawing needs view_buffer_alloc to have run first. The shading rows have a
 * life of their own in level memory: shade_table_reserve takes them, shade_row hands them out to
 * the remapped lines, and shade_table_forget drops them. For the backdrop, sky_draw turns the
 * camera's angles into a panorama column and row, sky_copy_rows_from splits the rectangle into
 * rows above, inside and below the panorama, and sky_read_panorama keeps each read within the
 * stored pixels. Sky writes are reported to the pixel trace, while lines, boxes and pictures are
 * not.
 */
#include "render/view.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/fatalexit.h"
#include "platform/game_state.h"
#include "platform/maths.h"
#include "platform/memblock.h"
#include "platform/readbin.h"
#include "render/camera_record.h"

uint8_t* view_buffer_block;
uint8_t* shade_table;
int shade_table_rows;
SkyPanorama sky_panorama;
PixelTrace pixel_trace;

// ---- the buffer ----

void view_buffer_alloc() {
    auto* block = static_cast<uint8_t*>(game_alloc(VIEW_BLOCK_BYTES));
    // The guard rows lie directly before and after the visible bytes, so a write that strays by up
    // to one row stays inside this block.
    std::memset(block, VIEW_GUARD_TOP, VIEW_PITCH);
    std::memset(block + VIEW_PITCH + VIEW_BYTES, VIEW_GUARD_BOTTOM, VIEW_PITCH);
    view_buffer_block = block;
    view_buffer = block + VIEW_PITCH;
    view_buffer_created();
    exit_step_register(ExitStep::ViewBuffer, view_buffer_free);
}

void view_buffer_free() {
    // Nothing may draw into game memory that is no longer the view.
    view_buffer = nullptr;
    view_buffer_block = nullptr;
    view_buffer_released();
}

void view_buffer_clear() {
    if (view_buffer) std::memset(view_buffer, 0, VIEW_BYTES);
}

void view_buffer_fill_sky() {
    if (!view_buffer) return;
    std::memset(view_buffer, SKY_COLOUR, VIEW_BYTES);
    trace_pixels(PixelRun::Filled, view_buffer, VIEW_BYTES);
}

// ---- shading rows ----

uint8_t* shade_table_reserve(int rows) {
    rows = std::max(rows, 0);
    // Without this callback shade_table would still point into the level area after that has been
    // emptied.
    level_area_forget_add(shade_table_forget);
    const uint32_t bytes = uint32_t(rows) * SHADE_ROW_BYTES;
    shade_table = static_cast<uint8_t*>(level_alloc(bytes));
    std::memset(shade_table, 0, bytes);
    shade_table_rows = rows;
    return shade_table;
}

void shade_table_forget() {
    shade_table = nullptr;
    shade_table_rows = 0;
}

const uint8_t* shade_row(int index) {
    if (!shade_table || index < 0 || index >= shade_table_rows) return nullptr;
    return shade_table + size_t(index) * SHADE_ROW_BYTES;
}

// ---- pixels and lines ----

void put_pixel(int x, int y, int colour) { view_buffer[y * VIEW_PITCH + x] = uint8_t(colour); }

namespace {

// Run-slice stepping in 16.16: the longer axis is cut into one run per step of the shorter
// one.  Each run's length is the whole part of the slope plus the carry of its fraction,
// so the runs can add up to a pixel less than the line is long.
template <typename Plot>
void line_runs(int x0, int y0, int x1, int y1, Plot plot) {
    // Going left to right leaves only the vertical direction to vary, and row_step carries its
    // sign.
    if (x0 > x1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    const int dx = x1 - x0;
    const int dy = y1 < y0 ? y0 - y1 : y1 - y0;
    const int row_step = y1 < y0 ? -VIEW_PITCH : VIEW_PITCH;
    uint8_t* p = view_buffer + y0 * VIEW_PITCH + x0;
    const bool flat = dx >= dy;
    const uint32_t runs = uint32_t(flat ? dy : dx) + 1;
    // The number of pixels along the longer axis, in 16.16. From (0, 0) to (9, 3) that is 10
    // pixels over 4 runs, so s is 2.5, whole is 2 and fraction is one half.
    const uint32_t slope = (uint32_t(flat ? dx : dy) + 1) << 16;
    const uint32_t s = slope / runs;
    const uint32_t whole = s >> 16;
    // Moved to the top of the word, so that adding it up overflows 32 bits exactly when a whole
    // pixel has been gathered.
    const uint32_t fraction = s << 16;
    const int along = flat ? 1 : row_step;
    const int across = flat ? row_step : 1;
    uint32_t acc = 0;
    for (uint32_t r = 0; r < runs; ++r) {
        uint32_t n = whole;
        // The first run takes no fraction. In the example the runs are 2, 2, 3 and 2 pixels long,
        // the third one getting the carry.
        if (r > 0) {
            const uint32_t before = acc;
            acc += fraction;
            n += acc < before ? 1 : 0;
        }
        for (uint32_t i = 0; i < n; ++i) {
            plot(p);
            p += along;
        }
        // p is already one pixel past the run, so this step makes the next run start diagonally
        // from the last pixel.
        p += across;
    }
}

}  // namespace

void draw_line(int colour, int x0, int y0, int x1, int y1) {
    const uint8_t c = uint8_t(colour);
    line_runs(x0, y0, x1, y1, [c](uint8_t* p) { *p = c; });
}

void draw_line_remap(int row_index, int x0, int y0, int x1, int y1) {
    const uint8_t* row = shade_row(row_index);
    if (!row) return;
    line_runs(x0, y0, x1, y1, [row](uint8_t* p) { *p = row[*p]; });
}

void draw_line_shaded_2d(int colour0, int colour1, int x0, int y0, int x1, int y1) {
    // On an exact diagonal x leads.
    const bool x_leads = std::abs(y1 - y0) <= std::abs(x1 - x0);
    int lead0 = x_leads ? x0 : y0, lead1 = x_leads ? x1 : y1;
    int other0 = x_leads ? y0 : x0, other1 = x_leads ? y1 : x1;
    float start = float(colour0), target = float(colour1);
    if (lead1 < lead0) {
        std::swap(lead0, lead1);
        std::swap(other0, other1);
        // The colours change places with the ends, so each still belongs to its own point.
        std::swap(start, target);
    }
    const int major = lead1 - lead0;
    const int minor = std::abs(other1 - other0);
    const int other_step = other1 > other0 ? 1 : other1 < other0 ? -1 : 0;
    // Counting pixels rather than steps keeps the divisor at least 1 for a single point and stops
    // the ramp one step short: 10 to 20 over five pixels gives 10, 12, 14, 16, 18. When the ends
    // were swapped, the ramp starts at colour1 and it is colour0 that is not reached.
    const int n = major + 1;
    const float colour_step = (target - start) / float(n);
    float colour = start;
    // Twice the error, so that it stays whole. Zero already steps sideways: with major 4 and minor
    // 2 the offsets from other0 are 0, 1, 1, 2, 2.
    int err = 2 * minor - major;
    int other = other0;
    for (int lead = lead0; lead <= lead1; ++lead) {
        const int c = int(colour);
        if (x_leads)
            put_pixel(lead, other, c);
        else
            put_pixel(other, lead, c);
        colour += colour_step;
        if (err < 0) {
            err += 2 * minor;
        } else {
            other += other_step;
            err += 2 * (minor - major);
        }
    }
}

// ---- boxes and pictures ----

void draw_box_outline(int colour, int x0, int y0, int x1, int y1) {
    const uint8_t c = uint8_t(colour);
    uint8_t* top = view_buffer + y0 * VIEW_PITCH;
    for (int x = x0; x <= x1; ++x) top[x] = c;
    // The corner rows are left to the two horizontal loops.
    for (int y = y0 + 1; y < y1; ++y) {
        view_buffer[y * VIEW_PITCH + x0] = c;
        view_buffer[y * VIEW_PITCH + x1] = c;
    }
    uint8_t* bottom = view_buffer + y1 * VIEW_PITCH;
    for (int x = x0; x <= x1; ++x) bottom[x] = c;
}

void fill_box(int colour, int x0, int y0, int x1, int y1) {
    // A negative width would turn into an enormous size_t in the memset. Rows in the wrong order
    // need no check, as the loop then does not run.
    if (x1 < x0) return;
    for (int y = y0; y <= y1; ++y)
        std::memset(view_buffer + y * VIEW_PITCH + x0, uint8_t(colour), size_t(x1 - x0 + 1));
}

void sky_fill_rect(uint8_t* destination, int width, int rows) {
    if (width <= 0) return;
    for (int r = 0; r < rows; ++r) {
        std::memset(destination + r * VIEW_PITCH, SKY_COLOUR, size_t(width));
        trace_pixels(PixelRun::Filled, destination + r * VIEW_PITCH, width);
    }
}

// table needs all 256 entries, since whatever byte is in the view is used as its index.
void remap_box(const uint8_t* table, int x, int y, int width, int height) {
    for (int r = 0; r < height; ++r) {
        uint8_t* p = view_buffer + (y + r) * VIEW_PITCH + x;
        for (int i = 0; i < width; ++i) p[i] = table[p[i]];
    }
}

void blit_picture(int x, int y, int width, int height, const uint8_t* pixels) {
    if (!pixels || width <= 0 || height <= 0) return;
    const int x0 = std::max(x, 0), x1 = std::min(x + width, VIEW_WIDTH);
    const int y0 = std::max(y, 0), y1 = std::min(y + height, VIEW_HEIGHT);
    if (x0 >= x1 || y0 >= y1) return;
    const size_t n = size_t(x1 - x0);
    // Skips the source rows and columns cut off at the top and left. A picture 50 wide at x = -10
    // copies 40 bytes a row from its column 10, and src still moves on by the full 50.
    const uint8_t* src = pixels + size_t(y0 - y) * size_t(width) + size_t(x0 - x);
    uint8_t* dst = view_buffer + y0 * VIEW_PITCH + x0;
    // Rows follow each other without gaps in both places only when the picture is as wide as the
    // view and nothing was cut from its sides.
    if (width == VIEW_PITCH && n == size_t(VIEW_PITCH)) {  // whole rows: one copy
        std::memcpy(dst, src, n * size_t(y1 - y0));
        return;
    }
    for (int r = y0; r < y1; ++r) {
        std::memcpy(dst, src, n);
        src += width;
        dst += VIEW_PITCH;
    }
}

// ---- screen delta ----

void draw_screen_delta(std::span<const uint8_t> codes) {
    if (!view_buffer) return;
    const uint8_t* in = codes.data();
    const uint8_t* const in_end = in + codes.size();
    uint8_t* out = view_buffer;
    uint8_t* const out_end = view_buffer + VIEW_BYTES;
    // A single byte left at the end is not a code and is ignored.
    while (in_end - in >= 2) {
        const uint32_t code = read_le16(in);
        in += 2;
        size_t copy;
        if (code < 0x8000) {
            copy = size_t(code) * 4;
        } else if (code < 0xFF00) {
            // Only the low 12 bits count, so 0x8005 and 0x9005 both skip 5 bytes.
            const size_t skip = code & 0x0FFF;
            // A skip may end exactly at the view's end; a longer one stops the decoding before out
            // moves.
            if (skip > size_t(out_end - out)) return;
            out += skip;
            continue;
        } else if (code == 0xFF00) {
            return;
        } else {
            copy = std::min<size_t>(code & 0xFF, 3);
        }
        // A stream that runs past its own end or the view's stops there.
        const size_t n = std::min({copy, size_t(in_end - in), size_t(out_end - out)});
        // What still fits is written even when the copy is cut short, and the decoding ends
        // afterwards.
        std::memcpy(out, in, n);
        if (n < copy) return;
        in += n;
        out += n;
    }
}

// ---- backdrop ----

namespace {

void fill_rows(uint8_t* dst, int width, int rows, uint32_t colour) {
    for (int r = 0; r < rows; ++r) {
        std::memset(dst + r * VIEW_PITCH, uint8_t(colour), size_t(width));
        trace_pixels(PixelRun::Filled, dst + r * VIEW_PITCH, width);
    }
}

}  // namespace

void sky_read_panorama(const SkyPanorama& sky, uint8_t* destination, int64_t offset, int n) {
    if (n <= 0) return;
    int64_t avail = int64_t(sky.pixel_bytes) - offset;
    // With no pixels, or an offset outside them, nothing is copied and the whole run takes the
    // colour below.
    if (!sky.pixels || offset < 0 || avail < 0) avail = 0;
    // With 1000 readable bytes, offset 990 and n = 16, ten bytes are copied and six filled.
    const int copy = int(std::min<int64_t>(n, avail));
    if (copy > 0) std::memcpy(destination, sky.pixels + offset, size_t(copy));
    if (copy < n) std::memset(destination + copy, uint8_t(sky.colour_below), size_t(n - copy));
    trace_pixels(PixelRun::Copied, destination, n);
}

void sky_copy_rows(uint8_t* destination, int column, int row, int width, int height) {
    sky_copy_rows_from(sky_panorama, destination, column, row, width, height);
}

void sky_copy_rows_from(const SkyPanorama& sky, uint8_t* destination, int column, int row, int width, int height) {
    if (width <= 0 || height <= 0) return;
    // A panorama without columns has no rows to show either.
    const int panorama_rows = sky.width > 0 && sky.pixels ? std::max(sky.height, 0) : 0;
    // Stored rows are four bytes longer than the panorama is wide, and the wrap happens at this
    // longer length.
    const int pitch = sky.width + 4;
    int rows = height;
    if (row < 0) {
        // Negated in 64 bits, as the lowest int has no positive counterpart. The rows above are
        // limited to the height of the rectangle.
        const int above = int(std::min<int64_t>(-int64_t(row), rows));
        fill_rows(destination, width, above, sky.colour_above);
        destination += above * VIEW_PITCH;
        rows -= above;
        row = 0;
    }
    // For a panorama of 100 rows, row -20 and height 150 give 20 rows of the colour above, 100
    // copied here and 30 left for the fill below.
    for (; row < panorama_rows && rows > 0; ++row, --rows, destination += VIEW_PITCH) {
        const int64_t start = int64_t(row) * pitch;
        if (column + width <= pitch) {
            sky_read_panorama(sky, destination, start + column, width);
        } else {
            // Wrapped: whole 4-byte groups up to the row end (the last one may take the
            // first bytes of the next row), then the rest from the start of this row.
            const int first = std::min((pitch - column + 3) & ~3, width);
            // With a pitch of 104 and column 94, ten bytes remain in the row. They round up to 12,
            // so two come from the next row before the second read goes back to the start of this
            // one.
            sky_read_panorama(sky, destination, start + column, first);
            sky_read_panorama(sky, destination + first, start, width - first);
        }
    }
    fill_rows(destination, width, rows, sky.colour_below);
}

void sky_draw(const int* origin, int width, int height) {
    const int ox = origin ? origin[0] : 0;
    const int oy = origin ? origin[1] : 0;
    uint8_t* dest = view_buffer + oy * VIEW_PITCH + ox;
    SkyPanorama& sky = sky_panorama;
    // The sums and products keep every bit the floats give them before truncation.
    double yaw = camera.sky_yaw;
    // One turn is added, which brings angles down to -360 into range.
    if (yaw < 0) yaw += 360.0;
    int column = 0;
    if (sky.width > 0) {
        // Five columns to a degree. With width 1800, base column 0 and a yaw of -90, the angle
        // becomes 270 and the column 1350; half of a 600 wide rectangle off that makes 1050 the
        // left edge, so the viewing direction is centred.
        column = int((int64_t(sky.base_column) + ftoi(yaw * 5.0)) % sky.width);
        column -= width >> 1;
        if (column < 0) column += sky.width;
        // A negative base column or a panorama narrower than half the rectangle would
        // still leave the column outside the row.
        if (column < 0 || column >= sky.width) column = (column % sky.width + sky.width) % sky.width;
    }
    sky.row_offset = ftoi(double(sky.height) * double(camera.total_pitch_sin));
    // Half the height is taken off to get from the middle row to the top one. An offset of 50 with
    // base row 100 and height 360 gives -30, so 30 rows of the colour above come first.
    const int row = int(std::clamp<int64_t>(int64_t(sky.row_offset) + sky.base_row - height / 2,
                                            -2147483647, 2147483647));
    // Stored before the mode is looked at, so they are up to date even when the panorama is not
    // drawn.
    sky.column = column;
    sky.row = row;
    if (game_state.sky_mode == 0) {
        sky_copy_rows(dest, column, row, width, height);
    } else if (game_state.sky_mode == 1) {
        // Both ways write the same colour; the full view is done, and traced, as one run instead
        // of one for each row.
        if (ox == 0 && oy == 0 && width == VIEW_WIDTH && height == VIEW_HEIGHT)
            view_buffer_fill_sky();
        else
            sky_fill_rect(dest, width, height);
    }
}
