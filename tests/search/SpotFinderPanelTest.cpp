// The "SPOT Finder" panel against the service fake: what a fetch of a
// tracker's message list turns into (tree of days, map objects, day lines,
// pages, chart), the status line for each outcome, and the panel's own
// interaction (first fetch on entering its tab, day check boxes, tooltips),
// driven with real clicks and keys on the panel. Terrain heights come from a
// plain function: the terrain covers longitudes below 12 degrees.

#include "foundation/Environment.h"
#include "shapelib/SHPLineString.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPPoint.h"
#include "shapelib/SHPToolTip.h"
#include "terrain/analysis/AbstractProfileWidget.h"
#include "terrain/search/MapItem.h"
#include "terrain/search/tracker/SHPSpotFile.h"
#include "terrain/search/tracker/SHPSpotPorts.h"
#include "terrain/search/tracker/SpotMessageListXml.h"
#include "terrain/ui/SpotFinderWidget.h"
#include "tests/OwnDisplay.h"
#include "tests/ServiceFakeProcess.h"
#include "tests/search/SpotTestSupport.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using spottest::Message;
using Keys = std::vector<std::pair<std::string, std::string>>;

// Compared for equality in the tests below, so a changed wording in the panel has to be changed
// here too. The texts for failures are compared by their beginning or by a part of them.
const char* const kUpToDate = "Daten sind auf dem aktuellen Stand.";
const char* const kReceived = "Daten erfolgreich empfangen.";

// The terrain of these tests: everything west of 12 degrees east, rising to
// the north.
std::optional<double> testTerrain(double latitude, double longitude)
{
    // 12.0 itself is already off the terrain. The tests put such a position at 12.5 and the others
    // at 11.0.
    if (longitude >= 12.0)
        return std::nullopt;
    // Makes heights readable from the latitude: 47.10 gives 1000 + 0.10 * 1000 = 1100 m, and 47.14
    // gives 1140 m. The tree and chart texts expected below rest on this.
    return 1000.0 + (latitude - 47.0) * 1000.0;
}

// One test's panel, configuration and fake.
class PanelScenario {
public:
    // Writes the configuration before a panel exists, so that a test can change or erase keys
    // first and then call makePanel(). The fake is constructed by then, since members are
    // initialised before the body runs, and its url() can be used here.
    PanelScenario()
    {
        // The address ends in "glId=", ready for the tracker's identifier to follow.
        scope.set("SPOTFINDER/XML_FEED_BASE_URL", fake.url("/messageService/guestlinkservlet?completeXml=true&glId="));
        scope.set("SPOTFINDER/ID_0", "0ANNA");
        scope.set("SPOTFINDER/NAME_0", "Anna");
        scope.set("SPOTFINDER/HTML_PAGE_0", "anna.html");
        scope.set("SPOTFINDER/ID_1", "0BERT");
        scope.set("SPOTFINDER/NAME_1", "Bert");
        // No shift, so times appear in the tree as they stand in the messages. A test that changes
        // this key has to put it back for its next case.
        scope.set("SPOTFINDER/TIME_SHIFT", "(0, 0)");
        scope.set("SPOTFINDER/LOCAL_CACHING_ENABLED", "0");
        scope.set("SPOTFINDER/MESSAGE_CLEAR_INTERVAL", "600000");
        scope.set("SPOTFINDER/SHOW_LINE", "1");
    }
    virtual ~PanelScenario() { panel.reset(); }

    // Lays down the list that the fake hands out for this tracker from now on. Calling it again
    // replaces the answer, which is how a test lets the service's list change between two fetches.
    void serve(const char* id, const std::vector<Message>& messages)
    {
        const std::string list = spottest::messageList(messages);
        fake.answer(QStringLiteral("spot/%1.xml").arg(id), QByteArray(list.data(), int(list.size())));
    }

    // Returns void because ASSERT_TRUE needs that. A failure here leaves only this function, not
    // the test's body, which then goes on with the panel as it is.
    void makePanel()
    {
        panel = std::make_unique<SpotFinderWidget>(nullptr);
        // Has to be in place before the first fetch, as the heights decide which positions get an
        // entry.
        panel->setHeightSource(testTerrain);
        // The number the tests pass to currentTabChanged() to enter this panel's tab; 0 stands for
        // another tab.
        panel->setTabIndex(3);
        panel->resize(420, 640);
        panel->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    }

    // Waits for the download under way to end; false after 30 seconds.
    bool waitForFetch()
    {
        // qWait() runs the event loop, without which the download could make no progress in this
        // single-threaded wait. The time limit turns a download that never ends into a failed test
        // instead of a hanging one.
        QElapsedTimer clock;
        clock.start();
        while (panel->fetching() && clock.elapsed() < 30000)
            QTest::qWait(10);
        // Delivers what was queued while the fetch was ending, so that the checks that follow see
        // the finished panel.
        QCoreApplication::processEvents();
        return !panel->fetching();
    }

