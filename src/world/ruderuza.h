// The level start, the level data file (.DTI) and the tear-down.
//
// start_level resets the per-level records, loads every file of the level behind a
// 13-step progress bar, installs the level palette and shading rows and makes the start
// arena resident; end_level gives it all back and empties the level area.
//
// The level data body (after its size word) holds, at 16-32, the offsets of the start
// block, the warp table, the arena table, the palette block and the sky panorama.  Every
// offset, count and size in it is checked against the body before it is used: a damaged
// file ends the game with "Error in data in" and its name.  The warp table, which only the
// development warp reads, is checked when a warp is looked up.
#pragma once

#include <cstdint>

#include "platform/sound.h"
#include "world/levelrec.h"

// ---- the level data file ----

constexpr uint32_t DTI_HEADER_SIZE = 36;
constexpr uint32_t DTI_START_BLOCK_SIZE = 116;
constexpr uint32_t DTI_WARP_SIZE = 24;
constexpr uint32_t DTI_ARENA_SIZE = 16;
constexpr uint32_t DTI_ENTRY_SIZE = 36;
constexpr int32_t DTI_MAX_ARENA_COLOURS = 192;  // an arena's colours go from colour 64 on
constexpr int32_t DTI_MIN_SKY_WIDTH = 600;
constexpr int32_t SKY_SPARE_BYTES = 4;
constexpr int LIGHT_COLOURS = 4;

extern uint8_t* level_data;  // the body, in level memory; null outside a level
extern uint32_t level_data_size;
// 256 RGB triples inside the level data, colour 0 black; colours 64-255 the scene's.
extern uint8_t* level_palette;
// Per light: blue, green, red, strength (the order of the palette shadow).
extern uint8_t light_colours[LIGHT_COLOURS][4];

// Checks the body but for the warp table; any fault ends the game naming source.
void level_data_check(const uint8_t* body, uint32_t size, const char* source);
// The same check, true when the body is sound.
bool level_data_sound(const uint8_t* body, uint32_t size);
// Takes a checked body read from source: the palette block, the start block and the arena
// table (records taken from level memory and filled from the file).
void level_data_build(uint8_t* body, uint32_t size, const char* source);

// A warp point: the arena it leads into, the position and the heading there.
struct LevelWarp {
    ArenaRecord* arena;
    float position[3];
    float heading;
};
// The first warp point of the table with this number: true with *out filled, false when
// the table has none.  An entry the search reaches that does not lie inside the level
// data, or whose arena is not a record of the arena table, ends the game with the data
// error.
bool level_warp_find(int32_t number, LevelWarp* out);
// Points the renderer's backdrop at the panorama of the level data, and at the second one
// behind it when the start block switches its colour pair on.
void level_sky_bind();

// The colour octree from the palette shadow and the four light shading rows, each from its
// light colour with the strength as weight; the light fades stop.  The second form builds
// one light's row alone.
void light_tables_build();
void light_table_build(int light);

// ---- level sounds ----

constexpr int LEVEL_SOUND_SLOTS = 38;
enum : int {
    SND_SNIPERSHOT = 0, SND_SNIPERON, SND_SNIPEROFF, SND_BREATH, SND_MULTIFIRE, SND_GATTFIRE,
    SND_RICO1, SND_RICO2, SND_RICO3, SND_ALERT, SND_ALDIE, SND_CHUTEOUT, SND_CHUTEIN, SND_CHUTEON,
    SND_LAND, SND_FOOT1, SND_FOOT2, SND_FOOT3, SND_FOOT4, SND_EXPLODE,
    SND_ARENA_AMBIENT_A = 20, SND_ARENA_AMBIENT_B = 21,
    SND_DEFAULT_AMBIENT_A = 22, SND_DEFAULT_AMBIENT_B = 23,
    SND_GRUNTFIRE = 24, SND_APPLE, SND_DUMMY, SND_COW, SND_SNIPRELD, SND_RUNNER, SND_FAN,
    SND_TORNADO, SND_RASPBER, SND_ZOOMBEG, SND_ZOOM, SND_WMIB, SND_TARKO, SND_COLLECT,
};
// The samples of the level, null where no bank holds the name.
extern SoundSample* level_sounds[LEVEL_SOUND_SLOTS];
// The name looked up for each slot; null for the four ambient slots.
extern const char* const level_sound_names[LEVEL_SOUND_SLOTS];

