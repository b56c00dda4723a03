#pragma once
// A cell store that can read a cell straight into memory its caller provides
// (the tile pipeline's pooled blocks): no block of the store's own and no
// copy. The read stage asks a store for this interface once and otherwise
// uses readCell().
//
//   struct Room : DirectCellReader::Sink { ... };   // hands out memory
//   const std::uint32_t size = reader->readCellInto(x, y, level, room);
//
// Threads: as readCell(); the sink is called on the reading thread.

#include <cstdint>

class DirectCellReader {
public:
    // Memory for one cell.
    class Sink {
    public:
        // Room for size bytes (size > 0), replacing whatever room was given
        // before in this read; null when none can be had.
        virtual std::uint8_t* room(std::uint32_t size) = 0;

    protected:
        ~Sink() = default;
    };

    // Reads the cell into the sink's last room and returns its size; 0 when
    // it cannot be read (absent, empty, damaged, no room). The room may be
    // larger than the cell.
    virtual std::uint32_t readCellInto(std::uint32_t x, std::uint32_t y, std::uint32_t level, Sink& sink) = 0;

protected:
    ~DirectCellReader() = default;
};
