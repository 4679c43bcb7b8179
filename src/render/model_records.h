// The records of an enemy type's mesh: the model (AlienModel) and its parts (ModelPart).
// The enemy types of the command file own and fill them; the renderer reads them to draw
// a model and to split an alien's model between the two sides of a BSP plane, so they
// live here, below both.  Mesh data is used in place inside the command file or the arena
// overlay, so every reference is a 32-bit handle and the layouts are the block's own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/memhandle.h"

constexpr int MODEL_NAME_SIZE = 10;
constexpr int MODEL_PART_NAME_SIZE = 12;
constexpr int MODEL_REF_POINTS = 8;
constexpr uint8_t MODEL_NO_BODY_PART = 255;

struct __attribute__((packed)) ModelPart {
    char name[MODEL_PART_NAME_SIZE];  // NUL-terminated
    int32_t vertex_count;
    int32_t face_count;
    MemHandle vertices;  // vertex_count Vertex records (model space)
    MemHandle faces;     // face_count Polygon records, corners index this part's vertices
    // The part's projected vertices of the draw in progress: a vertex-stack handle
    // (vertex_stack_handle), 0 when it has none.
    uint32_t projected;
    float pivot[3];
    float local_box[6];  // min x, y, z, max x, y, z of the vertices
    float world_box[6];  // of the last transform
};
static_assert(sizeof(ModelPart) == 92);
static_assert(offsetof(ModelPart, vertex_count) == 12 && offsetof(ModelPart, vertices) == 20);
static_assert(offsetof(ModelPart, projected) == 28 && offsetof(ModelPart, pivot) == 32);
static_assert(offsetof(ModelPart, local_box) == 44 && offsetof(ModelPart, world_box) == 68);

struct __attribute__((packed)) AlienModel {
    char name[MODEL_NAME_SIZE];  // NUL-terminated, up to 9 characters
    uint8_t overlay;    // 1: the mesh is in the current arena overlay, parts 0 until resolved
    uint8_t body_part;  // the anchor part ("XG1_BODY"), MODEL_NO_BODY_PART for none
    uint32_t head_parts;  // the anchor group: a bit for each part named "XG1_HEAD"
    MemHandle materials;      // table of Material pointers, one per texture name
    MemHandle texture_names;  // 10 bytes each
    int32_t texture_count;
    int32_t part_count;
    MemHandle parts;  // part_count ModelPart records
    float ref_points[MODEL_REF_POINTS][3];
    MemHandle variant;  // the debris variant, or the link of the debris-model cache
};
static_assert(sizeof(AlienModel) == 136);
static_assert(offsetof(AlienModel, body_part) == 11 && offsetof(AlienModel, head_parts) == 12);
static_assert(offsetof(AlienModel, materials) == 16 && offsetof(AlienModel, part_count) == 28);
static_assert(offsetof(AlienModel, parts) == 32 && offsetof(AlienModel, ref_points) == 36);
static_assert(offsetof(AlienModel, variant) == 132);

// The parts of a model, or null when it has none or they are gone.
inline ModelPart* model_parts(const AlienModel& m) {
    return m.part_count > 0 ? mem_ref<ModelPart>(m.parts, uint64_t(m.part_count)) : nullptr;
}
