// The request URLs of the tourism search: parameters, their order and
// their texts, with values that would change the URL encoded.

#include "terrain/search/PellnauRequest.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace GeoDataImport;
using boost::gregorian::date;

namespace {

// Each table row makes one request through the factory, lets an optional function fill it and
// compares the whole URL as text, so a parameter in the wrong place fails as well as a wrong
// value. Base URL and experience are static and shared by all requests, which is why they are set
// around each case and emptied afterwards. The kind number decides the concrete class, and a fill
// function casts to that class, so both must agree within a row. Two plain tests cover the date
// format and the limits of the factory.
struct UrlCase {
    const char* name;
    int kind;
    std::function<void(PellnauRequest&)> fill;
    const char* experience;
    const char* query; // after "B?"
};

class RequestUrls : public testing::TestWithParam<UrlCase> {
protected:
    void SetUp() override { PellnauRequest::setBaseUrl("B"); }
    void TearDown() override
    {
        PellnauRequest::setBaseUrl("");
        PellnauRequest::setExperience("");
    }
};

TEST_P(RequestUrls, BuildTheQueryInOrder)
{
    const UrlCase& c = GetParam();
    PellnauRequest::setExperience(c.experience);
    std::unique_ptr<Request> request(createRequest(c.kind));
    ASSERT_NE(request, nullptr);
    // Rows without a fill function show what a request sends by default, such as MinQuality=100.
    if (c.fill)
        c.fill(static_cast<PellnauRequest&>(*request));
    EXPECT_EQ(request->buildUrl(), std::string("B?") + c.query);
}

const UrlCase kCases[] = {
    { "PointsOfInterest", 4, nullptr, "", "Thema=POI&MinQuality=100" },
    { "RouteAddsTemplate", 3, nullptr, "", "Thema=Routen&MinQuality=100&Template=Full" },
    { "EventWithoutDates", 2, nullptr, "", "Thema=Events&MinQuality=100" },
    { "KitchenLast", 1, [](PellnauRequest& r) { static_cast<GastronomyRequest&>(r).setKitchen("K"); }, "",
        "Thema=Gastro&MinQuality=100&kitchen=K" },
    { "TwoFilters", 4,
        [](PellnauRequest& r) {
            r.setFilters({ "a", "b" });
        },
        "", "Thema=POI&Filter=a;b&MinQuality=100" },
    { "OneEmptyFilter", 4, [](PellnauRequest& r) { r.setFilters({ "" }); }, "", "Thema=POI&MinQuality=100" },
    { "TwoEmptyFilters", 4,
        [](PellnauRequest& r) {
            // The filters are joined with a semicolon and the parameter is left out when the
            // joined text is empty: one empty filter gives an empty text and no parameter, two
            // give ";" and are sent.
            r.setFilters({ "", "" });
        },
        "", "Thema=POI&Filter=;&MinQuality=100" },
    { "EmptyThenX", 4,
        [](PellnauRequest& r) {
            r.setFilters({ "", "x" });
        },
        "", "Thema=POI&Filter=;x&MinQuality=100" },
    { "Box", 4, [](PellnauRequest& r) { r.setBoundingBox(10.5f, 47.2f, 11.9f, 47.8f); }, "",
        "Thema=POI&NWLatitude=47.7999992371&SELatitude=47.2000007629&NWLongitude=10.5&SELongitude=11.8999996185"
        "&MinQuality=100" },
    { "BoxWithEastNotBeyondWest", 4, [](PellnauRequest& r) { r.setBoundingBox(11.0f, 47.2f, 11.0f, 47.8f); }, "",
        "Thema=POI&MinQuality=100" },
    { "Experience", 4, [](PellnauRequest& r) { r.setMinQuality(80); }, "wendrach",
        "Thema=POI&Experience=wendrach&MinQuality=80" },
    { "HostSearchTypeFree", 0, [](PellnauRequest& r) { static_cast<HostRequest&>(r).setSearchType(0); }, "",
        "Thema=Gastgeber&MinQuality=100&SearchType=frei" },
    { "HostSearchTypeNone", 0, nullptr, "", "Thema=Gastgeber&MinQuality=100" },
    { "HostInFull", 0,
        [](PellnauRequest& r) {
            auto& host = static_cast<HostRequest&>(r);
            // The arguments are west, south, east, north, while the URL names the north-west
            // corner and the south-east corner, latitudes first: 48 and 47.5, then 10.5 and 11.5.
            host.setBoundingBox(10.5f, 47.5f, 11.5f, 48.0f);
            host.setFilters({ "Hotel" });
            // The dates follow MinQuality and precede SearchType, whatever the order of the setter
            // calls.
            host.setDateRange(date(2013, 3, 5), date(2013, 3, 12));
            host.setSearchType(1);
        },
        "",
        "Thema=Gastgeber&NWLatitude=48&SELatitude=47.5&NWLongitude=10.5&SELongitude=11.5&Filter=Hotel&MinQuality=100"
        "&From=5.3.2013&To=12.3.2013&SearchType=buchbar" },
    { "OneDateUnsetSendsNeither", 2,
        [](PellnauRequest& r) {
            // A range needs both ends, so the valid start date is dropped together with the unset
            // end.
            static_cast<DurationDependentRequest&>(r).setDateRange(
                date(2013, 3, 5), date(boost::gregorian::not_a_date_time));
        },
        "", "Thema=Events&MinQuality=100" },
    // Values that would change the URL are encoded; ";" only inside a filter.
    { "ValuesThatWouldChangeTheUrl", 1,
        [](PellnauRequest& r) {
            // Each filter is encoded before the joining: the semicolon in "x;y" becomes %3B, while
            // the one between the two filters stays readable as a separator.
            r.setFilters({ "a&b=c", "x;y" });
            // The text is UTF-8 and encoded byte by byte, so the two bytes C3 A4 become %C3%A4.
            static_cast<GastronomyRequest&>(r).setKitchen("K\xc3\xa4se #1+2%");
        },
        "Berg Tal",
        "Thema=Gastro&Experience=Berg%20Tal&Filter=a%26b%3Dc;x%3By&MinQuality=100&kitchen=K%C3%A4se%20%231%2B2%25" },
};

// The row name becomes part of the test name, so it has to be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, RequestUrls, testing::ValuesIn(kCases),
    [](const testing::TestParamInfo<UrlCase>& info) { return std::string(info.param.name); });

TEST(RequestDates, DayMonthYearWithoutLeadingZeros)
{
    EXPECT_EQ(DurationDependentRequest::formatDate(date(2013, 3, 5)), "5.3.2013");
    EXPECT_EQ(DurationDependentRequest::formatDate(date(2013, 12, 31)), "31.12.2013");
    // A special date value such as infinity has no day, month or year and gives an empty text.
    EXPECT_EQ(DurationDependentRequest::formatDate(date(boost::gregorian::pos_infin)), "");
}

TEST(RequestFactory, KindsOutsideTheTableMakeNoRequest)
{
    // The table above uses kinds 0 to 4, so -1 and 5 are the nearest values outside on either
    // side.
    EXPECT_EQ(createRequest(-1), nullptr);
    EXPECT_EQ(createRequest(5), nullptr);
}

} // namespace
