// The panels and dialogs of the real program at the size a user's window
// has (1280 x 800) on the demo scene, each driven with real clicks and
// keys: every button of each explorer tab lies inside its tab and shows its
// text whole; the analysis dialogs start in the middle of the view, and a
// click that "Setzen" waits for gives the point only (the layer tree's
// selection and the height profile stay); the group of the user's own tours
// keeps its place in the tree through a change and a restart, and its menu
// offers what its check box says; a link that the desktop cannot open is
// told to the user with its address.
#include "engine/geo/Datum.h"
#include "engine/gl/Camera.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPWidget.h"
#include "terrain/analysis/FloodingModelDialog.h"
#include "terrain/analysis/SightingAnalysisDialog.h"
#include "terrain/analysis/ViewLineDialog.h"
#include "terrain/base/CoordinateWidget.h"
#include "terrain/base/DialogHooks.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/shell/ApplicationStarter.h"
#include "terrain/shell/DidedezEzavazApplication.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/ui/SHPAbstractHtmlWidget.h"
#include "terrain/ui/SHPHtmlWidgetText.h"
#include "terrain/ui/TabContainerWidget.h"
#include "terrain/userobjects/UserGeoObjectManager.h"
#include "terrain/widget/HeightProfileData.h"
#include "terrain/widget/HeightProfileModel.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "tests/TestOutput.h"
#include "tests/terrain/ShellScenario.h"

#define VELMAROK_TESTSUPPORT_WITHOUT_GLEW
#include "tests/GLTestSupport.h"
#include "tests/OwnDisplay.h"
#include "engine/render/TerrainEngine.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QContextMenuEvent>
#include <QApplication>
#include <QDateEdit>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStyle>
#include <QTest>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace panelsanddialogs {

using shellscenario::check;
using shellscenario::checkEqual;
namespace fs = std::filesystem;

// Set by prepareScene in each of the two runs. The restart finds the first run's user data and its
// noted tree order below it.
std::string g_root;

