// The commands that choose an alien's animation, show and hide its model's parts, set its
// death program and sounds, and make new aliens by type or as boxes; and the conditions
// on its parts.
#include <cstring>

#include "aliens/allocenm.h"
#include "aliens/animate.h"
#include "aliens/cmdfile.h"
#include "aliens/cmdrun.h"
#include "aliens/models.h"
#include "aliens/setupob.h"
#include "platform/maths.h"
#include "render/materials.h"
#include "world/loadmats.h"

namespace {

// Replaces the whole flags word of an alien made by command 161, including whatever its creation
// had set.
constexpr uint32_t SPAWNED_FLAGS = 0x2008A6;
constexpr uint8_t LOOP = ALIEN_ANIM_LOOPS;

// The texts of a command's list of names (its count byte just before the list), in place.
template <typename F>
void each_name(const Run& r, const Operand& list, F&& f) {
    // The walk starts at the count byte and gets the bytes left in the body from there: a list at
    // 20 in a body of 100 starts at 19 with 81 bytes.
    cmd_name_list_each(r.body + list.at - 1, r.size - (list.at - 1), f);
}

// The bits of the model's parts named name ("ALL": every part), part i on bit i mod 32.
uint32_t part_bits(const AlienRecord* a, const char* name) {
    // No model or no parts gives 0, which makes hiding or showing a no-op. Parts that share a name
    // all contribute their bits.
    const AlienModel* model = alien_model_of(a);
    const ModelPart* parts = model ? model_parts(*model) : nullptr;
    uint32_t bits = 0;
    const bool all = std::strcmp(name, "ALL") == 0;
    for (int32_t p = 0; parts && p < model->part_count; ++p)
        if (all || std::strcmp(parts[p].name, name) == 0) bits |= 1u << (p & 31);
    return bits;
}

// Asking again for the animation already playing lets it run on, so a program may repeat the
// command every frame. It restarts if the animation differs or the current one is marked finished.
void start_animation(AlienRecord* a, CmdAddr cell, bool loops) {
    // Resolved pointers are compared rather than addresses, and a cell that does not resolve is
    // stored as 0, no animation.
    const uint8_t* wanted = anim_resolve(cell);
    if (anim_resolve(a->animation) != wanted || a->stop_frame == ANIM_STOP_FINISHED) {
        a->animation = wanted ? cell : 0;
        a->anim_frame = -1;
        a->anim_time = -1.0f;
        a->stop_frame = -1;
    }
    // The loop bit is updated even when the animation runs on, so a playing animation can change
    // between looping and playing once. A pending stop frame is dropped as well.
    a->flags_a = loops ? uint8_t(a->flags_a | LOOP) : uint8_t(a->flags_a & ~LOOP);
    if (a->stop_frame >= 0) a->stop_frame = -1;
}

void spawn_box(Run& r, const Operand* o) {
    AlienRecord* a = r.a;
    const int mode = o[0].i;
    if (mode < 0 || mode > 2) return;  // no point to make it at
    // Mode 0 uses the alien's own position, so the sizes follow the mode directly. Modes 1 and 2
    // have three coordinates in between, which moves the sizes, name and program to operand 4.
    const Operand* s = o + (mode == 0 ? 1 : 4);
    float p[3] = {a->position[0], a->position[1], a->position[2]};
    if (mode != 0) {
        const float local[3] = {o[1].f, o[2].f, o[3].f};
        // Mode 1 reads the point in the alien's own frame and mode 2 as world coordinates.
        if (mode == 1)
            local_to_world(a, local, p);
        else
            std::memcpy(p, local, sizeof p);
    }
    create_enemy_from_model(arena_ref(a->arena), p[0], p[1], p[2], s[0].f, s[1].f, s[2].f, text_of(r, s[3]),
                            CmdAddr(s[4].i));
}

void set_material_frame(Run& r, const Operand* o) {
    const AlienModel* model = alien_model_of(r.a);
    if (!model) return;
    // Programs count frames from 1 and the material from 0, so operand 1 selects frame 0. A name
    // not in the model's table changes nothing.
    if (Material* m = table_material(model->materials, model->texture_count, text_of(r, o[0])))
        material_anim_step(m, 0, o[1].f - 1.0f);
}

}  // namespace

// A new alien of the named type at the point; id below 0 takes the highest id of the type
// in the arena plus one.
AlienRecord* spawn_by_type(Run& r, const float p[3], const Operand& type, const Operand& program, int id) {
    // An unknown type returns null before anything is created, so callers must test the result
    // before using it. If the highest id in use is 4, a negative id becomes 5.
    const char* name = text_of(r, type);
    const int t = enemy_type_find(name);
    if (t < 0) return nullptr;
    ArenaRecord* arena = arena_ref(r.a->arena);
    if (id < 0) id = highest_alien_id(name, arena) + 1;
    return alien_create(arena, p[0], p[1], p[2], id, t, CmdAddr(program.i), 0);
}

// Returns the first entry with the name, or null for an empty table, an unresolved handle or no
// match. Null entries are passed over.
Material* table_material(MemHandle table, int32_t count, const char* name) {
    Material** entries = count > 0 ? mem_ref<Material*>(table, uint64_t(count)) : nullptr;
    for (int32_t i = 0; entries && i < count; ++i)
        if (entries[i] && name_field_equal(entries[i]->name, MATERIAL_NAME_SIZE, name)) return entries[i];
    return nullptr;
}

