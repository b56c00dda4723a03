#pragma once
// Installed on the application when CAMERA_RESET_INTERVAL is set: any mouse,
// key, wheel or first-user-type event, whatever its receiver, restarts the
// 3D view's camera-reset timer. Only observes; never consumes an event.
//
// GUI thread only.

#include <QObject>
#include <QPointer>

class QWidget;

class InputEventFilter : public QObject {
    Q_OBJECT
public:
    explicit InputEventFilter(QWidget* engineWidget);

    // Whether the event type counts as user input.
    static bool isInput(int eventType);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_engineWidget;
};
