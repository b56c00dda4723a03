/*
 * Turns the driver's motion events into velocities and adds them up over time into axis offsets
 * that poll() hands out. init() opens the driver with a sink that leads to driverEvent(); from
 * then on both motion events and polls call integrate(), which share one time stamp so that no
 * interval counts twice. A zero event clears the velocities and ends the integration until the
 * next motion.
 */
#include "terrain/navigation/SpaceMouseController.h"

#include "foundation/Log.h"
#include "terrain/navigation/QtCamController.h"

#include <QCoreApplication>

SpaceMouseController::SpaceMouseController(QtCamController* controller, std::unique_ptr<SpaceMouseDriver> driver)
    : QObject(nullptr)
    , InputDevice(controller)
    , m_driver(driver ? std::move(driver) : SpaceMouseDriver::systemDriver())
{
    m_name = "SPACEMOUSE";
}

SpaceMouseController::~SpaceMouseController()
{
    if (m_open && m_driver)
        m_driver->close();
}

double SpaceMouseController::nowMs() const
{
    return m_controller ? m_controller->nowMs() : QtCamController::applicationTimeMs();
}

void SpaceMouseController::init()
{
    m_name = "SPACEMOUSE";
    loadAxisSettings();
    if (!m_driver)
        return;
    // The sink captures this, so the destructor closes the driver before the object goes.
    m_open = m_driver->open([this](const SpaceMouseDriver::Event& event) { driverEvent(event); });
    m_available = m_open;
    if (!m_open)
        logging::warning(logging::Detail) << "SpaceMouseController: no 3-D mouse to read; the device stays unavailable";
}

void SpaceMouseController::integrate()
{
    const double now = nowMs();
    if (!m_integrating) {
        // The first motion after a rest starts here: the time at rest moved
        // nothing.
        m_integrating = true;
        m_lastTime = now;
        return;
    }
    const double dt = now - m_lastTime;
    m_lastTime = now;
    // Velocities are per millisecond; own axes mapped to the same record axis add up.
    for (int k = 0; k < 6; ++k)
        m_record.axes[m_axisMap[k]] += static_cast<float>(m_velocity[k] * dt);
}

void SpaceMouseController::driverEvent(const SpaceMouseDriver::Event& event)
{
    if (!m_available)
        return;
    if (event.type == SpaceMouseDriver::Event::Motion) {
        if (event.periodMs <= 0)
            return; // no time to spread the motion over
        const double p = event.periodMs;
        const int* v = event.values;
        // A value of 80 with a period of 16 ms gives 80 / (5 * 16) = 1 per ms, so 10 ms of holding
        // adds 10.
        m_velocity[0] = static_cast<float>(v[0] / (5.0 * p));
        m_velocity[1] = static_cast<float>(v[2] / (5.0 * p));
        m_velocity[2] = static_cast<float>(v[1] / (5.0 * p));
        m_velocity[3] = static_cast<float>(v[3] / (100.0 * p));
        m_velocity[4] = static_cast<float>(v[5] / (100.0 * p));
        m_velocity[5] = static_cast<float>(v[4] / (100.0 * p));
        // Runs after the velocities are set, so the time since the last integration counts at the
        // new ones.
        integrate();
        // Only the change from rest to motion asks for a redraw here.
        if (m_activeCount == 0)
            requestRedraw();
        m_activeCount = 1; // one cap: held or at rest
    } else {
        m_activeCount = 0;
        m_integrating = false;
        for (float& velocity : m_velocity)
            velocity = 0.0f;
    }
    // postEvent takes ownership of the event, which must therefore come from the heap.
    if (QCoreApplication* application = QCoreApplication::instance())
        QCoreApplication::postEvent(application, new SpaceMouseEvent);
}

void SpaceMouseController::poll(InputRecord& record)
{
    if (m_integrating)
        integrate();
    record = m_record;
    for (int i = 0; i < 6; ++i)
        record.axes[i] = static_cast<float>(record.axes[i] * m_axisDirection[i]);
    record.flags = 0;
    reset();
}
