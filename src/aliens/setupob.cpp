/*
 * Brings aliens into an arena, either one at a time on request or from the arena's list of
 * placements. Each route takes a record from the pool, gives it a model and a place, and passes it
 * to alien_init, which sets the defaults and runs the init program. The model must come first,
 * because its name selects that program. The main program goes into resume_point only afterwards,
 * since alien_init uses the same field for the init program.
 */
#include "aliens/setupob.h"

#include <cstdio>
#include <cstring>

#include "aliens/alienhooks.h"
#include "aliens/allocenm.h"
#include "aliens/cmdfile.h"
#include "aliens/drawalien.h"
#include "aliens/models.h"
#include "aliens/tr_alcmd.h"
#include "platform/debuglog.h"
#include "platform/hooks.h"

namespace {

constexpr float DOOR_RADIUS = 20.0f;
constexpr uint32_t DOOR_CLOSED = 8;
constexpr int SPAWN_TICKS = 7;
constexpr int PROGRAM_NAME_SIZE = 64;

// Home, position and previous position start equal, so a new alien shows no movement, and home
// keeps the placement's point for home_at to compare later.
void place(AlienRecord* a, float x, float y, float z) {
    const float p[3] = {x, y, z};
    for (int k = 0; k < 3; ++k) a->home[k] = a->position[k] = a->previous_position[k] = p[k];
}

// The arena's name as a C string (the field holds up to 12 characters).
void arena_name(const ArenaRecord* arena, char out[ARENA_NAME_SIZE + 1]) {
    // The precision limits the read as well as the write, so a name filling all 12 characters
    // needs no terminator.
    std::snprintf(out, ARENA_NAME_SIZE + 1, "%.12s", arena ? arena->name : "");
}

const char* model_name(const AlienRecord* a, char out[MODEL_NAME_SIZE]) {
    const AlienModel* m = alien_model_of(a);
    std::snprintf(out, MODEL_NAME_SIZE, "%.9s", m ? m->name : "");
    return out;
}

bool home_at(const AlienRecord* a, const float p[3]) {
    // Exact float comparison works because place copied these same values without any arithmetic.
    return a->home[0] == p[0] && a->home[1] == p[1] && a->home[2] == p[2];
}

// A placement that is there already: a live alien of the type (and id) whose home is the
// placement's point, wherever it has walked since.
bool placed(const ArenaRecord* arena, int type, int id, bool by_id, const float p[3]) {
    bool found = false;
    alien_chain_each(arena, [&](AlienRecord* q) {
        found = q->live && q->type_index == type && (!by_id || q->id == id) && home_at(q, p);
        // Returning false stops the walk at the first match; going on would let the next alien
        // overwrite found.
        return !found;
    });
    return found;
}

// A record of the placement's type at its point, initialised; null when the pool is empty.
AlienRecord* place_entry(ArenaRecord* arena, int type, const float p[3]) {
    AlienRecord* a = alien_alloc(arena);
    if (!a) return nullptr;
    a->model = model_copy(&enemy_table[type]);
    // When no copy can be made the record uses the model handle of entry 0 but keeps its own type,
    // so placed still recognises it.
    if (!a->model) a->model = enemy_model_handle(0);
    a->type_index = uint16_t(type);
    place(a, p[0], p[1], p[2]);
    a->voice = 0;
    std::memset(a->chunks, 0, sizeof a->chunks);
    return a;
}

CmdAddr main_program(const char* name) { return cmdfile_program(CMD_DIR_PROGRAMS, name); }

}  // namespace

void alien_box_name(const AlienRecord* a, char out[BOX_NAME_SIZE + 1]) {
    // The KIND_ constants count from the start of the record, so the offset of kind_data is taken
    // off before indexing into it.
    const char* at = reinterpret_cast<const char*>(a->kind_data + (KIND_BOX_NAME - offsetof(AlienRecord, kind_data)));
    // A name filling the whole field has no terminator; out has one byte more for it.
    const size_t n = strnlen(at, BOX_NAME_SIZE);
    std::memcpy(out, at, n);
    out[n] = '\0';
}

