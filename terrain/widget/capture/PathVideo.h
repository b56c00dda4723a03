#pragma once
// A flight along a path made into a video: the video renderer runs for the
// view while the flight's navigation mode runs, and stops once that mode has
// left the controller (neither current nor waiting under a flight it
// started, such as the turn towards the path). The engine widget owns one
// for "Pfad rendern".
//
//   PathVideo video(view, [&] { pathRunning = false; });
//   if (!video.startRenderer())
//       report(VideoRenderer::instance().lastError());
//   else
//       video.fly(*controller, std::move(flight));
//
// GUI thread only.

#include <QMetaObject>
#include <QPointer>

#include <functional>
#include <memory>

class ControlMode;
class QtCamController;
class EngineView;

class PathVideo {
public:
    // ended is called once when a started video's flight is over, just
    // before the renderer stops.
    PathVideo(EngineView& view, std::function<void()> ended);
    ~PathVideo();
    PathVideo(const PathVideo&) = delete;
    PathVideo& operator=(const PathVideo&) = delete;

    // Starts the video renderer for the view; false when it does not start
    // (VideoRenderer::lastError says why).
    bool startRenderer();
    // Pushes the flight on the controller (which owns it from then on) and
    // watches it; the renderer stops when the flight is over.
    void fly(QtCamController& controller, std::unique_ptr<ControlMode> flight);
    // Whether a video's flight is under way.
    bool running() const { return m_mode != nullptr; }
    // The controller's mode changed: ends the video when its flight left.
    void modeChanged();

private:
    void finish();

    EngineView& m_view;
    std::function<void()> m_ended;
    QPointer<QtCamController> m_controller;
    ControlMode* m_mode = nullptr;
    QMetaObject::Connection m_watch;
};