    // Picks the tracker with the mouse-less keyboard of the box, or presses
    // "Aktualisieren" when it is chosen already.
    void fetch(int tracker = 0)
    {
        // A fresh panel has index -1. For tracker 0 the steps are 0 - (-1) = 1, one press of Down;
        // for tracker 1 they are 2, and the box passes index 0 on its way. Coming back from 1 to 0
        // gives -1, one press of Up.
        if (panel->trackerBox()->currentIndex() != tracker) {
            panel->trackerBox()->setFocus();
            const int steps = tracker - panel->trackerBox()->currentIndex();
            for (int i = 0; i < std::abs(steps); ++i)
                QTest::keyClick(panel->trackerBox(), steps > 0 ? Qt::Key_Down : Qt::Key_Up);
        } else {
            // Choosing the entry that is already current changes no index, so the box would start
            // nothing; the button asks for the same tracker again.
            QTest::mouseClick(panel->reloadButton(), Qt::LeftButton);
        }
        // Catches a key that did not reach the box before its effect is looked for.
        ASSERT_EQ(panel->trackerBox()->currentIndex(), tracker);
        ASSERT_TRUE(waitForFetch());
    }

    std::string status() const { return panel->statusLabel()->text().toStdString(); }

    // The tree as text: "day" lines and "  time" lines below them.
    std::vector<std::string> tree() const
    {
        // Keeps the order of the widget, which the tests expect to be latest day first and latest
        // time first within a day. The two blanks set an entry apart from a day.
        std::vector<std::string> lines;
        QTreeWidget* t = panel->tree();
        for (int i = 0; i < t->topLevelItemCount(); ++i) {
            QTreeWidgetItem* day = t->topLevelItem(i);
            lines.push_back(day->text(0).toStdString());
            for (int j = 0; j < day->childCount(); ++j)
                lines.push_back("  " + day->child(j)->text(0).toStdString());
        }
        return lines;
    }

    std::vector<int> dayLineSizes() const
    {
        // Vertex counts in the order of dayLines(), where a day's line and the connector to the
        // next day take turns. A count of 1 is a day with a single position.
        std::vector<int> sizes;
        for (const auto& line : panel->dayLines())
            sizes.push_back(line.second->getNumPoints());
        return sizes;
    }

    // Members are destroyed in reverse order, so the panel goes first, then the fake, then the
    // configuration. Keep the panel last: it works with the other two.
    spottest::SpotScope scope;
    servicefaketest::ServiceFakeProcess fake { { "spot" } };
    std::unique_ptr<SpotFinderWidget> panel;
};

// Runs a test's body in the death test's child and ends the child: each
// failure is written to its error output, which the parent shows, and the
// exit code is 1 when there was one.
[[noreturn]] inline void runInChild(const std::function<void()>& body)
{
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
        // A failed ASSERT in the body only returns from it. The reporter collects the failures of
        // all threads in the array, and its block has to end before they are read, so that later
        // failures are reported normally again.
        body();
    }
    // Counts the failures that were collected. One that happened outside the reporter's block is
    // not in the array, which is why HasFailure() is asked as well for the exit code.
    int failures = 0;
    for (int i = 0; i < results.size(); ++i) {
        const ::testing::TestPartResult& result = results.GetTestPartResult(i);
        if (!result.failed())
            continue;
        ++failures;
        // The file name of a result can be null, and printing that with %s would be undefined.
        std::fprintf(stderr, "%s:%d: %s\n", result.file_name() ? result.file_name() : "?", result.line_number(),
            result.message());
    }
    // _Exit() ends the process without destructors of static objects and without writing out
    // buffered streams, so the messages printed above have to be flushed first.
    std::fflush(nullptr);
    std::_Exit(failures > 0 || ::testing::Test::HasFailure() ? 1 : 0);
}

// Clicks and keys on a display of the test's own: each test runs in a child
// process, which makes its application on that display.
class SpotFinderPanel : public ::testing::Test {
protected:
    // In this style the child starts the test program afresh and runs up to the EXPECT_EXIT,
    // instead of going on from a fork of the parent. That spares it the half-copied state of
    // threads the parent may have.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    testsupport::OwnDisplay m_display;
};

