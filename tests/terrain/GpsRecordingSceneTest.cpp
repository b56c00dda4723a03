// A live GPS recording in the real program on the demo, as a new user
// makes one: the scene replays a walk that gpsbabel turned into NMEA
// ("COMPORT_FILE"); a right click on "Eigene Touren", "GPS aufzeichnen",
// a name typed in, "Starte Aufnahme" clicked; the track grows on the
// relief (its points on the terrain, drawn where they lie); "Eigenschaften"
// with "RMC" checked shows the newest RMC sentence's lines; "Aufnahme
// anhalten" ends it and the track stays as it was. The pictures are saved
// under the build folder (test-pictures/GpsRecordingScene_*.png).
#include "terrain/live/rtgps/GPSDataToken.h"
#include "terrain/live/rtgps/RtGpsRecordGeoObject.h"
#include "terrain/live/rtgps/RtgpsConnectDialog.h"
#include "terrain/live/rtgps/RtgpsPropertiesDialog.h"
#include "terrain/live/rtgps/RtgpsShapefile.h"
#include "terrain/shell/ApplicationStarter.h"
#include "terrain/shell/DidedezEzavazApplication.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/userobjects/UserGeoObjectManager.h"
#include "terrain/userobjects/UserObjectDialogs.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "tests/terrain/ShellScenario.h"

#include "engine/geo/Datum.h"
#include "engine/geo/UTMInverseTable.h"
#include "engine/heights/HeightQuery.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPWidget.h"
#include "terrain/base/DialogHooks.h"

#define VELMAROK_TESTSUPPORT_WITHOUT_GLEW
#include "tests/GLTestSupport.h"
#include "tests/OwnDisplay.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidgetItem>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace gpsrecordingscene {

using shellscenario::check;

std::string g_root;
// The points lie one second apart, so the walk lasts from 12:42:00 to 12:43:19. The last step also
// uses this number as the limit the stopped track must stay below.
constexpr int kWalkPoints = 80;

// A walk north of the view's centre, west to east over the valley.
GeodCoordd pointOfWalk(int i)
{
    // Dividing by the count less one makes t run from 0 to exactly 1. The easting goes from 597000
    // to 603000; the northing starts at 5204000 and, with the sine's swing of up to 400, ends near
    // 5205888.
    const double t = double(i) / (kWalkPoints - 1);
    GeodCoordd g;
    utmToLatLon(597000.0 + 6000.0 * t, 5204000.0 + 2000.0 * t + 400.0 * std::sin(6.0 * t), 32, false, g);
    return g;
}

// A timeout, a crash and a nonzero exit code all count as failure. The exit status is asked
// besides the code because a crashed process has no meaningful exit code.
bool runGpsbabel(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("gpsbabel"), arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "gpsbabel failed: %s\n", process.readAllStandardError().constData());
        return false;
    }
    return true;
}

// The walk as GPX (3-D fixes), turned by gpsbabel into NMEA sentences
// without GGA (no altitude: the points lie on the relief), ended by CR LF
// as a receiver sends them.
void writeWalk(const std::string& work)
{
    std::ofstream gpx(work + "/walk.gpx");
    gpx << "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"receiver\" "
           "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><name>Walk</name><trkseg>\n";
    for (int i = 0; i < kWalkPoints; ++i) {
        const GeodCoordd g = pointOfWalk(i);
        char line[200];
        // The minute carries over after sixty points: i = 59 gives 12:42:59 and i = 60 gives
        // 12:43:00. The day, 15 November 2011, comes back as "Date 151111" in the properties step,
        // so the two must be changed together.
        std::snprintf(line, sizeof line, "<trkpt lat=\"%.7f\" lon=\"%.7f\"><time>2011-11-15T12:%02d:%02dZ</time>"
                                          "<fix>3d</fix><sat>8</sat><hdop>1.2</hdop></trkpt>\n",
            g.lat, g.lon, 42 + i / 60, i % 60);
        gpx << line;
    }
    gpx << "</trkseg></trk></gpx>\n";
    // Closed here, and not at the end of the function, so that the whole text is on disk before
    // gpsbabel reads it.
    gpx.close();
    check(runGpsbabel({ "-i", "gpx", "-f", QString::fromStdString(work + "/walk.gpx"), "-o",
              "nmea,gpgga=0,gpgsa=0", "-F", QString::fromStdString(work + "/walk.nmea") }),
        "gpsbabel writes the walk as NMEA");
    std::string text = shellscenario::readFile(work + "/walk.nmea");
    // The optional CR in the pattern keeps a line that already ends in CR LF from getting a second
    // CR. The file is then written in binary mode, so that these line ends stay as they are.
    text = std::regex_replace(text, std::regex("\r?\n"), "\r\n");
    std::ofstream(work + "/walk.nmea", std::ios::binary) << text;
    check(text.find("$GPRMC,") != std::string::npos && text.find(",A,") != std::string::npos,
        "the replay file has RMC sentences of valid fixes");
}

