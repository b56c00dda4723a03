#pragma once
// The indexed cell store: one file holding the channel records, channel
// blocks and cells of several channels, of which one is opened, with a dense
// index inside the file or a sparse index file per channel.
//
// Store file (little-endian; C channels, B bytes per channel block):
//   0  u32 magic 0xDEADBEAF     4  u32 version 1
//   8  u32 index kind: 1 dense tables in this file, above 1 sparse index files
//   12 u32 B                    16 u32 C
//   20 C channel records: u32 levels, u32 extra levels
//   20 + 8C  C channel blocks of B bytes
//   then, dense kind only, the index tables of channel 0, 1, ... in order
//   then the cells, appended: u32 byte count n, n bytes
// The sparse index of channel k lives in "<store path up to its last '.'>_c<k>.idx".
//
// Everything read from the file is checked against the file before it is
// used: channel counts, index table sizes and cell sizes that reach past its
// end refuse the open or the read, and nothing is allocated for them.
//
// Reads: where the index knows how far a cell reaches (the dense index works
// the extents out with the first read), its count and bytes come with one
// read into the block handed out; otherwise the count comes first. A batch
// of such cells that follow each other in the file is read with one
// scattering read (counts and bytes into their places), and a batch's reads
// are submitted together (BatchFileReader).
//
// Threads: the store's mutex serialises the index and every stdio access.
// Cells are read with pread() on the descriptor outside the mutex (cells are
// never rewritten in place, and an index entry is set only after its cell is
// flushed), so reading threads do not wait for each other. open() and
// close()/the destructor run while no other thread uses the store.

#include "terrain-support/DirectCellReader.h"
#include "terrain-support/QuadtreeIO.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class FileIndexTable;
class MappedFileWindows;

class MultiIndexedIO : public MultiChannelIO, public DirectCellReader {
public:
    static constexpr std::uint32_t kMagic = 0xDEADBEAF;
    static constexpr std::uint32_t kVersion = 1;

    // sparse: use the sparse index file even when the store says dense.
    explicit MultiIndexedIO(bool sparse = false);
    // close(); its failures are logged.
    ~MultiIndexedIO() override;

    bool isOpen() const override { return m_isOpen; }
    // A newly allocated (malloc) copy of the cell; null with size 0 when the
    // cell is absent, empty or unreadable.
    // (readCellInto() with a malloc block.)
    std::uint8_t* readCell(std::uint32_t x, std::uint32_t y, std::uint32_t level, std::uint32_t& size) override;
    // The same bytes, read into the sink's room; the tile pipeline reads
    // this store this way. A subclass that changes readCell() changes this.
    std::uint32_t readCellInto(std::uint32_t x, std::uint32_t y, std::uint32_t level, Sink& sink) override;
    // The same for a batch: cells whose index extents show them side by side
    // in the file (in any order in the batch) come with one read for up to
    // kRunCells of them, every other cell with a known extent with one read
    // of its own, and all these reads of up to kRunCells cells are submitted
    // together (BatchFileReader: io_uring, or one preadv after the other),
    // kBatchCells cells at a time.
    // A cell whose extent is unknown, and one whose read came short or
    // failed or whose count disagrees with its extent, is then read with
    // readCellInto(): a fault of one cell fails that cell only. A subclass
    // that changes readCellInto() changes this.
    // A store opened read-only hands cells over without a read where the
    // sink adopts buffers and the batch reads find the file in the page
    // cache (as for hints: none of the last kWarmBatches batches waited):
    // buffers over the file mapped in memory (MappedFileWindows), one
    // system call per batch to see the file's size. A batch whose mapped
    // cells had to come from the disk sends the next ones back to reads.
    void readCellsInto(BatchCell* cells, std::size_t n) override;
    static constexpr std::size_t kRunCells = 64;
    static constexpr std::size_t kBatchCells = 128;
    // The hint: cells that follow each other in the hint's order and lie
    // side by side in the file (either way) form a stretch; a stretch of at
    // least kPrefetchBytes that the hint's order walks backwards somewhere
    // is asked of the system ahead (posix_fadvise WILLNEED), so that its
    // cells come from the disk as one stream. A stretch walked forward from
    // where the last forward one ended is left to the system's read-ahead,
    // which follows reads that go forward with larger requests than hints
    // given a slice at a time; of one that starts a forward stream, the
    // first kStreamStartBytes are asked ahead in requests of
    // kStreamPieceBytes, side by side, so that the reads do not wait for
    // the read-ahead's first small windows; such a stretch of at most
    // kStreamWholeBytes is asked for whole (in pieces of at most about
    // kStreamPieceBytes), so that its last reads do not wait for the disk
    // once more for the few pages beyond the start. Lone cells are left to the
    // batch reads. Hints are
    // wanted while the batch reads find cells that are not in the page cache
    // (one of the last kWarmBatches batch reads had to wait for the disk).
    bool wantsHints() const override { return m_warmBatches.load(std::memory_order_relaxed) < kWarmBatches; }
    void prefetchCells(const BatchCell* cells, std::size_t n) override;
    static constexpr std::uint64_t kPrefetchBytes = 64 * 1024;
    static constexpr std::uint64_t kStreamStartBytes = 1024 * 1024;
    static constexpr std::uint64_t kStreamPieceBytes = 128 * 1024;
    static constexpr std::uint64_t kStreamWholeBytes = 2 * kStreamStartBytes;
    static constexpr unsigned kWarmBatches = 64;
    // The stored byte count; 0 when absent or unreadable.
    std::uint32_t cellSize(std::uint32_t x, std::uint32_t y, std::uint32_t level) override;
    void releaseCellData(std::uint32_t x, std::uint32_t y, std::uint32_t level, std::uint8_t* data) override;
    bool hasCell(std::uint32_t x, std::uint32_t y, std::uint32_t level) override;
    // Appends the cell and points the index at it once it is in the file;
    // false (logged, index unchanged) when the store is closed or read-only,
    // the address is outside the store or the write fails.
    bool writeCell(
        std::uint32_t x, std::uint32_t y, std::uint32_t level, const std::uint8_t* data, std::uint32_t size) override;
    std::uint32_t levelCount() const override;
    std::uint32_t extraLevelCount() const override;
    std::uint32_t channelBlockSize() const override;
    // B bytes at the channel's block; false when closed, B is 0 or the write fails.
    bool writeChannelBlock(const std::uint8_t* data) override;
    // B bytes of the channel's block; false when closed, B is 0 or the read is short.
    bool readChannelBlock(std::uint8_t* buffer) override;

