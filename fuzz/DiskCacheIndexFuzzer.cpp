// Fuzz target of the disk cache's index reader (disk_cache_index): the input
// is an "index.dat". What loads must be exactly the entries the file holds
// while the configured maximum holds whatever maximum the file stores, a
// refused file must leave nothing, and a loaded index saved again must load
// as the same queue.

#include "FuzzSupport.h"

#include "net/DiskCacheManager.h"
#include "net/RecordingCacheOwner.h"
#include "net/ResourceIdentifier.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace voskletNet;

namespace {

std::uint64_t little(const std::uint8_t* data, std::size_t count)
{
    std::uint64_t value = 0;
    for (std::size_t i = count; i-- > 0;)
        value = (value << 8) | data[i];
    return value;
}

bool sameEntry(const DiskCacheManager::Entry& a, const DiskCacheManager::Entry& b)
{
    return a.identifier.getIdentifier() == b.identifier.getIdentifier() && a.size == b.size && a.value == b.value
        && a.crc == b.crc;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    static fuzzsupport::MemoryFile file("index.dat");
    static fuzzsupport::ScratchFolder scratch;

    RecordingCacheOwner owner;
    DiskCacheManager& manager = owner.manager();
    const std::uint64_t configured = manager.maximum();
    if (!manager.loadIndex(file.fill(data, size))) {
        if (manager.entryCount() != 0 || manager.total() != 0 || manager.maximum() != configured
            || !owner.removals().empty())
            __builtin_trap();
        return 0;
    }

    // Loaded: the file is whole, and every record is an entry as it stands;
    // the stored maximum, smaller or larger, does not replace the configured
    // one.
    if (size < 16 || little(data, 4) != DiskCacheManager::kIndexMagic)
        __builtin_trap();
    const std::uint64_t count = little(data + 12, 4);
    if (size < 16 + 24 * count || manager.entryCount() != count || manager.maximum() != configured)
        __builtin_trap();
    std::uint64_t counted = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t* record = data + 16 + 24 * i;
        const ResourceIdentifier id(std::uint32_t(little(record, 4)), std::uint32_t(little(record + 4, 4)), true);
        DiskCacheManager::Entry entry;
        if (!manager.findEntry(id, entry) || entry.size != little(record + 8, 8)
            || entry.value != little(record + 16, 4) || entry.crc != little(record + 20, 4))
            __builtin_trap();
        if (!manager.isPendingDeletion(id))
            counted += DiskCacheManager::blocks(entry.size);
    }
    if (manager.total() != counted)
        __builtin_trap();

    // Saved and loaded again: the same queue and maximum.
    manager.saveIndex(scratch.path());
    RecordingCacheOwner again;
    if (!again.manager().loadIndex(scratch.path() + "/index.dat"))
        __builtin_trap();
    const std::vector<DiskCacheManager::Entry> first = manager.queuedEntries();
    const std::vector<DiskCacheManager::Entry> second = again.manager().queuedEntries();
    if (again.manager().maximum() != configured || second.size() > first.size())
        __builtin_trap();
    // Loading may evict again (the queue can hold more than the maximum);
    // what stays queued keeps its order and content.
    std::size_t at = 0;
    for (const DiskCacheManager::Entry& e : second) {
        while (at < first.size() && first[at].identifier.getIdentifier() != e.identifier.getIdentifier())
            ++at;
        if (at == first.size() || !sameEntry(first[at], e))
            __builtin_trap();
    }
    if (again.manager().entryCount() != first.size())
        __builtin_trap();
    return 0;
}
