/*
 * Redirects std::cout and std::cerr into two files of a directory, writes log lines before, during
 * and after that, and reads the files back. The fixture first swaps in string buffers, so a line
 * that is not redirected lands in m_out or m_err, and these are also the buffers that stop() has
 * to bring back. Whether logging is started is state of the whole process, so it must be stopped
 * before the next test begins. Further tests cover calls in the wrong order, an unusable
 * directory, a repeated run, and copying the files after stop().
 */
#include "foundation/StartupLogging.h"

#include "TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string here, so a search for expected text then
// fails.
std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Points the standard streams at string buffers for the test and makes sure
// start-up logging is stopped, whatever the test left behind.
class StartupLoggingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // rdbuf() with an argument returns the buffer it replaces; TearDown() needs that pointer
        // to give the stream its own buffer back.
        m_oldOut = std::cout.rdbuf(m_out.rdbuf());
        m_oldErr = std::cerr.rdbuf(m_err.rdbuf());
    }
    void TearDown() override
    {
        // Stopping comes first because it puts back the string buffers found at start. The lines
        // below must have the last word, or the streams would point into m_out and m_err after the
        // fixture is gone.
        if (StartupLogging::isStarted())
            StartupLogging::stop();
        std::cout.rdbuf(m_oldOut);
        std::cerr.rdbuf(m_oldErr);
    }
    std::string dir() const { return m_dir.path().toStdString(); }

    // Holds both thresholds at 100 for the test, under which the level 0 messages and the level 10
    // warning are written.
    testsupport::LogLevelGuard m_levels { 100 };
    QTemporaryDir m_dir;
    std::ostringstream m_out, m_err;
    std::streambuf* m_oldOut = nullptr;
    std::streambuf* m_oldErr = nullptr;
};

} // namespace

TEST_F(StartupLoggingTest, RedirectsBothStreamsIntoTheStartupFiles)
{
    StartupLogging::start(dir());
    EXPECT_EQ(StartupLogging::outPath(), dir() + "/velmarok_out.log");
    EXPECT_EQ(StartupLogging::errPath(), dir() + "/velmarok_err.log");
    logging::message() << "working directory /tmp";
    logging::warning(logging::Normal) << "a warning";
    StartupLogging::start(dir()); // a second start changes nothing
    StartupLogging::stop();
    logging::message() << "after stop";

    const std::string out = readFile(dir() + "/velmarok_out.log");
    const std::string err = readFile(dir() + "/velmarok_err.log");
    std::istringstream lines(out);
    std::string first;
    std::getline(lines, first);
    // "<timestamp> [m 0] logging started on 2026-Dec-13 07:20:00"
    const std::string tag = " [m 0] logging started on ";
    // The timestamp in front of the tag changes from run to run, so the tag is searched for and
    // the text behind it is checked by shape.
    std::string::size_type at = first.find(tag);
    ASSERT_NE(at, std::string::npos) << first;
    const std::string when = first.substr(at + tag.size());
    // Four digits, dash, month, dash and two digits make 11 characters, the space is the 12th, and
    // the time adds 8: 20 in all. It is asserted because the checks below index up to 17.
    ASSERT_EQ(when.size(), 20u) << when;
    for (std::size_t i : { 4u, 8u })
        EXPECT_EQ(when[i], '-') << when;
    // The month starts at index 5, as "De" in "Dec". The casts matter because isupper() and
    // islower() are undefined for negative char values.
    EXPECT_TRUE(std::isupper(static_cast<unsigned char>(when[5])) && std::islower(static_cast<unsigned char>(when[6])))
        << when;
    EXPECT_EQ(when[11], ' ');
    EXPECT_EQ(when[14], ':');
    EXPECT_EQ(when[17], ':');
    EXPECT_NE(out.find("[m 0] working directory /tmp\n"), std::string::npos);
    EXPECT_EQ(out.find("after stop"), std::string::npos);
    EXPECT_NE(err.find("[w 10] a warning\n"), std::string::npos);
    // std::cerr was already redirected when the second start() complained, so its line is in the
    // error file and m_err stays empty.
    EXPECT_NE(err.find("[e] startup logging was already started\n"), std::string::npos);
    // Restored: later lines land where they went before.
    EXPECT_NE(m_out.str().find("after stop"), std::string::npos);
    EXPECT_TRUE(m_err.str().empty());
}

