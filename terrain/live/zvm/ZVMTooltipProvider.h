#pragma once
// Tooltips of the selected ski day's lifts in the 3-D view: the lift's
// name, the time of its first ride that day and how often it was ridden,
// "Sessellift Nord:  9:30 (2x)". Other objects get no text from here.
//
// GUI thread only; the statistic belongs to the caller and must stay until
// the next setStatistic.

#include "shapelib/SHPToolTip.h"

#include <boost/date_time/gregorian/greg_date.hpp>

#include <cstdint>
#include <map>
#include <set>

namespace shp {
class SHPListView;
}

namespace zvm {

class ZVMSkiStatistic;
struct ZVMLiftRide;

class ZVMTooltipProvider : public shp::SHPTooltipProvider {
public:
    explicit ZVMTooltipProvider(shp::SHPListView* view);
    ~ZVMTooltipProvider() override;

    void setStatistic(const ZVMSkiStatistic* statistic);
    void selectDay(const boost::gregorian::date& day);

    void provideTooltip(shp::SHPObject* object, int part, bool& handled, unsigned& priority, std::wstring& text) override;

private:
    shp::SHPListView* m_view;
    const ZVMSkiStatistic* m_statistic = nullptr;
    std::multimap<std::uint32_t, ZVMLiftRide> m_ridesByLift;
    std::set<std::uint32_t> m_lifts;
};

} // namespace zvm
