// The demo's tour rendered as videos in the real program, as a user does
// it: a right click on "Panoramaweg" in the layer tree, "Pfad rendern",
// the render dialog filled in with the keyboard and the mouse. Two seconds
// at 25 frames per second become an AVI and an MPEG that ffprobe reads
// with their codec, 50 frames, the size and the rate; an encoder that does
// not exist is a message naming it while the frames stay; shapes-only
// frames are PNGs whose alpha is 255 at the symbols and 1 elsewhere.
#include "terrain/shell/ApplicationStarter.h"
#include "terrain/shell/DidedezEzavazApplication.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "tests/terrain/ShellScenario.h"
#include "tests/terrain/VideoProbe.h"

#include "config/INIFile.h"
#include "foundation/Environment.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPWidget.h"
#include "terrain/base/DialogHooks.h"
#include "terrain/base/FileDialogHook.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/widget/capture/RenderDialog.h"
#include "terrain/widget/capture/VideoRenderer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidgetItem>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace pathvideoscene {

using shellscenario::check;

// Set by prepareScene and read afterwards by Director for its output paths and for the path of the
// missing encoder, so the scene has to be prepared before a Director is constructed.
std::string g_root;

// Builds a private copy of the demo in the scenario's work folder and makes that folder the
// process's current directory. Tool failures go through check, with the tool's name as the
// message.
void prepareScene()
{
    g_root = shellscenario::freshScenario("pathvideoscene");
    const std::string work = g_root + "/work";
    // The pattern below catches the start of the text or the newline before an entry as its first
    // group and puts that back. A removed entry therefore leaves an empty line, and its neighbours
    // do not run together: "A\nTERRAIN_MESHES = x\nB" becomes "A\n\nB". The newline after an entry
    // is not consumed, so entries on consecutive lines are all found.
    std::string scene = shellscenario::readFile(std::string(VELMAROK_DEMO_DIR) + "/demo.tq3d");
    // The demo's relief and vector layer, without its meshes.
    scene = std::regex_replace(scene,
        std::regex("(^|\\n)(TERRAIN_MESHES|TERRAIN_INSTANCED_MESHES|COMPLEX_MESH/[A-Z_]+(_[0-9]+)?|LODMESH[A-Z_/"
                   "]*(_[0-9]+)?) *=[^\\n]*"),
        "$1");
    // The stream is a temporary and is closed at the end of this statement, so the file is
    // complete before anything reads it.
    std::ofstream(work + "/demo.tq3d") << "WINDOW_WIDTH = 700\nWINDOW_HEIGHT = 500\n" << scene;
    std::filesystem::copy_file(std::string(VELMAROK_DEMO_DIR) + "/demo.tlk", work + "/demo.tlk");
    check(shellscenario::runTool(VELMAROK_MAKEDATASET,
              { "--quiet", "--pixel-size", "100", "--relief", QString::fromStdString(work + "/demo") }),
        "makedataset");
    check(shellscenario::runTool(VELMAROK_MAKEISOFIELD,
              { "--relief", "--pixel-size", "200", QString::fromStdString(work + "/demo-0.iso") }),
        "makeisofield");
    check(shellscenario::runTool(VELMAROK_MAKESHAPES, { "demo", QString::fromStdString(work + "/shapes") }),
        "makeshapes");
    // The pins of the points of interest.
    check(shellscenario::runTool(VELMAROK_MAKEDECOR, { QString::fromStdString(work + "/images") }), "makedecor");
    std::filesystem::create_directories(g_root + "/out");
    // videoScenario starts the program with the bare name demo.tq3d, which is looked up in this
    // folder.
    std::filesystem::current_path(work);
}

// Searches all levels with a stack of its own, comparing the text of column 0 exactly, and gives
// null when nothing matches. Collapsed branches are searched as well. The item pushed last is
// taken first: of two top-level items, the second and everything below it are searched before the
// first, which decides the result if a text occurs twice.
QTreeWidgetItem* findItem(QTreeWidget* tree, const QString& text)
{
    std::vector<QTreeWidgetItem*> open;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        open.push_back(tree->topLevelItem(i));
    while (!open.empty()) {
        QTreeWidgetItem* item = open.back();
        open.pop_back();
        if (item->text(0) == text)
            return item;
        for (int i = 0; i < item->childCount(); ++i)
            open.push_back(item->child(i));
    }
    return nullptr;
}

// Types into a spin box as a user does.
void typeInto(QAbstractSpinBox* box, const QString& text)
{
    box->setFocus();
    // Selecting everything first makes the typed digits replace the old value; without it they
    // would be inserted into that value.
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, text);
    // Leaving the box ends the editing, so the value counts as entered before the next widget is
    // used.
    QTest::keyClick(box, Qt::Key_Tab);
}

