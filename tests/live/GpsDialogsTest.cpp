// The connect and properties dialogs of a GPS recording, clicked and typed
// into on a display of the test's own: the remembered port and baud rate
// come preselected; a missing port, a port in use and a port that sends
// nothing are each told in their own words while the dialog stays open; a
// pseudo-terminal pair as the port connects and its sentences arrive; the
// properties list the newest sentences of the checked types, follow new
// ones, and keep the point limit on "OK" only.

#include "tests/live/GpsTestSupport.h"

#include "terrain/base/DialogHooks.h"
#include "terrain/live/rtgps/ComPortDataAccess.h"
#include "terrain/live/rtgps/GPSDataToken.h"
#include "terrain/live/rtgps/RtGpsRecordGeoObject.h"
#include "terrain/live/rtgps/RtgpsConnectDialog.h"
#include "terrain/live/rtgps/RtgpsPropertiesDialog.h"
#include "terrain/live/rtgps/RtgpsRecordingSupport.h"
#include "terrain/userobjects/GpsLayerMaker.h"
#include "terrain/userobjects/UserGeoObjectManager.h"
#include "terrain/userobjects/UserObjectDialogs.h"
#include "terrain/userobjects/UserGroup.h"

#include "shapelib/SHPListView.h"
#include "shapelib/SHPWidget.h"

#include "tests/OwnDisplay.h"
#include "tests/QtTestApplication.h"
#include "tests/config/IniScope.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QTemporaryDir>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSerialPortInfo>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace rtgps;

namespace gpsdialogs {

const std::string kRmc = "$GPRMC,124242.031,A,4630.0424,N,01130.0615,E,35.94,045.00,151111,,*3E\r\n";
const std::string kVtg = gpstest::sentence("GPVTG,054.7,T,034.4,M,005.5,N,010.2,K");

// A pseudo-terminal pair; a writer thread sends the text to the master
// every 100 ms while it runs.
struct PseudoTerminal {
    PseudoTerminal()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
            ADD_FAILURE() << "no pseudo-terminal";
            return;
        }
        if (const char* name = ::ptsname(master))
            slave = name;
    }
    ~PseudoTerminal()
    {
        stopSending();
        if (master >= 0)
            ::close(master);
    }
    void startSending(const std::string& text)
    {
        sending = true;
        writer = std::thread([this, text] {
            while (sending) {
                (void)!::write(master, text.data(), text.size());
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    void stopSending()
    {
        sending = false;
        if (writer.joinable())
            writer.join();
    }
    int master = -1;
    std::string slave;
    std::atomic<bool> sending { false };
    std::thread writer;
};

struct Seen {
    QString title, text;
};

// One test's recording and the boxes its dialogs showed (each answered
// with its OK button).
class DialogScenario {
public:
    DialogScenario()
    {
        if (std::getenv("DISPLAY"))
            setenv("QT_QPA_PLATFORM", "xcb", 1);
        testsupport::qtApplication();
        dialogHooks().runDialog = [this](QDialog& dialog) {
            Seen seen { dialog.windowTitle(), QString() };
            if (auto* box = qobject_cast<QMessageBox*>(&dialog))
                seen.text = box->text();
            else
                ADD_FAILURE() << "an unexpected dialog " << dialog.metaObject()->className();
            boxes.push_back(seen);
            return int(QMessageBox::Ok);
        };
        recording = new RtGpsRecordGeoObject(&root, &layer, nullptr);
        root.addObject(recording, L"Heute", true);
    }

    template <typename Dialog>
    void show(Dialog& dialog)
    {
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    }

    // Types the port into the port box, replacing its text.
    static void typePort(RtgpsConnectDialog& dialog, const std::string& port)
    {
        QLineEdit* edit = dialog.portBox()->lineEdit();
        ASSERT_NE(edit, nullptr);
        QTest::mouseDClick(edit, Qt::LeftButton);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, QString::fromStdString(port));
        ASSERT_EQ(dialog.portBox()->currentText().toStdString(), port);
    }

    // Chooses the baud rate with the keyboard, from the first item down.
    static void chooseBaud(RtgpsConnectDialog& dialog, const QString& rate)
    {
        QComboBox* box = dialog.baudBox();
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Home);
        for (int i = 0; i < box->count() && box->currentText() != rate; ++i)
            QTest::keyClick(box, Qt::Key_Down);
        ASSERT_EQ(box->currentText(), rate);
    }

    // Near the left end: a radio button or check box takes clicks on its
    // mark and text only, not on the rest of its row.
    static void click(QAbstractButton* button)
    {
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(std::min(8, button->width() / 2), button->height() / 2));
    }

    // Clicks the check box of the list's item.
    static void clickCheck(QListWidget* list, int row)
    {
        QListWidgetItem* item = list->item(row);
        QStyleOptionViewItem option;
        option.initFrom(list->viewport());
        option.rect = list->visualItemRect(item);
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        const QRect box = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
        const Qt::CheckState before = item->checkState();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box.center());
        ASSERT_NE(item->checkState(), before) << row;
    }

    configtest::IniScope ini;
    RtgpsShapefile layer { nullptr, nullptr };
    ugo::UserGroup root { L"Eigene Touren", nullptr, nullptr };
    RtGpsRecordGeoObject* recording = nullptr;
    std::vector<Seen> boxes;
};

