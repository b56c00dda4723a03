#pragma once
// Single messages that the tracker panel leaves out, configured as pairs
// of the lists SPOTFINDER/SKIP_DEVICE_ID_i (the 0-based index of the
// tracker in SPOTFINDER/ID) and SPOTFINDER/SKIP_RECORD_TIME_i (the
// message's local time, "yyyy-MM-dd'T'HH:mm"). An entry whose time does not
// read is ignored.
//
// GUI thread only.

#include <QDateTime>

#include <set>
#include <utility>

struct SpotRecord;

class SpotRecordFilter {
public:
    SpotRecordFilter() = default;
    virtual ~SpotRecordFilter() = default;

    // Replaces the skip list by the one of the process-wide configuration.
    virtual void loadSkipList();
    // False when the record's date and first time, with the tracker index,
    // are in the skip list.
    bool accepts(const SpotRecord& record, int trackerIndex) const;

    std::size_t skipCount() const { return m_skipped.size(); }

private:
    std::set<std::pair<QDateTime, int>> m_skipped;
};