// Aims 8 pixels from the left edge at half height, where a check box has its indicator. The middle
// of a check box stretched wider than its label can lie outside the area that reacts to a click.
void click(QWidget* widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(8, widget->height() / 2));
}

// One rendering as the user asks for it.
struct Order {
    // More than a label: tick and look choose their behaviour by "AVI", "MPEG" and "no encoder",
    // and an order with another name gets the checks for shapes-only frames.
    const char* name;
    // Used by fillIn as the index in the format box too, so the renderer's format values and the
    // entries of that box have to be in the same order.
    int format;
    // The end of the range typed into the dialog; the expected number of frames is 25 times this.
    int seconds;
    bool shapesOnly;
    std::string video; // AVI and MPEG: the file chosen with "..."
    std::string folder; // frame formats
    const char* line; // the line in the layer tree
};

// Inside the program's event loop: the renderings one after the other.
class Director : public QObject {
public:
    // Installs the answers to the program's dialogs, lists the orders and starts polling.
    // Everything after that happens in tick, which moves on one step at a time and shares m_step,
    // m_order and m_messages with the two hooks.
    Director()
    {
        m_clock.start();
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        // The polling goes on inside the nested event loops of the context menu and the render
        // dialog. That is how steps 2 and 3 can operate windows whose opening call has not
        // returned yet.
        m_timer.start(20);
        dialogHooks().runDialog = [this](QDialog& dialog) {
            // A message box is noted and answered with Ok without being shown, so it cannot hold
            // up the run. step 4 and look read the notes.
            if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
                m_messages.push_back(box->text().toStdString());
                std::fprintf(stderr, "message: %s\n", m_messages.back().c_str());
                return int(QMessageBox::Ok);
            }
            // Only the render dialog belongs to this scenario; anything else
            // would wait for a user who is not there.
            if (!qobject_cast<RenderDialog*>(&dialog)) {
                check(false, "an unexpected dialog opened: " + dialog.windowTitle().toStdString());
                return int(QDialog::Rejected);
            }
            // The render dialog runs for real. This call returns when fillIn, called from a tick
            // inside the dialog's loop, has clicked OK.
            return dialog.exec();
        };
        // The "..." button clicked in fillIn ends up here instead of in a file dialog. The answer
        // depends on m_order, which therefore must not advance while an order's dialog is open.
        setFileDialogHook([this](FileDialogKind, QWidget*, const QString&, const QString&) {
            return QString::fromStdString(m_orders[m_order].video);
        });
        const std::string out = g_root + "/out";
        // The AVI and MPEG orders have to stay at 2 seconds, since look compares their videos with
        // a fixed 50 frames.
        m_orders = {
            { "AVI", VideoRenderer::AviVideo, 2, false, out + "/panorama.avi", "", "Panoramaweg" },
            { "MPEG", VideoRenderer::MpegVideo, 2, false, out + "/panorama.mpg", "", "Panoramaweg" },
            { "no encoder", VideoRenderer::AviVideo, 1, false, out + "/missing.avi", "", "Panoramaweg" },
            // Up the lift towards the pins of its top station and the church.
            { "shapes only", VideoRenderer::PngFrames, 4, true, "", out + "/shapes", "Sessellift Nord" },
        };
    }

