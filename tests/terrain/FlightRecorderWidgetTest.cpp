// The panel "Flugpfade" over an engine widget without GL: its status line
// through recording and replay, the one per-frame hook, a flight opened
// while recording, the file round trip through the file-dialog hook, files
// that cannot be opened, read or written, one replay at a time, and a
// flyer that ends itself handed back only after its update returned.
#include "terrain/analysis/FlightRecorderWidget.h"

#include "engine/geo/Datum.h"
#include "engine/gl/Camera.h"
#include "foundation/Timer.h"
#include "terrain/base/DialogHooks.h"
#include "terrain/base/FileDialogHook.h"
#include "terrain/base/ShortcutRegistry.h"
#include "terrain/navigation/CamPathFlyer.h"
#include "terrain/navigation/FlightClock.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/navigation/RecordedFlight.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "terrain/widget/capture/RenderDialog.h"
#include "terrain/widget/capture/VideoRenderer.h"
#include "tests/config/IniScope.h"
#include "tests/terrain/NavigationTestSupport.h"
#include "engine/render/TerrainEngine.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace flightrecordertest {

namespace {

// The recorded-flight corpus of the file reader's fuzzer.
std::string corpusFile(const char* name)
{
    // The path climbs two levels from the demo folder, so the corpus has to keep its place
    // relative to VELMAROK_DEMO_DIR.
    return std::string(VELMAROK_DEMO_DIR) + "/../../fuzz/corpus/recorded_flight/" + name;
}

// A file that cannot be opened gives an empty string and no error, so a caller that relies on the
// content has to check for that first.
std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A camera 2500 m above the demo's valley (zone 32 north), moved east by
// the given metres and looking north, 20 degrees down.
void placeCamera(Camera& camera, double metres)
{
    const Datum& sphere = Datum::defaultDatum();
    const double latitude = 46.85;
    // At this latitude a degree of longitude is about 76 km long, so 10 m east adds about 0.00013
    // degrees.
    const double longitude = 11.3 + metres / 76000.0;
    Vector3d eye;
    sphere.geodeticToCartesian(latitude, longitude, 2500.0, eye);
    const Vector3d north = sphere.northVector(latitude, longitude);
    const Vector3d up = sphere.upVector(latitude, longitude);
    const double a = 20.0 * M_PI / 180.0;
    // North and up are perpendicular unit vectors, so the mix has length one: about 0.94 of north
    // and 0.34 downwards.
    const Vector3d direction = north * std::cos(a) - up * std::sin(a);
    // The up vector is the view direction turned by 90 degrees in the same vertical plane; the
    // products of sine and cosine cancel in their dot product, so the camera has no roll.
    camera.setLookAt(eye, eye + direction * 1000.0, north * std::sin(a) + up * std::cos(a));
}

// The position as the recorded-flight file keeps it: latitude and longitude
// in single precision on the file's sphere.
Vector3d inFilePrecision(const Vector3d& position)
{
    const Datum& sphere = Datum::defaultDatum();
    double latitude = 0.0, longitude = 0.0, height = 0.0;
    sphere.cartesianToGeodetic(position, latitude, longitude, height);
    Vector3d kept;
    // Near 46.85 degrees neighbouring floats lie about 0.0000038 degrees apart, so rounding moves
    // the latitude by up to some 0.2 m on the ground. The height stays in double precision.
    sphere.geodeticToCartesian(double(float(latitude)), double(float(longitude)), height, kept);
    return kept;
}

// Bases are constructed before members, so whatever ApplicationFirst sets up is there before the
// first widget. The fixture replaces process-wide hooks and holds two clocks; its destructor has
// to give all of them back, or the next test would inherit them.
class FlightRecorder : public testing::Test, navtest::ApplicationFirst {
protected:
    FlightRecorder()
    {
        widget = std::make_unique<TerrainEngineWidget>(nullptr, "MainTerrainEngine");
        // The engine's clock, held by the test.
        widget->engine().initTimer();
        // With the clock paused, the sample times come from the setTime calls in the tests.
        // Starting at 100 instead of zero makes a flight time that was not counted from the start
        // of the recording stand out.
        clock()->pause();
        clock()->setTime(100.0);
        controller = new QtCamController(widget.get(), "camcontroller", widget.get());
        widget->setCamController(controller);
        // This is the mode the tests expect to find again once a replay is over.
        controller->addMode(new navtest::ScriptedMode("NM_POI"));
        controller->setModeByName("NM_POI", false, false);
        panel = std::make_unique<FlightRecorderWidget>(nullptr, widget.get());
        panel->show();
        // Answers each dialog at once with Rejected, so nothing modal blocks the test. Message
        // boxes are kept by their text and other dialogs by object name, which lets a test tell an
        // error message from a render dialog.
        dialogHooks().runDialog = [this](QDialog& dialog) {
            if (auto* box = qobject_cast<QMessageBox*>(&dialog))
                messages.push_back(box->text().toStdString());
            else
                dialogs.push_back(dialog.objectName().toStdString());
            return int(QDialog::Rejected);
        };
    }
    ~FlightRecorder() override
    {
        // The hooks capture the fixture, so they go before anything they could touch is destroyed.
        setFileDialogHook(nullptr);
        dialogHooks().runDialog = nullptr;
        // The panel was built on the engine widget and goes first. Events still queued then run
        // while the widget and its controller exist.
        panel.reset();
        QCoreApplication::processEvents();
        widget.reset();
        // The clock and the flight clock outlive the fixture; left paused or locked, they would
        // stand still for the next test.
        clock()->resume();
        FlightClock::instance().unlock();
        navtest::journal().clear();
    }

