/*
 * Ends aliens and leaves the marks of damage on them. A kill either hands the alien to its death
 * program or explodes it: sound, screen flash, thrown debris, removal of the record and a sprite
 * in its place. Starting the program uses it up, so a further kill of the same alien explodes it.
 * Area damage feeds into the same kill path. Blown-off parts are copied into one registered memory
 * block that the chunk taking it must later give to blowoff_free, and bullet holes are drawn
 * straight into the texture of the face that was hit.
 */
#include "aliens/death.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "aliens/alienhooks.h"
#include "aliens/allocenm.h"
#include "aliens/cmdfile.h"
#include "aliens/models.h"
#include "aliens/sensing.h"
#include "aliens/setupob.h"
#include "platform/debuglog.h"
#include "platform/game_state.h"
#include "platform/hooks.h"
#include "platform/maths.h"
#include "platform/memhandle.h"
#include "platform/memmgr.h"
#include "platform/random.h"
#include "platform/sound.h"
#include "render/camera_record.h"
#include "render/geometry.h"
#include "render/materials.h"
#include "render/scaled.h"
#include "world/levelrec.h"
#include "world/ruderuza.h"

namespace {

constexpr float KILL_RAISE = 3.0f;
constexpr int MOTION_ALARM = 15;
constexpr int32_t ALARM_END_TICKS = 10;
constexpr uint32_t EXPLODE_FLAGS = 0x10006;
constexpr int32_t FULL_VOLUME = 0x7FFF;
constexpr float EXPLODE_RANGE = 200.0f;
// The flash a death adds is this divided by the hero's distance: at distance 20 it adds 50 to the
// flash already showing, and the sum is held to FLASH_MOST.
constexpr double FLASH_AT_ONE = 1000.0;
constexpr int32_t FLASH_MOST = 150;
constexpr int PART_PRIORITY = 30;
constexpr int DEBRIS_PRIORITY = 20;
constexpr int DEBRIS_PIECES = 16;
constexpr int PARTICLES = 32;
constexpr float FALL_DEPTH = 200.0f;
constexpr float FALL_HOLD = 150.0f;
// Health from this value up is not lowered by area damage, though the hit itself is still recorded
// and counted.
constexpr int32_t UNHURT = 65000;
constexpr uint8_t HIT_AREA = 253;
constexpr int8_t HIT_KIND_AREA = int8_t(252);
constexpr float SPRITE_EYE_RAISE = 5.0f;
constexpr float SPRITE_GROWTH = 1.5f;
constexpr uint32_t BLOWOFF_HEAD = 92;  // the ModelPart at the block's start
constexpr int32_t NO_TEXTURE_OF_ITS_OWN = 0x02;  // material flags: nothing is painted on it


float bearing_to_hero(const float from[3]) { return atan2_deg(damp.position[1] - from[1], damp.position[0] - from[0]); }

// The death program takes over: the alien stays live, inert, until the program ends it.
void death_program_switch(AlienRecord* a) {
    a->motion = 0;
    a->health = 0;
    a->wait_timer = 0.0f;
    // Both resume addresses must take the program before the next line clears it. With
    // death_program at 0, the next alien_kill_at goes to alien_explode instead of starting the
    // program again.
    a->resume_point = a->wait_resume = a->death_program;
    a->death_program = 0;
    a->flags_a |= ALIEN_INERT;
}

// A chunk of the arena's ring, taken only when the part that makes it into something is there.
ChunkHandle take_chunk(ArenaRecord* arena, int priority, bool can_make) {
    // can_make is tested first, so no chunk leaves the ring when the hook that would fill it is
    // not set.
    return can_make && alien_hooks.chunk_alloc ? alien_hooks.chunk_alloc(arena, priority) : 0;
}

// A negative index, which is what a name lookup gives when the alien has no such part, counts as
// visible.
bool part_hidden(const AlienRecord* a, int index) { return index >= 0 && ((a->hidden_parts >> (index & 31)) & 1); }

Material** materials_of(const AlienModel& m) {
    return m.texture_count > 0 ? mem_ref<Material*>(m.materials, uint64_t(m.texture_count)) : nullptr;
}

// The type's debris variant: an overlay type whose mesh is not there is copied once into
// the debris-model cache; null when there is none or the copy fails.
AlienModel* debris_variant(const AlienRecord* a) {
    const AlienModel* own = alien_model_of(a);
    AlienModel* v = own ? model_ref(own->variant) : nullptr;
    if (!v || !v->overlay || v->parts) return v;
    const ModelHandle copy = model_copy(v);
    if (!copy) return nullptr;
    // A copy the cache refuses has no other holder and is freed here; one it accepts must not be
    // freed by this function.
    if (!model_cache_add(copy)) {
        model_free(copy);
        return nullptr;
    }
    return model_ref(copy);
}

// Throws the visible parts of the debris variant, each as its own chunk, or a fixed number of
// plain pieces when the type has no variant. It reads the alien's position, hidden parts and
// matrix, so it has to run before alien_remove.
void explode_debris(AlienRecord* a, ArenaRecord* arena) {
    const AlienHooks& h = alien_hooks;
    AlienModel* v = debris_variant(a);
    float at[3];
    alien_position(a, at);
    if (!v) {
        for (int i = 0; i < DEBRIS_PIECES; ++i) {
            if (const ChunkHandle c = take_chunk(arena, DEBRIS_PRIORITY, h.chunk_init_debris != nullptr))
                h.chunk_init_debris(c, at, 1.0f, 48, 16);
        }
        return;
    }
    ModelPart* parts = model_parts(*v);
    Material** table = materials_of(*v);
    for (int32_t p = 0; parts && p < v->part_count; ++p) {
        // One byte longer than the stored name and zeroed, so a name that fills its whole field
        // still ends in a NUL.
        char name[MODEL_PART_NAME_SIZE + 1] = {};
        std::memcpy(name, parts[p].name, MODEL_PART_NAME_SIZE);
        // The variant numbers its parts in its own order, so the hidden bit is found through the
        // alien's part of the same name. A part already blown off is not thrown a second time.
        if (part_hidden(a, alien_part_index(a, name))) continue;
        if (const ChunkHandle c = take_chunk(arena, PART_PRIORITY, h.chunk_init_alien_part != nullptr))
            h.chunk_init_alien_part(c, a, &parts[p], table, table ? v->texture_count : 0);
    }
    if (!game_state.blow_off) return;
    const Matrix34 source = a->world_matrix;
    for (int i = 0; i < PARTICLES; ++i) {
        // Drawn in separate declarations so the order of the random calls is fixed; inside one
        // expression the compiler could choose it.
        const float r1 = float(game_rand()), r2 = float(game_rand()), r3 = float(game_rand());
        // A draw of 16384 leaves x or y at the alien's own speed, and a draw of 0 takes 1 off. The
        // z term has its zero at 2048, so the same draw gives 0.875 more upward and the spray
        // leans up.
        const float velocity[3] = {a->measured_velocity[0] + (r1 - 16384.0f) / 16384.0f,
                                   a->measured_velocity[1] + (r2 - 16384.0f) / 16384.0f,
                                   a->measured_velocity[2] + (r3 - 2048.0f) / 16384.0f};
        const float size = 5.0f + float(game_rand()) * 0.00005f;
        if (!h.chunk_spawn_particle || !h.chunk_spawn_particle(source, velocity, arena, size)) break;
    }
}

// The camera-facing sprite a death leaves, as big as the alien was tall.
void explosion_sprite(ArenaRecord* arena, const float point[3], float angle, float size) {
    AlienRecord* s = alien_alloc(arena);
    if (!s) return;
    s->model = enemy_model_handle(0);
    s->type_index = 0;
    for (int k = 0; k < 3; ++k) s->position[k] = s->home[k] = point[k];
    alien_init(s);
    // Set after alien_init, as are the pitch, frame, health and flag below, so that nothing the
    // init writes can replace them.
    s->heading = s->previous_heading = angle;
    const float eye[3] = {camera.eye[0], camera.eye[1], camera.eye[2]};
    const float h = distance_xy(eye, point);
    const float m = SPRITE_EYE_RAISE + eye[2] - point[2];
    // With the camera almost on top of the point the angle means little, so the pitch is left as
    // alien_init set it.
    if (std::fabs(h) > 5.0f || std::fabs(m) > 8.0f) s->pitch = atan2_deg(m, h);
    s->anim_frame = -1;
    s->anim_time = -1.0f;
    s->health = 0;
    s->flags_a |= ALIEN_INERT;
    // The sprite's own height sets the scale; without a part or with a flat one the size does.
    const ModelPart* first = model_parts(enemy_table[0]);
    const float height = first ? first->local_box[5] - first->local_box[2] : 0.0f;
    // An alien 60 tall and a sprite 40 high give 60 / 40 x 1.5 = 2.25.
    s->scale = height > 0.0f ? size / height * SPRITE_GROWTH : size * SPRITE_GROWTH;
}

}  // namespace

