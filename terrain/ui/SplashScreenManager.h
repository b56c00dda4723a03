#pragma once
// The splash screen of the start-up: a frameless window with a picture (or
// a page), a status text and a progress bar.
//
//   SplashScreenManager::create();
//   SplashScreenManager::setStaysOnTop(true);
//   SplashScreenManager::setVisible(true);
//   showSplashMessage(tr("Lade Datensätze..."), Qt::AlignCenter, Qt::black);
//   SplashScreenManager::dispose();
//
// One manager per process, made by create and never destroyed. Thread
// rules: create, setVisible and setStaysOnTop act on the window and belong
// to the GUI thread. showMessage, setProgress, dispose and the free
// functions may be called from any thread: they change the current message
// or the message stack under the manager's lock and post an event to the
// window, which handles the events on the GUI thread in posting order. The
// free functions and dispose do nothing before create.

#include <QColor>
#include <QString>

#include <deque>
#include <mutex>

class AnimatedSplashScreenWidget;

struct SplashMessage {
    QString text;
    int alignment = 0;
    QColor colour;
};

class SplashScreenManager {
public:
    virtual ~SplashScreenManager();

    // Makes the manager and its hidden window, unless there is one.
    static void create();
    // Null before create.
    static SplashScreenManager* instance();

    // GUI thread; nothing before create.
    static void setVisible(bool visible);
    static void setStaysOnTop(bool onTop);

    // Any thread.
    static void setProgress(float fraction);
    static void showMessage(const QString& text, int alignment, const QColor& colour);
    static void dispose();

    // For the shell and its tests: whether the window is shown, and the
    // current message.
    static bool visible();
    static SplashMessage currentMessage();
    AnimatedSplashScreenWidget* window() const { return m_window; }

private:
    SplashScreenManager();
    friend void pushSplashMessage();
    friend void popSplashMessage();

    AnimatedSplashScreenWidget* m_window = nullptr;
    // Written by worker threads and read by the GUI thread.
    mutable std::mutex m_mutex;
    SplashMessage m_current;
    std::deque<SplashMessage> m_stack;
};

// Do nothing before SplashScreenManager::create.
void showSplashMessage(const QString& text, int alignment, const QColor& colour);
// Pushes a copy of the current message.
void pushSplashMessage();
// Makes the top of the stack the current message again and shows it; an
// empty stack changes nothing.
void popSplashMessage();