// Builds the working folder in the order the tools need: the scene and its height file first, then
// the data made from them, then the walk. The current folder is changed last, which lets
// recordingScenario name the scene simply as demo.tq3d.
void prepareScene()
{
    g_root = shellscenario::freshScenario("gpsrecordingscene");
    // The dialogs of this scenario are clicked in by the scenario itself.
    unsetenv("VELMAROK_ANSWER_DIALOGS");
    const std::string work = g_root + "/work";
    std::string scene = shellscenario::readFile(std::string(VELMAROK_DEMO_DIR) + "/demo.tq3d");
    // The demo's relief and vector layer, without its meshes.
    scene = std::regex_replace(scene,
        std::regex("(^|\\n)(TERRAIN_MESHES|TERRAIN_INSTANCED_MESHES|COMPLEX_MESH/[A-Z_]+(_[0-9]+)?|LODMESH[A-Z_/"
                   "]*(_[0-9]+)?) *=[^\\n]*"),
        "$1");
    // regex_replace leaves the text unchanged when nothing matches. Without this check a demo
    // lacking the section would only show up later, as a menu without the recording entry.
    check(scene.find("\n[AVAILABILITY]\n") != std::string::npos, "the demo has its switches");
    scene = std::regex_replace(
        scene, std::regex("\\n\\[AVAILABILITY\\]\\n"), "\n[AVAILABILITY]\nIMPORT_REALTIME_GPS_FUNCTION = 1\n");
    // The window size and the replay file are put ahead of the demo's text, and thus before its
    // first section header. The stream is a temporary that closes at the end of the statement, so
    // the file is complete when the next steps run.
    std::ofstream(work + "/demo.tq3d") << "WINDOW_WIDTH = 800\nWINDOW_HEIGHT = 600\nCOMPORT_FILE = " << work
                                       << "/walk.nmea\n"
                                       << scene;
    std::filesystem::copy_file(std::string(VELMAROK_DEMO_DIR) + "/demo.tlk", work + "/demo.tlk");
    check(shellscenario::runTool(VELMAROK_MAKEDATASET,
              { "--quiet", "--pixel-size", "100", "--relief", QString::fromStdString(work + "/demo") }),
        "makedataset");
    check(shellscenario::runTool(VELMAROK_MAKEISOFIELD,
              { "--relief", "--pixel-size", "200", QString::fromStdString(work + "/demo-0.iso") }),
        "makeisofield");
    check(shellscenario::runTool(VELMAROK_MAKESHAPES, { "demo", QString::fromStdString(work + "/shapes") }),
        "makeshapes");
    writeWalk(work);
    std::filesystem::current_path(work);
}

// Searches the whole tree depth first with a stack of its own, comparing the first column exactly.
// The entry pushed last is looked at first, so among equal texts the one further down wins at the
// top level. Gives null when there is no match; the tree itself must not be null.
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

// The track's points are white, magenta while the recording is selected.
bool isTrackColour(QColor c)
{
    // Red and blue must be high in both cases and green decides: above 200 is white, below 90 is
    // magenta. A pale pink such as (255, 150, 255) is neither and does not count.
    return c.red() > 200 && c.blue() > 200 && (c.green() > 200 || c.green() < 90);
}

