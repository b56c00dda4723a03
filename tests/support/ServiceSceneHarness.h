#pragma once
// The services' scene tests: the real program on the demo's services scene
// (tests/search/DemoServicesScene.h), in a child process of its own, driven
// from inside its event loop with real clicks and keys, against the service
// fake over a copy of the demo's answers.
//
//   class Driver : public servicescene::SceneDriver {
//       void step() override { ... m_step ... end(true, ""); }
//   };
//   servicescene::FakeRun fake("myscene");        // answers + fake started
//   demoscene::writeServicesScene(work, fake.port(), extraLines);
//   qAddPreRoutine([] { new Driver; });
//   startApplication(argc, argv);
//
// SceneDriver ticks every 50 ms; step() runs the scenario as a state
// machine (m_step, m_wait). waitForScene() holds until the scene is up and
// has drawn; nextFrame()/frameArrived()/picture() give the frames the view
// draws. FakeRun can stop the fake and start it again on the same port and
// spoil its answers through the fault file (tools/servicefake/ServiceFake.h).
//
// The checks are shellscenario's: a failed one is counted and the scenario
// goes on; finish() ends the child with the verdict.

#include "config/LanguageManager.h"
#include "engine/gl/Camera.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPWidget.h"
#include "terrain/shell/DidedezEzavazApplication.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/ui/TabContainerWidget.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "tests/ServiceFakeProcess.h"
#include "tests/TestOutput.h"
#include "tests/terrain/ShellScenario.h"

#ifndef VELMAROK_TESTSUPPORT_WITHOUT_GLEW
#define VELMAROK_TESTSUPPORT_WITHOUT_GLEW
#endif
#include "tests/GLTestSupport.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QMenuBar>
#include <QProcess>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

namespace servicescene {

using shellscenario::check;

// The service fake over a fresh copy of the demo's answers
// (build/test-output/shell-scenarios/<name>-answers).
class FakeRun {
public:
    explicit FakeRun(const std::string& name)
        : m_answers((testoutput::path("shell-scenarios") / (name + "-answers")).string())
    {
        namespace fs = std::filesystem;
        fs::remove_all(m_answers);
        fs::create_directories(fs::path(m_answers).parent_path());
        fs::copy(std::string(VELMAROK_DEMO_DIR) + "/services", m_answers, fs::copy_options::recursive);
        start(0);
        check(m_port > 0, "the service fake starts");
    }
    ~FakeRun() { stop(); }
    FakeRun(const FakeRun&) = delete;
    FakeRun& operator=(const FakeRun&) = delete;

    int port() const { return m_port; }
    const std::string& answers() const { return m_answers; }
    std::string file(const std::string& name) const { return shellscenario::readFile(m_answers + "/" + name); }

    // Ends the fake: nobody listens on its port until restart().
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // The fake again, on the port it had.
    void restart()
    {
        stop();
        const int before = m_port;
        start(before);
        check(m_port == before, "the service fake listens again on port " + std::to_string(before));
    }
    // "junk", "cut" or "stall", optionally followed by a text the request
    // must contain; empty for answers as they are.
    void setFault(const std::string& fault)
    {
        std::ofstream(m_answers + "/fault", std::ios::binary | std::ios::trunc) << fault;
    }

private:
    void start(int port)
    {
        QStringList arguments { "--answers", QString::fromStdString(m_answers) };
        if (port > 0)
            arguments << "--port" << QString::number(port);
        m_process.start(VELMAROK_SERVICEFAKE, arguments);
        m_port = servicefaketest::listeningPort(m_process);
    }

    std::string m_answers;
    QProcess m_process;
    int m_port = 0;
};

// Inside the program's event loop: the scenario's steps, one tick at a time.
class SceneDriver : public QObject {
public:
    // name: for messages; limitMs: the whole scenario's time before it
    // counts as failed.
    explicit SceneDriver(std::string name, qint64 limitMs = 300000)
        : m_name(std::move(name))
        , m_limitMs(limitMs)
    {
        m_clock.start();
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start(50);
    }

protected:
    virtual void step() = 0;

