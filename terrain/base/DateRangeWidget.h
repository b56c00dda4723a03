#pragma once
// A pair of labelled date editors for an arrival and a departure date, with
// the conversion of a chosen date into a calendar date of the date library.
// Both editors take only dates that the library holds (1400 to 9999).
// GUI thread.

#include <QDate>
#include <QWidget>

class QDateEdit;
class QLabel;

namespace boost {
namespace gregorian {
class date;
}
}

class DateRangeWidget : public QWidget {
    Q_OBJECT
public:
    // The editors show today + startOffsetDays and today + endOffsetDays.
    // With arranged false the labels and editors are created but not placed.
    DateRangeWidget(QWidget* parent, const QString& startText, const QString& endText, bool arranged,
        int startOffsetDays, int endOffsetDays);

    QDate startDate() const;
    QDate endDate() const;

    QDateEdit* startEdit() const { return m_startEdit; }
    QDateEdit* endEdit() const { return m_endEdit; }

    // The same year, month and day; throws the library's exception (a
    // std::out_of_range) for a date it does not hold, e.g. before 1400.
    static boost::gregorian::date toGregorianDate(const QDate& date);

private:
    QDateEdit* m_startEdit;
    QDateEdit* m_endEdit;
};
