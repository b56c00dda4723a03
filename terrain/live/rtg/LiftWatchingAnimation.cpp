/*
 * Moves an icon along lift lines by a clock and flies the camera from lift to lift. Each timer
 * tick enters goToTime(), which asks computeTransit() for the lift of that moment: on the same
 * lift only the icon moves, for another the timer stops and flyToCurrentTransit() takes over. The
 * listener brings the flight's end to flightFinished(), which restarts the timer while m_playing
 * is set. m_finishing is raised around camera calls that must not count as an interruption,
 * because their report may arrive before they return.
 */
#include "terrain/live/rtg/LiftWatchingAnimation.h"

#include "engine/geo/Datum.h"
#include "foundation/Log.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPObjectGeometryPortDecorator.h"
#include "shapelib/SHPPoint.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPWidget.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/live/rtg/FlyToObject.h"
#include "terrain/live/rtg/TimeElapsedTimer.h"
#include "terrain/live/zvm/ZVMLiftAnimationIconGeometryPort.h"
#include "terrain/live/zvm/ZVMVolatileDataPort.h"
#include "terrain/navigation/FlightListener.h"

#include <algorithm>
#include <cmath>

namespace rtg {

// Hands the end of a flight on to the animation.
class LiftWatchingAnimation::FlyToListener : public FlightListener {
public:
    explicit FlyToListener(LiftWatchingAnimation* animation)
        : m_animation(animation)
    {
    }
    // The flag is taken as "interrupted": true stops the animation unless m_finishing is set.
    void flightFinished(bool popTemporaries) override { m_animation->flightFinished(popTemporaries); }

private:
    LiftWatchingAnimation* m_animation;
};

bool liftFlightMarker(const shp::SHPObject& lift, const Datum& datum, FlightMarker& marker)
{
    const shp::SHPObjectDataPort* data = lift.dataPort();
    const shp::SHPObjectGeometryPort* geometry = data ? data->getGeometryPort() : nullptr;
    const int n = geometry ? geometry->getNumPoints() : 0;
    if (n <= 0)
        return false;
    Vector3d lower, upper;
    for (int i = 0; i < n; ++i) {
        Vector3d p;
        geometry->getCartesianPoint(p, i, datum);
        // One vertex that is not finite gives up the whole marker; a NaN could otherwise pass
        // unnoticed through min and max.
        if (!(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)))
            return false;
        for (std::size_t k = 0; k < 3; ++k) {
            // The first vertex seeds both corners. For x values 2, 10 and 4 they end at 2 and 10,
            // which gives a centre of 6 and a half extent of 4.
            lower[k] = i == 0 ? p[k] : std::min(lower[k], p[k]);
            upper[k] = i == 0 ? p[k] : std::max(upper[k], p[k]);
        }
    }
    marker = FlightMarker();
    marker.worldPosition = (lower + upper) * 0.5;
    // A single vertex has a box without size, so the viewing distance comes from the object
    // itself.
    if (n == 1) {
        marker.kind = FlightMarker::Kind::Point;
        marker.flyToDistance = data->getFlyToDistance();
        marker.iconSize = data->getIcon().empty() ? 0.0 : data->getSize();
    } else {
        marker.kind = FlightMarker::Kind::Extended;
        marker.hasBox = true;
        marker.boxHalfExtents = (upper - lower) * 0.5;
    }
    return true;
}

LiftWatchingAnimation::LiftWatchingAnimation(shp::SHPWidget* shapeWidget, const FlightHelpFunctions& flights)
    : m_shapeWidget(shapeWidget)
    , m_flights(flights)
    , m_timer(std::make_unique<TimeElapsedTimer>())
    , m_listener(std::make_unique<FlyToListener>(this))
    , m_iconGeometry(std::make_unique<zvm::ZVMLiftAnimationIconGeometryPort>())
    , m_iconData(std::make_unique<zvm::ZVMVolatileDataPort>(m_iconGeometry.get()))
{
    m_controllerAlive = flights.controller();
    m_shapeWidgetAlive = shapeWidget;
    m_timer->setInterval(10);
    m_timer->setSingleShot(false);
    connect(m_timer.get(), &TimeElapsedTimer::timeout, this, &LiftWatchingAnimation::nextTimeStep);
    // The two ports refer to each other: the data port got the geometry in its constructor, and
    // the way back can be set only now that both exist.
    m_iconGeometry->setDataPort(m_iconData.get());
    m_iconData->setSize(40.0f);
    m_iconData->setFont("Etelka");
    m_iconData->setFontSize(12.0f);
}

