/*
 * Runs deletion, size summing, copying and path helpers against real files in a temporary
 * directory that each test gets afresh. The tree operations report by posting Qt events, so a test
 * builds a tree, runs the operation, delivers the queued events to an EventLog and then compares
 * both the recorded values and what is left on disk. Some tests do the work on the calling thread
 * and others on a started thread, where the events still arrive only when this thread handles
 * them. Links, hidden files and a sparse file of several GiB cover the edge cases.
 */
#include "foundation/FileOperationThread.h"

#include "foundation/Log.h"
#include "tests/QtTestApplication.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Records the progress events posted to it.
class EventLog : public QObject {
public:
    std::vector<float> percents;
    struct Size {
        std::uint64_t size;
        std::uint32_t partial;
        QString path;
    };
    std::vector<Size> sizeReports;

protected:
    // The type check comes before each static_cast, since the cast itself verifies nothing.
    // Returning true marks the event as handled; anything else goes to QObject, which needs it for
    // its own work such as deferred deletion.
    bool event(QEvent* e) override
    {
        if (e->type() == DeleteDirectoryEvent::kType) {
            percents.push_back(static_cast<DeleteDirectoryEvent*>(e)->percent);
            return true;
        }
        if (e->type() == GetSizeEvent::kType) {
            auto* s = static_cast<GetSizeEvent*>(e);
            sizeReports.push_back({ s->size, s->partial, s->path });
            return true;
        }
        return QObject::event(e);
    }
};

class FileOperations : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The application object has to exist before a test delivers events through
        // QCoreApplication.
        testsupport::qtApplication();
        // A fatal failure in SetUp makes gtest skip the test body, so no test works on an invalid
        // directory.
        ASSERT_TRUE(m_tmp.isValid());
    }

    std::string path(const std::string& relative) const { return m_tmp.path().toStdString() + "/" + relative; }

    void writeFile(const std::string& relative, std::size_t bytes = 3) const
    {
        // The stream is closed when the function returns, so the full size is on disk before the
        // test goes on.
        std::ofstream out(path(relative), std::ios::binary);
        out << std::string(bytes, 'x');
    }
    void makeDir(const std::string& relative) const
    {
        // A fatal assertion needs a void function and leaves only this helper; the calling test
        // itself runs on.
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path(relative))));
    }
    bool exists(const std::string& relative) const
    {
        // QFileInfo::exists follows links and reports false for a dangling one, so the isSymLink
        // check is needed to count the link itself as present.
        return QFileInfo::exists(QString::fromStdString(path(relative)))
            || QFileInfo(QString::fromStdString(path(relative))).isSymLink();
    }
    QStringList entries(const std::string& relative) const
    {
        // QDir lists hidden entries and broken links only when Hidden and System are given;
        // without them a leftover could pass for an empty directory.
        return QDir(QString::fromStdString(path(relative)))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    QTemporaryDir m_tmp;
};

TEST_F(FileOperations, DeletingATreePostsGrowingPercentagesAndKeepsTheTop)
{
    makeDir("top/sub");
    writeFile("top/a");
    writeFile("top/b");
    writeFile("top/sub/c");
    writeFile("top/sub/d");
    EventLog log;
    deleteDirectoryInThread(path("top"), false, &log);
    QCoreApplication::sendPostedEvents(&log);
    // Each of the two directories holds two of the four files, so the values go from 2 of 4 = 50
    // to 4 of 4 = 100. The further 100 is the closing event, which a tree without files gets as
    // well.
    EXPECT_EQ(log.percents, (std::vector<float> { 50.0f, 100.0f, 100.0f }));
    EXPECT_TRUE(exists("top"));
    EXPECT_TRUE(entries("top").isEmpty());
}

TEST_F(FileOperations, DeletingAnEmptyTreePostsOnlyTheFinalHundred)
{
    makeDir("top/empty");
    EventLog log;
    deleteDirectoryInThread(path("top"), false, &log);
    QCoreApplication::sendPostedEvents(&log);
    EXPECT_EQ(log.percents, (std::vector<float> { 100.0f }));
    EXPECT_FALSE(exists("top/empty"));
}

TEST_F(FileOperations, HiddenFilesAndTheDirectoriesOnTheirPathStay)
{
    makeDir("top/keep/deeper");
    makeDir("top/gone");
    writeFile("top/keep/deeper/.hidden");
    writeFile("top/keep/deeper/plain");
    writeFile("top/gone/plain");
    // A null receiver is allowed: the deletion runs without reporting.
    deleteDirectoryInThread(path("top"), false, nullptr);
    EXPECT_TRUE(exists("top/keep/deeper/.hidden"));
    EXPECT_FALSE(exists("top/keep/deeper/plain"));
    // This directory is emptied and therefore removed, while keep and deeper stay because a hidden
    // file remains below them.
    EXPECT_FALSE(exists("top/gone"));
}

