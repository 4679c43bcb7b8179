/*
 * Loads a level from its files into global tables, starts play in it and tears it down again.
 * start_level empties the level area and resets the shared records before load_level fills them,
 * because the data file writes the start position and arena into damp. The data body is checked by
 * level_data_sound first; level_data_build then turns its offsets into pointers without further
 * tests. Entries and arena programs are bound only after the enemy table exists, since they look
 * types up by name. end_level releases what the hooks own, then empties the level area in one go,
 * and level_forget drops the pointers into it.
 */
#include "world/ruderuza.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "aliens/alienrec.h"
#include "aliens/cmdfile.h"
#include "platform/config.h"
#include "platform/debuglog.h"
#include "platform/display.h"
#include "platform/entry.h"
#include "platform/framepace.h"
#include "platform/game_state.h"
#include "platform/hooks.h"
#include "platform/input.h"
#include "platform/mainloop.h"
#include "platform/maths.h"
#include "platform/memblock.h"
#include "platform/memmgr.h"
#include "platform/random.h"
#include "platform/readbin.h"
#include "platform/sound.h"
#include "platform/soundset.h"
#include "platform/zulfopen.h"
#include "render/camera_record.h"
#include "render/colourtree.h"
#include "render/palette.h"
#include "render/view.h"
#include "world/arena.h"
#include "world/chunks.h"
#include "world/fan_record.h"
#include "world/gun.h"
#include "world/levelframe.h"
#include "world/loadmats.h"
#include "world/projectile_record.h"

// The body stays in use after loading: the palette, the arena entries and the sky pixels all point
// into it.
uint8_t* level_data;
uint32_t level_data_size;
uint8_t* level_palette;
// Kept as blue, green, red, strength. Row i colours row i of the shade table.
uint8_t light_colours[LIGHT_COLOURS][4];
SoundSample* level_sounds[LEVEL_SOUND_SLOTS];
LevelPictures level_pictures;
LevelStartHooks level_start_hooks;

// A name's position is its slot number in level_sounds, so the order must not change. Null names
// are skipped by the lookup loop, and their slots stay null unless filled another way.
const char* const level_sound_names[LEVEL_SOUND_SLOTS] = {
    "SNIPERSHOT", "SNIPERON", "SNIPEROFF", "BREATH", "MULTIFIRE", "GATTFIRE", "RICO1", "RICO2",
    "RICO3", "ALERT", "ALDIE", "CHUTEOUT", "CHUTEIN", "CHUTEON", "LAND", "FOOT1",
    "FOOT2", "FOOT3", "FOOT4", "EXPLODE", nullptr, nullptr, nullptr, nullptr,
    "GRUNTFIRE", "APPLE", "DUMMY", "COW", "SNIPRELD", "RUNNER", "FAN", "TORNADO",
    "RASPBER", "ZOOMBEG", "ZOOM", "WMIB", "TARKO", "COLLECT",
};

// The index here is also the index into level_pictures.animations.
const char* const level_animation_names[LEVEL_ANIMATIONS] = {
    "H150_I", "H150_R", "SW_THUMP", "SW_DUM_M", "SW_DUM_I", "SW_INTER", "SW_NUKE", "X_STRIKB",
};

