#pragma once
// A chart axis of dates and times: a value is a number of days counted from
// the first day of the data (its midnight), so 10:30 on that day is 0.4375
// and 18:00 two days later 2.75. The drawn axis runs from 0 to one day past
// the last day; labels are written with the format given (Qt's date-time
// format, "dd.MM.yyyy" say).
//
//   DateTimeTranslator time("");
//   time.setStep(1.0f);
//   time.setFormat("dd.MM.yyyy");
//   for (const QDateTime& t : times)
//       time.include(t);
//   chart.setTranslators(&height, &time);
//
// Seconds are not counted. GUI thread only.

#include "terrain/base/DomainTranslator.h"

#include <QDateTime>
#include <QString>

class DateTimeTranslator : public DomainTranslator {
public:
    explicit DateTimeTranslator(const std::string& label);

    // Widens the range to hold the instant (an invalid one is ignored).
    void include(const QDateTime& instant);
    // Days from the first day's date to the instant's date, plus its hours
    // and minutes as parts of a day; 0 before anything was included.
    float toValue(const QDateTime& instant) const;
    // The local date and time of a value (whole minutes); invalid for a
    // value that is no number or lies beyond any calendar.
    QDateTime toDateTime(float value) const;
    void setFormat(const QString& format) { m_format = format; }
    void setStep(float step) { m_step = step; }

    // rounded: 0 and one day past the last day; otherwise the first and
    // the last instant's values.
    float minimum(bool rounded) const override;
    float maximum(bool rounded) const override;
    float step() const override { return m_step; }
    std::string toString(float value) const override;
    void reset() override;

    const QDateTime& start() const { return m_start; }
    const QDateTime& end() const { return m_end; }
    int days() const { return m_days; }
    const QString& format() const { return m_format; }

private:
    QDateTime m_start;
    QDateTime m_end;
    QString m_format;
    float m_step = 1.0f;
    int m_days = 0;
};