// Runs a test's body in the death test's child and ends the child: each
// failure is written to its error output, which the parent shows, and the
// exit code is 1 when there was one.
[[noreturn]] void runInChild(const std::function<void()>& body)
{
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
        body();
    }
    int failures = 0;
    for (int i = 0; i < results.size(); ++i) {
        const ::testing::TestPartResult& result = results.GetTestPartResult(i);
        if (!result.failed())
            continue;
        ++failures;
        std::fprintf(stderr, "%s:%d: %s\n", result.file_name() ? result.file_name() : "?", result.line_number(),
            result.message());
    }
    std::fflush(nullptr);
    std::_Exit(failures > 0 || ::testing::Test::HasFailure() ? 1 : 0);
}

// Clicks on a display of the test's own: each test runs in a child process,
// which makes its application on that display.
class GpsDialogs : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    testsupport::OwnDisplay m_display;
};

#define GPS_DIALOG_TEST(name)                                                                                          \
    struct name##Body : DialogScenario {                                                                               \
        void run();                                                                                                    \
    };                                                                                                                 \
    TEST_F(GpsDialogs, name)                                                                                           \
    {                                                                                                                  \
        EXPECT_EXIT(runInChild([] {                                                                                    \
            name##Body body;                                                                                           \
            body.run();                                                                                                \
        }),                                                                                                            \
            ::testing::ExitedWithCode(0), "");                                                                         \
    }                                                                                                                  \
    void name##Body::run()

GPS_DIALOG_TEST(TheRememberedPortComesFirstWithItsBaudRate)
{
    // A new recording: the system's ports, the first baud rate.
    {
        RtgpsConnectDialog dialog(nullptr, recording);
        QStringList system;
        for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
            system << info.systemLocation();
        QStringList items;
        for (int i = 0; i < dialog.portBox()->count(); ++i)
            items << dialog.portBox()->itemText(i);
        EXPECT_EQ(items, system);
        QStringList rates;
        for (int i = 0; i < dialog.baudBox()->count(); ++i)
            rates << dialog.baudBox()->itemText(i);
        EXPECT_EQ(rates.join(','), QStringLiteral("4800,9600,14400,19200,38400,57600,115200"));
        EXPECT_EQ(dialog.baudBox()->currentText(), QStringLiteral("4800"));
        EXPECT_FALSE(dialog.baudBox()->isEditable());
        EXPECT_EQ(dialog.startButton()->text(), QStringLiteral("Starte Aufnahme"));
        EXPECT_EQ(dialog.cancelButton()->text(), QStringLiteral("Abbrechen"));
    }
    // Connected before to a port the system does not list, at 38400.
    recording->setConnection("/dev/ttyGPS4", 38400);
    RtgpsConnectDialog dialog(nullptr, recording);
    ASSERT_NO_FATAL_FAILURE(show(dialog));
    EXPECT_EQ(dialog.portBox()->itemText(0), QStringLiteral("/dev/ttyGPS4"));
    EXPECT_EQ(dialog.portBox()->currentText(), QStringLiteral("/dev/ttyGPS4"));
    EXPECT_EQ(dialog.baudBox()->currentText(), QStringLiteral("38400"));
    // "Abbrechen" closes it without trying anything.
    click(dialog.cancelButton());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), int(QDialog::Rejected));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(recording->dataManager().reader(), nullptr);
}