TEST_F(FileOperations, DeletingNeverFollowsSymbolicLinksOutOfTheTree)
{
    makeDir("outside/inner");
    writeFile("outside/precious");
    writeFile("outside/inner/precious");
    makeDir("top/sub");
    writeFile("top/sub/plain");
    // One link to a directory, one to a file and one back to the top: in each case the link must
    // go and its target must not be entered.
    ASSERT_EQ(::symlink(path("outside").c_str(), path("top/sub/dirlink").c_str()), 0);
    ASSERT_EQ(::symlink(path("outside/precious").c_str(), path("top/filelink").c_str()), 0);
    // A link loop must not make the walk run forever.
    ASSERT_EQ(::symlink(path("top").c_str(), path("top/sub/loop").c_str()), 0);

    EventLog log;
    deleteDirectoryInThread(path("top"), false, &log);
    QCoreApplication::sendPostedEvents(&log);

    EXPECT_TRUE(exists("outside/precious"));
    EXPECT_TRUE(exists("outside/inner/precious"));
    EXPECT_TRUE(entries("top").isEmpty()); // the links themselves are gone
    // Needed before back(), which is undefined on an empty vector.
    ASSERT_FALSE(log.percents.empty());
    EXPECT_EQ(log.percents.back(), 100.0f);
}

