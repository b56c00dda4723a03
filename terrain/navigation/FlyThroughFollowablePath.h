#pragma once
// Flying through a line object: every vertex becomes a sample of a recorded
// flight (looking along the line, turned by the follow-path settings' yaw
// and pitch, raised by their camera height offset, timed by their speed or
// total duration), played by a CamPathFlyer. The builder is short-lived;
// the flyer, once pushed, belongs to the camera controller and owns its
// samples. A line with fewer than two vertices gives no flyer.
//
// GUI thread only.

#include "engine/geo/Datum.h"

#include <memory>

class CamPathFlyer;
class ControlMode;
class HeightQuery;

namespace shp {
class SHPObjectGeometryPort;
}

class FollowablePath {
public:
    virtual ~FollowablePath() = default;
    // The mode that flies the path, or null.
    virtual ControlMode* controlMode() = 0;
};

class FlyThroughFollowablePath : public FollowablePath {
public:
    // heights may be null: the samples' up vectors then stand vertical.
    FlyThroughFollowablePath(const shp::SHPObjectGeometryPort& line, const HeightQuery* heights, const Datum& datum);
    ~FlyThroughFollowablePath() override;

    // The flyer, handed over: the caller pushes it (or deletes it); null
    // without one or when taken already.
    ControlMode* controlMode() override;
    CamPathFlyer* flyer() const { return m_flyer.get(); }

private:
    std::unique_ptr<CamPathFlyer> m_flyer;
};
