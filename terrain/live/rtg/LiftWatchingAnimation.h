#pragma once
// Replays a sequence of lift rides in the 3-D view. A timeline (a subclass:
// a ski day's rides, a planned route) tells for every moment which lift the
// skier rides and how far up it (a TransitState); the animation moves an
// icon along that lift's line and, whenever the timeline reaches another
// lift, flies the camera there and moves the icon onto it. The clock stands
// still while the camera flies: the timer starts again only when a flight
// arrives. A flight that the user (or another part of the program) cuts
// short stops the animation; the animation's own interruptions, made while
// it switches lifts, do not.
//
// States (state()): Stopped while no time is set, Running while it plays
// (the camera may still be flying), Paused otherwise.
//
//   class DayAnimation : public rtg::LiftWatchingAnimation { ... computeTransit, startTime ... };
//   DayAnimation animation(shapeWidget, FlightHelpFunctions(controller));
//   animation.setTimeParameters(100, 5);   // a tick per 100 ms, 5 minutes per second
//   animation.start();
//
// Times are decimal hours as floats; kNoTime (the largest float) is none.
// The icon is a point object put into the lift's own layer while it rides
// that lift, drawn only while the animation shows it; it leaves the layer
// with the animation. The timeline's lift objects and their layers must
// stay while the animation uses them.
//
// GUI thread only: the timer, the flights' ends and the owner's slots all
// come through the event loop; a flight's end may also be told from inside
// finishTemporaryMode, which the finishing flag is for.

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <string>

#include "terrain/navigation/FlightHelpFunctions.h"

class TimeElapsedTimer;

namespace shp {
class SHPObject;
class SHPPoint;
class SHPShapefile;
class SHPWidget;
} // namespace shp

namespace zvm {
class ZVMLiftAnimationIconGeometryPort;
class ZVMVolatileDataPort;
} // namespace zvm

namespace rtg {

class FlyToObject;

// No time: the stopped animation, a timeline without a ride then.
constexpr float kNoTime = 3.4028235e38f;

struct TransitState {
    shp::SHPObject* object = nullptr; // the lift; null: no transit
    unsigned shapeId = 0; // the id the lift was looked up under
    bool forward = true; // along the line's vertex order, else against it
    std::string iconName; // the moving icon's image
    std::string label; // its label text
    float time = kNoTime; // the time the timeline settled on
    float fraction = 0.0f; // 0 at the first, 1 at the last vertex (in the direction)
    unsigned index = 0; // the ride's place in the timeline
};

class LiftWatchingAnimation : public QObject {
    Q_OBJECT
public:
    enum State { Running = 0, Paused = 1, Stopped = 2 };

    LiftWatchingAnimation(shp::SHPWidget* shapeWidget, const FlightHelpFunctions& flights);
    ~LiftWatchingAnimation() override;

    // The timeline: the transit at a time (no object: none there).
    virtual TransitState computeTransit(float time) = 0;
    // The flight's target for a transit, owned by the caller; the lift
    // itself unless a subclass says otherwise.
    virtual FlyToObject* createFlyToObject(const TransitState& state);
    // Where start() begins when no time is set.
    virtual float startTime() = 0;

    void setFlyToScales(double distanceScale, double heightScale);
    // A tick every interval ms (at least 1); progress: minutes of the
    // timeline per real second.
    void setTimeParameters(unsigned interval, unsigned progress);
    State state() const;

    float currentTime() const { return m_currentTime; }
    float progressPerMs() const { return m_progressPerMs; }
    double flyToDistanceScale() const { return m_distanceScale; }
    double flyToHeightScale() const { return m_heightScale; }
    TimeElapsedTimer* timer() const { return m_timer.get(); }
    // The icon object while one is placed (null: none), and the lift it rides.
    shp::SHPPoint* icon() const { return m_icon; }
    shp::SHPObject* transitObject() const { return m_transitObject; }
    // Whether the icon is drawn now.
    bool iconShown() const;
    zvm::ZVMLiftAnimationIconGeometryPort* iconGeometryPort() const { return m_iconGeometry.get(); }
    zvm::ZVMVolatileDataPort* iconDataPort() const { return m_iconData.get(); }

Q_SIGNALS:
    void animationTimeChanged(float time);
    // Carries the transit's index.
    void nextFlyToTriggered(uint shapeId);
    void runningStateChanged();

public Q_SLOTS:
    // Moves to the time; keeps playing only when it was running.
    void setCurrentTime(float time);
    void start();
    void pause();
    void stop();
    void nextTimeStep(int elapsedTime);

protected:
    void goToTime(float time, bool playing);
    void flyToCurrentTransit();
    // Puts the icon on the transit's lift; false when the lift has no line
    // to ride (it still becomes the current lift: its ride passes without
    // an icon).
    bool placeIcon(const TransitState& state);
    void flightFinished(bool interrupted);
    FlightHelpFunctions& flights() { return m_flights; }

private:
    class FlyToListener;

    // Takes the icon out of its layer and deletes it.
    void removeIcon();
    bool iconInLayer() const;
    void setIconShown(bool shown);

    shp::SHPWidget* m_shapeWidget;
    FlightHelpFunctions m_flights;
    // Whether the controller and the shape widget still live: at the end of
    // the program the window may take them down before the animation.
    QPointer<QObject> m_controllerAlive;
    QPointer<QObject> m_shapeWidgetAlive;
    float m_currentTime = kNoTime;
    float m_progressPerMs = 0.00025f;
    double m_distanceScale = 1.5;
    double m_heightScale = 1.5;
    bool m_playing = false;
    bool m_finishing = false;
    std::unique_ptr<TimeElapsedTimer> m_timer;
    std::unique_ptr<FlyToListener> m_listener;
    std::unique_ptr<zvm::ZVMLiftAnimationIconGeometryPort> m_iconGeometry;
    std::unique_ptr<zvm::ZVMVolatileDataPort> m_iconData;
    shp::SHPPoint* m_icon = nullptr;
    shp::SHPShapefile* m_iconFile = nullptr;
    std::int32_t m_iconId = 0;
    shp::SHPObject* m_transitObject = nullptr;
};

// Where a flight to a lift aims: the middle of its vertices, with the half
// extents of their box (a line) or the object's own fly-to distance (a
// single point), in the datum's cartesian space; false for an object
// without vertices.
bool liftFlightMarker(const shp::SHPObject& lift, const Datum& datum, FlightMarker& marker);

} // namespace rtg