// Stream formatting drops trailing zeros, which keeps the messages short: 640.5 stays "640.5",
// where std::to_string would give "640.500000".
std::string str(double value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

// The demo scene at 1280 x 800 with the explorer's default width, with the
// panels of georeferenced images and of the INI generation as tabs too.
void prepareScene(bool fresh)
{
    // The restart builds the path itself, because a call to freshScenario is for a new start. It
    // must name the same directory that the first run used.
    g_root = (testoutput::path("shell-scenarios") / "panelsanddialogs").string();
    if (!fresh) {
        // The environment must point at the first run's folders before the application starts, or
        // the restarted program would not find the settings and user objects it saved.
        setenv("HOME", (g_root + "/home").c_str(), 1);
        setenv("XDG_DATA_HOME", (g_root + "/home/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (g_root + "/home/config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (g_root + "/runtime").c_str(), 1);
        // The scene is passed as the relative name "demo.tq3d", so the working directory decides
        // which file is opened.
        fs::current_path(g_root + "/work");
        return;
    }
    g_root = shellscenario::freshScenario("panelsanddialogs");
    const std::string work = g_root + "/work";
    const std::string scene = shellscenario::readFile(std::string(VELMAROK_DEMO_DIR) + "/demo.tq3d");
    // The two switches appended below fall into whichever section comes last in the text, so the
    // demo has to end with this one.
    check(scene.rfind("[AVAILABILITY]") != std::string::npos, "the demo ends with its feature switches");
    // The window size goes in front of the scene's text, ahead of its section headers, and the
    // feature switches go behind it.
    std::ofstream(work + "/demo.tq3d") << "WINDOW_WIDTH = 1280\nWINDOW_HEIGHT = 800\n"
                                       << scene << "\nORTHO_PROJECTED_TEXTURES = 1\nINI_GENERATION_FUNCTION = 1\n";
    fs::copy_file(std::string(VELMAROK_DEMO_DIR) + "/demo.tlk", work + "/demo.tlk");
    check(shellscenario::runTool(VELMAROK_MAKEDATASET,
              { "--quiet", "--pixel-size", "100", "--relief", QString::fromStdString(work + "/demo") }),
        "makedataset");
    check(shellscenario::runTool(VELMAROK_MAKEISOFIELD,
              { "--relief", "--pixel-size", "200", QString::fromStdString(work + "/demo-0.iso") }),
        "makeisofield");
    check(shellscenario::runTool(VELMAROK_MAKEDECOR, { QString::fromStdString(work + "/images") }), "makedecor");
    check(shellscenario::runTool(VELMAROK_MAKESHAPES, { "demo", QString::fromStdString(work + "/shapes") }),
        "makeshapes demo");
    fs::current_path(work);
}

// Runs steps from the program's event loop, each once the view rests.
class Driver : public QObject {
public:
    // Made before the main window exists. The timer therefore polls every 10 ms and tick() decides
    // when the program is ready for the first step.
    Driver()
    {
        // The last resort: the signal ends the process even when a step blocks the event loop. The
        // 400 second limit in tick() comes earlier and can name the step, but needs a running
        // loop.
        alarm(600);
        m_clock.start();
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start(10);
    }

    // Only queues the step. It runs long after the script function has returned, so lambdas must
    // capture loop variables by value; the driver itself may be captured by reference because it
    // is not deleted.
    void add(const std::string& name, std::function<void()> act) { m_steps.push_back({ name, std::move(act) }); }

    DidedezEzavazApplication& app() { return *DidedezEzavazApplication::instance(); }
    TerrainEngineWidget& view() { return *app().engineWidget(); }
    MainWidget& window() { return *app().mainWidget(); }
    Camera& camera() { return *view().getCamera(); }
    // Looked up by object name at each call, and null if there is no such widget.
    shp::SHPListView* tree() { return window().findChild<shp::SHPListView*>(QStringLiteral("shapeList")); }

    // The widget pixel (Qt coordinates) of a world point.
    QPointF pixelOf(const Vector3d& point)
    {
        // The camera counts window y from the bottom and Qt from the top. In a view 700 pixels
        // high, a projected y of 100 becomes the Qt y 600.
        const Vector3d at = camera().projectToWindow(point);
        return QPointF(at.x, view().height() - at.y);
    }
    void clickView(QPoint at)
    {
        // The pointer is moved first, so that the press and the release happen at a place the view
        // already knows.
        QTest::mouseMove(&view(), at);
        QTest::mousePress(&view(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(&view(), Qt::LeftButton, Qt::NoModifier, at);
    }

private:
    struct Step {
        std::string name;
        std::function<void()> act;
    };

    // Runs at most one step per call, and only once the window is visible, the scene is ready, a
    // frame has been drawn and the camera's redraw timer is at rest. A step can thus rely on what
    // the step before it set in motion.
    void tick()
    {
        auto* application = DidedezEzavazApplication::instance();
        if (m_clock.elapsed() > 400000) {
            // m_next is the step that has not been started yet, so the message names the one the
            // driver was still waiting to run.
            const std::string step = m_next < m_steps.size() ? m_steps[m_next].name : "(end)";
            check(false, "step '" + step + "' waited too long");
            shellscenario::finish();
        }
        if (!application || !application->mainWidget() || !application->mainWidget()->isVisible()
            || !application->engineWidget() || !application->engineWidget()->isSceneReady())
            return;
        // Connected only now because the view does not exist when the driver is made. The update
        // asks for a frame, since m_frames has to leave 0 before a step may run.
        if (!m_connected) {
            m_connected = true;
            view().frameFinished.connect(this, &Driver::onFrame);
            view().update();
            return;
        }
        // An active redraw timer means that the picture is still changing, for instance during a
        // flight. Pixels computed now would be wrong a moment later.
        if (application->camController()->redrawTimer().isActive() || m_frames == 0)
            return;
        if (m_next >= m_steps.size()) {
            // Ticks can go on after the window was told to close, so the flag keeps the closing to
            // a single time.
            if (!m_closed) {
                m_closed = true;
                view().frameFinished.disconnect(this, &Driver::onFrame);
                window().close();
            }
            return;
        }
        // The index moves on before the step runs. The reference points into the vector, so a step
        // must not call add(): growing the vector could move the elements away under it.
        const Step& step = m_steps[m_next++];
        step.act();
    }
    // The count is only compared with 0. It tells that the view has drawn at least once since the
    // connection was made.
    void onFrame() { ++m_frames; }

    std::vector<Step> m_steps;
    std::size_t m_next = 0;
    QTimer m_timer;
    QElapsedTimer m_clock;
    bool m_connected = false;
    bool m_closed = false;
    int m_frames = 0;
};

// ---- the explorer's tabs at the window's size ----

// Every shown button of the page lies inside the page (as far as the page
// shows it: a scrolled page counts its scroll area's contents) and has room
// for its text.
void checkButtonsFit(QWidget* page, const std::string& tab)
{
    // Counts the buttons that were really examined, so that a page on which everything was skipped
    // does not pass unnoticed.
    int seen = 0;
    for (QAbstractButton* button : page->findChildren<QAbstractButton*>()) {
        // Hidden buttons have no meaningful place, and those in another window, such as a dialog
        // owned by the page, are not part of this panel.
        if (!button->isVisible() || button->isWindow() || button->window() != page->window())
            continue;
        // Buttons of a scroll area's own (the arrows) and of spin boxes are
        // the toolkit's.
        if (button->objectName().startsWith(QLatin1String("qt_")))
            continue;
        ++seen;
        const std::string name = tab + ": \"" + button->text().toStdString() + "\" ("
            + button->metaObject()->className() + ")";
        // Inside the page, or inside the contents a scroll area of the page
        // scrolls to.
        QWidget* frame = page;
        // Finds the nearest scroll area above the button. Its contents become the frame, so a
        // button that is merely scrolled out of sight still counts as inside.
        for (QWidget* up = button->parentWidget(); up && up != page; up = up->parentWidget())
            if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
                frame = scroll->widget();
                break;
            }
        // QRect's right edge is left + width - 1, so a button 100 pixels wide at x 200 spans
        // 200..299 and just fits a frame 300 pixels wide.
        const QRect inFrame(button->mapTo(frame, QPoint(0, 0)), button->size());
        check(frame->rect().contains(inFrame),
            name + " lies inside its panel: " + std::to_string(inFrame.left()) + ".." + std::to_string(inFrame.right())
                + " of 0.." + std::to_string(frame->width() - 1));
        // A layout short of space may shrink a button to almost nothing. It would still lie inside
        // its panel, so the size is checked by itself.
        check(button->width() >= 16 && button->height() >= 12,
            name + " is not squeezed: " + std::to_string(button->width()) + " x " + std::to_string(button->height()));
        if (button->text().isEmpty())
            continue;
        // The text as the button draws it (an ampersand marks a shortcut).
        QString text = button->text();
        // Removes each ampersand that no other one follows: "&Setzen" becomes "Setzen", and "A &&
        // B" becomes "A & B", as it is drawn.
        text.remove(QRegExp(QStringLiteral("&(?!&)")));
        const int needed = button->fontMetrics().horizontalAdvance(text);
        // A check box or radio button draws its indicator before the text.
        int room = button->width();
        // What is drawn before the text takes room from it. A check box 100 pixels wide with an
        // indicator of 13 and a spacing of 6 has 81 left; a button of 90 with an icon of 16 has
        // 70.
        if (button->inherits("QCheckBox") || button->inherits("QRadioButton"))
            room -= button->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, button)
                + button->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, button);
        else if (!button->icon().isNull())
            room -= button->iconSize().width() + 4;
        check(needed <= room,
            name + " shows its text whole: " + std::to_string(needed) + " px needed, " + std::to_string(room) + " px there");
    }
    // The legend is the one tab that may have no buttons. For the others an empty result means
    // that the search found nothing to check.
    check(seen > 0 || tab == "Legende", tab + " shows buttons");
}

void panelsScript(Driver& d)
{
    d.add("window size", [&d] {
        // The width must match exactly, while the height may be up to 20 pixels short of 800.
        check(d.window().width() == 1280 && d.window().height() >= 780,
            "the window has the scene's size: " + std::to_string(d.window().width()) + " x "
                + std::to_string(d.window().height()));
    });
    // Each tab in turn, as a user clicks through them.
    for (int i = 0; i < 20; ++i) {
        // The number of tabs is not known while the steps are queued, since the window does not
        // exist yet. Twenty pairs are queued, and those past the last tab return at once.
        d.add("tab " + std::to_string(i), [&d, i] {
            TabContainerWidget* tabs = d.window().explorerTabWidget();
            if (i >= tabs->count())
                return;
            tabs->setCurrentIndex(i);
        });
        // A step of its own, so that the event loop can lay out and paint the new page before it
        // is measured.
        d.add("tab " + std::to_string(i) + " seen", [&d, i] {
            TabContainerWidget* tabs = d.window().explorerTabWidget();
            if (i >= tabs->count())
                return;
            QWidget* page = tabs->page(i);
            const std::string name = tabs->tabText(i).toStdString();
            check(page->isVisible(), name + " is shown");
            testsupport::savePicture(d.window().grab().toImage(), QString::fromStdString("PanelsAndDialogs_tab_" + std::to_string(i)));
            checkButtonsFit(page, name);
            if (auto* text = page->findChild<QPlainTextEdit*>(QStringLiteral("iniText"))) {
                // Whole division counts complete lines only: a viewport of 200 pixels with a line
                // spacing of 17 shows 11.
                const int lines = text->viewport()->height() / text->fontMetrics().lineSpacing();
                check(lines >= 10, "the INI tool's result box shows ten lines at least: " + std::to_string(lines));
            }
        });
    }
    // The measuring window does not cover the middle of the view.
    d.add("measuring window", [&d] {
        QAction* measure = d.window().action("actionMeasure");
        check(measure != nullptr, "Messen is in the menu");
        if (measure)
            measure->trigger();
    });
    d.add("measuring window seen", [&d] {
        QWidget* measure = d.window().findChild<QWidget*>(QStringLiteral("messen"));
        QWidget* window = nullptr;
        // More than one widget can carry this name, so the visible one that is a window of its own
        // is chosen.
        for (QWidget* candidate : d.window().findChildren<QWidget*>(QStringLiteral("messen")))
            if (candidate->isWindow() && candidate->isVisible())
                window = candidate;
        check(window != nullptr, "Messen shows the measuring window");
        if (!window)
            return;
        (void)measure;
        // The view and the measuring window are separate windows, so both are compared in screen
        // coordinates.
        const QRect view(d.view().mapToGlobal(QPoint(0, 0)), d.view().size());
        const QPoint middle = view.center();
        // The frame's geometry includes the title bar, which would cover the view just as the
        // contents do.
        check(!window->frameGeometry().contains(middle), "the measuring window leaves the middle of the view free");
        const QRect screen = window->screen()->availableGeometry();
        check(screen.contains(window->geometry()), "the measuring window lies on the screen");
        checkButtonsFit(window, "Messen");
        // Hidden again so that the steps that follow start without it.
        window->hide();
    });
}

// ---- the analysis dialogs ----

struct AnalysisState {
    // The selection and the profile as they must still be after each "Setzen" click. They are
    // noted once and compared for all three dialogs.
    QString selectedBefore;
    std::wstring profileBefore;
    // A view pixel at which a click is known to select the descent.
    QPoint onTheDescent;
};

// The steps run one by one after analysisScript has returned, so what they hand on to each other
// needs a place that outlives it.
AnalysisState& analysis()
{
    static AnalysisState s;
    return s;
}

QString selectedText(Driver& d)
{
    const QList<QTreeWidgetItem*> selected = d.tree()->selectedItems();
    return selected.isEmpty() ? QString() : selected.front()->text(0);
}

// An empty name stands for no current profile, which the waiting loop in analysisScript relies on.
std::wstring profileName(Driver& d)
{
    HeightProfileData* profile = d.view().heightProfileModel().currentProfile();
    return profile ? profile->name() : std::wstring();
}

// Clicks a tree entry as a user would, so that the program's own click handling runs. The name is
// UTF-8, and a single click selects while twice adds a double click.
void clickEntry(Driver& d, const char* name, bool twice)
{
    shp::SHPListView* list = d.tree();
    shp::SHPListItem* item = list ? list->findItem(QString::fromUtf8(name)) : nullptr;
    check(item != nullptr, std::string("the tree lists ") + name);
    if (!item)
        return;
    TabContainerWidget* tabs = d.window().explorerTabWidget();
    // An item's rectangle is usable only when the list is on the current tab, the item's parents
    // are expanded and it is scrolled into view, so all this comes before visualItemRect.
    tabs->setCurrentIndex(tabs->indexOf(d.window().findChild<QWidget*>(QStringLiteral("places"))));
    list->expandAll();
    list->scrollToItem(item);
    const QPoint at = list->visualItemRect(item).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    if (twice) {
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }
}

void analysisScript(Driver& d)
{
    // The descent flown to from the list: in view, with its profile.
    d.add("fly to the descent", [&d] { clickEntry(d, "talabfahrt", true); });
    d.add("the descent picked", [&d] {
        QElapsedTimer clock;
        clock.start();
        // The profile can appear later than the view comes to rest. Events are processed while
        // waiting, because a plain wait would hold up the work waited for; after ten seconds the
        // check below reports the failure.
        while (profileName(d).empty() && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        checkEqual(QString::fromStdWString(profileName(d)).toStdString(), "Talabfahrt", "the descent's profile is shown");
        // A pixel of the descent's line: where a click picks it.
        shp::SHPListView* list = d.tree();
        const int w = d.view().width(), h = d.view().height();
        bool found = false;
        // Tries a grid of 8 pixels over the middle half of the view. At a width of 800 the clicks
        // go from x 200 to 592, and the first hit ends both loops.
        for (int y = h / 4; y < 3 * h / 4 && !found; y += 8)
            for (int x = w / 4; x < 3 * w / 4 && !found; x += 8) {
                // Without this, a selection left from the list or an earlier click would count as
                // a hit at a pixel where nothing lies.
                list->clearSelection();
                d.clickView(QPoint(x, y));
                if (selectedText(d) == QStringLiteral("Talabfahrt")) {
                    analysis().onTheDescent = QPoint(x, y);
                    found = true;
                }
            }
        check(found, "a click on the descent's line in the view selects it");
        // Another entry selected: its profile replaces the descent's.
        clickEntry(d, "sessellift nord", false);
    });
    d.add("another entry", [&d] {
        // Noted in a separate step, after the single click on the other entry has taken effect.
        // This selection must differ from the descent, or an unwanted pick could not be told from
        // no pick.
        analysis().selectedBefore = selectedText(d);
        analysis().profileBefore = profileName(d);
        check(!analysis().selectedBefore.isEmpty() && analysis().selectedBefore != QStringLiteral("Talabfahrt"),
            "another entry is selected: " + analysis().selectedBefore.toStdString());
    });
    // Each dialog from the Extras menu: its points start in the middle of
    // the view; "Setzen" and a click on the descent's line give the point
    // and leave the tree and the profile as they were.
    const char* const actions[] = { "actionFlood", "actionSightAnalysis", "actionViewLine" };
    for (const char* name : actions) {
        const std::string action = name;
        // The name is captured as a string of its own, because the loop variable is gone when the
        // step runs.
        d.add(action + " opened", [&d, action] {
            QAction* entry = d.window().action(action.c_str());
            check(entry && entry->isEnabled(), action + " is offered");
            if (entry)
                entry->trigger();
        });
        d.add(action + " set", [&d, action] {
            QDialog* dialog = nullptr;
            // The dialogs are direct children of the view, and the coordinate fields tell an
            // analysis dialog from others that may be open.
            for (QDialog* candidate : d.view().findChildren<QDialog*>(QString(), Qt::FindDirectChildrenOnly))
                if (candidate->isVisible() && !candidate->findChildren<CoordinateWidget*>().isEmpty())
                    dialog = candidate;
            check(dialog != nullptr, action + " shows its dialog");
            if (!dialog)
                return;
            // Beside the main window, so that it covers nothing of the view.
            dialog->move(d.window().frameGeometry().right() + 20, 0);
            const QList<CoordinateWidget*> points = dialog->findChildren<CoordinateWidget*>();
            for (CoordinateWidget* point : points) {
                GeodCoordd at;
                double height = 0.0;
                point->getPosition(at, height);
                const QPointF pixel = d.pixelOf(point->cartesianPosition());
                // The middle is what remains after taking a fifth off each side: in a view 1000
                // pixels wide, x from 200 to 800.
                check(QRectF(d.view().rect()).adjusted(0.2 * d.view().width(), 0.2 * d.view().height(),
                                               -0.2 * d.view().width(), -0.2 * d.view().height())
                          .contains(pixel),
                    action + ": the point starts in the middle of the view, at " + str(pixel.x()) + ", "
                        + str(pixel.y()) + " (" + str(at.lat) + ", " + str(at.lon) + ")");
                check(point->zoneBox()->value() == 32, action + ": in the relief's UTM zone 32: "
                        + std::to_string(point->zoneBox()->value()));
            }
            // The dialog was chosen for having at least one coordinate field, so front() is valid.
            // Only this first point is set by click.
            CoordinateWidget* point = points.front();
            const Vector3d before = point->cartesianPosition();
            QTest::mouseClick(point->setButton(), Qt::LeftButton);
            check(point->setButton()->isChecked(), action + ": Setzen waits for a click");
            // This pixel is known to select the descent. If the click also reached the ordinary
            // picking, the selection and the profile would change and the two checks below would
            // fail.
            d.clickView(analysis().onTheDescent);
            check(!point->setButton()->isChecked(), action + ": the click releases Setzen");
            check((point->cartesianPosition() - before).length() > 1.0, action + ": the click sets the point");
            checkEqual(selectedText(d).toStdString(), analysis().selectedBefore.toStdString(),
                action + ": the click leaves the tree's selection");
            check(profileName(d) == analysis().profileBefore, action + ": the click leaves the height profile");
            QTest::keyClick(dialog, Qt::Key_Escape);
            check(!dialog->isVisible(), action + ": Escape closes the dialog");
            // Without a waiting dialog the same click picks the line again.
            d.clickView(analysis().onTheDescent);
            checkEqual(selectedText(d).toStdString(), "Talabfahrt", action + ": a later click picks again");
            // Puts back the selection that the noted state describes, so that the next dialog
            // starts from the same place.
            clickEntry(d, "sessellift nord", false);
        });
    }
}

// ---- the group of the user's own tours ----

QStringList topLevelOrder(Driver& d)
{
    QStringList out;
    for (int i = 0; i < d.tree()->topLevelItemCount(); ++i)
        out << d.tree()->topLevelItem(i)->text(0);
    return out;
}

QStringList menuOf(Driver& d, QTreeWidgetItem* item)
{
    shp::SHPListView* list = d.tree();
    list->scrollToItem(item);
    const QPoint at = list->visualItemRect(item).center();
    QStringList entries;
    // Armed before the menu opens, since an open menu runs its own event loop and keeps the call
    // from returning. The timer fires inside that loop, copies the texts and closes the menu,
    // which lets the function go on.
    QTimer::singleShot(300, [&entries] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                entries << action->text();
        menu->close();
    });
    // The event carries the place twice: relative to the viewport to find the item, and on the
    // screen to put the menu there.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QTest::mousePress(list->viewport(), Qt::RightButton, Qt::NoModifier, at);
    QApplication::sendEvent(list->viewport(), &event);
    QTest::mouseRelease(list->viewport(), Qt::RightButton, Qt::NoModifier, at);
    return entries;
}

// The same step serves both runs: the first notes the order and changes the tree, and the second
// compares its order with the note.
void treeScript(Driver& d, bool restarted)
{
    d.add("the tree's order", [&d, restarted] {
        TabContainerWidget* tabs = d.window().explorerTabWidget();
        tabs->setCurrentIndex(tabs->indexOf(d.window().findChild<QWidget*>(QStringLiteral("places"))));
        const QStringList order = topLevelOrder(d);
        checkEqual(order.isEmpty() ? std::string() : order.back().toStdString(), "Eigene Touren",
            "the user's tours are the tree's last entry: " + order.join(QStringLiteral(", ")).toStdString());
        // Lies beside the work folder, where the restart finds it because it does not set up the
        // scenario anew.
        const std::string file = g_root + "/tree-order.txt";
        if (!restarted) {
            // Written without a closing line break, since the restart compares the whole text of
            // the file with its own joined list.
            std::ofstream(file) << order.join(QLatin1Char('\n')).toStdString();
            // A change: a group of the user's added, then a new shapefile
            // entry sorted in.
            ugo::UserGeoObjectManager* manager = d.view().userObjectManager();
            check(manager != nullptr, "the user's objects are open");
            if (manager)
                manager->addGroup("/Eigene Touren/Sommer");
            // Sorts the tree again with the new group in place. The order must come out as it was
            // read before the change.
            d.tree()->applyUserDefinedOrder();
            checkEqual(topLevelOrder(d).join(QStringLiteral(", ")).toStdString(),
                order.join(QStringLiteral(", ")).toStdString(), "a change keeps the order");
        } else {
            checkEqual(order.join(QLatin1Char('\n')).toStdString(), shellscenario::readFile(file),
                "a restart keeps the order");
        }
        // The last entry was checked above to be the tours. With an empty tree this is
        // topLevelItem(-1), which gives null, and the cast hands the null on to the check.
        QTreeWidgetItem* tours = d.tree()->topLevelItem(d.tree()->topLevelItemCount() - 1);
        auto* item = dynamic_cast<shp::SHPListItem*>(tours);
        check(item != nullptr, "the user's tours are a layer item");
        if (!item)
            return;
        // The menu offers the opposite of the present state: a checked group can be hidden, and an
        // unchecked or partly checked one can be shown.
        const bool shown = tours->checkState(0) == Qt::Checked;
        const QStringList entries = menuOf(d, tours);
        const QString word = shown ? QStringLiteral("Ausblenden") : QStringLiteral("Einblenden");
        const QString other = shown ? QStringLiteral("Einblenden") : QStringLiteral("Ausblenden");
        check(entries.contains(word) && !entries.contains(other),
            "the menu of the user's tours (" + std::string(shown ? "shown" : "hidden") + ") offers "
                + word.toStdString() + ": " + entries.join(QStringLiteral(", ")).toStdString());
    });
}

// ---- a link the desktop cannot open ----

struct NoBrowser : QObject {
    // openUrl finds no such method and fails, as without a browser.
};

void linkScript(Driver& d)
{
    d.add("the hut's page", [&d] { clickEntry(d, "hütte am grat", false); });
    d.add("the hut's link", [&d] {
        auto* page = d.window().findChild<shp::SHPHtmlWidgetText*>(QStringLiteral("descriptionView"));
        check(page && page->pageText().contains(QStringLiteral("Webseite der Hütte")),
            "the description area shows the hut's page");
        if (!page)
            return;
        // Static because Qt keeps the pointer to the handler until it is unset, beyond this
        // block's own variables.
        static NoBrowser noBrowser;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &noBrowser, "openInBrowser");
        static std::vector<std::string> messages;
        // Replaces the running of dialogs: it notes the title and text and answers Ok at once, so
        // no modal dialog is left waiting for a user. The messages are static, so the lambda needs
        // no capture.
        dialogHooks().runDialog = [](QDialog& dialog) {
            auto* box = qobject_cast<QMessageBox*>(&dialog);
            messages.push_back(box ? (box->windowTitle() + ": " + box->text()).toStdString()
                                   : dialog.windowTitle().toStdString());
            return int(QMessageBox::Ok);
        };
        // A QTabWidget keeps its pages in an inner stack, so the tab widget is the parent of the
        // page's parent. The page has to be the current one before its link can be clicked.
        if (auto* tabs = qobject_cast<QTabWidget*>(page->parentWidget() ? page->parentWidget()->parentWidget() : nullptr))
            tabs->setCurrentWidget(page);
        QTextBrowser* browser = page->textBrowser();
        QTextCursor anchor = browser->document()->find(QStringLiteral("Webseite der Hütte"));
        check(!anchor.isNull(), "the link is on the page");
        // Two characters into the found text, so that the click lands within the link and not on
        // its edge.
        anchor.setPosition(anchor.selectionStart() + 2);
        const QPoint at = browser->cursorRect(anchor).center();
        QTest::mouseClick(browser->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        // Unset before the checks, so that an early return cannot leave the handler in place.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        check(messages.size() == 1, "one message tells that the link did not open: " + std::to_string(messages.size()));
        if (messages.empty())
            return;
        // The user can only follow the link by hand if the message carries the full address.
        check(messages[0].find("https://example.org/huette-am-grat") != std::string::npos,
            "the message gives the address to open by hand: " + messages[0]);
        check(messages[0].find("Browser") != std::string::npos, "and says that no browser opened it: " + messages[0]);
    });
}

// One whole run of the program in a child process of the test. It ends the process itself, so the
// test judges it by its exit code.
[[noreturn]] void scenario(bool restarted)
{
    // The folders and environment variables have to be ready before startApplication, since the
    // program reads them as it starts.
    prepareScene(!restarted);
    if (std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    // qAddPreRoutine takes a plain function, so its lambda cannot capture the parameter and reads
    // this static copy.
    static bool again;
    again = restarted;
    qAddPreRoutine([] {
        // Made while the application object is being set up, because the driver's timer needs one.
        // It lives until the process ends.
        auto* driver = new Driver;
        // The tree comes first, so its order is noted before the other scripts click around in it.
        // The link script comes last because it replaces the dialog hook and does not put it back.
        treeScript(*driver, again);
        if (!again) {
            panelsScript(*driver);
            analysisScript(*driver);
            linkScript(*driver);
        }
    });
    auto [argc, argv] = shellscenario::commandLine({ "demo.tq3d" });
    // Returns only after the driver has run its last step and closed the window.
    const int result = startApplication(argc, argv);
    checkEqual(std::to_string(result), "0", "exit code after the main window was closed");
    shellscenario::finish();
}

class PanelsAndDialogsScene : public ::testing::Test {
protected:
    // In this style the child process starts the test program afresh instead of continuing a copy
    // of a process that may already have threads.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    // A member, so that the display is there before the test body starts a child and stays until
    // both runs are over.
    testsupport::OwnDisplay m_display;
};

TEST_F(PanelsAndDialogsScene, PanelsFitTheWindowDialogsStartInViewTheToursKeepTheirPlaceAndAFailedLinkIsTold)
{
    // The order matters: the restart works on the scene, the user data and the noted tree order
    // that the first run leaves behind.
    EXPECT_EXIT(scenario(false), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(scenario(true), ::testing::ExitedWithCode(0), "");
}

} // namespace panelsanddialogs
