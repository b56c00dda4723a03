/*
 * Turns a time on a planned route's clock into the lift being ridden, with its progress,
 * direction, icon and label, and builds the camera's target for it. computeTransit asks the route
 * for the transit at that time, moves on past lifts the layer does not know, and has a
 * DirectionResolver judge the direction. createFlyToObject works from the state computeTransit
 * returned and reads its index against the same m_route, so setRoute has to come before both.
 */
#include "terrain/live/rtg/RoutingLiftWatchingAnimation.h"

#include "config/INIFile.h"
#include "engine/geo/Datum.h"
#include "foundation/Log.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPWidget.h"
#include "terrain/live/rtg/FlyToObject.h"
#include "terrain/live/rtg/RtgKeys.h"
#include "terrain/live/zvm/ZVMLiftObjects.h"
#include "terrain/live/zvm/ZVMObjectDataPort.h"
#include "terrain/live/zvm/ZVMVolatileDataPort.h"
#include "terrain/live/zvm/ZvmKeys.h"

#include <QString>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <vector>

namespace rtg {

namespace {

// A list that cannot be read counts as empty, so the resolver goes on without the entries it would
// have given.
template <typename T> std::vector<T> listOf(const ini_parameters::IniParameter<T>& key)
{
    try {
        return ini_parameters::getParameterList(INIFile::instance(), key, std::size_t(0));
    } catch (const std::exception& e) {
        logging::warning(logging::Verbose) << e.what() << "; the list is ignored";
        return {};
    }
}

// Each setting falls back by itself, so one unreadable key leaves the others as configured.
template <typename T> T valueOr(const ini_parameters::IniParameter<T>& key, T fallback)
{
    try {
        return key.get();
    } catch (const std::exception& e) {
        logging::warning(logging::Verbose) << e.what();
        return fallback;
    }
}

// Drops blanks anywhere in the text, so "* 12 -> 14" reads like "*12->14" and the star test can
// look at the first character alone.
std::string withoutBlanks(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\t')
            out.push_back(c);
    return out;
}

} // namespace

// ---- direction resolver ----

DirectionResolver::DirectionResolver(shp::SHPListView* view, const Datum& datum)
    : m_view(view)
    , m_datum(std::make_unique<Datum>(datum))
{
    const std::vector<std::string> sequences = listOf(keys::rtgForcedAnimationLiftSequence);
    const std::vector<bool> directions = listOf(keys::rtgForcedAnimationLiftDirection);
    if (sequences.size() != directions.size())
        logging::warning(logging::Verbose)
            << "Found " << sequences.size() << " sequence entries and " << directions.size()
            << " direction entries. Ignoring entries without partner";
    // The lists are partners by position, up to the shorter length: of 3 sequences and 2
    // directions the third sequence is left out. An entry skipped in the loop does not shift the
    // pairs after it.
    for (std::size_t i = 0; i < std::min(sequences.size(), directions.size()); ++i) {
        std::string s = withoutBlanks(sequences[i]);
        if (s.empty())
            continue;
        // Only a leading star marks the entry as deciding its first lift; further in, a star
        // merely separates.
        const bool star = s.front() == '*';
        // Arrows become dashes first: "*12->14" turns into "*12-14", which splits into "12" and
        // "14" with star set.
        for (std::size_t at = s.find("->"); at != std::string::npos; at = s.find("->", at))
            s.replace(at, 2, "-");
        std::vector<std::string> pieces;
        std::string piece;
        for (char c : s) {
            if (c == '-' || c == '*') {
                if (!piece.empty())
                    pieces.push_back(piece);
                piece.clear();
            } else {
                piece.push_back(c);
            }
        }
        if (!piece.empty())
            pieces.push_back(piece);
        // An entry names exactly two lifts; "12" or "12-14-16" is passed over without a warning.
        if (pieces.size() != 2)
            continue;
        // As C's atoi reads them: a piece that is no number is 0.
        const unsigned first = unsigned(std::atoi(pieces[0].c_str()));
        const unsigned second = unsigned(std::atoi(pieces[1].c_str()));
        // Less does not compare the direction, so of two entries with the same lifts and star the
        // first stays and the later one is dropped.
        m_entries.insert(Entry { first, second, bool(directions[i]), star });
    }
    for (unsigned id : listOf(keys::rtgTwoDirectionLiftId))
        m_twoWay.insert(id);
}

DirectionResolver::~DirectionResolver() = default;

// The direction in the search key is arbitrary, as Less leaves it out. The result points into
// m_entries and lasts as long as the resolver.
const DirectionResolver::Entry* DirectionResolver::forcedEntry(unsigned first, unsigned second, bool star) const
{
    const auto it = m_entries.find(Entry { first, second, true, star });
    return it == m_entries.end() ? nullptr : &*it;
}

// Gathers what test() needs to know of one transit's lift. A position outside the route, a null
// transit, CODE 0 or an object without geometry all give null geometry, which the callers take as
// no lift there. The inside flag lets isForward pass k - 1 for k = 0, where the unsigned index
// wraps round.
DirectionResolver::Neighbour DirectionResolver::neighbour(const Route& route, std::size_t index, bool inside) const
{
    Neighbour n;
    if (!inside || index >= route.size() || !route.transits[index])
        return n;
    const std::int32_t code = route.transits[index]->identifier.CODE;
    if (code == 0)
        return n;
    const shp::SHPObject* object = zvm::findLiftObject(m_view, std::uint32_t(code), false);
    const shp::SHPObjectDataPort* data = object ? object->dataPort() : nullptr;
    if (!data || !data->getGeometryPort())
        return n;
    n.geometry = data->getGeometryPort();
    n.id = unsigned(code);
    n.twoWay = m_twoWay.count(n.id) != 0;
    return n;
}

// Judges lift x by its neighbour y: the lift after it when towardsNext is set, otherwise the one
// before. Heights are tried first and can only settle on forward; failing that, the nearness of
// y's point p to the two ends of x decides.
int DirectionResolver::test(const Neighbour& x, const Neighbour& y, bool towardsNext) const
{
    if (!x.geometry || !y.geometry || x.geometry->getNumPoints() <= 0 || y.geometry->getNumPoints() <= 0)
        return 0;
    if (!x.twoWay)
        return 1;
    const int xLast = x.geometry->getNumPoints() - 1, yLast = y.geometry->getNumPoints() - 1;
    Vector3f x0, x1, y0, y1;
    x.geometry->getPoint(x0, 0);
    x.geometry->getPoint(x1, xLast);
    y.geometry->getPoint(y0, 0);
    y.geometry->getPoint(y1, yLast);
    int p = 0;
    const shp::SHPObjectGeometryPort* pOwner = y.geometry;
    if (towardsNext) {
        // The next lift starts above this one's first station: up.
        if (double(y0.z) > double(x0.z))
            return 1;
        p = 0;
    } else {
        // This lift's last station is above where the one before ended
        // (and above where it began, when that one runs both ways): up.
        if (double(x1.z) > double(y1.z) && (!y.twoWay || double(x1.z) > double(y0.z)))
            return 1;
        p = yLast;
    }
    Vector3d at, first, last;
    pOwner->getCartesianPoint(at, p, *m_datum);
    x.geometry->getCartesianPoint(first, 0, *m_datum);
    x.geometry->getCartesianPoint(last, xLast, *m_datum);
    // Squared distances suffice, as only their order counts. With d1 = 100 and d2 = 400 the point
    // is nearer x's first station: coming from the lift before, that gives 1; going on to the
    // next, 2. Equal distances give 2 either way.
    const double d1 = (at - first).lengthSquared();
    const double d2 = (at - last).lengthSquared();
    // Coming from the lift before: start at the station nearer its end.
    // Going on to the next lift: end at the station nearer its start.
    if (!towardsNext)
        return d2 > d1 ? 1 : 2;
    return d1 > d2 ? 1 : 2;
}

// Forced entries outrank geometry. For lifts 12, 14, 16 and k = 1, "12-14" is looked up first,
// then "*14-16", and only then are the stations measured.
bool DirectionResolver::isForward(const Route& route, std::size_t k) const
{
    const Neighbour prev = neighbour(route, k - 1, k > 0);
    const Neighbour cur = neighbour(route, k, true);
    const Neighbour next = neighbour(route, k + 1, true);
    if (prev.geometry && cur.geometry)
        if (const Entry* e = forcedEntry(prev.id, cur.id, false))
            return e->forward;
    if (cur.geometry && next.geometry)
        if (const Entry* e = forcedEntry(cur.id, next.id, true))
            return e->forward;
    const int a = test(cur, prev, false);
    int b = test(cur, next, true);
    // The lift before has the last word when it decides; the next one counts only when a is 0.
    // With no decision from either, the lift runs forward.
    if (a != 0)
        b = a;
    return b != 2;
}

// ---- the animation ----

RoutingLiftWatchingAnimation::RoutingLiftWatchingAnimation(
    shp::SHPWidget* shapeWidget, const FlightHelpFunctions& flights)
    : LiftWatchingAnimation(shapeWidget, flights)
    , m_shapeWidget(shapeWidget)
    , m_icons(zvm::createLiftTypeIconMap())
{
    setFlyToScales(valueOr(keys::zvmOverviewDistanceScale, 1.0), valueOr(keys::zvmFlyToHeightScale, 1.5));
    setTimeParameters(
        valueOr(keys::zvmAnimationRefreshInterval, 100u), valueOr(keys::rtgAnimationTimeProgressPerSecond, 10u));
    iconDataPort()->setSize(valueOr(keys::zvmLiftAnimationIconSize, 50.0f));
    iconDataPort()->setFont(valueOr(keys::zvmLiftAnimationFont, std::string("Etelka Text Pro")));
    iconDataPort()->setFontSize(valueOr(keys::zvmLiftAnimationFontSize, 20.0f));
}

RoutingLiftWatchingAnimation::~RoutingLiftWatchingAnimation() = default;

shp::SHPListView* RoutingLiftWatchingAnimation::listView() const
{
    return m_shapeWidget ? m_shapeWidget->listView() : nullptr;
}

void RoutingLiftWatchingAnimation::setRoute(const Route& route)
{
    // Stopped before the swap, since the index in a TransitState counts in the route it was
    // computed from.
    stop();
    m_route = route;
}

// The state stays empty for a route without both names, for kNoTime, for a time outside the route
// and when no known lift follows. Its time may be later than the one asked for, because skipped
// lifts move it on.
TransitState RoutingLiftWatchingAnimation::computeTransit(float time)
{
    TransitState result;
    if (!m_route.isNamed() || time == kNoTime)
        return result;
    auto [transit, fraction, index] = m_route.transitAtTime(time);
    if (!transit)
        return result;
    shp::SHPListView* view = listView();
    // known is cleared first because a null transit or CODE 0 never reaches findLiftObject and has
    // to count as unknown.
    auto lookUp = [view](const Transit* t, bool& known) -> shp::SHPObject* {
        known = false;
        const std::int32_t id = t ? t->identifier.CODE : 0;
        return id != 0 ? zvm::findLiftObject(view, std::uint32_t(id), true, &known) : nullptr;
    };
    bool known = false;
    shp::SHPObject* object = lookUp(transit, known);
    // With transits of 0.2, 0.3 and 0.1 hours and the second unknown, time 0.3 becomes 0.5 with
    // index 2 and fraction 0.
    while (!known) {
        // A lift the layer does not know: on to the next transit's start.
        if (index + 1 >= m_route.size())
            return result;
        ++index;
        transit = m_route.transits[index];
        object = lookUp(transit, known);
        time = m_route.startTimeOf(index);
        fraction = 0.0f;
    }
    // A lift can be known and still have no object; it is not skipped but gives the empty state.
    if (!object)
        return result;
    result.object = object;
    result.shapeId = unsigned(transit->identifier.CODE);
    // Made for each call, so the forced entries and two-way lifts are read from the configuration
    // anew.
    result.forward = DirectionResolver(view, flights().getDatum()).isForward(m_route, index);
    result.time = time;
    result.fraction = fraction;
    result.index = unsigned(index);
    result.iconName = zvm::liftTypeIcon(m_icons, object->dataPort());
    if (const std::unique_ptr<zvm::ZVMObjectDataPort> port = zvm::createObjectDataPort(object->dataPort()))
        result.label = QString::fromStdWString(port->getName()).toStdString();
    return result;
}

FlyToObject* RoutingLiftWatchingAnimation::createFlyToObject(const TransitState& state)
{
    const auto [startShape, endShape] = m_route.locationShapeIds();
    shp::SHPObject* place = nullptr;
    bool append = false;
    // The last transit is tested first, so a route of one lift takes in the end place and not the
    // start place.
    if (m_route.size() > 0 && state.index + 1 == m_route.size()) {
        place = zvm::findLiftObject(listView(), endShape, false);
        append = true;
    } else if (state.index == 0) {
        place = zvm::findLiftObject(listView(), startShape, false);
    }
    shp::SHPObjectDataPort* liftData = state.object ? state.object->dataPort() : nullptr;
    shp::SHPObjectGeometryPort* line = liftData ? liftData->getGeometryPort() : nullptr;
    const shp::SHPObjectDataPort* placeData = place ? place->dataPort() : nullptr;
    const shp::SHPObjectGeometryPort* point = placeData ? placeData->getGeometryPort() : nullptr;
    // Only a place that is a single point can extend the line. Transits in the middle of the route
    // have no place and end here too.
    if (!line || !point || point->getNumPoints() != 1)
        return new DefaultFlyToObject(state.object);
    Vector3f vertex;
    point->getPoint(vertex, 0);
    const int before = line->getNumPoints();
    int added = 0;
    if (append) {
        line->addPoint(vertex);
        // The index of the new vertex: a line of 5 points grows to 6 and added is 5, while a
        // vertex put in front leaves added at 0.
        added = line->getNumPoints() - 1;
    } else {
        line->insertPoint(0, vertex);
    }
    if (line->getNumPoints() != before + 1) {
        // A line that takes no vertex (several sections, say): the lift alone.
        logging::warning(logging::Normal) << "route animation: the line of shape id " << state.shapeId
                                          << " takes no further vertex; the flight aims at the lift alone";
        return new DefaultFlyToObject(state.object);
    }
    // The extra vertex is still in the line here; its index goes along so that it can be told from
    // the lift's own points.
    return new RoutingFlyToObject(state.object, added);
}

} // namespace rtg
