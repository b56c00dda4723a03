// Seeds of the disk cache's index reader, written by the cache's own
// bookkeeping.

#include "net/DiskCacheManager.h"
#include "net/RecordingCacheOwner.h"
#include "net/ResourceIdentifier.h"

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace voskletNet;

void makeDiskCacheSeeds(const fs::path& dir)
{
    fs::create_directories(dir);
    // saveIndex takes a folder and the file name is fixed, so each index is made here and then
    // renamed. Being inside dir keeps the rename within one file system.
    const fs::path work = dir / "work";
    fs::create_directories(work);
    auto save = [&](RecordingCacheOwner& owner, const std::string& name) {
        owner.manager().saveIndex(work.string());
        fs::rename(work / "index.dat", dir / name);
        // No error if there is no such file; remove then just returns false.
        fs::remove(work / "index.bak");
    };

    RecordingCacheOwner empty;
    save(empty, "empty");

    // Three kinds but four entries, as shapetoc occurs twice. The numbers reach the edges: zeros
    // in one entry, all 32 bits set in another.
    RecordingCacheOwner kinds;
    kinds.manager().commitEntry(ResourceIdentifier("cell_request", "12 7 9 texturemap"), 4, 5000, 0x11223344u);
    kinds.manager().commitEntry(ResourceIdentifier("shapetoc", "tocfile"), 1, 0, 0);
    kinds.manager().commitEntry(ResourceIdentifier("shapetoc", "000000ff"), 2, 4096, 7);
    kinds.manager().commitEntry(ResourceIdentifier("Customer", "4711"), 0xFFFFFFFFu, 123456, 0xDEADBEEFu);
    save(kinds, "three_kinds");

    RecordingCacheOwner cells;
    // i % 20 repeats, yet the leading i keeps the identifiers distinct. The last factor wraps
    // modulo 2^32, which is well defined for unsigned.
    for (unsigned i = 0; i < 40; ++i)
        cells.manager().commitEntry(
            ResourceIdentifier("cell_request",
                std::to_string(i) + " " + std::to_string(i * 3) + " " + std::to_string(i % 20) + " geometry"),
            i + 1, 1000 * i, i * 2654435761u);
    // Spells the identifier made for i = 0, and comes before the save so that the file reflects
    // it.
    cells.manager().touch(ResourceIdentifier("cell_request", "0 0 0 geometry"));
    save(cells, "forty_cells");
    // Leaves only the seeds in the corpus folder.
    fs::remove_all(work);
}
