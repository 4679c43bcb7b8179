#include "platform/perfchec.h"

#include <cstring>

#include "host/host.h"

namespace {

bool vendor_is(const char* text, const char* want) {
    for (int i = 0; i < 12; i++) {
        char a = text[i], b = want[i];
        if (a >= 'a' && a <= 'z') a = char(a - 'a' + 'A');
        if (b >= 'a' && b <= 'z') b = char(b - 'a' + 'A');
        if (a != b) return false;
    }
    return true;
}

}  // namespace

uint32_t cpu_identify() {
    uint32_t regs[4];
    if (!host_cpuid(0, regs)) {
        // Without the identification instruction the old processor would be told apart by
        // the flags a division leaves, which a portable program cannot see; such a machine
        // is taken for a plain 486.
        return CPU_PLAIN_486;
    }
    char vendor[12];
    std::memcpy(vendor, &regs[1], 4);      // EBX
    std::memcpy(vendor + 4, &regs[3], 4);  // EDX
    std::memcpy(vendor + 8, &regs[2], 4);  // ECX

    uint32_t id;
    if (vendor_is(vendor, "GenuineIntel"))
        id = CPU_VENDOR_INTEL;
    else if (vendor_is(vendor, "CyrixInstead"))
        id = cyrix_probe();
    else if (vendor_is(vendor, "AuthenticAMD"))
        id = CPU_VENDOR_AMD;
    else
        id = CPU_VENDOR_OTHER;

    if (!host_cpuid(1, regs)) regs[0] = regs[3] = 0;
    uint32_t signature = regs[0], features = regs[3];
    id |= (signature >> 8) & 0xF;
    if (features & (1u << 23)) id |= CPU_FEATURE_MMX;
    if (features & (1u << 0)) id |= CPU_FEATURE_FPU;
    if (features & (1u << 4)) id |= CPU_FEATURE_TSC;
    return id;
}

uint32_t cyrix_probe() {
    // The configuration registers sit behind I/O ports 0x22/0x23, which an ordinary Linux
    // program may not touch; report the oldest Cyrix family.  Parts that have the
    // identification instruction get their own family (5 or 6) OR-ed in on top.
    return CPU_VENDOR_CYRIX | 4;
}
