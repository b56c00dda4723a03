// A live GPS recording among the user's objects: what it answers as a user
// object (kind, side files, name path), a removal that a listener refuses
// or allows, stops and new connections that append to one track, a replay
// of VTG sentences only, and the data manager's results when the port
// opens for the check but not for reading.

#include "tests/live/GpsTestSupport.h"

#include "terrain/live/rtgps/ComPortDataAccess.h"
#include "terrain/live/rtgps/FileBasedComPortAccess.h"
#include "terrain/live/rtgps/RtGpsRecordGeoObject.h"
#include "terrain/userobjects/UserGroup.h"

#include "tests/QtTestApplication.h"
#include "tests/config/IniScope.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

using namespace rtgps;

namespace gpsrecording {

// The sentences of a fix at the test's place, with the minute's second.
std::string rmc(int second)
{
    char body[128];
    std::snprintf(body, sizeof body, "GPRMC,1242%02d.000,A,4630.%04d,N,01130.0615,E,3.5,045.0,151111,,", second,
        100 * second);
    return gpstest::sentence(body);
}

std::string vtg()
{
    return gpstest::sentence("GPVTG,054.7,T,034.4,M,005.5,N,010.2,K");
}

void writeFile(const QString& path, const std::string& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.data(), qint64(text.size()));
}

// A source whose check always succeeds and whose opening for reading
// answers what the test says; its reads wait 10 ms and bring nothing.
class ScriptedSource : public ComPortDataAccess {
public:
    explicit ScriptedSource(int readingResult) : m_readingResult(readingResult) { }
    int open(const std::string&, int, bool testOnly) override { return testOnly ? 0 : m_readingResult; }
    void cancelRead() override { }
    std::string read() override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return std::string();
    }
    void close() override { }

private:
    int m_readingResult;
};

// Replays run fast (5 ms a line) while the object lives.
struct FastReplay {
    FastReplay()
    {
        RtGPSDataManager::setReaderMaker([](const std::string& port) {
            ComportReader* reader = createComportReader(port);
            if (auto* replay = dynamic_cast<FileBasedComPortAccess*>(reader->source()))
                replay->setLineInterval(5);
            return reader;
        });
    }
    ~FastReplay() { RtGPSDataManager::setReaderMaker(nullptr); }
};

class GpsRecording : public testing::Test {
protected:
    GpsRecording() { testsupport::qtApplication(); }
    ~GpsRecording() override
    {
        root.reset();
        // The layer goes after the objects in it.
        layer.reset();
    }

    RtGpsRecordGeoObject* addRecording(const std::wstring& name)
    {
        auto* recording = new RtGpsRecordGeoObject(root.get(), layer.get(), nullptr);
        EXPECT_TRUE(root->addObject(recording, name, true));
        return recording;
    }

    bool inLayer(RtGpsRecordGeoObject* recording) const
    {
        shp::SHPObject* shape = recording->layerObject();
        return shape && layer->findObject(std::int32_t(shape->getId())) == shape;
    }

    // Connects through the replay of the file, as the connect dialog does.
    static void connect(RtGpsRecordGeoObject* recording)
    {
        ASSERT_EQ(recording->dataManager().testConnection("COM1", 4800), 0);
        ASSERT_EQ(recording->dataManager().startRecording("COM1", 4800), 0);
        recording->setConnection("COM1", 4800);
    }

    configtest::IniScope ini;
    FastReplay fast;
    std::unique_ptr<RtgpsShapefile> layer = std::make_unique<RtgpsShapefile>(nullptr, nullptr);
    std::unique_ptr<ugo::UserGroup> root = std::make_unique<ugo::UserGroup>(L"Eigene Touren", nullptr, nullptr);
};