// Steps from inside the program's event loop, one each tick of its timer;
// what opens a menu or a dialog is posted, so that the tick ends first.
class Director : public QObject {
public:
    // The clock starts here, so the time limit in tick covers loading the scene too. The hook
    // takes over the running of dialogs: message boxes are answered with OK without being shown
    // and their texts kept, the three expected dialogs really run, and any other one fails the
    // scenario and is rejected.
    Director()
    {
        m_clock.start();
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start(20);
        dialogHooks().runDialog = [this](QDialog& dialog) {
            if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
                m_messages.push_back(box->text().toStdString());
                std::fprintf(stderr, "message: %s\n", m_messages.back().c_str());
                return int(QMessageBox::Ok);
            }
            if (!qobject_cast<ugo::UserGeoObjectNameInputDialog*>(&dialog)
                && !qobject_cast<rtgps::RtgpsConnectDialog*>(&dialog)
                && !qobject_cast<rtgps::RtgpsPropertiesDialog*>(&dialog)) {
                check(false, "an unexpected dialog opened: " + dialog.windowTitle().toStdString());
                return int(QDialog::Rejected);
            }
            // exec runs an event loop of its own in which the timer goes on ticking. That is how
            // tick can type and click in a dialog while this call has not yet returned.
            return dialog.exec();
        };
    }