namespace {

// Header words of the body.
constexpr uint32_t DTI_START_AT = 16;
constexpr uint32_t DTI_WARPS_AT = 20;
constexpr uint32_t DTI_ARENAS_AT = 24;
constexpr uint32_t DTI_PALETTE_AT = 28;
constexpr uint32_t DTI_SKY_AT = 32;
// 256 colours of three bytes. They follow a 4-byte colour count, so the whole palette block takes
// 772 bytes.
constexpr uint32_t DTI_PALETTE_BYTES = 768;
// The arena table is one allocation of 32-bit size.
constexpr int64_t DTI_MAX_ARENAS = (int64_t(UINT32_MAX) - 8) / int64_t(sizeof(ArenaRecord));

int32_t le32s(const uint8_t* p) { return int32_t(read_le32(p)); }
// Copies the bits through memcpy, which needs no alignment and breaks no aliasing rule.
float le_float(const uint8_t* p) {
    const uint32_t bits = read_le32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
// Copies the low byte into all four bytes of a word: 0x12 gives 0x12121212, and 300 keeps only
// 0x2C and gives 0x2C2C2C2C.
uint32_t repeated(int32_t colour) { return uint32_t(uint8_t(colour)) * 0x01010101u; }

// The separate declaration carries the format attribute, so the compiler checks the arguments of
// each call.
std::string printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string printed(const char* format, ...) {
    // Longer results are cut to 255 characters; vsnprintf still ends them with a NUL.
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// The level's own paths: the data folder, then LEVEL<n>\LEVEL<n> and the suffix.
std::string level_path(const char* suffix) {
    const char* folder = game_state.data_folder ? game_state.data_folder : "";
    const int32_t n = current_level_number();
    // With folder DATA, level 3 and suffix .DTI this gives DATA\LEVEL3\LEVEL3.DTI.
    return printed("%s\\LEVEL%d\\LEVEL%d%s", folder, n, n, suffix);
}
std::string folder_path(const char* name) {
    return printed("%s\\%s", game_state.data_folder ? game_state.data_folder : "", name);
}

void bar(int done) { call_hook(load_progress_hooks.bar1, done, LOAD_STEPS); }

// The name the level data was read under, for its data errors found later.
char level_data_source[160];

// Everything of the level lives in the level area: emptying it forgets the lot.
void level_forget() {
    // Nothing is freed here; the pointers are only dropped. arena_count goes to zero with the
    // table, so loops over the arenas do nothing until the next load.
    level_data = nullptr;
    level_data_size = 0;
    level_palette = nullptr;
    level_data_source[0] = '\0';
    arena_table = nullptr;
    arena_count = 0;
    level_pictures = LevelPictures{};
    sky_panorama.pixels = nullptr;
    sky_panorama.pixel_bytes = 0;
    sky_panorama.second_on = 0;
    sky_panorama.second_colour_above = sky_panorama.second_colour_below = 0;
}

// Names of a fixed field compare within the field: it need not hold a NUL.
bool field_equals(const char* field, size_t size, const char* name) {
    // A name longer than the field cannot match, while one that fills the field exactly can,
    // because the length stops at size.
    const size_t len = strnlen(field, size);
    return std::strlen(name) == len && std::memcmp(field, name, len) == 0;
}

// Gives null for a missing hook, a missing name or an empty one, so callers have a single test for
// an unused table slot.
const char* enemy_name(int index) {
    if (!level_start_hooks.enemy_type_name) return nullptr;
    const char* name = level_start_hooks.enemy_type_name(index);
    return name && name[0] ? name : nullptr;
}

// The first enemy type named like the field, or -1.
int enemy_index_of_field(const char* field, size_t size) {
    for (int k = 0; k < ENEMY_TABLE_SIZE; ++k) {
        const char* name = enemy_name(k);
        if (name && field_equals(field, size, name)) return k;
    }
    return -1;
}

// Pairs each enemy type with the type whose name is the same plus a D: a type called ABC gets ABCD
// as its variant if the table has one. The enemy table must be built first.
void link_variants() {
    for (int i = 0; i < ENEMY_TABLE_SIZE; ++i) {
        const char* name = enemy_name(i);
        if (!name) continue;
        char wanted[32];
        std::snprintf(wanted, sizeof wanted, "%sD", name);
        const int j = enemy_index_of_field(wanted, sizeof wanted);
        if (j >= 0) call_hook(level_start_hooks.enemy_set_variant, i, j);
    }
}

// HotGen and HotPick entries learn their enemy type; one whose type the table lacks is
// switched off, so no placement is ever made from a target the binding did not write.
void bind_entries() {
    // A HotGen target keeps its placement id and gains the type above it: id 18 and type 5 become
    // 0x00050012. This relies on the high half being zero in the file. A HotPick target is
    // replaced whole by the type index.
    for (int32_t a = 0; a < arena_count; ++a) {
        ArenaEntry* entries = arena_entries(arena_table[a]);
        for (int32_t i = 0; entries && i < arena_table[a].entry_count; ++i) {
            ArenaEntry& e = entries[i];
            if (e.type != ENTRY_HOTGEN && e.type != ENTRY_HOTPICK) continue;
            const char* name = arena_entry_name(e);
            const int k = enemy_index_of_field(name, ENTRY_NAME_SIZE);
            if (k < 0) {
                // The precision limits how much of the name is read, as the field need not end in
                // a NUL.
                debug_logf(e.type == ENTRY_HOTGEN ? "HotGen %.12s not found" : "HotPick %.12s not found", name);
                e.type = ENTRY_NONE;
            } else if (e.type == ENTRY_HOTGEN) {
                // The file holds the placement id in the low half; the type goes over it.
                e.target = int32_t(uint32_t(e.target) | (uint32_t(k) << 16));
            } else {
                e.target = k;
            }
        }
    }
}

// Gives each arena's own program its owner, its entry point in the command file, found by arena
// name, and the model of enemy type 0. Both the command file and the enemy table must be loaded by
// then.
void bind_arena_programs() {
    const ModelHandle model = level_start_hooks.enemy_model ? level_start_hooks.enemy_model(0) : 0;
    for (int32_t a = 0; a < arena_count; ++a) {
        ArenaRecord& arena = arena_table[a];
        arena.program.model = model;
        arena.program.arena = arena_handle(&arena);
        arena.program.resume_point = cmdfile_arena_program(arena.name);
    }
}

// The pictures are looked up by name, so the BNI file must be loaded before this and
// bind_pictures_rest run.
void bind_pictures_sniper() {
    bni_get("SNIPERS1", &level_pictures.sniper_frame);
    bni_get_bytes("SNIPERS2", &level_pictures.scope_delta);
    bni_get_bytes("SNIPERGA", &level_pictures.inset_anim);
}

void bind_pictures_rest() {
    bni_get_bytes("BOMBTARG", &level_pictures.bomb_target);
    bni_get_bytes("CROSS", &level_pictures.cross);
    for (int i = 0; i < LEVEL_ANIMATIONS; ++i) bni_get(level_animation_names[i], &level_pictures.animations[i]);
    LevelPictures& p = level_pictures;
    bni_get_picture(game_state.blow_off ? "BHOLE" : "BHOLE2", &p.bullet_hole_width, &p.bullet_hole_height,
                    &p.bullet_hole_size, &p.bullet_hole);
}

void level_timers_by_skill() {
    // Indexed by skill: 0 gets the longest timer, 81000, and 2 the shortest, 36000. A skill
    // outside 0..2 leaves the three timers as they were.
    static constexpr float by_skill[] = {81000.0f, 54000.0f, 36000.0f};
    if (config.skill < 0 || config.skill > 2) return;
    game_state.level_timer = game_state.level_timer_total = game_state.level_timer_shown = by_skill[config.skill];
}

// Skips an arena that already stands earlier in the list, as one arena can fill several roles. If
// entries 0 and 2 are the same, it is freed at 0 and passed over at 2.
void free_contents_once(ArenaRecord* arena, ArenaRecord* const* done, int done_count) {
    if (!arena) return;
    for (int i = 0; i < done_count; ++i)
        if (done[i] == arena) return;
    call_hook(level_start_hooks.free_arena_contents, arena);
}

}  // namespace

void light_table_build(int i) {
    // Does nothing for an index out of range or a row the shade table has not reserved, so
    // shade_table_reserve has to run before the tables are built.
    if (uint8_t* row = i >= 0 && i < LIGHT_COLOURS && shade_table_rows > i ? shade_table + i * SHADE_ROW_BYTES : nullptr)
        colour_blend_table(&colour_tree, light_colours[i], light_colours[i][3], row);
}

void light_tables_build() {
    // The blend tables search this tree, so it is rebuilt first, and palette_shadow must already
    // hold the palette to be used.
    colour_tree_build(&colour_tree, palette_shadow);
    for (int i = 0; i < LIGHT_COLOURS; ++i) light_table_build(i);
    call_hook(level_start_hooks.light_fades_clear);
}

// ---- the level data file ----

bool level_data_sound(const uint8_t* body, uint32_t size) {
    // Tests every offset and count that level_data_build and level_sky_bind follow. The warps are
    // left out; level_warp_find tests them as it reads.
    const uint64_t n = size;
    // Comparing bytes with n - at avoids a sum that could wrap, and the first test keeps the
    // subtraction from going below zero. With n 120 and at 100, up to 20 bytes fit.
    const auto fits = [n](uint64_t at, uint64_t bytes) { return at <= n && bytes <= n - at; };
    // The whole header must be present before its offset words can be read.
    if (!body || n < DTI_HEADER_SIZE) return false;
    const uint32_t start = read_le32(body + DTI_START_AT);
    const uint32_t arenas = read_le32(body + DTI_ARENAS_AT);
    const uint32_t palette = read_le32(body + DTI_PALETTE_AT);
    const uint32_t sky = read_le32(body + DTI_SKY_AT);

    if (!fits(start, DTI_START_BLOCK_SIZE) || !fits(arenas, 4) || !fits(palette, 4 + DTI_PALETTE_BYTES))
        return false;
    const int64_t count = le32s(body + arenas);
    // The upper limit keeps the arena table's size within 32 bits, which the allocation in
    // level_data_build depends on.
    if (count <= 0 || count > DTI_MAX_ARENAS || !fits(arenas + 4ull, uint64_t(count) * DTI_ARENA_SIZE)) return false;
    for (int64_t a = 0; a < count; ++a) {
        // The third word of an arena's file record is the offset of its entry block: a count, then
        // the entries.
        const uint32_t block = read_le32(body + arenas + 4 + a * DTI_ARENA_SIZE + 8);
        if (!fits(block, 4)) return false;
        const int64_t entries = le32s(body + block);
        // A negative count is refused before the cast, which would turn it into a huge unsigned
        // number. Zero entries are allowed.
        if (entries < 0 || !fits(block + 4ull, uint64_t(entries) * DTI_ENTRY_SIZE)) return false;
    }
    // This index picks the starting arena from the table, so it must name an existing one.
    const int64_t start_index = le32s(body + start);
    if (start_index < 0 || start_index >= count) return false;

    const int32_t colours = le32s(body + palette);
    if (colours < 0 || colours > DTI_MAX_ARENA_COLOURS) return false;

    // A second panorama of the same size follows the first when its colour pair is on.
    const int64_t width = le32s(body + start + 36);
    const int64_t height = le32s(body + start + 40);
    // The second colour doubles as the switch: zero or less means one panorama. Each pixel row
    // takes the width plus SKY_SPARE_BYTES.
    const uint64_t panoramas = le32s(body + start + 44) > 0 ? 2 : 1;
    if (width < DTI_MIN_SKY_WIDTH || height < 1 ||
        !fits(sky, uint64_t(width + SKY_SPARE_BYTES) * uint64_t(height) * panoramas))
        return false;
    return true;
}

// Stops with a fatal data error that names the source when the body fails the test.
void level_data_check(const uint8_t* body, uint32_t size, const char* source) {
    if (!level_data_sound(body, size)) fatal_data_error(source);
}

// Expects a body that has passed level_data_check and lies in the level area. reset_level_records
// must come earlier, because clearing damp afterwards would wipe the palette count, position,
// heading and arena set here.
void level_data_build(uint8_t* body, uint32_t size, const char* source) {
    // Registered before the globals are filled, so that emptying the area also clears them.
    level_area_forget_add(level_forget);
    level_data = body;
    level_data_size = size;
    std::snprintf(level_data_source, sizeof level_data_source, "%s", source);
    const uint8_t* start = body + read_le32(body + DTI_START_AT);
    const uint32_t arenas = read_le32(body + DTI_ARENAS_AT);
    const uint32_t palette = read_le32(body + DTI_PALETTE_AT);

    damp.arena_palette_count = le32s(body + palette);
    level_palette = body + palette + 4;
    // Forces colour 0 to black, in the loaded body itself.
    level_palette[0] = level_palette[1] = level_palette[2] = 0;

    damp.position[0] = le_float(start + 4);
    damp.position[1] = le_float(start + 8);
    damp.position[2] = le_float(start + 12);
    // Equal positions mean the first frame sees no movement.
    std::memcpy(damp.previous_position, damp.position, sizeof damp.position);
    damp.heading = le_float(start + 16);
    sky_panorama.colour_above = repeated(le32s(start + 20));
    sky_panorama.colour_below = repeated(le32s(start + 24));
    sky_panorama.base_row = le32s(start + 28);
    sky_panorama.base_column = le32s(start + 32);
    sky_panorama.width = le32s(start + 36);
    sky_panorama.height = le32s(start + 40);
    // A positive value is both the switch and the colour above; the colour below is read only when
    // it is on.
    const int32_t second = le32s(start + 44);
    sky_panorama.second_on = second > 0;
    sky_panorama.second_colour_above = sky_panorama.second_on ? repeated(second) : 0;
    sky_panorama.second_colour_below = sky_panorama.second_on ? repeated(le32s(start + 48)) : 0;
    for (int i = 0; i < LIGHT_COLOURS; ++i) {
        // Each light takes four words from offset 52 on, so light 2 starts at 84. The file order
        // is red, green, blue, strength, and the first three are turned round for storage.
        const uint8_t* c = start + 52 + i * 16;
        light_colours[i][0] = uint8_t(le32s(c + 8));   // blue
        light_colours[i][1] = uint8_t(le32s(c + 4));   // green
        light_colours[i][2] = uint8_t(le32s(c));       // red
        light_colours[i][3] = uint8_t(le32s(c + 12));  // strength
    }

    arena_count = le32s(body + arenas);
    // The 32-bit product cannot wrap, because level_data_sound limited the count.
    arena_table = static_cast<ArenaRecord*>(level_alloc(uint32_t(arena_count) * uint32_t(sizeof(ArenaRecord))));
    std::memset(static_cast<void*>(arena_table), 0, size_t(arena_count) * sizeof(ArenaRecord));
    damp.current_arena = arena_handle(&arena_table[le32s(start)]);
    call_hook(level_start_hooks.chunks_init);
    bar(7);

    for (int32_t a = 0; a < arena_count; ++a) {
        ArenaRecord& r = arena_table[a];
        const uint8_t* file = body + arenas + 4 + uint32_t(a) * DTI_ARENA_SIZE;
        // An empty chunk ring is one whose links both point back at its own head.
        r.chunk_next = r.chunk_prev = mem_handle(&r.chunk_next);
        r.chunk_owner = arena_handle(&r);
        std::memcpy(r.name, file, 8);
        r.projected = 0;
        r.palette = 0;
        const uint32_t block = read_le32(file + 8);
        r.entry_count = le32s(body + block);
        // The entries are used in place, so bind_entries later changes the loaded body. An arena
        // without entries gets a zero handle.
        r.entries = r.entry_count > 0 ? mem_handle(body + block + 4) : 0;
        r.camera_pitch = le_float(file + 12);
        // Arenas whose names start with c, in either case, go without these flags; end_level
        // releases them as corridors.
        if (r.name[0] != 'c' && r.name[0] != 'C') r.flags |= ARENA_STREAMED | ARENA_OWN_SOUNDS;
    }
}

// Returns the first warp with the given number. When none matches it returns false and leaves out
// untouched. Bad warp data is a fatal error under the name the level was read from.
bool level_warp_find(int32_t number, LevelWarp* out) {
    if (!level_data) return false;
    const uint64_t n = level_data_size;
    const auto fail = [] { fatal_data_error(level_data_source); };
    const uint32_t warps = read_le32(level_data + DTI_WARPS_AT);
    if (uint64_t(warps) + 4 > n) fail();
    const int32_t count = le32s(level_data + warps);
    if (count < 0) fail();
    for (int32_t w = 0; w < count; ++w) {
        // Worked out in 64 bits so that a large count cannot wrap the offset. Each record is
        // tested as it is reached, so a count that runs past the file matters only if the search
        // gets that far.
        const uint64_t at = uint64_t(warps) + 4 + uint64_t(w) * DTI_WARP_SIZE;
        if (at + DTI_WARP_SIZE > n) fail();
        const uint8_t* e = level_data + at;
        if (le32s(e) != number) continue;
        // The arena by the byte offset of its record in the arena table.
        const int64_t record = le32s(e + 4);
        // The offset must be an exact multiple of the record size: twice the size means arena 2,
        // while anything between two records is refused.
        const int64_t record_size = int64_t(sizeof(ArenaRecord));
        if (record < 0 || record % record_size != 0 || record / record_size >= arena_count) fail();
        out->arena = &arena_table[record / record_size];
        for (int i = 0; i < 3; ++i) out->position[i] = le_float(e + 8 + 4 * i);
        out->heading = le_float(e + 20);
        return true;
    }
    return false;
}

// Needs the sizes and the second panorama switch set by level_data_build.
void level_sky_bind() {
    const uint32_t sky = read_le32(level_data + DTI_SKY_AT);
    sky_panorama.pixels = level_data + sky;
    const uint32_t panoramas = sky_panorama.second_on ? 2 : 1;
    // Fits in 32 bits, since level_data_sound found the same number of bytes inside a file whose
    // size is 32-bit.
    sky_panorama.pixel_bytes = uint32_t(sky_panorama.width + SKY_SPARE_BYTES) * uint32_t(sky_panorama.height) * panoramas;
}

// ---- the level ----

int32_t current_level_number() {
    // Positions 0 to 7 are looked up in level_order; any other gives level 0.
    const int32_t p = game_state.play_position;
    return p >= 0 && p < 8 ? level_order[p] : 0;
}

void reset_level_records() {
    game_state.camera_mode = 0;
    game_state.draw_frame = 1;
    game_state.perspective_allowed = 1;
    game_state.perspective_polygon = 0;

    std::memset(&camera, 0, sizeof camera);
    camera.focal = 2.4f;
    camera.pitch = 4.0f;
    camera.eye_drop = 0.0f;

    // Clears the handles to the last level's arenas and sounds along with the rest; the lines
    // below set the fields that must not start at zero.
    std::memset(&damp, 0, sizeof damp);
    damp.aliens_active = 1;
    damp.hero_gravity = 1;
    damp.hero_collides = 1;
    damp.scope_steps = 999;
    damp.view_x = damp.old_view_x = VIEW_X;
    damp.view_y = damp.old_view_y = VIEW_Y;
    damp.camera_distance = 8.0f;
    damp.camera_height = 4.5f;
    damp.shake = 0.0f;
    damp.hero_sprite_dy = -101;

    // Only these fields of play restart here; its others keep their values.
    play.ammo_type = 0;
    play.requested_ammo = 0;
    play.magazine = 3;
    play.ammo_timer = 0.0f;
}

// The banks are opened before any name is looked up. The command file must be loaded too, as it
// names the default ambient sounds.
void load_level_sounds() {
    std::memset(level_sounds, 0, sizeof level_sounds);
    mode_bank_load(folder_path("RUDERUZA.sni").c_str());
    level_bank_load(level_path("s.sni").c_str(), "tlevel.sni");
    overlay_sounds_open(level_path("o.sni").c_str(), "tlevel.sno");
    for (int i = 0; i < LEVEL_SOUND_SLOTS; ++i)
        if (level_sound_names[i]) level_sounds[i] = SndFindSample(level_sound_names[i]);
    char a[CMD_SOUND_NAME_SIZE], b[CMD_SOUND_NAME_SIZE];
    cmdfile_arena_sounds("C", a, b);
    // An empty name leaves the slot as the table loop set it.
    if (a[0]) level_sounds[SND_DEFAULT_AMBIENT_A] = SndFindSample(a);
    if (b[0]) level_sounds[SND_DEFAULT_AMBIENT_B] = SndFindSample(b);
}

void load_level() {
    const LevelStartHooks& h = level_start_hooks;
    level_timers_by_skill();
    call_hook(load_progress_hooks.begin, "LOAD_MSG", LOAD_STEPS);
    const std::string picture_path = printed("MISC\\LOAD_%d.LBB", current_level_number());
    uint8_t picture_palette[768];
    int picture_width = 0, picture_height = 0;
    uint8_t* picture = nullptr;
    read_bitmap_file(picture_path.c_str(), &picture_width, &picture_height, &picture, picture_palette);
    // Takes only colours 64 to 255 from the picture, 192 in all, and leaves the first 64 alone.
    pal_set_range(64, 192, picture_palette + 64 * 3);
    call_hook(h.loading_picture, picture, picture_width, picture_height);
    bar(0);

    materials_load_cached(level_path("S.MTI").c_str(), "TLEVEL.MTI", level_alloc);
    bar(1);
    bni_load_cached(folder_path("RURIDEZI.BNI").c_str());
    bar(2);
    // Comes before the sounds, the enemy table and the arena programs, all of which read from it.
    cmdfile_load(level_path(".CMI").c_str());
    bar(3);
    load_level_sounds();
    bar(4);
    const std::string data_path_name = level_path(".DTI");
    uint8_t* body = nullptr;
    uint32_t size = 0;
    // The reader gets level_data_sound as its test for the file. The check that follows applies it
    // to the body returned, and a failure there is fatal.
    read_blob_cached_sized(data_path_name.c_str(), "TLEVEL.DTI", &body, level_alloc, &size, level_data_sound);
    level_data_check(body, size, data_path_name.c_str());
    bar(5);
    overlay_open(level_path("O.MTO").c_str(), "TLEVEL.mto");
    bar(6);
    level_data_build(body, size, data_path_name.c_str());  // bar 7 inside, after the chunk pool
    bar(8);

    // The pools are emptied before the enemy table and the entries are set up for the new level.
    alien_pool_reset();
    call_hook(h.projectiles_reset);
    call_hook(h.fans_reset);
    const uint8_t* enemies = cmdfile_enemy_dir();
    call_hook(h.enemy_table_build, enemies, cmdfile_dir_extent(enemies), ENEMY_TABLE_SIZE);
    // From here to the arena programs each step looks up enemy types, so none can move above the
    // table build.
    link_variants();
    bind_entries();
    bind_arena_programs();
    call_hook(h.link_arena_connects);
    bar(9);
    level_sky_bind();
    bar(10);
    bind_pictures_sniper();
    call_hook(h.hud_sprites_bind);
    bar(11);
    call_hook(h.hero_level_bind);
    call_hook(h.pickups_bind);
    bar(12);
    bind_pictures_rest();
    bar(13);
    call_hook(load_progress_hooks.end);
    // The picture did not come from level_alloc, so emptying the level area would not free it. It
    // is kept until the loading screen has ended.
    MEM_FREE(picture);
}

void start_level(int flags) {
    const LevelStartHooks& h = level_start_hooks;
    game_state.game_mode = MODE_LEVEL;
    call_hook(h.ticker_clear);
    // Drops whatever an earlier level left before anything new is allocated.
    level_area_reset();
    target_override = 0;
    // A fixed seed makes each start of a level draw the same random sequence.
    game_srand(LEVEL_RANDOM_SEED);
    call_hook(h.hero_curve_clear);
    call_hook(h.camera_level_reset);
    shade_table_reserve(SHADE_ROWS);
    call_hook(h.trails_reset);
    reset_level_records();
    load_level();
    overlay_reserve();
    game_state.sky_mode = 0;
    game_state.draw_frame = 1;
    // Restarts the clock so that the time spent loading is not counted as a frame. This is done
    // again at the end, after the arena has been shown.
    reset_frame_timing(frame_timing);
    if (flags & START_FADE_OUT) palette_fade_out(32);
    clear_screen();
    // Only colours 64 to 255 come from the level; the first 64 in the scene palette stay. The
    // light tables are built after the palette is applied, because they depend on it.
    std::memcpy(scene_palette + 64 * 3, level_palette + 64 * 3, 192 * 3);
    palette_apply();
    light_tables_build();
    if (!(flags & START_NO_SHOW)) {
        call_hook(h.show_arena, arena_ref(damp.current_arena));
        // The record reset cleared adjacent_arena, so this runs only if loading or showing the
        // arena has set it since.
        if (ArenaRecord* adjacent = arena_ref(damp.adjacent_arena)) call_hook(h.enter_arena, adjacent);
        // Made equal once more, so that a position changed by the arena hooks is not taken for
        // movement.
        std::memcpy(damp.previous_position, damp.position, sizeof damp.position);
        call_hook(h.find_platform_under_hero);
    }
    print_key_bits();
    // Forgets keys recorded during loading, which would otherwise act on the first frame.
    std::memset(&input_flags.keys, 0, sizeof input_flags.keys);
    reset_frame_timing(frame_timing);
}

void free_level_objects(int free_dead) {
    const LevelStartHooks& h = level_start_hooks;
    for (int32_t a = 0; a < arena_count; ++a) {
        ArenaRecord& arena = arena_table[a];
        // Read the link before the removal; a damaged chain cannot loop for ever.
        AlienHandle next = arena.aliens;
        for (int steps = 0; next && steps < ALIEN_POOL_SIZE; ++steps) {
            AlienRecord* alien = alien_ref(next);
            if (!alien) break;
            next = alien->next;
            // Records in the chain that are not live are left to the sweep below, which runs only
            // when free_dead is set.
            if (alien->live) call_hook(h.alien_remove, alien);
        }
        if (free_dead) call_hook(h.sweep_dead_aliens, &arena);
        call_hook(h.chunk_ring_free, &arena);
    }
    // Models and enemy parts go after the aliens and chunks of all arenas have been removed.
    call_hook(h.model_cache_free);
    for (int i = 0; i < ENEMY_TABLE_SIZE; ++i)
        if (enemy_name(i)) call_hook(h.enemy_parts_free, i);
}

void arena_free_material_table(ArenaRecord* arena) {
    if (!arena || !arena->material_table) return;
    if (uint8_t* table = mem_resolve(arena->material_table, 1)) {
        // Unregistered while the block still exists, so that no handle can resolve to freed
        // memory. Zeroing the arena's handle makes a second call do nothing.
        mem_block_unregister(table);
        MEM_FREE(table);
    }
    arena->material_table = 0;
}

void end_level() {
    const LevelStartHooks& h = level_start_hooks;
    select_projector(0);
    call_hook(h.camera_level_reset);

    // The four roles are resolved once, before any release, and may name the same arena or none.
    ArenaRecord* freed[4] = {arena_ref(damp.current_arena), arena_ref(damp.adjacent_arena),
                             arena_ref(damp.remembered_arena), arena_ref(damp.remembered_adjacent)};
    for (int i = 0; i < 4; ++i) free_contents_once(freed[i], freed, i);

    // Corridors are not streamed; those without vertices have nothing to release.
    for (int32_t a = 0; a < arena_count; ++a)
        if (!(arena_table[a].flags & ARENA_STREAMED) && arena_table[a].vertices)
            call_hook(h.corridor_release, &arena_table[a]);
    free_level_objects(1);

    call_hook(h.pickups_release);
    call_hook(h.hero_level_release);
    overlay_materials_free();
    materials_reset();
    overlay_close();

    // The sound steps of level_sounds_release, but with the banks forgotten before the menu
    // click is registered again.
    SndStopAll();
    for (int i = 0; i < OVERLAY_SOUND_SLOTS; ++i) {
        // Each overlay sample is freed through its handle, and the handle is cleared before all
        // remaining samples go.
        if (SoundSample* sample = sample_ref(damp.overlay_sounds[i])) SndFreeSample(sample);
        damp.overlay_sounds[i] = 0;
    }
    SndFreeAllSamples();
    std::memset(level_sounds, 0, sizeof level_sounds);
    overlay_sounds_close();
    mode_bank_reset();
    level_bank_reset();
    call_hook(startup_hooks.menu_click_load);
    call_hook(h.hud_sprites_release);

    // Must come before the level area is emptied, since the arena records holding these handles
    // live there.
    for (int32_t a = 0; a < arena_count; ++a) arena_free_material_table(&arena_table[a]);

    bni_clear();
    call_hook(h.endlev_free);
    call_hook(h.chunks_shutdown);
    // Last, because the steps above still read the arena table. It also runs level_forget,
    // registered when the level was built.
    level_area_reset();
}

// Unlike end_level, this does not reset the mode and level banks.
void level_sounds_release() {
    SndStopAll();
    sound_list_free(LEVEL_SOUND_SLOTS, level_sounds);
    std::memset(level_sounds, 0, sizeof level_sounds);
    overlay_sounds_close();
    SndFreeAllSamples();
    // These handles name samples that have just been freed, so they and their volumes are cleared.
    damp.ambient_a = damp.ambient_b = damp.ambient_old_a = damp.ambient_old_b = 0;
    damp.ambient_volume = damp.ambient_old_volume = 0;
    // The overlay sounds were among the samples freed.
    std::memset(damp.overlay_sounds, 0, sizeof damp.overlay_sounds);
    // The menu click was freed with the other samples and has to be loaded again.
    call_hook(startup_hooks.menu_click_load);
}

// Makes start_level and end_level the way in and out of level mode and connects the world's own
// hooks. It has to run again after level_state_reset, which clears level_start_hooks.
void world_install() {
    arena_install();
    level_frame_install();
    chunks_install();
    gun_install();
    game_modes[MODE_LEVEL].enter = start_level;
    game_modes[MODE_LEVEL].leave = end_level;
    level_hooks.reset_play = play_reset_new_game;
    level_start_hooks.fans_reset = fan_pool_reset;
    level_start_hooks.projectiles_reset = projectile_slots_reset;
    // The sniper view hears with the camera's zoom.
    sound_hooks.focal_scale = [] { return camera.focal; };
}

// Returns the level's globals to their empty state without emptying the level area or freeing any
// sample.
void level_state_reset() {
    level_forget();
    cmdfile_forget();
    std::memset(level_sounds, 0, sizeof level_sounds);
    std::memset(light_colours, 0, sizeof light_colours);
    level_start_hooks = LevelStartHooks{};
    std::memset(&damp, 0, sizeof damp);
    std::memset(&play, 0, sizeof play);
    // With a zero free list the alien pool has nothing to hand out until alien_pool_reset runs, as
    // it does in load_level.
    alien_free_list = 0;
    target_override = 0;
}
