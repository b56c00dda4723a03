// The encoder of rendered flights: the videos it writes from numbered JPEG
// frames, read back with ffprobe (codec, tag, size, rate, frames), and its
// failures (no program, a program that fails, hangs or writes nothing),
// each a message with its reason while the frames stay.
#include "terrain/widget/capture/VideoEncoder.h"

#include "tests/terrain/NavigationTestSupport.h"
#include "tests/terrain/VideoProbe.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace videoencodertest {

namespace {

// count frames "image_NNNNN.jpg" from first on: a bar moving across.
void writeFrames(const QDir& folder, int first, int count, QSize size)
{
    // The bar moves 7 pixels a frame and wraps at the right edge: at a width of 322, frame 46 is
    // back at 0 and frame 49 stands at 21.
    for (int i = 0; i < count; ++i) {
        QImage frame(size, QImage::Format_RGB32);
        frame.fill(QColor(40, 90, 160));
        QPainter painter(&frame);
        painter.fillRect(QRect((i * 7) % size.width(), 0, 12, size.height()), Qt::yellow);
        // The painter has to let go of the image before it is saved.
        painter.end();
        // Five digits padded with zeros match the encoder's pattern image_%05d.jpg, so 30 becomes
        // image_00030.jpg. A failed ASSERT leaves only this function; the calling test goes on.
        ASSERT_TRUE(frame.save(folder.filePath(QStringLiteral("image_%1.jpg").arg(first + i, 5, 10, QLatin1Char('0'))),
            "JPG", 90));
    }
}

// A shell script in the folder that does what body says.
QString script(const QDir& folder, const char* name, const char* body)
{
    const QString path = folder.filePath(QString::fromLatin1(name));
    QFile file(path);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has one to
    // return.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.write(body);
    // Closing flushes the script, and Linux refuses to execute a file that is still open for
    // writing.
    file.close();
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return path;
}

} // namespace

class VideoEncoderRun : public testing::Test, navtest::ApplicationFirst {
};

TEST_F(VideoEncoderRun, AviAndMpegFromTheFramesAsFfprobeReadsThem)
{
    // A machine without the two tools skips the test instead of failing it.
    if (!videoprobe::encoderAvailable())
        GTEST_SKIP() << "ffmpeg/ffprobe are not installed (scripts/install-deps installs them)";
    QTemporaryDir dir;
    const QDir folder(dir.path());
    // Frames numbered from 30 (a part of a flight without zero numbering),
    // and an odd size.
    writeFrames(folder, 30, 50, QSize(322, 242));
    struct Case {
        VideoEncoder::Container container;
        int rate;
        const char* file;
        const char* codec;
        const char* tag; // null: not checked
    } cases[] = {
        { VideoEncoder::Avi, 25, "flight.avi", "mpeg4", "DIVX" },
        { VideoEncoder::Avi, 12, "slow.avi", "mpeg4", "DIVX" },
        { VideoEncoder::Mpeg, 25, "flight.mpg", "mpeg1video", nullptr },
        // Without an extension of its own: the container is still the one asked for.
        { VideoEncoder::Mpeg, 30, "noextension", "mpeg1video", nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        VideoEncoder::Job job;
        job.program = QStringLiteral("ffmpeg");
        job.folder = folder.path();
        job.videoFile = folder.filePath(QString::fromLatin1(c.file));
        // The start number has to be the first frame's, 30, so that the pattern runs from
        // image_00030.jpg to image_00079.jpg.
        job.arguments = VideoEncoder::arguments(c.container, c.rate, QStringLiteral("image_%05d.jpg"), 30, job.videoFile);
        job.timeoutMs = 120000;
        const VideoEncoder::Result result = VideoEncoder::run(job);
        // ASSERT ends the whole test here, as there would be no video to probe; the remaining
        // cases are then not run.
        ASSERT_TRUE(result.ok) << result.message.toStdString();
        const videoprobe::Stream stream = videoprobe::probe(job.videoFile);
        ASSERT_TRUE(stream.read) << stream.error;
        EXPECT_EQ(stream.codec, c.codec);
        if (c.tag) {
            EXPECT_EQ(stream.tag, c.tag);
        }
        // Neither 322 nor 242 is a multiple of 16, the macroblock size of these codecs. The checks
        // would notice a picture rounded up to 336 by 256.
        EXPECT_EQ(stream.width, 322);
        EXPECT_EQ(stream.height, 242);
        // ffprobe gives the rate as a fraction, for example "25/1".
        EXPECT_EQ(stream.rate, std::to_string(c.rate) + "/1");
        // ffprobe counts the frames by decoding them, so a dropped or doubled frame would show.
        EXPECT_EQ(stream.frames, 50);
    }
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("image_00030.jpg")))) << "the frames stay";
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("image_00079.jpg"))));
}

