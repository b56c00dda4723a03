// The GPS sources and their reader thread: a replayed NMEA file line by
// line, a serial port through a pseudo-terminal pair the test makes, stops
// that end a waiting read at once, a reader started again, and gpsbabel's
// NMEA files replayed through reader and parser, whose points equal
// gpsbabel's own reading of the same files.

#include "tests/live/GpsTestSupport.h"

#include "terrain/live/rtgps/ComPortDataAccessSerial.h"
#include "terrain/live/rtgps/FileBasedComPortAccess.h"
#include "terrain/live/rtgps/GPSDataToken.h"

#include "tests/QtTestApplication.h"
#include "tests/config/IniScope.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTest>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

using namespace rtgps;

namespace readertest {

// Gives the tests a reader that replays a file. A negative interval leaves the replay's own
// half-second pace, which the pacing test measures; the other tests that open their file pass a
// few milliseconds to run fast.
std::unique_ptr<ComportReader> replayReader(configtest::IniScope& ini, const QString& file, int intervalMs = -1)
{
    // The key has to be set before createComportReader runs, because the kind of source is chosen
    // there. With a file named, "COM1" is just a name and no such port has to exist.
    ini.set("COMPORT_FILE", file.toStdString());
    std::unique_ptr<ComportReader> reader(createComportReader("COM1"));
    auto* replay = dynamic_cast<FileBasedComPortAccess*>(reader->source());
    // The failure is recorded without ending the helper, so the reader is still returned; the null
    // check below keeps the interval call from going through a null pointer.
    EXPECT_NE(replay, nullptr);
    if (replay && intervalMs >= 0)
        replay->setLineInterval(intervalMs);
    return reader;
}

// The file is closed when the function returns, so its bytes are on disk before a reader opens it.
// ASSERT_TRUE leaves this helper but not the test that called it.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A pseudo-terminal pair: the test writes to the master, the reader opens
// the slave by its name.
struct PseudoTerminal {
    // A constructor cannot use the ASSERT macros, so a failure is recorded and slave stays empty.
    // Callers check for that before using the name. The slave can be opened only after grantpt and
    // unlockpt have succeeded.
    PseudoTerminal()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
            ADD_FAILURE() << "no pseudo-terminal";
            return;
        }
        // ptsname returns a static buffer that a later call may overwrite, hence the copy into
        // slave.
        const char* name = ::ptsname(master);
        if (name)
            slave = name;
    }
    // Closing the master hangs up the slave. The tests declare the pair before their readers and
    // ports, so it is destroyed after them.
    ~PseudoTerminal()
    {
        if (master >= 0)
            ::close(master);
    }
    // A single write may take fewer bytes than offered, so the loop continues from the count
    // already written. An error gives -1 and ends it through the assertion.
    void write(const std::string& text) const
    {
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(master, text.data() + done, text.size() - done);
            ASSERT_GT(n, 0);
            done += std::size_t(n);
        }
    }
    int master = -1;
    std::string slave;
};

} // namespace readertest

using namespace readertest;

TEST(GpsReplay, ThreeLinesComeAsThreeChunksHalfASecondApart)
{
    testsupport::qtApplication();
    configtest::IniScope ini;
    const QString file = gpstest::freshFolder("replay") + "/three.nmea";
    writeFile(file, "$GPVTG,054.7,T*2E\r\nsecond line\r\n\r\ntrailing line without end");
    std::unique_ptr<ComportReader> reader = replayReader(ini, file);
    EXPECT_EQ(reader->open(4800, true), 0);
    ASSERT_EQ(reader->open(4800, false), 0);
    gpstest::Chunks chunks;
    // The receiver is set before the start because chunks that arrive without one are dropped.
    reader->setReceiver(&chunks);
    reader->start();
    // qWaitFor goes on processing this thread's events while it polls. The 1200 ms wait after it
    // spans more than two intervals, enough for a fourth chunk to show up if the unfinished line
    // were sent.
    ASSERT_TRUE(QTest::qWaitFor([&] { return chunks.texts.size() >= 3; }, 10000));
    // The trailing line never comes.
    QTest::qWait(1200);
    reader->stop();
    reader->wait();
    // Anything still queued when the thread ended is delivered now, so a late fourth chunk would
    // be counted below.
    QCoreApplication::processEvents();
    ASSERT_EQ(chunks.texts.size(), 3u);
    EXPECT_EQ(chunks.texts[0], "$GPVTG,054.7,T*2E\r\n");
    EXPECT_EQ(chunks.texts[1], "second line\r\n");
    // An empty line is a chunk of its own, and the line ends stay in the text.
    EXPECT_EQ(chunks.texts[2], "\r\n");
    // Paced: each line waits its half second (a lower bound: the replay
    // never runs ahead of its pace).
    EXPECT_GE(chunks.times[1] - chunks.times[0], 450);
    // The times are taken on delivery, so a late first chunk shortens the gap: 40 ms late and the
    // next on time gives 460 ms, still above 450. There is no upper bound, as a busy machine may
    // be slower.
    EXPECT_GE(chunks.times[2] - chunks.times[1], 450);
    EXPECT_FALSE(reader->stopRequested());
}

