#pragma once
// Steps run from inside the real program's event loop by a scenario of a
// child process (see ShellScenario.h): the script is laid out once the
// scene is shown; each step runs a few event-loop turns after the one
// before (the layouts settle), or is tried on every turn until it says it
// is done. A step that waits longer than a minute ends the child with a
// failed check; the window is closed after the last step.
//
//   qAddPreRoutine([] { new scenestep::Driver([](scenestep::Driver& d) { d.add("look", [&d] { ... }); }); });

#include "engine/gl/Camera.h"
#include "terrain/shell/DidedezEzavazApplication.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "tests/terrain/ShellScenario.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace scenestep {

using shellscenario::check;

class Driver : public QObject {
public:
    explicit Driver(std::function<void(Driver&)> script)
        : m_script(std::move(script))
    {
        // A GUI thread that stops taking events never reaches the step
        // limits: the alarm ends such a child.
        alarm(600);
        m_clock.start();
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start(20);
    }

    // A step done at once.
    void add(const std::string& name, std::function<void()> act)
    {
        m_steps.push_back({ name, [act] {
                               act();
                               return true;
                           } });
    }
    // A step tried on every turn until it returns true.
    void addUntil(const std::string& name, std::function<bool()> act) { m_steps.push_back({ name, std::move(act) }); }
    // A step run once the view has drawn that many frames since the step
    // before (it asks for them).
    void addAfterFrames(const std::string& name, int count, std::function<void()> act)
    {
        auto since = std::make_shared<int>(-1);
        m_steps.push_back({ name, [this, since, count, act] {
                               if (*since < 0)
                                   *since = m_frames;
                               if (m_frames - *since < count) {
                                   view().update();
                                   return false;
                               }
                               act();
                               return true;
                           } });
    }
    int frames() const { return m_frames; }

    DidedezEzavazApplication& app() { return *DidedezEzavazApplication::instance(); }
    TerrainEngineWidget& view() { return *app().engineWidget(); }
    MainWidget& window() { return *app().mainWidget(); }

private:
    struct Step {
        std::string name;
        std::function<bool()> act;
    };

    void tick()
    {
        auto* application = DidedezEzavazApplication::instance();
        const bool started = m_stepClock.isValid();
        if (started ? m_stepClock.elapsed() > 60000 : m_clock.elapsed() > 240000) {
            const std::string step = !started ? std::string("the scene shown")
                : m_next < m_steps.size()     ? m_steps[m_next].name
                                              : std::string("the program's end");
            check(false, "step '" + step + "' waited too long");
            shellscenario::finish();
        }
        if (!application || !application->mainWidget() || !application->mainWidget()->isVisible()
            || !application->engineWidget() || !application->engineWidget()->isSceneReady())
            return;
        if (!started) {
            m_stepClock.start();
            view().cameraUpdated.connect(this, &Driver::onFrame);
            m_script(*this);
            return;
        }
        if (++m_turns < 10)
            return;
        if (m_next >= m_steps.size()) {
            if (!m_closed) {
                m_closed = true;
                m_stepClock.start();
                window().close();
            }
            return;
        }
        // A step that runs a modal loop (a menu, a dialog) takes the turns
        // of this timer too: the steps after it wait until it is done.
        if (m_busy)
            return;
        m_busy = true;
        const bool done = m_steps[m_next].act();
        m_busy = false;
        if (done) {
            ++m_next;
            m_turns = 0;
            m_stepClock.start();
        }
    }

    void onFrame(const Camera&) { ++m_frames; }

    std::function<void(Driver&)> m_script;
    std::vector<Step> m_steps;
    int m_frames = 0;
    std::size_t m_next = 0;
    int m_turns = 0;
    bool m_closed = false;
    bool m_busy = false;
    QTimer m_timer;
    QElapsedTimer m_clock;
    QElapsedTimer m_stepClock;
};

// What the screen shows of a widget.
inline QImage screenOf(QWidget* widget)
{
    const QPoint at = widget->mapToGlobal(QPoint(0, 0));
    return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), widget->width(), widget->height()).toImage();
}

} // namespace scenestep
