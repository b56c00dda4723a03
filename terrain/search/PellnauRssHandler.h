#pragma once
// The SAX2 handler of the tourism search feeds: RSS 2.0 channels and items,
// positions in the W3C Basic Geo vocabulary, tour lines as GeoRSS Simple
// polygons and the partner's local id. Each finished item becomes a point
// item or a line item and goes to the shape model manager.
//
// Parse states: 0 outside a channel, 1 in a channel, 2 in a point item,
// 3 in a line item. Element starts match the qualified name ("item", so a
// prefixed item is no item); element ends match the namespace URI followed
// by the local name, and an unprefixed element also by its local name alone
// (so that the items of a feed in a default namespace end).
//
// The items of one document are held back until the importer commits the
// document (handing them to the manager and releasing those it turns away)
// or discards it (a download that broke off and is tried again), so that a
// retry never hands an item over twice.
//
// Not thread-safe: one parse at a time, on the search request thread.

#include <xercesc/sax2/DefaultHandler.hpp>

#include <iosfwd>
#include <string>
#include <vector>

namespace GeoDataImport {

class PointOfInterest;
class ShapeModelManager;

// Namespace URIs the handler knows.
extern const char* const kBasicGeoNamespace;
extern const char* const kGeoRssNamespace;
extern const char* const kPartnerNamespace;

class PellnauRssHandler : public xercesc::DefaultHandler {
public:
    // Reads SET_LEVEL0_GROUP_MANUALLY, LEVEL0_GROUP_NAME and WRITE_LOG_TO_FILE.
    explicit PellnauRssHandler(ShapeModelManager* manager);
    ~PellnauRssHandler() override;
    PellnauRssHandler(const PellnauRssHandler&) = delete;
    PellnauRssHandler& operator=(const PellnauRssHandler&) = delete;

    void setSourceUrl(const std::string& url) { m_sourceUrl = url; }
    // Progress and error lines; std::cout unless set.
    void setLog(std::ostream* log);

    // One attempt at one document: begin remembers the state, commit hands
    // the document's finished items over, discard releases them and puts
    // the remembered state back. An item still open at commit is released.
    void beginDocument();
    void commitDocument();
    void discardDocument();
    // Whether the current document had a fatal parse error.
    bool hadFatalError() const { return m_fatal; }

    int parseState() const { return m_state; }
    int expectedItemCount() const { return m_expected; }
    int parsedItemCount() const { return m_parsed; }
    std::size_t pendingItemCount() const { return m_pending.size(); }

    void characters(const XMLCh* const chars, const XMLSize_t length) override;
    void startElement(const XMLCh* const uri, const XMLCh* const localname, const XMLCh* const qname,
        const xercesc::Attributes& attributes) override;
    void endElement(const XMLCh* const uri, const XMLCh* const localname, const XMLCh* const qname) override;
    void fatalError(const xercesc::SAXParseException& error) override;
    // A document type with an external subset is refused (RssException).
    void startDTD(const XMLCh* const name, const XMLCh* const publicId, const XMLCh* const systemId) override;
    // Every external entity is refused (RssException): nothing is fetched
    // from the addresses a feed names.
    xercesc::InputSource* resolveEntity(const XMLCh* const publicId, const XMLCh* const systemId) override;

private:
    struct Snapshot {
        int state;
        int expected;
        int parsed;
        std::string copyright;
        std::string category;
    };

    void channelEnd(const std::string& name, const std::string& text);
    void itemEnd(bool plain, const std::string& local, const std::string& full, const std::string& text);
    void makeLine();
    void readPolygon(const std::string& text);
    void releaseCurrent();

    int m_state = 0;
    PointOfInterest* m_current = nullptr;
    std::vector<std::wstring> m_groupPieces;
    std::string m_text;
    std::string m_channelCopyright;
    std::string m_channelCategory;
    std::string m_sourceUrl;
    bool m_setLevel0Manually;
    std::string m_level0Name;
    bool m_progressLine;
    int m_expected = 0;
    int m_parsed = 0;
    ShapeModelManager* m_manager;
    std::ostream* m_log;
    std::vector<PointOfInterest*> m_pending;
    Snapshot m_snapshot {};
    bool m_fatal = false;
};

// Helpers shared with the tests.
// A category text as one group piece: "/-" becomes " & -", "/" becomes ", ".
std::string convertCategory(const std::string& text);
// A whole token in classic decimal notation (sign, digits, point, exponent).
bool parseDecimalFloat(const std::string& token, float& out);
// UTF-8 text as a wide string.
std::wstring widen(const std::string& text);

} // namespace GeoDataImport
