#pragma once
// "CAM_PATH_FLIGHT": replays a recorded flight as a temporary navigation
// mode. The flyer builds position, direction and up key sequences from the
// flight's samples and drives the controller's camera along them with a
// spline controller started at preparation; activation resets the flight
// clock. Once the clock reaches the last sample's time the camera stays and
// flightFinished is emitted once (per preparation); the creator answers by
// ending the mode.
//
// The flight list belongs to the creator and must outlive the flyer; a
// flyer that was given one to own (adoptFlight) frees it with itself.
//
// GUI thread only; flightFinished is delivered directly.

#include "terrain/navigation/ControlMode.h"
#include "terrain/navigation/SplineControllerCatmull.h"

#include <QObject>

#include <memory>

class RecordedFlight;

class CamPathFlyer : public QObject, public ControlMode {
    Q_OBJECT
public:
    // Not owned; prepared at once.
    explicit CamPathFlyer(const RecordedFlight* flight);
    ~CamPathFlyer() override;

    // Takes ownership of a flight built for this flyer alone and prepares.
    void adoptFlight(std::unique_ptr<RecordedFlight> flight);
    // Builds the key sequences again and restarts the spline's time origin;
    // allows one more flightFinished.
    void prepare();

    std::string name() const override { return "CAM_PATH_FLIGHT"; }
    bool activate(bool interactive) override;
    void updateCamera() override;
    bool isAnimating() override { return true; }
    bool isTemporary() const override { return true; }

    const SplineControllerCatmull* splineController() const { return m_spline.get(); }
    const SplineKeys& positions() const { return m_positions; }
    const SplineKeys& directions() const { return m_directions; }
    const SplineKeys& ups() const { return m_ups; }
    const RecordedFlight* flight() const { return m_flight; }

Q_SIGNALS:
    void flightFinished();

private:
    const RecordedFlight* m_flight;
    std::unique_ptr<RecordedFlight> m_ownFlight;
    std::unique_ptr<SplineControllerCatmull> m_spline;
    SplineKeys m_positions;
    SplineKeys m_directions;
    SplineKeys m_ups;
    bool m_finishedSignalled = false;
};
