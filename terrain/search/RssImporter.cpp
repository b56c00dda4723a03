/*
 * Feeds documents, downloaded or held in memory, through one SAX reader and settles the outcome of
 * each. Both import calls build a Session, set the source address on its handler and end in
 * parseSource, which brackets each attempt with the handler's begin and commit or discard. Network
 * failures discard the attempt and may retry it; content errors keep the items finished before the
 * error. The first failure is remembered by noteFailure.
 */
#include "terrain/search/RssImporter.h"

#include "terrain/search/FeedNetAccessor.h"
#include "terrain/search/PellnauRequest.h"
#include "terrain/search/PellnauRssHandler.h"
#include "terrain/search/RssException.h"
#include "terrain/search/XercesText.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/URLInputSource.hpp>
#include <xercesc/sax/SAXException.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLNetAccessor.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace GeoDataImport {

namespace {

// One lock for all importers in the process; a local static is constructed safely even when two
// threads get here first together.
std::mutex& startupLock()
{
    static std::mutex lock;
    return lock;
}

// Entity expansions one document may make (internal entities included).
constexpr XMLSize_t kEntityExpansionLimit = 10000;

} // namespace

RssImporter::RssImporter(ShapeModelManager* manager)
    : m_manager(manager)
    , m_log(&std::cout)
{
    // Xerces initialisation is not thread-safe, and importers may be constructed on several search
    // threads at once. The lock also covers the installation of the net accessor below.
    std::lock_guard<std::mutex> guard(startupLock());
    try {
        // Must come before any other use of the library, including the reader made in
        // startSession.
        xercesc::XMLPlatformUtils::Initialize("en_US");
        std::cout << "    Xerces" << std::endl;
    } catch (const xercesc::XMLException& error) {
        std::cout << "Error during initialization! :" << std::endl
                  << "Exception message is: " << std::endl
                  << toUtf8(error.getMessage()) << std::endl;
        throw std::runtime_error("RSS import initialization failed!");
    }
    FeedNetAccessor::install();
}

// The library stays initialised: other importers may be running.
RssImporter::~RssImporter() = default;

void RssImporter::setLog(std::ostream* log)
{
    m_log = log ? log : &std::cout;
}

bool RssImporter::importRequests(const std::vector<Request*>& requests)
{
    std::vector<std::string> urls;
    for (const Request* request : requests) {
        // Null entries are skipped, so fewer addresses than requests may result.
        if (request)
            urls.push_back(request->buildUrl());
    }
    return importUrls(urls);
}

// The reader keeps plain pointers to the handler and the security manager. Members are destroyed
// in reverse order, so the reader, declared last, goes first and never outlives what it points to.
// Keep this order.
struct RssImporter::Session {
    explicit Session(ShapeModelManager* manager)
        : handler(manager)
    {
    }
    xercesc::SecurityManager security;
    PellnauRssHandler handler;
    std::unique_ptr<xercesc::SAX2XMLReader> reader;
};

std::unique_ptr<RssImporter::Session> RssImporter::startSession()
{
    auto session = std::make_unique<Session>(m_manager);
    session->reader.reset(xercesc::XMLReaderFactory::createXMLReader());
    xercesc::SAX2XMLReader* reader = session->reader.get();
    // Feeds carry no grammar: no validation, no external DTD, no entity
    // resolved by the library itself; a bound on entity expansion.
    reader->setFeature(xercesc::XMLUni::fgSAX2CoreNameSpaces, true);
    reader->setFeature(xercesc::XMLUni::fgSAX2CoreValidation, false);
    reader->setFeature(xercesc::XMLUni::fgXercesLoadExternalDTD, false);
    reader->setFeature(xercesc::XMLUni::fgXercesDisableDefaultEntityResolution, true);
    session->security.setEntityExpansionLimit(kEntityExpansionLimit);
    reader->setProperty(xercesc::XMLUni::fgXercesSecurityManager, &session->security);
    // The log is passed on once here, so a later setLog reaches the next session, not this one.
    session->handler.setLog(m_log);
    // One object takes four roles; the lexical one is what brings startDTD, and the resolver one
    // resolveEntity.
    reader->setContentHandler(&session->handler);
    reader->setErrorHandler(&session->handler);
    reader->setLexicalHandler(&session->handler);
    reader->setEntityResolver(&session->handler);
    return session;
}

bool RssImporter::importUrls(const std::vector<std::string>& urls)
{
    std::unique_ptr<Session> session = startSession();
    for (const std::string& url : urls) {
        *m_log << "  Download & Parse started for: " << url << std::endl;
        session->handler.setSourceUrl(url);
        // Two attempts: the first and one retry.
        downloadAndParse(session->reader.get(), url, 2);
    }
    return true;
}

