// Cell reads through ClusteredIO (plain and enciphered) against the sparse
// indexed store holding the same cells, in the same run. 5461 cells (levels
// 0..6) of 500 to 6000 bytes, read in the order they were written (children
// after their neighbours, so that a cluster serves several reads in a row)
// and in one shuffled order, 16 cells held at a time. The closing lines print each clustered read's
// time per iteration as a ratio of the indexed store's in the same order.

#include "config/IniCipherTable.h"
#include "terrain-support/ClusteredIO.h"
#include "terrain-support/MultiIndexedIO.h"
#include "tools/storewriter/ClusteredStoreWriter.h"
#include "tools/storewriter/StoreWriter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Three store files holding the same cells are written once into a temporary folder, compared with
// one another, and then read back in full passes, in writing order and in shuffled order. The
// fixture is a static built on first use, before the timed loop starts, so that the benchmarks
// share its files and its two cell lists. Each benchmark opens its own store on one of the files
// and hands it to the common read loop. The reporter collects the times as runs finish and pairs
// them by benchmark name at the end.
constexpr uint32_t kLevels = 7;

// x and y count cells within the level, from 0 to 2^level - 1; size is the payload in bytes.
struct Cell {
    uint32_t x, y, level, size;
};

struct Fixture {
    std::string dir;
    std::string indexed, clustered, enciphered;
    std::vector<Cell> written; // in writing order
    std::vector<Cell> shuffled;

