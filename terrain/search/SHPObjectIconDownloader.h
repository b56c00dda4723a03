#pragma once
// The pictures of the tourism search's results. Every result object may
// name a picture by URL (its data port's item icon); the downloader turns
// the URL into a file of the cache folder, fetches the file when it is not
// there, checks that it is a picture, and then switches the object's
// reference from the URL to the file. The pictures are kept in the
// process-wide table loadedSearchImages(), from which the result list
// paints them; until then the list shows its placeholder.
//
// Cache files are named from the whole URL: a hash of it, "-" and the URL's
// last part (with "?" as "_", other characters that do not belong in a file
// name as "_", and ".jpg" appended unless it ends in ".jpg", ".gif",
// ".jpeg" or ".png"). Two URLs never share a file and no name leaves the
// folder.
//
// A URL is fetched once while objects wait for it; a download that fails
// (an error status, no answer within the time limit, an answer above the
// size limit, no picture, an address that is not http or https) leaves its
// objects with their URL, writes one log line and is forgotten, so that a
// later request tries again. Pictures above kMaxImageSide pixels on a side
// are refused as well.
//
// Settings: SEARCH/ICON_DOWNLOAD_TIMEOUT_MS (default 20000) bounds one
// download's time, SEARCH/ICON_DOWNLOAD_MAX_BYTES (default 8 MiB) its size.
//
// GUI thread only: the transport calls back from the event loop. Objects
// handed to requestIcon must stay alive until they are forgotten
// (forgetObject) or have received their picture.

#include <QImage>

#include <map>
#include <memory>
#include <string>
#include <vector>

class HttpDownloaderQt;
class QBuffer;

namespace shp {
class SHPObject;
}

namespace GeoDataImport {

// File name -> picture; entries are added and never removed.
std::map<std::string, QImage>& loadedSearchImages();

class SHPObjectIconDownloader {
public:
    static constexpr int kMaxImageSide = 4096;

    // cacheFolder: where the pictures are kept (created when needed).
    explicit SHPObjectIconDownloader(const std::string& cacheFolder);
    ~SHPObjectIconDownloader();
    SHPObjectIconDownloader(const SHPObjectIconDownloader&) = delete;
    SHPObjectIconDownloader& operator=(const SHPObjectIconDownloader&) = delete;

    // Makes sure the object gets its picture: at once when it is cached,
    // else when its download ends.
    void requestIcon(shp::SHPObject* object);
    // The object gets nothing any more (call before deleting it).
    void forgetObject(shp::SHPObject* object);

    // The file arrived (or was there): its waiting objects get it.
    void downloadFinished(bool success, const std::string& file, const std::string& url);

    // The absolute cache file of a URL (see above).
    static std::string cacheFileName(const std::string& folder, const std::string& url);
    // The picture in the bytes, or a null one with the reason.
    static QImage decodePicture(const QByteArray& bytes, std::string& reason);
    // The same for a file, bounded by the size limit.
    QImage loadPicture(const std::string& file, std::string& reason) const;

    HttpDownloaderQt* downloader() const { return m_downloader.get(); }
    const std::string& cacheFolder() const { return m_folder; }
    // URLs being fetched.
    std::size_t pendingDownloads() const { return m_pending.size(); }
    // Downloads started since construction.
    int downloadsStarted() const { return m_started; }

private:
    struct Pending;
    void startDownload(const std::string& url, const std::string& file);
    void transportFinished(bool success, std::string localFile, std::string url);
    // The URL's objects keep their reference; the URL is tried again later.
    void release(const std::string& url, const std::string& file);

    std::string m_folder;
    std::unique_ptr<HttpDownloaderQt> m_downloader;
    std::map<std::string, std::string> m_files; // URL -> cache file
    std::map<std::string, std::vector<shp::SHPObject*>> m_waiting; // cache file -> objects
    std::map<shp::SHPObject*, std::string> m_objects; // object -> cache file it waits for
    std::map<std::string, std::unique_ptr<Pending>> m_pending; // URL -> download under way
    long long m_maxBytes;
    int m_timeoutMs;
    int m_started = 0;
};

} // namespace GeoDataImport