TEST_F(StartupLoggingTest, StopWithoutStartIsAnErrorLine)
{
    StartupLogging::stop();
    // Nothing was redirected, so the complaint arrives in the fixture's own buffer.
    EXPECT_NE(m_err.str().find("[e] startup logging was never started\n"), std::string::npos);
}

TEST_F(StartupLoggingTest, UnwritableDirectoryKeepsTheStreams)
{
    // The subdirectory is never created, so no file can be opened in it. Logging still counts as
    // started and needs its stop(), while the output goes on to m_out.
    StartupLogging::start(dir() + "/missing");
    EXPECT_TRUE(StartupLogging::isStarted());
    StartupLogging::stop();
    EXPECT_NE(m_out.str().find("logging started on"), std::string::npos);
}

TEST_F(StartupLoggingTest, SecondRunTruncatesTheFiles)
{
    StartupLogging::start(dir());
    logging::message() << "first run";
    StartupLogging::stop();
    // The same directory gives the same file names, so this start must empty the file that the
    // first run filled.
    StartupLogging::start(dir());
    logging::message() << "second run";
    StartupLogging::stop();
    const std::string out = readFile(dir() + "/velmarok_out.log");
    EXPECT_EQ(out.find("first run"), std::string::npos);
    EXPECT_NE(out.find("second run"), std::string::npos);
}

TEST_F(StartupLoggingTest, CopiedInFrontOfTheFinalLogs)
{
    const std::string userDir = dir() + "/user";
    fs::create_directories(userDir);
    // The unnamed stream closes at the end of the statement, so the stale text is in the file
    // before copyTo() has to replace it.
    std::ofstream(userDir + "/out.log") << "stale output of an earlier run\n";

    StartupLogging::start(dir());
    logging::message() << "early line";
    logging::error() << "early error";
    StartupLogging::stop();
    StartupLogging::copyTo(userDir + "/out.log", userDir + "/err.log");
    EXPECT_FALSE(fs::exists(dir() + "/velmarok_out.log"));
    EXPECT_FALSE(fs::exists(dir() + "/velmarok_err.log"));

    // The application goes on appending to the final files.
    {
        std::ofstream out(userDir + "/out.log", std::ios::app);
        out << "later line\n";
    }
    const std::string out = readFile(userDir + "/out.log");
    EXPECT_EQ(out.find("stale output"), std::string::npos);
    EXPECT_NE(out.find("logging started on"), std::string::npos);
    // npos is the largest possible value, so a missing early line fails this comparison too.
    EXPECT_LT(out.find("early line"), out.find("later line"));
    EXPECT_NE(readFile(userDir + "/err.log").find("[e] early error"), std::string::npos);
}

TEST_F(StartupLoggingTest, MissingErrorFileCopiesOutputAndDeletesNothing)
{
    StartupLogging::start(dir());
    StartupLogging::stop();
    // With one source gone, the output copy can succeed while the error copy must fail.
    fs::remove(dir() + "/velmarok_err.log");
    const std::string target = dir() + "/final";
    StartupLogging::copyTo(target + "_out.log", target + "_err.log");
    EXPECT_TRUE(fs::exists(target + "_out.log"));
    EXPECT_FALSE(fs::exists(target + "_err.log"));
    // The output was copied, yet its source stays because the other copy failed.
    EXPECT_TRUE(fs::exists(dir() + "/velmarok_out.log"));
    EXPECT_NE(m_err.str().find("[e] startup logging failed to copy logging files to '" + target + "_err.log'"),
        std::string::npos)
        << m_err.str();
}

// Left started, the program must still end cleanly: the standard streams get
// their own buffers back before the start-up files close at exit.
TEST(StartupLoggingExit, LeftStartedExitsCleanly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.path().toStdString();
    // The statement runs in a child process. std::exit() does not destroy local objects, so the
    // child leaves the temporary directory in place for the parent to read.
    EXPECT_EXIT(
        {
            StartupLogging::start(path);
            logging::message() << "still redirected at exit";
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    std::ifstream in(path + "/velmarok_out.log");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("still redirected at exit"), std::string::npos);
}
