#pragma once
// Switches two view panes (the description and the height profile) off
// while one of certain explorer tabs is current, and gives them their
// states back when an ordinary tab becomes current again. A pane the user
// switched on in between stays on.
//
// GUI thread only.

#include <QObject>
#include <QPointer>

#include <set>

class QAction;
class TabContainerWidget;

class ExclusiveExplorerPanelWidgetManager : public QObject {
    Q_OBJECT
public:
    ExclusiveExplorerPanelWidgetManager(QAction* first, QAction* second, QObject* parent = nullptr);

    void addExclusiveTab(int index);
    bool active() const { return m_active; }
    // Follows the current tab of the container (its currentChanged(int)).
    void followTabs(TabContainerWidget* tabs);

protected Q_SLOTS:
    void currentTabChanged(int index);

private:
    std::set<int> m_exclusiveTabs;
    QPointer<QAction> m_actions[2];
    bool m_remembered[2] = { false, false };
    bool m_active = false;
};
