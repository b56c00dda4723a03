/*
 * Keeps the rides in a multimap keyed by day and answers each query by walking it. The queries
 * return fresh containers, so a caller may change them without touching the statistic; the first
 * day is the one derived value that is stored, and addRide keeps it up to date.
 */
#include "terrain/live/zvm/ZVMSkiStatistic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zvm {

std::string ZVMLiftRide::text() const
{
    // Cut down to whole hours first because "%2.f" rounds: 9.75 would otherwise print 10 hours
    // instead of 9 and 45 minutes.
    const double hours = std::floor(double(hour));
    const double minutes = (double(hour) - hours) * 60.0;
    char buffer[20];
    std::snprintf(buffer, sizeof buffer, "%2.f:%02.f", hours, minutes);
    return buffer;
}

void ZVMSkiStatistic::addRide(const Day& day, const ZVMLiftRide& ride)
{
    // A multimap puts an equal key after the ones it holds.
    m_rides.emplace(day, ride);
    if (m_firstDay.is_not_a_date() || day < m_firstDay)
        m_firstDay = day;
}

std::vector<ZVMLiftRide> ZVMSkiStatistic::ridesOfDay(const Day& day) const
{
    std::vector<ZVMLiftRide> rides;
    const auto range = m_rides.equal_range(day);
    for (auto it = range.first; it != range.second; ++it)
        rides.push_back(it->second);
    // The sort must be stable to keep rides of equal hours in the order added, which the
    // multimap's range already has.
    std::stable_sort(
        rides.begin(), rides.end(), [](const ZVMLiftRide& a, const ZVMLiftRide& b) { return a.hour < b.hour; });
    return rides;
}

std::multimap<std::uint32_t, ZVMLiftRide> ZVMSkiStatistic::ridesByLiftOfDay(const Day& day) const
{
    std::multimap<std::uint32_t, ZVMLiftRide> byLift;
    // Inserting in hour order is what leaves each lift's rides sorted, as equal keys keep their
    // order of insertion.
    for (const ZVMLiftRide& ride : ridesOfDay(day))
        byLift.emplace(ride.liftId, ride);
    return byLift;
}

std::set<std::uint32_t> ZVMSkiStatistic::liftsOfDay(const Day& day) const
{
    std::set<std::uint32_t> lifts;
    const auto range = m_rides.equal_range(day);
    for (auto it = range.first; it != range.second; ++it)
        lifts.insert(it->second.liftId);
    return lifts;
}

std::set<ZVMSkiStatistic::Day> ZVMSkiStatistic::skiDays() const
{
    std::set<Day> days;
    // The days come in ascending order, so the end is the right hint for each insertion; the set
    // drops the repeats.
    for (const auto& entry : m_rides)
        days.insert(days.end(), entry.first);
    return days;
}

std::map<std::uint32_t, std::size_t> ZVMSkiStatistic::rideCountsPerLift() const
{
    std::map<std::uint32_t, std::size_t> counts;
    for (const auto& entry : m_rides)
        ++counts[entry.second.liftId];
    return counts;
}

} // namespace zvm
