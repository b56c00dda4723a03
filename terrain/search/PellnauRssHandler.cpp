/*
 * Turns the SAX events of a feed into items: startElement opens one, characters gathers text, and
 * endElement passes the finished text to channelEnd or itemEnd depending on m_state. Completed
 * items wait in m_pending after beginDocument until commitDocument or discardDocument settles
 * them. Channel values have to arrive before the items they apply to, because startElement copies
 * them into a new item. Content that cannot be read leaves as an RssException thrown through the
 * parser, while an XML error reported to fatalError only sets m_fatal.
 */
#include "terrain/search/PellnauRssHandler.h"

#include "config/INIFile.h"
#include "terrain/search/FeedNetAccessor.h"
#include "terrain/search/MapItem.h"
#include "terrain/search/RssException.h"
#include "terrain/search/SearchKeys.h"
#include "terrain/search/ShapeModelManager.h"
#include "terrain/search/XercesText.h"

#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/Attributes.hpp>

#include <QString>

#include <algorithm>
#include <cctype>
#include <climits>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iostream>

namespace GeoDataImport {

const char* const kBasicGeoNamespace = "http://www.w3.org/2003/01/geo/wgs84_pos#";
const char* const kGeoRssNamespace = "http://www.georss.org/georss";
const char* const kPartnerNamespace = "urn:schemas-econtent:rss";

namespace {

bool isSpace(char c)
{
    // The cast is needed because isspace is undefined for negative values, which bytes of UTF-8
    // text can be where char is signed.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string trimmed(const std::string& text)
{
    std::size_t begin = 0, end = text.size();
    while (begin < end && isSpace(text[begin]))
        ++begin;
    while (end > begin && isSpace(text[end - 1]))
        --end;
    // Text that is empty or all blanks ends with begin equal to end and gives an empty string.
    return text.substr(begin, end - begin);
}

// Expects trimmed text, since the parser below rejects surrounding blanks. The exception leaves
// through the SAX callback and so ends the parse of the whole document, not just of this item.
float numberOf(const std::string& text, const char* node)
{
    float value = 0.0f;
    if (!parseDecimalFloat(text, value))
        throw RssException(std::string("Invalid numeric value in ") + node + " node: " + text);
    return value;
}

} // namespace

std::wstring widen(const std::string& text)
{
    // QString takes care of the width of wchar_t, which is 16 bits on Windows and usually 32
    // elsewhere.
    return QString::fromUtf8(text.data(), int(text.size())).toStdWString();
}

std::string convertCategory(const std::string& text)
{
    // Copies the run before a match, adds the replacement and moves position past the match.
    // "A/-B/C" gives "A & -", then "B, ", then the rest "C": "A & -B, C".
    std::string piece;
    std::size_t position = 0;
    for (;;) {
        const std::size_t dash = text.find("/-", position);
        if (dash != std::string::npos) {
            piece += text.substr(position, dash - position) + " & -";
            position = dash + 2;
            continue;
        }
        const std::size_t slash = text.find('/', position);
        if (slash != std::string::npos) {
            piece += text.substr(position, slash - position) + ", ";
            position = slash + 1;
            continue;
        }
        piece += text.substr(position);
        return piece;
    }
}

// Checks the grammar by hand first, because from_chars alone would also take "inf", "nan" or a
// number followed by other text. On failure out keeps its old value. The result does not depend on
// the locale, so the point is the decimal separator on any system.
bool parseDecimalFloat(const std::string& token, float& out)
{
    // [+-] (digits [. digits*] | . digits) [(e|E) [+-] digits]
    std::size_t i = 0;
    const std::size_t n = token.size();
    if (i < n && (token[i] == '+' || token[i] == '-'))
        ++i;
    std::size_t digits = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(token[i]))) {
        ++i;
        ++digits;
    }
    if (i < n && token[i] == '.') {
        ++i;
        while (i < n && std::isdigit(static_cast<unsigned char>(token[i]))) {
            ++i;
            ++digits;
        }
    }
    // Counts digits on both sides of the point together: "5." and ".5" pass, while "", "-" and "."
    // stop here.
    if (digits == 0)
        return false;
    if (i < n && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < n && (token[i] == '+' || token[i] == '-'))
            ++i;
        std::size_t exponentDigits = 0;
        while (i < n && std::isdigit(static_cast<unsigned char>(token[i]))) {
            ++i;
            ++exponentDigits;
        }
        if (exponentDigits == 0)
            return false;
    }
    if (i != n)
        return false;
    const char* first = token.data();
    // from_chars accepts a minus but no leading plus. "+.5e1" is therefore read from ".5e1" and
    // gives 5. Reading *first is valid because at least one digit was found.
    if (*first == '+')
        ++first;
    float value = 0.0f;
    const auto result = std::from_chars(first, token.data() + n, value);
    // A token can fit the grammar and still not fit a float: "1e99" fails here with an
    // out-of-range error.
    if (result.ec != std::errc() || result.ptr != token.data() + n || !std::isfinite(value))
        return false;
    out = value;
    return true;
}

