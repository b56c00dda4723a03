#pragma once
// Camera animation along keyed sequences: CameraController is the abstract
// controller, SplineControllerCatmull drives a camera along three key
// sequences (eye position, viewing direction, up vector) with cubic Hermite
// interpolation over time, with time-weighted Catmull-Rom tangents inside
// and zero tangents at both ends, so that a flight eases in from rest at its
// first key and out to rest at its last. There is no extrapolation.
//
// The time is the flight clock's (FlightClock.h): update() writes the time
// since start() into the clock (ignored while the clock is held) and places
// the camera for the time the clock then reads.
//
// GUI thread only.

#include "foundation/Vector.h"

#include <vector>

class Camera;

struct SplineKey {
    float t = 0.0f;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// Keys in non-decreasing time order (appended so; nothing sorts them).
class SplineKeys {
public:
    void append(float t, const Vector3d& v) { m_keys.push_back(SplineKey { t, v.x, v.y, v.z }); }
    void clear() { m_keys.clear(); }
    std::size_t size() const { return m_keys.size(); }
    bool empty() const { return m_keys.empty(); }
    const SplineKey& operator[](std::size_t i) const { return m_keys[i]; }
    // The interpolated vector at t; the first key's before it, the last
    // key's after it; out is left as it is for an empty sequence.
    void evaluate(float t, Vector3d& out) const;
    Vector3d evaluate(float t) const
    {
        Vector3d out;
        evaluate(t, out);
        return out;
    }
    // The time of the last key; 0 for an empty sequence.
    float lastTime() const { return m_keys.empty() ? 0.0f : m_keys.back().t; }

private:
    std::vector<SplineKey> m_keys;
};

class CameraController {
public:
    virtual ~CameraController();
    // Forgets the camera; update() then does nothing.
    virtual void releaseCamera() = 0;
    // Not owned.
    virtual void setCamera(Camera* camera) = 0;
    // Places the camera for the current time.
    virtual void update() = 0;
};

class SplineControllerCatmull : public CameraController {
public:
    // The sequences are not owned and must outlive the controller.
    SplineControllerCatmull(const SplineKeys* positions, const SplineKeys* directions, const SplineKeys* ups);

    // The time origin: the application timer now.
    void start();
    // True once the clock reaches the last position key's time.
    bool isFinished() const;

    void releaseCamera() override { m_camera = nullptr; }
    void setCamera(Camera* camera) override { m_camera = camera; }
    void update() override;

    float startTime() const { return m_startTime; }
    // Seconds of the application timer (the engine's, else the process's).
    static double applicationSeconds();

private:
    const SplineKeys* m_positions;
    const SplineKeys* m_directions;
    const SplineKeys* m_ups;
    Camera* m_camera = nullptr;
    float m_startTime = 0.0f;
};
