// Debris chunks: the short-lived effects of a level (tumbling debris, flying triangles of
// shattered walls, parts and blown-off meshes of dead aliens, smoke, bubbles, particle
// jets and particles, the homing seekers) from one pool of 96.  Every arena owns a ring of
// its chunks, kept sorted so that its head is its least important chunk; a chunk carries
// its own update and draw.  When the pool is empty a new chunk may take the place of the
// least important chunk of the same arena, when that one's priority is lower.
//
// Links are MemHandles of ChunkLinks: a chunk starts with one, and so does an arena's
// ring head (its chunk_next, chunk_prev and chunk_owner words), so a ring head serves
// wherever a chunk names the place to insert after.  The pool lives in level memory.
#pragma once

#include <cstdint>

#include "aliens/alienrec.h"
#include "platform/maths.h"
#include "render/draw3d.h"
#include "render/geometry.h"
#include "render/materials.h"
#include "render/model_records.h"
#include "world/levelrec.h"
#include "world/trails.h"

constexpr int CHUNK_POOL_SIZE = 96;

struct __attribute__((packed)) ChunkLink {
    MemHandle next;
    MemHandle prev;
    MemHandle owner;  // the arena whose ring holds it; 0 for none
};
static_assert(sizeof(ChunkLink) == 12);

enum : uint32_t {  // ChunkRecord::flags
    CHUNK_BODY_PART = 0x1,     // shatters into smoke and debris where it hits
    CHUNK_OWNS_PARTS = 0x2,    // its parts block is freed with it
    CHUNK_OWNS_TRAIL = 0x4,
    CHUNK_EXPLODES = 0x8,      // leaves an explosion sprite when its life ends
};

enum class ChunkKind : uint8_t { Free, Debris, Triangle, AlienPart, Blowoff, Smoke, Bubble, Jet, Particle, Seeker, Other };

struct ChunkRecord;
using ChunkUpdate = int (*)(ChunkRecord* chunk);
using ChunkDraw = void (*)(DisplayNode* node);

// A sprite strip: square frames one under the other.
struct ChunkTexture {
    const uint8_t* texels;
    int32_t width;
    int32_t height;  // width x frame count
    int32_t frame_count;
};

struct ChunkPolygons {
    int32_t polygon_count;  // 4 a tetrahedron, 2 a flying triangle (both faces)
    int32_t vertex_count;
    int8_t base_colour;
    int8_t shade_range;
    Polygon polygons[4];
    float normals[4][3];
    float vertices[4][3];  // relative to the position
    Material** materials;  // a flying triangle's table
    int32_t material_count;
};

struct ChunkMesh {
    int32_t part_count;
    Material** materials;
    int32_t material_count;
    ModelPart* parts;
};

struct ChunkSprite {
    const uint8_t* texels;  // frame 0
    int32_t width;
    int32_t height;  // of one frame
    int32_t frame_size;
    int32_t frame_count;
    float size;  // world units
    float rate;  // frames per tick
    int32_t popped;
    AlienHandle alien;  // a jet's
    int32_t from_point, to_point;
    int32_t strength;
    float jitter[3];
    int32_t burst;
};

struct ChunkSeeker {
    TrailRecord* trail;
    AlienHandle target;
    ModelPart part;  // two vertices on the z axis
    Vertex vertices[2];
    float centre[3];  // of the spiral
    float angle;
    float angle_offset;
};

struct ChunkRecord {
    ChunkLink link;
    ChunkUpdate update;
    ChunkDraw draw;
    Matrix34 transform;  // model to world; its translation is the position
    Matrix34 spin;       // turned into the transform at each bounce step
    float box_min[3];
    float box_max[3];
    ChunkPolygons poly;
    ChunkMesh mesh;
    ChunkSprite sprite;
    ChunkSeeker seeker;
    uint32_t flags;
    float velocity[3];  // per frame step (the seeker: per second)
    int32_t life;       // ticks
    int32_t priority;   // 0..100
    int32_t smoke_timer;
    int32_t smoke_interval;
    MemHandle pending_arena;
    ChunkKind kind;
    uint32_t serial;  // counts up at every allocation, so a walk knows a record it kept
};

