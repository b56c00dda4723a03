// Cell reads through MultiIndexedIO (dense and sparse index) against plain
// pread() of the same byte ranges of the same file, in the same run. The
// store holds 5461 cells (levels 0..6) of 500 to 6000 bytes, read in one
// shuffled order by every benchmark. The closing lines print each store's
// time per read as a ratio of the pread baseline's.

#include "terrain-support/MultiIndexedIO.h"
#include "tools/storewriter/StoreWriter.h"

#include "bench/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Builds one dense and one sparse store with the same cells, then times reading them all through
// the store class and through bare pread(). The first benchmark to run triggers the building; the
// others share the result, including the shuffled order and the byte offsets worked out while
// writing. A sample of cells is compared between both ways of reading before anything is timed.
// The temporary folder lives until the program exits.
constexpr uint32_t kLevels = 7;

// Position in Cell::offset for a kind of store: 0 for dense, 1 for anything else.
int slot(storewriter::IndexKind kind)
{
    return kind == storewriter::IndexKind::Dense ? 0 : 1;
}

struct Cell {
    uint32_t x, y, level;
    uint64_t offset[2]; // of the cell's bytes behind its count, in the dense and the sparse store
    uint32_t size;
};

// Owns the temporary folder with both store files; the benchmarks only read from it.
struct Fixture {
    std::string dir;
    std::map<storewriter::IndexKind, std::string> paths;
    std::vector<Cell> cells; // in reading order