// Derives a body from PanelScenario, so that a test uses scope, fake and panel like its own
// members. The body is created inside the lambda, hence in the child, and is destroyed when the
// lambda returns, before runInChild() ends the process with _Exit(). The macro closes with the
// head of run(), and the braces written after it become the test. The parent sees success only as
// exit code 0.
#define PANEL_TEST(name)                                                                                               \
    struct name##Body : PanelScenario {                                                                                \
        void run();                                                                                                    \
    };                                                                                                                 \
    TEST_F(SpotFinderPanel, name)                                                                                      \
    {                                                                                                                  \
        EXPECT_EXIT(runInChild([] {                                                                                    \
            name##Body body;                                                                                           \
            body.run();                                                                                                \
        }),                                                                                                            \
            ::testing::ExitedWithCode(0), "");                                                                         \
    }                                                                                                                  \
    void name##Body::run()

// ---- what a fetch shows ----

struct RefreshCase {
    const char* name;
    std::vector<Message> messages;
    // Set on top of the scenario's configuration for this case and erased after it.
    Keys keys;
    // In the format of PanelScenario::tree().
    std::vector<std::string> tree;
    std::vector<int> dayLines; // vertices of each day line and connector
};

PANEL_TEST(AFetchTurnsTheMessagesIntoDaysLinesAndEntries)
{
    // In the first case the positions lie some 22 km apart, so the shared minute alone joins them.
    // In the second, days with 2, 2 and 1 positions give 2, connector 2, 2, connector 2, 1. In the
    // 50 m cases 0.0002 degrees of latitude are about 22 m, so 10:05 only extends 10:00, while
    // 0.0001 degrees across midnight stay two entries. 20:00 plus 4:45 is 24:45, hence 00:45 on
    // the 22nd.
    const std::vector<RefreshCase> cases {
        { "two messages of one minute are one entry",
            { { "2013-05-21T10:00:10+0000", 47.10, 11.0 }, { "2013-05-21T10:00:50+0000", 47.30, 11.0 } }, {},
            { "21.05.2013", "  10:00" }, { 1 } },
        { "a new day starts with a connector, then its day line",
            { { "2013-05-21T08:00:00+0000", 47.10, 11.0 }, { "2013-05-21T10:00:00+0000", 47.12, 11.0 },
                { "2013-05-22T09:00:00+0000", 47.14, 11.0 }, { "2013-05-22T11:00:00+0000", 47.16, 11.0 },
                { "2013-05-23T09:00:00+0000", 47.18, 11.0 } },
            {}, { "23.05.2013", "  09:00", "22.05.2013", "  11:00", "  09:00", "21.05.2013", "  10:00", "  08:00" },
            { 2, 2, 2, 2, 1 } },
        { "a position off the terrain gets no entry",
            { { "2013-05-21T08:00:00+0000", 47.10, 11.0 }, { "2013-05-21T09:00:00+0000", 47.12, 12.5 },
                { "2013-05-21T10:00:00+0000", 47.14, 11.0 } },
            {}, { "21.05.2013", "  10:00", "  08:00" }, { 2 } },
        { "the time shift moves 20:00 to 00:45 of the next day", { { "2013-05-21T20:00:00+0000", 47.10, 11.0 } },
            { { "SPOTFINDER/TIME_SHIFT", "(4, 45)" } }, { "22.05.2013", "  00:45" }, { 1 } },
        { "a position within 50 m on the same day widens the entry before it",
            { { "2013-05-21T10:00:00+0000", 47.1000, 11.0 }, { "2013-05-21T10:05:00+0000", 47.1002, 11.0 },
                { "2013-05-21T10:20:00+0000", 47.1100, 11.0 } },
            {}, { "21.05.2013", "  10:20", "  10:00 - 10:05" }, { 2 } },
        { "within 50 m but on the next day is a position of its own",
            { { "2013-05-21T23:58:00+0000", 47.1000, 11.0 }, { "2013-05-22T00:03:00+0000", 47.1001, 11.0 } }, {},
            { "22.05.2013", "  00:03", "21.05.2013", "  23:58" }, { 1, 2, 1 } },
        { "a skipped message is left out",
            { { "2013-05-21T08:00:00+0000", 47.10, 11.0 }, { "2013-05-21T10:00:00+0000", 47.12, 11.0 } },
            { { "SPOTFINDER/SKIP_DEVICE_ID_0", "0" }, { "SPOTFINDER/SKIP_RECORD_TIME_0", "2013-05-21T10:00" } },
            { "21.05.2013", "  08:00" }, { 1 } },
    };
    for (const RefreshCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Comes before makePanel(), so that the panel meets the case's keys from the start.
        for (const auto& [key, value] : c.keys)
            scope.set(key, value);
        serve("0ANNA", c.messages);
        makePanel();
        fetch(0);
        EXPECT_EQ(status(), kReceived);
        EXPECT_EQ(tree(), c.tree);
        EXPECT_EQ(dayLineSizes(), c.dayLines);
        // One map object per entry, each on the track line.
        EXPECT_EQ(panel->trackLine()->dataPort()->getGeometryPort()->getNumPoints(), int(panel->positions().size()));
        // Asks whether the chart would be shown with the panel, independent of what covers the
        // window.
        EXPECT_TRUE(panel->chart()->isVisibleTo(panel.get()));
        EXPECT_EQ(panel->chart()->samples().size(), panel->positions().size());
        // The next case starts with a new panel, whose box has nothing chosen, so fetch(0) goes
        // through the keyboard again and no entries are left from this one.
        panel.reset();
        for (const auto& [key, value] : c.keys)
            INIFile::instance().erase(key);
        // The loop above has erased this key if the case had set it; it belongs to the scenario,
        // so the following cases need it back.
        scope.set("SPOTFINDER/TIME_SHIFT", "(0, 0)");
    }
}