    static DidedezEzavazApplication* app() { return DidedezEzavazApplication::instance(); }
    static MainWidget* mainWidget() { return app() ? app()->mainWidget() : nullptr; }
    static TerrainEngineWidget* view() { return app()->engineWidget(); }

    // True once the scene is up and the view has drawn for a while; the
    // frames are watched from then on.
    bool waitForScene()
    {
        if (!app() || !mainWidget() || !mainWidget()->isVisible() || !view() || !view()->isSceneReady())
            return false;
        if (!m_watching) {
            view()->cameraUpdated.connect(this, &SceneDriver::onFrame);
            m_watching = true;
            view()->update();
        }
        return ++m_wait >= 40 && m_frames > 0;
    }
    // A frame read back at its start shows the frame before it: one more
    // frame shows what the program drew last.
    void nextFrame()
    {
        m_framesAsked = m_frames;
        view()->update();
    }
    bool frameArrived() const { return m_frames > m_framesAsked; }
    // The last frame the view drew, read back while its context was current.
    QImage picture() const { return m_lastFrame; }

    void end(bool ok, const std::string& why)
    {
        check(ok, why);
        m_timer.stop();
        if (m_watching)
            view()->cameraUpdated.disconnect(this, &SceneDriver::onFrame);
        mainWidget()->close();
    }

    // The first object of that name on the layers.
    shp::SHPObject* object(const std::wstring& name) const
    {
        for (shp::SHPShapefile* file : mainWidget()->shapeWidget()->listView()->shapefiles())
            for (shp::SHPObject* o : file->orderedObjects())
                if (o->dataPort()->getName() == name)
                    return o;
        return nullptr;
    }
    // Drawn in the highlight colour (#660066).
    bool highlighted(const std::wstring& name) const
    {
        shp::SHPObject* o = object(name);
        if (!o)
            return false;
        const shp::RGBA c = o->dataPort()->getColor(0);
        return std::abs(c.x - 0x66 / 255.0f) < 1e-3f && c.y == 0.0f && std::abs(c.z - 0x66 / 255.0f) < 1e-3f;
    }

    // Opens the explorer's tab of the panel with a click on it, scrolling
    // the tab row with its arrow first when the tab is out of sight.
    void openTab(QWidget* panel, const QString& text)
    {
        TabContainerWidget* explorer = mainWidget()->explorerTabWidget();
        const int tab = explorer->indexOf(panel);
        check(tab >= 0, "the explorer holds the panel \"" + text.toStdString() + "\"");
        check(explorer->tabText(tab) == text,
            "the tab is named \"" + text.toStdString() + "\", not \"" + explorer->tabText(tab).toStdString() + "\"");
        if (auto* tabs = dynamic_cast<TabWidget*>(explorer)) {
            QTabBar* bar = tabs->tabWidget()->tabBar();
            for (int i = 0; i < 10 && !bar->rect().contains(bar->tabRect(tab)); ++i) {
                for (QToolButton* arrow : bar->findChildren<QToolButton*>())
                    if (arrow->arrowType() == Qt::RightArrow && arrow->isVisible() && arrow->isEnabled())
                        QTest::mouseClick(arrow, Qt::LeftButton);
            }
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
        } else {
            for (QAbstractButton* button : explorer->findChildren<QAbstractButton*>())
                if (button->text() == explorer->tabText(tab) && button->isVisible())
                    QTest::mouseClick(button, Qt::LeftButton);
        }
        QCoreApplication::processEvents();
        check(explorer->currentIndex() == tab, "the click opens the tab \"" + text.toStdString() + "\"");
        check(panel->isVisible(), "the panel \"" + text.toStdString() + "\" shows");
    }

    // Opens the explorer's tab whose page holds the widget (the layer tree,
    // say) with a click on it.
    void openTabHolding(QWidget* inside)
    {
        TabContainerWidget* explorer = mainWidget()->explorerTabWidget();
        for (int index = 0; index < explorer->count(); ++index) {
            QWidget* page = explorer->page(index);
            if (page == inside || page->isAncestorOf(inside)) {
                openTab(page, explorer->tabText(index));
                return;
            }
        }
        check(false, "a tab holds " + inside->objectName().toStdString());
    }

