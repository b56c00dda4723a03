/*
 * Fetches the pictures of search results into a cache folder and points each object at its local
 * copy. requestIcon turns an object's item icon into a cache file name and then uses the file,
 * joins a running download or starts one. transportFinished checks and stores the answer, and
 * downloadFinished decodes the file and tells the waiting objects; failures end in release, which
 * clears the records so that a later request can try again. m_files maps address to file,
 * m_waiting file to objects, m_objects object to file, and m_pending holds the running transfers.
 */
#include "terrain/search/SHPObjectIconDownloader.h"

#include "config/IniParameter.h"
#include "foundation/Environment.h"
#include "foundation/ImageLoader.h"
#include "foundation/Log.h"
#include "net/HttpDownloader.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>
#include <QUrl>

#include <algorithm>

namespace GeoDataImport {

namespace {

// 20 seconds unless configured, at most 10 minutes. Both limits are read when a downloader is
// constructed, so a later change does not reach an existing one.
const ini_parameters::IniParameter<int> iconDownloadTimeout(
    "SEARCH/ICON_DOWNLOAD_TIMEOUT_MS", 20000, ini_parameters::MinMaxValidator(1, 600000));
// 8 MiB unless configured, at most 256 MiB; applied to the download and again to the cached file.
const ini_parameters::IniParameter<int> iconDownloadMaxBytes(
    "SEARCH/ICON_DOWNLOAD_MAX_BYTES", 8 << 20, ini_parameters::MinMaxValidator(1, 256 << 20));

// The longest last part of a URL kept in a cache file's name.
constexpr std::size_t kMaxIconNamePart = 96;

bool iconNameEndsWith(const std::string& text, const char* end)
{
    const std::size_t n = std::char_traits<char>::length(end);
    return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

// Drops user name and password from the address, so that credentials in a feed's link do not end
// up in the log.
std::string loggableIconUrl(const std::string& url)
{
    return QUrl(QString::fromStdString(url), QUrl::TolerantMode).toDisplayString(QUrl::RemoveUserInfo).toStdString();
}

shp::SHPObjectDataPort* iconPortOf(shp::SHPObject* object)
{
    return object ? object->dataPort() : nullptr;
}

} // namespace

// The answer of one download, in memory: refuses to grow beyond the size
// limit or to take bytes after the time limit, which ends the transfer.
class BoundedBuffer : public QBuffer {
public:
    BoundedBuffer(long long maxBytes, int timeoutMs)
        : m_maxBytes(maxBytes)
        , m_timeoutMs(timeoutMs)
    {
    }
    bool open(OpenMode mode) override
    {
        // The time limit counts from the opening of the buffer, not from its construction.
        m_clock.start();
        return QBuffer::open(mode);
    }
    bool tooLarge = false;
    bool tooSlow = false;

protected:
    qint64 writeData(const char* data, qint64 length) override
    {
        // An answer of exactly the limit still passes: with a limit of 100 and 90 bytes held, 10
        // more are taken and 11 refused. The flag lets transportFinished tell this from an
        // ordinary network failure.
        if (size() + length > m_maxBytes) {
            tooLarge = true;
            return -1;
        }
        // Tested only when bytes arrive, which catches a server that keeps trickling data. One
        // that falls silent is left to the transfer timeout set in the constructor.
        if (m_clock.isValid() && m_clock.elapsed() > m_timeoutMs) {
            tooSlow = true;
            return -1;
        }
        return QBuffer::writeData(data, length);
    }

private:
    long long m_maxBytes;
    int m_timeoutMs;
    QElapsedTimer m_clock;
};

// One running transfer. The address is kept exactly as requested, because m_files is keyed by that
// spelling, while the key in m_pending has its back-slashes turned. The transport writes through a
// plain pointer into the buffer, so this record must live until the transfer ends.
struct SHPObjectIconDownloader::Pending {
    std::string url;
    std::string file;
    std::unique_ptr<BoundedBuffer> buffer;
};

// Decoded pictures by cache file path, shared by the whole process. The path is the same string
// that downloadFinished sets as the item icon, so an object's icon serves as the key.
std::map<std::string, QImage>& loadedSearchImages()
{
    static std::map<std::string, QImage> images;
    return images;
}

SHPObjectIconDownloader::SHPObjectIconDownloader(const std::string& cacheFolder)
    : m_folder(cacheFolder)
    , m_downloader(std::make_unique<HttpDownloaderQt>())
    , m_maxBytes(iconDownloadMaxBytes.get())
    , m_timeoutMs(iconDownloadTimeout.get())
{
    m_downloader->setTransferTimeout(m_timeoutMs);
    m_downloader->finishedSignal.connect(this, &SHPObjectIconDownloader::transportFinished);
}

SHPObjectIconDownloader::~SHPObjectIconDownloader()
{
    // Disconnecting first keeps a transfer that ends during the teardown from calling into this
    // object. The transport then goes before the members do, so the buffers in m_pending outlive
    // their writer.
    m_downloader->finishedSignal.disconnect(this, &SHPObjectIconDownloader::transportFinished);
    m_downloader.reset();
}

// Gives one absolute path per address. The last part "pic.png?w=60" has no known ending, so it
// becomes "pic.png?w=60.jpg" and then "pic.png_w=60.jpg", with 16 hex digits and a dash in front.
// The digits come from the whole address, which keeps equal last parts of different sites apart.
std::string SHPObjectIconDownloader::cacheFileName(const std::string& folder, const std::string& url)
{
    const std::size_t slash = url.find_last_of('/');
    std::string name = slash == std::string::npos ? url : url.substr(slash + 1);
    // The test is case-sensitive, so "A.PNG" becomes "A.PNG.jpg". The ending need not match the
    // content, as decodePicture detects the format from the bytes.
    if (!iconNameEndsWith(name, ".jpg") && !iconNameEndsWith(name, ".gif") && !iconNameEndsWith(name, ".jpeg") && !iconNameEndsWith(name, ".png"))
        name += ".jpg";
    std::replace(name.begin(), name.end(), '?', '_');
    for (char& c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '.'
            || c == '_' || c == '-' || c == '=' || c == '+' || c == ',';
        // Separators such as a back-slash or colon turn into underscores, so the name stays a
        // single part inside the folder.
        if (!plain)
            c = '_';
    }
    // The front is cut, not the end, so the file ending survives. By now the name is plain ASCII
    // and no character can be split; with the prefix it has at most 113 bytes.
    if (name.size() > kMaxIconNamePart)
        name.erase(0, name.size() - kMaxIconNamePart);
    const QByteArray hash = QCryptographicHash::hash(QByteArray::fromStdString(url), QCryptographicHash::Sha1).toHex();
    name = hash.left(16).toStdString() + "-" + name;
    const QString path = QString::fromLocal8Bit(joinPath(folder, name).c_str());
    return QFileInfo(path).absoluteFilePath().toLocal8Bit().toStdString();
}

// Returns a null image on failure and sets the reason only then; callers test the image, not the
// text.
QImage SHPObjectIconDownloader::decodePicture(const QByteArray& bytes, std::string& reason)
{
    if (bytes.isEmpty()) {
        reason = "empty";
        return QImage();
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (!reader.canRead()) {
        reason = "not a picture";
        return QImage();
    }
    // The size comes from the picture's header, before any pixels are decoded, so a small file
    // claiming huge dimensions costs no memory. Formats that do not state a size give an invalid
    // one and are caught by the second test after decoding.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > kMaxImageSide || size.height() > kMaxImageSide)) {
        reason = "picture of " + std::to_string(size.width()) + " x " + std::to_string(size.height())
            + " pixels is too large";
        return QImage();
    }
    QImage image = reader.read();
    if (image.isNull()) {
        reason = reader.errorString().toStdString();
        return QImage();
    }
    if (image.width() > kMaxImageSide || image.height() > kMaxImageSide) {
        reason = "picture is too large";
        return QImage();
    }
    return image;
}

QImage SHPObjectIconDownloader::loadPicture(const std::string& file, std::string& reason) const
{
    const QFileInfo info(QString::fromLocal8Bit(file.c_str()));
    if (!info.isFile()) {
        reason = "no file";
        return QImage();
    }
    // Checked before reading, so an oversized file in the cache folder is never loaded into
    // memory.
    if (info.size() > m_maxBytes) {
        reason = "larger than " + std::to_string(m_maxBytes) + " bytes";
        return QImage();
    }
    return decodePicture(ImageLoader::readImageFile(file), reason);
}

void SHPObjectIconDownloader::startDownload(const std::string& url, const std::string& file)
{
    auto pending = std::make_unique<Pending>();
    pending->url = url;
    pending->file = file;
    pending->buffer = std::make_unique<BoundedBuffer>(m_maxBytes, m_timeoutMs);
    // The transport reports the URL with back-slashes as slashes.
    std::string reported = url;
    std::replace(reported.begin(), reported.end(), '\\', '/');
    QBuffer* device = pending->buffer.get();
    // Recorded before the transfer starts, since transportFinished ignores a report whose address
    // it does not find here.
    m_pending[reported] = std::move(pending);
    ++m_started;
    m_downloader->downloadTo(url, device);
}

// Ends in one of four ways: nothing to do, the picture set at once from the cache, the object
// added to a running download, or a new download. Only the last two leave the object waiting, and
// then forgetObject must be called before it is destroyed.
void SHPObjectIconDownloader::requestIcon(shp::SHPObject* object)
{
    shp::SHPObjectDataPort* port = iconPortOf(object);
    if (!port)
        return;
    const std::string reference = port->getItemIcon();
    if (reference.empty())
        return;

    // A reference that is one of our files already: the object asks again.
    const QString asPath = QString::fromLocal8Bit(reference.c_str());
    // After a success the item icon is a path in the cache folder, not an address. This branch
    // loads that file again and must come before the address test, which would reject a path.
    if (QFileInfo(asPath).isAbsolute()
        && QFileInfo(asPath).absolutePath() == QFileInfo(QString::fromLocal8Bit(m_folder.c_str())).absoluteFilePath()
        && QFileInfo::exists(asPath)) {
        m_waiting[reference] = { object };
        downloadFinished(true, reference, std::string());
        return;
    }

    const QUrl url(QString::fromStdString(reference), QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    // A rejected reference leaves no record behind, and the object keeps it unchanged.
    if (!url.isValid() || url.host().isEmpty() || (scheme != "http" && scheme != "https")) {
        logging::warning(logging::Verbose)
            << "Image not loadable " << loggableIconUrl(reference) << ": not an http or https address";
        return;
    }

    auto known = m_files.find(reference);
    if (known == m_files.end()) {
        const std::string file = cacheFileName(m_folder, reference);
        m_files[reference] = file;
        // The object is entered as waiting before the cache is tried, because downloadFinished
        // finds its receivers only through m_waiting.
        m_waiting[file] = { object };
        m_objects[object] = file;
        if (QFileInfo::exists(QString::fromLocal8Bit(file.c_str()))) {
            std::string reason;
            const QImage cached = loadPicture(file, reason);
            if (cached.isNull()) {
                // A cached file that no longer decodes is removed and fetched anew, so one damaged
                // file does not block its picture for good.
                QFile::remove(QString::fromLocal8Bit(file.c_str()));
                startDownload(reference, file);
            } else {
                downloadFinished(true, file, std::string());
            }
        } else {
            startDownload(reference, file);
        }
        return;
    }

    // A copy, not a reference: downloadFinished may reach release, which erases the very m_files
    // entry this string comes from.
    const std::string file = known->second;
    if (QFileInfo::exists(QString::fromLocal8Bit(file.c_str()))) {
        m_waiting[file] = { object };
        downloadFinished(true, file, std::string());
        return;
    }
    auto waiting = m_waiting.find(file);
    // An entry here means a transfer for the file is under way. Three objects with the same
    // address thus cause one download and are all served when it ends.
    if (waiting != m_waiting.end()) {
        waiting->second.push_back(object);
        m_objects[object] = file;
        return;
    }
    // The file went away since: fetch it again.
    m_waiting[file] = { object };
    m_objects[object] = file;
    startDownload(reference, file);
}

// To be called before an object is destroyed, as the waiting lists hold plain pointers that
// downloadFinished follows. The list stays even when it becomes empty: the download goes on, and a
// later request for the same address can still join it.
void SHPObjectIconDownloader::forgetObject(shp::SHPObject* object)
{
    auto entry = m_objects.find(object);
    if (entry == m_objects.end())
        return;
    auto waiting = m_waiting.find(entry->second);
    if (waiting != m_waiting.end())
        waiting->second.erase(std::remove(waiting->second.begin(), waiting->second.end(), object), waiting->second.end());
    m_objects.erase(entry);
}

// Forgets a file that could not be had, together with the objects waiting for it; their item icons
// stay as they were. With the m_files entry gone, the next request for the address starts from the
// beginning.
void SHPObjectIconDownloader::release(const std::string& url, const std::string& file)
{
    auto waiting = m_waiting.find(file);
    if (waiting != m_waiting.end()) {
        for (shp::SHPObject* object : waiting->second)
            m_objects.erase(object);
        m_waiting.erase(waiting);
    }
    if (!url.empty())
        m_files.erase(url);
    else {
        // Calls for a file found on disk pass no address, so the entries are searched by their
        // file instead.
        for (auto it = m_files.begin(); it != m_files.end();) {
            if (it->second == file)
                it = m_files.erase(it);
            else
                ++it;
        }
    }
}

void SHPObjectIconDownloader::transportFinished(bool success, std::string, std::string url)
{
    auto found = m_pending.find(url);
    if (found == m_pending.end())
        return;
    // Taken out of the map first: the record and its buffer live to the end of this call, while
    // the address is free for a new transfer.
    std::unique_ptr<Pending> pending = std::move(found->second);
    m_pending.erase(found);

    if (!success) {
        std::string why = "download failed";
        if (pending->buffer->tooLarge)
            why = "answer larger than " + std::to_string(m_maxBytes) + " bytes";
        else if (pending->buffer->tooSlow)
            why = "no complete answer within " + std::to_string(m_timeoutMs) + " ms";
        logging::warning(logging::Verbose)
            << "Image not loadable " << pending->file << " from " << loggableIconUrl(pending->url) << ": " << why;
        release(pending->url, pending->file);
        return;
    }
    std::string reason;
    const QByteArray bytes = pending->buffer->data();
    // Decoded before anything is written, so an error page sent in place of a picture never enters
    // the cache.
    if (decodePicture(bytes, reason).isNull()) {
        logging::warning(logging::Verbose)
            << "Image not loadable " << pending->file << " from " << loggableIconUrl(pending->url) << ": " << reason;
        release(pending->url, pending->file);
        return;
    }
    QDir().mkpath(QString::fromLocal8Bit(m_folder.c_str()));
    // QSaveFile writes to a temporary file and renames it on commit. A file under the final name
    // is therefore complete, which requestIcon relies on when it takes mere existence as a hit; a
    // failed write leaves none.
    QSaveFile out(QString::fromLocal8Bit(pending->file.c_str()));
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        logging::warning(logging::Verbose) << "Image not loadable " << pending->file << ": cannot write it ("
                                           << out.errorString().toStdString() << ")";
        release(pending->url, pending->file);
        return;
    }
    downloadFinished(true, pending->file, pending->url);
}

// The common end of downloads and cache hits. It reads the picture back from the file, so both
// take the same path through the size checks.
void SHPObjectIconDownloader::downloadFinished(bool success, const std::string& file, const std::string& url)
{
    if (!success) {
        release(url, file);
        return;
    }
    std::string reason;
    const QImage image = loadPicture(file, reason);
    if (image.isNull()) {
        logging::warning(logging::Verbose) << "Image not loadable " << file << ": " << reason;
        release(url, file);
        return;
    }
    // Stored before the objects are told, so the picture is already there when setItemIcon
    // announces the change.
    loadedSearchImages()[file] = image;
    auto waiting = m_waiting.find(file);
    if (waiting == m_waiting.end())
        return;
    // The list is moved out and its entry erased before the loop, because setItemIcon notifies
    // others, and a request made from there may change m_waiting.
    const std::vector<shp::SHPObject*> objects = std::move(waiting->second);
    m_waiting.erase(waiting);
    for (shp::SHPObject* object : objects) {
        if (shp::SHPObjectDataPort* port = iconPortOf(object))
            port->setItemIcon(file);
        m_objects.erase(object);
    }
}

} // namespace GeoDataImport
