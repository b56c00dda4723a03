/*
 * Tells the base animation which lift is being ridden at a given hour of the day. computeTransit
 * asks rideAt for the ride, the fraction covered and a possibly moved time, then resolves the lift
 * to its layer object and adds direction, icon and label. rtg::kNoTime means that there is nothing
 * to show. rideAt reads the rides as one timeline, so setRides needs them in ascending order of
 * start hour.
 */
#include "terrain/live/zvm/ZVMLiftWatchingAnimation.h"

#include "shapelib/SHPObject.h"
#include "shapelib/SHPWidget.h"
#include "terrain/live/zvm/ZVMLiftAnimationIconGeometryPort.h"
#include "terrain/live/zvm/ZVMLiftObjects.h"
#include "terrain/live/zvm/ZVMLiftTable.h"
#include "terrain/live/zvm/ZVMObjectDataPort.h"
#include "terrain/live/zvm/ZVMVolatileDataPort.h"
#include "terrain/live/zvm/ZvmKeys.h"

#include <QString>

#include <utility>

namespace zvm {

namespace {

struct TimelineEntry {
    float time;
    ZVMLiftRecord record;
};

} // namespace

ZVMLiftWatchingAnimation::ZVMLiftWatchingAnimation(shp::SHPWidget* shapeWidget, const FlightHelpFunctions& flights)
    : rtg::LiftWatchingAnimation(shapeWidget, flights)
    , m_shapeWidget(shapeWidget)
    , m_icons(createLiftTypeIconMap())
{
    setFlyToScales(keys::zvmOverviewDistanceScale.get(), keys::zvmFlyToHeightScale.get());
    setTimeParameters(keys::zvmAnimationRefreshInterval.get(), keys::zvmAnimationTimeProgressPerSecond.get());
    iconDataPort()->setSize(keys::zvmLiftAnimationIconSize.get());
    iconDataPort()->setFont(keys::zvmLiftAnimationFont.get());
    iconDataPort()->setFontSize(keys::zvmLiftAnimationFontSize.get());
}

ZVMLiftWatchingAnimation::~ZVMLiftWatchingAnimation() = default;

shp::SHPListView* ZVMLiftWatchingAnimation::listView() const
{
    return m_shapeWidget ? m_shapeWidget->listView() : nullptr;
}

void ZVMLiftWatchingAnimation::setRides(const std::vector<ZVMLiftRide>& rides)
{
    // A transit's index refers to m_rides, so the animation is stopped before the list is
    // exchanged.
    stop();
    m_rides = rides;
}

float ZVMLiftWatchingAnimation::startTime()
{
    return m_rides.empty() ? rtg::kNoTime : m_rides.front().hour;
}

bool ZVMLiftWatchingAnimation::rideAt(float& time, std::uint32_t& liftId, float& fraction, unsigned& index)
{
    if (m_rides.empty() || time == rtg::kNoTime) {
        time = rtg::kNoTime;
        return false;
    }
    // Entries 2k and 2k + 1 are the start and the end of ride k.
    std::vector<TimelineEntry> entries;
    entries.reserve(2 * m_rides.size());
    for (const ZVMLiftRide& ride : m_rides) {
        // Without a lift table, or for an id it lacks, the record is invalid and the ride is
        // passed over as not shown.
        const ZVMLiftRecord record = m_lifts ? m_lifts->lookup(ride.liftId) : ZVMLiftRecord();
        entries.push_back({ ride.hour, record });
        entries.push_back({ float(double(ride.hour) + double(record.time) / 60.0), record });
    }
    shp::SHPListView* view = listView();
    auto shown = [view](const ZVMLiftRecord& record) {
        return record.isValid() && findLiftObject(view, std::uint32_t(record.id)) != nullptr;
    };
    for (std::size_t j = 0; j + 1 < entries.size(); ++j) {
        // The interval is half-open, so a ride of 0 minutes matches no time and the division for
        // the fraction below never has a zero divisor.
        if (!(entries[j].time <= time && time < entries[j + 1].time))
            continue;
        const bool inside = j % 2 == 0;
        const ZVMLiftRecord& record = inside ? entries[j].record : entries[j + 1].record;
        if (shown(record)) {
            liftId = std::uint32_t(record.id);
            if (inside) {
                fraction = (time - entries[j].time) / (entries[j + 1].time - entries[j].time);
                index = unsigned(j / 2);
            } else {
                time = entries[j + 1].time;
                fraction = 0.0f;
                index = unsigned((j + 1) / 2);
            }
            return true;
        }
        // A lift the layers do not show: on to the next ride's start.
        if (j + 2 >= entries.size())
            break;
        // From inside a ride (j even) entry j + 2 is the next start. From a gap (j odd) it is the
        // end of the hidden ride, and the gap after that leads on to the following start. The loop
        // continues with the moved time.
        time = entries[j + 2].time;
    }
    time = rtg::kNoTime;
    return false;
}

rtg::TransitState ZVMLiftWatchingAnimation::computeTransit(float time)
{
    rtg::TransitState state;
    state.time = time;
    if (time == rtg::kNoTime)
        return state;
    std::uint32_t liftId = 0;
    float fraction = 0.0f;
    unsigned index = 0;
    if (!rideAt(time, liftId, fraction, index)) {
        state.time = rtg::kNoTime;
        return state;
    }
    bool known = false, forward = true;
    // Only here is a missing record requested; the search in rideAt merely tests whether the lift
    // exists. Until the record is loaded the state carries rtg::kNoTime.
    shp::SHPObject* object = findLiftObject(listView(), liftId, true, &known, &forward);
    if (!object || !known) {
        state.time = rtg::kNoTime;
        return state;
    }
    state.object = object;
    state.shapeId = liftId;
    state.forward = forward;
    // This is the time rideAt may have moved forward, not necessarily the one passed in.
    state.time = time;
    state.fraction = fraction;
    state.index = index;
    state.iconName = liftTypeIcon(m_icons, object->dataPort());
    if (const std::unique_ptr<ZVMObjectDataPort> view = createObjectDataPort(object->dataPort()))
        state.label = QString::fromStdWString(view->getName()).toStdString();
    return state;
}

} // namespace zvm
