/*
 * Keeps one process-wide record behind static functions; create and dispose both replace it whole,
 * so what was set before create is lost and nothing outlives dispose, the saved messages included.
 */
#include "terrain/shell/SplashScreenManager.h"

#include "foundation/Log.h"

#include <vector>

namespace {

struct SplashState {
    bool exists = false;
    bool visible = false;
    bool onTop = false;
    QString message;
    float progress = 0.0f;
    std::vector<QString> stack;
};

SplashState& state()
{
    static SplashState splash;
    return splash;
}

} // namespace

void SplashScreenManager::create()
{
    state() = SplashState();
    state().exists = true;
}

void SplashScreenManager::setStaysOnTop(bool onTop)
{
    state().onTop = onTop;
}

void SplashScreenManager::setVisible(bool visible)
{
    // Needs create first: without it the request is dropped, not kept for a later create.
    state().visible = state().exists && visible;
}

void SplashScreenManager::showMessage(const QString& text, int, const QColor&)
{
    state().message = text;
    logging::message() << "splash: " << text.toStdString();
}

void SplashScreenManager::hide()
{
    state().visible = false;
}

void SplashScreenManager::dispose()
{
    state() = SplashState();
}

bool SplashScreenManager::exists()
{
    return state().exists;
}

bool SplashScreenManager::visible()
{
    return state().visible;
}

QString SplashScreenManager::lastMessage()
{
    return state().message;
}

void showSplashMessage(const QString& text, int alignment, const QColor& colour)
{
    SplashScreenManager::showMessage(text, alignment, colour);
}

void SplashScreenManager::setProgress(float fraction)
{
    state().progress = fraction;
}

float SplashScreenManager::progress()
{
    return state().progress;
}

void pushSplashMessage()
{
    state().stack.push_back(state().message);
}

void popSplashMessage()
{
    if (state().stack.empty())
        return;
    // Copied before pop_back, which destroys the entry.
    const QString text = state().stack.back();
    state().stack.pop_back();
    // Goes through showMessage so that the restored text is logged too; alignment and colour are
    // unused there, so any values do.
    SplashScreenManager::showMessage(text, 0, QColor());
}