PellnauRssHandler::PellnauRssHandler(ShapeModelManager* manager)
    : m_setLevel0Manually(INIFile::instance().getBoolOr(keys::setLevel0GroupManually))
    , m_progressLine(!INIFile::instance().getBoolOr(keys::writeLogToFile))
    , m_manager(manager)
    , m_log(&std::cout)
{
    // The name is read only when the switch is on; startElement uses it under the same condition.
    if (m_setLevel0Manually)
        m_level0Name = INIFile::instance().getStringOr(keys::level0GroupName);
}

PellnauRssHandler::~PellnauRssHandler()
{
    // Items never committed still belong to the handler, both the open one and the finished ones.
    releaseCurrent();
    for (PointOfInterest* item : m_pending)
        delete item;
}

void PellnauRssHandler::setLog(std::ostream* log)
{
    m_log = log ? log : &std::cout;
}

void PellnauRssHandler::releaseCurrent()
{
    delete m_current;
    m_current = nullptr;
}

void PellnauRssHandler::beginDocument()
{
    m_snapshot = Snapshot { m_state, m_expected, m_parsed, m_channelCopyright, m_channelCategory };
    m_fatal = false;
}

void PellnauRssHandler::commitDocument()
{
    // An item left open by a document that ended early is never handed over.
    releaseCurrent();
    // Emptying m_pending first means that an exception from the manager cannot leave pointers
    // there for the destructor to delete a second time.
    std::vector<PointOfInterest*> items;
    items.swap(m_pending);
    for (std::size_t i = 0; i < items.size(); ++i) {
        bool kept = false;
        try {
            // Without a manager, kept stays false and the item is deleted below.
            kept = m_manager && m_manager->addItem(items[i]);
        } catch (...) {
            // Items before i are already settled; those from i on are released before the
            // exception goes on.
            for (std::size_t j = i; j < items.size(); ++j)
                delete items[j];
            throw;
        }
        // The manager does not own what it turns away.
        if (!kept)
            delete items[i];
    }
}

void PellnauRssHandler::discardDocument()
{
    releaseCurrent();
    for (PointOfInterest* item : m_pending)
        delete item;
    m_pending.clear();
    // Without this a retry would count on from the broken attempt: 3 items read before the break
    // and 10 in the full feed would give 13 parsed against 10 expected.
    m_state = m_snapshot.state;
    m_expected = m_snapshot.expected;
    m_parsed = m_snapshot.parsed;
    m_channelCopyright = m_snapshot.copyright;
    m_channelCategory = m_snapshot.category;
    m_groupPieces.clear();
    m_text.clear();
    m_fatal = false;
}

void PellnauRssHandler::characters(const XMLCh* const chars, const XMLSize_t length)
{
    // The parser may deliver one text in several calls, so the parts are appended.
    m_text += toUtf8(chars, length);
}