TEST(GpsReplay, AMissingFileIsResultOneAlsoInTestMode)
{
    testsupport::qtApplication();
    configtest::IniScope ini;
    std::unique_ptr<ComportReader> reader
        = replayReader(ini, gpstest::freshFolder("missing") + "/no-such-file.nmea");
    EXPECT_EQ(reader->open(4800, true), 1);
    EXPECT_EQ(reader->open(4800, false), 1);
    // Without the key the serial port is read.
    ini.set("COMPORT_FILE", "");
    std::unique_ptr<ComportReader> serial(createComportReader("/dev/no-such-gps-port"));
    // The type is checked first because result 1 is the same for a missing file and a missing
    // port, so the open alone would not show which source was made.
    EXPECT_NE(dynamic_cast<ComPortDataAccessSerial*>(serial->source()), nullptr);
    EXPECT_EQ(serial->open(4800, true), 1);
}

TEST(GpsReplay, ChunksWithoutAReceiverAreDroppedAndAStoppedReaderStartsAgain)
{
    testsupport::qtApplication();
    configtest::IniScope ini;
    const QString file = gpstest::freshFolder("again") + "/two.nmea";
    writeFile(file, "one\r\ntwo\r\n");
    std::unique_ptr<ComportReader> reader = replayReader(ini, file, 5);
    ASSERT_EQ(reader->open(4800, false), 0);
    reader->start();
    QTest::qWait(300); // both lines delivered to nobody
    gpstest::Chunks chunks;
    // Set after both lines have passed (two lines at 5 ms each, against a wait of 300 ms). The
    // next 100 ms show that dropped chunks are not kept and handed over later.
    reader->setReceiver(&chunks);
    QTest::qWait(100);
    reader->stop();
    reader->wait();
    QCoreApplication::processEvents();
    EXPECT_TRUE(chunks.texts.empty());
    EXPECT_FALSE(reader->stopRequested());
    // Opened and started again, it replays the file from the start.
    ASSERT_EQ(reader->open(4800, false), 0);
    // The receiver set before the stop is still in place, so this run delivers to it.
    reader->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return chunks.texts.size() >= 2; }, 5000));
    reader->stop();
    reader->wait();
    EXPECT_EQ(chunks.all(), "one\r\ntwo\r\n");
}

TEST(GpsSerial, BytesWrittenToThePseudoTerminalArriveAndTheReaderStartsAgain)
{
    testsupport::qtApplication();
    PseudoTerminal pty;
    ASSERT_FALSE(pty.slave.empty());
    ComportReaderQt reader(pty.slave, new ComPortDataAccessSerial);
    EXPECT_EQ(reader.open(4800, true), 0);
    ASSERT_EQ(reader.open(4800, false), 0);
    gpstest::Chunks chunks;
    GPSTokenStore store;
    GPSDataParser parser(&store);
    // Each chunk is now both kept as raw text and parsed into the store, so the test can compare
    // bytes and count tokens.
    chunks.parser = &parser;
    reader.setReceiver(&chunks);
    reader.start();
    auto* port = static_cast<ComPortDataAccessSerial*>(reader.source());
    // Waits until a read is in progress, so the bytes written next meet a reader that is already
    // waiting.
    ASSERT_TRUE(QTest::qWaitFor([&] { return port->isReading(); }, 10000));
    const std::string rmc = "$GPRMC,124242.031,A,4630.0424,N,01130.0615,E,35.94,045.00,151111,,*3E\r\n";
    // More than one read takes: at most 255 bytes a chunk.
    std::string text;
    // One sentence is 71 bytes, so eight make 568 and need at least three chunks (255 + 255 + 58).
    // A full first chunk would end 42 bytes into the fourth sentence.
    for (int i = 0; i < 8; ++i)
        text += rmc;
    pty.write(text);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chunks.all().size() >= text.size(); }, 15000)) << chunks.all().size();
    EXPECT_EQ(chunks.all(), text);
    for (const std::string& chunk : chunks.texts)
        EXPECT_LE(chunk.size(), 255u);
    // Eight tokens from chunks that can end inside a sentence: the parser has to carry the
    // unfinished part over to the next chunk.
    EXPECT_EQ(store.size(), 8);

    // Stopped while its read waits for bytes: the stop ends that read
    // instead of letting it run out its time.
    QTest::qWait(100);
    // The 100 ms before this let the reader return to a read with nothing left to take, which is
    // the state the stop has to end.
    reader.stop();
    reader.wait();
    EXPECT_EQ(port->cancelledReads(), 1) << "the stop woke the waiting read";
    EXPECT_FALSE(reader.stopRequested());

    // Again on the same reader.
    ASSERT_EQ(reader.open(9600, false), 0);
    reader.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return port->isReading(); }, 10000));
    pty.write(rmc);
    // The store was not emptied, so the new sentence is the ninth token.
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.size() == 9; }, 15000));
    reader.stop();
    reader.wait();
}