    static TimerAPI* clock() { return Engine::timer(); }
    Camera& camera() { return *widget->getCamera(); }
    std::string status() const { return panel->statusLabel()->text().toStdString(); }

    // One drawn frame seen by the recorder: the clock on by a frame, the
    // camera placed, the per-frame signal.
    void frame(double metres)
    {
        // The clock moves before the signal, so the first frame after a start is sampled at 0.04 s
        // and not at zero, the second at 0.08 s.
        clock()->setTime(clock()->getTime() + 0.04);
        placeCamera(camera(), metres);
        widget->cameraUpdated.emit(camera());
    }

    // Records the given number of frames, 10 m apart, from a clean start.
    void record(int frames)
    {
        // Starting empties the flight, so the result holds exactly these frames. Ten frames give
        // the times 0.04 to 0.40 s and the offsets 0 to 90 m.
        panel->startRecording();
        for (int i = 0; i < frames; ++i)
            frame(10.0 * i);
        panel->stopRecording();
    }

    // A path the file dialogs answer with (empty: cancelled).
    void answerFiles(const std::string& path)
    {
        // The path is copied into the hook, which stays in place until the next call or the
        // destructor; several clicks in a row get the same answer. Each question is logged as its
        // kind, caption and filter.
        setFileDialogHook([this, path](FileDialogKind kind, QWidget*, const QString& caption, const QString& filter) {
            fileDialogs.push_back((kind == FileDialogKind::Save ? "save: " : "open: ") + caption.toStdString() + " "
                + filter.toStdString());
            return QString::fromStdString(path);
        });
    }

    // Frames of the running replay at the held flight time.
    void replayAt(float t)
    {
        // The time has to be locked before the update that is to use it. It stays locked until the
        // next call here or the destructor, so further updates see the same instant.
        FlightClock::instance().lockAt(t);
        controller->update();
    }

    // Declared first, it is constructed before the widgets and destroyed after them.
    configtest::IniScope ini;
    std::unique_ptr<TerrainEngineWidget> widget;
    QtCamController* controller = nullptr;
    std::unique_ptr<FlightRecorderWidget> panel;
    std::vector<std::string> messages;
    std::vector<std::string> dialogs;
    std::vector<std::string> fileDialogs;
};

} // namespace