// A missing port: result 1's box, the dialog stays; then the
// pseudo-terminal: the recording starts, the dialog closes, tokens arrive.
GPS_DIALOG_TEST(AMissingPortIsToldThenAPseudoTerminalConnects)
{
    PseudoTerminal pty;
    ASSERT_FALSE(pty.slave.empty());
    RtgpsConnectDialog dialog(nullptr, recording);
    ASSERT_NO_FATAL_FAILURE(show(dialog));
    ASSERT_NO_FATAL_FAILURE(typePort(dialog, "/dev/no-such-gps-port"));
    click(dialog.startButton());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Fehler beim Verbinden mit dem GPS-Empfänger"));
    EXPECT_EQ(boxes[0].text,
        QStringLiteral("Der angegebene Anschluss ist nicht vorhanden oder das Gerät kann nicht geöffnet werden."));
    EXPECT_TRUE(dialog.isVisible()) << "stays open for another try";
    EXPECT_FALSE(recording->dataManager().isRecording());
    EXPECT_TRUE(recording->getPortName().empty());

    pty.startSending(kRmc + kVtg);
    ASSERT_NO_FATAL_FAILURE(typePort(dialog, pty.slave));
    ASSERT_NO_FATAL_FAILURE(chooseBaud(dialog, QStringLiteral("38400")));
    click(dialog.startButton());
    EXPECT_EQ(boxes.size(), 1u) << (boxes.size() > 1 ? boxes.back().text.toStdString() : std::string());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
    EXPECT_TRUE(recording->dataManager().isRecording());
    EXPECT_EQ(recording->getPortName(), pty.slave);
    EXPECT_EQ(recording->getBaudRate(), 38400);
    // The receiver's sentences become tokens and the RMC fixes points.
    ASSERT_TRUE(QTest::qWaitFor([&] { return recording->track().points().size() >= 3; }, 15000));
    const GPSDataToken* fix = recording->tokenStore().findLastToken("RMC");
    ASSERT_NE(fix, nullptr);
    EXPECT_EQ(fix->getValue("Latitude"), "46.5007066667");
    EXPECT_NE(recording->tokenStore().findLastToken("VTG"), nullptr);
    recording->dataManager().disconnectGPS();
    pty.stopSending();
}

// A port another recording reads: result 3 in its own words.
GPS_DIALOG_TEST(APortInUseIsToldInItsOwnWords)
{
    PseudoTerminal pty;
    ASSERT_FALSE(pty.slave.empty());
    pty.startSending(kRmc);
    auto* other = new RtGpsRecordGeoObject(&root, &layer, nullptr);
    root.addObject(other, L"Andere", true);
    ASSERT_EQ(other->dataManager().testConnection(pty.slave, 4800), 0);
    ASSERT_EQ(other->dataManager().startRecording(pty.slave, 4800), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return other->tokenStore().size() > 0; }, 15000));

    RtgpsConnectDialog dialog(nullptr, recording);
    ASSERT_NO_FATAL_FAILURE(show(dialog));
    ASSERT_NO_FATAL_FAILURE(typePort(dialog, pty.slave));
    click(dialog.startButton());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Fehler beim Verbinden mit dem GPS-Empfänger"));
    EXPECT_EQ(boxes[0].text,
        QStringLiteral("Der Anschluss ist vorhanden, kann aber nicht geöffnet werden. Möglicherweise wird er gerade "
                       "von einem anderen Programm verwendet."));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(recording->dataManager().isRecording());
    EXPECT_TRUE(other->dataManager().isRecording()) << "the other recording goes on";
    other->dataManager().disconnectGPS();
    pty.stopSending();
}

