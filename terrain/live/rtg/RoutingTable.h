#pragma once
// A ski-route planner's routing table: for pairs of a start place and an
// end place, the lifts ("transits": a ride up the lift, then the run down
// to the next one) that lead from the one to the other.
//
//   std::unique_ptr<rtg::RoutingTable> table;
//   rtg::RoutingTableParserQt(updaters).parse(bytes, table);
//   for (const auto& [id, name] : table->startLocations()) ...
//   rtg::Route route = table->route(startId, endId);
//   float hours = route.totalDuration();
//   auto [transit, fraction, index] = route.transitAtTime(0.25f);
//
// The table owns its transits; routes are values that point at them, so a
// route (a copy held by a panel or an animation) must not outlive the table
// it came from. Several routes share a lift that occurs in each.
//
// Times are decimal hours as floats, lengths metres. A transit's duration
// comes from the three speeds of routeSpeeds(), read from the configuration
// by readRouteSpeeds() (the route planner's request does so when it is
// made) and used by every route from then on.
//
// GUI thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace rtg {

// A start or end place, a ski zone or a lift type: id and name as the
// service gives them (0 and empty when absent).
struct Locality {
    std::int32_t id = 0;
    std::wstring name;
};

// The four numbers that tie a lift of the service to the lift object of the
// vector layer (the attribute names of the mapping file).
struct TransitIdentifier {
    std::int32_t VALLE = 0; // the ski zone (valley) of the lift
    std::int32_t CODE = 0; // the shape id of the lift's line; 0 while unknown
    std::int32_t CODICE = 0; // the lift's public number ("Nummer")
    std::int32_t OPERA21 = 0; // the service's lift id

    // The key of the mapping: (OPERA21, VALLE).
    std::pair<std::int32_t, std::int32_t> key() const { return { OPERA21, VALLE }; }
    bool operator==(const TransitIdentifier& o) const
    {
        return VALLE == o.VALLE && CODE == o.CODE && CODICE == o.CODICE && OPERA21 == o.OPERA21;
    }
};

struct Transit {
    float heightDifference = 0.0f; // metres, as the service gives it
    float length = 0.0f; // the lift's length in metres; 0 while unknown
    Locality type; // the lift type
    std::wstring skiZoneName;
    std::wstring name;
    TransitIdentifier identifier;
};

// The speeds a transit's duration is made of.
struct RouteSpeeds {
    float slopeLengthFactor = 1.5f; // metres of slope per metre of lift
    float liftVelocity = 4.0f; // m/s
    float slopeVelocity = 8.3333f; // m/s
};
const RouteSpeeds& routeSpeeds();
void setRouteSpeeds(const RouteSpeeds& speeds);
// Reads RTG/LIFT_LENGTH_TO_SLOPE_LENGTH_FACTOR, RTG/LIFT_VELOCITY and
// RTG/SLOPE_VELOCITY into routeSpeeds(); a value that cannot be read, or a
// speed that is not above 0, keeps its default (with a warning).
void readRouteSpeeds();

// The duration in hours of a lift of that length with the speeds.
float transitDuration(float length, const RouteSpeeds& speeds = routeSpeeds());

class Route {
public:
    std::vector<Transit*> transits; // the table's
    Locality start;
    Locality end;

    // Both names non-empty: a route the panel shows.
    bool isNamed() const { return !start.name.empty() && !end.name.empty(); }
    // start name + " - " + end name.
    std::wstring name() const;
    std::size_t size() const { return transits.size(); }
    float transitDuration(std::size_t i) const;
    // The sum of the durations before transit k.
    float startTimeOf(std::size_t k) const;
    float totalDuration() const;
    // The transit at the time with how far through it (0 .. 1) and its
    // index; a time on a boundary belongs to the earlier transit. Outside
    // 0 .. totalDuration(): (null, 0, 0).
    std::tuple<Transit*, float, std::size_t> transitAtTime(float time) const;
    float totalLength() const;
    float totalHeightDifference() const;
    // The lifts' shape ids (CODE).
    std::set<std::int32_t> liftShapeIds() const;
    // RTG/LOCATION_ID_OFFSET plus the start's and the end's id.
    std::pair<unsigned, unsigned> locationShapeIds() const;
    // liftShapeIds() with both location shape ids.
    std::set<std::int32_t> highlightShapeIds() const;
};

class RoutingTable {
public:
    RoutingTable() = default;
    RoutingTable(const RoutingTable&) = delete;
    RoutingTable& operator=(const RoutingTable&) = delete;

    // Start id (compared unsigned) -> (end id, route), equal starts in the
    // order added.
    struct UnsignedLess {
        bool operator()(std::int32_t a, std::int32_t b) const { return std::uint32_t(a) < std::uint32_t(b); }
    };
    using RouteMap = std::multimap<std::int32_t, std::pair<std::int32_t, Route>, UnsignedLess>;

    // Id -> name of every start place; the first route of an id names it.
    std::map<std::int32_t, std::wstring> startLocations() const;
    // The end places of the routes from the start, in order, repeats kept.
    std::vector<Locality> endLocations(std::int32_t startId) const;
    // The first route from start to end; an empty route when there is none.
    Route route(std::int32_t startId, std::int32_t endId) const;

    enum Field { VALLE = 0, CODE = 1, CODICE = 2, OPERA21 = 3 };
    // OPERA21: the transit of that lift id; the other fields: the first
    // transit in lift-id order whose field holds the value; null when none.
    Transit* findTransit(std::int32_t value, int field) const;
    // Stores the transit under its OPERA21 (a transit there already stays
    // and the new one is dropped); returns the one stored.
    Transit* addTransit(std::unique_ptr<Transit> transit);
    void addRoute(const Route& route);

    const RouteMap& routes() const { return m_routes; }
    const std::map<std::int32_t, std::unique_ptr<Transit>>& transits() const { return m_transits; }

private:
    RouteMap m_routes;
    std::map<std::int32_t, std::unique_ptr<Transit>> m_transits;
};

// The metres as kilometres with three decimals ("12.346"): rounded to whole
// metres first; style 2 writes a decimal comma ("12,346").
std::string formatKilometres(float metres, int style);

} // namespace rtg
