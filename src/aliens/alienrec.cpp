#include "aliens/alienrec.h"

#include <cstring>

AlienRecord alien_pool[ALIEN_POOL_SIZE];
AlienHandle alien_free_list;
AlienHandle target_override;

void alien_pool_reset() {
    std::memset(alien_pool, 0, sizeof alien_pool);
    for (int i = 0; i + 1 < ALIEN_POOL_SIZE; ++i) alien_pool[i].next = AlienHandle(i + 2);
    alien_free_list = 1;
}

AlienHandle alien_handle(const AlienRecord* alien) {
    if (alien < alien_pool || alien >= alien_pool + ALIEN_POOL_SIZE) return 0;
    return AlienHandle(alien - alien_pool) + 1;
}

AlienRecord* alien_ref(AlienHandle handle) {
    if (handle == 0 || handle > uint32_t(ALIEN_POOL_SIZE)) return nullptr;
    return &alien_pool[handle - 1];
}