LiftWatchingAnimation::~LiftWatchingAnimation()
{
    // A flight under way must not report to an animation that is gone.
    if (m_controllerAlive || !m_flights.controller())
        m_flights.forgetFlightListener(m_listener.get());
    m_timer->stop();
    // Without the shape widget its layers are gone, and the icon with them.
    if (m_shapeWidgetAlive || !m_shapeWidget)
        removeIcon();
    m_iconGeometry->setPath(nullptr);
}

FlyToObject* LiftWatchingAnimation::createFlyToObject(const TransitState& state)
{
    return new DefaultFlyToObject(state.object);
}

void LiftWatchingAnimation::setFlyToScales(double distanceScale, double heightScale)
{
    m_distanceScale = distanceScale;
    m_heightScale = heightScale;
}

void LiftWatchingAnimation::setTimeParameters(unsigned interval, unsigned progress)
{
    // Minutes per second become hours per millisecond: 5 gives 5 / 60 / 1000, about 0.0000833, so
    // a tick of 100 ms moves the timeline by half a minute.
    m_progressPerMs = float(double(progress) / 60.0 / 1000.0);
    // No interval would tick on every pass of the event loop.
    m_timer->setInterval(int(std::clamp(interval, 1u, 3600000u)));
}

LiftWatchingAnimation::State LiftWatchingAnimation::state() const
{
    if (m_currentTime == kNoTime)
        return Stopped;
    // The timer rests during a camera flight; m_playing alone keeps the state at Running until the
    // arrival.
    if (m_playing || m_timer->isActive())
        return Running;
    return Paused;
}

bool LiftWatchingAnimation::iconShown() const
{
    return m_icon && iconInLayer() && m_icon->isVisible();
}

void LiftWatchingAnimation::goToTime(float time, bool playing)
{
    // NaN compares unequal to everything, so it would slip past the tests against kNoTime.
    if (std::isnan(time))
        time = kNoTime;
    m_playing = playing;
    const TransitState s = computeTransit(time);
    // The timeline may settle on another time than the one asked for, and the clock goes on from
    // there.
    m_currentTime = std::isnan(s.time) ? kNoTime : s.time;
    if (!s.object) {
        m_timer->stop();
        m_playing = false;
        m_currentTime = kNoTime;
        // The icon stays in its layer, undrawn; the next lift ridden is
        // placed anew.
        setIconShown(false);
        m_transitObject = nullptr;
        m_flights.requestRedraw();
        Q_EMIT runningStateChanged();
    } else if (time == kNoTime) {
        // A timeline may name a lift even for kNoTime, so stopping needs its own branch.
        // Forgetting the transit object makes the next ride fly and place its icon anew, even on
        // the same lift.
        m_timer->stop();
        m_currentTime = kNoTime;
        m_playing = false;
        setIconShown(false);
        m_transitObject = nullptr;
        Q_EMIT runningStateChanged();
    } else if (s.object == m_transitObject) {
        // Written as a negated range so that a NaN fraction is caught too.
        if (!(s.fraction >= 0.0f && s.fraction <= 1.0f))
            logging::warning(logging::Verbose)
                << "lift animation: position " << s.fraction << " on the lift of shape id " << s.shapeId
                << " is outside the lift; the icon stays";
        m_iconGeometry->setFraction(s.fraction);
        m_flights.requestRedraw();
        Q_EMIT nextFlyToTriggered(s.index);
    } else {
        // The clock stops before the flight. The flag covers finishTemporaryMode(), whose report
        // of an ended flight would otherwise reset the time to kNoTime before the new lift is
        // reached.
        m_timer->stop();
        m_finishing = true;
        m_flights.finishTemporaryMode();
        m_finishing = false;
        flyToCurrentTransit();
        Q_EMIT nextFlyToTriggered(s.index);
    }
    Q_EMIT animationTimeChanged(m_currentTime);
}

