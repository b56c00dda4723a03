#pragma once
// The requests of the tourism search: one HTTP GET each, whose answer is a
// GeoRSS feed (RssImporter). A request is the service's base URL, "?" and
// its parameters joined by "&"; one class per kind of search adds its own
// parameters after the common ones.
//
// Values that would change the URL's meaning ("&", "#", "=", "%", "+",
// blanks, control and non-ASCII bytes; ";" inside a single filter value)
// are percent-encoded; every other character goes in as it is held.
//
// Filled on the GUI thread, read on the search request thread; the
// class-wide base URL and experience are set once before any search.

#include <boost/date_time/gregorian/gregorian_types.hpp>

#include <string>
#include <vector>

namespace GeoDataImport {

enum RequestKind { Host = 0, Gastronomy = 1, Event = 2, Route = 3, PointOfInterestSearch = 4 };

class Request {
public:
    virtual ~Request();
    virtual std::string buildUrl() const = 0;
};

class PellnauRequest : public Request {
public:
    PellnauRequest() = default;
    ~PellnauRequest() override;

    std::string buildUrl() const override;
    // Appends this request's parameters ("key=value"), in order.
    virtual void appendParameters(std::vector<std::string>& out) const;

    static void setBaseUrl(const std::string& url);
    static void setExperience(const std::string& text);
    static const std::string& baseUrl();
    static const std::string& experience();

    // West, south, east, north (degrees).
    void setBoundingBox(float west, float south, float east, float north);
    void setMinQuality(int quality) { minQuality = quality; }
    void setFilters(const std::vector<std::string>& values) { filters = values; }
    void setTopic(const std::string& text) { topic = text; }

    float boundingBox[4] = { 0, 0, 0, 0 };
    std::vector<std::string> filters;
    std::string topic;
    int minQuality = 100;
};

class RouteRequest : public PellnauRequest {
public:
    void appendParameters(std::vector<std::string>& out) const override;
};

class GastronomyRequest : public PellnauRequest {
public:
    void appendParameters(std::vector<std::string>& out) const override;
    void setKitchen(const std::string& text) { kitchen = text; }

    std::string kitchen;
};

class DurationDependentRequest : public PellnauRequest {
public:
    void appendParameters(std::vector<std::string>& out) const override;
    void setDateRange(const boost::gregorian::date& from, const boost::gregorian::date& to);
    // Day "." month "." four-digit year, without leading zeros (5.3.2013);
    // an unset or infinite date gives an empty text.
    static std::string formatDate(const boost::gregorian::date& date);

    boost::gregorian::date fromDate { boost::gregorian::not_a_date_time };
    boost::gregorian::date toDate { boost::gregorian::not_a_date_time };
};

class HostRequest : public DurationDependentRequest {
public:
    void appendParameters(std::vector<std::string>& out) const override;
    // 0 "frei", 1 "buchbar", 2 (or anything else) no search type sent.
    void setSearchType(int type) { searchType = type; }

    int searchType = 2;
};

// A new request of the kind's class with its topic set ("Gastgeber",
// "Gastro", "Events", "Routen", "POI"); null for a kind outside 0-4.
Request* createRequest(int kind);

// The value with the bytes that would change a query's meaning
// percent-encoded (see above); extra lists further bytes to encode.
std::string encodeQueryValue(const std::string& value, const char* extra = "");

} // namespace GeoDataImport