bool RssImporter::importDocuments(const std::vector<std::pair<std::string, std::string>>& documents)
{
    std::unique_ptr<Session> session = startSession();
    bool all = true;
    for (const auto& document : documents) {
        session->handler.setSourceUrl(document.first);
        const std::string& bytes = document.second;
        // The &= does not short-circuit, so documents after a failed one are still parsed.
        all &= parseSource(
            session->reader.get(),
            [&bytes] {
                // The source only refers to the bytes and does not copy them; they stay valid
                // because the caller's documents outlive the parse.
                return new xercesc::MemBufInputSource(
                    reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(), "memory");
            },
            document.first, 1);
    }
    return all;
}

// Passes a factory instead of a source, because each attempt needs a fresh one; parseSource owns
// what the factory returns.
bool RssImporter::downloadAndParse(xercesc::SAX2XMLReader* reader, const std::string& url, int attempts)
{
    return parseSource(
        reader,
        [&url] {
            const XercesString address(url);
            return new xercesc::URLInputSource(address.get());
        },
        url, attempts);
}

// Runs one attempt and calls itself for the next. With attempts at 2, the count drops to 1, a
// network failure recurses, the count drops to 0, and a second failure is noted and returned. True
// means parsed without a fatal error.
bool RssImporter::parseSource(xercesc::SAX2XMLReader* reader, const std::function<xercesc::InputSource*()>& makeSource,
    const std::string& url, int attempts)
{
    auto* handler = dynamic_cast<PellnauRssHandler*>(reader->getContentHandler());
    if (!handler)
        throw std::logic_error("the reader needs the feed handler");
    --attempts;
    handler->beginDocument();
    // Clears what an earlier download may have left, so that a failure found after the parse
    // belongs to this attempt.
    FeedNetAccessor::clearFailure();
    // What a broken-off download handed over is dropped: the retry reads the
    // feed from its start.
    bool timedOut = false;
    auto networkFailure = [&](const std::string& message) {
        // Must precede the retry, whose beginDocument would otherwise remember the half-read state
        // as its starting point.
        handler->discardDocument();
        *m_log << "Network exception: " << std::endl << message << std::endl;
        if (attempts > 0) {
            *m_log << "Re-trying download..." << std::endl;
            return parseSource(reader, makeSource, url, attempts);
        }
        *m_log << 2 << " download attempts failed! Skipping this url" << std::endl;
        // timedOut is captured by reference: takeFailure sets it before this lambda is called.
        noteFailure(timedOut ? FeedFailure::TimedOut : FeedFailure::Unreachable, url);
        return false;
    };
    std::string failure;
    // The handlers below go from derived to base class: NetAccessorException before XMLException,
    // SAXParseException before SAXException, RssException before runtime_error. In another order a
    // network failure would count as malformed content and not be retried.
    try {
        // Made inside the try because building a source from a bad address can itself throw an
        // XMLException.
        const std::unique_ptr<xercesc::InputSource> source(makeSource());
        reader->parse(*source);
        // The library reports a failed download as a fatal error of the
        // document; the accessor kept what failed.
        if (FeedNetAccessor::takeFailure(failure, timedOut))
            return networkFailure(failure);
        // Commits before asking about a fatal error, so items completed ahead of the malformed
        // place are kept.
        handler->commitDocument();
        if (handler->hadFatalError()) {
            noteFailure(FeedFailure::Malformed, url);
            return false;
        }
        return true;
    } catch (const xercesc::NetAccessorException& error) {
        // The accessor's own record is preferred, as it also tells whether the download timed out;
        // the library's message is the fallback.
        if (!FeedNetAccessor::takeFailure(failure, timedOut))
            failure = toUtf8(error.getMessage());
        return networkFailure(failure);
    } catch (const xercesc::SAXParseException& error) {
        handler->commitDocument();
        *m_log << "SAX parser exception:" << std::endl << toUtf8(error.getMessage()) << std::endl;
    } catch (const xercesc::SAXException& error) {
        handler->commitDocument();
        *m_log << "SAX parser exception:" << std::endl << toUtf8(error.getMessage()) << std::endl;
    } catch (const xercesc::XMLException& error) {
        handler->commitDocument();
        *m_log << "XML exception:" << std::endl << toUtf8(error.getMessage()) << std::endl;
    } catch (const RssException& error) {
        handler->commitDocument();
        *m_log << error.what() << std::endl;
    } catch (const std::runtime_error& error) {
        handler->commitDocument();
        *m_log << "Exception during import: " << error.what() << std::endl;
    }
    // Reached from the content error handlers above, which have already committed the finished
    // items.
    noteFailure(FeedFailure::Malformed, url);
    return false;
}

void RssImporter::noteFailure(FeedFailure kind, const std::string& url)
{
    // Keeps the first failure only: if one address times out and a later one is malformed, the
    // timeout and its address remain.
    if (m_failure != FeedFailure::None)
        return;
    m_failure = kind;
    m_failedUrl = url;
}

} // namespace GeoDataImport
