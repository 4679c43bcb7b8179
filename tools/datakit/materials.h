// Writers of material lists (.MTI) and overlay files (.MTO).
//
// A material list is a blob that names its file: the 16-byte name head, a count, entries of
// 24 bytes (name, flags, two words, texture offset) and the texture data.  An animated
// texture carries frame 0, its frame position and, for every frame k, the patch list and
// source data that turn frame k into frame k + 1 (the last one back into frame 0).
// Malformed requests throw std::invalid_argument.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "datakit/bytes.h"

namespace datakit {

constexpr int32_t MTI_FLAT = -1;
constexpr int32_t MTI_ANIMATED = 0x10000;

struct MtiEntry {
    std::string name;  // at most 8 characters
    int32_t flags = 0;  // MTI_FLAT, or the texture's flags (MTI_ANIMATED for an animation)
    int32_t colour = 0;  // of a flat material
    float affine_distance = 0;
    float affine_factor = 0;
    int width = 0, height = 0;
    std::vector<Bytes> frames;  // width x height texels each; one for a plain texture
    float position = 0;  // an animation's current frame position
};

MtiEntry flat_material(const std::string& name, int32_t colour);
MtiEntry plain_material(const std::string& name, int width, int height, const Bytes& texels, int32_t flags = 0);
// e with its texture repeating across polygons (flag 2); both sides must be powers of two.  A polygon is drawn affine only
// beyond affine_distance and where its depth range is under 1/affine_factor of its nearest
// depth; with both 0 every polygon in front of the eye is drawn affine.
MtiEntry tiled(MtiEntry e, float affine_distance = 0, float affine_factor = 0);
// The demo's surfaces: tiled, and drawn affine only where that cannot be seen to bend.
inline MtiEntry demo_surface(MtiEntry e) { return tiled(std::move(e), 2.0f, 8.0f); }
// Frames of width x height texels, a multiple of 4 bytes (patches copy 4-byte words).
MtiEntry animated_material(const std::string& name, int width, int height, const std::vector<Bytes>& frames,
                           int32_t flags = MTI_ANIMATED);

// The patch list that turns from into to (equal sizes, a multiple of 4 bytes); the words it
// copies are appended to source.
Bytes texel_patch(const Bytes& from, const Bytes& to, Bytes* source);

// The body of a list (what the blob holds) for the file file_name, and the whole file.
Bytes material_list_body(const std::string& file_name, const std::vector<MtiEntry>& entries);
Bytes material_list_file(const std::string& file_name, const std::vector<MtiEntry>& entries);
bool write_material_list(const std::string& path, const std::vector<MtiEntry>& entries);

// An overlay file: a 4-byte size, the 16-byte name head, the count, the directory of
// 8-character names and offsets, then each block as a 32-bit size and its bytes.
struct OverlayBlock {
    std::string name;  // at most 8 characters
    Bytes data;
};
Bytes overlay_file(const std::string& file_name, const std::vector<OverlayBlock>& blocks);
bool write_overlay_file(const std::string& path, const std::vector<OverlayBlock>& blocks);

}  // namespace datakit