    Fixture()
    {
        // A writable array, because mkdtemp() replaces the X characters in place.
        char name[] = "/tmp/velmarok-bench-XXXXXX";
        if (!mkdtemp(name))
            throw std::runtime_error("cannot make a temporary folder");
        dir = name;
        // The fixed seed gives the same cell sizes in each run; the same generator later drives
        // the shuffle.
        std::mt19937 random(42);
        std::vector<Cell> written;
        // Level n is a grid of 2^n by 2^n cells, so the seven levels give 1 + 4 + 16 + ... + 4096
        // = 5461.
        for (uint32_t level = 0; level < kLevels; ++level)
            for (uint32_t y = 0; y < (1u << level); ++y)
                for (uint32_t x = 0; x < (1u << level); ++x)
                    written.push_back({ x, y, level, { 0, 0 }, 500 + uint32_t(random() % 5500) });
        // Sizes are 500 plus 0 to 5499, at most 5999, so one buffer of 6000 bytes fits each cell.
        // The read buffers below rely on the same limit.
        std::vector<uint8_t> bytes(6000);
        for (auto kind : { storewriter::IndexKind::Dense, storewriter::IndexKind::Sparse }) {
            const std::string path = dir + (kind == storewriter::IndexKind::Dense ? "/dense.dat" : "/sparse.dat");
            storewriter::IndexedStoreWriter writer(kind, 4);
            if (!writer.create(path, 64, { { kLevels, 0, {} } }))
                throw std::runtime_error(writer.error());
            // Cells follow the header, the channel block and (dense) the tables.
            uint64_t offset = kind == storewriter::IndexKind::Dense
                ? writer.tableOffsets()[0] + storewriter::IndexedStoreWriter::denseTableBytes(kLevels, 0)
                : 20 + 8 + 64;
            for (Cell& c : written) {
                // The starting value depends on the cell, so that reading a wrong cell is likely
                // to show: x = 1, y = 2, level = 3 starts at 7 + 26 + 3 = 36. Values wrap at 256.
                for (uint32_t i = 0; i < c.size; ++i)
                    bytes[i] = uint8_t(c.x * 7 + c.y * 13 + c.level + i);
                if (!writer.writeCell(0, c.x, c.y, c.level, bytes.data(), c.size))
                    throw std::runtime_error(writer.error());
                // Skips the 4-byte count before the data. In the sparse store the first record
                // starts at 20 + 8 + 64 = 92, so its data is at 96; with 1000 bytes of data the
                // next record starts at 1096.
                c.offset[slot(kind)] = offset + 4;
                offset += 4 + c.size;
            }
            if (!writer.finish())
                throw std::runtime_error(writer.error());
            paths[kind] = path;
        }
        cells = written;
        // Only after both stores are written, since the running offsets follow the writing order.
        // Each cell carries its own offsets, so shuffling does not disturb them.
        std::shuffle(cells.begin(), cells.end(), random);
        check();
    }
    ~Fixture()
    {
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    // Both sides of the comparison read the same bytes.
    void check() const
    {
        for (const auto& [kind, path] : paths) {
            MultiIndexedIO store;
            const int fd = ::open(path.c_str(), O_RDONLY);
            if (!store.open(path, 0, true) || fd < 0)
                throw std::runtime_error("cannot open " + path);
            std::vector<uint8_t> buffer(6000);
            // Every 97th cell of the shuffled order, 57 in all, is enough to catch wrong offsets
            // at little cost.
            for (size_t i = 0; i < cells.size(); i += 97) {
                const Cell& c = cells[i];
                uint32_t size;
                uint8_t* data = store.readCell(c.x, c.y, c.level, size);
                // The order matters: pointer and size are tested first, and pread() must have
                // filled the buffer before memcmp() looks at it.
                const bool same = data && size == c.size
                    && ::pread(fd, buffer.data(), c.size, off_t(c.offset[slot(kind)])) == ssize_t(c.size)
                    && std::memcmp(data, buffer.data(), c.size) == 0;
                // Released only after the comparison, which still reads the data, and before a
                // mismatch throws.
                store.releaseCellData(c.x, c.y, c.level, data);
                if (!same)
                    throw std::runtime_error("store and pread disagree in " + path);
            }
            ::close(fd);
        }
    }
};

// Built on the first call, which each benchmark makes ahead of its timed loop.
Fixture& fixture()
{
    static Fixture f;
    return f;
}

uint64_t totalBytes(const std::vector<Cell>& cells)
{
    uint64_t n = 0;
    for (const Cell& c : cells)
        n += c.size;
    return n;
}

void BM_ReadCell_Baseline(benchmark::State& state)
{
    const Fixture& f = fixture();
    const int fd = ::open(f.paths.at(storewriter::IndexKind::Dense).c_str(), O_RDONLY);
    std::vector<uint8_t> buffer(6000);
    for (auto _ : state)
        for (const Cell& c : f.cells) {
            // Reads from the dense file, hence offset[0]. A short read counts as a failure too.
            if (::pread(fd, buffer.data(), c.size, off_t(c.offset[0])) != ssize_t(c.size))
                state.SkipWithError("pread failed");
            benchmark::DoNotOptimize(buffer.data());
        }
    ::close(fd);
    // One iteration is a pass over all the cells, so items are iterations times 5461.
    state.SetItemsProcessed(int64_t(state.iterations() * f.cells.size()));
    state.SetBytesProcessed(int64_t(state.iterations() * totalBytes(f.cells)));
}

// Opening the store stays outside the timing, while each release is timed together with its read.
void readThroughStore(benchmark::State& state, storewriter::IndexKind kind)
{
    const Fixture& f = fixture();
    MultiIndexedIO store;
    if (!store.open(f.paths.at(kind), 0, true)) {
        state.SkipWithError("cannot open the store");
        return;
    }
    for (auto _ : state)
        for (const Cell& c : f.cells) {
            uint32_t size;
            uint8_t* data = store.readCell(c.x, c.y, c.level, size);
            if (!data)
                state.SkipWithError("readCell failed");
            benchmark::DoNotOptimize(data);
            store.releaseCellData(c.x, c.y, c.level, data);
        }
    state.SetItemsProcessed(int64_t(state.iterations() * f.cells.size()));
    state.SetBytesProcessed(int64_t(state.iterations() * totalBytes(f.cells)));
}

void BM_ReadCell_Dense(benchmark::State& state)
{
    readThroughStore(state, storewriter::IndexKind::Dense);
}
void BM_ReadCell_Sparse(benchmark::State& state)
{
    readThroughStore(state, storewriter::IndexKind::Sparse);
}

} // namespace

BENCHMARK(BM_ReadCell_Baseline);
BENCHMARK(BM_ReadCell_Dense);
BENCHMARK(BM_ReadCell_Sparse);

namespace {

} // namespace

int main(int argc, char** argv)
{
    // Both stores are measured against the single pread() benchmark, so the sparse one is also
    // compared with reads of the dense file.
    return bench::runWithRatios(argc, argv,
        bench::RatioReporter(
            bench::RatioReporter::Clock::Real, bench::RatioReporter::fixedBaseline("BM_ReadCell_Baseline")));
}