private:
    // Null as long as there is no application; tick tests for that before it uses the view.
    TerrainEngineWidget* view() const
    {
        auto* app = DidedezEzavazApplication::instance();
        return app ? app->engineWidget() : nullptr;
    }

    void finish()
    {
        // Stopped before the window closes, so that no further step begins during the shutdown.
        // Closing the main window then lets startApplication return.
        m_timer.stop();
        auto* app = DidedezEzavazApplication::instance();
        if (app && app->mainWidget())
            app->mainWidget()->close();
    }

    // A small state machine: 0 lets the scene settle, 1 opens the menu for the current order, 2
    // picks the entry, 3 fills in the dialog, 4 waits for the result and checks it, then goes back
    // to 1 with the next order. A step whose window is not there yet changes nothing and is tried
    // again at the next tick.
    void tick()
    {
        // One limit of 280 seconds for all orders together. It is tested before the readiness of
        // the scene, so a program that never gets ready ends here too.
        if (m_clock.elapsed() > 280000) {
            check(false, std::string("the scenario did not end in time, at step ") + std::to_string(m_step) + " of "
                    + (m_order < m_orders.size() ? m_orders[m_order].name : "the end"));
            finish();
            return;
        }
        auto* app = DidedezEzavazApplication::instance();
        if (!app || !app->mainWidget() || !app->mainWidget()->isVisible() || !view() || !view()->isSceneReady())
            return;
        VideoRenderer& renderer = VideoRenderer::instance();
        switch (m_step) {
        case 0: // the scene settles
            // Only ticks with a ready scene count: 25 of them at 20 ms are at least half a second.
            if (++m_readyTicks >= 25)
                m_step = 1;
            break;
        case 1:
            if (m_order == m_orders.size()) {
                finish();
                return;
            }
            // Each order starts without messages, because step 4 and look judge by the messages of
            // the current order alone.
            m_messages.clear();
            // The setting is written for each order, in both cases, so the missing encoder of one
            // order does not carry over to the next.
            if (std::string(m_orders[m_order].name) == "no encoder")
                INIFile::instance().setString("VIDEO_RENDERING_BINARY", g_root + "/no-such-encoder");
            else
                INIFile::instance().setString("VIDEO_RENDERING_BINARY", "ffmpeg");
            openMenu();
            // openMenu has only posted the event and the menu is not up yet; step 2 waits for it
            // over as many ticks as it takes.
            m_step = 2;
            break;
        case 2: // the menu is up: "Pfad rendern"
            if (auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                QAction* chosen = nullptr;
                std::string entries;
                for (QAction* action : popup->actions()) {
                    // The entries are collected so that a failed check shows what the menu did
                    // offer.
                    entries += action->text().toStdString() + "|";
                    if (action->text() == QStringLiteral("Pfad rendern"))
                        chosen = action;
                }
                check(chosen != nullptr, "the tour's menu offers \"Pfad rendern\": " + entries);
                if (!chosen) {
                    // The menu is closed first because its own loop is still running.
                    popup->close();
                    finish();
                    return;
                }
                // Chosen after this tick: the entry runs the render dialog's
                // loop, and a timer does not fire again inside its own tick.
                // Highlighted and taken with Return, as with the keys: a
                // click at a position worked out a tick earlier can land on
                // a neighbouring entry of a menu still being laid out.
                QPointer<QAction> entry(chosen);
                // With the popup as context the call is dropped if the menu is destroyed before it
                // fires; the QPointer covers the case that only the action has gone.
                QTimer::singleShot(0, popup, [popup, entry] {
                    if (!entry)
                        return;
                    popup->setActiveAction(entry);
                    QTest::keyClick(popup, Qt::Key_Return);
                });
                // Set before the entry is taken, so the first tick inside the render dialog's loop
                // already finds step 3.
                m_step = 3;
            }
            break;
        case 3: // the render dialog is up
            if (auto* dialog = qobject_cast<RenderDialog*>(QApplication::activeModalWidget())) {
                fillIn(*dialog);
                m_step = 4;
            }
            break;
        case 4: // rendering, then encoding
            // The renderer can be idle before the failed start of the encoder has been reported.
            // The order without an encoder therefore also waits for its message; otherwise look
            // could run too early and count none.
            if (!renderer.isRendering() && !renderer.isEncoding() && QApplication::activeModalWidget() == nullptr
                && (std::string(m_orders[m_order].name) != "no encoder" || !m_messages.empty())) {
                // Has to come before the next order: look reads the current one, and the AVI, MPEG
                // and "no encoder" orders all leave their frames in the same folder.
                look();
                // The flight goes on after its video; it ends before the next one.
                if (QtCamController* controller = view()->camController())
                    controller->finishMode(true);
                ++m_order;
                m_step = 1;
            }
            break;
        default:
            break;
        }
    }

    // Selects the order's line with a left click and then asks for its context menu. Without the
    // line the scenario is ended; the caller still sets step 2, but the stopped timer no longer
    // acts on it.
    void openMenu()
    {
        auto* app = DidedezEzavazApplication::instance();
        shp::SHPWidget* panel = app->mainWidget()->shapeWidget();
        shp::SHPListView* tree = panel ? panel->listView() : nullptr;
        const QString line = QString::fromUtf8(m_orders[m_order].line);
        QTreeWidgetItem* tour = tree ? findItem(tree, line) : nullptr;
        check(tour != nullptr, "the layer tree has the demo's " + line.toStdString());
        if (!tour) {
            finish();
            return;
        }
        // An item below a collapsed parent has no rectangle on the screen that could be clicked,
        // so the whole chain of parents is opened.
        for (QTreeWidgetItem* up = tour->parent(); up; up = up->parent())
            up->setExpanded(true);
        tree->scrollToItem(tour);
        // Taken after expanding and scrolling, since the rectangle is in viewport coordinates and
        // both of them move it. For the same reason the clicks go to the viewport and not to the
        // tree.
        const QPoint position = tree->visualItemRect(tour).center();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, position);
        // A right click's menu event, posted: its menu runs a loop of its own.
        QApplication::postEvent(tree->viewport(),
            new QContextMenuEvent(QContextMenuEvent::Mouse, position, tree->viewport()->mapToGlobal(position)));
    }

    // Enters one order and confirms it. The widgets are found by their object names, which have to
    // match those in the dialog.
    void fillIn(RenderDialog& dialog)
    {
        const Order& order = m_orders[m_order];
        typeInto(dialog.findChild<QSpinBox*>(QStringLiteral("width_spinbox")), QStringLiteral("320"));
        typeInto(dialog.findChild<QSpinBox*>(QStringLiteral("height_spinbox")), QStringLiteral("240"));
        typeInto(dialog.findChild<QSpinBox*>(QStringLiteral("framerate_spinbox")), QStringLiteral("25"));
        auto* format = dialog.findChild<QComboBox*>(QStringLiteral("format_combobox"));
        format->setFocus();
        // At most one of the two loops does anything. Each key moves the index by one, so going
        // from entry 0 to entry 2 takes two presses of Down. The order's format must be an index
        // the box has, because the loops end only on reaching it.
        while (format->currentIndex() < order.format)
            QTest::keyClick(format, Qt::Key_Down);
        while (format->currentIndex() > order.format)
            QTest::keyClick(format, Qt::Key_Up);
        auto* shapes = dialog.findChild<QCheckBox*>(QStringLiteral("shapesonly_checkbox"));
        // A click toggles, so the box is left alone when it already has the wanted state.
        if (shapes->isChecked() != order.shapesOnly)
            click(shapes);
        typeInto(dialog.findChild<QSpinBox*>(QStringLiteral("from_spinbox")), QStringLiteral("0"));
        typeInto(dialog.findChild<QSpinBox*>(QStringLiteral("to_spinbox")), QString::number(order.seconds));
        // A video's path comes through the "..." button and the file dialog hook. A frame format
        // gets its folder set directly, after the folder has been made.
        if (!order.video.empty()) {
            QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("path_button")), Qt::LeftButton);
        } else {
            std::filesystem::create_directories(order.folder);
            dialog.setFramePath(QString::fromStdString(order.folder));
        }
        check(dialog.framePath().toStdString() == (order.video.empty() ? order.folder : order.video),
            std::string(order.name) + ": the path is taken");
        QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    }

    // Checks what the finished order left behind: first the number of frames, which applies to all
    // orders, then the results that belong to its kind.
    void look()
    {
        const Order& order = m_orders[m_order];
        const std::string name = order.name;
        const QDir frames(QString::fromStdString(
            order.video.empty() ? order.folder : getHomeDataDirectory() + "/flightrendering"));
        // The 25 is the frame rate typed in fillIn. A range from 0 to 2 seconds gives 50 frames
        // and not 51, so the end time gets no frame of its own.
        const int expectedFrames = 25 * order.seconds;
        // Everything named image_ counts, including the image_st_ files. The order without an
        // encoder expects 25 frames where the MPEG order before it left 50, so the check also
        // fails if old frames stay behind.
        const QStringList written = frames.entryList({ QStringLiteral("image_*") }, QDir::Files, QDir::Name);
        check(written.size() == expectedFrames,
            name + ": " + std::to_string(expectedFrames) + " frames, not " + std::to_string(written.size()));
        if (name == "AVI" || name == "MPEG") {
            check(m_messages.empty(), name + ": no message");
            const videoprobe::Stream stream = videoprobe::probe(QString::fromStdString(order.video));
            check(stream.read, name + ": ffprobe reads the video: " + stream.error);
            shellscenario::checkEqual(stream.codec, name == "AVI" ? "mpeg4" : "mpeg1video", name + " codec");
            if (name == "AVI")
                shellscenario::checkEqual(stream.tag, "DIVX", "AVI tag");
            shellscenario::checkEqual(std::to_string(stream.frames), "50", name + " frames");
            shellscenario::checkEqual(std::to_string(stream.width) + "x" + std::to_string(stream.height), "320x240",
                name + " size");
            shellscenario::checkEqual(stream.rate, "25/1", name + " rate");
            // The list is sorted by name, so its first entry has the lowest number. value() gives
            // an empty string for an empty list, which fails the check without reading past the
            // end.
            check(written.value(0) == QStringLiteral("image_00000.jpg"), name + ": numbered from 0");
        } else if (name == "no encoder") {
            check(m_messages.size() == 1, "one message for the missing encoder");
            // front() must not be called on an empty list, so a missing message becomes an empty
            // text that fails the checks below.
            const std::string text = m_messages.empty() ? std::string() : m_messages.front();
            check(text.find("no-such-encoder") != std::string::npos, "the message names the encoder: " + text);
            check(text.find("nicht gestartet") != std::string::npos, "and why: " + text);
            check(text.find("flightrendering") != std::string::npos, "and where the frames stay: " + text);
            check(!QFile::exists(QString::fromStdString(order.video)), "no video is claimed");
        } else {
            check(m_messages.empty(), name + ": no message");
            const QStringList st = frames.entryList({ QStringLiteral("image_st_*.png") }, QDir::Files, QDir::Name);
            check(st.value(0) == QStringLiteral("image_st_000.png"), "shapes-only frames have 3-digit numbers");
            // Sums over all frames: pixels with alpha 255, with alpha 1, and with any other value.
            long marked = 0, other = 0, wrong = 0;
            QImage most;
            // Starts below zero so that the first frame is kept even if it has no marked pixel.
            long mostMarked = -1;
            for (const QString& file : st) {
                const QImage picture(frames.filePath(file));
                check(!picture.isNull() && picture.hasAlphaChannel(), file.toStdString() + " has alpha");
                // The view's size while it renders: the video's.
                check(picture.size() == QSize(320, 240), file.toStdString() + " is at the view's size");
                // One fixed layout with plain alpha, whatever format the PNG was loaded in.
                const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
                long here = 0;
                for (int y = 0; y < argb.height(); ++y)
                    for (int x = 0; x < argb.width(); ++x) {
                        const int alpha = qAlpha(argb.pixel(x, y));
                        if (alpha == 255)
                            ++here;
                        else if (alpha == 1)
                            ++other;
                        else
                            ++wrong;
                    }
                marked += here;
                // Keeps the frame with the most marked pixels as the one to save; among equals the
                // first stays.
                if (here > mostMarked) {
                    mostMarked = here;
                    most = argb;
                }
            }
            // Saved before the totals are checked, so the picture is there to look at when one of
            // them fails.
            testsupport_save(most);
            check(wrong == 0, "alpha is 255 or 1 only, " + std::to_string(wrong) + " other");
            check(marked > 0, "the symbols are marked");
            // Marked pixels must stay below a sixth of all. 100 frames of 320 by 240 have
            // 7,680,000 pixels, so the limit is 1,280,000.
            check(marked * 5 < other, "only the symbols: " + std::to_string(marked) + " of "
                    + std::to_string(marked + other));
        }
    }

    static void testsupport_save(const QImage& picture)
    {
        const std::filesystem::path dir = std::filesystem::path(VELMAROK_TEST_OUTPUT_DIR) / "test-pictures";
        std::filesystem::create_directories(dir);
        picture.save(QString::fromStdString((dir / "PathVideoScene_shapes_only.png").string()));
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_readyTicks = 0;
    int m_step = 0;
    // Index of the current order, also used by the file dialog hook; equal to the number of orders
    // when all are done.
    std::size_t m_order = 0;
    std::vector<Order> m_orders;
    std::vector<std::string> m_messages;
};

