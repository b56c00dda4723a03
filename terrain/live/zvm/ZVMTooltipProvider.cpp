/*
 * Stays in the tooltip registry for as long as it exists and answers from copies of the selected
 * day's lifts and rides. selectDay fills these copies, so provideTooltip itself does not read the
 * statistic. setStatistic empties them, so selectDay has to be called again before tooltips
 * appear.
 */
#include "terrain/live/zvm/ZVMTooltipProvider.h"

#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "terrain/live/zvm/ZVMLiftObjects.h"
#include "terrain/live/zvm/ZVMSkiStatistic.h"

#include <string>

namespace zvm {

ZVMTooltipProvider::ZVMTooltipProvider(shp::SHPListView* view)
    : m_view(view)
{
    shp::SHPTooltipRegistry::addProvider(this);
}

ZVMTooltipProvider::~ZVMTooltipProvider()
{
    shp::SHPTooltipRegistry::removeProvider(this);
}

void ZVMTooltipProvider::setStatistic(const ZVMSkiStatistic* statistic)
{
    m_statistic = statistic;
    m_ridesByLift.clear();
    m_lifts.clear();
}

void ZVMTooltipProvider::selectDay(const boost::gregorian::date& day)
{
    m_ridesByLift.clear();
    m_lifts.clear();
    if (!m_statistic)
        return;
    m_ridesByLift = m_statistic->ridesByLiftOfDay(day);
    m_lifts = m_statistic->liftsOfDay(day);
}

void ZVMTooltipProvider::provideTooltip(
    shp::SHPObject* object, int, bool& handled, unsigned& priority, std::wstring& text)
{
    handled = false;
    if (!object)
        return;
    for (const std::uint32_t id : m_lifts) {
        // The lookup runs from lift id to view object, so each lift of the day is tried until its
        // object is the one asked about.
        if (findLiftObject(m_view, id) != object)
            continue;
        // The multimap keeps equal keys in insertion order, so begin is the lift's first entry.
        const auto [begin, end] = m_ridesByLift.equal_range(id);
        if (begin == end)
            return;
        const std::size_t count = std::size_t(std::distance(begin, end));
        const std::string first = begin->second.text();
        handled = true;
        priority = 5;
        text = object->dataPort()->getName() + L": " + std::wstring(first.begin(), first.end()) + L" ("
            + std::to_wstring(count) + L"x)";
        return;
    }
}

} // namespace zvm
