#pragma once
// The shape records of a table of contents from a pair of local files: an
// index ("SIDX": int32 count, then per shape int32 id, int32 byte offset
// into the data file and int32 byte size; a later entry of an id replaces
// an earlier one; a count of 0 or less means no shapes) and a data file
// that starts with "SDAT" and holds the records at the offsets the index
// gives. A record is read only when asked for; one whose offset or size is
// negative or reaches past the data file is a read error, and nothing is
// allocated for it.
//
// GUI thread only: the data callback runs at once, on the asking thread.

#include "terrain-support/TocFile.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace shptoc {

class LocalShapeDataLoader : public ShapeDataLoader {
public:
    LocalShapeDataLoader();
    ~LocalShapeDataLoader() override;

    // Clears, reads the index and opens the data file. std::runtime_error
    // "cannot open index file: PATH", "invalid FourCC in file: PATH",
    // "error reading from file: PATH" or "error reading data file: PATH";
    // the loader is then cleared.
    void open(const std::string& indexPath, const std::string& dataPath);
    // The same over streams; the names stand in the messages. The loader
    // keeps the data stream.
    void open(std::istream& index, const std::string& indexName, std::unique_ptr<std::istream> data,
        const std::string& dataName);
    // The record of a shape: std::runtime_error "no shape data available
    // for shape ID" when the index lacks it, "error reading from data
    // stream" when it cannot be read.
    std::string readShape(ShapeIdType id);
    bool hasShape(ShapeIdType id) const;
    // Empties the index and closes the data file.
    void clear();
    bool isOpen() const { return m_data != nullptr; }
    // Shape id -> (offset, size).
    const std::map<ShapeIdType, std::pair<std::int32_t, std::int32_t>>& index() const { return m_index; }

    void setDataCallback(DataCallback callback) override;
    // Hands the shape's record to the data callback at once; nothing for a
    // shape the index lacks, and nothing but a logged error for a record
    // that cannot be read.
    void requestShapeData(ShapeIdType id, float priority) override;

private:
    void readIndex(std::istream& in, const std::string& name);

    std::unique_ptr<std::istream> m_data;
    std::uint64_t m_dataSize = 0;
    std::map<ShapeIdType, std::pair<std::int32_t, std::int32_t>> m_index;
    DataCallback m_callback;
};

} // namespace shptoc