TEST_F(GpsRecording, IsAUserObjectOfKindEightWithoutSideFiles)
{
    ugo::UserGroup* summer = root->createGroup(L"Sommer");
    ASSERT_NE(summer, nullptr);
    auto* recording = new RtGpsRecordGeoObject(summer, layer.get(), nullptr);
    ASSERT_TRUE(summer->addObject(recording, L"Heute", true));
    struct Case {
        const char* what;
        bool holds;
    } cases[] = {
        { "kind 8", recording->type() == ugo::UserObject::GpsRecordKind && recording->type() == 8 },
        { "named as filed", recording->name() == L"Heute" },
        { "no side file", recording->descriptionFileName().empty() },
        { "no description", recording->readDescription().empty() },
        { "name path by the groups", recording->namePath() == L"//Eigene Touren/Sommer/Heute" },
        { "active", recording->isActive() },
        { "no connection yet", recording->getPortName().empty() && recording->getBaudRate() == 0 },
        { "all points", recording->getPointLimit() == -1 },
        { "the track in the layer", inLayer(recording) },
        { "not recording", !recording->dataManager().isRecording() },
    };
    for (const Case& c : cases)
        EXPECT_TRUE(c.holds) << c.what;
    // Renamed through the base: the group files it under the new name.
    EXPECT_TRUE(recording->rename(L"Gestern"));
    EXPECT_EQ(summer->objects().find(L"Gestern"), recording);
    EXPECT_EQ(recording->namePath(), L"//Eigene Touren/Sommer/Gestern");
    // Without a parent: "//" and the name.
    RtGpsRecordGeoObject loose(nullptr, nullptr, nullptr);
    loose.setName(L"Lose");
    EXPECT_EQ(loose.namePath(), L"//Lose");
    EXPECT_EQ(loose.layerObject(), nullptr);
    // The alternative page flag is kept.
    recording->setAlternateHtmlEnabled(true);
    EXPECT_TRUE(recording->alternateHtmlEnabled());
}

// A veto keeps object, layer entry and reader; without one all three go.
TEST_F(GpsRecording, ARefusedRemovalKeepsEverythingAnAllowedOneTakesAll)
{
    const QString file = gpstest::freshFolder("veto") + "/fixes.nmea";
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += rmc(i % 60);
    writeFile(file, text);
    ini.set("COMPORT_FILE", file.toStdString());
    RtGpsRecordGeoObject* recording = addRecording(L"Heute");
    ASSERT_NO_FATAL_FAILURE(connect(recording));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recording->tokenStore().size() >= 2; }, 10000));

    struct Listener {
        bool allow = false;
        int removed = 0;
        void onRemove(ugo::UserObject*, bool& permission) { permission = allow && permission; }
        void onRemoved(ugo::UserObject*) { ++removed; }
    } listener;
    recording->removeRequested.connect(&listener, &Listener::onRemove);
    recording->removed.connect(&listener, &Listener::onRemoved);

    EXPECT_FALSE(recording->remove());
    EXPECT_EQ(root->objects().find(L"Heute"), recording);
    EXPECT_TRUE(inLayer(recording));
    EXPECT_TRUE(recording->dataManager().isRecording());
    EXPECT_EQ(listener.removed, 0);
    const int before = recording->tokenStore().size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return recording->tokenStore().size() > before; }, 10000))
        << "the reader still delivers";

    listener.allow = true;
    const std::size_t objectsBefore = layer->objects().size();
    EXPECT_TRUE(recording->remove());
    EXPECT_EQ(listener.removed, 1);
    EXPECT_EQ(root->objects().find(L"Heute"), nullptr);
    EXPECT_EQ(layer->objects().size(), objectsBefore - 1);
    // Whatever the reader still had queued goes nowhere.
    QTest::qWait(50);
}

