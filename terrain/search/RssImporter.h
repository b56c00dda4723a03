#pragma once
// Downloads the feed of every search request and parses it with the feed
// handler (PellnauRssHandler) through the XML library's SAX2 reader over its
// URL input. A network failure is tried once more; any other failure skips
// the URL; the next request follows either way.
//
// The XML library fetches http and https addresses through our own net
// accessor (FeedNetAccessor), which bounds a download's time and size. The
// reader neither validates nor loads an external DTD, and the handler
// refuses every external entity: a feed makes us fetch nothing but itself.
//
// Progress and error lines go to standard output (or the given stream).
// Runs on the search request thread; one import at a time per importer.

#include <xercesc/util/XercesDefs.hpp>

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

XERCES_CPP_NAMESPACE_BEGIN
class InputSource;
class SAX2XMLReader;
XERCES_CPP_NAMESPACE_END

namespace GeoDataImport {

class Request;
class ShapeModelManager;

class RssImporter {
public:
    // Initialises the XML library; std::runtime_error "RSS import
    // initialization failed!" when it cannot.
    explicit RssImporter(ShapeModelManager* manager);
    ~RssImporter();
    RssImporter(const RssImporter&) = delete;
    RssImporter& operator=(const RssImporter&) = delete;

    void setLog(std::ostream* log);

    // Every request in order; true.
    bool importRequests(const std::vector<Request*>& requests);
    // The same for ready URLs.
    bool importUrls(const std::vector<std::string>& urls);
    // Feeds already in memory (source URL, bytes), parsed in order by one
    // handler as downloaded ones are; true when every one was read to its
    // end without error.
    bool importDocuments(const std::vector<std::pair<std::string, std::string>>& documents);
    // True when the feed was parsed to its end without error; false when
    // the URL was skipped or its document was malformed (the items read
    // before the error are kept). The reader's content handler must be a
    // PellnauRssHandler.
    bool downloadAndParse(xercesc::SAX2XMLReader* reader, const std::string& url, int attempts);

    // The first feed of this importer that came to nothing or was not read
    // to its end: why, and its URL.
    enum class FeedFailure { None, Unreachable, TimedOut, Malformed };
    FeedFailure failure() const { return m_failure; }
    const std::string& failedUrl() const { return m_failedUrl; }

private:
    struct Session;
    std::unique_ptr<Session> startSession();
    // The parse of one source with the reactions to its failures; a source
    // that cannot be made counts as a network failure.
    bool parseSource(xercesc::SAX2XMLReader* reader, const std::function<xercesc::InputSource*()>& makeSource,
        const std::string& url, int attempts);

    void noteFailure(FeedFailure kind, const std::string& url);

    ShapeModelManager* m_manager;
    std::ostream* m_log;
    FeedFailure m_failure = FeedFailure::None;
    std::string m_failedUrl;
};

} // namespace GeoDataImport
