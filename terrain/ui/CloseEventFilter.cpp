/*
 * Reacts only to Close and returns false for it too, so the window still receives the event. Once
 * the engine widget is destroyed, m_engineWidget yields null and EngineViewLink::invoke returns
 * without a call.
 */
#include "terrain/ui/CloseEventFilter.h"

#include "config/UserSettingsStore.h"
#include "terrain/base/tools/ToolRegistry.h"
#include "terrain/ui/EngineViewLink.h"

#include <QEvent>
#include <QWidget>

CloseEventFilter::CloseEventFilter(QWidget* engineWidget)
    : m_engineWidget(engineWidget)
{
}

bool CloseEventFilter::eventFilter(QObject*, QEvent* event)
{
    if (event->type() != QEvent::Close)
        return false;
    // A measurement or a drawing in progress ends with the window.
    tools::ToolRegistry::instance().deactivate();
    UserSettingsStore::saveAtOrderlyEnd();
    EngineViewLink::invoke(m_engineWidget.data(), "notifyImpendingClose");
    return false;
}