extern ChunkRecord* chunk_pool;  // CHUNK_POOL_SIZE records in level memory; null outside a level
extern ChunkLink* chunk_free_list;  // the free ring's sentinel, beside the pool
extern ChunkRecord* chunk_current;  // whose update runs
// The textures, by their order of lookup.
enum ChunkTextureId : int { TEX_TRAIL, TEX_SL_BIG, TEX_SL_MED, TEX_SL_SMA, TEX_SB_MED, TEX_SB_SMA, TEX_BUBB, TEX_BUBB_POP,
                            CHUNK_TEXTURES };
extern ChunkTexture chunk_textures[CHUNK_TEXTURES];
extern const char* const chunk_texture_names[CHUNK_TEXTURES];

// A sprite strip of the material list: frames are width x width, count = height / width.
ChunkTexture chunk_texture_of(const Material* material);

void chunks_init();
void chunks_shutdown();
// The ring head of an arena as a place.
ChunkLink* arena_chunk_ring(ArenaRecord* arena);
ChunkRecord* chunk_alloc(ChunkLink* place, int32_t priority);
void chunk_free(ChunkRecord* chunk);
void chunks_update(ArenaRecord* arena);
void chunk_ring_free(ArenaRecord* arena);
// The chunks of an arena's ring in order (at most the pool), for walks and tests.
int chunk_ring_list(ArenaRecord* arena, ChunkRecord** out, int capacity);
// A live chunk's handle (its memory handle) and back; 0 / null for anything else.
ChunkHandle chunk_handle(const ChunkRecord* chunk);
ChunkRecord* chunk_ref(ChunkHandle handle);
ArenaRecord* chunk_owner(const ChunkRecord* chunk);
// Where the chunk is (its transform's translation).
void chunk_position(const ChunkRecord* chunk, float out[3]);

void chunk_init_debris(ChunkRecord* chunk, const float point[3], float size, int base_colour, int shade_range);
ChunkRecord* chunk_spawn_triangle(ChunkLink* place, const float c0[3], const float c1[3], const float c2[3], int colour,
                                  const float velocity[3], float spin_factor, const float uv0[2], const float uv1[2],
                                  const float uv2[2], Material** table, int32_t table_count);
void chunk_init_alien_part(ChunkRecord* chunk, const AlienRecord* alien, ModelPart* part, Material** table,
                           int32_t table_count);
void chunk_init_blowoff(ChunkRecord* chunk, const AlienRecord* alien, ModelPart* block, const float offset[3]);
ChunkRecord* chunk_spawn_smoke(ChunkRecord* chunk, const float point[3]);
void chunk_shatter_body(ChunkRecord* chunk);
ChunkRecord* chunk_spawn_bubble(const float point[3], ArenaRecord* arena);
ChunkRecord* chunk_attach_jet(AlienRecord* alien, const float point[3], int from_point, int to_point);
ChunkRecord* chunk_spawn_particle(const Matrix34& source, const float velocity[3], ChunkLink* place, float size);
ChunkRecord* chunk_spawn_seeker(ArenaRecord* arena, const float point[3]);
ChunkRecord* chunk_clone_seeker(ChunkRecord* seeker);
// The plane node hit, with the point; sets pending_arena where the segment leads into
// another arena.
BspNode* chunk_collide(ChunkRecord* chunk, const float from[3], const float to[3], float hit[3]);

int chunk_update_bounce(ChunkRecord* chunk);
int chunk_update_smoking(ChunkRecord* chunk);
int chunk_update_bubble(ChunkRecord* chunk);
int chunk_update_jet(ChunkRecord* chunk);
int chunk_update_seeker_circle(ChunkRecord* chunk);
int chunk_update_seeker_home(ChunkRecord* chunk);

void chunk_draw_polygons(DisplayNode* node);
void chunk_draw_sprite(DisplayNode* node);
void chunk_draw_mesh(DisplayNode* node);
void chunk_draw_trail(DisplayNode* node);
// A display node for each chunk of the arena's ring (the arena drawer's hook).
void chunk_nodes(ArenaRecord* arena);

// Fills the level's hooks of the chunks and trails.
void chunks_install();
// Forgets the pool (tests start clean).
void chunks_state_reset();
