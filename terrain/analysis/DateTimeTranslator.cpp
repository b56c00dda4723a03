/*
 * Converts between instants and positions on a day-based axis and tracks the range the data
 * covers. Conversions count from the date of the earliest instant included, so the data must be
 * included first: an earlier instant added later shifts the values. Labels take the reverse path,
 * from value to instant to formatted text.
 */
#include "terrain/analysis/DateTimeTranslator.h"

#include <cmath>

namespace {

// Beyond this many days from the first day there is no calendar date to
// speak of (QDate would overflow long before the float runs out).
constexpr float kDateAxisMaximumDays = 1.0e7f;

} // namespace

DateTimeTranslator::DateTimeTranslator(const std::string& label)
    : DomainTranslator(label)
{
}

void DateTimeTranslator::include(const QDateTime& instant)
{
    if (!instant.isValid())
        return;
    if (!m_start.isValid()) {
        m_start = instant;
        m_end = instant;
        return;
    }
    if (instant < m_start)
        m_start = instant;
    if (instant > m_end)
        m_end = instant;
    // Counts calendar dates, not elapsed hours: 23:00 to 01:00 the next day gives 1.
    m_days = int(m_start.date().daysTo(m_end.date()));
}

float DateTimeTranslator::toValue(const QDateTime& instant) const
{
    if (!m_start.isValid() || !instant.isValid())
        return 0.0f;
    const QTime time = instant.time();
    return float(m_start.date().daysTo(instant.date())) + float(time.hour()) / 24.0f + float(time.minute()) / 1440.0f;
}

QDateTime DateTimeTranslator::toDateTime(float value) const
{
    if (!m_start.isValid() || !std::isfinite(value) || std::fabs(value) > kDateAxisMaximumDays)
        return QDateTime();
    // Rounding down keeps the time of day positive left of the origin: -0.25 becomes day -1 plus
    // 0.75, which is 18:00 on the day before.
    const float day = std::floor(value);
    const int minutes = int((value - day) * 24.0f * 60.0f);
    return QDateTime(m_start.date().addDays(qint64(day)), QTime(minutes / 60, minutes % 60), Qt::LocalTime);
}

float DateTimeTranslator::minimum(bool rounded) const
{
    return rounded ? 0.0f : toValue(m_start);
}

float DateTimeTranslator::maximum(bool rounded) const
{
    // With nothing included this is 1, so the rounded axis still has a length.
    return rounded ? float(m_days + 1) : toValue(m_end);
}

std::string DateTimeTranslator::toString(float value) const
{
    return toDateTime(value).toString(m_format).toStdString();
}

void DateTimeTranslator::reset()
{
    m_start = QDateTime();
    m_end = QDateTime();
    m_days = 0;
}