PANEL_TEST(TheConnectorLeadsFromTheNewDaysFirstPositionBackToThePreviousOne)
{
    // The third message lies at longitude 12.5, off the terrain. It is the last of its day, which
    // makes it the one the connector must pass over.
    serve("0ANNA",
        { { "2013-05-21T08:00:00+0000", 47.10, 11.0 }, { "2013-05-21T10:00:00+0000", 47.12, 11.0 },
            { "2013-05-21T10:30:00+0000", 47.13, 12.5 }, { "2013-05-22T09:00:00+0000", 47.14, 11.0 } });
    makePanel();
    fetch(0);
    // The first day has three messages but only two vertices, then come the connector and the
    // single position of the new day. The assertion also guards the index 1 below.
    ASSERT_EQ(dayLineSizes(), (std::vector<int> { 2, 2, 1 }));
    Vector3f first, second;
    panel->dayLines()[1].second->getPoint(first, 0);
    panel->dayLines()[1].second->getPoint(second, 1);
    // A point's x holds the latitude. The literals are floats because the vertices are, and 47.14
    // as a double would not compare the same.
    EXPECT_FLOAT_EQ(first.x, 47.14f); // the new day's position
    EXPECT_FLOAT_EQ(second.x, 47.12f); // the last one with an object, not the one off the terrain
    // Numbers count every message of the list, the latest one lowest.
    std::vector<std::string> labels;
    // Of four messages the first is number 4 and the last number 1. Number 2 belongs to the
    // position without an object, so it is missing from the labels.
    for (const SpotFinderWidget::Position& p : panel->positions())
        labels.push_back(p.object->dataPort()->getIconLabel());
    EXPECT_EQ(labels, (std::vector<std::string> { "4.", "3.", "1." }));
}

PANEL_TEST(TheLatestPositionCarriesTheCurrentPositionIconAndIsSelected)
{
    scope.set("SPOTFINDER/POSITION_ICON", "pin.png");
    scope.set("SPOTFINDER/CURRENT_POSITION_ICON", "here.png");
    serve("0ANNA",
        { { "2013-05-21T08:00:00+0000", 47.10, 11.0 }, { "2013-05-21T10:00:00+0000", 47.12, 11.0 },
            { "2013-05-22T09:00:00+0000", 47.14, 11.0 } });
    makePanel();
    fetch(0);
    const auto& positions = panel->positions();
    ASSERT_EQ(positions.size(), 3u);
    // The positions are in order of time, so the latest one is at the end, while the tree shows it
    // first.
    EXPECT_EQ(positions[0].object->dataPort()->getIcon(), "pin.png");
    EXPECT_EQ(positions[1].object->dataPort()->getIcon(), "pin.png");
    EXPECT_EQ(positions[2].object->dataPort()->getIcon(), "here.png");
    EXPECT_FLOAT_EQ(positions[2].object->dataPort()->getSize(), 30.0f);
    EXPECT_FLOAT_EQ(positions[0].object->dataPort()->getSize(), 20.0f);
    // The tree's first entry is the latest position, and it is selected.
    QTreeWidgetItem* current = panel->tree()->currentItem();
    ASSERT_NE(current, nullptr);
    // itemOf() leads from a map object to its tree entry, which ties the selection in the tree to
    // the object on the map.
    EXPECT_EQ(current, panel->itemOf(positions[2].object));
    EXPECT_TRUE(current->isSelected());
    // 1000 + (47.14 - 47) * 1000 = 1140. The tree writes the unit without a blank, the chart's
    // marker with one.
    EXPECT_EQ(current->text(1).toStdString(), "1140m");
    EXPECT_EQ(panel->chart()->markerLabel().toStdString(), "1140 m");
}