void LiftWatchingAnimation::flyToCurrentTransit()
{
    const TransitState s = computeTransit(m_currentTime);
    if (!s.object) {
        m_currentTime = kNoTime;
        return;
    }
    // Placing the icon also makes this lift the current one, so the ticks after the arrival move
    // the icon instead of starting another flight.
    placeIcon(s);
    std::unique_ptr<FlyToObject> target(createFlyToObject(s));
    FlightMarker marker;
    bool flying = false;
    // The marker takes centre and box over as numbers, so the target can be deleted while the
    // camera is still on its way.
    if (target && target->object() && liftFlightMarker(*target->object(), m_flights.getDatum(), marker)) {
        // Starting a flight ends one under way: that is no interruption by
        // the user.
        m_finishing = true;
        // The height scale goes before the distance scale here, the reverse of setFlyToScales(). A
        // flight no longer pending for this listener counts as none.
        flying = m_flights.flyToMarker(marker, float(m_heightScale), float(m_distanceScale), m_listener.get())
            && m_flights.flightPending(m_listener.get());
        m_finishing = false;
    }
    // A routing target restores the line it extended.
    target.reset();
    if (!flying) {
        // Nothing will report an arrival: the ride goes on where the camera is.
        m_flights.forgetFlightListener(m_listener.get());
        logging::warning(logging::Normal) << "lift animation: no camera flight to the lift of shape id " << s.shapeId;
        // Stands in for the arrival: it starts the timer when playing and does nothing when
        // paused.
        flightFinished(false);
    }
    Q_EMIT animationTimeChanged(m_currentTime);
}

bool LiftWatchingAnimation::placeIcon(const TransitState& state)
{
    if (!state.object)
        return false;
    // Has to precede the setup below, since it also takes the shapefile from the icon's data port.
    removeIcon();
    // The lift is the current one even without a line, so its ride passes
    // (without an icon) instead of starting a flight at every tick.
    m_transitObject = state.object;
    shp::SHPObjectDataPort* data = state.object->dataPort();
    shp::SHPObjectGeometryPort* line = data ? data->getGeometryPort() : nullptr;
    shp::SHPShapefile* file = state.object->shapefile();
    if (!line || line->getNumPoints() < 2 || !file) {
        logging::warning(logging::Verbose) << "lift animation: the lift of shape id " << state.shapeId
                                           << (file ? " has no line to ride" : " belongs to no layer") << "; no icon";
        m_iconGeometry->setPath(nullptr);
        return false;
    }
    // The shapefile first: the new path reports a geometry change to it.
    m_iconData->setShapefile(file);
    // The fraction counts in the direction of the ride, so a ride against the vertex order gets
    // the reversed line, where 0 is the last vertex.
    m_iconGeometry->setPath(
        state.forward ? new shp::SHPObjectGeometryPortDecorator(line) : new shp::SHPObjectReverseGeometryPort(line));
    m_iconData->setIcon(state.iconName);
    m_iconData->setIconLabel(state.label);
    if (!(state.fraction >= 0.0f && state.fraction <= 1.0f))
        logging::warning(logging::Verbose)
            << "lift animation: position " << state.fraction << " on the lift of shape id " << state.shapeId
            << " is outside the lift; the icon stays at its start";
    m_iconGeometry->setFraction(state.fraction);
    m_icon = new shp::SHPPoint(file, m_iconData.get());
    m_iconFile = file;
    // The id is kept apart so that iconInLayer() can search the layer without touching an icon
    // that may be deleted.
    m_iconId = std::int32_t(m_icon->getId());
    m_icon->setVisible(true);
    file->addObject(m_icon);
    return true;
}

