#pragma once
// The message feed of one tracker as the tracker panel runs it: the list
// downloaded from SPOTFINDER/XML_FEED_BASE_URL followed by the tracker's
// identifier, merged with the tracker's cache file and written back.
//
// On a finished download the record set is emptied; with
// SPOTFINDER/LOCAL_CACHING_ENABLED the cache is read into it first (a cached
// message wins over a downloaded one of the same minute), then the
// download is read, then the cache is written (a cache that cannot be
// written is an error line; the feed goes on). refreshed(true, grew)
// follows, grew telling whether the download brought messages the cache
// did not have. A failed download leaves the set as it was and ends in
// refreshed(false, false).
//
// GUI thread only.

#include "terrain/search/tracker/SpotRecord.h"

#include <QObject>

#include <deque>
#include <memory>
#include <string>

class HttpDownloaderQt;
class QBuffer;

class SpotFeed : public QObject {
    Q_OBJECT
public:
    explicit SpotFeed(QObject* parent = nullptr);
    ~SpotFeed() override;

    // The merge of one downloaded list into the set (emptied first), as
    // described above; true when the set grew by the download.
    static bool loadAndMerge(SpotRecordSet& set, const std::string& trackerId, const std::string& downloaded);

    // Starts the download of the tracker's list. Requests run one after the
    // other; only the last one asked for refreshes the set.
    void request(const std::string& trackerId);

    const SpotRecordSet& records() const { return m_records; }
    const std::string& trackerId() const { return m_trackerId; }
    HttpDownloaderQt& downloader() { return *m_downloader; }

Q_SIGNALS:
    void refreshed(bool ok, bool newMessages);

private:
    void finished(bool success, std::string localFile, std::string url);

    std::unique_ptr<HttpDownloaderQt> m_downloader;
    struct Pending {
        std::string trackerId;
        std::unique_ptr<QBuffer> buffer;
    };
    std::deque<Pending> m_pending;
    SpotRecordSet m_records;
    std::string m_trackerId;
};