// The steps run on one fixture and each starts from the state the one before it left, so they
// cannot be reordered or run alone.
TEST_F(FlightRecorder, TheStatusLineFollowsRecordingAndReplayInTheirOrder)
{
    // The check for null turns a missing group box into a failed comparison instead of a crash.
    EXPECT_EQ(panel->findChild<QGroupBox*>() ? panel->findChild<QGroupBox*>()->title().toStdString() : "",
        "Flugpfade");
    const struct {
        const char* what;
        std::function<void()> act;
        const char* status;
        const char* mode;
    } steps[] = {
        { "start", [] {}, "Aufnahme deaktiviert", "NM_POI" },
        { "record", [this] { QTest::mouseClick(panel->recordButton(), Qt::LeftButton); }, "Nehme auf...", "NM_POI" },
        { "frames", [this] {
            // Four frames give samples from 0.04 to 0.16 s. The later replay at 0.04 s is
            // therefore inside the flight, and the one at 1.0 s is past its end.
            frame(0.0);
            frame(10.0);
            frame(20.0);
            frame(30.0);
        }, "Nehme auf...", "NM_POI" },
        { "stop", [this] { QTest::mouseClick(panel->stopButton(), Qt::LeftButton); }, "Aufnahme gestoppt", "NM_POI" },
        { "play", [this] { QTest::mouseClick(panel->playButton(), Qt::LeftButton); }, "Aufnahme wird abgespielt",
            "CAM_PATH_FLIGHT" },
        { "replayed frame", [this] { replayAt(0.04f); }, "Aufnahme wird abgespielt", "CAM_PATH_FLIGHT" },
        // Stop ends the recording (already ended) and then the replay.
        { "stop the replay", [this] { QTest::mouseClick(panel->stopButton(), Qt::LeftButton); },
            "Abspielen gestoppt", "NM_POI" },
        { "play again", [this] { QTest::mouseClick(panel->playButton(), Qt::LeftButton); },
            "Aufnahme wird abgespielt", "CAM_PATH_FLIGHT" },
        { "to its end", [this] { replayAt(1.0f); QCoreApplication::processEvents(); }, "Wiedergabe beendet",
            "NM_POI" },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(status(), step.status);
        EXPECT_EQ(controller->currentModeName(), step.mode);
    }
    EXPECT_FALSE(panel->isPlaying());
    EXPECT_EQ(panel->flyer(), nullptr);
    // The replay's mode has to leave both the stack and the controller's list; merely switching
    // back to the former mode would leave a finished flyer behind.
    EXPECT_TRUE(controller->modeStack().empty());
    EXPECT_EQ(controller->findMode("CAM_PATH_FLIGHT"), nullptr);
}

TEST_F(FlightRecorder, RecordingTwiceHooksOnceAndStartsTheFlightAgainAtZero)
{
    // Counted beforehand because the signal may have connections that are not the panel's.
    const std::size_t hooks = widget->cameraUpdated.connectionCount();
    panel->startRecording();
    frame(0.0);
    frame(10.0);
    ASSERT_EQ(panel->flight().count(), 2u);
    EXPECT_FLOAT_EQ(panel->flight().at(1).t, 0.08f);
    // The position has to be stored bit for bit, while the direction may differ by rounding.
    EXPECT_EQ((panel->flight().at(1).position - camera().getPosition()).length(), 0.0);
    EXPECT_NEAR((panel->flight().at(1).direction - camera().getViewDirection()).length(), 0.0, 1e-12);

    // The jump separates the two recordings: measured from the first start, the next sample would
    // lie at 5.08 s instead of zero.
    clock()->setTime(clock()->getTime() + 5.0);
    panel->startRecording();
    // One connection more, not two: a second one would store each frame twice.
    EXPECT_EQ(widget->cameraUpdated.connectionCount(), hooks + 1);
    EXPECT_TRUE(panel->flight().empty());
    // Emitted directly and not through frame(), so that the clock stands where the recording
    // started and the time is exactly zero.
    widget->cameraUpdated.emit(camera());
    ASSERT_EQ(panel->flight().count(), 1u);
    EXPECT_EQ(panel->flight().at(0).t, 0.0f);

    // Stopping unhooks; stopping while idle only says so.
    panel->stopRecording();
    EXPECT_EQ(widget->cameraUpdated.connectionCount(), hooks);
    panel->stopRecording();
    EXPECT_EQ(status(), "Aufnahme gestoppt");
    EXPECT_FALSE(panel->isRecording());
    // The signal still fires after the stop, but the count must stay at one.
    frame(50.0);
    EXPECT_EQ(panel->flight().count(), 1u);
}

