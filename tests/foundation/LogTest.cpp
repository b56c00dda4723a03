/*
 * Checks the shape of log lines, the thresholds that let warnings and errors through, and that
 * lines from several threads stay whole. Buffers and thresholds are global, so the tests that
 * change them put them back, mostly through CapturedStreams. That class swaps the buffers of
 * std::cout and std::cerr for string streams, and the tests compare the collected text. The thread
 * test writes to a real file instead and reads it back.
 */
#include "foundation/Log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Captures std::cout and std::cerr for the life of the object and restores
// the thresholds afterwards.
class CapturedStreams {
public:
    // rdbuf(new) installs the new buffer and returns the old one, which is kept for the
    // destructor. This works because m_out and m_err are declared first and so exist before they
    // are installed.
    CapturedStreams()
        : m_oldOut(std::cout.rdbuf(m_out.rdbuf())), m_oldErr(std::cerr.rdbuf(m_err.rdbuf())),
          m_oldErrorLevel(logging::errorLevel()), m_oldWarningLevel(logging::warningLevel())
    {
    }
    // Runs before the members are destroyed, so the standard streams never point at a dead buffer.
    // Nested objects must end in reverse order, as each puts back what it found.
    ~CapturedStreams()
    {
        std::cout.rdbuf(m_oldOut);
        std::cerr.rdbuf(m_oldErr);
        logging::setErrorLevel(m_oldErrorLevel);
        logging::setWarningLevel(m_oldWarningLevel);
    }
    std::string out() const { return m_out.str(); }
    std::string err() const { return m_err.str(); }

private:
    std::ostringstream m_out, m_err;
    std::streambuf* m_oldOut;
    std::streambuf* m_oldErr;
    unsigned m_oldErrorLevel, m_oldWarningLevel;
};

// The day is padded with a blank, so the fifth of a month reads " 5" after the separating blank.
// The seconds may start with 6 to admit a leap second, 60.
const std::string kStamp = R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ 1-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4})";

} // namespace

TEST(LogTimestamp, HasAsctimeShapeWithoutLineEnd)
{
    std::string stamp = logging::logTimestamp();
    // regex_match() has to cover the whole string, so the line end that asctime() appends would
    // make this fail.
    EXPECT_TRUE(std::regex_match(stamp, std::regex(kStamp))) << stamp;
}

TEST(LogLines, MessageWarningAndErrorShapes)
{
    CapturedStreams cap;
    logging::setLevels(100);
    logging::message() << "hello " << 42;
    logging::message(1) << "one";
    logging::warning(10) << "careful";
    logging::error() << "broken";
    // Matching the whole output also proves the order of the lines and that nothing else was
    // written. The line ends come from the logger; the statements above stream none.
    EXPECT_TRUE(std::regex_match(cap.out(), std::regex(kStamp + R"( \[m 0\] hello 42\n)" + kStamp + R"( \[m 1\] one\n)")))
        << cap.out();
    EXPECT_TRUE(std::regex_match(cap.err(), std::regex(kStamp + R"( \[w 10\] careful\n)" + kStamp + R"( \[e\] broken\n)")))
        << cap.err();
}

TEST(LogLines, ThresholdsGateWarningsAndErrorsButNeverMessages)
{
    // A warning passes when its level is not above the threshold: at 10, levels 1 and 10 are
    // written, 50 and 100 are not. Errors need a threshold of at least 1.
    struct Case {
        unsigned threshold;
        bool w1, w10, w50, w100, error;
    };
    const Case cases[] = {
        {0, false, false, false, false, false},
        {1, true, false, false, false, true},
        {10, true, true, false, false, true},
        {50, true, true, true, false, true},
        {100, true, true, true, true, true},
    };
    for (const Case& c : cases) {
        CapturedStreams cap;
        logging::setErrorLevel(c.threshold);
        logging::setWarningLevel(c.threshold);
        const std::pair<unsigned, bool> warnings[] = {{1, c.w1}, {10, c.w10}, {50, c.w50}, {100, c.w100}};
        for (auto [level, expected] : warnings)
            logging::warning(level) << "w" << level;
        logging::error() << "e";
        logging::message() << "m";

        std::string err = cap.err();
        for (auto [level, expected] : warnings) {
            // The closing bracket keeps level 1 from matching inside the line of level 10 or 100.
            std::string tag = " [w " + std::to_string(level) + "] w" + std::to_string(level) + "\n";
            EXPECT_EQ(err.find(tag) != std::string::npos, expected) << "threshold " << c.threshold << " level " << level;
        }
        EXPECT_EQ(err.find(" [e] e\n") != std::string::npos, c.error) << "threshold " << c.threshold;
        EXPECT_NE(cap.out().find(" [m 0] m\n"), std::string::npos) << "threshold " << c.threshold;
    }
}

