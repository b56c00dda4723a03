/*
 * Builds two date editors that start at today plus a given number of days and hands their dates
 * out as QDate or, through a static conversion, as a Boost date. The constructor does all the
 * setup; afterwards the chosen dates live only in the editors.
 */
#include "terrain/base/DateRangeWidget.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>

#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QDateEdit* dateEditor(QWidget* parent, const QDate& date)
{
    auto* edit = new QDateEdit(parent);
    // The date library's range: nothing outside it can be chosen.
    edit->setDateRange(QDate(1400, 1, 1), QDate(9999, 12, 31));
    edit->setCalendarPopup(true);
    edit->setDate(date);
    return edit;
}

} // namespace

DateRangeWidget::DateRangeWidget(QWidget* parent, const QString& startText, const QString& endText, bool arranged,
    int startOffsetDays, int endOffsetDays)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    const QDate today = QDate::currentDate();
    // addDays carries over month ends: on 28 February 2023, an offset of 7 shows 7 March.
    m_startEdit = dateEditor(this, today.addDays(startOffsetDays));
    m_endEdit = dateEditor(this, today.addDays(endOffsetDays));
    auto* startLabel = new QLabel(startText, this);
    auto* endLabel = new QLabel(endText, this);
    // The labels and editors are already children of this widget, so they are destroyed with it
    // even when the caller places them itself.
    if (!arranged)
        return;
    auto* startRow = new QHBoxLayout;
    startRow->addWidget(startLabel);
    startRow->addWidget(m_startEdit);
    startRow->addStretch();
    layout->addLayout(startRow);
    auto* endRow = new QHBoxLayout;
    endRow->addWidget(endLabel);
    endRow->addWidget(m_endEdit);
    endRow->addStretch();
    layout->addLayout(endRow);
}

QDate DateRangeWidget::startDate() const
{
    return m_startEdit->date();
}

QDate DateRangeWidget::endDate() const
{
    return m_endEdit->date();
}

boost::gregorian::date DateRangeWidget::toGregorianDate(const QDate& date)
{
    // Dates from the editors fit the casts. A null QDate yields 0 for all three parts, which the
    // Boost constructor rejects by throwing.
    return boost::gregorian::date(static_cast<unsigned short>(date.year()), static_cast<unsigned short>(date.month()),
        static_cast<unsigned short>(date.day()));
}