// With neither a recording nor a replay running, the text is the one for a stopped recording, not
// the one for a stopped replay.
TEST_F(FlightRecorder, StopWhileIdleSaysTheRecordingStopped)
{
    QTest::mouseClick(panel->stopButton(), Qt::LeftButton);
    EXPECT_EQ(status(), "Aufnahme gestoppt");
    EXPECT_FALSE(panel->isPlaying());
    EXPECT_TRUE(panel->flight().empty());
    EXPECT_EQ(controller->currentModeName(), "NM_POI");
}

TEST_F(FlightRecorder, AFlightOpenedWhileRecordingIsAppendedToFromTheRecordingsStart)
{
    // Loaded here without the panel, as the reference for what the panel has to show after opening
    // the same file.
    std::ifstream file(corpusFile("steady.path"));
    RecordedFlight opened;
    ASSERT_TRUE(loadFlight(opened, file));
    // Two frames are recorded before the file is opened, so only a longer file lets the count tell
    // a replaced flight from an untouched one.
    ASSERT_GT(opened.count(), 2u);

    panel->startRecording();
    frame(0.0);
    frame(10.0); // 0.08 s into the recording
    answerFiles(corpusFile("steady.path"));
    QTest::mouseClick(panel->openButton(), Qt::LeftButton);
    EXPECT_EQ(fileDialogs, (std::vector<std::string> { "open: Flugpfad öffnen Aufgezeichneter Flugpfad (*.path)" }));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(status(), "Nehme auf...") << "opening leaves the status line alone";
    ASSERT_EQ(panel->flight().count(), opened.count());
    frame(20.0);
    ASSERT_EQ(panel->flight().count(), opened.count() + 1);
    // This is the third frame since the start, 3 times 0.04 s. Opening a file neither restarts the
    // recording's time nor continues from the file's last sample.
    EXPECT_FLOAT_EQ(panel->flight().at(opened.count()).t, 0.12f);
    EXPECT_EQ(panel->flight().at(opened.count()).position, camera().getPosition());
    for (std::size_t i = 0; i < opened.count(); ++i)
        EXPECT_EQ(panel->flight().at(i).position, opened.at(i).position) << i;
    EXPECT_TRUE(panel->isRecording());
}

TEST_F(FlightRecorder, ASavedFlightOpensOnItsSamplesWithinAMillimetre)
{
    record(30);
    // A copy is needed because the flight is emptied and replaced further down.
    std::vector<FlightSample> recorded;
    for (std::size_t i = 0; i < panel->flight().count(); ++i)
        recorded.push_back(panel->flight().at(i));
    QTemporaryDir dir;
    const std::string path = QDir(dir.path()).filePath(QStringLiteral("talflug")).toStdString();
    answerFiles(path);
    QTest::mouseClick(panel->saveButton(), Qt::LeftButton);
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_EQ(fileDialogs.back(), "save: Flugpfad speichern Aufgezeichneter Flugpfad (*.path)");
    // The filter's suffix is added to a name given without one.
    const std::string saved = path + ".path";
    ASSERT_TRUE(QFile::exists(QString::fromStdString(saved)));
    ASSERT_EQ(panel->flight().count(), recorded.size()) << "saving leaves the flight as recorded";
    for (std::size_t i = 0; i < recorded.size(); ++i)
        EXPECT_EQ(panel->flight().at(i).position, recorded[i].position);

    // The file holds the flight written, read back and written again.
    std::ostringstream first;
    // The step of 0.04 s matches the spacing of the recorded frames.
    ASSERT_TRUE(saveFlight(panel->flight(), first, 0.04f));
    RecordedFlight reread;
    std::istringstream in(first.str());
    ASSERT_TRUE(loadFlight(reread, in));
    std::ostringstream again;
    ASSERT_TRUE(saveFlight(reread, again, 0.04f));
    // The text is compared with the second writing, so the saved file has to be what one pass
    // through the reader and the writer yields, character for character.
    EXPECT_EQ(readText(saved), again.str());
    RecordedFlight inFile;
    std::istringstream fileIn(readText(saved));
    ASSERT_TRUE(loadFlight(inFile, fileIn));

    answerFiles(saved);
    // Starting and stopping at once empties the flight, so the samples checked below can only come
    // from the file.
    panel->startRecording();
    panel->stopRecording();
    EXPECT_TRUE(panel->flight().empty());
    QTest::mouseClick(panel->openButton(), Qt::LeftButton);
    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(panel->flight().count(), inFile.count());
    // The file may hold up to two samples fewer than were recorded, here at least 28 of 30.
    ASSERT_GE(panel->flight().count(), recorded.size() - 2);
    for (std::size_t i = 0; i < panel->flight().count(); ++i) {
        const FlightSample& back = panel->flight().at(i);
        // The sample recorded at that instant (frames every 0.04 s).
        const FlightSample& original = recorded[i];
        // Pairing by index holds only if both samples belong to the same instant. Frames are 0.04
        // s apart, so a shift by one would miss this tolerance by far and end the test before the
        // positions are compared.
        ASSERT_NEAR(back.t, original.t, 1e-4) << i;
        // The millimetre holds against the position rounded as the file rounds it. Against the
        // recorded position the next check allows half a metre, because single-precision degrees
        // alone can cost about 0.2 m.
        EXPECT_LT((back.position - inFilePrecision(original.position)).length(), 1e-3) << i;
        EXPECT_LT((back.position - original.position).length(), 0.5) << i;
        EXPECT_LT((back.direction - original.direction).length(), 1e-6) << i;
    }
}