PANEL_TEST(APositionShowsItsDetailEscapedOrElseTheTrackersPage)
{
    scope.set("SPOTFINDER/MESSAGE_CSS_URL", "spot.css");
    scope.set("SPOTFINDER/MESSAGE_HEADING", "<h1>Nachricht</h1>");
    // The detail is given as it stands in the XML. Reading the list turns it into "<b>gut</b> &
    // warm", and writing the page escapes it once more. The first message has no detail and so
    // gets the page of HTML_PAGE_0.
    serve("0ANNA",
        { { "2013-05-21T08:00:00+0000", 47.10, 11.0 },
            { "2013-05-21T10:00:00+0000", 47.12, 11.0, "0-7654321", "Alles &lt;b&gt;gut&lt;/b&gt; &amp; warm" } });
    makePanel();
    fetch(0);
    const auto& positions = panel->positions();
    ASSERT_EQ(positions.size(), 2u);
    // Starts as true so that the EXPECT_FALSE below proves that getHtml() has cleared it for a
    // page of the position's own.
    bool isDefault = true;
    EXPECT_EQ(positions[0].object->dataPort()->getHtml(0, &isDefault), "anna.html");
    const std::string page = positions[1].object->dataPort()->getHtml(0, &isDefault);
    EXPECT_FALSE(isDefault);
    // The page is a file, named by pageFileName() and kept in the "html" folder of the
    // application's data directory; both halves of the path are checked separately.
    EXPECT_EQ(QFileInfo(QString::fromStdString(page)).fileName(), SpotFinderWidget::pageFileName(positions[1].record));
    EXPECT_EQ(QFileInfo(QString::fromStdString(page)).absolutePath().toStdString(),
        QDir(QString::fromStdString(getAppDataDirectory())).filePath("html").toStdString());
    QFile file(QString::fromStdString(page));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Compares the whole file, including the blank before the closing html tag. A detail escaped
    // twice would show "&amp;lt;b" here, one not escaped at all a real b element.
    EXPECT_EQ(file.readAll().toStdString(),
        "<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"spot.css\"></head><body><h1>Nachricht</h1>"
        "Alles &lt;b&gt;gut&lt;/b&gt; &amp; warm</body> </html>");
}

PANEL_TEST(WithTheCacheASecondFetchOfTheSameListIsUpToDate)
{
    scope.set("SPOTFINDER/LOCAL_CACHING_ENABLED", "1");
    // Both messages are new to the cache in the first fetch, so its status is "received" and not
    // "up to date".
    serve("0ANNA", { { "2013-05-21T08:00:00+0000", 47.10, 11.0 }, { "2013-05-21T10:00:00+0000", 47.12, 11.0 } });
    makePanel();
    fetch(0);
    EXPECT_EQ(status(), kReceived);
    // The service forgets the first message; the cache keeps it.
    serve("0ANNA", { { "2013-05-21T10:00:00+0000", 47.12, 11.0 } });
    // Tracker 0 is chosen already, so this presses the button. The list now holds only the 10:00
    // message, which the cache knows, so nothing is new, and the tree still shows 08:00 from the
    // cache.
    fetch(0);
    EXPECT_EQ(status(), kUpToDate);
    EXPECT_EQ(tree(), (std::vector<std::string> { "21.05.2013", "  10:00", "  08:00" }));
    // Without the cache every fetch with messages is news.
    scope.set("SPOTFINDER/LOCAL_CACHING_ENABLED", "0");
    // The key takes effect on the same panel, without making a new one. The tree then holds just
    // what the service sent, and 08:00 is gone.
    fetch(0);
    EXPECT_EQ(status(), kReceived);
    EXPECT_EQ(tree(), (std::vector<std::string> { "21.05.2013", "  10:00" }));
}

// ---- bad input: the status line names it, the positions shown stay ----

