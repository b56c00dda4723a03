/*
 * Reads the total physical memory from sysinfo() and lets that one figure decide whether the cache
 * budgets in an INI store are cut and whether the machine meets a configured minimum. Both
 * decisions use the stored total, which comes from the last successful refresh or from the
 * constructor argument.
 */
#include "engine/dataset/SystemMemoryStatus.h"

#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "foundation/Log.h"
#include "quadstore/CacheKeys.h"

#include <sys/sysinfo.h>

namespace {

const ini_parameters::IniParameter<int>& adjustMemorySettingsParameter()
{
    static const ini_parameters::IniParameter<int> parameter("ADJUST_MEMORY_SETTINGS", 0);
    return parameter;
}

} // namespace

SystemMemoryStatus::SystemMemoryStatus()
{
    refresh();
}

SystemMemoryStatus::SystemMemoryStatus(std::uint64_t totalPhysicalBytes)
    : m_totalPhysical(totalPhysicalBytes)
{
}

std::shared_ptr<SystemMemoryStatus> SystemMemoryStatus::instance()
{
    static const std::shared_ptr<SystemMemoryStatus> status = std::make_shared<SystemMemoryStatus>();
    return status;
}

bool SystemMemoryStatus::refresh()
{
    struct sysinfo info {};
    if (sysinfo(&info) != 0) {
        logging::error() << "SystemMemoryStatus: cannot read the memory status";
        return false;
    }
    // totalram counts units of mem_unit bytes, so 131072 units of 4096 bytes make 536870912 bytes,
    // or 512 MiB.
    const std::uint64_t unit = info.mem_unit ? info.mem_unit : 1;
    m_totalPhysical = std::uint64_t(info.totalram) * unit;
    return true;
}

void SystemMemoryStatus::adjustMemorySettings(INIFile& store) const
{
    // The bound is inclusive: exactly 512 MiB still counts as a small machine.
    if (adjustMemorySettingsParameter().get(store) == 0 || m_totalPhysical > kSmallMachineBytes)
        return;
    store.setInt(keys::instanceCacheSizeMB.key(), kSmallMachineCacheMB);
    store.setInt(keys::compressedCacheSizeMB.key(), kSmallMachineCacheMB);
}

bool SystemMemoryStatus::hasRequiredMemory() const
{
    static const ini_parameters::IniParameter<int> minimumMB("REQUIRE_MIN_MEMORY_MB", 0);
    // The shift drops any part below a whole MiB, so 1023.9 MiB fails a minimum of 1024.
    return static_cast<long long>(m_totalPhysical >> 20) >= minimumMB.get();
}
