// Work handed from other threads to the GUI thread: it runs there, once the
// event loop comes round, in the order it was posted across handovers; on
// the GUI thread itself at once; a handover that goes first drops what it
// still had, also when one of its own tasks destroys it; runPosted runs one
// handover's tasks without the loop.
#include "foundation/ThreadHandover.h"

#include "tests/QtTestApplication.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace threadhandovertest {

// Runs the event loop until the condition holds (false after ten
// seconds), or for the milliseconds given.
template <typename Condition>
bool loopUntil(Condition condition, int milliseconds = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

void loopFor(int milliseconds)
{
    loopUntil([] { return false; }, milliseconds);
}

struct ThreadHandoverTest : testing::Test {
    void SetUp() override { testsupport::qtApplication(); }
};

TEST_F(ThreadHandoverTest, TasksRunOnTheGuiThreadInPostingOrderAcrossHandovers)
{
    ThreadHandover first, second;
    std::vector<std::string> ran;
    bool elsewhere = false;
    const std::thread::id gui = std::this_thread::get_id();
    const auto task = [&](const char* name) {
        return [&, name] {
            elsewhere |= std::this_thread::get_id() != gui;
            ran.push_back(name);
        };
    };
    std::thread worker([&] {
        second.post(task("a"));
        first.post(task("b"));
        second.post(task("c"));
    });
    worker.join();
    EXPECT_TRUE(ran.empty()) << "nothing runs before the loop comes round";
    ASSERT_TRUE(loopUntil([&] { return ran.size() == 3; }));
    EXPECT_EQ(ran, (std::vector<std::string> { "a", "b", "c" }));
    EXPECT_FALSE(elsewhere);
    // On the GUI thread itself: at once.
    first.post(task("d"));
    EXPECT_EQ(ran.back(), "d");
}

TEST_F(ThreadHandoverTest, AHandoverThatGoesDropsItsTasksAndTheOthersStillRun)
{
    std::vector<std::string> ran;
    ThreadHandover staying;
    auto going = std::make_unique<ThreadHandover>();
    // The second task destroys its own handover: the third is dropped.
    std::thread worker([&] {
        going->post([&] { ran.push_back("going 1"); });
        going->post([&] {
            ran.push_back("going 2");
            going.reset();
        });
        going->post([&] { ran.push_back("going 3"); });
        staying.post([&] { ran.push_back("staying"); });
    });
    worker.join();
    ASSERT_TRUE(loopUntil([&] { return ran.size() >= 3; }));
    loopFor(50);
    EXPECT_EQ(ran, (std::vector<std::string> { "going 1", "going 2", "staying" }));

    // Destroyed before its task ran: nothing.
    ran.clear();
    going = std::make_unique<ThreadHandover>();
    std::thread late([&] { going->post([&] { ran.push_back("late"); }); });
    late.join();
    going.reset();
    loopFor(50);
    EXPECT_TRUE(ran.empty());
}

TEST_F(ThreadHandoverTest, RunPostedRunsOnlyItsOwnTasksAtOnce)
{
    ThreadHandover mine, other;
    std::vector<std::string> ran;
    std::thread worker([&] {
        other.post([&] { ran.push_back("other"); });
        mine.post([&] { ran.push_back("mine"); });
    });
    worker.join();
    mine.runPosted();
    EXPECT_EQ(ran, (std::vector<std::string> { "mine" }));
    ASSERT_TRUE(loopUntil([&] { return ran.size() == 2; }));
    EXPECT_EQ(ran.back(), "other");
}

} // namespace threadhandovertest