// Goes through the results of open: 1 for a port that does not exist, 2 for something that is no
// serial device, 3 for a port in use and 0 for success.
TEST(GpsSerial, OpenResults)
{
    testsupport::qtApplication();
    ComPortDataAccessSerial missing;
    EXPECT_EQ(missing.open("/dev/no-such-gps-port", 4800, true), 1);
    EXPECT_EQ(missing.open("/dev/no-such-gps-port", 4800, false), 1);
    EXPECT_TRUE(missing.read().empty()) << "never opened: empty at once";
    // Not a serial device: its settings cannot be read.
    const QString file = gpstest::freshFolder("results") + "/plain.txt";
    writeFile(file, "text");
    ComPortDataAccessSerial plain;
    EXPECT_EQ(plain.open(file.toStdString(), 4800, true), 2);
    // A port held by a running reader is in use.
    PseudoTerminal pty;
    ASSERT_FALSE(pty.slave.empty());
    ComportReaderQt holder(pty.slave, new ComPortDataAccessSerial);
    ASSERT_EQ(holder.open(4800, false), 0);
    holder.start();
    // The holder must really be reading before the second open, so that the port is certain to be
    // held.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return static_cast<ComPortDataAccessSerial*>(holder.source())->isReading(); }, 10000));
    ComPortDataAccessSerial second;
    EXPECT_EQ(second.open(pty.slave, 4800, true), 3);
    holder.stop();
    holder.wait();
    // The port must have been let go by the time wait returns, otherwise this would still be 3.
    EXPECT_EQ(second.open(pty.slave, 4800, true), 0) << "free again";
}

TEST(GpsSerial, CancelEndsAWaitingReadAtOnce)
{
    testsupport::qtApplication();
    PseudoTerminal pty;
    ASSERT_FALSE(pty.slave.empty());
    ComPortDataAccessSerial port;
    ASSERT_EQ(port.open(pty.slave, 4800, false), 0);
    // A value that read cannot be confused with: an empty string afterwards proves that the read
    // returned.
    std::string got = "unset";
    std::thread reading([&] {
        got = port.read();
        port.close();
    });
    // Gives the thread time to enter its read, yet stays far below the read's own time limit.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    port.cancelRead();
    // The join comes before got and the count are looked at, so the two threads never touch them
    // at the same time.
    reading.join();
    EXPECT_EQ(got, "");
    EXPECT_EQ(port.cancelledReads(), 1) << "ended by the cancel, not by the read's full 2.6 s";
}

