#include "terrain/search/tracker/SpotRecord.h"

namespace {

// A null time comes before midnight.
int timeKey(const QTime& time)
{
    return time.isValid() ? time.msecsSinceStartOfDay() : -1;
}

} // namespace

bool SpotRecord::operator<(const SpotRecord& other) const
{
    // A null date's day number is the smallest there is.
    const qint64 day = date.toJulianDay(), otherDay = other.date.toJulianDay();
    if (day != otherDay)
        return day < otherDay;
    return timeKey(firstTime) < timeKey(other.firstTime);
}
