/*
 * Appends integers, floats and names to a growing byte vector one byte at a time, low byte first,
 * so the result does not depend on the byte order of the machine. put_float goes through put_u32
 * for that reason, and patch_u32 rewrites a word already placed in the same order. Two text
 * helpers and a writer that saves a finished buffer complete the set.
 */
#include "datakit/bytes.h"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace datakit {

void put_u8(Bytes& out, uint8_t v) { out.push_back(v); }

void put_u16(Bytes& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void put_u32(Bytes& out, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(v >> shift));
}

void put_float(Bytes& out, double v) {
    const float f = float(v);
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    put_u32(out, bits);
}

void put_bytes(Bytes& out, const Bytes& data) { out.insert(out.end(), data.begin(), data.end()); }

void put_name(Bytes& out, const std::string& name, size_t size) {
    if (name.size() > size) throw std::invalid_argument("name too long for its field: " + name);
    out.insert(out.end(), name.begin(), name.end());
    // The subtraction cannot wrap, as a longer name has thrown above.
    out.insert(out.end(), size - name.size(), 0);
}

void patch_u32(Bytes& data, size_t offset, uint32_t v) {
    if (offset + 4 > data.size()) throw std::out_of_range("patch past the end");
    for (int i = 0; i < 4; ++i) data[offset + i] = uint8_t(v >> (8 * i));
}

std::string base_name(const std::string& path) {
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string upper(std::string text) {
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool write_file(const std::string& path, const Bytes& data) {
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // An error here is not reported by itself: if the folder is still missing, opening the file
    // fails below.
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    return bool(out.flush());
}

}  // namespace datakit