PANEL_TEST(AFailedOrBrokenFetchIsNamedAndKeepsThePositions)
{
    scope.set("SPOTFINDER/LOCAL_CACHING_ENABLED", "1");
    const std::vector<Message> messages { { "2013-05-21T08:00:00+0000", 47.10, 11.0 },
        { "2013-05-21T10:00:00+0000", 47.12, 11.0 } };
    const std::vector<std::string> shown { "21.05.2013", "  10:00", "  08:00" };
    serve("0ANNA", messages);
    makePanel();
    fetch(0);
    // Without this starting state the comparisons in the loop would say nothing about positions
    // being kept.
    ASSERT_EQ(tree(), shown);

    // One way for a fetch to go wrong: what brings it about, and how the status line has to begin.
    struct Fault {
        const char* name;
        std::function<void()> make;
        const char* status;
    };
    // Listening for a moment gets a port number from the system; after close() a connection to it
    // is refused. The number has to be read while the server still listens.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const std::string closedUrl = "http://127.0.0.1:" + std::to_string(closed.serverPort()) + "/x?glId=";
    closed.close();
    // The first two get no usable answer and count as "could not be fetched". The other two get an
    // answer that cannot be read as a list, one with a foreign root and one cut off within an
    // element, and count as "faulty".
    const std::vector<Fault> faults {
        { "the service answers 500", [&] { fake.answer("spot/0ANNA.status", "500"); },
            "Die Daten von Anna konnten nicht abgerufen werden" },
        { "nobody listens", [&] { scope.set("SPOTFINDER/XML_FEED_BASE_URL", closedUrl); },
            "Die Daten von Anna konnten nicht abgerufen werden" },
        { "the answer is no message list", [&] { fake.answer("spot/0ANNA.xml", "<html>Wartung</html>"); },
            "Die Daten von Anna sind fehlerhaft" },
        { "the answer breaks off", [&] { fake.answer("spot/0ANNA.xml", "<messageList><message><esnName>A"); },
            "Die Daten von Anna sind fehlerhaft" },
    };
    const std::string goodUrl = fake.url("/messageService/guestlinkservlet?completeXml=true&glId=");
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        fault.make();
        fetch(0);
        // rfind() with start 0 finds the text at position 0 or not at all, so this asks for the
        // beginning and leaves the rest of the line open. The line itself is printed on failure.
        EXPECT_EQ(status().rfind(fault.status, 0), 0u) << status();
        EXPECT_EQ(tree(), shown);
        // Undoes everything a case may have changed, whichever it was, so that each one starts
        // from a working service.
        fake.drop("spot/0ANNA.status");
        serve("0ANNA", messages);
        scope.set("SPOTFINDER/XML_FEED_BASE_URL", goodUrl);
    }
}

PANEL_TEST(ATrackerWithoutNameGoesByItsIdentifierAndOneWithoutIdentifierFetchesNothing)
{
    // Before makePanel(), because the box gets its entries from the configuration when the panel
    // is made. Bert then appears as "0BERT".
    INIFile::instance().erase("SPOTFINDER/NAME_1");
    serve("0BERT", { { "2013-05-21T08:00:00+0000", 47.10, 11.0 } });
    makePanel();
    ASSERT_EQ(panel->trackerBox()->count(), 2);
    EXPECT_EQ(panel->trackerBox()->itemText(0).toStdString(), "Anna");
    EXPECT_EQ(panel->trackerBox()->itemText(1).toStdString(), "0BERT");
    // From index -1 this takes two presses of Down and passes Anna, for whom this test serves no
    // list. The tree checked next must come from Bert's.
    fetch(1);
    EXPECT_EQ(tree(), (std::vector<std::string> { "21.05.2013", "  08:00" }));

    // The list shrinks while the program runs: the second entry has no
    // identifier any more.
    INIFile::instance().erase("SPOTFINDER/ID_1");
    // The identifier is looked up when the button is pressed, not remembered from the filling of
    // the box. The refusal comes at once, so fetching() can be checked without waiting, and the
    // positions shown stay.
    QTest::mouseClick(panel->reloadButton(), Qt::LeftButton);
    EXPECT_FALSE(panel->fetching());
    EXPECT_NE(status().find("keine Kennung"), std::string::npos) << status();
    EXPECT_EQ(tree(), (std::vector<std::string> { "21.05.2013", "  08:00" }));
    // A request without an identifier would leave a line in the log that ends right after "glId=".
    EXPECT_EQ(fake.readFile("requests.log").find("glId=\n"), std::string::npos);
}

// ---- the panel's interaction ----

PANEL_TEST(WithoutIdentifiersTheBoxIsEmptyAndEnteringTheTabFetchesNothing)
{
    // The names stay configured: an entry of the box depends on the identifier.
    for (const char* key : { "SPOTFINDER/ID_0", "SPOTFINDER/ID_1" })
        INIFile::instance().erase(key);
    makePanel();
    EXPECT_EQ(panel->trackerBox()->count(), 0);
    panel->currentTabChanged(3);
    EXPECT_FALSE(panel->fetching());
    // No positions, so there is no chart to show either.
    EXPECT_FALSE(panel->chart()->isVisibleTo(panel.get()));
    EXPECT_TRUE(fake.readFile("requests.log").empty());
}

