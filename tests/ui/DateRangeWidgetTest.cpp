// The arrival and departure date editors and their calendar dates.
#include "terrain/base/DateRangeWidget.h"

#include "tests/ui/UiTestSupport.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>

#include <QDateEdit>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

namespace daterangewidgettest {

namespace {

TEST(DateRangeWidget, TodayAndTomorrowArranged)
{
    uitest::freshConfiguration();
    DateRangeWidget widget(nullptr, QStringLiteral("Anreise:"), QStringLiteral("Abreise:"), true, 0, 1);
    widget.show();
    // The geometry compared below is settled only once the window has been shown and laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    // The constructor's last two arguments are day offsets from today, here 0 and 1.
    const QDate today = QDate::currentDate();
    EXPECT_EQ(widget.startDate(), today);
    EXPECT_EQ(widget.endDate(), today.addDays(1));
    EXPECT_TRUE(widget.startEdit()->calendarPopup());
    EXPECT_TRUE(widget.endEdit()->calendarPopup());
    // Each label stands left of its editor, the start row above the end row.
    QLabel* start = nullptr;
    QLabel* end = nullptr;
    // The labels are found by their text, so each caption must appear as it was passed in.
    for (QLabel* label : widget.findChildren<QLabel*>()) {
        if (label->text() == QLatin1String("Anreise:"))
            start = label;
        if (label->text() == QLatin1String("Abreise:"))
            end = label;
    }
    // Stops the test before a missing label is dereferenced.
    ASSERT_TRUE(start && end);
    EXPECT_TRUE(start->isVisible() && end->isVisible());
    EXPECT_LT(start->geometry().right(), widget.startEdit()->geometry().left());
    EXPECT_LT(widget.startEdit()->geometry().bottom(), widget.endEdit()->geometry().top());
    uitest::savePicture(widget.grab().toImage(), "DateRangeWidget");

    // The user steps the departure a day on with the keyboard.
    widget.endEdit()->setFocus();
    // The Up key steps whichever section is current; on the month or year it would move the date
    // much further than one day.
    widget.endEdit()->setCurrentSection(QDateTimeEdit::DaySection);
    QTest::keyClick(widget.endEdit(), Qt::Key_Up);
    EXPECT_EQ(widget.endDate(), today.addDays(2));
}

TEST(DateRangeWidget, OnlyDatesTheCalendarLibraryHolds)
{
    uitest::freshConfiguration();
    DateRangeWidget widget(nullptr, QStringLiteral("Anreise:"), QStringLiteral("Abreise:"), false, -3, 10);
    EXPECT_EQ(widget.startDate(), QDate::currentDate().addDays(-3));
    EXPECT_EQ(widget.endDate(), QDate::currentDate().addDays(10));
    // The limits are those of boost::gregorian, whose years run from 1400 to 9999.
    EXPECT_EQ(widget.startEdit()->minimumDate(), QDate(1400, 1, 1));
    EXPECT_EQ(widget.endEdit()->maximumDate(), QDate(9999, 12, 31));
    // Only the lower bound is checked, so it does not matter whether the editor clamps the early
    // date or ignores it.
    widget.startEdit()->setDate(QDate(1300, 5, 1));
    EXPECT_GE(widget.startDate(), QDate(1400, 1, 1));

    // A leap day shows that year, month and day are carried over unchanged.
    const boost::gregorian::date leap = DateRangeWidget::toGregorianDate(QDate(2024, 2, 29));
    EXPECT_EQ(int(leap.year()), 2024);
    EXPECT_EQ(int(leap.month()), 2);
    EXPECT_EQ(int(leap.day()), 29);
    // The first valid day converts and the day before it throws, which pins the edge exactly.
    EXPECT_EQ(DateRangeWidget::toGregorianDate(QDate(1400, 1, 1)), boost::gregorian::date(1400, 1, 1));
    EXPECT_THROW(DateRangeWidget::toGregorianDate(QDate(1399, 12, 31)), std::out_of_range);
    // A null QDate has year 0 and fails like any other year outside the range; Boost's date errors
    // derive from std::out_of_range.
    EXPECT_THROW(DateRangeWidget::toGregorianDate(QDate()), std::out_of_range);
    EXPECT_THROW(DateRangeWidget::toGregorianDate(QDate(-44, 3, 15)), std::out_of_range);
}

} // namespace

} // namespace daterangewidgettest
