#pragma once
// The machine's physical memory, read with sysinfo(), and the adjustment of
// the dataset cache budgets on small machines: with ADJUST_MEMORY_SETTINGS
// non-zero and at most 512 MiB of physical memory, INSTANCE_CACHE_SIZE_MB and
// COMPRESSED_CACHE_SIZE_MB become 32 in the INI store; the start-up's
// system check adjusts the process-wide store before the first dataset
// loads. The requirements check reads hasRequiredMemory.
//
// Threads: instance() is created on first use during start-up; the status is
// read-only afterwards except for refresh(), which its owner calls.

#include <cstdint>
#include <memory>

class INIFile;

class SystemMemoryStatus {
public:
    // Reads the memory status at once.
    SystemMemoryStatus();
    // A status with a given total, for machines other than this one.
    explicit SystemMemoryStatus(std::uint64_t totalPhysicalBytes);

    // The process-wide status, read once on first use.
    static std::shared_ptr<SystemMemoryStatus> instance();

    // Reads the machine's memory status again; false when it cannot be read
    // (the last total stays).
    bool refresh();
    std::uint64_t totalPhysicalBytes() const { return m_totalPhysical; }
    void adjustMemorySettings(INIFile& store) const;
    // The total physical memory in MiB is at least REQUIRE_MIN_MEMORY_MB
    // (default 0: always).
    bool hasRequiredMemory() const;

    static constexpr std::uint64_t kSmallMachineBytes = 512ull << 20;
    static constexpr int kSmallMachineCacheMB = 32;

private:
    std::uint64_t m_totalPhysical = 0;
};