TEST_F(FileOperations, AsynchronousDeletionRunsOnItsOwnThread)
{
    makeDir("top/sub");
    writeFile("top/sub/a");
    EventLog log;
    deleteDirectoryInThread(path("top"), true, &log);
    // Waits for two events, one for the single file and the closing one. The events are delivered
    // only while this thread processes them, hence the call in each round; the bound ends a
    // failing run after roughly ten seconds of sleep.
    for (int i = 0; i < 10000 && log.percents.size() < 2; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    EXPECT_FALSE(exists("top/sub"));
    EXPECT_EQ(log.percents, (std::vector<float> { 100.0f, 100.0f }));
}

// Started as a thread: the events reach the receiver once the GUI thread's
// loop comes round; a receiver that is gone by then gets none (and nothing
// touches it).
TEST_F(FileOperations, AThreadsEventsReachOnlyAReceiverThatIsStillThere)
{
    makeDir("top/sub");
    writeFile("top/a", 10);
    writeFile("top/sub/b", 5);
    EventLog log;
    FileOperationThread sizes(QDir(QString::fromStdString(path("top"))), &log);
    sizes.mode = FileOperationThread::SumSizes;
    sizes.start();
    // Once wait() returns, everything the thread posts is already queued, so a single round of
    // processing is enough.
    sizes.wait();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    // One report for top, one for top/sub and the final one, whose size is 10 + 5 = 15 and whose
    // partial flag is 0.
    ASSERT_EQ(log.sizeReports.size(), 3u);
    EXPECT_EQ(log.sizeReports[2].size, 15u);
    EXPECT_EQ(log.sizeReports[2].partial, 0u);

    auto gone = std::make_unique<EventLog>();
    FileOperationThread deletion(QDir(QString::fromStdString(path("top"))), gone.get());
    deletion.mode = FileOperationThread::DeleteTree;
    deletion.start();
    deletion.wait();
    // The order matters: the thread has finished posting, but nothing has been delivered yet.
    // Destroying a QObject discards the events still queued for it, and the thread object outlives
    // its receiver here.
    gone.reset(); // its events are on their way
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(exists("top/sub"));
    EXPECT_TRUE(entries("top").isEmpty());
}

TEST_F(FileOperations, SizesAreSummedPerDirectoryIn64Bits)
{
    makeDir("top/sub");
    writeFile("top/a", 10);
    writeFile("top/sub/b", 5);
    // A sparse file beyond 4 GiB: sizes must not wrap.
    {
        const std::string big = path("top/sub/big");
        std::FILE* f = std::fopen(big.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        // Extending by truncate sets the size without writing the data. The operand is widened to
        // 64 bits before the shift because 5 << 30 = 5368709120 does not fit a 32-bit int; a sum
        // kept in 32 bits would come out as 1073741839 instead of 5368709135.
        ASSERT_EQ(::truncate(big.c_str(), (std::int64_t(5) << 30)), 0);
    }
    ASSERT_EQ(::symlink(path("top").c_str(), path("top/sub/loop").c_str()), 0);

    EventLog log;
    FileOperationThread thread(QDir(QString::fromStdString(path("top"))), &log);
    thread.mode = FileOperationThread::SumSizes;
    // Calling run() directly does the work on this thread, so no wait is needed before delivering
    // the events.
    thread.run();
    QCoreApplication::sendPostedEvents(&log);

    const std::uint64_t total = 15 + (std::uint64_t(5) << 30);
    ASSERT_EQ(log.sizeReports.size(), 3u);
    // The sizes are running totals: 10 after the files of top, then 10 + 5 + 5 GiB after top/sub.
    // The last report repeats the total with partial 0, and the loop link adds nothing to it.
    EXPECT_EQ(log.sizeReports[0].size, 10u);
    EXPECT_EQ(log.sizeReports[0].partial, 1u);
    EXPECT_EQ(log.sizeReports[0].path, QString::fromStdString(path("top")));
    EXPECT_EQ(log.sizeReports[1].size, total);
    EXPECT_EQ(log.sizeReports[1].path, QString::fromStdString(path("top/sub")));
    EXPECT_EQ(log.sizeReports[2].size, total);
    EXPECT_EQ(log.sizeReports[2].partial, 0u);
    EXPECT_TRUE(exists("top/sub/big")); // summing touches nothing
}

TEST_F(FileOperations, OtherModesDoNothing)
{
    makeDir("top");
    writeFile("top/a");
    EventLog log;
    FileOperationThread thread(QDir(QString::fromStdString(path("top"))), &log);
    // A value that neither deletes nor sums; the run must end without posting an event or touching
    // a file.
    thread.mode = 7;
    thread.run();
    QCoreApplication::sendPostedEvents(&log);
    EXPECT_TRUE(log.percents.empty());
    EXPECT_TRUE(log.sizeReports.empty());
    EXPECT_TRUE(exists("top/a"));
}

TEST_F(FileOperations, UniqueFileNamesCountFromZero)
{
    makeDir("d");
    EXPECT_EQ(uniqueFileName(path("d"), "shot", ".png"), path("d/shot_0.png"));
    EXPECT_EQ(uniqueFileName(path("d") + "/", "shot", ".png"), path("d/shot_0.png"));
    writeFile("d/shot_0.png");
    writeFile("d/shot_1.png");
    EXPECT_EQ(uniqueFileName(path("d"), "shot", ".png"), path("d/shot_2.png"));
    // The suffix is part of the name that is looked up: shot_0.png exists by now, but plain shot_0
    // is still free.
    EXPECT_EQ(uniqueFileName(path("d"), "shot", ""), path("d/shot_0"));
}

TEST_F(FileOperations, CopyWithOverwrite)
{
    writeFile("src", 4);
    // The sizes differ so that the length of dst shows whose content it holds: 9 means untouched,
    // 4 means replaced.
    writeFile("dst", 9);
    // Identical texts: nothing is done.
    EXPECT_TRUE(copyFileWithOverwrite(path("src"), path("src"), false));
    // A missing source must fail without leaving an empty destination behind, even when
    // overwriting is allowed.
    EXPECT_FALSE(copyFileWithOverwrite(path("missing"), path("new"), true));
    EXPECT_FALSE(exists("new"));
    EXPECT_FALSE(copyFileWithOverwrite(path("src"), path("dst"), false));
    EXPECT_EQ(QFileInfo(QString::fromStdString(path("dst"))).size(), 9);
    EXPECT_TRUE(copyFileWithOverwrite(path("src"), path("dst"), true));
    EXPECT_EQ(QFileInfo(QString::fromStdString(path("dst"))).size(), 4);
    EXPECT_TRUE(copyFileWithOverwrite(path("src"), path("new"), false));
    EXPECT_TRUE(exists("new"));

    EXPECT_TRUE(removeFile(path("new")));
    EXPECT_FALSE(removeFile(path("new")));
}

TEST_F(FileOperations, EnsureDirectoryCreatesParentsOnce)
{
    EXPECT_TRUE(ensureDirectory(path("a/b/c")));
    EXPECT_TRUE(QFileInfo(QString::fromStdString(path("a/b/c"))).isDir());
    // A directory that already exists counts as success, so callers need not check first.
    EXPECT_TRUE(ensureDirectory(path("a/b/c")));
    // A regular file in the place of a parent directory makes the creation fail, whatever rights
    // the test runs with.
    writeFile("plain");
    const unsigned errorLevel = logging::errorLevel();
    logging::setErrorLevel(1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ensureDirectory(path("plain/below")));
    const std::string err = testing::internal::GetCapturedStderr();
    // The level is shared by the whole process, so the saved value is put back for later tests.
    logging::setErrorLevel(errorLevel);
    EXPECT_NE(err.find("[e] Error while creating directories: " + path("plain/below") + " Reason: "), std::string::npos)
        << err;
}

TEST_F(FileOperations, ElidePathShortensFromTheMiddle)
{
    const QFont font;
    const QFontMetrics metrics(font);
    const QString path = "/home/user/docs/file.txt";
    // Widths are measured with the same metrics that elidePath receives, so the expected results
    // do not hang on which font is installed.
    const int full = metrics.horizontalAdvance(path);
    EXPECT_EQ(elidePath(full + 1, path, metrics), path);
    // The shortest form keeps the file name whole, even if it is wider than the space given.
    EXPECT_EQ(elidePath(1, path, metrics), ".../file.txt");

    const QString first = "/home/.../docs/file.txt";
    // A text exactly as wide as the space counts as fitting. The directory before the last one is
    // dropped first, here user, and the next narrower form drops home as well.
    EXPECT_EQ(elidePath(metrics.horizontalAdvance(first), path, metrics), first);
    const QString second = "/.../docs/file.txt";
    EXPECT_EQ(elidePath(metrics.horizontalAdvance(second), path, metrics), second);
}

} // namespace