private:
    TerrainEngineWidget* view() const
    {
        auto* app = DidedezEzavazApplication::instance();
        return app ? app->engineWidget() : nullptr;
    }

    shp::SHPListView* tree() const
    {
        auto* app = DidedezEzavazApplication::instance();
        shp::SHPWidget* panel = app && app->mainWidget() ? app->mainWidget()->shapeWidget() : nullptr;
        return panel ? panel->listView() : nullptr;
    }

    // Looked up anew by its path on each call instead of being kept, so no pointer outlives the
    // object. Null until the recording exists, or when the object at that path is of another type.
    // The path holds the name typed in step 2.
    rtgps::RtGpsRecordGeoObject* recording() const
    {
        ugo::UserGeoObjectManager* manager = view() ? view()->userObjectManager() : nullptr;
        return manager ? dynamic_cast<rtgps::RtGpsRecordGeoObject*>(manager->findShapeObject("//Eigene Touren/Talfahrt"))
                       : nullptr;
    }

    // The timer is stopped first so that no further step runs while the window closes. Closing it
    // lets startApplication return to recordingScenario, which checks the exit code.
    void finish()
    {
        m_timer.stop();
        auto* app = DidedezEzavazApplication::instance();
        if (app && app->mainWidget())
            app->mainWidget()->close();
    }

    // The view's context must be current before its back buffer is read. The picture is saved for
    // people to look at and also returned, since lookAtTrack compares its pixels.
    QImage picture(const char* name) const
    {
        TerrainEngineWidget* v = view();
        v->makeCurrent();
        const QImage shot = testsupport::readBackBuffer(v->width(), v->height());
        testsupport::savePicture(shot, QStringLiteral("GpsRecordingScene_") + QString::fromLatin1(name));
        return shot;
    }

    // A right click on the entry: selected first, then its menu, posted
    // (the menu runs a loop of its own).
    bool openMenu(const QString& entry)
    {
        shp::SHPListView* list = tree();
        QTreeWidgetItem* item = list ? findItem(list, entry) : nullptr;
        check(item != nullptr, "the layer tree has " + entry.toStdString());
        if (!item)
            return false;
        // An entry below a collapsed parent has no visible rectangle to click in, so the parents
        // are opened and the entry scrolled into view before its position is taken.
        for (QTreeWidgetItem* up = item->parent(); up; up = up->parent())
            up->setExpanded(true);
        list->scrollToItem(item);
        const QPoint position = list->visualItemRect(item).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, position);
        // The event queue owns the posted event and deletes it after delivery, so it must be on
        // the heap and is not deleted here.
        QApplication::postEvent(list->viewport(),
            new QContextMenuEvent(QContextMenuEvent::Mouse, position, list->viewport()->mapToGlobal(position)));
        return true;
    }

    // In the open menu, the entry with the text, taken with Return after
    // this tick; false while no menu is up.
    bool choose(const QString& text)
    {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!popup)
            return false;
        QAction* chosen = nullptr;
        std::string entries;
        for (QAction* action : popup->actions()) {
            entries += action->text().toStdString() + "|";
            if (action->text() == text)
                chosen = action;
        }
        // When the entry is missing, the failure lists all texts of the menu. The menu is then
        // closed and the scenario ended, and true is returned although nothing was chosen; with
        // the timer stopped, the caller's next step no longer runs.
        check(chosen != nullptr, "the menu offers \"" + text.toStdString() + "\": " + entries);
        if (!chosen) {
            popup->close();
            finish();
            return true;
        }
        // The menu or its action may be gone by the time the shot fires. The popup as context
        // cancels the shot when it is deleted, and the guarded pointer covers the action.
        QPointer<QAction> entry(chosen);
        QTimer::singleShot(0, popup, [popup, entry] {
            if (!entry)
                return;
            popup->setActiveAction(entry);
            QTest::keyClick(popup, Qt::Key_Return);
        });
        return true;
    }

    // Gives 0 while there is no recording, so the waiting steps can compare the count without
    // asking first.
    int points() const
    {
        rtgps::RtGpsRecordGeoObject* r = recording();
        return r ? r->track().getNumPoints() : 0;
    }

    // Whether the track's points lie on the relief and show in the track's
    // colour where the picture before the recording had none.
    void lookAtTrack(const QImage& now, const std::string& when)
    {
        // Both the recording and the view are used unchecked, so this may be called only from
        // steps that have already seen points arrive.
        rtgps::RtGpsRecordGeoObject* r = recording();
        TerrainEngineWidget* v = view();
        HeightQuery* heights = v->heightQuery();
        const int n = r->track().getNumPoints();
        int onTerrain = 0, shown = 0;
        for (int i = 0; i < n; ++i) {
            Vector3d g; // (latitude, longitude, height)
            r->track().getGeodeticPoint(g, i);
            // Without a height query the height is NAN, which fails the isfinite test, so the
            // point counts as off the relief instead of passing unnoticed. Otherwise it may differ
            // from the terrain by less than 1.
            const float terrain = heights ? heights->getHeightAt(GeodCoordf(float(g.x), float(g.y)), 0.0f, false) : NAN;
            onTerrain += std::isfinite(terrain) && std::fabs(g.z - terrain) < 1.0;
            const Vector3d p = v->getDatum().toCartesian(GeodCoordd(g.x, g.y), g.z);
            const Vector3f w = v->projectPoint(Vector3f(p));
            // The row is flipped because images count from the top: in a view 600 high, w.y = 0
            // lands on row 599.
            const QPoint at(int(std::lround(w.x)), v->height() - 1 - int(std::lround(w.y)));
            bool here = false;
            // Searches the 5 by 5 pixels around the projected place, which allows for rounding,
            // and stops at the first hit.
            for (int dy = -2; dy <= 2 && !here; ++dy)
                for (int dx = -2; dx <= 2 && !here; ++dx) {
                    const QPoint q = at + QPoint(dx, dy);
                    // The bounds are tested first because a point may project outside the picture,
                    // where no pixel may be read. A pixel that had a track colour before the
                    // recording is not counted, since white may belong to the scene itself.
                    here = now.rect().contains(q) && isTrackColour(now.pixelColor(q))
                        && !isTrackColour(m_before.pixelColor(q));
                }
            shown += here;
        }
        check(onTerrain == n, when + ": every point on the relief: " + std::to_string(onTerrain) + " of "
                + std::to_string(n));
        // Seven in ten is enough, reckoned in integers: of 10 points, 7 shown gives 70 >= 70 and
        // passes, 6 gives 60 and fails. The relief check above allows no exception.
        check(shown * 10 >= n * 7, when + ": the points are drawn where they lie: " + std::to_string(shown) + " of "
                + std::to_string(n));
    }

    void tick()
    {
        // Tested before the readiness guard below, so a scene that never gets ready is reported
        // too.
        if (m_clock.elapsed() > 280000) {
            check(false, "the scenario did not end in time, at step " + std::to_string(m_step));
            finish();
            return;
        }
        auto* app = DidedezEzavazApplication::instance();
        // Ticks before the window is visible and the scene ready do nothing and are not counted.
        // The steps below can therefore use the view without testing it for null.
        if (!app || !app->mainWidget() || !app->mainWidget()->isVisible() || !view() || !view()->isSceneReady())
            return;
        switch (m_step) {
        case 0: // the scene settles
            // 25 ticks of 20 ms give the scene about half a second. The reference picture has to
            // be taken before the menu opens, as it must show neither menu nor track. Step 99 has
            // no case of its own and ends the scenario through default.
            if (++m_readyTicks >= 25) {
                m_before = picture("before");
                m_step = openMenu(QStringLiteral("Eigene Touren")) ? 1 : 99;
            }
            break;
        case 1:
            // While the menu is not up yet, choose returns false and the same step is tried again
            // at the next tick.
            if (choose(QStringLiteral("GPS aufzeichnen")))
                m_step = 2;
            break;
        case 2: // the name of the new recording
            if (auto* dialog = qobject_cast<ugo::UserGeoObjectNameInputDialog*>(QApplication::activeModalWidget())) {
                QLineEdit* edit = dialog->nameEdit();
                edit->setFocus();
                // Selecting everything first makes the typed name replace a suggested one.
                // Otherwise the two could be joined, and recording() would not find the object
                // under its path.
                QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(edit, QStringLiteral("Talfahrt"));
                QTest::keyClick(edit, Qt::Key_Return);
                m_step = 3;
            }
            break;
        case 3: // the connect dialog comes up at once
            if (auto* dialog = qobject_cast<rtgps::RtgpsConnectDialog*>(QApplication::activeModalWidget())) {
                check(recording() != nullptr, "the recording is among the user's objects");
                check(findItem(tree(), QStringLiteral("Talfahrt")) != nullptr, "and in the layer tree");
                testsupport::savePicture(dialog->grab().toImage(), "GpsRecordingScene_connect_dialog");
                QPointer<QPushButton> start(dialog->startButton());
                // The click is posted so that this tick returns, with m_step already at 4, before
                // the dialog reacts to it.
                QTimer::singleShot(0, dialog, [start] {
                    if (start)
                        QTest::mouseClick(start, Qt::LeftButton);
                });
                m_step = 4;
            }
            break;
        case 4: // recording: the first points
            // Waits for the connect dialog to be gone as well as for points. The count seen now is
            // the base for the next step: with 3 points here, growth is accepted from 8 on.
            if (!QApplication::activeModalWidget() && recording() && points() >= 3) {
                check(recording()->dataManager().isRecording(), "the recording runs");
                check(m_messages.empty(), "no message while connecting");
                m_first = points();
                m_step = 5;
            }
            break;
        case 5: // the track grows
            if (points() >= m_first + 5) {
                m_ticks = 0;
                m_step = 6;
            }
            break;
        case 6: // a few frames later, the grown track on the relief
            // Ten ticks, about 200 ms, let the view draw the new points before the picture is
            // compared with their positions.
            if (++m_ticks >= 10) {
                lookAtTrack(picture("growing"), "growing");
                m_step = openMenu(QStringLiteral("Talfahrt")) ? 7 : 99;
            }
            break;
        case 7:
            if (choose(QStringLiteral("Eigenschaften")))
                m_step = 8;
            break;
        case 8: // the properties: RMC checked shows its lines
            if (auto* dialog = qobject_cast<rtgps::RtgpsPropertiesDialog*>(QApplication::activeModalWidget())) {
                QListWidget* list = dialog->sentenceList();
                QListWidgetItem* item = list->item(0);
                // Only a click on the check box itself toggles the row, so the style is asked
                // where it draws that box. The HasCheckIndicator feature must be set, or the style
                // reserves no place for it.
                QStyleOptionViewItem option;
                option.initFrom(list->viewport());
                option.rect = list->visualItemRect(item);
                option.features |= QStyleOptionViewItem::HasCheckIndicator;
                const QRect box = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box.center());
                m_ticks = 0;
                m_step = 9;
            }
            break;
        case 9: // a sentence or two later
            // The ticks are counted only while the dialog is up, as ++m_ticks comes after the
            // pointer test. 60 of them make about 1.2 seconds.
            if (auto* dialog = qobject_cast<rtgps::RtgpsPropertiesDialog*>(QApplication::activeModalWidget());
                dialog && ++m_ticks >= 60) {
                const std::string text = dialog->statusText()->toPlainText().toStdString();
                // rfind with start 0 can match only at the very beginning, so this tests a prefix.
                check(text.rfind("RMC:\nUTC time ", 0) == 0, "the status starts with the RMC lines: " + text);
                // The walk lies north of the equator and east of Greenwich, hence N and E. Each
                // field is searched with its line breaks, so that it must end or begin a line.
                for (const char* field : { "\nStatus A\n", "\nLatitude ", " N\nLongitude ", " E\nGround speed ",
                         "\nDate 151111\n" })
                    check(text.find(field) != std::string::npos, std::string("the RMC lines have ") + field);
                const rtgps::GPSDataToken* newest = recording()->tokenStore().findLastToken("RMC");
                check(newest && text == "RMC:\n" + newest->toString(), "the newest RMC sentence: " + text);
                testsupport::savePicture(dialog->grab().toImage(), "GpsRecordingScene_properties");
                QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
                m_step = 10;
            }
            break;
        case 10:
            // A modal dialog blocks input to the main window, so the right click on the tree has
            // to wait until it has closed.
            if (!QApplication::activeModalWidget())
                m_step = openMenu(QStringLiteral("Talfahrt")) ? 11 : 99;
            break;
        case 11:
            if (choose(QStringLiteral("Aufnahme anhalten")))
                m_step = 12;
            break;
        case 12: // stopped: the track stays as it is
            // The count and the time are taken only once the recording reports its stop, so points
            // that arrive between the menu choice and the stop do no harm.
            if (recording() && !recording()->dataManager().isRecording()) {
                m_stopped = points();
                m_stoppedAt = m_clock.elapsed();
                m_step = 13;
            }
            break;
        case 13:
            // A recording still running would have had 2.5 seconds in which to add points.
            if (m_clock.elapsed() - m_stoppedAt > 2500) {
                check(points() == m_stopped, "no point after the stop: " + std::to_string(m_stopped) + " then "
                        + std::to_string(points()));
                // Without this check an unchanged count would prove nothing: the replay might
                // simply have run out of points.
                check(points() < kWalkPoints, "stopped before the walk's end");
                lookAtTrack(picture("stopped"), "stopped");
                finish();
            }
            break;
        default:
            // Reached through step 99, after openMenu has already reported the missing entry.
            finish();
            break;
        }
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    // The view before the recording, compared pixel by pixel with later pictures, so the view must
    // keep its size throughout.
    QImage m_before;
    int m_readyTicks = 0;
    int m_step = 0;
    // Shared by steps 6 and 9; the step before each sets it back to 0.
    int m_ticks = 0;
    int m_first = 0;
    int m_stopped = 0;
    qint64 m_stoppedAt = 0;
    // Filled by the dialog hook and expected to be still empty when the first points have arrived.
    std::vector<std::string> m_messages;
};

