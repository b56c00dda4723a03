#pragma once
// The TQ facility-state provider: the states of the lifts and slopes of one
// area, from an XML table that a web service publishes, by global facility
// id:
//
//   <open_status>
//     <lifts><lift gid="4711" open="1"/> ...</lifts>
//     <slopes><slope gid="4800" open="0"/> ...</slopes>
//   </open_status>
//
// "open" 1 is Open, 0 Closed, any other integer a missing status. Lifts are
// stored first, then slopes, so a slope replaces a lift of the same gid.
// The first fault (a missing "lifts" or "slopes", a facility without
// "open" or "gid", a value that is no number of its type, text that is no
// well-formed XML) ends the parse with one error line; states stored before
// it stay.
//
// An object shows a state only when its "SHOW_ST" is greater than 0; it is
// looked up under its "XML_GID".
//
// Settings:
//   FS/TQ_AREA_ID             the area id (the provider exists only when
//   FS/TQ_URL_FORMAT_STRING   both keys are there); the URL format, "%1%"
//                             the area id
//   FS/TQ_TIMEOUT_MS          time limit of the table's transfer (5000)
//
// start() downloads and parses the table at once, on the GUI thread, so
// the table is complete before the first query and needs no lock; the time
// limit keeps an unresponsive server from holding up the start. A request
// that fails (refused, broken off, an error status, nothing within the
// limit, an answer that is no state table) is told to the failure report,
// on the GUI thread, within start(); the states read before the fault stay.

#include "terrain/live/dawo/FacilityState.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace dawo {

class TQFacilityManager : public FacilityManager {
public:
    // Documents above this size are refused unread.
    static constexpr std::size_t kMaxDocumentBytes = 8u << 20;

    TQFacilityManager(const std::string& urlFormat, std::uint32_t areaId);

    // Downloads and reads the table, with the time limit of the settings.
    void start() override;
    FacilityState getState(shp::SHPObjectDataPort* port) override;

    // Parses the table's text into the states; false when it ended in an
    // error (the states before it stay).
    bool readStates(const std::string& text);
    // Set before start().
    void setFailureReport(FailureReport report) { m_failed = std::move(report); }

    void setTimeout(long milliseconds) { m_timeoutMs = milliseconds; }
    const std::map<std::uint32_t, FacilityState>& states() const { return m_states; }
    std::uint32_t areaId() const { return m_areaId; }

private:
    std::uint32_t m_areaId;
    std::string m_urlFormat;
    std::map<std::uint32_t, FacilityState> m_states;
    long m_timeoutMs;
    FailureReport m_failed;
};

} // namespace dawo
