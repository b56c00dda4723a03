#pragma once
// The ski days of one ski pass or card in one season, as the statistics
// service answers them: every passage of the card at a lift (a ride), by
// day. GUI thread only.

#include <boost/date_time/gregorian/greg_date.hpp>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zvm {

struct ZVMLiftRide {
    float hour = 0.0f; // time of day in decimal hours, 9.5 is half past nine
    std::uint32_t liftId = 0; // key into the lift table

    ZVMLiftRide() = default;
    ZVMLiftRide(float h, std::uint32_t id)
        : hour(h)
        , liftId(id)
    {
    }
    // " 9:30", "13:15": the whole hours at least two wide (blank-padded),
    // the minutes rounded, two digits.
    std::string text() const;
};

class ZVMSkiStatistic {
public:
    using Day = boost::gregorian::date;

    // Adds the ride after the day's earlier rides.
    void addRide(const Day& day, const ZVMLiftRide& ride);
    // The earliest day with a ride; not-a-date-time without rides.
    Day firstDay() const { return m_firstDay; }
    // The day's rides by hour; rides of equal hours in the order added.
    std::vector<ZVMLiftRide> ridesOfDay(const Day& day) const;
    // The day's rides by lift id, each lift's rides in hour order.
    std::multimap<std::uint32_t, ZVMLiftRide> ridesByLiftOfDay(const Day& day) const;
    std::set<std::uint32_t> liftsOfDay(const Day& day) const;
    std::set<Day> skiDays() const;
    std::map<std::uint32_t, std::size_t> rideCountsPerLift() const;

    std::size_t rideCount() const { return m_rides.size(); }

private:
    Day m_firstDay { boost::gregorian::not_a_date_time };
    std::multimap<Day, ZVMLiftRide> m_rides;
};

} // namespace zvm
