#pragma once
// A cell store that can read a cell straight into memory its caller provides
// (the tile pipeline's pooled blocks): no block of the store's own and no
// copy. The read stage asks a store for this interface once and otherwise
// uses readCell().
//
//   struct Room : DirectCellReader::Sink { ... };   // hands out memory
//   const std::uint32_t size = reader->readCellInto(x, y, level, room);
//
// Several cells at once (the read stage's chunks), each into its own sink; a
// store may read cells that lie side by side in its file with one request:
//
//   DirectCellReader::BatchCell cells[n] = { { x, y, level, &rooms[0] }, ... };
//   reader->readCellsInto(cells, n);                 // cells[i].size set
//
// A store may hand a batch's cells over as buffers over its file mapped in
// memory (Sink::adopt) where the sink takes them and the file is read from
// the page cache anyway: no read and no copy.
//
// A batch read returns only when none of its reads is in flight any more:
// the rooms may go back to their owner at once (see Sink::abandon for the
// one exception).
//
// Threads: as readCell(); the sinks are called on the reading thread.

#include <cstddef>
#include <cstdint>

class SharedByteBuffer;

class DirectCellReader {
public:
    // Memory for one cell.
    class Sink {
    public:
        // Room for size bytes (size > 0), replacing whatever room was given
        // before in this read; null when none can be had.
        virtual std::uint8_t* room(std::uint32_t size) = 0;
        // The last room may still be written by a read that could not be
        // confirmed finished: its memory must never be used again (a sink
        // that owns it keeps it out of use, leaked rather than reused). Here:
        // nothing, for sinks whose memory lives until the process ends.
        virtual void abandon() { }
        // Whether the sink takes the cell's bytes as a buffer the store made
        // without a copy (adopt) in place of a room. Here: no.
        virtual bool adopts() const { return false; }
        // Takes the buffer (and the one reference passed with it) as the
        // cell's bytes, in place of any room given before; false when it
        // does not (the reference stays with the caller).
        virtual bool adopt(SharedByteBuffer* bytes)
        {
            (void)bytes;
            return false;
        }

    protected:
        ~Sink() = default;
    };

    // One cell of a batch: its address and sink; size is set by the read.
    struct BatchCell {
        std::uint32_t x, y, level;
        Sink* sink;
        std::uint32_t size = 0;
    };

    // Reads the cell into the sink's last room and returns its size; 0 when
    // it cannot be read (absent, empty, damaged, no room). The room may be
    // larger than the cell.
    virtual std::uint32_t readCellInto(std::uint32_t x, std::uint32_t y, std::uint32_t level, Sink& sink) = 0;

    // Reads every cell of the batch as readCellInto() would, setting each
    // cell's size (0 when it cannot be read). Here: one readCellInto() after
    // the other.
    virtual void readCellsInto(BatchCell* cells, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i)
            cells[i].size = readCellInto(cells[i].x, cells[i].y, cells[i].level, *cells[i].sink);
    }

    // A hint that the cells will be read soon, in about this order: a store
    // may have the system bring them from the disk ahead of the reads (the
    // read stage, when the store wants hints at the start of a round, gives
    // the round's cells in slices, a bounded number of cells ahead of its
    // reads). Here: nothing, and no hints wanted.
    virtual bool wantsHints() const { return false; }
    virtual void prefetchCells(const BatchCell* cells, std::size_t n)
    {
        (void)cells;
        (void)n;
    }

protected:
    ~DirectCellReader() = default;
};