bool LiftWatchingAnimation::iconInLayer() const
{
    return m_icon && m_iconFile && m_iconFile->findObject(m_iconId) == m_icon;
}

void LiftWatchingAnimation::setIconShown(bool shown)
{
    if (iconInLayer())
        m_icon->setVisible(shown);
}

void LiftWatchingAnimation::removeIcon()
{
    if (!m_icon)
        return;
    if (iconInLayer()) {
        // The widget must let go of a hovered icon before it is deleted, or it would keep a
        // dangling pointer.
        if (m_shapeWidget && m_shapeWidget->hoveredObject() == m_icon)
            m_shapeWidget->hoverObject(nullptr);
        m_iconFile->removeObject(m_icon);
        delete m_icon;
    }
    // An icon no longer found in its layer is only forgotten, not deleted.
    m_icon = nullptr;
    m_iconFile = nullptr;
    m_iconId = 0;
    m_iconData->setShapefile(nullptr);
}

void LiftWatchingAnimation::flightFinished(bool interrupted)
{
    if (interrupted && !m_finishing) {
        // The user (or another part of the program) took the camera.
        m_playing = false;
        m_flights.finishTemporaryMode();
        // The true does not keep it playing: with kNoTime both branches goToTime() can take clear
        // m_playing, so the timer is not started below.
        goToTime(kNoTime, true);
        Q_EMIT runningStateChanged();
    }
    // After a jump while paused m_playing is false, so the camera arrives but the clock stays
    // still.
    if (m_playing && !interrupted)
        m_timer->start();
}

void LiftWatchingAnimation::setCurrentTime(float time)
{
    // While stopped this passes false: the camera flies to the lift of that time and the animation
    // is then Paused, not Running.
    goToTime(time, state() == Running);
}

void LiftWatchingAnimation::start()
{
    m_playing = true;
    // A time already set is kept, which lets pause() resume through start(). Even on the same lift
    // the camera flies again, and the end of that flight starts the timer.
    if (m_currentTime == kNoTime)
        m_currentTime = startTime();
    m_finishing = true;
    m_flights.finishTemporaryMode();
    m_finishing = false;
    flyToCurrentTransit();
    // flyToCurrentTransit() clears the time when the timeline has no lift there.
    if (m_currentTime == kNoTime) {
        logging::warning(logging::Verbose) << "lift animation: the timeline has no ride to play";
        m_playing = false;
    }
    Q_EMIT animationTimeChanged(m_currentTime);
    Q_EMIT runningStateChanged();
}

void LiftWatchingAnimation::pause()
{
    // Works as a toggle: a second call resumes.
    if (state() == Paused) {
        start();
        return;
    }
    // The flag keeps the current time when a flight is cut off here; without it the animation
    // would end up Stopped instead of Paused.
    m_finishing = true;
    m_flights.finishTemporaryMode();
    m_finishing = false;
    m_timer->stop();
    m_playing = false;
    Q_EMIT runningStateChanged();
}

void LiftWatchingAnimation::stop()
{
    m_playing = false;
    // Without the finishing flag: a flight under way ends as if the user
    // had ended it, which stops the animation as well.
    m_flights.finishTemporaryMode();
    // Needed when no flight was under way to report its end; after such a report it merely repeats
    // the reset.
    goToTime(kNoTime, true);
    Q_EMIT runningStateChanged();
}

void LiftWatchingAnimation::nextTimeStep(int elapsedTime)
{
    // The step follows the time elapsed, not the number of ticks, so a late tick catches up: at
    // 0.00025 hours per ms, 100 ms add 0.025 hours, or 1.5 minutes. A negative elapsed time counts
    // as 0.
    goToTime(m_progressPerMs * float(std::max(elapsedTime, 0)) + m_currentTime, true);
}

} // namespace rtg