void PellnauRssHandler::startElement(
    const XMLCh* const, const XMLCh* const, const XMLCh* const qname, const xercesc::Attributes& attributes)
{
    const std::string name = toUtf8(qname);
    if (name == "channel") {
        m_state = 1;
    } else if (name == "item") {
        releaseCurrent(); // an item that never ended
        m_current = new PointOfInterest;
        m_state = 2;
        m_groupPieces.clear();
        m_groupPieces.push_back(widen(m_setLevel0Manually ? m_level0Name : m_channelCopyright));
        m_groupPieces.push_back(widen(m_channelCategory));
        m_current->setCopyright(m_channelCopyright);
        m_current->setSourceKey(m_sourceUrl);
    } else if (name == "enclosure" && (m_state == 2 || m_state == 3) && m_current) {
        // A missing "url" leaves the picture empty.
        const XMLCh* url = attributes.getValue(XercesString("url").get());
        m_current->enclosureUrl = url ? toUtf8(url) : std::string();
    }
    // Text is kept only from the latest start tag on, so blanks between elements do not leak into
    // the next value.
    m_text.clear();
}

void PellnauRssHandler::endElement(const XMLCh* const uri, const XMLCh* const localname, const XMLCh* const qname)
{
    const std::string local = toUtf8(localname);
    const std::string full = toUtf8(uri) + local;
    // An unprefixed element is an RSS element whatever its namespace.
    const bool plain = toUtf8(qname) == local;
    std::string text;
    // Takes the text and leaves m_text empty in one step, so a parent's end tag does not see its
    // child's text again.
    text.swap(m_text);
    if (m_state == 1) {
        channelEnd(plain ? local : full, text);
    } else if (m_state == 2 || m_state == 3) {
        // Item texts are trimmed because numbers and the empty checks depend on it; channel texts
        // are passed on as they came.
        itemEnd(plain, local, full, trimmed(text));
    }
}

void PellnauRssHandler::channelEnd(const std::string& name, const std::string& text)
{
    if (name == "channel") {
        // Has to run before the reset below, which lets the next channel count from zero.
        if (m_parsed != m_expected) {
            *m_log << "Actual number of items(" << m_parsed << ") differs from expected(" << m_expected << ")!"
                   << std::endl;
        } else if (!m_progressLine) {
            *m_log << "  Parsed " << m_parsed << " items" << std::endl;
        }
        m_state = 0;
        m_parsed = 0;
    } else if (name == "category") {
        m_channelCategory = text;
    } else if (name == "copyright") {
        m_channelCopyright = text;
    } else if (name == "count") {
        // As atoi reads it (blanks, a sign, digits up to the first other
        // character, 0 without digits), held within the int range.
        const long long value = std::strtoll(text.c_str(), nullptr, 10);
        // The clamp comes before the cast so that the value cannot wrap: a count of 3000000000
        // becomes 2147483647.
        m_expected = int(std::clamp<long long>(value, INT_MIN, INT_MAX));
    }
}

// Swaps the open point for a line built from it. Both the local id and the polygon call this, in
// either order; in state 3 the item is already a line, and a second call changes nothing.
void PellnauRssHandler::makeLine()
{
    if (m_state == 2 && m_current) {
        // The line is built while the point still exists, and m_current is replaced right after
        // the delete, so it does not keep a dangling pointer.
        auto* line = new LineString(*m_current);
        delete m_current;
        m_current = line;
    }
    m_state = 3;
}

