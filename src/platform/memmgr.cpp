#include "platform/memmgr.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_set>

#include "platform/debuglog.h"
#include "platform/fatalexit.h"

namespace {

constexpr char GUARD[MEM_GUARD_SIZE + 1] = "0123456789ABCDEF";

bool heap_initialised = false;
int32_t debug_flags = 0;
MemHeader live_head = {MEM_MAGIC_HEAD, 0, &live_head, &live_head, {}, 0};
// Which headers are live, kept outside the blocks: a freed or wild pointer is recognised
// without reading memory that may already belong to the C library again.  Never destroyed,
// so a free from a static destructor at exit still finds it.
std::unordered_set<const MemHeader*>* live_blocks = nullptr;

bool guards_on() { return (debug_flags & MEM_FLAG_GUARDS) != 0; }

size_t front_size() { return sizeof(MemHeader) + (guards_on() ? MEM_GUARD_SIZE : 0); }

uint8_t* data_of(MemHeader* h) { return reinterpret_cast<uint8_t*>(h) + front_size(); }

unsigned long address_of(const void* p) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)); }

std::unordered_set<const MemHeader*>& live() {
    if (!live_blocks) live_blocks = new std::unordered_set<const MemHeader*>;
    return *live_blocks;
}

bool is_live(const MemHeader* h) { return live().count(h) != 0; }

// A link a header may hold: the head or another live block.  Anything else would make
// the unlink write through a wild pointer.
bool link_sound(const MemHeader* h) { return h == &live_head || is_live(h); }

void ensure_initialised() {
    if (!heap_initialised) MemInit(0);
}

void report_source(const char* file, int line) { debug_logf("  from %s line %d", file, line); }

// The header's record of its caller, which a stray write may have left unterminated.
void header_file(const MemHeader* h, char (&file)[MEM_FILE_SIZE]) {
    std::memcpy(file, h->file, sizeof file);
    file[sizeof file - 1] = 0;
}

void report_header_source(const MemHeader* h) {
    char file[MEM_FILE_SIZE];
    header_file(h, file);
    report_source(file, static_cast<int>(h->line));
}

void report_bad(const MemHeader* h) {
    debug_logf("MemVfy: Bad magic %lX", address_of(data_of(const_cast<MemHeader*>(h))));
    report_header_source(h);
    MemBreakHook();
}

// A pointer that is no live block: nothing behind it can be read, so the caller is named.
void report_not_live(const void* data, const char* file, int line) {
    char base[MEM_FILE_SIZE];
    MemBaseName(sizeof base, base, file);
    debug_logf("MemVfy: Bad magic %lX", address_of(data));
    report_source(base, line);
    MemBreakHook();
}

// zeroed: the block comes as zero bytes (a large one straight from the system, whose
// pages are zero until first touched, so nothing is written to them here).
void* alloc_block(size_t size, uint32_t magic, const char* file, int line, bool zeroed = false) {
    ensure_initialised();
    if (size == 0) return nullptr;
    if (debug_flags == 0) return zeroed ? std::calloc(1, size) : std::malloc(size);

    const size_t overhead = front_size() + (guards_on() ? MEM_GUARD_SIZE : 0);
    if (size > SIZE_MAX - overhead) return nullptr;
    auto* h = static_cast<MemHeader*>(zeroed ? std::calloc(1, overhead + size) : std::malloc(overhead + size));
    if (!h) return nullptr;
    try {
        live().insert(h);
    } catch (const std::bad_alloc&) {
        std::free(h);
        return nullptr;
    }

    h->magic = magic;
    h->size = size;
    std::memset(h->file, 0, sizeof h->file);
    MemBaseName(sizeof h->file, h->file, file);
    h->line = static_cast<uint32_t>(line) & 0xFFFF;
    h->next = &live_head;
    h->prev = live_head.prev;
    live_head.prev->next = h;
    live_head.prev = h;

    uint8_t* data = data_of(h);
    if (guards_on()) {
        std::memcpy(data - MEM_GUARD_SIZE, GUARD, MEM_GUARD_SIZE);
        std::memcpy(data + size, GUARD, MEM_GUARD_SIZE);
    }
    return data;
}

// Magic and links of a live header; the guards are checked and repaired by MemVfy.
bool header_sound(const MemHeader* h) {
    if (h->magic != MEM_MAGIC && h->magic != MEM_MAGIC_LEVEL) return false;
    return link_sound(h->next) && link_sound(h->prev);
}

void* alloc_or_exit(void* block, size_t size, const char* tag, const char* file, int line) {
    if (block) return block;
    // Shown as well as logged, with the file it was asked for: a refusal must never end
    // the program without a word.
    char text[256];
    std::snprintf(text, sizeof text, "No memory for %s (%ld bytes)(%s:%d)", tag ? tag : "", static_cast<long>(size),
                  file ? file : "", line);
    fatal_error_naming_file(text);
}

}  // namespace

void MemInit(int32_t flags) {
    if (heap_initialised) {
        debug_log("MemInit: Multiple calls to initialization");
        return;
    }
    debug_flags = flags;
    live_head.next = live_head.prev = &live_head;
    live().clear();
    heap_initialised = true;
}

