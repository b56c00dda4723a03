#pragma once
// The replay of a planned ski route: its transits follow each other on a
// clock that starts at 0 hours at the route's start, each lasting its ride
// up and its run down (Route::transitDuration). The icon moves along the
// lift's line through the whole transit; the camera flies to each lift in
// turn, for the first transit towards a target that takes in the start
// place, for the last one the end place (the lift's line is extended by the
// place's point while the flight is set up, then restored).
//
//   rtg::RoutingLiftWatchingAnimation animation(shapeWidget, FlightHelpFunctions(controller));
//   animation.setRoute(table->route(startId, endId));  // the table must outlive it
//   animation.start();
//
// A lift the vector layer does not know is skipped: the clock jumps to the
// start of the next transit it knows. The direction of each lift is decided
// per transit by the DirectionResolver, so a lift that carries skiers both
// ways may be ridden downhill.
//
// Read from the configuration when made: ZVM/OVERVIEW_DISTANCE_SCALE,
// ZVM/FLYTO_HEIGHT_SCALE, ZVM/ANIMATION_REFRESH_INTERVAL,
// RTG/ANIMATION_TIME_PROGRESS_PER_SECOND, ZVM/LIFT_ANIMATION_ICON_SIZE,
// ZVM/LIFT_ANIMATION_FONT, ZVM/LIFT_ANIMATION_FONT_SIZE and the lift-type
// icons (ZVM/LIFT_TYPE, ZVM/LIFT_ANIMATION_ICON).
//
// GUI thread only.

#include "terrain/live/rtg/LiftWatchingAnimation.h"
#include "terrain/live/rtg/RoutingTable.h"
#include "terrain/live/zvm/ZVMLiftTypeIcons.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <tuple>

struct Datum;

namespace shp {
class SHPListView;
class SHPObjectGeometryPort;
} // namespace shp

namespace rtg {

// The direction each transit of a route rides its lift in. Forced entries
// (RTG/FORCED_ANIMATION_LIFT_SEQUENCE with RTG/FORCED_ANIMATION_LIFT_DIRECTION)
// come first: "12-14" (or "12->14") decides lift 14 when it follows lift 12,
// "*12-14" lift 12 when lift 14 follows it. Otherwise a one-way lift runs
// forward, and a lift of RTG/TWO_DIRECTION_LIFT_ID by its stations' heights
// and nearness to the lifts before and after it.
class DirectionResolver {
public:
    struct Entry {
        unsigned first;
        unsigned second;
        bool forward;
        bool star;
    };

    // Reads the forced entries and the two-way lifts; the datum measures
    // the distances between stations.
    DirectionResolver(shp::SHPListView* view, const Datum& datum);
    ~DirectionResolver();

    bool isForward(const Route& route, std::size_t k) const;

    // The entry of (first, second, star); null when there is none.
    const Entry* forcedEntry(unsigned first, unsigned second, bool star) const;
    std::size_t forcedEntryCount() const { return m_entries.size(); }

private:
    struct Neighbour {
        const shp::SHPObjectGeometryPort* geometry = nullptr;
        bool twoWay = false;
        unsigned id = 0;
    };
    struct Less {
        bool operator()(const Entry& a, const Entry& b) const
        {
            return std::tie(a.first, a.second, a.star) < std::tie(b.first, b.second, b.star);
        }
    };

    Neighbour neighbour(const Route& route, std::size_t index, bool inside) const;
    // 0: no decision, 1: forward, 2: backwards.
    int test(const Neighbour& x, const Neighbour& y, bool towardsNext) const;

    shp::SHPListView* m_view;
    std::unique_ptr<Datum> m_datum;
    std::set<Entry, Less> m_entries;
    std::set<unsigned> m_twoWay;
};

class RoutingLiftWatchingAnimation : public LiftWatchingAnimation {
    Q_OBJECT
public:
    RoutingLiftWatchingAnimation(shp::SHPWidget* shapeWidget, const FlightHelpFunctions& flights);
    ~RoutingLiftWatchingAnimation() override;

    TransitState computeTransit(float time) override;
    FlyToObject* createFlyToObject(const TransitState& state) override;
    float startTime() override { return 0.0f; }
    // Stops the animation and takes a copy of the route; its transits stay
    // the routing table's.
    virtual void setRoute(const Route& route);

    const Route& route() const { return m_route; }

private:
    shp::SHPListView* listView() const;

    shp::SHPWidget* m_shapeWidget;
    Route m_route;
    zvm::LiftTypeIconMap m_icons;
};

} // namespace rtg
