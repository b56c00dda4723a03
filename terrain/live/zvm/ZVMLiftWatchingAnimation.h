#pragma once
// The replay of one ski day: the day's lift rides, sorted by hour, make a
// timeline of ride starts and ends (a ride lasts its lift's ride time of the
// lift table). Inside a ride the skier is that far up the lift; between two
// rides, and in a ride whose lift the layers do not show, the clock jumps
// to the next ride's start; before the first ride and from the last ride's
// end on there is nothing to show.
//
//   zvm::ZVMLiftWatchingAnimation animation(shapeWidget, FlightHelpFunctions(controller));
//   animation.setLiftTable(&lifts);   // kept by the caller
//   animation.setRides(statistic.ridesOfDay(day));
//   animation.start();                // at the first ride's start
//
// The lifts are found through the layer tree (findLiftObject), so a
// reverse lift id (ZVM/REVERSE_LIFT_ID) runs its lift from the line's last
// vertex to its first. The moving icon is the lift type's icon
// (ZVM/LIFT_TYPE, ZVM/LIFT_ANIMATION_ICON), labelled with the lift's name.
// GUI thread only.

#include "terrain/live/rtg/LiftWatchingAnimation.h"
#include "terrain/live/zvm/ZVMLiftTypeIcons.h"
#include "terrain/live/zvm/ZVMSkiStatistic.h"

#include <cstdint>
#include <vector>

namespace shp {
class SHPListView;
} // namespace shp

namespace zvm {

class ZVMLiftTable;

class ZVMLiftWatchingAnimation : public rtg::LiftWatchingAnimation {
    Q_OBJECT
public:
    ZVMLiftWatchingAnimation(shp::SHPWidget* shapeWidget, const FlightHelpFunctions& flights);
    ~ZVMLiftWatchingAnimation() override;

    // Stops the animation and takes a copy of the rides (in hour order).
    void setRides(const std::vector<ZVMLiftRide>& rides);
    const std::vector<ZVMLiftRide>& rides() const { return m_rides; }
    // The lift table stays the caller's and must live while the animation
    // runs.
    void setLiftTable(ZVMLiftTable* lifts) { m_lifts = lifts; }
    const LiftTypeIconMap& iconMap() const { return m_icons; }

    float startTime() override;
    rtg::TransitState computeTransit(float time) override;

private:
    // The ride at the time, which may move to the next ride's start: the
    // lift id, the share of the ride gone by and the ride's index; false
    // (time: none) when there is none.
    bool rideAt(float& time, std::uint32_t& liftId, float& fraction, unsigned& index);
    shp::SHPListView* listView() const;

    shp::SHPWidget* m_shapeWidget;
    std::vector<ZVMLiftRide> m_rides;
    ZVMLiftTable* m_lifts = nullptr;
    LiftTypeIconMap m_icons;
};

} // namespace zvm