void alien_kill(AlienRecord* alien) {
    if (!alien) return;
    const float point[3] = {alien->position[0], alien->position[1], alien->position[2] + KILL_RAISE};
    alien_kill_at(alien, point, bearing_to_hero(point));
}

// An alien that is no longer live is ignored, so killing it twice does no harm. The point and
// angle matter only to the explosion; a death program starts without them.
void alien_kill_at(AlienRecord* alien, const float point[3], float angle) {
    if (!alien || !alien->live) return;
    if (alien->death_program)
        death_program_switch(alien);
    else
        alien_explode(alien, point, angle);
}

// The order matters: sound, debris and height are taken from the record while it is still whole,
// then the alien is removed, and the sprite is made from copies alone. The point is read again
// after the removal, so it must not lie inside the alien's own record.
void alien_explode(AlienRecord* a, const float point[3], float angle) {
    if (!a->live) return;
    ArenaRecord* arena = arena_ref(a->arena);
    alien_free_chunks(a);
    alien_stop_voice(a);
    a->loop_sound = 0;
    if (a->motion == MOTION_ALARM) damp.alarm_end_timer = ALARM_END_TICKS;

    char name[SOUND_NAME_SIZE];
    SoundSample* sound = a->death_sound ? SndFindSample(cmd_text(a->death_sound, name, sizeof name)) : nullptr;
    // Reached both when the alien names no death sound and when the named sample is not found.
    if (!sound) sound = level_sounds[SND_EXPLODE];
    SndPlayAt(nullptr, sound, EXPLODE_FLAGS, point, nullptr, nullptr, FULL_VOLUME, 1.0f, EXPLODE_RANGE);

    const float hero[3] = {damp.position[0], damp.position[1], damp.position[2]};
    const float d = distance_3d(hero, point);
    // A distance of 0 adds no flash, which also keeps the division defined.
    if (d > 0.0f) damp.flash = std::clamp(ftoi(FLASH_AT_ONE / d + double(damp.flash)), 0, FLASH_MOST);

    explode_debris(a, arena);
    const float size = a->box[5] - a->box[2];
    alien_remove(a);
    explosion_sprite(arena, point, angle, size);
}

