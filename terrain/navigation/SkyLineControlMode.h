#pragma once
// The sky-line mode ("NM_SKYLINE"): level flight as in the helicopter mode,
// with the mouse in its hand style. A drag moves the camera over the ground
// by the drag's latitude and longitude offsets (at the camera's height);
// axis 2 moves along the view, axis 0 sideways, axis 6 vertically, axis 1
// builds up a horizontal forward speed (kept between frames, limited like
// the helicopter's speed, cleared by stop()); axis 5 yaws and axis 3
// pitches as in the helicopter mode.
//
// A device that reports flag 1 starts coasting: the camera keeps moving with
// half the last drag step per 100 s of process time until a device reports
// flag 2 or the input stops.
//
// GUI thread only.

#include "terrain/navigation/HelicopterControlMode.h"

class SkyLineControlMode : public HelicopterControlMode {
public:
    explicit SkyLineControlMode(CollisionInfo* collision);

    std::string name() const override { return "NM_SKYLINE"; }
    bool activate(bool interactive) override;
    void updateCamera() override;
    bool isAnimating() override;
    void stop() override;

    bool coasting() const { return m_coasting; }
    double forwardSpeed() const { return m_forwardSpeed; }

private:
    float m_coastVelocity[3] = { 0, 0, 0 };
    bool m_coasting = false;
    double m_forwardSpeed = 0.0;
};
