#pragma once
// A camera path re-parameterised by flight time: the wrapped path's
// placements are reached at times that follow a speed profile (sections of
// target speed and acceleration, optionally scaled by the navigation speed
// curve at the camera's height) and a limit on the turning speed of the
// view. length() is the flight's duration in seconds; pairAtDistance(t)
// is the placement at flight time t, eased between placements with a cubic
// through the neighbouring samples of distance over time.
//
// Sections with a speed, acceleration or turning speed of 0 or less are
// refused (logged): they would make the flight last for ever.
//
// GUI thread only.

#include "terrain/navigation/CameraPath.h"

struct SpeedSection {
    double startDistance = 0.0; // metres along the wrapped path
    double speed = 1.0; // target speed, m/s
    double acceleration = 1.0; // m/s^2, both ways
    double angularSpeed = 1.0; // fastest turn of the view, rad/s
    bool heightDependent = false; // speed x the speed curve at the height
};

class ReparameterizedCameraPath : public CameraPath {
public:
    // Takes ownership of wrapped; copies the datum.
    ReparameterizedCameraPath(CameraPath* wrapped, const Datum& datum);
    ~ReparameterizedCameraPath() override;

    // Appends in the order given (callers append by increasing start
    // distance); false (logged) for a section that is refused.
    bool addSpeedSection(double startDistance, double speed, double acceleration, double angularSpeed,
        bool heightDependent);
    bool addSpeedSection(const SpeedSection& section);
    // The time at which each placement is reached; times[0] = 0.
    std::vector<double> times();

    int count() override;
    // The flight's duration in seconds (0 without placements).
    double length() override;
    CameraPair pairAt(int index) override;
    // The placement at flight time t; the last one at or after the end.
    CameraPair pairAtDistance(double t) override;
    void exportGeometry(CameraPathGeometryOwner* owner) override;

    CameraPath& wrapped() { return *m_wrapped; }
    const std::vector<SpeedSection>& sections() const { return m_sections; }

    // The value at s of the polynomial y = a3 x^3 + a2 x^2 + a1 x through
    // (0, 0), (1, 1), (b, c) and (d, e); not a number when they fix none.
    static double cubicThrough(double b, double c, double d, double e, double s);

private:
    void computeTimes();

    std::unique_ptr<CameraPath> m_wrapped;
    Datum m_datum;
    std::vector<SpeedSection> m_sections;
    std::vector<double> m_times;
    bool m_dirty = true;
};