// The body of the death test's child process. It prepares the files, runs the program until
// Director closes its window, and ends the process through finish instead of returning.
[[noreturn]] void videoScenario()
{
    prepareScene();
    // Has to be set before the application object exists, because Qt chooses its platform plugin
    // while constructing it.
    if (std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    // startApplication makes the application object itself and returns only after its event loop.
    // A pre-routine runs while that object is being constructed, which is the chance to get a
    // Director and its timer in. It is not deleted and lasts as long as the process.
    qAddPreRoutine([] { new Director; });
    auto [argc, argv] = shellscenario::commandLine({ "demo.tq3d" });
    const int result = startApplication(argc, argv);
    shellscenario::checkEqual(std::to_string(result), "0", "exit code after the main window was closed");
    shellscenario::finish();
}

class PathVideoScene : public ::testing::Test {
protected:
    // In this style the child starts the test binary afresh and runs this test up to the
    // EXPECT_EXIT, instead of continuing from a fork of a process that may already have threads.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(PathVideoScene, TheDemosTourRenderedFromItsMenuBecomesVideosThatFfprobeReads)
{
    // Asked before the child is started, so a machine without the tools skips the test instead of
    // failing it.
    if (!videoprobe::encoderAvailable())
        GTEST_SKIP() << "ffmpeg/ffprobe are not installed (scripts/install-deps installs them)";
    EXPECT_EXIT(videoScenario(), ::testing::ExitedWithCode(0), "");
}

} // namespace pathvideoscene