PANEL_TEST(EnteringTheTabFetchesTheFirstTrackerOnce)
{
    serve("0ANNA", { { "2013-05-21T08:00:00+0000", 47.10, 11.0 } });
    makePanel();
    std::vector<std::string> pages;
    std::vector<int> limits;
    // Stands in for the window around the panel and records the calls, with pages and limits
    // captured by reference.
    SpotFinderWidget::Host host;
    host.showPage = [&](const QString& page) { pages.push_back(page.toStdString()); };
    host.limitDescription = [&](int height) { limits.push_back(height); };
    panel->setHost(host);
    // Making and showing the panel chooses no tracker; that is left to the first visit of the tab.
    EXPECT_EQ(panel->trackerBox()->currentIndex(), -1);
    panel->currentTabChanged(0); // another tab
    EXPECT_FALSE(panel->fetching());
    panel->currentTabChanged(3);
    // The choice is made within the call, while the download goes on and has to be waited for.
    EXPECT_EQ(panel->trackerBox()->currentIndex(), 0);
    ASSERT_TRUE(waitForFetch());
    // The tracker's page in the description view, kept low while the tab
    // is current.
    EXPECT_EQ(pages, (std::vector<std::string> { "anna.html" }));
    EXPECT_EQ(limits, (std::vector<int> { 150 }));
    panel->currentTabChanged(0);
    panel->currentTabChanged(3);
    EXPECT_FALSE(panel->fetching());
    // The height is limited again on the second visit, and leaving the tab adds no entry. The
    // tracker chosen on the first visit is kept, so no second fetch starts.
    EXPECT_EQ(limits, (std::vector<int> { 150, 150 }));
    const std::string requests = fake.readFile("requests.log");
    // The log has one line per request, so counting line ends counts the requests.
    EXPECT_EQ(std::count(requests.begin(), requests.end(), '\n'), 1) << requests;
}

PANEL_TEST(UncheckingADayHidesItsPositionsItsLineAndBothConnectors)
{
    serve("0ANNA",
        { { "2013-05-21T08:00:00+0000", 47.10, 11.0 }, { "2013-05-22T08:00:00+0000", 47.12, 11.0 },
            { "2013-05-22T10:00:00+0000", 47.13, 11.0 }, { "2013-05-23T09:00:00+0000", 47.14, 11.0 } });
    makePanel();
    fetch(0);
    const auto& lines = panel->dayLines();
    // Days with 1, 2 and 1 positions: index 0 is the 21st, 1 the connector to the 22nd, 2 the
    // 22nd, 3 the connector to the 23rd, 4 the 23rd. The expected lists below follow this order.
    ASSERT_EQ(lines.size(), 5u);
    auto shownLines = [&] {
        std::vector<bool> shown;
        for (const auto& line : lines)
            shown.push_back(line.first->isVisible());
        return shown;
    };
    auto shownPositions = [&] {
        std::vector<bool> shown;
        for (const SpotFinderWidget::Position& p : panel->positions())
            shown.push_back(p.object->isVisible());
        return shown;
    };
    ASSERT_EQ(shownLines(), (std::vector<bool> { true, true, true, true, true }));

    // The middle day (22.05.) with the keyboard: the space bar toggles its box.
    QTreeWidget* tree = panel->tree();
    // The tree runs from the latest day to the earliest; for the middle one of three that makes no
    // difference, but index 0 further down is the 23rd.
    QTreeWidgetItem* middle = tree->topLevelItem(1);
    ASSERT_EQ(middle->text(0).toStdString(), "22.05.2013");
    tree->setFocus();
    tree->setCurrentItem(middle);
    QTest::keyClick(tree, Qt::Key_Space);
    ASSERT_EQ(middle->checkState(0), Qt::Unchecked);
    // Off are the 22nd's line at index 2 and the connectors on both sides of it, at 1 and 3. Of
    // the four positions the two in the middle belong to that day.
    EXPECT_EQ(shownLines(), (std::vector<bool> { true, false, false, false, true }));
    EXPECT_EQ(shownPositions(), (std::vector<bool> { true, false, false, true }));

    // The last day off too, then the middle one on again: the connector to
    // the last day stays off.
    tree->setCurrentItem(tree->topLevelItem(0));
    QTest::keyClick(tree, Qt::Key_Space);
    tree->setCurrentItem(middle);
    QTest::keyClick(tree, Qt::Key_Space);
    // A connector needs both of its days. With the 22nd back, index 1 returns because the 21st is
    // on, while 3 waits for the 23rd, which is still off along with its line at 4.
    EXPECT_EQ(shownLines(), (std::vector<bool> { true, true, true, false, false }));
    EXPECT_EQ(shownPositions(), (std::vector<bool> { true, true, true, false }));

    // A double click on a day flies nowhere and changes nothing.
    const QRect day = tree->visualItemRect(middle);
    // Mouse events of an item view go to its viewport, keys to the view itself. The point lies
    // right of the row's middle, away from the check box, so a change of the box would have to
    // come from the double click.
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, day.center() + QPoint(20, 0));
    EXPECT_EQ(middle->checkState(0), Qt::Checked);
}