    Fixture()
    {
        // mkdtemp fills in the X's in place, so the name must be a writable array and not a string
        // literal.
        char name[] = "/tmp/velmarok-bench-XXXXXX";
        if (!mkdtemp(name))
            throw std::runtime_error("cannot make a temporary folder");
        dir = name;
        installIniCiphers();
        // The fixed seed gives the same cell sizes in every run, so that runs can be compared.
        std::mt19937 random(42);
        // Coarse to fine and row by row: 1 + 4 + 16 + ... + 4096 = 5461 cells. A size is at most
        // 500 + 5499 = 5999 bytes, which must stay within the 6000-byte buffer in fill.
        for (uint32_t level = 0; level < kLevels; ++level)
            for (uint32_t y = 0; y < (1u << level); ++y)
                for (uint32_t x = 0; x < (1u << level); ++x)
                    written.push_back({ x, y, level, 500 + uint32_t(random() % 5500) });
        // Copied before the shuffle, so that written keeps the order in which fill stores the
        // cells.
        shuffled = written;
        std::shuffle(shuffled.begin(), shuffled.end(), random);

        indexed = dir + "/indexed.dat";
        storewriter::IndexedStoreWriter indexedWriter(storewriter::IndexKind::Sparse, 4);
        fill(indexedWriter, indexed);
        clustered = dir + "/clustered.dat";
        storewriter::ClusteredStoreWriter clusteredWriter;
        fill(clusteredWriter, clustered);
        enciphered = dir + "/enciphered.dat";
        storewriter::ClusteredStoreWriter encipheredWriter({ true });
        fill(encipheredWriter, enciphered);
        // Comes after all three writers have finished. If it throws, the static in fixture() is
        // not set up, so no benchmark gets to time stores that differ.
        check();
    }
    ~Fixture()
    {
        // With an error code, remove_all reports a failure there instead of throwing, which would
        // end the program inside a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    // Writes the same cells in the same order through whichever writer it is given: create, one
    // writeCell per cell, then finish. A failure at any step throws with the writer's own message.
    void fill(storewriter::StoreWriter& writer, const std::string& path) const
    {
        std::vector<uint8_t> bytes(6000);
        if (!writer.create(path, 64, { { kLevels, 0, {} } }))
            throw std::runtime_error(writer.error());
        for (const Cell& c : written) {
            // The start value depends on the cell, so that a mixed-up cell tends to show in check:
            // cell (0, 0) of level 0 starts at 0, cell (1, 0) of level 1 at 7 + 1 = 8. From there
            // the bytes count up and wrap after 255. Only the first c.size bytes are refreshed and
            // passed on; the rest of the buffer is left from earlier cells.
            for (uint32_t i = 0; i < c.size; ++i)
                bytes[i] = uint8_t(c.x * 7 + c.y * 13 + c.level + i);
            if (!writer.writeCell(0, c.x, c.y, c.level, bytes.data(), c.size))
                throw std::runtime_error(writer.error());
        }
        if (!writer.finish())
            throw std::runtime_error(writer.error());
    }

    // All stores give the same bytes.
    void check() const
    {
        MultiIndexedIO reference;
        ClusteredIO plain, secret;
        if (!reference.open(indexed, 0, true) || !plain.open(clustered, 0, true) || !secret.open(enciphered, 0, true))
            throw std::runtime_error("cannot open the stores");
        // Set after opening and before the first read, the same order as in clusteredReads.
        secret.setEncrypted(true);
        // A sample and not a full comparison: indices 0, 37, 74 up to 5439, which makes 148 of the
        // 5461 cells.
        for (size_t i = 0; i < written.size(); i += 37) {
            const Cell& c = written[i];
            uint32_t a, b, s;
            uint8_t* expected = reference.readCell(c.x, c.y, c.level, a);
            uint8_t* got = plain.readCell(c.x, c.y, c.level, b);
            uint8_t* gotSecret = secret.readCell(c.x, c.y, c.level, s);
            // The pointers and sizes are tested first, because std::equal would otherwise read
            // through a null pointer or past the end of a shorter cell.
            const bool same = expected && got && gotSecret && a == c.size && b == a && s == a
                && std::equal(expected, expected + a, got) && std::equal(expected, expected + a, gotSecret);
            // The comparison is finished by now, so the buffers can be given back before a
            // mismatch throws.
            reference.releaseCellData(c.x, c.y, c.level, expected);
            plain.releaseCellData(c.x, c.y, c.level, got);
            secret.releaseCellData(c.x, c.y, c.level, gotSecret);
            if (!same)
                throw std::runtime_error("the stores disagree");
        }
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

// Both lists hold the same cells, so the sum and the reported throughput do not depend on the
// order.
uint64_t totalBytes(const std::vector<Cell>& cells)
{
    uint64_t n = 0;
    for (const Cell& c : cells)
        n += c.size;
    return n;
}

// Reads the cells in batches of kBatch that are held together and then
// released, as the tile pipeline holds the cells of a frame.
constexpr size_t kBatch = 16;

// One iteration is a pass over the whole list, so the time per iteration stands for 5461 reads and
// not for one.
void readAll(benchmark::State& state, QuadtreeIO& store, const std::vector<Cell>& cells)
{
    uint8_t* held[kBatch];
    for (auto _ : state)
        for (size_t first = 0; first < cells.size(); first += kBatch) {
            // The last batch is short: 5461 = 341 * 16 + 5, so it holds 5 cells.
            const size_t n = std::min(kBatch, cells.size() - first);
            for (size_t i = 0; i < n; ++i) {
                const Cell& c = cells[first + i];
                uint32_t size;
                held[i] = store.readCell(c.x, c.y, c.level, size);
                if (!held[i])
                    state.SkipWithError("readCell failed");
                benchmark::DoNotOptimize(held[i]);
            }
            // Nothing is released until the whole batch has been read, so the store has up to 16
            // cells out at once.
            for (size_t i = 0; i < n; ++i) {
                const Cell& c = cells[first + i];
                store.releaseCellData(c.x, c.y, c.level, held[i]);
            }
        }
    state.SetItemsProcessed(int64_t(state.iterations() * cells.size()));
    state.SetBytesProcessed(int64_t(state.iterations() * totalBytes(cells)));
}

const std::vector<Cell>& cellsInOrder(bool shuffled)
{
    return shuffled ? fixture().shuffled : fixture().written;
}

void indexedReads(benchmark::State& state, bool shuffled)
{
    // Opened outside the timed loop, so opening is not measured, and one store object serves all
    // iterations of the run.
    MultiIndexedIO store;
    if (!store.open(fixture().indexed, 0, true)) {
        state.SkipWithError("cannot open the store");
        return;
    }
    readAll(state, store, cellsInOrder(shuffled));
}

// The flag picks the file and the cipher setting together; the two must match for the bytes to
// come out right.
void clusteredReads(benchmark::State& state, bool shuffled, bool enciphered)
{
    ClusteredIO store;
    if (!store.open(enciphered ? fixture().enciphered : fixture().clustered, 0, true)) {
        state.SkipWithError("cannot open the store");
        return;
    }
    store.setEncrypted(enciphered);
    readAll(state, store, cellsInOrder(shuffled));
}

void BM_Written_Indexed(benchmark::State& state)
{
    indexedReads(state, false);
}
void BM_Written_Clustered(benchmark::State& state)
{
    clusteredReads(state, false, false);
}
void BM_Written_Enciphered(benchmark::State& state)
{
    clusteredReads(state, false, true);
}
void BM_Shuffled_Indexed(benchmark::State& state)
{
    indexedReads(state, true);
}
void BM_Shuffled_Clustered(benchmark::State& state)
{
    clusteredReads(state, true, false);
}
void BM_Shuffled_Enciphered(benchmark::State& state)
{
    clusteredReads(state, true, true);
}

} // namespace

// The reporter looks these function names up literally. An option that adds a suffix, such as
// UseRealTime with its /real_time, would need the same suffix there.
BENCHMARK(BM_Written_Indexed);
BENCHMARK(BM_Written_Clustered);
BENCHMARK(BM_Written_Enciphered);
BENCHMARK(BM_Shuffled_Indexed);
BENCHMARK(BM_Shuffled_Clustered);
BENCHMARK(BM_Shuffled_Enciphered);

namespace {

// Prints, after the usual table, each clustered run's time per iteration as a
// ratio of the indexed run in the same order.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // Aggregates such as mean and median are left out. If a name is reported more than once,
        // the last time replaces the earlier ones.
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const char* order : { "BM_Written_", "BM_Shuffled_" }) {
            // With a filter that leaves out the indexed run there is nothing to divide by, and the
            // order is passed over; the test for zero guards the division.
            const auto baseline = m_times.find(std::string(order) + "Indexed");
            if (baseline == m_times.end() || baseline->second <= 0)
                continue;
            // Both times are per iteration and in the same unit, so the unit cancels out: 6 ms
            // against 8 ms prints 0.750.
            for (const char* kind : { "Clustered", "Enciphered" }) {
                const auto run = m_times.find(std::string(order) + kind);
                if (run != m_times.end())
                    std::printf("ratio %s / %s = %.3f\n", run->first.c_str(), baseline->first.c_str(),
                        run->second / baseline->second);
            }
        }
    }

private:
    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Initialize has taken the flags it knows out of argv; whatever is left is reported as an
    // error.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
