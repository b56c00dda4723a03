/*
 * Works as a switch with two states, held in m_active: entering an exclusive tab saves the checked
 * states of both actions and unchecks them, leaving for an ordinary tab restores them. The actions
 * are held by QPointer and skipped once deleted.
 */
#include "terrain/ui/ExclusiveExplorerPanelWidgetManager.h"

#include "terrain/ui/TabContainerWidget.h"

#include <QAction>

ExclusiveExplorerPanelWidgetManager::ExclusiveExplorerPanelWidgetManager(
    QAction* first, QAction* second, QObject* parent)
    : QObject(parent)
    , m_actions { first, second }
{
}

void ExclusiveExplorerPanelWidgetManager::addExclusiveTab(int index)
{
    m_exclusiveTabs.insert(index);
}

void ExclusiveExplorerPanelWidgetManager::currentTabChanged(int index)
{
    if (m_exclusiveTabs.count(index)) {
        // Going from one exclusive tab to another must not save again, or the unchecked states
        // would replace the remembered ones.
        if (m_active)
            return;
        for (int i = 0; i < 2; ++i) {
            if (!m_actions[i])
                continue;
            m_remembered[i] = m_actions[i]->isChecked();
            m_actions[i]->setChecked(false);
        }
        m_active = true;
        return;
    }
    if (m_active) {
        for (int i = 0; i < 2; ++i) {
            if (m_actions[i] && !m_actions[i]->isChecked())
                m_actions[i]->setChecked(m_remembered[i]);
        }
    }
    m_active = false;
}

void ExclusiveExplorerPanelWidgetManager::followTabs(TabContainerWidget* tabs)
{
    connect(tabs, &TabContainerWidget::currentChanged, this, &ExclusiveExplorerPanelWidgetManager::currentTabChanged);
}