// The named levels write the numbers the lines have always carried; each is
// written from a threshold of its own value on and not below it.
TEST(LogLines, NamedLevelsKeepTheirNumbers)
{
    // The numbers are spelled out as text instead of being taken from the enum, so a changed enum
    // value fails here.
    const std::pair<logging::Level, const char*> levels[] = { { logging::Essential, "0" },
        { logging::Important, "1" }, { logging::Normal, "10" }, { logging::Detail, "20" }, { logging::Verbose, "50" },
        { logging::Trace, "100" } };
    for (auto [level, number] : levels) {
        const std::string tag = std::string(" [w ") + number + "] named\n";
        CapturedStreams cap;
        logging::setWarningLevel(level);
        logging::warning(level) << "named";
        EXPECT_NE(cap.err().find(tag), std::string::npos) << number << ": " << cap.err();
        // Essential is 0 and has no lower threshold to try.
        if (level > 0) {
            // Captures nest here: this one takes over the streams until the end of the block, then
            // cap gets them back.
            CapturedStreams below;
            logging::setWarningLevel(level - 1);
            logging::warning(level) << "named";
            EXPECT_EQ(below.err(), "") << number;
        }
        CapturedStreams message;
        logging::message(level) << "named";
        EXPECT_NE(message.out().find(std::string(" [m ") + number + "] named\n"), std::string::npos) << number;
    }
}

TEST(LogLines, WarningAndErrorThresholdsAreIndependent)
{
    CapturedStreams cap;
    logging::setErrorLevel(0);
    logging::setWarningLevel(100);
    logging::warning(100) << "w";
    logging::error() << "e";
    EXPECT_NE(cap.err().find("[w 100] w"), std::string::npos);
    EXPECT_EQ(cap.err().find("[e]"), std::string::npos);
}

TEST(LogLines, NumbersAreDecimalEvenAfterAnotherWriterChangedTheBase)
{
    CapturedStreams cap;
    logging::setLevels(100);
    // The base is a flag of the stream, not of its buffer, so it takes effect although the buffer
    // is swapped. If the logger used it, 255 would come out as ff here and as 377 on std::cout.
    std::cerr << std::hex;
    std::cout << std::oct;
    logging::warning(50) << 255;
    logging::message(1) << 255;
    EXPECT_NE(cap.err().find(" [w 50] 255\n"), std::string::npos) << cap.err();
    EXPECT_NE(cap.out().find(" [m 1] 255\n"), std::string::npos) << cap.out();
    // CapturedStreams restores buffers and thresholds but not format flags, so the base is reset
    // by hand.
    std::cerr << std::dec;
    std::cout << std::dec;
}

TEST(LogLines, SuppressedLineDoesNotEvaluateIntoTheStream)
{
    CapturedStreams cap;
    logging::setLevels(10);
    logging::warning(50) << "hidden";
    // Level 50 is above the threshold 10, so not even a stamp or a line end may appear.
    EXPECT_EQ(cap.err(), "");
}

// The program's log files are file buffers given to the standard streams;
// the loading threads, the prefetchers and the GUI thread log into them at
// the same time.
TEST(LogLines, LinesOfManyThreadsReachALogFileWholeAndEachOnce)
{
    // The process id keeps test runs going on at the same time from sharing a file.
    const std::filesystem::path path = std::filesystem::temp_directory_path()
        / ("velmarok-log-test-" + std::to_string(::getpid()) + ".log");
    constexpr int kThreads = 8, kLines = 3000;
    const unsigned oldErrorLevel = logging::errorLevel();
    logging::setErrorLevel(1);
    {
        // The enclosing block closes the file, and so flushes it, before it is read back below.
        std::ofstream file(path);
        ASSERT_TRUE(file.is_open());
        std::streambuf* old = nullptr;
        {
            // Covers just the swap of the buffer and ends with the inner block, before the writers
            // start.
            logging::OutputGuard guard;
            old = std::cerr.rdbuf(file.rdbuf());
        }
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([t] {
                for (int i = 0; i < kLines; ++i)
                    logging::error() << "thread " << t << " line " << i << " of a log line long enough to matter";
            });
        for (std::thread& thread : threads)
            thread.join();
        // Taken after all writers are joined. The old buffer is back before the block ends and
        // file, with its buffer, is destroyed.
        logging::OutputGuard guard;
        std::cerr.rdbuf(old);
    }
    logging::setErrorLevel(oldErrorLevel);

    std::ifstream in(path);
    const std::regex shape(kStamp + R"( \[e\] thread ([0-9]+) line ([0-9]+) of a log line long enough to matter)");
    // Holds one pair per thread and line number, so a lost line leaves fewer than 8 * 3000 = 24000
    // entries.
    std::set<std::pair<int, int>> seen;
    std::string line;
    int malformed = 0;
    while (std::getline(in, line)) {
        std::smatch match;
        // The shape must cover the whole line, so two lines run together or a torn one count as
        // malformed.
        if (std::regex_match(line, match, shape))
            seen.emplace(std::stoi(match[1]), std::stoi(match[2]));
        else
            ++malformed;
    }
    in.close();
    std::filesystem::remove(path);
    EXPECT_EQ(malformed, 0);
    EXPECT_EQ(seen.size(), std::size_t(kThreads) * kLines);
}
