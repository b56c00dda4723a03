// Physical memory of this machine and the cache budgets of small machines.
#include "engine/dataset/SystemMemoryStatus.h"
#include "tests/config/IniScope.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

TEST(SystemMemoryStatus, ReadsThePhysicalMemoryTheKernelReports)
{
    // /proc/meminfo gives the same total in KiB.
    std::ifstream meminfo("/proc/meminfo");
    // The prefix "MemTotal:" is 9 characters long, so substr(9) starts at the padding, which >>
    // skips before it reads the number and stops at the unit.
    std::string line;
    std::uint64_t kib = 0;
    while (std::getline(meminfo, line))
        if (line.rfind("MemTotal:", 0) == 0)
            std::istringstream(line.substr(9)) >> kib;
    ASSERT_GT(kib, 0u);
    SystemMemoryStatus status;
    EXPECT_EQ(status.totalPhysicalBytes() / 1024, kib);
    EXPECT_TRUE(status.refresh());
    EXPECT_EQ(SystemMemoryStatus::instance()->totalPhysicalBytes(), status.totalPhysicalBytes());
}

TEST(SystemMemoryStatus, SmallMachinesGetSmallCaches)
{
    struct Case {
        const char* adjust; // null: key absent
        std::uint64_t bytes;
        bool adjusted;
    };
    // The limit of 512 MiB is inclusive: one byte more leaves the settings alone. Adjusting also
    // needs the key set to 1, and an absent key behaves like 0.
    const Case cases[] = {
        { "1", 512ull << 20, true },
        { "1", (512ull << 20) + 1, false },
        { "1", 256ull << 20, true },
        { "0", 256ull << 20, false },
        { nullptr, 256ull << 20, false },
        { "1", 16ull << 30, false },
    };
    for (const Case& c : cases) {
        // Declared inside the loop so that each case has its own scope; a key left from an
        // adjusted case would spoil the hasKey check below.
        configtest::IniScope ini;
        if (c.adjust)
            ini.set("ADJUST_MEMORY_SETTINGS", c.adjust);
        ini.set("INSTANCE_CACHE_SIZE_MB", "300");
        SystemMemoryStatus(c.bytes).adjustMemorySettings(INIFile::instance());
        EXPECT_EQ(INIFile::instance().getString("INSTANCE_CACHE_SIZE_MB"), c.adjusted ? "32" : "300") << c.bytes;
        // The test never sets this key, so its presence shows that the adjustment wrote it.
        EXPECT_EQ(INIFile::instance().hasKey("COMPRESSED_CACHE_SIZE_MB"), c.adjusted) << c.bytes;
    }
}