// A source whose check succeeds but whose opening for reading fails.
class CheckOnlySource : public ComPortDataAccess {
public:
    int open(const std::string&, int, bool testOnly) override { return testOnly ? 0 : 2; }
    void cancelRead() override { }
    std::string read() override { return std::string(); }
    void close() override { }
};

// The check passes but the port cannot be opened for reading: told, and
// the dialog stays open with nothing running.
GPS_DIALOG_TEST(AFailedOpeningForReadingIsToldAndTheDialogStays)
{
    RtGPSDataManager::setReaderMaker(
        [](const std::string& port) { return new ComportReaderQt(port, new CheckOnlySource); });
    RtgpsConnectDialog dialog(nullptr, recording);
    ASSERT_NO_FATAL_FAILURE(show(dialog));
    ASSERT_NO_FATAL_FAILURE(typePort(dialog, "/dev/ttyGPS"));
    click(dialog.startButton());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Die Konfiguration des Empfängers konnte nicht vorgenommen werden."));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(recording->dataManager().isRecording());
    EXPECT_EQ(recording->dataManager().reader(), nullptr);
    EXPECT_TRUE(recording->getPortName().empty()) << "no connection is remembered";
    RtGPSDataManager::setReaderMaker(nullptr);
}

// A port that opens but sends nothing: the dialog says so, stays open and
// leaves the port free.
GPS_DIALOG_TEST(APortThatSendsNothingIsToldAndReleased)
{
    PseudoTerminal pty;
    ASSERT_FALSE(pty.slave.empty());
    RtgpsConnectDialog dialog(nullptr, recording);
    dialog.setDataWait(1500);
    ASSERT_NO_FATAL_FAILURE(show(dialog));
    ASSERT_NO_FATAL_FAILURE(typePort(dialog, pty.slave));
    click(dialog.startButton());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
        QStringLiteral("Der Anschluss wurde geöffnet, aber vom GPS-Empfänger kommen keine Daten. Bitte prüfen Sie, "
                       "ob der Empfänger eingeschaltet ist und die Baudrate stimmt."));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.startButton()->isEnabled());
    EXPECT_FALSE(recording->dataManager().isRecording());
    EXPECT_EQ(recording->dataManager().reader(), nullptr);
    EXPECT_TRUE(recording->getPortName().empty());
    RtGpsRecordGeoObject probe(nullptr, nullptr, nullptr);
    EXPECT_EQ(probe.dataManager().testConnection(pty.slave, 4800), 0) << "the port is free again";

    // Cancelled while waiting: the attempt ends and the dialog closes.
    QTimer::singleShot(200, &dialog, [&] { click(dialog.cancelButton()); });
    click(dialog.startButton());
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), int(QDialog::Rejected));
    EXPECT_FALSE(recording->dataManager().isRecording());
}

GPS_DIALOG_TEST(ThePropertiesShowTheCheckedSentencesAndFollowNewOnes)
{
    RtGPSDataManager& manager = recording->dataManager();
    manager.receiveData(kRmc + kVtg + gpstest::sentence("GPGGA,124243.000,4630.0500,N,01130.0700,E,1,08,1.2,1545.4,M,47.1,M,,"));
    RtgpsPropertiesDialog dialog(nullptr, recording);
    ASSERT_NO_FATAL_FAILURE(show(dialog));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Eigenschaften"));
    QListWidget* list = dialog.sentenceList();
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("RMC"));
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("GGA"));
    EXPECT_EQ(list->item(2)->text(), QStringLiteral("VTG"));
    EXPECT_TRUE(dialog.statusText()->toPlainText().isEmpty()) << "nothing checked: empty";

    ASSERT_NO_FATAL_FAILURE(clickCheck(list, 0));
    ASSERT_NO_FATAL_FAILURE(clickCheck(list, 2));
    const std::string rmcLines = recording->tokenStore().findLastToken("RMC")->toString();
    const std::string vtgLines = recording->tokenStore().findLastToken("VTG")->toString();
    EXPECT_EQ(dialog.statusText()->toPlainText().toStdString(), "RMC:\n" + rmcLines + "VTG:\n" + vtgLines);
    EXPECT_NE(rmcLines.find("Latitude 46.5007066667 N\n"), std::string::npos) << rmcLines;
    EXPECT_EQ(vtgLines,
        "Track Degrees 034.4 Magnetic\nTrack Degrees 054.7 True\nSpeed 010.2 Kilometers per hour\nSpeed 005.5 "
        "Knots\n");

    // A new sentence while the dialog is open: the newest fix shows.
    manager.receiveData(gpstest::sentence("GPRMC,124244.000,A,4631.0000,S,01130.0615,W,1.0,090.0,151111,,"));
    EXPECT_NE(dialog.statusText()->toPlainText().indexOf(QStringLiteral("Latitude 46.5166666667 S")), -1)
        << dialog.statusText()->toPlainText().toStdString();
    EXPECT_NE(dialog.statusText()->toPlainText().indexOf(QStringLiteral("Longitude 11.501025 W")), -1);

    // Unchecked again: only VTG is left.
    ASSERT_NO_FATAL_FAILURE(clickCheck(list, 0));
    EXPECT_TRUE(dialog.statusText()->toPlainText().startsWith(QStringLiteral("VTG:\n")));
    click(dialog.cancelButton());
    EXPECT_FALSE(dialog.isVisible());
}

