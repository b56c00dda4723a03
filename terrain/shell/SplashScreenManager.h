#pragma once
// The splash screen of the scene set-up, as the set-up drives it:
//
//   SplashScreenManager::create();
//   SplashScreenManager::setStaysOnTop(true);
//   SplashScreenManager::setVisible(true);
//   showSplashMessage(tr("Lade Datensätze..."), Qt::AlignCenter, Qt::black);
//   SplashScreenManager::dispose();
//
// There is no splash picture yet: the manager only records its state and
// writes each status text as a log message, so the steps of a start-up can
// be followed. hide() is what the fatal-error path calls.
//
// GUI thread only.

#include <QColor>
#include <QString>

class SplashScreenManager {
public:
    static void create();
    static void setStaysOnTop(bool onTop);
    static void setVisible(bool visible);
    static void showMessage(const QString& text, int alignment, const QColor& colour);
    static void hide();
    // The progress bar, from 0 to 1.
    static void setProgress(float fraction);
    static float progress();
    static void dispose();

    static bool exists();
    static bool visible();
    // The last status text shown.
    static QString lastMessage();
};

void showSplashMessage(const QString& text, int alignment, const QColor& colour);
// Saves the current text on the manager's message stack.
void pushSplashMessage();
// Shows the last saved text again and takes it off the stack; an empty
// stack changes nothing.
void popSplashMessage();
