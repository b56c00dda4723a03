/*
 * Ties the video renderer's run to one navigation mode. After startRenderer has succeeded, fly
 * hands the flight to the controller and listens to its mode changes; modeChanged looks for the
 * flight in the controller, and finish reports the end and stops the renderer once it is gone.
 * m_mode is only compared, not dereferenced, since the controller may already have deleted it.
 */
#include "terrain/widget/capture/PathVideo.h"

#include "terrain/navigation/ControlMode.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/widget/EngineView.h"
#include "terrain/widget/capture/VideoRenderer.h"

#include <algorithm>

PathVideo::PathVideo(EngineView& view, std::function<void()> ended)
    : m_view(view)
    , m_ended(std::move(ended))
{
}

PathVideo::~PathVideo()
{
    // The connection's lambda holds this, while its context object is the view, which can live
    // longer.
    QObject::disconnect(m_watch);
}

bool PathVideo::startRenderer()
{
    VideoRenderer& renderer = VideoRenderer::instance();
    renderer.setEngineWidget(&m_view);
    return renderer.startRendering();
}

void PathVideo::fly(QtCamController& controller, std::unique_ptr<ControlMode> flight)
{
    if (!flight)
        return;
    // A video already under way ends with its own flight's mode; the new
    // one takes over the watch.
    QObject::disconnect(m_watch);
    m_controller = &controller;
    m_mode = flight.release();
    m_watch = QObject::connect(
        &controller, &QtCamController::navigationModeChanged, &m_view, [this](const std::string&) { modeChanged(); });
    // m_mode and the watch are set beforehand, so a change signalled during the push is already
    // judged against the new flight.
    controller.pushMode(m_mode, controller.currentMode(), nullptr);
    modeChanged();
}

void PathVideo::modeChanged()
{
    if (!m_mode)
        return;
    // The controller may have gone first (the watch then went with it).
    QtCamController* controller = m_controller.data();
    if (controller) {
        if (controller->currentMode() == m_mode)
            return;
        const std::vector<ControlMode*>& stack = controller->modeStack();
        if (std::find(stack.begin(), stack.end(), m_mode) != stack.end())
            return;
    }
    finish();
}

void PathVideo::finish()
{
    // Cleared before the callback, so running() is false inside it and a further mode change
    // cannot finish the same flight twice.
    m_mode = nullptr;
    m_controller = nullptr;
    QObject::disconnect(m_watch);
    m_watch = QMetaObject::Connection();
    if (m_ended)
        m_ended();
    VideoRenderer& renderer = VideoRenderer::instance();
    // The renderer is shared; it is left alone if it now works for another engine widget.
    if (renderer.engineWidget() && renderer.engineWidget() == engineWidgetOf(&m_view))
        renderer.stopRendering();
}
