#pragma once
// The DaWo lift and slope states by (region, area, id), filled from the
// availability documents the request thread downloads:
//
//   <snow:availabilities>
//     <snow:lift id="7" available="true"/>
//     <snow:slope id="12" available="false"/>
//   </snow:availabilities>
//
// "available" exactly "true" is Open, any other text Closed. Lifts are
// stored first, then slopes, so a slope replaces a lift of the same id. A
// document that is not well-formed, lacks the root or has a facility
// without "id" or "available" ends the parse with one error line; entries
// stored before stay.
//
// Threads: readStates runs on the request thread, getState on the GUI
// thread; the mutex guards the map, held for a whole file by readStates and
// for one lookup by getState.

#include "terrain/live/dawo/FacilityState.h"

#include <pthread.h>

#include <cstddef>
#include <map>
#include <string>
#include <tuple>

namespace dawo {

class DaWoLiftStateTable {
public:
    using Key = std::tuple<std::string, std::string, std::string>; // region, area, id

    // Documents above this size are refused unread.
    static constexpr std::size_t kMaxDocumentBytes = 16u << 20;

    DaWoLiftStateTable();
    virtual ~DaWoLiftStateTable();
    DaWoLiftStateTable(const DaWoLiftStateTable&) = delete;
    DaWoLiftStateTable& operator=(const DaWoLiftStateTable&) = delete;

    // The state of the object's facility; (Unknown, None) for objects
    // without a persistent port or without region, area or id, and for
    // facilities the table does not hold.
    virtual FacilityState getState(shp::SHPObjectDataPort* port);
    // Parses the document file into the states of region and area; false
    // when it ended in an error (the file is no availability document).
    bool readStates(const std::string& path, const std::string& region, const std::string& area);
    // The same from the document's bytes (the file reader's second half).
    bool readDocument(const std::string& bytes, const std::string& region, const std::string& area);

    // A copy of the states, under the mutex.
    std::map<Key, FacilityState> states() const;
    FacilityState lookup(const std::string& region, const std::string& area, const std::string& id) const;

private:
    std::map<Key, FacilityState> m_states;
    mutable pthread_mutex_t m_mutex;
    pthread_mutexattr_t m_mutexAttributes;
};

} // namespace dawo