TEST_F(VideoEncoderRun, ArgumentsAreAListWithTheContainersCodecs)
{
    const QStringList avi
        = VideoEncoder::arguments(VideoEncoder::Avi, 25, QStringLiteral("leftImage_%05d.jpg"), 7, QStringLiteral("-x.avi"));
    EXPECT_EQ(avi.mid(avi.indexOf(QStringLiteral("-i")), 2),
        (QStringList { QStringLiteral("-i"), QStringLiteral("leftImage_%05d.jpg") }));
    // Each value is looked up right behind its option. A missing option gives index -1, and the
    // comparison then falls on the list's first entry.
    EXPECT_EQ(avi.at(avi.indexOf(QStringLiteral("-start_number")) + 1), QStringLiteral("7"));
    EXPECT_EQ(avi.at(avi.indexOf(QStringLiteral("-b:v")) + 1), QStringLiteral("10000k"));
    EXPECT_EQ(avi.at(avi.indexOf(QStringLiteral("-g")) + 1), QStringLiteral("25"));
    // ffmpeg would take a leading dash for an option; "./-x.avi" names the same file relative to
    // the working directory.
    EXPECT_EQ(avi.last(), QStringLiteral("./-x.avi")) << "a name that reads as an option stays a name";
    EXPECT_TRUE(VideoEncoder::acceptsFrameRate(VideoEncoder::Avi, 7));
    // MPEG-1 knows only a fixed set of frame rates. These five whole numbers belong to it, while
    // 7, which AVI takes, does not.
    for (int rate : { 24, 25, 30, 50, 60 })
        EXPECT_TRUE(VideoEncoder::acceptsFrameRate(VideoEncoder::Mpeg, rate)) << rate;
    for (int rate : { 0, 7, 15, 100 })
        EXPECT_FALSE(VideoEncoder::acceptsFrameRate(VideoEncoder::Mpeg, rate)) << rate;
}

TEST_F(VideoEncoderRun, FailuresAreMessagesWithTheirReasonAndTheFramesStay)
{
    QTemporaryDir dir;
    const QDir folder(dir.path());
    writeFrames(folder, 0, 3, QSize(64, 48));
    // The scripts ignore the encoder's arguments, and none writes out.avi, so no case finds a
    // video left by an earlier one. Only the hanging script gets a short limit, 300 ms against 60
    // s of sleep; its exec puts sleep in the shell's place, so ending the process ends the sleep
    // too. "exit 0" without a file shows that the status alone does not make a success, and a
    // shell killed by its own SIGSEGV counts as a crash, not as an exit status.
    struct Case {
        const char* name;
        QString program;
        int timeoutMs;
        const char* reason; // a part of the message
    } cases[] = {
        { "no program set", QString(), 30000, "VIDEO_RENDERING_BINARY" },
        { "a program that does not exist", folder.filePath(QStringLiteral("no-such-encoder")), 30000,
            "kann nicht gestartet werden" },
        { "a program that fails", script(folder, "failing.sh", "echo 'Unknown encoder mpeg4' >&2\nexit 3\n"), 30000,
            "endete mit dem Status 3" },
        { "its output", script(folder, "failing2.sh", "echo 'Unknown encoder mpeg4' >&2\nexit 3\n"), 30000,
            "Unknown encoder mpeg4" },
        { "a program that hangs", script(folder, "hanging.sh", "exec sleep 60\n"), 300, "abgebrochen" },
        { "a program that writes no video", script(folder, "silent.sh", "exit 0\n"), 30000, "nicht geschrieben" },
        { "a program that crashes", script(folder, "crashing.sh", "kill -SEGV $$\n"), 30000, "abgestürzt" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoEncoder::Job job;
        job.program = c.program;
        job.folder = folder.path();
        job.videoFile = folder.filePath(QStringLiteral("out.avi"));
        job.arguments = VideoEncoder::arguments(VideoEncoder::Avi, 25, QStringLiteral("image_%05d.jpg"), 0, job.videoFile);
        job.timeoutMs = c.timeoutMs;
        const VideoEncoder::Result result = VideoEncoder::run(job);
        EXPECT_FALSE(result.ok);
        // The reasons are UTF-8 in this source, and "abgestürzt" goes beyond ASCII.
        EXPECT_TRUE(result.message.contains(QString::fromUtf8(c.reason))) << result.message.toStdString();
        // The last of the three frames, numbered 0 to 2.
        EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("image_00002.jpg"))));
    }
}

TEST_F(VideoEncoderRun, StartedTheResultComesBackOnTheGuiThread)
{
    QTemporaryDir dir;
    const QDir folder(dir.path());
    VideoEncoder::Job job;
    // The status 5 comes back in the message, which shows that the result belongs to this run.
    job.program = script(folder, "failing.sh", "exit 5\n");
    job.folder = folder.path();
    bool called = false;
    VideoEncoder::Result got;
    Qt::HANDLE thread = nullptr;
    // Declared after the variables the callback refers to, so it is destroyed before them if the
    // test leaves early.
    QObject receiver;
    VideoEncoder::start(job, &receiver, [&](const VideoEncoder::Result& result) {
        called = true;
        got = result;
        thread = QThread::currentThreadId();
    });
    // The wait runs the event loop, which a result handed over from another thread needs in order
    // to arrive.
    ASSERT_TRUE(QTest::qWaitFor([&] { return called; }, 30000));
    EXPECT_FALSE(got.ok);
    EXPECT_TRUE(got.message.contains(QStringLiteral("Status 5"))) << got.message.toStdString();
    EXPECT_EQ(thread, QThread::currentThreadId());

    // A receiver gone before the encoder ended hears nothing.
    bool late = false;
    {
        // Destroyed at the end of this block, while the script still sleeps for its 0.3 s. The
        // flag late lives outside, so a stray call would still have a valid place to write.
        QObject gone;
        job.program = script(folder, "slow.sh", "sleep 0.3\ntouch ended\nexit 5\n");
        VideoEncoder::start(job, &gone, [&](const VideoEncoder::Result&) { late = true; });
    }
    // The script touches "ended" by a relative name, so it must run in the job's folder for the
    // file to appear here. That happens just before its exit, and the wait after this covers the
    // rest.
    ASSERT_TRUE(QTest::qWaitFor([&] { return folder.exists(QStringLiteral("ended")); }, 30000));
    // Whatever arrives after the program ended has been delivered by now
    // or never would be; a late call would show here.
    QTest::qWait(300);
    EXPECT_FALSE(late);
}

} // namespace videoencodertest
