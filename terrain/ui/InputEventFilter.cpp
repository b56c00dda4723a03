/*
 * Watches the events passing through the filter and, for those isInput() accepts, invokes
 * restartCameraResetTimer on the engine widget by name.
 */
#include "terrain/ui/InputEventFilter.h"

#include "terrain/ui/EngineViewLink.h"

#include <QEvent>
#include <QWidget>

InputEventFilter::InputEventFilter(QWidget* engineWidget)
    : m_engineWidget(engineWidget)
{
}

bool InputEventFilter::isInput(int eventType)
{
    switch (eventType) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::MouseTrackingChange:
    case QEvent::User:
        return true;
    default:
        return false;
    }
}

bool InputEventFilter::eventFilter(QObject*, QEvent* event)
{
    if (isInput(event->type()))
        EngineViewLink::invoke(m_engineWidget.data(), "restartCameraResetTimer");
    // False lets the event travel on to its receiver; true would swallow it.
    return false;
}