// Stopping and connecting again appends to the same track, in order.
TEST_F(GpsRecording, StopAndReconnectAppendToTheSameTrack)
{
    const QString dir = gpstest::freshFolder("reconnect");
    writeFile(dir + "/first.nmea", rmc(1) + rmc(2) + rmc(3));
    writeFile(dir + "/second.nmea", rmc(10) + rmc(11));
    RtGpsRecordGeoObject* recording = addRecording(L"Heute");

    ini.set("COMPORT_FILE", (dir + "/first.nmea").toStdString());
    ASSERT_NO_FATAL_FAILURE(connect(recording));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recording->track().points().size() == 3; }, 10000));
    recording->dataManager().disconnectGPS();
    EXPECT_FALSE(recording->dataManager().isRecording());
    EXPECT_EQ(recording->dataManager().reader(), nullptr);
    recording->dataManager().disconnectGPS(); // nothing to stop: nothing happens

    ini.set("COMPORT_FILE", (dir + "/second.nmea").toStdString());
    ASSERT_NO_FATAL_FAILURE(connect(recording));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recording->track().points().size() == 5; }, 10000));
    recording->dataManager().disconnectGPS();
    const auto& points = recording->track().points();
    ASSERT_EQ(points.size(), 5u);
    const double minutes[] = { 30.01, 30.02, 30.03, 30.10, 30.11 };
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(points[std::size_t(i)].latitude, 46.0 + minutes[i] / 60.0, 1e-9) << i;
        EXPECT_EQ(points[std::size_t(i)].tokenIndex, i);
    }
    EXPECT_EQ(recording->tokenStore().size(), 5);

    // The limit goes to the track: the last two of the five.
    recording->setPointLimit(2);
    EXPECT_EQ(recording->getPointLimit(), 2);
    EXPECT_EQ(recording->track().getNumPoints(), 2);
    EXPECT_EQ(recording->track().getPointTag(0), 3);
    recording->setPointLimit(-1);
    EXPECT_EQ(recording->track().getNumPoints(), 5);
}

TEST_F(GpsRecording, OnlyVtgSentencesGiveTokensButNoPoint)
{
    const QString file = gpstest::freshFolder("vtg") + "/course.nmea";
    writeFile(file, vtg() + vtg() + vtg());
    ini.set("COMPORT_FILE", file.toStdString());
    RtGpsRecordGeoObject* recording = addRecording(L"Kurs");
    ASSERT_NO_FATAL_FAILURE(connect(recording));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recording->tokenStore().size() == 3; }, 10000));
    recording->dataManager().disconnectGPS();
    EXPECT_TRUE(recording->track().points().empty());
    EXPECT_EQ(recording->track().getNumPoints(), 0);
    ASSERT_NE(recording->tokenStore().findLastToken("VTG"), nullptr);
    EXPECT_EQ(recording->dataManager().receivedChunks(), 3u);
}

// The port opens for the check but not for reading: the start says so and
// leaves nothing running; a check that fails leaves nothing either.
TEST_F(GpsRecording, AFailedOpeningForReadingIsReturnedAndNothingRuns)
{
    RtGpsRecordGeoObject* recording = addRecording(L"Heute");
    for (int result : { 1, 2, 3 }) {
        RtGPSDataManager::setReaderMaker(
            [result](const std::string& port) { return new ComportReaderQt(port, new ScriptedSource(result)); });
        RtGPSDataManager& manager = recording->dataManager();
        ASSERT_EQ(manager.testConnection("/dev/ttyGPS", 4800), 0);
        EXPECT_EQ(manager.startRecording("/dev/ttyGPS", 4800), result);
        EXPECT_FALSE(manager.isRecording()) << result;
        EXPECT_EQ(manager.reader(), nullptr) << result;
    }
    // A start without a check checks first; one that works runs.
    RtGPSDataManager::setReaderMaker(
        [](const std::string& port) { return new ComportReaderQt(port, new ScriptedSource(0)); });
    EXPECT_EQ(recording->dataManager().startRecording("/dev/ttyGPS", 4800), 0);
    EXPECT_TRUE(recording->dataManager().isRecording());
    // Tested again while recording: the running reader ends first.
    EXPECT_EQ(recording->dataManager().testConnection("/dev/ttyGPS", 9600), 0);
    EXPECT_FALSE(recording->dataManager().isRecording());
}

// Destroyed with its group (as at the end of the program) while recording:
// the reader stops and the layer no longer holds the track.
TEST_F(GpsRecording, DestroyedWithItsGroupItLeavesTheLayer)
{
    const QString file = gpstest::freshFolder("destroyed") + "/fixes.nmea";
    writeFile(file, rmc(1) + rmc(2) + rmc(3) + rmc(4));
    ini.set("COMPORT_FILE", file.toStdString());
    RtGpsRecordGeoObject* recording = addRecording(L"Heute");
    ASSERT_NO_FATAL_FAILURE(connect(recording));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recording->tokenStore().size() >= 1; }, 10000));
    ASSERT_EQ(layer->objects().size(), 1u);
    root.reset();
    EXPECT_TRUE(layer->objects().empty());
    QTest::qWait(50);
}

} // namespace gpsrecording