GPS_DIALOG_TEST(ThePointLimitIsKeptOnOkOnly)
{
    recording->setPointLimit(250);
    {
        RtgpsPropertiesDialog dialog(nullptr, recording);
        ASSERT_NO_FATAL_FAILURE(show(dialog));
        EXPECT_TRUE(dialog.lastPointsButton()->isChecked());
        EXPECT_EQ(dialog.lastPointsButton()->text(), QStringLiteral("Die letzten "));
        EXPECT_EQ(dialog.pointCount()->value(), 250);
        EXPECT_FALSE(dialog.allPointsButton()->isChecked());
        EXPECT_FALSE(dialog.lineBox()->isChecked());
        click(dialog.allPointsButton());
        EXPECT_FALSE(dialog.lastPointsButton()->isChecked());
        click(dialog.cancelButton());
        EXPECT_EQ(recording->getPointLimit(), 250) << "Abbrechen keeps the limit";
    }
    {
        RtgpsPropertiesDialog dialog(nullptr, recording);
        ASSERT_NO_FATAL_FAILURE(show(dialog));
        EXPECT_EQ(dialog.okButton()->text(), QStringLiteral("OK"));
        click(dialog.allPointsButton());
        click(dialog.okButton());
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(recording->getPointLimit(), -1);
    }
    {
        // All points at first; the last 40 typed in and kept.
        RtgpsPropertiesDialog dialog(nullptr, recording);
        ASSERT_NO_FATAL_FAILURE(show(dialog));
        EXPECT_TRUE(dialog.allPointsButton()->isChecked());
        click(dialog.lastPointsButton());
        dialog.pointCount()->setFocus();
        dialog.pointCount()->selectAll();
        QTest::keyClicks(dialog.pointCount(), QStringLiteral("40"));
        click(dialog.okButton());
        EXPECT_EQ(recording->getPointLimit(), 40);
    }
}