// Returns false for an op not handled here, without touching the alien.
bool run_model_command(Run& r, uint8_t op, const Operands& ops) {
    AlienRecord* a = r.a;
    const Operand* o = ops.op;
    switch (op) {
        case 3:
        case 59: start_animation(a, CmdAddr(o[0].i), op == 59); break;
        // Marking the animation finished also makes a later 3 or 59 restart it, even with the same
        // cell.
        case 19: a->stop_frame = ANIM_STOP_FINISHED; break;
        // Frames count from 1 in programs: 10 is stored as 9, and 0 becomes -1, the value
        // start_animation uses for no stop.
        case 118: a->stop_frame = int16_t(o[0].i - 1); break;
        case 24:
            a->cue_frame = int16_t(o[0].i - 1);
            a->cue_sound = text_addr(o[1]);
            break;
        case 58: a->anim_rate = value_of(r, o[0]); break;
        // Ties the playing rate to the ground covered: a speed of 10 and a stride of 5 give 60. It
        // is worked out from the present speed, so it must run again when the speed changes.
        case 186:
            // A stride of 0 gives no rate: the one there stays.
            if (o[1].f != 0.0f) a->anim_rate = a->speed * 30.0f / o[1].f;
            break;
        case 90: set_material_frame(r, o); break;
        case 31:
            each_name(r, o[1], [&](const char* name) { a->hidden_parts |= part_bits(a, name); });
            break;
        case 32:
            // Blown parts stay hidden whatever is named. With hidden 0111, named 0011 and blown
            // 0001, one bit is cleared and 0101 remains.
            each_name(r, o[1], [&](const char* name) { a->hidden_parts &= ~(part_bits(a, name) & ~a->blown_parts); });
            break;
        case 76: a->death_program = CmdAddr(o[0].i); break;
        case 25: a->death_sound = text_addr(o[0]); break;
        case 26: a->hit_sound = text_addr(o[0]); break;
        case 86: {
            const float p[3] = {o[0].f, o[1].f, o[2].f};
            spawn_by_type(r, p, o[3], o[4]);
            break;
        }
        case 113: {
            float s, c;
            sincos_deg(a->heading, s, c);
            // The first operand measures backward along the heading: with the second at 0, heading
            // 0 and a value of 5, the new alien appears at x less 5.
            const float p[3] = {a->position[0] - o[0].f * c - o[1].f * s, a->position[1] - o[1].f * c - o[0].f * s,
                                a->position[2] + o[2].f};
            spawn_by_type(r, p, o[3], o[4]);
            break;
        }
        case 156: {
            float p[3];
            attach_point(a, o[0].i, p);
            spawn_by_type(r, p, o[1], o[2]);
            break;
        }
        case 179: {
            const float p[3] = {a->position[0], a->position[1], a->position[2]};
            // Both records are linked, each holding the other's handle, and any earlier link of
            // this alien is replaced. If creation fails the old link stays.
            if (AlienRecord* made = spawn_by_type(r, p, o[0], o[1])) {
                a->linked = alien_handle(made);
                made->linked = alien_handle(a);
            }
            break;
        }
        case 230: {
            const float p[3] = {o[0].f, o[1].f, o[2].f};
            // Every negative id is passed as -1, which picks the next number. The heading is set
            // after creation, and just when an alien was made.
            if (AlienRecord* made = spawn_by_type(r, p, o[5], o[6], o[4].i < 0 ? -1 : o[4].i)) made->heading = o[3].f;
            break;
        }
        case 159: spawn_box(r, o); break;
        case 161: {
            const char* type = text_of(r, o[3]);
            ArenaRecord* arena = arena_ref(a->arena);
            const CmdAddr program = CmdAddr(o[4].i);
            AlienRecord* made = nullptr;
            // These two types are made as boxes of fixed size; any other name goes through the
            // type table and can yield null.
            if (std::strcmp(type, "SW_HVZ") == 0)
                made = create_enemy_from_model(arena, o[0].f, o[1].f, o[2].f, 6.0f, 6.0f, 6.0f, type, program);
            else if (std::strcmp(type, "TARKFLC") == 0)
                made = create_enemy_from_model(arena, o[0].f, o[1].f, o[2].f, 9.0f, 9.0f, 6.0f, type, program);
            else {
                const float p[3] = {o[0].f, o[1].f, o[2].f};
                made = spawn_by_type(r, p, o[3], o[4]);
            }
            if (made) alien_set_flags_word(*made, SPAWNED_FLAGS);
            break;
        }
        default: return false;
    }
    return true;
}

// The return value tells whether op is a condition handled here; the answer itself goes to
// *result, which is left unset for other ops.
bool test_model_condition(Run& r, uint8_t op, const Operands& ops, bool* result) {
    const AlienRecord* a = r.a;
    const Operand* o = ops.op;
    switch (op) {
        case 208: {
            // A part the model does not have counts as not hidden.
            const int part = alien_part_index(a, text_of(r, o[0]));
            *result = part >= 0 && ((a->hidden_parts >> (part & 31)) & 1);
            return true;
        }
        case 42: {
            // Bit 2 of the first operand's flags means the name is in the second operand.
            const Operand& name = (o[0].str_flags & 2) ? o[1] : o[0];
            const char* wanted = text_of(r, name);
            // Part numbers count from 1, so a hit of 3 refers to parts[2]. Zero, negative and too
            // large values match no part, not even for "ANY".
            const int hit = int8_t(a->hit_event);
            const AlienModel* model = alien_model_of(a);
            const ModelPart* parts = model ? model_parts(*model) : nullptr;
            const int32_t count = parts ? model->part_count : 0;
            *result = hit >= 1 && hit <= count &&
                      (std::strcmp(wanted, "ANY") == 0 || std::strcmp(parts[hit - 1].name, wanted) == 0);
            return true;
        }
        default: return false;
    }
}
