/*
 * Drives the start-up window through static functions that look up one process-wide manager first
 * and do nothing while there is none. Visibility and window flags are changed on the widget
 * directly, whereas progress, text and disposal travel as posted events. A popped message goes
 * back through showMessage, so a restored text is logged, stored and posted just like a new one.
 */
#include "terrain/ui/SplashScreenManager.h"

#include "terrain/ui/AnimatedSplashScreenWidget.h"

#include "foundation/Log.h"

#include <QCoreApplication>

#include <atomic>

namespace {

// Set once by create (GUI thread) and never cleared; read from any thread.
std::atomic<SplashScreenManager*> splashManager { nullptr };

void postToWindow(SplashScreenManager* manager, QEvent* event)
{
    // The event must come from new: postEvent takes ownership and Qt deletes it after delivery.
    QCoreApplication::postEvent(manager->window(), event);
}

} // namespace

SplashScreenManager::SplashScreenManager()
    : m_window(new AnimatedSplashScreenWidget(nullptr))
{
}

SplashScreenManager::~SplashScreenManager()
{
    delete m_window;
}

void SplashScreenManager::create()
{
    // Test and store are two separate steps, so two threads calling this at once could each make a
    // manager; the GUI thread rule excludes that.
    if (!splashManager.load())
        splashManager.store(new SplashScreenManager);
}

SplashScreenManager* SplashScreenManager::instance()
{
    return splashManager.load();
}

void SplashScreenManager::setVisible(bool visible)
{
    if (SplashScreenManager* manager = instance())
        manager->m_window->setVisible(visible);
}

void SplashScreenManager::setStaysOnTop(bool onTop)
{
    SplashScreenManager* manager = instance();
    if (!manager)
        return;
    Qt::WindowFlags flags = manager->m_window->windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, onTop);
    // Qt hides a window whose flags change, so call this before setVisible(true); a window already
    // on screen has to be shown again.
    manager->m_window->setWindowFlags(flags);
}

void SplashScreenManager::setProgress(float fraction)
{
    if (SplashScreenManager* manager = instance())
        postToWindow(manager, new AnimatedSplashScreenProgressEvent(fraction));
}

void SplashScreenManager::showMessage(const QString& text, int alignment, const QColor& colour)
{
    SplashScreenManager* manager = instance();
    if (!manager)
        return;
    logging::message() << "splash: " << text.toStdString();
    // The lock also keeps the posting order the order of the current
    // message's changes.
    std::lock_guard<std::mutex> lock(manager->m_mutex);
    manager->m_current = SplashMessage { text, alignment, colour };
    postToWindow(manager, new AnimatedSplashScreenTextEvent(text, alignment, colour));
}

void SplashScreenManager::dispose()
{
    if (SplashScreenManager* manager = instance())
        postToWindow(manager, new AnimatedSplashScreenDisposeEvent);
}

bool SplashScreenManager::visible()
{
    SplashScreenManager* manager = instance();
    return manager && manager->m_window->isVisible();
}

SplashMessage SplashScreenManager::currentMessage()
{
    SplashScreenManager* manager = instance();
    if (!manager)
        return SplashMessage();
    std::lock_guard<std::mutex> lock(manager->m_mutex);
    return manager->m_current;
}

void showSplashMessage(const QString& text, int alignment, const QColor& colour)
{
    SplashScreenManager::showMessage(text, alignment, colour);
}

void pushSplashMessage()
{
    SplashScreenManager* manager = SplashScreenManager::instance();
    if (!manager)
        return;
    std::lock_guard<std::mutex> lock(manager->m_mutex);
    manager->m_stack.push_back(manager->m_current);
}

void popSplashMessage()
{
    SplashScreenManager* manager = SplashScreenManager::instance();
    if (!manager)
        return;
    SplashMessage top;
    {
        // The inner scope releases the mutex before showMessage locks it again; std::mutex is not
        // recursive, so holding it across that call would deadlock. With "A" pushed and "B" shown
        // since, the pop makes "A" current again.
        std::lock_guard<std::mutex> lock(manager->m_mutex);
        if (manager->m_stack.empty())
            return;
        top = manager->m_stack.back();
        manager->m_stack.pop_back();
    }
    SplashScreenManager::showMessage(top.text, top.alignment, top.colour);
}
