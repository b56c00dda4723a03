// Searches on their own thread against the service fake: each end is told
// with the thread that ended, in whatever order they end; a thread without
// requests tells nothing; a cancelled one stops inside its download and
// tells nothing.
#include "SearchPictureTestSupport.h"
#include "SearchTestSupport.h"

#include "terrain/search/PellnauRequest.h"
#include "terrain/search/RequestThread.h"
#include "terrain/search/SearchImport.h"
#include "tests/CapturedLog.h"

#include <QSignalSpy>
#include <QTest>

#include <vector>

using namespace GeoDataImport;

namespace {

// The tests start real search threads whose end reaches the catcher as an event and, for
// listeners, as a signal. The fixture shares one service fake and one catcher with each test, and
// sets timeout, base URL and feeds before a test builds its threads. A test calls setup, then
// start, then wait, and lets the main thread process events before it looks at the caught threads.
// The catcher keeps bare pointers in order of arrival, for comparison with threads the tests still
// own.
class EventCatcher : public QObject {
public:
    std::vector<RequestThread*> finished;
    bool event(QEvent* event) override
    {
        if (event->type() != RequestFinishedEvent::kType)
            return QObject::event(event);
        finished.push_back(static_cast<RequestFinishedEvent*>(event)->thread());
        return true;
    }
};

// The cast relies on the factory making a PellnauRequest for Route; setting the topic then points
// the same kind of request at the Huts or Events feed.
Request* topicRequest(const char* topic)
{
    auto* request = static_cast<PellnauRequest*>(createRequest(Route));
    request->setTopic(topic);
    return request;
}

struct ThreadFixture : testing::Test {
    searchtest::ServiceFakeProcess fake;
    EventCatcher catcher;
    void SetUp() override
    {
        searchtest::configure({ { "SEARCH/DOWNLOAD_TIMEOUT_MS", "600000" } });
        PellnauRequest::setBaseUrl(fake.baseUrl());
        fake.answer("tourism/Huts.xml", searchtest::feed("huts.xml"));
        fake.answer("tourism/Events.xml", searchtest::feed("events.xml"));
    }
};

TEST_F(ThreadFixture, NoRequestsNoEvent)
{
    testsupport::CapturedLog log(10);
    RequestThread thread(&catcher);
    ASSERT_TRUE(thread.setup(nullptr, {}, 1, 0, 0, 0, true));
    thread.start();
    ASSERT_TRUE(thread.wait(30000));
    // wait() blocks this thread without running its event loop, so an end event still queued would
    // be missed by the check below without this call.
    QCoreApplication::processEvents();
    EXPECT_TRUE(catcher.finished.empty());
    EXPECT_NE(log.take().find("Cannot start import. No import object or no requests specified!"), std::string::npos);
}

TEST_F(ThreadFixture, EachEndCarriesItsThreadInEitherOrder)
{
    for (bool firstEndsFirst : { true, false }) {
        // The catcher outlives both rounds, so ends left from the first would make the count of
        // two come true too early.
        catcher.finished.clear();
        RequestThread first(&catcher), second(&catcher);
        QSignalSpy told(&first, &RequestThread::importFinished);
        ASSERT_TRUE(first.setup(nullptr, { topicRequest("Huts") }, 1, 0, 0, 0, true));
        ASSERT_TRUE(second.setup(nullptr, { topicRequest("Events") }, 0, 1, 0, 2, false));
        RequestThread& early = firstEndsFirst ? first : second;
        RequestThread& late = firstEndsFirst ? second : first;
        early.start();
        // Waiting for the early thread before the late one starts is what fixes the order of the
        // two ends.
        ASSERT_TRUE(early.wait(60000));
        late.start();
        ASSERT_TRUE(late.wait(60000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return catcher.finished.size() == 2; }, 10000));
        EXPECT_EQ(catcher.finished[0], &early);
        EXPECT_EQ(catcher.finished[1], &late);
        // The spy watches first alone, so one signal is expected although two threads ended.
        ASSERT_TRUE(QTest::qWaitFor([&] { return told.count() == 1; }, 10000));
        EXPECT_EQ(told.at(0).at(0).value<RequestThread*>(), &first);
        EXPECT_FALSE(first.search().manager() == nullptr);
        EXPECT_GT(first.search().manager()->totalItemCount(), 0);
        EXPECT_EQ(second.tabIndex(), 2u);
        EXPECT_FALSE(second.acceptsPoints());
    }
}

TEST_F(ThreadFixture, ACancelledSearchStopsInItsDownloadAndTellsNothing)
{
    fake.answer("tourism/Huts.stall", "");
    RequestThread thread(&catcher);
    ASSERT_TRUE(thread.setup(nullptr, { topicRequest("Huts"), topicRequest("Events") }, 1, 0, 0, 0, true));
    thread.start();
    // The cancel must come after the fake has seen the request; earlier it could stop the thread
    // before any download began.
    ASSERT_TRUE(QTest::qWaitFor([&] { return searchtest::count(fake.requests(), "Thema=Huts") >= 1; }, 20000));
    thread.cancel();
    // The feed's time limit is ten minutes: ending at all means the
    // download broke off.
    ASSERT_TRUE(thread.wait(120000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(catcher.finished.empty());
    // The requests run in the order given, so a cancel during Huts also drops the Events request
    // behind it.
    EXPECT_EQ(searchtest::count(fake.requests(), "Thema=Events"), 0u);
}

TEST_F(ThreadFixture, DestroyingARunningSearchWaitsForIt)
{
    fake.answer("tourism/Huts.stall", "");
    auto thread = std::make_unique<RequestThread>(&catcher);
    ASSERT_TRUE(thread->setup(nullptr, { topicRequest("Huts") }, 1, 0, 0, 0, true));
    thread->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return searchtest::count(fake.requests(), "Thema=Huts") >= 1; }, 20000));
    // Destroying a QThread that still runs aborts the program, so getting past this line shows
    // that the destructor ended the search first.
    thread.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(catcher.finished.empty());
}

} // namespace
