// Processor identification from the headless identification instruction, and which
// processors the profiler's cycle counter trusts.
#include <cstdint>

#include "host/headless/headless.h"
#include "platform/framepace.h"
#include "platform/game_state.h"
#include "platform/perfchec.h"
#include "support/test_support.h"

namespace {

// Each flag has its own place in the id's second byte: MMX adds 0x100, FPU 0x200 and TSC 0x400, so
// FPU with TSC gives 0x06 there.
constexpr uint32_t MMX = 1u << 23, FPU = 1u << 0, TSC = 1u << 4;

class CpuTest : public GameTest {};

TEST_F(CpuTest, IdentifiesVendorFamilyAndFeatureBits) {
    struct Case {
        const char* vendor;
        uint32_t signature;
        uint32_t features;
        // Low byte: family, from signature bits 8 to 11. Next byte: features. Above them: vendor,
        // 0 for Intel, 1 for Cyrix, 2 for AMD, 0xFF for a name not known. AMD signature 0x0562
        // with the three flags gives 5 + 0x700 + 0x20000 = 0x20705.
        uint32_t id;
    } cases[] = {
        {"GenuineIntel", 0x0633, MMX | FPU | TSC, 0x0706},
        {"GenuineIntel", 0x0543, FPU | TSC, 0x0605},
        {"GenuineIntel", 0x0480, FPU, 0x0204},
        {"genuineINTEL", 0x0633, 0, 0x0006},  // vendor compared without case
        {"AuthenticAMD", 0x0562, MMX | FPU | TSC, 0x20705},
        {"AUTHENTICAMD", 0x0500, 0, 0x20005},
        // only the 4-bit family field counts; other feature bits are ignored
        {"AuthenticAMD", 0x00A20F10, 0xFFFFFFFF, 0x2070F},
        {"CyrixInstead", 0x0520, FPU, 0x10205},
        {"CyrixInstead", 0x0600, MMX | FPU | TSC, 0x10706},
        {"GenuineTMx86", 0x0543, FPU | TSC, 0xFF0605},
        {"GenuineIntex", 0x0633, 0, 0xFF0006},
        {"", 0x0633, 0, 0xFF0006},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vendor << " " << std::hex << c.signature);
        headless_set_cpu(c.vendor, c.signature, c.features);
        EXPECT_EQ(cpu_identify(), c.id);
    }
}

// The result has no feature bits and vendor 0, the same number as an Intel family 4 without
// features, so the cycle counter stays at zero for it.
TEST_F(CpuTest, NoIdentificationInstructionIsPlainFamily4) {
    headless_fault(HostFault::NoCpuid, true);
    EXPECT_EQ(cpu_identify(), 4u);
}

TEST_F(CpuTest, CyrixProbeReportsFamily4OfCyrix) { EXPECT_EQ(cyrix_probe(), 0x10004u); }

TEST_F(CpuTest, CycleCounterOnlyOnIntelFamily5AndUp) {
    // The product is formed in 64 bits and then cut to the low 32. It must not be zero, or a
    // counting processor would look like one that does not count.
    const uint32_t counter = uint32_t(uint64_t(headless_time()) * 100000u);
    ASSERT_NE(counter, 0u);
    struct Case {
        uint32_t processor_id;
        bool counts;
    } cases[] = {
        {0x0706, true},  {0x0005, true},     {0x000F, true},     {0xFF06, true},  // features ignored
        {0x0004, false}, {0x0010, false},    {0x0000, false},    {0x20705, false},
        {0x10006, false}, {0xFF0706, false}, {0x01000006, false},
    };
    // Vendor 0 with family 5 to 15 counts. 0x0010 is one past that range, and 0x01000006 shows
    // that the top byte matters too.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.processor_id);
        game_state.processor_id = c.processor_id;
        EXPECT_EQ(read_cycle_counter(), c.counts ? counter : 0u);
    }
}

// This processor does report TSC, as the 0x400 in its id shows; the vendor part alone keeps the
// counter off.
TEST_F(CpuTest, AmdFamily5KeepsTheCycleCounterAtZero) {
    headless_set_cpu("AuthenticAMD", 0x0562, MMX | FPU | TSC);
    game_state.processor_id = cpu_identify();
    ASSERT_EQ(game_state.processor_id, 0x20705u);
    EXPECT_EQ(read_cycle_counter(), 0u);
}

}  // namespace
