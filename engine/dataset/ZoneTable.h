#pragma once
// ZoneTable: the content of an external georeference zone file, a bare
// array of 4^n GeoReferenceRecords (no header) for a zone grid of 2^n x 2^n
// zones; the zone at column c and row r is record c + r * 2^n.
//
// The file is read whole at once; its size is checked against the records
// the level asks for before anything is allocated.

#include "engine/dataset/GeoReferenceRecord.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ZoneTable {
public:
    // Deepest zone level read: 4^16 records would be 18 TB.
    static constexpr std::uint32_t kMaxLevel = 15;

    // The table of a zone file for zone level `level`; null when the file
    // cannot be opened ("could not open" on standard output) or holds fewer
    // than 4^level records ("could not read"). Bytes beyond the records are
    // ignored.
    static std::unique_ptr<ZoneTable> read(const std::string& path, std::uint32_t level);

    std::uint32_t level() const { return m_level; }
    std::uint64_t recordCount() const { return m_records.size(); }
    // Zones per side, 2^level.
    std::uint32_t side() const { return std::uint32_t(1) << m_level; }
    // The record of zone (column, row); both must be below side().
    const GeoReferenceRecord& zone(std::uint32_t column, std::uint32_t row) const
    {
        return m_records[std::uint64_t(column) + (std::uint64_t(row) << m_level)];
    }

private:
    std::uint32_t m_level = 0;
    std::vector<GeoReferenceRecord> m_records;
};