void PellnauRssHandler::itemEnd(bool plain, const std::string& local, const std::string& full, const std::string& text)
{
    auto rss = [&](const char* name) { return plain ? local == name : full == name; };
    // Handled before the null check below, so that the state returns to 1 even when there is no
    // item to finish.
    if (rss("item")) {
        if (m_current) {
            // The group is set only now because category elements may come anywhere inside the
            // item.
            m_current->setGroup(m_groupPieces);
            // Reads m_state before it is reset below; state 3 means makeLine has replaced the
            // point.
            m_current->type = m_state == 3 ? Line : Point;
            m_pending.push_back(m_current);
            m_current = nullptr;
        }
        m_state = 1;
        m_groupPieces.clear();
        ++m_parsed;
        if (m_progressLine)
            *m_log << "\r  parsed " << m_parsed << " of " << m_expected << std::flush;
        return;
    }
    if (!m_current)
        return; // the item was released when an earlier feed broke off
    if (rss("description")) {
        m_current->setDescription(text);
    } else if (rss("link")) {
        m_current->setLink(text);
    } else if (rss("title")) {
        m_current->setTitle(text);
    } else if (rss("category")) {
        if (!text.empty())
            m_groupPieces.push_back(widen(convertCategory(text)));
    } else if (full == std::string(kBasicGeoNamespace) + "lat") {
        m_current->latitude = numberOf(text, "geo lat");
    } else if (full == std::string(kBasicGeoNamespace) + "long") {
        m_current->longitude = numberOf(text, "geo long");
    } else if (full == std::string(kPartnerNamespace) + "local_id") {
        makeLine();
        m_current->setLocalId(text);
    } else if (full == std::string(kGeoRssNamespace) + "polygon") {
        // An empty polygon does not turn the item into a line; the extra group piece marks it
        // instead.
        if (text.empty()) {
            m_groupPieces.push_back(L"No polygon data");
            return;
        }
        makeLine();
        readPolygon(text);
    }
}

void PellnauRssHandler::readPolygon(const std::string& text)
{
    // The cast is unchecked, so makeLine must have run on the current item first.
    auto* line = static_cast<LineString*>(m_current);
    std::vector<float> numbers;
    std::size_t start = 0;
    // The loop runs one step past the last character so that the final token is closed without a
    // separator after it.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\n')
            continue;
        const std::string token = text.substr(start, i - start);
        start = i + 1;
        if (token.size() <= 3)
            continue;
        float value = 0.0f;
        if (!parseDecimalFloat(token, value))
            throw RssException("Invalid numeric value in georss polygon node: " + token);
        numbers.push_back(value);
    }
    // Vertices are added only after all tokens were read, so a bad number leaves the line without
    // new ones. Numbers are taken in pairs in feed order: "47.10 11.20 47.30 11.40" gives (47.10,
    // 11.20) and (47.30, 11.40). An unpaired last number is dropped.
    for (std::size_t i = 0; i + 1 < numbers.size(); i += 2)
        line->addVertex(numbers[i], numbers[i + 1]);
}

void PellnauRssHandler::fatalError(const xercesc::SAXParseException& error)
{
    // A download that failed is the importer's to report (and to retry).
    if (FeedNetAccessor::failurePending())
        return;
    // Only noted, not thrown, so the parse call returns normally and the importer must ask
    // hadFatalError afterwards.
    m_fatal = true;
    *m_log << "Fatal Error: " << toUtf8(error.getMessage()) << " at line: " << error.getLineNumber() << std::endl;
}

void PellnauRssHandler::startDTD(const XMLCh* const, const XMLCh* const publicId, const XMLCh* const systemId)
{
    const std::string system = systemId ? toUtf8(systemId) : std::string();
    const std::string pub = publicId ? toUtf8(publicId) : std::string();
    // A DOCTYPE with neither identifier has only an internal subset and is let through.
    if (!system.empty() || !pub.empty())
        throw RssException("External DTD refused: " + (system.empty() ? pub : system));
}

xercesc::InputSource* PellnauRssHandler::resolveEntity(const XMLCh* const publicId, const XMLCh* const systemId)
{
    const std::string system = systemId ? toUtf8(systemId) : std::string();
    const std::string pub = publicId ? toUtf8(publicId) : std::string();
    // Throwing on every path means the parser never gets a null result, which it would take as
    // leave to resolve the entity itself.
    throw RssException("External entity refused: " + (system.empty() ? pub : system));
}

} // namespace GeoDataImport
