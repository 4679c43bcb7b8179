// The demo level's aliens as the tests that run the level find and hit them: a grunt by
// its id, the door, and a shot from the hero's gun that marks where it hits as the gun
// marks a hit.
#pragma once

#include <cstring>

#include "aliens/allocenm.h"
#include "aliens/models.h"
#include "world/collide.h"
#include "world/levelrec.h"

// The live alien of the arena whose model has the name (and the id, unless it is -1).
inline AlienRecord* demo_alien(ArenaRecord* arena, const char* name, int id = -1) {
    AlienRecord* found = nullptr;
    alien_chain_each(arena, [&](AlienRecord* a) {
        const AlienModel* m = alien_model_of(a);
        if (a->live && m && std::strcmp(m->name, name) == 0 && (id < 0 || a->id == id)) found = a;
        return found == nullptr;
    });
    return found;
}

// A shot from five above the hero's feet at the middle of the alien's first part: the
// point, part and face it hits become the alien's last hit.  False when it misses.
inline bool demo_shoot(AlienRecord* alien) {
    const AlienModel* m = alien_model_of(alien);
    const ModelPart* parts = m ? model_parts(*m) : nullptr;
    if (!parts) return false;
    const ModelPart body = parts[0];
    const float from[3] = {damp.position[0], damp.position[1], damp.position[2] + 1.5f};
    float to[3];
    for (int k = 0; k < 3; ++k) to[k] = from[k] + 2.0f * ((body.world_box[k] + body.world_box[k + 3]) * 0.5f - from[k]);
    int part = -1, face = -1;
    model_segment_hit(from, to, alien, &part, &face);
    if (part < 0) return false;
    for (int k = 0; k < 3; ++k) alien->hit_point[k] = to[k];
    alien->hit_part = uint8_t(part + 1);
    alien->hit_face = face;
    alien->hit_event = uint8_t(part + 1);
    return true;
}