    // Opens channel of the store at path ("rb" when readOnly, else "r+b").
    // Refused while a file is attached; a failure leaves the store closed.
    bool open(const std::string& path, std::uint32_t channel, bool readOnly) override;
    std::uint32_t channelCount() const override;
    // "N of M cells lie beyond the end of the file ..." when the file is
    // shorter than its index says; "" otherwise.
    std::string damage() override;

    // When writable: rewrites the header and channel records and saves an index
    // that changed. Then closes the file. false when any of it failed (each
    // failure is logged); the store is closed and reusable afterwards either way.
    bool close();

    bool isSparse() const { return m_sparse; }

    // Unmaps the parts of the file mapped for batches that no cell in use
    // lies in, so that the system may drop their pages from the page cache
    // (while mapped, it drops them only when short of memory).
    void releaseIdleMappings();

private:
    struct Header {
        std::uint32_t magic = 0, version = 0, indexKind = 0, blockSize = 0, channels = 0;
    };
    struct ChannelRecord {
        std::uint32_t levels = 0, extraLevels = 0;
    };

    // Offset of the cell's count, or false when the store has no such cell;
    // with extent, also the index's extent of the cell (0 when unknown).
    bool cellOffset(std::uint32_t x, std::uint32_t y, std::uint32_t level, std::uint64_t& offset,
        std::uint64_t& fileSize, std::uint64_t* extent = nullptr);
    void closeFailedOpen();
    struct Place;
    // Hands the cells at the places over mapped where it can and removes
    // them from places; the others stay to be read.
    void mapCells(BatchCell* cells, std::vector<Place>& places);

    bool m_readOnly = true;
    std::uint32_t m_channel = 0;
    std::uint64_t m_channelBlockOffset = 0;
    std::uint64_t m_denseTableOffset = 0;
    Header m_header;
    std::vector<ChannelRecord> m_records;
    std::mutex m_mutex;
    std::FILE* m_file = nullptr;
    int m_fd = -1;
    std::uint64_t m_fileSize = 0; // bytes known to be in the file; cells must end within it
    std::unique_ptr<FileIndexTable> m_index;
    std::unique_ptr<MappedFileWindows> m_windows; // read-only stores
    std::string m_path;
    bool m_isOpen = false;
    // Batch reads since the last one that waited for the disk (capped).
    std::atomic<unsigned> m_warmBatches { 0 };
    // Where the last forward stretch of the hints ended (under the mutex).
    std::uint64_t m_streamEnd = 0;
    const bool m_sparseRequested;
    bool m_sparse;
};