TEST_F(FlightRecorder, FilesThatCannotBeOpenedReadOrWrittenAreNamedAndTheFlightStays)
{
    record(6);
    // A reference and not a copy, so the checks below see the panel's current flight after each
    // attempt.
    const RecordedFlight& flight = panel->flight();
    ASSERT_EQ(flight.count(), 6u);
    const Vector3d first = flight.at(0).position;
    QTemporaryDir dir;
    const QDir folder(dir.path());
    const std::string good = readText(corpusFile("steady.path"));
    ASSERT_FALSE(good.empty());
    // Finds where the sixth line starts, the first one after the five header lines, by stepping
    // past five line breaks. The file has to contain them: a failed find plus one would wrap round
    // to zero and start again at the top.
    const std::size_t firstLine = [&] {
        std::size_t at = 0;
        for (int line = 0; line < 5; ++line)
            at = good.find('\n', at) + 1;
        return at;
    }();
    auto write = [&](const char* name, const std::string& text) {
        const std::string path = folder.filePath(QString::fromLatin1(name)).toStdString();
        // The temporary stream is closed at the end of this statement, so the file is complete on
        // disk before its path is returned.
        std::ofstream(path) << text;
        return path;
    };
    // The first line's angle is no number.
    std::string badLine = good;
    badLine.insert(firstLine, "x");
    const struct {
        const char* what;
        std::string path;
        const char* why;
    } cases[] = {
        { "missing", folder.filePath(QStringLiteral("fehlt.path")).toStdString(), "nicht geöffnet" },
        { "a folder", dir.path().toStdString(), "nicht gelesen" },
        { "empty", write("leer.path", ""), "the header cannot be read" },
        { "cut in its header", write("kopf.path", good.substr(0, good.find('\n') + 3)), "the header cannot be read" },
        { "cut in a line", write("kurz.path", good.substr(0, firstLine + 30)), "line 1 of" },
        { "lines missing", write("fehlend.path", good.substr(0, good.find('\n', firstLine) + 1)), "line 2 of" },
        { "a bad line", write("zeile.path", badLine), "line 1 of" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case so that the count below proves exactly one message for this file.
        messages.clear();
        answerFiles(c.path);
        QTest::mouseClick(panel->openButton(), Qt::LeftButton);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find(c.path), std::string::npos) << messages[0];
        EXPECT_NE(messages[0].find(c.why), std::string::npos) << messages[0];
        ASSERT_EQ(flight.count(), 6u);
        // An unchanged count and first position show that a failed read did not partly overwrite
        // the flight in memory.
        EXPECT_EQ(flight.at(0).position, first);
    }

    // Saving into a folder that does not exist, or over a folder.
    const struct {
        const char* what;
        std::string path;
    } targets[] = {
        { "no such folder", folder.filePath(QStringLiteral("nirgends/flug.path")).toStdString() },
        { "a folder", dir.path().toStdString() + "/ordner.path" },
    };
    // Makes a folder under the very name the flight is to be saved as. The name already ends in
    // the filter's suffix, so no other name comes of it.
    QDir().mkpath(QString::fromStdString(targets[1].path));
    for (const auto& t : targets) {
        SCOPED_TRACE(t.what);
        messages.clear();
        answerFiles(t.path);
        QTest::mouseClick(panel->saveButton(), Qt::LeftButton);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find(t.path), std::string::npos) << messages[0];
        EXPECT_NE(messages[0].find("nicht geschrieben"), std::string::npos) << messages[0];
        EXPECT_EQ(flight.count(), 6u);
    }
    EXPECT_FALSE(QFile::exists(QString::fromStdString(targets[0].path)));

    // A flight of one frame gives no file: said, and the old file stays.
    const std::string kept = write("alt.path", good);
    panel->startRecording();
    frame(0.0);
    panel->stopRecording();
    messages.clear();
    answerFiles(kept);
    QTest::mouseClick(panel->saveButton(), Qt::LeftButton);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(kept), std::string::npos) << messages[0];
    EXPECT_EQ(readText(kept), good);
    EXPECT_EQ(panel->flight().count(), 1u);

    // An empty flight saves nothing and asks nothing; a cancelled dialog
    // changes nothing.
    panel->startRecording();
    panel->stopRecording();
    messages.clear();
    // The file hook from the step before is still set, so a dialog opened by mistake would be
    // logged here.
    fileDialogs.clear();
    QTest::mouseClick(panel->saveButton(), Qt::LeftButton);
    QTest::mouseClick(panel->renderButton(), Qt::LeftButton);
    EXPECT_TRUE(fileDialogs.empty());
    EXPECT_TRUE(dialogs.empty());
    EXPECT_TRUE(messages.empty());
    record(6);
    answerFiles("");
    QTest::mouseClick(panel->openButton(), Qt::LeftButton);
    QTest::mouseClick(panel->saveButton(), Qt::LeftButton);
    // Both buttons did ask; it is the empty answer that ends each action without a message.
    EXPECT_EQ(fileDialogs.size(), 2u);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(panel->flight().count(), 6u);
}

