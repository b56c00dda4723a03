#pragma once
// The lifts of a ski-pass statistics answer: one record per lift as the
// service delivers it, and the table of them by lift id. GUI thread only.

#include <cstdint>
#include <map>

namespace zvm {

struct ZVMLiftRecord {
    std::int32_t id = -1; // -1 in the default record
    std::uint32_t type = 0; // the service's type code, kept as delivered
    std::int32_t hstart = 0; // height of the start station, metres
    std::int32_t hend = 0; // height of the end station, metres
    std::uint32_t len = 0; // length, metres
    std::uint32_t time = 0; // duration of one ride, minutes

    bool isValid() const { return id >= 0; }
    // hend - hstart; negative for a lift whose end station lies lower.
    std::int64_t heightDifference() const { return std::int64_t(hend) - std::int64_t(hstart); }
};

class ZVMLiftTable {
public:
    // A later record for the same id replaces the earlier one.
    void insert(std::uint32_t id, const ZVMLiftRecord& record);
    // A copy of the id's record. A missing id is entered with the default
    // record (id -1, all values 0), which is returned.
    ZVMLiftRecord lookup(std::uint32_t id);
    // The record without entering a missing id; the default record then.
    ZVMLiftRecord find(std::uint32_t id) const;

    std::size_t size() const { return m_lifts.size(); }
    const std::map<std::uint32_t, ZVMLiftRecord>& lifts() const { return m_lifts; }

private:
    std::map<std::uint32_t, ZVMLiftRecord> m_lifts;
};

} // namespace zvm
