/*
 * Keeps the lifts and routes of a plan and does the arithmetic on them: durations, lengths and
 * shape ids. The table holds each transit once in m_transits, and routes carry plain pointers to
 * them. Durations are not stored but worked out at each call from one shared set of speeds, so
 * changing the speeds also changes the times of routes that already exist.
 */
#include "terrain/live/rtg/RoutingTable.h"

#include "foundation/Log.h"
#include "terrain/live/rtg/RtgKeys.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

namespace rtg {

namespace {

// Made with the defaults of RouteSpeeds on first use, so durations can be computed before the
// configuration is read.
RouteSpeeds& speedsInUse()
{
    static RouteSpeeds speeds;
    return speeds;
}

// Zero, negative values, NaN and infinity are refused like unreadable ones, because the velocities
// are divisors in transitDuration.
float positiveOr(const ini_parameters::IniParameter<float>& key, float fallback)
{
    try {
        const float value = key.get();
        if (std::isfinite(value) && value > 0.0f)
            return value;
        logging::warning(logging::Verbose) << key.key() << " must be a positive number; " << fallback << " is used";
    } catch (const std::exception& e) {
        logging::warning(logging::Verbose) << e.what() << "; " << fallback << " is used";
    }
    return fallback;
}

} // namespace

const RouteSpeeds& routeSpeeds()
{
    return speedsInUse();
}

void setRouteSpeeds(const RouteSpeeds& speeds)
{
    speedsInUse() = speeds;
}

// A key that fails gets the built-in default, not the speed in use before. The new set takes
// effect in one step at the end.
void readRouteSpeeds()
{
    const RouteSpeeds defaults;
    RouteSpeeds speeds;
    speeds.slopeLengthFactor = positiveOr(keys::rtgLiftLengthToSlopeLengthFactor, defaults.slopeLengthFactor);
    speeds.liftVelocity = positiveOr(keys::rtgLiftVelocity, defaults.liftVelocity);
    speeds.slopeVelocity = positiveOr(keys::rtgSlopeVelocity, defaults.slopeVelocity);
    setRouteSpeeds(speeds);
}

// Dividing by 3600 turns seconds into hours. With the default speeds, 1200 m take 1200 * 1.5 /
// 8.3333 = 216 s down and 1200 / 4 = 300 s up, together 516 s or about 0.143 h.
float transitDuration(float length, const RouteSpeeds& speeds)
{
    // The run down, then the ride up.
    return length * speeds.slopeLengthFactor / speeds.slopeVelocity / 3600.0f
        + length / speeds.liftVelocity / 3600.0f;
}

std::wstring Route::name() const
{
    return start.name + L" - " + end.name;
}

float Route::transitDuration(std::size_t i) const
{
    return i < transits.size() && transits[i] ? rtg::transitDuration(transits[i]->length) : 0.0f;
}

// A k past the end gives the whole duration. The sum runs in the same order as in transitAtTime,
// so both place the boundaries alike.
float Route::startTimeOf(std::size_t k) const
{
    float time = 0.0f;
    for (std::size_t i = 0; i < k && i < transits.size(); ++i)
        time += transitDuration(i);
    return time;
}

float Route::totalDuration() const
{
    return startTimeOf(transits.size());
}

std::tuple<Transit*, float, std::size_t> Route::transitAtTime(float time) const
{
    // The negated comparison refuses NaN as well as negative times.
    if (!(time >= 0.0f) || time > totalDuration())
        return { nullptr, 0.0f, 0 };
    float begin = 0.0f;
    // With durations 0.2 and 0.3, time 0.35 gives index 1 and fraction 0.15 / 0.3 = 0.5; time 0.2
    // gives index 0 and fraction 1.
    for (std::size_t i = 0; i < transits.size(); ++i) {
        const float duration = transitDuration(i);
        const float end = begin + duration;
        if (begin <= time && time <= end) {
            // A lift of no length passes at once.
            const float fraction = duration > 0.0f ? std::min((time - begin) / duration, 1.0f) : 1.0f;
            return { transits[i], fraction, i };
        }
        begin = end;
    }
    // An empty route gets here at time 0, which passes the check at the top.
    return { nullptr, 0.0f, 0 };
}

float Route::totalLength() const
{
    float sum = 0.0f;
    for (const Transit* t : transits)
        sum += t ? t->length : 0.0f;
    return sum;
}

float Route::totalHeightDifference() const
{
    float sum = 0.0f;
    for (const Transit* t : transits)
        sum += t ? t->heightDifference : 0.0f;
    return sum;
}

// A lift ridden twice appears once; one whose CODE is still unknown puts 0 into the set.
std::set<std::int32_t> Route::liftShapeIds() const
{
    std::set<std::int32_t> ids;
    for (const Transit* t : transits)
        if (t)
            ids.insert(t->identifier.CODE);
    return ids;
}

// Shifts place ids to their shape ids: with the offset 5000, place 12 has shape 5012.
std::pair<unsigned, unsigned> Route::locationShapeIds() const
{
    unsigned offset = 5000;
    try {
        offset = keys::rtgLocationIdOffset.get();
    } catch (const std::exception& e) {
        logging::warning(logging::Verbose) << e.what() << "; the offset 5000 is used";
    }
    return { offset + unsigned(start.id), offset + unsigned(end.id) };
}

std::set<std::int32_t> Route::highlightShapeIds() const
{
    std::set<std::int32_t> ids = liftShapeIds();
    const auto [first, last] = locationShapeIds();
    ids.insert(std::int32_t(first));
    ids.insert(std::int32_t(last));
    return ids;
}

std::map<std::int32_t, std::wstring> RoutingTable::startLocations() const
{
    std::map<std::int32_t, std::wstring> starts;
    for (const auto& [startId, entry] : m_routes)
        starts.emplace(startId, entry.second.start.name);
    return starts;
}

std::vector<Locality> RoutingTable::endLocations(std::int32_t startId) const
{
    std::vector<Locality> ends;
    const auto range = m_routes.equal_range(startId);
    for (auto it = range.first; it != range.second; ++it)
        ends.push_back(it->second.second.end);
    return ends;
}

// The empty route of a miss has no names, so isNamed() tells it from a route that the parser
// added.
Route RoutingTable::route(std::int32_t startId, std::int32_t endId) const
{
    const auto range = m_routes.equal_range(startId);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second.first == endId)
            return it->second.second;
    return Route();
}