// Gives -1 when no live alien has the model name. Aliens from create_enemy_from_model have id -1
// and so never raise the result.
int highest_alien_id(const char* name, const ArenaRecord* arena) {
    int top = -1;
    alien_chain_each(arena, [&](AlienRecord* q) {
        char buf[MODEL_NAME_SIZE];
        if (q->live && q->model && std::strcmp(model_name(q, buf), name) == 0 && q->id > top) top = q->id;
        return true;
    });
    return top;
}

// Null means either that the pool was empty or that the init program ended the alien. If the model
// cannot be copied, the record comes back with entry 0's model but without a place, an id or
// initialisation.
AlienRecord* alien_create(ArenaRecord* arena, float x, float y, float z, int id, int type, CmdAddr program,
                          int door_preset) {
    AlienRecord* a = alien_alloc(arena);
    if (!a) return nullptr;
    // A type index the table cannot hold names entry 0.
    if (type < 0 || type >= ENEMY_TABLE_SIZE) type = 0;
    a->model = model_copy(&enemy_table[type]);
    if (!a->model) {
        a->model = enemy_model_handle(0);
        return a;
    }
    a->type_index = uint16_t(type);
    place(a, x, y, z);
    a->id = int16_t(id);
    // Set before alien_init, so the init program runs with the door values in place and can
    // replace them.
    if (door_preset) {  // animations and sounds are null in a fresh record
        set_kind_float(*a, KIND_DOOR_RADIUS, DOOR_RADIUS);
        set_kind_u32(*a, KIND_DOOR_STATE, DOOR_CLOSED);
    }
    alien_init(a);
    // An init program that ended its alien leaves nothing to fill in or to link to.
    if (!a->live || a->health <= 0) return nullptr;
    a->spawn_ticks = SPAWN_TICKS;
    // Given only now: alien_init clears resume_point after running an init program.
    a->resume_point = program;
    return a;
}

AlienRecord* create_enemy_from_model(ArenaRecord* arena, float x, float y, float z, float sx, float sy, float sz,
                                     const char* name, CmdAddr program) {
    AlienRecord* a = alien_alloc(arena);
    if (!a) return nullptr;
    a->model = alien_make_box(name, sx, sy, sz);
    if (!a->model) {
        debug_log("Cannot create enemy");
        a->model = enemy_model_handle(0);
        return a;
    }
    a->type_index = ALIEN_TYPE_BOX;
    place(a, x, y, z);
    alien_init(a);
    a->spawn_ticks = SPAWN_TICKS;
    // The id and the size fields are written after alien_init, so they replace whatever the init
    // program left there.
    a->id = -1;
    a->resume_point = program;
    set_kind_float(*a, KIND_BOX_SIZE, sx);
    set_kind_float(*a, KIND_BOX_SIZE + 4, sy);
    set_kind_float(*a, KIND_BOX_SIZE + 8, sz);
    // Twelve bytes are left to the record's end: the name with its NUL, cut to fit.
    char* field = reinterpret_cast<char*>(a->kind_data + (KIND_BOX_NAME - offsetof(AlienRecord, kind_data)));
    const char* n = name ? name : "";
    // At most 11 characters are taken from the name; the field is cleared first, so the remainder,
    // terminator included, is zero.
    const size_t len = strnlen(n, BOX_NAME_SIZE - 1);
    std::memset(field, 0, BOX_NAME_SIZE);
    std::memcpy(field, n, len);
    return a;
}