TEST_F(FlightRecorder, PlayAltPAndRenderDuringAReplayAreIgnored)
{
    record(10);
    int renderDialogs = 0;
    // Replaces the fixture's hook and counts render dialogs only. It refers to a local variable of
    // this test; the destructor clears the hook before it destroys the panel.
    dialogHooks().runDialog = [&](QDialog& dialog) {
        renderDialogs += qobject_cast<RenderDialog*>(&dialog) != nullptr;
        return int(QDialog::Rejected);
    };
    // Alt+P in the view starts the replay through the shortcut table.
    ASSERT_EQ(ShortcutRegistry::instance().idFor(QKeySequence(Qt::ALT | Qt::Key_P)), int(gui::MF_PLAY_FLIGHT));
    QKeyEvent altP(QEvent::KeyPress, Qt::Key_P, Qt::AltModifier, QStringLiteral("p"));
    // sendEvent delivers the key before it returns, so the result can be checked at once.
    QApplication::sendEvent(widget.get(), &altP);
    ASSERT_TRUE(panel->isPlaying());
    CamPathFlyer* flyer = panel->flyer();
    ASSERT_NE(flyer, nullptr);
    EXPECT_EQ(controller->currentMode(), flyer);
    // Counted with the flyer already added, so a second flyer would raise the number.
    const std::size_t modes = controller->modes().size();

    // Tries the ways in that a running replay has to ignore: the play button, the shortcut, the
    // menu function and the render button.
    QTest::mouseClick(panel->playButton(), Qt::LeftButton);
    QApplication::sendEvent(widget.get(), &altP);
    panel->executeMenuFunction(gui::MF_PLAY_FLIGHT);
    QTest::mouseClick(panel->renderButton(), Qt::LeftButton);
    EXPECT_EQ(renderDialogs, 0);
    EXPECT_EQ(panel->flyer(), flyer);
    EXPECT_EQ(controller->currentMode(), flyer);
    EXPECT_EQ(controller->modes().size(), modes);
    // The stack holds just the interrupted mode. A replay started inside the replay would have
    // pushed another one, and the end would no longer lead straight back to the first mode.
    EXPECT_EQ(controller->modeStack().size(), 1u);
    EXPECT_EQ(status(), "Aufnahme wird abgespielt");
    // Another function of the table is not the panel's.
    panel->executeMenuFunction(gui::MF_FULLSCREEN);
    EXPECT_EQ(controller->currentMode(), flyer);

    // After the end the panel plays again.
    replayAt(5.0f);
    QCoreApplication::processEvents();
    EXPECT_EQ(controller->currentModeName(), "NM_POI");
    QApplication::sendEvent(widget.get(), &altP);
    EXPECT_TRUE(panel->isPlaying());
    EXPECT_NE(panel->flyer(), nullptr);
    EXPECT_EQ(controller->currentMode(), panel->flyer());
    QTest::mouseClick(panel->renderButton(), Qt::LeftButton);
    EXPECT_EQ(renderDialogs, 0);
}