PANEL_TEST(AClickOnAnEntrySelectsItsObjectAndTooltipsAreOnlyForItsOwnObjects)
{
    serve("0ANNA", { { "2013-05-21T08:00:00+0000", 47.10, 11.0 }, { "2013-05-21T10:00:00+0000", 47.12, 11.0 } });
    makePanel();
    fetch(0);
    const auto& positions = panel->positions();
    ASSERT_EQ(positions.size(), 2u);

    // A listener elsewhere (the map) hears the selection of the click.
    struct Map : shp::SHPSelectionEventListener {
        shp::SHPAbstractObject* last = nullptr;
        void objectSelected(shp::SHPAbstractObject* object) override { last = object; }
    } map;
    shp::SHPSelectionEventDispatcher::instance().addListener(&map, false);
    QTreeWidget* tree = panel->tree();
    QTreeWidgetItem* earlier = panel->itemOf(positions[0].object);
    // The row has to be inside the viewport, or the rectangle used for the click would lie outside
    // it.
    tree->scrollToItem(earlier);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(earlier).center());
    EXPECT_EQ(map.last, positions[0].object);
    // The chart's marker moves along with the selection: 47.10 is at 1100 m.
    EXPECT_EQ(panel->chart()->markerLabel().toStdString(), "1100 m");

    // The map selects the other one: the tree follows.
    shp::SHPSelectionEventDispatcher::instance().dispatch(positions[1].object, &map, false);
    EXPECT_TRUE(panel->itemOf(positions[1].object)->isSelected());
    EXPECT_FALSE(earlier->isSelected());
    // The dispatcher is shared by the whole program and holds a pointer to this local listener, so
    // it has to be taken out before the function ends.
    shp::SHPSelectionEventDispatcher::instance().removeListener(&map);

    // Tracker name, line break, then day and time as in the tree.
    EXPECT_EQ(shp::SHPTooltipRegistry::tooltipText(positions[0].object, 0), L"Anna:\n21.05.2013 08:00");
    // Builds a point of the same kinds of classes the panel uses, but one that no fetch of the
    // panel has created. The file, item and coordinates are declared before the port and the
    // point, so they outlive both.
    SHPSpotFile other(nullptr);
    GeoDataImport::MapItem item;
    std::array<float, 3> where { 11.0f, 47.0f, 1000.0f };
    auto port = std::make_unique<SHPObjectSpotDataPort>(&other, &item, where.data(), 1);
    shp::SHPPoint foreign(&other, port.get());
    // Starts as true, so the check below shows that the panel sets it to false for a foreign
    // object and does not merely leave it alone.
    bool handled = true;
    unsigned priority = 0;
    std::wstring text;
    panel->provideTooltip(&foreign, 0, handled, priority, text);
    EXPECT_FALSE(handled);
    EXPECT_EQ(shp::SHPTooltipRegistry::tooltipText(&foreign, 0), L"");
}

// These functions are static and work on a plain record, so this is an ordinary test in the
// program's own process, without panel, display or fake.
TEST(SpotFinderPage, TimeTextsAndPageNames)
{
    SpotRecord record;
    record.date = QDate(2013, 5, 21);
    record.firstTime = QTime(10, 0);
    record.lastTime = QTime(10, 0);
    // Equal first and last times give a single time, different ones a range.
    EXPECT_EQ(SpotFinderWidget::timeText(record).toStdString(), "10:00");
    record.lastTime = QTime(10, 35);
    EXPECT_EQ(SpotFinderWidget::timeText(record).toStdString(), "10:00 - 10:35");
    EXPECT_TRUE(SpotFinderWidget::pageFileName(record).startsWith("spot__"));
    // The name is built from the first time, 10:00:00, although the last is 10:35 by now. The
    // unset fields of the record leave nothing between the two underscores at the start.
    EXPECT_TRUE(SpotFinderWidget::pageFileName(record).endsWith("_05_21_10_00_00.html"));
    // A record without a detail has no page of its own; the empty result matches the case above
    // where the tracker's page is shown instead.
    EXPECT_EQ(SpotFinderWidget::positionPage(SpotRecord(), "", ""), "");
    record.messageDetail = "<script>alert(1)</script>";
    // The quote in the style sheet's address would end the href attribute early if it were written
    // as it is, so it has to come out as &quot;.
    const std::string page = SpotFinderWidget::positionPage(record, "", "a\"b.css");
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(page.find("href=\"a&quot;b.css\""), std::string::npos);
}

} // namespace