// Defaults come first so that the init program can override them, and the transform is updated
// last so that it reflects what the program changed. The caller must already have set the model,
// the arena and the place.
void alien_init(AlienRecord* a) {
    a->health = 10;
    a->max_speed = 50.0f;
    a->acceleration = 10.0f;
    a->deceleration = 15.0f;
    a->anim_rate = 30.0f;
    a->friction = 64.0f;
    a->gravity = 32.0f;
    a->scale = 1.0f;
    a->path_speed = 1.0f;
    a->area_scale = 1.0f;
    a->blast_reach = 1000.0f;
    a->world_matrix.m[0][0] = a->world_matrix.m[1][1] = a->world_matrix.m[2][2] = 1.0f;
    char arena[ARENA_NAME_SIZE + 1], model[MODEL_NAME_SIZE], wanted[PROGRAM_NAME_SIZE];
    arena_name(arena_ref(a->arena), arena);
    // The key joins the two names with a dollar sign: arena ABC and model SW_DUMMY look up
    // ABC$SW_DUMMY.
    std::snprintf(wanted, sizeof wanted, "%s$%s", arena, model_name(a, model));
    if (const CmdAddr init = cmdfile_program(CMD_DIR_INITS, wanted)) {
        a->resume_point = init;
        alien_run_commands(a);
        a->resume_point = 0;
    }
    alien_update_transform(a);
    call_hook(alien_hooks.stats_count_enemy, a);
}

// Can be called again for the same arena: a placement whose alien is still live is skipped, and
// one whose alien has gone is filled anew. An empty pool skips that entry and the loop carries on.
void spawn_arena_aliens(ArenaRecord* arena) {
    ArenaEntry* entries = arena ? arena_entries(*arena) : nullptr;
    char arena_text[ARENA_NAME_SIZE + 1], model[MODEL_NAME_SIZE], wanted[PROGRAM_NAME_SIZE];
    arena_name(arena, arena_text);
    for (int32_t i = 0; entries && i < arena->entry_count; ++i) {
        const ArenaEntry e = entries[i];
        const int type = arena_entry_enemy_type(e);
        if (type < 0) continue;
        const float p[3] = {e.x0, e.y0, e.z0};
        if (e.type == ENTRY_HOTGEN) {
            // The id is the low 16 bits of target read as signed: 0x00030005 gives 5 and
            // 0x0000FFFF gives -1. placed must see this same signed value to match the stored id.
            const int id = int16_t(uint32_t(e.target) & 0xFFFF);
            if (placed(arena, type, id, true, p)) continue;
            AlienRecord* a = place_entry(arena, type, p);
            if (!a) continue;
            // Set before alien_init so the init program runs with the final id.
            a->id = int16_t(id);
            alien_init(a);
            a->spawn_ticks = SPAWN_TICKS;
            std::snprintf(wanted, sizeof wanted, "%s$%s_%d", arena_text, model_name(a, model), id);
            // Without a program of that name, resume_point keeps what alien_init left.
            if (const CmdAddr program = main_program(wanted)) a->resume_point = program;
        } else if (e.type == ENTRY_HOTPICK) {
            // These entries carry no id, so type and home alone decide whether one is there
            // already.
            if (placed(arena, type, 0, false, p)) continue;
            AlienRecord* a = place_entry(arena, type, p);
            if (!a) continue;
            alien_init(a);
            // Written after alien_init, so these values win over both its defaults and the init
            // program; the flags are added to those already set.
            a->health = 1;
            a->flags_a |= ALIEN_INERT | ALIEN_NO_ROLL;
            a->flags_b |= ALIEN_INTANGIBLE;
            a->flags_c |= ALIEN_WORLD_ITEM;
            std::snprintf(wanted, sizeof wanted, "%s$%s", arena_text, model_name(a, model));
            if (const CmdAddr program = main_program(wanted)) a->resume_point = program;
            // model was filled by the model_name call in the snprintf above, so this test has to
            // come after it.
            if (std::strcmp(model, "SW_DUMMY") == 0) {
                const int part = alien_part_index(a, "SW_DUMMY");
                if (part >= 0) a->hidden_parts |= 1u << (part & 31);
            }
        }
    }
}
