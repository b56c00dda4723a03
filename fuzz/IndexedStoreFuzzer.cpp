// Fuzz target: the indexed cell store. The input holds a store file and a
// sparse index file:
//   byte 0      bit 0: ask for the sparse index, bit 1: open for writing,
//               bits 2-3: the channel
//   bytes 1-2   length n of the store file (little-endian)
//   n bytes     the store file, the rest: the sparse index of the channel
// Every cell of the first levels is read; a store open for writing takes
// two cells, is closed and read again.

#include "FuzzSupport.h"

#include "terrain-support/FileIndexTable.h"
#include "terrain-support/MultiIndexedIO.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

std::size_t readCells(MultiIndexedIO& store)
{
    std::size_t total = 0;
    const std::uint32_t levels = store.totalLevels();
    for (std::uint32_t level = 0; level < levels && level < 5; ++level) {
        const std::uint32_t side = 1u << std::min(level, store.levelCount() ? store.levelCount() - 1 : 0u);
        for (std::uint32_t y = 0; y < side; ++y)
            for (std::uint32_t x = 0; x < side; ++x) {
                total += store.hasCell(x, y, level);
                total += store.cellSize(x, y, level);
                std::uint32_t size = 0;
                std::uint8_t* cell = store.readCell(x, y, level, size);
                if (cell && size)
                    total += cell[size - 1];
                store.releaseCellData(x, y, level, cell);
            }
    }
    // Keys outside the store.
    total += store.hasCell(0, 0, levels) + store.hasCell(~0u, 0, 0) + store.cellSize(0, ~0u, levels + 7);
    return total;
}

// Memory for one cell, refused beyond a bound as the cache's pool does.
struct VectorSink : DirectCellReader::Sink {
    std::vector<std::uint8_t> bytes;
    std::uint8_t* room(std::uint32_t size) override
    {
        if (size > (1u << 20))
            return nullptr;
        bytes.resize(size);
        return bytes.data();
    }
};

// A batch read of each level's cells (neighbours in the file come in
// together) gives what reading them one by one gives.
std::size_t compareBatchReads(MultiIndexedIO& store)
{
    std::size_t total = 0;
    const std::uint32_t levels = std::min(store.totalLevels(), 4u);
    for (std::uint32_t level = 0; level < levels; ++level) {
        const std::uint32_t side = 1u << level;
        std::vector<VectorSink> batchSinks(std::size_t(side) * side);
        std::vector<DirectCellReader::BatchCell> batch;
        for (std::uint32_t y = 0; y < side; ++y)
            for (std::uint32_t x = 0; x < side; ++x)
                batch.push_back({ x, y, level, &batchSinks[batch.size()] });
        store.readCellsInto(batch.data(), batch.size());
        for (std::size_t i = 0; i < batch.size(); ++i) {
            VectorSink single;
            const std::uint32_t size = store.readCellInto(batch[i].x, batch[i].y, level, single);
            if (size != batch[i].size
                || (size && std::memcmp(single.bytes.data(), batchSinks[i].bytes.data(), size) != 0))
                abort();
            total += size;
        }
    }
    return total;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzzsupport::ScratchFolder folder;
    if (size < 3)
        return 0;
    const bool sparse = data[0] & 1;
    const bool writable = data[0] & 2;
    const std::uint32_t channel = (data[0] >> 2) & 3;
    const std::size_t storeLength = std::min<std::size_t>(size - 3, data[1] | (std::size_t(data[2]) << 8));
    const std::string path = folder.write("store.dat", data + 3, storeLength);
    const std::string indexPath = SparseFileIndexTable::indexPath(path, channel);
    folder.write(indexPath.substr(indexPath.rfind('/') + 1), data + 3 + storeLength, size - 3 - storeLength);

    std::size_t checksum = 0;
    {
        MultiIndexedIO store(sparse);
        if (!store.open(path, channel, !writable))
            return 0;
        checksum += readCells(store);
        checksum += compareBatchReads(store);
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
        MultiIndexedIO again(sparse);
        if (again.open(path, channel, true))
            checksum += readCells(again) + compareBatchReads(again);
    }

    volatile std::size_t sink = checksum;
    (void)sink;
    return 0;
}