// Only OPERA21 is the map's key; the other fields need a walk through the transits. A field
// outside the enum finds nothing, even for the value 0.
Transit* RoutingTable::findTransit(std::int32_t value, int field) const
{
    if (field == OPERA21) {
        const auto it = m_transits.find(value);
        return it == m_transits.end() ? nullptr : it->second.get();
    }
    for (const auto& [id, transit] : m_transits) {
        const TransitIdentifier& i = transit->identifier;
        const std::int32_t held = field == VALLE ? i.VALLE : field == CODE ? i.CODE : field == CODICE ? i.CODICE : 0;
        if ((field == VALLE || field == CODE || field == CODICE) && held == value)
            return transit.get();
    }
    return nullptr;
}

// The id is copied out first, as the same call moves the pointer away. The address returned stays
// valid while the table lives, since the map holds transits by pointer and none is removed.
Transit* RoutingTable::addTransit(std::unique_ptr<Transit> transit)
{
    if (!transit)
        return nullptr;
    const std::int32_t id = transit->identifier.OPERA21;
    return m_transits.emplace(id, std::move(transit)).first->second.get();
}

// A second route with the same start and end is kept too, but route() returns the first.
void RoutingTable::addRoute(const Route& route)
{
    m_routes.emplace(route.start.id, std::make_pair(route.end.id, route));
}

// Adding 0.5 and cutting off rounds to the metre: 12345.6 becomes 12346.1, then 12346, and is
// written as 12.346.
std::string formatKilometres(float metres, int style)
{
    // Whole metres first (a value no number gives 0).
    const double whole = std::isfinite(metres) ? std::trunc(double(metres) + 0.5) : 0.0;
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", whole / 1000.0);
    std::string result = text;
    if (style == 2) {
        const std::size_t dot = result.find('.');
        if (dot != std::string::npos)
            result[dot] = ',';
    }
    return result;
}

} // namespace rtg