// An alien without a death program just disappears here, with no explosion, sound or debris. One
// with a program runs it, held at a fixed depth so that it does not go on falling.
void alien_fall_out(AlienRecord* a) {
    if (!a->death_program) {
        alien_remove(a);
        return;
    }
    death_program_switch(a);
    const ArenaRecord* arena = arena_ref(a->arena);
    if (!arena) return;
    const float lowest = arena->bounds_min[2];
    // With the arena's lowest point at -100, an alien below -300 is stopped and put back at -250;
    // one at -280 keeps its position and speed.
    if (lowest - FALL_DEPTH > a->position[2]) {
        a->velocity[2] = 0.0f;
        a->position[2] = lowest - FALL_HOLD;
        a->flags_a &= uint8_t(~ALIEN_WALKER);
    }
}

int alien_area_damage(AlienRecord* a, int targets, int damage, int options) {
    float box[6];
    for (int k = 0; k < 6; ++k) box[k] = a->box[k];
    // Only the local copy grows; the alien's own box keeps its size.
    box_scale(a->area_scale, box);
    int hit = 0;
    if (targets & AREA_HERO) {
        float hero[6];
        for (int k = 0; k < 6; ++k) hero[k] = damp.hero_box[k];
        const AlienModel* model = alien_model_of(a);
        // The scaled box only decides whether the parts are looked at. The hits come from the
        // parts' own unscaled boxes, and the hook is called for each visible part that touches the
        // hero: two such parts deal the damage twice.
        ModelPart* parts = model && boxes_overlap(box, hero) ? model_parts(*model) : nullptr;
        for (int32_t p = 0; parts && p < model->part_count; ++p) {
            float part_box[6];
            std::memcpy(part_box, parts[p].world_box, sizeof part_box);
            if (part_hidden(a, p) || !boxes_overlap(part_box, hero)) continue;
            call_hook(alien_hooks.damage_player, damage);
            hit = 1;
        }
    }
    if (targets & AREA_ALIENS) {
        alien_chain_each(arena_ref(a->arena), [&](AlienRecord* q) {
            if (q == a || !q->live || (q->flags_a & ALIEN_INERT) || (q->flags_b & ALIEN_INTANGIBLE)) return true;
            float other[6];
            for (int k = 0; k < 6; ++k) other[k] = q->box[k];
            if (!boxes_overlap(other, box)) return true;
            // Counted before the health test, so touching an alien that cannot be hurt still
            // returns 1 and still sets off the self-kill.
            hit = 1;
            q->hit_event = HIT_AREA;
            q->hit_kind = HIT_KIND_AREA;
            q->hit_heading = a->heading;
            q->hit_pitch = a->pitch;
            if (q->health < UNHURT) {
                q->health -= damage;
                if (q->health <= 0) alien_kill(q);
            }
            return true;
        });
    }
    // Left until both target groups are done, since the kill may remove the record whose box,
    // heading and pitch they use. The caller must not count on the alien being live afterwards.
    if ((options & AREA_SELF_KILL) && hit) {
        a->health = 0;
        alien_kill(a);
    }
    return hit;
}