void* MemAlloc(size_t size, const char* file, int line) { return alloc_block(size, MEM_MAGIC, file, line); }

void* MemAllocZeroed(size_t size, const char* file, int line) {
    return alloc_block(size, MEM_MAGIC, file, line, true);
}

void* MemAllocLevel(size_t size, const char* file, int line) {
    return alloc_block(size, MEM_MAGIC_LEVEL, file, line);
}

void MemFree(void* pointer, const char* file, int line) {
    ensure_initialised();
    if (!pointer) return;
    if (debug_flags == 0) {
        std::free(pointer);
        return;
    }
    const uintptr_t address = reinterpret_cast<uintptr_t>(pointer);
    if (address < front_size() || !is_live(reinterpret_cast<const MemHeader*>(address - front_size()))) {
        report_not_live(pointer, file, line);
        return;
    }
    MemHeader* h = reinterpret_cast<MemHeader*>(address - front_size());
    if (!MemVfy(h)) return;

    h->prev->next = h->next;
    h->next->prev = h->prev;
    h->magic = MEM_MAGIC_FREED;
    live().erase(h);
    std::free(h);
}

void MemRelease(void* pointer, const char* file, int line) { MemFree(pointer, file, line & 0xFFFF); }

void* MemAllocOrExit(size_t size, const char* tag, const char* file, int line) {
    return alloc_or_exit(MemAlloc(size, file, line), size, tag, file, line);
}

void* MemAllocLevelOrExit(size_t size, const char* tag, const char* file, int line) {
    return alloc_or_exit(MemAllocLevel(size, file, line), size, tag, file, line);
}

MemHeader* MemHeaderOf(void* data) {
    if (!heap_initialised || debug_flags == 0 || !data) return nullptr;
    const uintptr_t address = reinterpret_cast<uintptr_t>(data);
    if (address < front_size()) return nullptr;
    return reinterpret_cast<MemHeader*>(address - front_size());
}

int MemVfy(MemHeader* header) {
    if (!heap_initialised || debug_flags == 0) return 1;
    if (!header || !is_live(header)) {
        // Not ours to read: the data address is all there is to report.
        const uintptr_t data = reinterpret_cast<uintptr_t>(header) + front_size();
        report_not_live(reinterpret_cast<const void*>(data), "?", 0);
        return 0;
    }
    if (!header_sound(header)) {
        report_bad(header);
        return 0;
    }
    if (guards_on()) {
        uint8_t* data = data_of(header);
        uint8_t* front = data - MEM_GUARD_SIZE;
        uint8_t* back = data + header->size;
        if (std::memcmp(front, GUARD, MEM_GUARD_SIZE) != 0) {
            debug_logf("Crpt strt pkt sz/ad %lu/%lX", static_cast<unsigned long>(header->size), address_of(data));
            report_header_source(header);
            std::memcpy(front, GUARD, MEM_GUARD_SIZE);
            MemBreakHook();
        }
        if (std::memcmp(back, GUARD, MEM_GUARD_SIZE) != 0) {
            debug_logf("Crpt end pkt sz/ad %lu/%lX", static_cast<unsigned long>(header->size), address_of(data));
            report_header_source(header);
            std::memcpy(back, GUARD, MEM_GUARD_SIZE);
            MemBreakHook();
        }
    }
    return 1;
}

void MemLeakReport() {
    if (!heap_initialised || debug_flags == 0) return;
    // Both walks are bounded by the live count and stop at a link that is no live
    // block, so a corrupted chain can neither loop for ever nor lead astray.
    const size_t limit = live().size();
    size_t steps = 0;
    for (MemHeader* h = live_head.next; h != &live_head && steps < limit; h = h->next, steps++) {
        if (!MemVfy(h)) break;
    }
    if ((debug_flags & MEM_FLAG_LEAKS) == 0) return;
    steps = 0;
    for (MemHeader* h = live_head.next; h != &live_head && steps < limit && is_live(h); h = h->next, steps++) {
        if (steps == 0) console_printf("Unfreed memory found...\n");
        char file[MEM_FILE_SIZE];
        header_file(h, file);
        console_printf("Memory block size %lu at %lX\n", static_cast<unsigned long>(h->size), address_of(data_of(h)));
        console_printf("  from MemAlloc in %s at line %d\n", file, static_cast<int>(h->line));
    }
}

void MemBreakHook() {}

void MemBaseName(int limit, char* out, const char* path) {
    if (limit <= 0 || !out) return;
    if (!path) path = "";
    const char* start = path;
    for (const char* p = path; *p; p++) {
        if (*p == '\\' || *p == '/' || *p == ':') start = p + 1;
    }
    const char* end = std::strrchr(start, '.');
    if (!end) end = start + std::strlen(start);
    size_t n = static_cast<size_t>(end - start);
    if (n > static_cast<size_t>(limit - 1)) n = static_cast<size_t>(limit - 1);
    std::memcpy(out, start, n);
    out[n] = 0;
}

void MemResetForTests() {
    if (live_blocks) {
        for (const MemHeader* h : *live_blocks) std::free(const_cast<MemHeader*>(h));
        live_blocks->clear();
    }
    live_head.next = live_head.prev = &live_head;
    debug_flags = 0;
    heap_initialised = false;
}
