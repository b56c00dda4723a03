/*
 * Downloads a tracker's message list into a memory buffer and merges it with the local cache. Each
 * request queues its identifier and buffer, and finished takes them off the front, which relies on
 * downloads ending in the order they were requested. Only when the queue is empty are the records
 * replaced and listeners told.
 */
#include "terrain/search/tracker/SpotFeed.h"

#include "foundation/Log.h"
#include "net/HttpDownloader.h"
#include "terrain/search/tracker/SpotFinderKeys.h"
#include "terrain/search/tracker/SpotMessageListXml.h"

#include <QBuffer>

SpotFeed::SpotFeed(QObject* parent)
    : QObject(parent)
    , m_downloader(std::make_unique<HttpDownloaderQt>())
{
    m_downloader->finishedSignal.connect(this, &SpotFeed::finished);
}

SpotFeed::~SpotFeed()
{
    // Disconnected before the downloader is destroyed, so its teardown cannot call back into this
    // half-destroyed object.
    m_downloader->finishedSignal.disconnect(this, &SpotFeed::finished);
    m_downloader.reset();
}

bool SpotFeed::loadAndMerge(SpotRecordSet& set, const std::string& trackerId, const std::string& downloaded)
{
    const bool caching = spotfinder::LOCAL_CACHING_ENABLED.get();
    set.clear();
    if (caching)
        SpotMessageListXml::readCache(set, trackerId);
    // Counted after the cache is read, so only the download's additions matter: 40 cached and 42
    // after the download gives true.
    const std::size_t before = set.size();
    SpotMessageListXml::read(set, downloaded, trackerId);
    if (caching)
        SpotMessageListXml::writeCache(set, trackerId);
    return set.size() > before;
}

void SpotFeed::request(const std::string& trackerId)
{
    Pending pending { trackerId, std::make_unique<QBuffer>() };
    // Moving the entry into the queue moves only the unique_ptr; the buffer's address stays valid
    // for the downloader.
    QBuffer* buffer = pending.buffer.get();
    m_pending.push_back(std::move(pending));
    m_downloader->downloadTo(spotfinder::XML_FEED_BASE_URL.get() + trackerId, buffer);
}

void SpotFeed::finished(bool success, std::string, std::string url)
{
    if (m_pending.empty())
        return;
    Pending done = std::move(m_pending.front());
    m_pending.pop_front();
    if (!m_pending.empty())
        return; // a newer request follows
    if (!success) {
        logging::warning(logging::Normal)
            << "SpotFeed: the message list of tracker " << done.trackerId << " could not be loaded (" << url << ")";
        Q_EMIT refreshed(false, false);
        return;
    }
    const QByteArray bytes = done.buffer->data();
    m_trackerId = done.trackerId;
    const bool grew = loadAndMerge(m_records, m_trackerId, std::string(bytes.constData(), std::size_t(bytes.size())));
    Q_EMIT refreshed(true, grew);
}