// Writes 13 points as GPX, lets gpsbabel turn them into three mixes of NMEA sentences and replays
// each. The order of the cases matters: the first two save gpsbabel's readings, and the third is
// compared with those.
TEST(GpsReplay, GpsbabelsNmeaFilesGiveGpsbabelsPoints)
{
    testsupport::qtApplication();
    configtest::IniScope ini;
    const QString dir = gpstest::freshFolder("gpsbabel");
    std::vector<gpstest::GpxPoint> points;
    // The modulo term makes the steps uneven. For i = 5 this gives latitude 46.50609865, longitude
    // 11.31172835, height 1517.5 and second 25.
    for (int i = 0; i < 12; ++i)
        points.push_back({ 46.5 + i * 0.00123457 - (i % 3) * 0.0000371, 11.3 + i * 0.00234567, 1500.0 + 3.5 * i, 20 + i });
    points.push_back({ -33.8568, -70.6483, 570.0, 40 }); // south and west
    const QString gpx = dir + "/track.gpx";
    ASSERT_NO_FATAL_FAILURE(gpstest::writeGpx(gpx, points));

    // The writer and reader options are appended directly to gpsbabel's format name, hence their
    // leading commas.
    struct Case {
        const char* name;
        QString writer, reader;
        int perFix; // track points per fix
    };
    // GGA carries a time of day but no date, so gpsbabel is told the day when it reads that file.
    const Case cases[] = {
        { "rmc", ",gpgga=0,gpgsa=0,gpvtg=0", "", 1 },
        { "gga", ",gprmc=0,gpgsa=0,gpvtg=0", ",date=20111115", 1 },
        { "all", "", "", 2 }, // RMC, GGA and GSA for each fix
    };
    std::vector<gpstest::CsvPoint> rmcReading, ggaReading;
    for (const Case& c : cases) {
        const QString nmea = dir + "/" + c.name + ".nmea";
        ASSERT_NO_FATAL_FAILURE(gpstest::writeNmea(gpx, nmea, c.writer));
        QFile file(nmea);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The replay sends one chunk per ended line, so this count tells how many chunks to wait
        // for.
        const int lines = file.readAll().count("\r\n");

        std::unique_ptr<ComportReader> reader = replayReader(ini, nmea, 2);
        ASSERT_EQ(reader->open(4800, false), 0);
        // The layer is declared before the track because the track's destructor takes its object
        // out of the layer.
        RtgpsShapefile layer(nullptr, nullptr);
        gpstest::Track track(&layer);
        reader->setReceiver(&track.receiver);
        reader->start();
        // The receiver parses a chunk in the same call that stores it, so once the last line is
        // counted its point exists too.
        ASSERT_TRUE(QTest::qWaitFor([&] { return int(track.receiver.texts.size()) >= lines; }, 30000)) << c.name;
        reader->stop();
        reader->wait();
        const auto& ours = track.track.points();
        ASSERT_EQ(ours.size(), points.size() * std::size_t(c.perFix)) << c.name;

        if (std::string(c.name) != "all") {
            const std::vector<gpstest::CsvPoint> theirs = gpstest::readWithGpsbabel(nmea, c.reader);
            ASSERT_EQ(theirs.size(), points.size()) << c.name;
            (std::string(c.name) == "rmc" ? rmcReading : ggaReading) = theirs;
            for (std::size_t i = 0; i < theirs.size(); ++i) {
                // 1e-6 degrees of latitude is about 0.1 m on the ground.
                EXPECT_NEAR(ours[i].latitude, theirs[i].lat, 1e-6) << c.name << " point " << i;
                EXPECT_NEAR(ours[i].longitude, theirs[i].lon, 1e-6) << c.name << " point " << i;
                const std::wstring tip = track.data.getTooltipText(ours[i].tokenIndex);
                if (std::string(c.name) == "rmc") {
                    // "151111 124220.000": the date and time gpsbabel read.
                    const QString date = theirs[i].date, time = theirs[i].time;
                    // The pieces are cut by position: "2011/11/15" gives 15, 11 and 11, and
                    // "12:42:20" loses its colons and gains ".000".
                    const QString expected = date.mid(8, 2) + date.mid(5, 2) + date.mid(2, 2) + " "
                        + QString(time).remove(':') + (time.contains('.') ? "" : ".000");
                    EXPECT_EQ(QString::fromStdWString(tip), expected) << i;
                } else {
                    // Heights are compared for GGA alone, as RMC has no altitude field.
                    EXPECT_NEAR(ours[i].height, theirs[i].altitude.toDouble(), 0.01) << "GGA altitude " << i;
                }
            }
        } else {
            // Each fix as RMC, then GGA: the two readings interleaved.
            for (std::size_t i = 0; i < points.size(); ++i) {
                // For fix 3, ours[6] is held against the RMC reading and ours[7] against the GGA
                // reading.
                for (int k = 0; k < 2; ++k) {
                    const gpstest::CsvPoint& theirs = (k == 0 ? rmcReading : ggaReading)[i];
                    EXPECT_NEAR(ours[2 * i + k].latitude, theirs.lat, 1e-6) << i << "/" << k;
                    EXPECT_NEAR(ours[2 * i + k].longitude, theirs.lon, 1e-6) << i << "/" << k;
                }
            }
            EXPECT_EQ(track.store.size(), int(points.size()) * 2) << "RMC and GGA tokens, no GSA";
            // Rules out that the GSA lines gave no token merely because their checksums failed.
            EXPECT_EQ(track.parser.checksumErrors(), 0u);
        }
    }
}
