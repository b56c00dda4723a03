/*
 * Builds the GET addresses of the tourism search. createRequest picks the class and topic for a
 * kind, the caller fills in the fields, and buildUrl joins the collected parameters behind the
 * shared base URL. Each override of appendParameters calls its parent first, so the common
 * parameters lead and the special ones follow. Base URL and experience are shared by all requests
 * and are read anew whenever a URL is built, without a lock, so they have to be set before
 * searches run.
 */
#include "terrain/search/PellnauRequest.h"

#include "config/IniParameter.h"

#include <cstring>

namespace GeoDataImport {

namespace {

// A function-local static exists from its first use on, whatever the start-up order of other
// globals. The setter and the readers share this one string.
std::string& sharedBaseUrl()
{
    static std::string url;
    return url;
}

std::string& sharedExperience()
{
    static std::string text;
    return text;
}

std::string coordinate(float value)
{
    return ini_parameters::valueToString(double(value), 12);
}

} // namespace

std::string encodeQueryValue(const std::string& value, const char* extra)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        const unsigned char b = static_cast<unsigned char>(c);
        // Works byte by byte, so a UTF-8 "ü" (C3 BC) becomes "%C3%BC" and a blank "%20", while "/"
        // stays. The unsigned copy matters: with a signed char, bytes from 0x80 up would be
        // negative and break the comparisons and the hex index.
        const bool encode = b <= 0x20 || b >= 0x7F || std::strchr("&#=%+", c) || std::strchr(extra, c);
        if (encode && c != '\0') {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        } else if (c == '\0') {
            out += "%00";
        } else {
            out += c;
        }
    }
    return out;
}

Request::~Request() = default;
PellnauRequest::~PellnauRequest() = default;

void PellnauRequest::setBaseUrl(const std::string& url)
{
    sharedBaseUrl() = url;
}
void PellnauRequest::setExperience(const std::string& text)
{
    sharedExperience() = text;
}
const std::string& PellnauRequest::baseUrl()
{
    return sharedBaseUrl();
}
const std::string& PellnauRequest::experience()
{
    return sharedExperience();
}

void PellnauRequest::setBoundingBox(float west, float south, float east, float north)
{
    boundingBox[0] = west;
    boundingBox[1] = south;
    boundingBox[2] = east;
    boundingBox[3] = north;
}

std::string PellnauRequest::buildUrl() const
{
    std::string url = sharedBaseUrl() + "?";
    std::vector<std::string> parameters;
    // The virtual call brings in the parameters of the actual class. At least MinQuality is among
    // them, so the list is not empty.
    appendParameters(parameters);
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        if (i > 0)
            url += "&";
        url += parameters[i];
    }
    return url;
}

void PellnauRequest::appendParameters(std::vector<std::string>& out) const
{
    if (!topic.empty())
        out.push_back("Thema=" + encodeQueryValue(topic));
    const float west = boundingBox[0], south = boundingBox[1], east = boundingBox[2], north = boundingBox[3];
    // The box is sent only when it has an area. The default of four zeros therefore means no limit
    // by place, and a box from west 170 to east -170 is left out too.
    if (east > west && north > south) {
        out.push_back("NWLatitude=" + coordinate(north));
        out.push_back("SELatitude=" + coordinate(south));
        out.push_back("NWLongitude=" + coordinate(west));
        out.push_back("SELongitude=" + coordinate(east));
    }
    if (!sharedExperience().empty())
        out.push_back("Experience=" + encodeQueryValue(sharedExperience()));
    if (!filters.empty()) {
        // A ";" inside one value is encoded: it would split the value.
        std::string joined = encodeQueryValue(filters.front(), ";");
        // Only the separators stay bare: the filters "a;b" and "c" give "a%3Bb;c".
        for (std::size_t i = 1; i < filters.size(); ++i)
            joined += ";" + encodeQueryValue(filters[i], ";");
        // A single empty filter leaves nothing to send, so the parameter is omitted.
        if (!joined.empty())
            out.push_back("Filter=" + joined);
    }
    out.push_back("MinQuality=" + std::to_string(minQuality));
}

void RouteRequest::appendParameters(std::vector<std::string>& out) const
{
    PellnauRequest::appendParameters(out);
    out.push_back("Template=Full");
}

void GastronomyRequest::appendParameters(std::vector<std::string>& out) const
{
    PellnauRequest::appendParameters(out);
    if (!kitchen.empty())
        out.push_back("kitchen=" + encodeQueryValue(kitchen));
}

void DurationDependentRequest::setDateRange(const boost::gregorian::date& from, const boost::gregorian::date& to)
{
    fromDate = from;
    toDate = to;
}

std::string DurationDependentRequest::formatDate(const boost::gregorian::date& date)
{
    // Special dates have no calendar day, so they must be sorted out before year_month_day().
    if (date.is_special())
        return std::string();
    const auto ymd = date.year_month_day();
    return std::to_string(int(ymd.day)) + "." + std::to_string(int(ymd.month)) + "." + std::to_string(int(ymd.year));
}

void DurationDependentRequest::appendParameters(std::vector<std::string>& out) const
{
    // Calls the common part directly; HostRequest builds on this method and so sends its dates
    // before its search type.
    PellnauRequest::appendParameters(out);
    // Both dates or none; an infinite date counts as unset.
    if (!fromDate.is_special() && !toDate.is_special()) {
        out.push_back("From=" + formatDate(fromDate));
        out.push_back("To=" + formatDate(toDate));
    }
}

void HostRequest::appendParameters(std::vector<std::string>& out) const
{
    DurationDependentRequest::appendParameters(out);
    // The default of 2 matches neither case and leaves the choice out of the URL.
    if (searchType == 0)
        out.push_back("SearchType=frei");
    else if (searchType == 1)
        out.push_back("SearchType=buchbar");
}

// The caller owns the result and may delete it through Request, whose destructor is virtual. The
// topic set here is sent as "Thema".
Request* createRequest(int kind)
{
    PellnauRequest* request = nullptr;
    switch (kind) {
    case Host:
        request = new HostRequest;
        request->setTopic("Gastgeber");
        break;
    case Gastronomy:
        request = new GastronomyRequest;
        request->setTopic("Gastro");
        break;
    case Event:
        // Events need no class of their own: the common parameters and a date range cover them.
        request = new DurationDependentRequest;
        request->setTopic("Events");
        break;
    case Route:
        request = new RouteRequest;
        request->setTopic("Routen");
        break;
    case PointOfInterestSearch:
        request = new PellnauRequest;
        request->setTopic("POI");
        break;
    default:
        break;
    }
    return request;
}

} // namespace GeoDataImport
