#pragma once
// Messages for the user from any thread.
//
// Worker threads must not touch widgets. They post a message instead; the
// process-wide ThreadSafeMessages object, living on the GUI thread, shows it
// as a balloon of its tray icon (balloon time > 0, where the desktop has a
// tray that shows messages) or else as a modal information box. Links in a
// box open in the user's browser (http and https only) and close the box.
//
//   ThreadSafeMessages::install();                              // GUI thread, once
//   ThreadSafeMessages::postInformation(tr("Server"), text);    // any thread
//
// Threads: install() and everything the object does run on the GUI thread;
// post() and postInformation() from another thread only hand the message
// to the GUI thread (the object's ThreadHandover), where it is posted as an
// event. Messages are shown in posting order; a box runs its own modal
// loop, so messages posted while it is open appear on top of it.
//
// The tray icon is the image named by WINDOW_ICON (default "48x48.png").

#include "foundation/ThreadHandover.h"

#include <QEvent>
#include <QObject>
#include <QString>

class QSystemTrayIcon;
class QUrl;

class ThreadSafeMessageEvent : public QEvent {
public:
    ThreadSafeMessageEvent(const QString& title, const QString& text, int balloonTime);

    QString title;
    QString text; // may be rich text with links
    int balloonTime; // milliseconds; 0 asks for a message box
};

class ThreadSafeMessages : public QObject {
    Q_OBJECT
public:
    // The first call registers the event type and creates the object on the
    // calling thread, which must be the GUI thread (a QApplication exists);
    // later calls do nothing.
    static void install();
    // Deletes the object (GUI thread); later messages are dropped as before
    // install(). The program keeps its object; a test program that showed
    // boxes removes it, so that later tests run without them.
    static void uninstall();
    // The object, or null before install().
    static ThreadSafeMessages* instance();
    // The registered event type (QEvent::None before install()).
    static QEvent::Type eventType();

    // From any thread. Before install() the message is dropped with an error
    // line (there is nobody to show it).
    static void post(const QString& title, const QString& text, int balloonTime);
    static void postInformation(const QString& title, const QString& text);

    // Whether a link in a message may be opened: absolute http or https
    // URLs with a host.
    static bool isOpenableLink(const QUrl& url);

    // The hidden tray icon that shows the balloons, made with the first
    // one (or the first ask): nothing at the start waits for its image.
    QSystemTrayIcon* trayIcon();

public slots:
    // Opens the URL with the desktop's handler when isOpenableLink allows it;
    // other links are refused with a warning line.
    void linkActivated(const QString& url);

protected:
    bool event(QEvent* event) override;

private:
    ThreadSafeMessages();
    void showBox(const ThreadSafeMessageEvent& message);

    QSystemTrayIcon* m_trayIcon = nullptr;
    ThreadHandover m_handover;
};