// Even with blow-off turned off the list is walked, because the caller needs the offset just past
// it.
uint64_t blow_off_parts_or_skip(AlienRecord* alien, const uint8_t* list, uint64_t extent, int flag) {
    if (game_state.blow_off) return blow_off_parts(alien, list, extent, flag);
    return cmd_name_list_each(list, extent, [](const char*) {});
}

// Walks the list twice: once to hide the parts and add up their sizes, once to copy their geometry
// into a block of that size. The offset past the list is returned on each way out, also when
// nothing is thrown.
uint64_t blow_off_parts(AlienRecord* a, const uint8_t* list, uint64_t extent, int flag) {
    // First the parts the names match: hidden for good, their sizes counted.
    int32_t first = -1;
    uint64_t vertices = 0, faces = 0;
    const AlienModel* model = alien_model_of(a);
    const ModelPart* parts = model ? model_parts(*model) : nullptr;
    const uint64_t end = cmd_name_list_each(list, extent, [&](const char* name) {
        const int p = alien_part_index(a, name);
        if (p < 0) return;
        a->hidden_parts |= 1u << (p & 31);
        a->blown_parts |= 1u << (p & 31);
        if (first < 0) first = p;
        // A negative count adds nothing. A name listed twice is counted twice, matching the second
        // walk, which copies it twice.
        vertices += uint64_t(std::max(parts[p].vertex_count, 0));
        faces += uint64_t(std::max(parts[p].face_count, 0));
    });
    // No part of that name: no centre and nothing to throw.
    if (first < 0) return end;

    // The mean of the first matched part's vertices alone, in model space; x values 2, 4 and 9
    // give 5. It becomes the origin of the whole thrown piece, and stays 0 when the vertices
    // cannot be resolved.
    float centre[3] = {0.0f, 0.0f, 0.0f};
    {
        const ModelPart& f = parts[first];
        const Vertex* v = mem_ref<Vertex>(f.vertices, uint64_t(std::max(f.vertex_count, 0)));
        for (int32_t i = 0; v && i < f.vertex_count; ++i) {
            centre[0] += v[i].x;
            centre[1] += v[i].y;
            centre[2] += v[i].z;
        }
        if (v && f.vertex_count > 0)
            for (float& c : centre) c /= float(f.vertex_count);
    }

    // Head, then vertices, then faces: 10 vertices and 12 faces take 92 + 360 + 432 = 884 bytes.
    // The two 36s must equal the sizes of Vertex and Polygon, since the arrays below are indexed
    // by those types.
    const size_t size = size_t(BLOWOFF_HEAD + 36 * vertices + 36 * faces);
    auto* mem = static_cast<uint8_t*>(MEM_ALLOC_OR_EXIT(size, "BLOWOFF"));
    std::memset(mem, 0, size);
    // The registration is what lets mem_handle turn addresses inside the block into handles
    // further down. If it fails, the parts stay hidden but nothing is thrown.
    if (!mem_block_register(mem, size)) {
        debug_log("Too many blown-off parts");
        MEM_FREE(mem);
        return end;
    }
    auto* part = reinterpret_cast<ModelPart*>(mem);
    std::memcpy(part->name, "BLOWOFF", 8);
    auto* out_v = reinterpret_cast<Vertex*>(mem + BLOWOFF_HEAD);
    auto* out_f = reinterpret_cast<Polygon*>(mem + BLOWOFF_HEAD + sizeof(Vertex) * vertices);
    uint32_t nv = 0, nf = 0;
    cmd_name_list_each(list, extent, [&](const char* name) {
        const ModelPart* from = alien_find_part(a, name);
        if (!from) return;
        const Vertex* v = mem_ref<Vertex>(from->vertices, uint64_t(std::max(from->vertex_count, 0)));
        const Polygon* f = mem_ref<Polygon>(from->faces, uint64_t(std::max(from->face_count, 0)));
        // Corners number the vertices of their own part, so they are moved up by what was copied
        // before: after a first part of 10 vertices, corner 5 of the second becomes 15.
        const uint32_t base = nv;
        for (int32_t i = 0; v && i < from->vertex_count; ++i) {
            Vertex p;
            p.x = v[i].x - centre[0];
            p.y = v[i].y - centre[1];
            p.z = v[i].z - centre[2];
            std::memcpy(&out_v[nv++], &p, sizeof p);
        }
        for (int32_t i = 0; f && i < from->face_count; ++i) {
            Polygon face;
            std::memcpy(&face, &f[i], sizeof face);
            for (int c = 0; c < 3; ++c) face.corners[c] = uint16_t(face.corners[c] + base);
            std::memcpy(&out_f[nf++], &face, sizeof face);
        }
    });
    // The counts really copied, which fall short of the first walk's when a part's vertices or
    // faces cannot be resolved.
    part->vertex_count = int32_t(nv);
    part->face_count = int32_t(nf);
    part->vertices = nv ? mem_handle(out_v) : 0;
    part->faces = nf ? mem_handle(out_f) : 0;
    float box[6];
    vertices_box(out_v, int32_t(nv), box);
    std::memcpy(part->local_box, box, sizeof box);

    // From here the chunk owns the block; when there is no chunk it is freed at once, or it would
    // leak with its registration.
    if (const ChunkHandle chunk = take_chunk(arena_ref(a->arena), PART_PRIORITY, alien_hooks.chunk_init_blowoff != nullptr))
        alien_hooks.chunk_init_blowoff(chunk, a, part, centre, flag != 0);
    else
        blowoff_free(part);
    return end;
}

