// Processor identification: vendor, family and three feature bits, read once at start-up.
#pragma once

#include <cstdint>

// processor_id layout: bits 0-7 family, 8-15 features, 16-23 vendor code.
constexpr uint32_t CPU_FAMILY_MASK = 0xFF;
constexpr uint32_t CPU_FEATURE_MASK = 0xFF00;
constexpr uint32_t CPU_FEATURE_MMX = 0x100;
constexpr uint32_t CPU_FEATURE_FPU = 0x200;
constexpr uint32_t CPU_FEATURE_TSC = 0x400;
constexpr uint32_t CPU_VENDOR_INTEL = 0x000000;
constexpr uint32_t CPU_VENDOR_CYRIX = 0x010000;
constexpr uint32_t CPU_VENDOR_AMD = 0x020000;
constexpr uint32_t CPU_VENDOR_OTHER = 0xFF0000;
// A 486 without the identification instruction, or the "family 4" switch.
constexpr uint32_t CPU_PLAIN_486 = 4;

// Vendor code and family of a processor_id without its feature bits: 6 is an Intel of
// family 6, 0x20005 an AMD of family 5.
constexpr uint32_t cpu_vendor_family(uint32_t id) { return id & ~CPU_FEATURE_MASK; }

uint32_t cpu_identify();
// Vendor code and family of a Cyrix processor from its configuration registers:
// 0x10004, 0x10005, 0x10006 or 0.
uint32_t cyrix_probe();
