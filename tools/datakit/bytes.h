// Byte buffers for the data kit: little-endian writers, fixed name fields and files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace datakit {

using Bytes = std::vector<uint8_t>;

void put_u8(Bytes& out, uint8_t v);
void put_u16(Bytes& out, uint16_t v);
void put_u32(Bytes& out, uint32_t v);
// v as the nearest float, its bits little-endian.
void put_float(Bytes& out, double v);
void put_bytes(Bytes& out, const Bytes& data);
// name in a field of size bytes, NUL-padded; a name of exactly size characters has no NUL.
// Throws std::invalid_argument for a longer name.
void put_name(Bytes& out, const std::string& name, size_t size);

// Overwrites 4 bytes at offset (tests use it to damage a file they built).
void patch_u32(Bytes& data, size_t offset, uint32_t v);

// The part after the last "/" or "\".
std::string base_name(const std::string& path);
std::string upper(std::string text);

// Writes data to path, making the parent folders; false when the file cannot be written.
bool write_file(const std::string& path, const Bytes& data);

}  // namespace datakit
