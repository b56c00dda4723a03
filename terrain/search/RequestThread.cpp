#include "terrain/search/RequestThread.h"

#include "foundation/Log.h"
#include "terrain/search/FeedNetAccessor.h"
#include "terrain/search/PellnauRequest.h"
#include "terrain/search/SearchImport.h"

#include <QCoreApplication>

namespace GeoDataImport {

RequestThread::RequestThread(QObject* receiver)
    : m_receiver(receiver)
    , m_search(std::make_unique<SearchImport>())
{
}

RequestThread::~RequestThread()
{
    cancel();
    join();
    for (auto request = m_requests.rbegin(); request != m_requests.rend(); ++request)
        delete *request;
}

bool RequestThread::setup(HeightQuery* heights, std::vector<Request*> requests, float red, float green, float blue,
    unsigned tabIndex, bool acceptsPoints)
{
    m_ready = m_search->start(heights);
    for (auto request = m_requests.rbegin(); request != m_requests.rend(); ++request)
        delete *request;
    m_requests = std::move(requests);
    m_color[0] = red;
    m_color[1] = green;
    m_color[2] = blue;
    m_tabIndex = tabIndex;
    m_acceptsPoints = acceptsPoints;
    return m_ready;
}

void RequestThread::cancel()
{
    m_cancelled.store(true);
}

void RequestThread::join()
{
    wait();
    // Qt's wait orders the thread's end before this point; reading the flag
    // the thread set last says so to the thread checker too.
    (void)m_ran.load(std::memory_order_acquire);
}

void RequestThread::run()
{
    work();
    m_ran.store(true, std::memory_order_release);
}

void RequestThread::work()
{
    if (!m_ready || m_requests.empty()) {
        logging::warning(logging::Normal) << "Cannot start import. No import object or no requests specified!";
        return;
    }
    // Downloads on this thread break off as soon as the search is cancelled.
    FeedNetAccessor::setCancelFlag(&m_cancelled);
    for (Request* request : m_requests) {
        if (m_cancelled.load())
            break;
        m_search->importRequests({ request });
    }
    FeedNetAccessor::setCancelFlag(nullptr);
    if (m_cancelled.load()) {
        logging::message() << "Search cancelled";
        return;
    }
    // Told on the GUI thread: the end crosses over through our own
    // handover, never through Qt's queue of posted events.
    m_handover.post([this] {
        if (m_receiver)
            QCoreApplication::postEvent(m_receiver, new RequestFinishedEvent(this));
        Q_EMIT importFinished(this);
    });
}

} // namespace GeoDataImport
