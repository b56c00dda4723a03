#pragma once
// Installed on the main window: when it is closed, the active tool is
// deactivated, the run is recorded as
// having ended cleanly ("SuccessfulSession", when USE_USER_SETTINGS is set;
// the per-user settings are saved) and the 3D view is told that the window
// is about to close. Only observes; the close goes on normally.
//
// GUI thread only.

#include <QObject>
#include <QPointer>

class QWidget;

class CloseEventFilter : public QObject {
    Q_OBJECT
public:
    explicit CloseEventFilter(QWidget* engineWidget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_engineWidget;
};
