/*
 * Turns a recorded flight's samples into three key sequences sharing the same times, and lets a
 * spline over them move the controller's camera each frame until the spline reports its end.
 */
#include "terrain/navigation/CamPathFlyer.h"

#include "terrain/navigation/FlightClock.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/navigation/RecordedFlight.h"

CamPathFlyer::CamPathFlyer(const RecordedFlight* flight)
    : QObject(nullptr)
    , m_flight(flight)
{
    prepare();
}

CamPathFlyer::~CamPathFlyer() = default;

void CamPathFlyer::adoptFlight(std::unique_ptr<RecordedFlight> flight)
{
    m_ownFlight = std::move(flight);
    m_flight = m_ownFlight.get();
    prepare();
}

void CamPathFlyer::prepare()
{
    m_positions.clear();
    m_directions.clear();
    m_ups.clear();
    // Without a flight the sequences stay empty, and updateCamera then goes straight to signalling
    // the end.
    if (m_flight) {
        for (std::size_t i = 0; i < m_flight->count(); ++i) {
            const FlightSample& sample = m_flight->at(i);
            m_positions.append(sample.t, sample.position);
            m_directions.append(sample.t, sample.direction);
            m_ups.append(sample.t, sample.up);
        }
    }
    m_spline = std::make_unique<SplineControllerCatmull>(&m_positions, &m_directions, &m_ups);
    m_spline->start();
    m_finishedSignalled = false;
}

bool CamPathFlyer::activate(bool)
{
    FlightClock::instance().setTime(0.0f);
    return true;
}

void CamPathFlyer::updateCamera()
{
    if (!m_positions.empty() && !m_spline->isFinished()) {
        m_spline->setCamera(m_controller ? m_controller->getCamera() : nullptr);
        m_spline->update();
        return;
    }
    // The flag is set before the signal: a slot run inside the emit may call prepare, which clears
    // it, and setting it afterwards would undo that.
    if (!m_finishedSignalled) {
        m_finishedSignalled = true;
        Q_EMIT flightFinished();
    }
}
