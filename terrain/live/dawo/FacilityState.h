#pragma once
// The open/closed state of a lift or slope as a facility provider answers
// it, and the provider interface the lift state manager asks.
//
// (Unknown, None) means the provider knows nothing of the object;
// (Unknown, Lift) or (Unknown, Slope) that the object is one of its
// facilities whose status is missing.
//
// A provider whose request came to nothing says so through its failure
// report (set before start()): what went wrong and the address asked, for
// the line the layer panel shows.

#include "terrain/base/ServiceFailureText.h"

#include <cstdint>
#include <functional>
#include <string>

namespace shp {
class SHPObjectDataPort;
}

namespace dawo {

enum FacilityStatus : std::int32_t { Open = 0, Closed = 1, Unknown = 2 };
// Bit values, matched against a kind mask.
enum FacilityKind : std::int32_t { None = 0, Lift = 1, Slope = 2 };

struct FacilityState {
    std::int32_t status = Unknown;
    std::int32_t kind = None;

    FacilityState() = default;
    FacilityState(std::int32_t s, std::int32_t k)
        : status(s)
        , kind(k)
    {
    }
    // True for (Unknown, None) only.
    bool isUnknown() const { return status == Unknown && kind == None; }
    bool operator==(const FacilityState& other) const { return status == other.status && kind == other.kind; }
    bool operator!=(const FacilityState& other) const { return !(*this == other); }
};

// One failed request of a provider: its kind, the address asked (the
// status line names it without query and user) and, for a time-out, the
// limit in whole seconds.
struct FacilityFailure {
    ServiceFailure kind = ServiceFailure::Unreachable;
    std::string url;
    int timeoutSeconds = 0;
};

// Called once per failed request; on which thread, the provider says.
using FailureReport = std::function<void(const FacilityFailure&)>;

// Whole seconds of a limit in milliseconds, at least 1.
inline int wholeSeconds(long milliseconds)
{
    return milliseconds < 1000 ? 1 : int((milliseconds + 999) / 1000);
}

// One provider of facility states. start() is called once, right after
// construction, on the GUI thread; getState() on the GUI thread at any time
// after it, also before the provider has any states.
class FacilityManager {
public:
    virtual ~FacilityManager() = default;
    virtual void start() = 0;
    virtual FacilityState getState(shp::SHPObjectDataPort* port) = 0;
};

} // namespace dawo