TEST_F(FlightRecorder, TheFlyerThatEndsIsHandedBackAfterItsUpdateReturned)
{
    record(10);
    panel->playFlight();
    // A QPointer becomes null when its object is deleted, which is how this test sees when the
    // flyer really goes.
    QPointer<CamPathFlyer> flyer = panel->flyer();
    ASSERT_TRUE(flyer);
    int ends = 0;
    // Connected to this first flyer only, so the later replays in this test do not add to the
    // count.
    QObject::connect(flyer.data(), &CamPathFlyer::flightFinished, [&] {
        ++ends;
        // Inside the flyer's update: it is still the current mode.
        EXPECT_EQ(controller->currentMode(), flyer.data());
    });
    // Still inside the flight, which ends at 0.40 s.
    replayAt(0.2f);
    EXPECT_EQ(ends, 0);
    replayAt(10.0f);
    EXPECT_EQ(ends, 1);
    // The update has returned; the flyer waits for the event loop.
    EXPECT_TRUE(flyer);
    // The panel already reports the end although the flyer still exists and waits to be released.
    EXPECT_FALSE(panel->isPlaying());
    EXPECT_EQ(status(), "Wiedergabe beendet");
    // A frame before the release finds it ended without a second end.
    replayAt(10.04f);
    EXPECT_EQ(ends, 1);
    // Runs the queued release: the flyer is deleted, its mode is taken off the stack and the
    // former mode returns.
    QCoreApplication::processEvents();
    EXPECT_FALSE(flyer);
    EXPECT_EQ(controller->currentModeName(), "NM_POI");
    EXPECT_TRUE(controller->modeStack().empty());

    // Played again before the queued release ran: the ended flyer goes
    // first, and one flyer runs.
    panel->playFlight();
    flyer = panel->flyer();
    replayAt(10.0f);
    EXPECT_TRUE(flyer);
    // Here the ended flyer is deleted within the call, without the event loop, so two flyers never
    // exist side by side in the controller.
    panel->playFlight();
    EXPECT_FALSE(flyer);
    EXPECT_TRUE(panel->isPlaying());
    ASSERT_NE(panel->flyer(), nullptr);
    EXPECT_EQ(controller->currentMode(), panel->flyer());
    EXPECT_EQ(controller->modeStack().size(), 1u);
    // A release that simply ended whichever flyer is current would stop the new replay here.
    QCoreApplication::processEvents();
    EXPECT_EQ(controller->currentMode(), panel->flyer()) << "the queued release leaves the new replay alone";

    // Input that ends the replay in the controller: the panel is idle again.
    controller->finishMode(true);
    EXPECT_FALSE(panel->isPlaying());
    EXPECT_EQ(panel->flyer(), nullptr);
    EXPECT_EQ(status(), "Abspielen gestoppt");
}

} // namespace flightrecordertest