    // Opens the combo box's list with a click and moves down to the entry
    // with the keys, as a user does.
    void chooseWithKeys(QComboBox* box, int index)
    {
        QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
        // On a busy machine the list takes a moment to come up.
        (void)QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 10000);
        QWidget* list = QApplication::activePopupWidget();
        check(list != nullptr, "a click opens the list of " + box->objectName().toStdString());
        QWidget* keys = list ? (list->focusWidget() ? list->focusWidget() : list) : box;
        for (int i = box->currentIndex(); i < index; ++i)
            QTest::keyClick(keys, Qt::Key_Down);
        QTest::keyClick(keys, Qt::Key_Return);
        QCoreApplication::processEvents();
        check(box->currentIndex() == index,
            box->objectName().toStdString() + ": entry " + std::to_string(index) + " chosen, not "
                + std::to_string(box->currentIndex()));
    }

    // Opens the list with a click on the box's arrow and clicks the entry.
    void chooseByClick(QComboBox* box, const QString& text)
    {
        const int index = box->findText(text);
        check(index >= 0, box->objectName().toStdString() + " offers " + text.toStdString());
        if (index < 0)
            return;
        QStyleOptionComboBox option;
        option.initFrom(box);
        option.editable = box->isEditable();
        option.subControls = QStyle::SC_All;
        const QRect arrow = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, box);
        QTest::mouseClick(box, Qt::LeftButton, {}, arrow.center());
        (void)QTest::qWaitFor([box] { return box->view()->isVisible(); }, 10000);
        check(box->view()->isVisible(), "a click opens the list of " + box->objectName().toStdString());
        // A release too soon after the opening click is taken for its end.
        QTest::qWait(QApplication::doubleClickInterval() + 200);
        QAbstractItemView* list = box->view();
        const QRect entry = list->visualRect(box->model()->index(index, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entry.center());
        QCoreApplication::processEvents();
        check(box->currentIndex() == index,
            box->objectName().toStdString() + ": " + text.toStdString() + " chosen, not "
                + box->currentText().toStdString());
    }

    // The menu bar's entry of the language, clicked; false when the bar
    // offers none.
    bool chooseLanguage(LanguageManagement::LanguageId language)
    {
        QMenuBar* bar = mainWidget()->menuBar();
        for (QAction* action : bar->actions()) {
            // The bar's menus are actions too, without data (which reads
            // as 0, German's id): only the language entries count.
            if (action->menu() || !action->data().isValid() || action->data().toInt() != int(language)
                || !action->isVisible())
                continue;
            const QRect where = bar->actionGeometry(action);
            if (where.isValid() && bar->rect().contains(where)) {
                QTest::mouseClick(bar, Qt::LeftButton, {}, where.center());
            } else {
                // A bar too narrow for its entries (the English ones are
                // longer) shows the rest in its extension menu, from which
                // the user picks it.
                action->trigger();
            }
            QCoreApplication::processEvents();
            return LanguageManagement::LanguageManager::instance().currentLanguage() == language;
        }
        return false;
    }

    qint64 elapsed() const { return m_clock.elapsed(); }

    int m_step = 0;
    int m_wait = 0;
    int m_frames = 0;
    int m_framesAsked = 0;

private:
    void tick()
    {
        if (m_clock.elapsed() > m_limitMs) {
            end(false, m_name + " did not end in time, step " + std::to_string(m_step));
            return;
        }
        step();
    }
    void onFrame(const Camera&)
    {
        m_lastFrame = testsupport::readBackBuffer(view()->width(), view()->height());
        ++m_frames;
    }

    std::string m_name;
    qint64 m_limitMs;
    QTimer m_timer;
    QElapsedTimer m_clock;
    QImage m_lastFrame;
    bool m_watching = false;
};

} // namespace servicescene