// ---- pictures of the level sprite bundle ----

constexpr int LEVEL_ANIMATIONS = 8;
extern const char* const level_animation_names[LEVEL_ANIMATIONS];

struct LevelPictures {
    uint8_t* sniper_frame;   // "SNIPERS1", the whole item
    uint8_t* scope_delta;    // "SNIPERS2", behind the item header
    uint8_t* inset_anim;     // "SNIPERGA"
    uint8_t* bomb_target;    // "BOMBTARG"
    uint8_t* cross;          // "CROSS"
    uint8_t* animations[LEVEL_ANIMATIONS];  // level_animation_names, whole items
    int bullet_hole_width;   // "BHOLE" with blow-off on, else "BHOLE2"
    int bullet_hole_height;
    int bullet_hole_size;
    uint8_t* bullet_hole;
};
extern LevelPictures level_pictures;

// ---- calls into the parts of the level that are not built in ----
// A null member does nothing (or answers none); their owners fill them in.
struct LevelStartHooks {
    void (*ticker_clear)();          // empty the message ticker
    void (*hero_curve_clear)();      // first word of the hero's animation curves
    void (*camera_level_reset)();    // the overhead camera off, vertical lag and fall tilt 0
    void (*trails_reset)();
    void (*light_fades_clear)();     // the four light-colour fades stop
    void (*projectiles_reset)();     // the three projectile slots empty
    void (*fans_reset)();            // the fan pool linked into its free list
    void (*chunks_init)();
    void (*chunks_shutdown)();
    void (*loading_picture)(const uint8_t* pixels, int width, int height);
    // The enemy table: built from the command file's directory, its names, the "D" variant
    // link and the model handle of an entry.
    void (*enemy_table_build)(const uint8_t* directory, uint32_t extent, int capacity);
    const char* (*enemy_type_name)(int index);  // NUL-terminated, or null for none
    void (*enemy_set_variant)(int index, int variant);
    ModelHandle (*enemy_model)(int index);
    void (*link_arena_connects)();
    void (*show_arena)(ArenaRecord* arena);
    void (*enter_arena)(ArenaRecord* arena);
    void (*find_platform_under_hero)();
    void (*hud_sprites_bind)();
    void (*hud_sprites_release)();
    void (*hero_level_bind)();       // the hero's animation lists
    void (*hero_level_release)();
    void (*pickups_bind)();          // the pickup pictures
    void (*pickups_release)();
    void (*free_arena_contents)(ArenaRecord* arena);
    void (*corridor_release)(ArenaRecord* arena);  // a corridor's slot of the pool
    void (*alien_remove)(AlienRecord* alien);
    void (*sweep_dead_aliens)(ArenaRecord* arena);
    void (*chunk_ring_free)(ArenaRecord* arena);
    void (*model_cache_free)();
    void (*enemy_parts_free)(int index);
    void (*endlev_free)();
};
extern LevelStartHooks level_start_hooks;

// ---- the level ----

constexpr int LOAD_STEPS = 13;
constexpr int SHADE_ROWS = 8;

enum : int {  // start_level flags
    START_FADE_OUT = 0x1,
    START_NO_SHOW = 0x2,  // the saved-game reader makes the arena resident itself
};

void start_level(int flags);
void load_level();
void load_level_sounds();
void reset_level_records();
void end_level();
// The sound half of the tear-down on its own: every voice stopped, the level's sounds and
// every other sample freed, the overlay-sound file closed, the ambience forgotten and the
// menu click registered again.
void level_sounds_release();
void free_level_objects(int free_dead);
void arena_free_material_table(ArenaRecord* arena);

// The level number of the current play position, 0 when the position is outside the order.
int32_t current_level_number();

// Puts the level start and tear-down into the main loop's table of game modes.
void world_install();
// Forgets every record of the level (tests start clean).
void level_state_reset();