// Takes the address blow_off_parts allocated, as the part stands at the block's start. The
// registration goes first, so no handle can lead into freed memory.
void blowoff_free(ModelPart* block) {
    if (!block) return;
    mem_block_unregister(block);
    MEM_FREE(block);
}

// Where the line through p and q meets the line through r and s, seen in axes i and j: 0 at p, 1
// at q. For p (0,0), q (4,0), r (1,-1), s (1,1), den is -8 and the result -2 / -8 = 0.25. Parallel
// lines, or two equal points, give -1.
float edge_parameter_2d(const float p[3], const float q[3], const float r[3], const float s[3], int i, int j) {
    const float e[2] = {q[i] - p[i], q[j] - p[j]};
    const float h[2] = {s[i] - r[i], s[j] - r[j]};
    const float den = h[0] * e[1] - h[1] * e[0];
    if (den == 0.0f) return -1.0f;
    return ((p[i] - r[i]) * h[1] - (p[j] - r[j]) * h[0]) / den;
}

// Finds the texture coordinates of the hit by drawing a line from the face's corner 0 through the
// hit to the opposite edge, interpolating along that edge and then along the line. Nothing is
// painted when a lookup on the way fails.
void paint_hit_decal(AlienRecord* a) {
    // Counts from 1, with 0 for no part, hence the - 1 where the part is fetched.
    const int part_number = a->hit_part;
    if (part_number == 0) return;
    // Hits and saves name the part, the face and its texture: each must be there.
    const AlienModel* model = alien_model_of(a);
    const ModelPart* parts = model ? model_parts(*model) : nullptr;
    if (!parts || part_number > model->part_count) return;
    const ModelPart& part = parts[part_number - 1];
    const int32_t face_index = a->hit_face;
    if (face_index < 0 || face_index >= part.face_count) return;
    const Polygon* faces = mem_ref<Polygon>(part.faces, uint64_t(part.face_count));
    const Vertex* vertices = mem_ref<Vertex>(part.vertices, uint64_t(std::max(part.vertex_count, 0)));
    if (!faces || !vertices) return;
    Polygon face;
    std::memcpy(&face, &faces[face_index], sizeof face);
    // The face's colour serves as the index into the texture table here, so a value outside the
    // table means there is no texture to paint.
    if (face.colour < 0 || face.colour >= model->texture_count) return;
    Material** table = materials_of(*model);
    Material* material = table ? table[face.colour] : nullptr;
    if (!material || (material->flags & NO_TEXTURE_OF_ITS_OWN)) return;
    uint8_t* texels = material_texels(*material);
    if (!texels || !level_pictures.bullet_hole) return;
    // The corners index the vertex array below, so each must lie inside it.
    for (int c = 0; c < 3; ++c)
        if (face.corners[c] >= part.vertex_count) return;

    // The hit in the model's own space: the matrix's rotation carries the scale.
    const Matrix34 w = a->world_matrix;
    // Multiplying by the transposed matrix undoes the rotation but applies the scale a second
    // time, hence the square: at scale 2, a local 3 is 6 in the world, 12 after the product, and
    // 12 / 4 = 3. The test is written so that a NaN scale is turned away too.
    const float s2 = a->scale * a->scale;
    if (!(s2 > 0.0f)) return;
    const float d[3] = {a->hit_point[0] - w.m[0][3], a->hit_point[1] - w.m[1][3], a->hit_point[2] - w.m[2][3]};
    float local[3];
    for (int k = 0; k < 3; ++k) local[k] = (w.m[0][k] * d[0] + w.m[1][k] * d[1] + w.m[2][k] * d[2]) / s2;

    float corner[3][3];
    for (int c = 0; c < 3; ++c) {
        const Vertex v = vertices[face.corners[c]];
        corner[c][0] = v.x;
        corner[c][1] = v.y;
        corner[c][2] = v.z;
    }
    const float* p0 = corner[0];
    const float h[3] = {local[0] - p0[0], local[1] - p0[1], local[2] - p0[2]};
    const float ax = std::fabs(h[0]), ay = std::fabs(h[1]), az = std::fabs(h[2]);
    int i, j;
    // Drops the axis along which the hit lies nearest to corner 0 and works in the other two:
    // offsets of 1, 5 and 3 pick y and z.
    if (ay > ax) {
        i = az > ax ? 1 : 0;
        j = az > ax ? 2 : 1;
    } else {
        i = 0;
        j = az > ay ? 2 : 1;
    }
    const float t = edge_parameter_2d(corner[1], corner[2], p0, local, i, j);
    float u = face.uv[0][0], v = face.uv[0][1];
    if (t != 0.0f) {
        // The longer of the two components is measured, which keeps the divisor below away from 0
        // where possible.
        const int b = std::fabs(h[j]) > std::fabs(h[i]) ? j : i;
        const float g = corner[1][b] + t * (corner[2][b] - corner[1][b]);
        const float span = g - p0[b];
        if (span == 0.0f) return;
        // 0 at corner 0 and 1 on the far edge. With u 0 at the corner and 40 on the edge, a ratio
        // of 0.25 gives 10.
        const float ratio = h[b] / span;
        const float uk = face.uv[1][0] + t * (face.uv[2][0] - face.uv[1][0]);
        const float wk = face.uv[1][1] + t * (face.uv[2][1] - face.uv[1][1]);
        u = face.uv[0][0] + (uk - face.uv[0][0]) * ratio;
        v = face.uv[0][1] + ratio * (wk - face.uv[0][1]);
    }
    const int32_t x = ftoi(u) & material->u_mask;
    // v_mask is held shifted up by the width's bits: 4032 with log2_width 6 becomes 63, so a v of
    // 70 wraps to row 6.
    const int32_t y = ftoi(v) & (material->v_mask >> material->log2_width);

    SpriteDraw hole{};
    hole.centre_x = x;
    hole.centre_y = y;
    hole.scale_x = hole.scale_y = 256;
    hole.source_width = level_pictures.bullet_hole_width;
    hole.source_height = level_pictures.bullet_hole_height;
    hole.texels = level_pictures.bullet_hole;
    hole.span = sprite_span_transparent;
    // This writes into the material's own texels, so the hole shows on every face that uses the
    // same stretch of that texture.
    draw_scaled_sprite_to(hole, material->width, material->height, material->width, texels);
}