// Through the user objects' commands, as the layer tree's menus call them:
// "GPS aufzeichnen" asks for the name and opens the connect dialog at once,
// where a missing port is told; the recording shows in the tree; the
// user's other objects and their saved file are untouched by all of it,
// also when the recording is deleted again.
GPS_DIALOG_TEST(TheCommandsLeaveTheUsersOtherObjectsAlone)
{
    QTemporaryDir folder;
    QDir(folder.path()).mkpath(QStringLiteral("html"));
    ugo::setGpsLayerMaker([](shp::SHPShapefileRenderer* renderer, const OGRSpatialReference* reference) {
        return std::unique_ptr<shp::SHPShapefile>(new RtgpsShapefile(renderer, reference));
    });
    installGpsRecordingSupport();
    ugo::UserGeoObjectManager manager(folder.path().toStdString(), "userdata", "Eigene Touren", "", false, nullptr);
    ASSERT_NE(manager.userShapefile(ugo::UserGeoObjectManager::GpsSlot), nullptr);
    ASSERT_NE(manager.root()->createObject(ugo::UserObject::LabelPOIKind, L"Gipfel"), nullptr);
    ASSERT_TRUE(manager.saveUserShapefiles());
    const QString points = QString::fromStdString(manager.userFileName(ugo::UserGeoObjectManager::PointSlot));
    QFile pointFile(points);
    ASSERT_TRUE(pointFile.open(QIODevice::ReadOnly));
    const QByteArray savedPoints = pointFile.readAll();
    pointFile.close();

    shp::SHPListView list;
    shp::SHPWidget panel(&list);
    ugo::UserGeoObjectManagerUIAdapter adapter(&manager, nullptr, nullptr);
    adapter.attachToListView(&panel);
    QTreeWidgetItem* top = shp::findListItem(&list, QStringLiteral("//Eigene Touren"));
    ASSERT_NE(top, nullptr);
    list.setCurrentItem(top);
    top->setSelected(true);

    std::vector<QString> opened;
    dialogHooks().runDialog = [&](QDialog& dialog) {
        opened.push_back(QString::fromLatin1(dialog.metaObject()->className()));
        if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
            boxes.push_back({ box->windowTitle(), box->text() });
            return int(box->standardButtons() & QMessageBox::Yes ? QMessageBox::Yes : QMessageBox::Ok);
        }
        if (auto* name = qobject_cast<ugo::UserGeoObjectNameInputDialog*>(&dialog)) {
            name->nameEdit()->setText(QStringLiteral("Heute"));
            return int(QDialog::Accepted);
        }
        if (auto* connectDialog = qobject_cast<RtgpsConnectDialog*>(&dialog)) {
            show(*connectDialog);
            typePort(*connectDialog, "/dev/no-such-gps-port");
            click(connectDialog->startButton());
            EXPECT_TRUE(connectDialog->isVisible()) << "stays open after the failure";
            click(connectDialog->cancelButton());
            return connectDialog->result();
        }
        ADD_FAILURE() << "an unexpected dialog " << dialog.metaObject()->className();
        return int(QDialog::Rejected);
    };
    adapter.addUserGPSRecord();
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[1], QStringLiteral("rtgps::RtgpsConnectDialog")) << "opened at once";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Fehler beim Verbinden mit dem GPS-Empfänger"));
    auto* made = dynamic_cast<RtGpsRecordGeoObject*>(manager.findShapeObject("//Eigene Touren/Heute"));
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(made->dataManager().isRecording());
    QTreeWidgetItem* entry = shp::findListItem(&list, QStringLiteral("//Eigene Touren/Heute"));
    ASSERT_NE(entry, nullptr) << "the recording shows in the tree";
    auto* objectEntry = dynamic_cast<shp::SHPObjectItem*>(entry);
    ASSERT_NE(objectEntry, nullptr);
    EXPECT_EQ(objectEntry->object(), made->layerObject());
    EXPECT_EQ(adapter.currentGPSRecord(), made);
    EXPECT_EQ(adapter.userItemActionIds(objectEntry), (std::vector<int> { 41, 11, 12, 41, 41, 38, 39, 40 }));

    // "Aufnahme anhalten" without a running reader, then deleted.
    adapter.stopGPS();
    boxes.clear();
    adapter.deleteUserObjects();
    EXPECT_EQ(manager.findShapeObject("//Eigene Touren/Heute"), nullptr);
    EXPECT_EQ(shp::findListItem(&list, QStringLiteral("//Eigene Touren/Heute")), nullptr);
    EXPECT_TRUE(manager.userShapefile(ugo::UserGeoObjectManager::GpsSlot)->objects().empty());

    EXPECT_NE(manager.findShapeObject("//Eigene Touren/Gipfel"), nullptr) << "the point stays";
    QCoreApplication::processEvents(); // the saves the changes asked for
    ASSERT_TRUE(pointFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(pointFile.readAll(), savedPoints) << "the saved points are as they were";
    adapter.attachToListView(nullptr);
    ugo::UserGeoObjectManagerUIAdapter::setGpsRecordingSupport({});
    ugo::setGpsLayerMaker(nullptr);
}

} // namespace gpsdialogs
