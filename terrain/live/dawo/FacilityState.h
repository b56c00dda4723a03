#pragma once
// The open/closed state of a lift or slope as a facility provider answers
// it, and the provider interface the lift state manager asks.
//
// (Unknown, None) means the provider knows nothing of the object;
// (Unknown, Lift) or (Unknown, Slope) that the object is one of its
// facilities whose status is missing.

#include <cstdint>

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