// Runs in the child process of the death test and must end that process itself, as its exit code
// is all the test sees.
[[noreturn]] void recordingScenario()
{
    prepareScene();
    // Qt picks its platform plugin when the application object is made, so the variable has to be
    // set before startApplication.
    if (std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Qt calls this routine while it constructs the application object. The Director's hook and
    // timer are thus in place before the main window can open a dialog.
    qAddPreRoutine([] { new Director; });
    auto [argc, argv] = shellscenario::commandLine({ "demo.tq3d" });
    const int result = startApplication(argc, argv);
    shellscenario::checkEqual(std::to_string(result), "0", "exit code after the main window was closed");
    shellscenario::finish();
}

class GpsRecordingScene : public ::testing::Test {
protected:
    // In this style the child starts the test program afresh instead of going on from a fork, so
    // the scenario does not inherit threads or Qt state from tests run earlier.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    testsupport::OwnDisplay m_display;
};

TEST_F(GpsRecordingScene, ARecordingAddedStartedWatchedAndStoppedInTheDemo)
{
    // Asked in the parent, because a skip inside the child process could not be told from a failed
    // run.
    if (QStandardPaths::findExecutable(QStringLiteral("gpsbabel")).isEmpty())
        GTEST_SKIP() << "gpsbabel is not installed (scripts/install-deps installs it)";
    EXPECT_EXIT(recordingScenario(), ::testing::ExitedWithCode(0), "");
}

} // namespace gpsrecordingscene
