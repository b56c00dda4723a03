// Fuzz target: the clustered cell store. The input is
//   byte 0      bit 0: clusters enciphered, bit 1: open for writing,
//               bits 2-3: the channel
//   the rest    the store file
// Every cell of the first levels is read (twice, the second time from the
// cluster cache); a store open for writing takes two cells, is closed and
// read again.

#include "FuzzSupport.h"

#include "config/IniCipherTable.h"
#include "terrain-support/ClusteredIO.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

std::size_t readCells(ClusteredIO& store)
{
    std::size_t total = 0;
    const std::uint32_t levels = store.totalLevels();
    for (int pass = 0; pass < 2; ++pass)
        for (std::uint32_t level = 0; level < levels && level < 5; ++level) {
            const std::uint32_t side = 1u << std::min(level, store.levelCount() ? store.levelCount() - 1 : 0u);
            for (std::uint32_t y = 0; y < side; ++y)
                for (std::uint32_t x = 0; x < side; ++x) {
                    total += store.hasCell(x, y, level);
                    std::uint32_t size = 0;
                    std::uint8_t* cell = store.readCell(x, y, level, size);
                    if (cell && size)
                        total += cell[0] + cell[size - 1];
                    if (cell)
                        store.releaseCellData(x, y, level, cell);
                }
        }
    total += store.hasCell(0, 0, levels) + store.hasCell(~0u, 0, 0);
    return total + store.cachedClusterCount() + store.clusterCount();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    installIniCiphers();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzzsupport::MemoryFile file("clustered-store");
    if (size < 1)
        return 0;
    const bool encrypted = data[0] & 1;
    const bool writable = data[0] & 2;
    const std::uint32_t channel = (data[0] >> 2) & 3;
    const std::string& path = file.fill(data + 1, size - 1);

    std::size_t checksum = 0;
    {
        ClusteredIO store;
        store.setEncrypted(encrypted);
        if (!store.open(path, channel, !writable))
            return 0;
        checksum += readCells(store);
        const std::uint32_t blockSize = store.channelBlockSize();
        if (blockSize <= size) {
            std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[blockSize ? blockSize : 1]);
            checksum += store.readChannelBlock(block.get());
        }
        if (writable) {
            static const std::uint8_t kCell[] = { 'c', 'e', 'l', 'l' };
            store.writeCell(0, 0, 0, kCell, sizeof kCell);
            store.writeCell(0, 0, store.totalLevels() - 1, kCell, 3);
            store.close();
        }
    }
    if (writable) {
        // What this program wrote reads back.
        ClusteredIO again;
        again.setEncrypted(encrypted);
        if (again.open(path, channel, true))
            checksum += readCells(again);
    }

    volatile std::size_t sink = checksum;
    (void)sink;
    return 0;
}
