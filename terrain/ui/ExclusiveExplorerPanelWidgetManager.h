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

class ExclusiveExplorerPanelWidgetManager : public QObject {
    Q_OBJECT
public:
    ExclusiveExplorerPanelWidgetManager(QAction* first, QAction* second, QObject* parent = nullptr);

    void addExclusiveTab(int index);
    bool active() const { return m_active; }

protected Q_SLOTS:
    // Connected (by its signature) to the tab container's currentChanged(int).
    void currentTabChanged(int index);

private:
    std::set<int> m_exclusiveTabs;
    QPointer<QAction> m_actions[2];
    bool m_remembered[2] = { false, false };
    bool m_active = false;
};
