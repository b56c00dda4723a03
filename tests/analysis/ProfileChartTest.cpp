// The small chart over a domain axis: its date and number translators, the
// grid and labels it draws, the marker dragged with the mouse, the picture
// against a reference, and what it does with nothing to show (no samples,
// no room for a plot, an axis of no pixels).

#include "terrain/analysis/AbstractProfileWidget.h"
#include "terrain/analysis/DateTimeTranslator.h"
#include "terrain/search/tracker/SimpleDomainTranslator.h"

#include "tests/QtTestApplication.h"

#include <QDir>
#include <QPainter>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace profilecharttest {
namespace {

QString savedPicture(const QImage& picture, const QString& name)
{
    // QImage::save does not create folders, so the directory is made first. A picture of the same
    // name from an earlier run is overwritten.
    QDir().mkpath(QStringLiteral(VELMAROK_TEST_PICTURE_DIR));
    const QString path = QStringLiteral(VELMAROK_TEST_PICTURE_DIR "/%1.png").arg(name);
    picture.save(path);
    return path;
}

int countColour(const QImage& image, const QRect& area, const std::function<bool(QColor)>& matches)
{
    int n = 0;
    // Callers pass bands that start one pixel before a line and may stick out of the picture, so
    // the area is clipped before pixels are read. QRect's right() and bottom() are the last pixels
    // inside, hence the "<=" in the loops.
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (matches(image.pixelColor(x, y)))
                ++n;
    return n;
}

// Antialiased lines of one pixel at whole coordinates share two rows of
// pixels with what lies under them: a colour that clearly leans one way.
bool reddish(QColor c)
{
    // A red line covering half a pixel over white gives about (255, 128, 128), a lead of 127, so
    // it still counts. Grey text and the pale gradient colours have no such lead.
    return c.red() > c.green() + 60 && c.red() > c.blue() + 60;
}
bool bluish(QColor c)
{
    return c.blue() > c.red() + 60 && c.blue() > c.green() + 60;
}
bool greenish(QColor c)
{
    // The grid's (0, 140, 0) covering half a white pixel gives about (128, 198, 128), a lead of
    // 70, which is well above the 40 asked for.
    return c.green() > c.red() + 40 && c.green() > c.blue() + 40;
}

const QDate kDay1(2013, 5, 21);

// Days count from 1: at(1, ...) falls on kDay1 itself and at(3, 18, 0) on 23 May at 18:00. On the
// time axis the same day starts at 2.0, because values there count from 0.
QDateTime at(int day, int hour, int minute)
{
    return QDateTime(kDay1.addDays(day - 1), QTime(hour, minute), Qt::LocalTime);
}

// A height axis that remembers the values it wrote.
class RecordingHeights : public SimpleDomainTranslator<float> {
public:
    RecordingHeights()
        : SimpleDomainTranslator<float>("")
    {
    }
    // Notes the value and then leaves the text to the base class, so the chart lays out and draws
    // as it would with the plain axis.
    std::string toString(float value) const override
    {
        written.push_back(value);
        return SimpleDomainTranslator<float>::toString(value);
    }
    // Mutable because toString is const and still has to add to the list.
    mutable std::vector<float> written;
};

TEST(ProfileChartTranslators, RangesStepsAndTexts)
{
    DateTimeTranslator time("Zeit");
    time.setFormat(QStringLiteral("dd.MM.yyyy HH:mm"));
    time.setStep(1.0f);
    // The later instant goes in first, so the range must grow downwards as well, and the first day
    // must move back from the third to the first.
    time.include(at(3, 18, 0));
    time.include(at(1, 10, 30));
    time.include(QDateTime()); // ignored

    SimpleDomainTranslator<float> fresh("");
    SimpleDomainTranslator<float> heights("Höhe");
    heights.setStep(500.0f);
    heights.setValueFormat(QStringLiteral("%1 m"));
    heights.widen(1234.0f);
    SimpleDomainTranslator<float> negatives("");
    negatives.setStep(500.0f);
    // Only negative values are taken in here, to show what becomes of a maximum that starts just
    // above zero.
    negatives.widen(-5.0f);
    negatives.widen(-100.0f);
    SimpleDomainTranslator<float> wasReset("");
    wasReset.widen(4000.0f);
    wasReset.reset();

    struct Case {
        const char* what;
        double value;
        double expected;
    };
    const float largest = std::numeric_limits<float>::max();
    // For floats min() is the smallest positive normal number, not the most negative one. An axis
    // starts its maximum there, so negative values never raise it: after -5 and -100 the minimum
    // is -100 and the maximum is still 1.1754944e-38.
    const float smallestNormal = std::numeric_limits<float>::min();
    for (const Case& c : {
             // Values are days since the first midnight: 10:30 is 10.5 / 24 = 0.4375, and 18:00 on
             // the third day is 2 + 18 / 24 = 2.75. days() is the distance between first and last
             // day, 2, while the drawn axis runs to the end of the last day, 3. With a step of
             // 500, the height 1234 is drawn between 1000 and 1500.
             Case { "days from the first to the last day", double(time.days()), 2.0 },
             Case { "data from 10:30 on the first day", time.minimum(false), 0.4375 },
             Case { "data up to 18:00 on the third day", time.maximum(false), 2.75 },
             Case { "axis from the first midnight", time.minimum(true), 0.0 },
             Case { "axis to the midnight after the last day", time.maximum(true), 3.0 },
             Case { "a time's value", time.toValue(at(2, 6, 0)), 1.25 },
             Case { "a fresh number axis' minimum", fresh.minimum(false), 3.4028235e38 },
             Case { "a fresh number axis' maximum", fresh.maximum(false), 1.1754944e-38 },
             Case { "widened by 1234: minimum", heights.minimum(false), 1234.0 },
             Case { "widened by 1234: maximum", heights.maximum(false), 1234.0 },
             Case { "drawn from a step below", heights.minimum(true), 1000.0 },
             Case { "drawn to a step above", heights.maximum(true), 1500.0 },
             Case { "step", heights.step(), 500.0 },
             Case { "negatives lower the minimum", negatives.minimum(false), -100.0 },
             Case { "negatives keep the maximum", negatives.maximum(false), 1.1754944e-38 },
             Case { "reset: minimum", wasReset.minimum(false), double(largest) },
             Case { "reset: maximum", wasReset.maximum(false), double(smallestNormal) },
         }) {
        // The tolerance is relative, so one loop serves 1e-38 as well as 3e38. A fixed tolerance
        // would take 0 for the tiny maximum. Where 0 is expected the value has to match exactly.
        EXPECT_NEAR(c.value, c.expected, std::fabs(c.expected) * 1e-6) << c.what;
    }
    EXPECT_EQ(fresh.minimum(false), largest);
    EXPECT_EQ(fresh.maximum(false), smallestNormal);

    // Back from values to instants and texts.
    EXPECT_EQ(time.toDateTime(2.75f), at(3, 18, 0));
    EXPECT_EQ(time.toDateTime(0.4375f), at(1, 10, 30));
    EXPECT_EQ(time.toString(2.75f), "23.05.2013 18:00");
    EXPECT_EQ(time.label(), "Zeit");
    EXPECT_EQ(heights.toString(1234.5678f), "1234.57 m");
    EXPECT_EQ(heights.label(), "Höhe");
    // Values no calendar holds have no date and no text.
    EXPECT_FALSE(time.toDateTime(std::nanf("")).isValid());
    // This number is finite, so testing for NaN and infinity alone would let it through; the range
    // of the calendar has to be checked too.
    EXPECT_FALSE(time.toDateTime(3.0e30f).isValid());
    EXPECT_EQ(time.toString(std::numeric_limits<float>::infinity()), "");
    time.reset();
    EXPECT_EQ(time.days(), 0);
    EXPECT_FALSE(time.start().isValid());
    // Even with no data the drawn time axis is one day wide, so its range is not zero.
    EXPECT_EQ(time.maximum(true), 1.0f);
    EXPECT_FALSE(time.toDateTime(1.0f).isValid()) << "no first day any more";
}

TEST(ProfileChartMapping, PixelsAndValues)
{
    // The order is first value, last value, first pixel, last pixel. Here 300 pixels carry 3
    // units: 1.5 lies at 100 + 150 = 250, and pixel 200 gives back 1.0.
    const AbstractProfileWidget::AxisMapping domain { 0.0f, 3.0f, 100, 400 };
    EXPECT_EQ(domain.toPixel(1.5f), 250);
    EXPECT_NEAR(*domain.toValue(200), 1.0f, 1e-6f);
    // One pixel outside at either end already gives no value; toValue does not extend the axis.
    EXPECT_FALSE(domain.toValue(99));
    EXPECT_FALSE(domain.toValue(401));
    // Upwards: pixel 0 at the bottom.
    const AbstractProfileWidget::AxisMapping values { 1000.0f, 2000.0f, 300, 100 };
    EXPECT_EQ(values.toPixel(1500.0f), 200);
    ASSERT_TRUE(values.toValue(150));
    EXPECT_NEAR(*values.toValue(150), 1750.0f, 1e-3f);
    EXPECT_FALSE(values.toValue(301));
    // An axis of no pixels answers no value; one of no values the first pixel.
    const AbstractProfileWidget::AxisMapping flat { 0.0f, 1.0f, 7, 7 };
    EXPECT_FALSE(flat.toValue(7));
    // Here the value range is zero, and any value, even one outside such as 5, lands on the first
    // pixel.
    const AbstractProfileWidget::AxisMapping single { 2.0f, 2.0f, 10, 90 };
    EXPECT_EQ(single.toPixel(5.0f), 10);
    EXPECT_EQ(domain.toPixel(std::nanf("")), 100);
    // The true pixel would not fit into an int, and converting such a float is undefined in C++,
    // so the result has to be limited before the conversion.
    EXPECT_EQ(domain.toPixel(3.0e38f), 1000000) << "held a million pixels away";
}

// A chart of heights over three days, shown at 400 x 200.
class ProfileChart : public testing::Test {
protected:
    ProfileChart()
    {
        QFont font(QStringLiteral("DejaVu Sans"));
        // A size in pixels keeps the text, and with it the layout, independent of the screen's
        // resolution.
        font.setPixelSize(11);
        chart.setFont(font);
        heights.setStep(500.0f);
        heights.setValueFormat(QStringLiteral("%1 m"));
        time.setStep(1.0f);
        time.setFormat(QStringLiteral("dd.MM."));
        chart.setTranslators(&heights, &time);
        // Grid, marker and curve each get a strong colour that just one of the colour tests above
        // accepts. The two gradient colours are so pale that none of the tests takes the filled
        // area for a line.
        chart.setColor(QColor(0, 140, 0), AbstractProfileWidget::HorizontalGridColor);
        chart.setColor(QColor(0, 140, 0), AbstractProfileWidget::VerticalGridColor);
        chart.setColor(Qt::red, AbstractProfileWidget::MarkerColor);
        chart.setColor(Qt::blue, AbstractProfileWidget::CurveColor);
        chart.setColor(QColor(230, 230, 200), AbstractProfileWidget::GradientBottomColor);
        chart.setColor(QColor(200, 200, 230), AbstractProfileWidget::GradientTopColor);
        // Full opacity for the five indices keeps the colours unmixed, so that lines can be told
        // apart by counting pixels.
        for (int i = 0; i < 5; ++i)
            chart.setOpacity(1.0f, i);
        QPalette palette = chart.palette();
        // A white, filled background gives untouched pixels a known colour, against which several
        // tests compare.
        palette.setColor(QPalette::Window, Qt::white);
        chart.setPalette(palette);
        chart.setAutoFillBackground(true);
    }

    // Positions as (time, height), taken into both axes and the samples.
    void fill(const std::vector<std::pair<QDateTime, float>>& positions)
    {
        // include and widen only ever extend a range, so without the reset a second call would
        // keep the extremes of the first.
        time.reset();
        heights.reset();
        for (const auto& [instant, height] : positions) {
            time.include(instant);
            heights.widen(height);
        }
        std::vector<AbstractProfileWidget::Sample> samples;
        // Needs a loop of its own after the one above: values count from the first day, and that
        // day is settled only once all the instants have been included.
        for (const auto& [instant, height] : positions)
            samples.emplace_back(time.toValue(instant), height);
        // The samples keep the order of the given positions; nothing is sorted here.
        chart.setSamples(samples);
    }
    void showChart(int width = 400, int height = 200)
    {
        chart.resize(width, height);
        chart.show();
        // A failing ASSERT leaves only this function, so the tests wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well. The window has to be on screen before mouse
        // events are sent to it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
    }
    QImage picture()
    {
        // repaint() paints at once and does not queue, so the axis mappings belong to the current
        // data when a test reads them afterwards.
        chart.repaint();
        return chart.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    QRect plot() const
    {
        const auto& d = chart.domainMapping();
        const auto& v = chart.valueMapping();
        // The value axis runs upwards, so its last pixel is the top edge and its first the bottom
        // edge. The mappings come from the latest painting, so paint before asking for the plot.
        return QRect(QPoint(d.pixel0, v.pixel1), QPoint(d.pixel1, v.pixel0));
    }

    // Declared ahead of the chart so that the application exists before the widget. The two axes
    // also stand before the chart, which is given pointers to them, and are therefore destroyed
    // after it.
    struct ApplicationFirst {
        ApplicationFirst() { testsupport::qtApplication(); }
    } application;
    SimpleDomainTranslator<float> heights { "" };
    DateTimeTranslator time { "" };
    AbstractProfileWidget chart;
};

TEST_F(ProfileChart, OneSampleFillsAndGridsWithoutACurve)
{
    fill({ { at(1, 12, 0), 1700.0f } });
    ASSERT_NO_FATAL_FAILURE(showChart());
    const QImage shot = picture();
    savedPicture(shot, QStringLiteral("ProfileChart_oneSample"));
    ASSERT_TRUE(chart.hasPlot());
    const QRect r = plot();
    // Guards the counts below, which are measured against the plot's size and would say little
    // about a tiny one.
    ASSERT_GT(r.width(), 100);
    // Grid lines at 1500 and 2000 m, and at midnight of the first and the
    // second day.
    for (const float v : { 1500.0f, 2000.0f }) {
        // With a step of 500 the single height 1700 gives an axis from 1500 to 2000, so the lines
        // expected here are its two ends.
        const int y = chart.valueMapping().toPixel(v);
        EXPECT_GT(countColour(shot, QRect(r.left(), y - 1, r.width(), 2), greenish), r.width() / 2) << v;
    }
    for (const float u : { 0.0f, 1.0f }) {
        const int x = chart.domainMapping().toPixel(u);
        EXPECT_GT(countColour(shot, QRect(x - 1, r.top(), 2, r.height()), greenish), r.height() / 2) << u;
    }
    EXPECT_EQ(countColour(shot, shot.rect(), bluish), 0) << "no curve through one sample";

    // Two samples: the curve and the area under it.
    fill({ { at(1, 12, 0), 1700.0f }, { at(2, 12, 0), 1900.0f } });
    // Painted before the mappings are read again, since the second sample has stretched the time
    // axis from one day to two.
    const QImage two = picture();
    EXPECT_GT(countColour(two, two.rect(), bluish), 20);
    // The samples lie at 0.5 and 1.5, so the curve passes 1.0 at a height of 1800 and 1600 is
    // below it. The 3 pixels step off the grid line at that midnight.
    const QPoint below(chart.domainMapping().toPixel(1.0f) + 3, chart.valueMapping().toPixel(1600.0f));
    // Accepts both gradient colours and the mixtures between them, as red and blue stay at 200 or
    // more there.
    const auto gradient = [](QColor c) { return c != QColor(Qt::white) && c.red() > 190 && c.blue() > 190; };
    EXPECT_TRUE(gradient(two.pixelColor(below))) << "filled under the curve";
    // In the first picture the time axis was one day wide, so the same pixel lies about halfway
    // across, close to the time of the single sample.
    EXPECT_EQ(shot.pixelColor(below), QColor(Qt::white)) << "one sample fills no width";
}

TEST_F(ProfileChart, TheMarkerIsDrawnOnlyWithinTheData)
{
    fill({ { at(1, 10, 30), 1200.0f }, { at(2, 9, 0), 2100.0f }, { at(3, 18, 0), 1650.0f } });
    ASSERT_NO_FATAL_FAILURE(showChart());
    chart.setMarker(-1.0f, QStringLiteral("1200 m"));
    EXPECT_EQ(countColour(picture(), chart.rect(), reddish), 0) << "a marker of -1 is not drawn";
    // The data end at 2.75 but the axis is drawn to 3, so 2.9 is inside the plot and the marker is
    // still left out.
    chart.setMarker(2.9f, QString());
    EXPECT_EQ(countColour(picture(), chart.rect(), reddish), 0) << "past the last position";
    chart.setMarker(1.5f, QString());
    const QImage shot = picture();
    const int x = chart.domainMapping().toPixel(1.5f);
    const QRect r = plot();
    // The count takes in three columns and must exceed one full column, which asks for a line over
    // the whole height, spread over neighbouring columns by antialiasing.
    EXPECT_GT(countColour(shot, QRect(x - 1, r.top(), 3, r.height()), reddish), r.height());
}

TEST_F(ProfileChart, DraggingMovesTheMarkerAndReportsOnlyValuesWithinTheData)
{
    fill({ { at(1, 10, 30), 1200.0f }, { at(2, 9, 0), 2100.0f }, { at(3, 18, 0), 1650.0f } });
    ASSERT_NO_FATAL_FAILURE(showChart());
    // Called for the painting alone; the picture is dropped. The pixel positions below need
    // mappings that fit the shown chart.
    picture();
    ASSERT_TRUE(chart.hasPlot());
    QSignalSpy moved(&chart, &AbstractProfileWidget::markerPositionChanged);
    const auto& d = chart.domainMapping();
    const int y = (chart.valueMapping().pixel0 + chart.valueMapping().pixel1) / 2;

    QTest::mousePress(chart.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(d.toPixel(1.0f), y));
    ASSERT_EQ(moved.count(), 1);
    // The chart is 400 pixels wide at most, so one pixel of a three-day axis is at least 0.0075 of
    // a day. The tolerance covers the rounding to whole pixels.
    EXPECT_NEAR(moved.last().at(0).toFloat(), 1.0f, 0.02f);
    // Dragging on: Qt's test events carry the pressed button along.
    QTest::mouseMove(chart.windowHandle(), QPoint(d.toPixel(2.0f), y));
    ASSERT_EQ(moved.count(), 2);
    EXPECT_NEAR(moved.last().at(0).toFloat(), 2.0f, 0.02f);
    // Past the last position (2.75) but within the drawn axis (3).
    QTest::mouseMove(chart.windowHandle(), QPoint(d.toPixel(2.9f), y));
    EXPECT_EQ(moved.count(), 2) << "no report beyond the data";
    EXPECT_NEAR(chart.marker(), 2.9f, 0.02f) << "the marker follows all the same";
    // Before the first position.
    QTest::mouseMove(chart.windowHandle(), QPoint(d.toPixel(0.2f), y));
    EXPECT_EQ(moved.count(), 2);
    EXPECT_NEAR(chart.marker(), 0.2f, 0.02f);
    // Outside the plot's width nothing changes.
    QTest::mouseMove(chart.windowHandle(), QPoint(d.pixel1 + 3, y));
    EXPECT_NEAR(chart.marker(), 0.2f, 0.02f);
    // Ends the left drag, so that the press that follows is judged by the right button alone.
    QTest::mouseRelease(chart.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(d.pixel1 + 3, y));
    // The right button does not move it.
    QTest::mousePress(chart.windowHandle(), Qt::RightButton, Qt::NoModifier, QPoint(d.toPixel(1.0f), y));
    EXPECT_NEAR(chart.marker(), 0.2f, 0.02f);
    EXPECT_EQ(moved.count(), 2);
    QTest::mouseRelease(chart.windowHandle(), Qt::RightButton, Qt::NoModifier, QPoint(d.toPixel(1.0f), y));
}

TEST_F(ProfileChart, ValueLabelsSkipLinesCloserThanAFontHeight)
{
    RecordingHeights recording;
    recording.setStep(100.0f);
    recording.setValueFormat(QStringLiteral("%1"));
    recording.widen(1000.0f);
    recording.widen(3000.0f);
    time.include(at(1, 10, 0));
    time.include(at(2, 10, 0));
    // Swaps the value axis only; the fixture's time axis stays in use.
    chart.setTranslators(&recording, &time);
    chart.setSamples({ { time.toValue(at(1, 10, 0)), 1000.0f }, { time.toValue(at(2, 10, 0)), 3000.0f } });
    ASSERT_NO_FATAL_FAILURE(showChart(300, 180));
    // Drops the texts written while the window was being shown, so the list holds those of a
    // single painting.
    recording.written.clear();
    chart.repaint();
    ASSERT_TRUE(chart.hasPlot());
    // The first text is the layout's widest label (the axis' top).
    ASSERT_GT(recording.written.size(), 2u);
    const std::vector<float> labels(recording.written.begin() + 1, recording.written.end());
    // From 1000 to 3000 in steps of 100 there are 21 lines including both ends. On a chart 180
    // pixels high they are at most 9 pixels apart, less than the 11-pixel font needs.
    EXPECT_LT(labels.size(), 21u) << "21 lines a few pixels apart are not all labelled";
    EXPECT_FLOAT_EQ(labels.front(), 1000.0f) << "the lowest line is labelled";
    const int room = chart.fontMetrics().height() + chart.labelGapV();
    for (std::size_t i = 1; i < labels.size(); ++i) {
        // A higher value has a smaller pixel row, so subtracting the upper label's row from the
        // lower one's gives a positive distance.
        const int apart = chart.valueMapping().toPixel(labels[i - 1]) - chart.valueMapping().toPixel(labels[i]);
        // One pixel less is accepted because both rows are rounded to whole pixels.
        EXPECT_GE(apart, room - 1) << labels[i - 1] << " and " << labels[i];
        // Every k-th line: all labelled values are whole multiples apart.
        EXPECT_FLOAT_EQ(labels[i] - labels[i - 1], labels[1] - labels[0]);
    }
}

TEST_F(ProfileChart, NothingToShowDrawsNothingAndTheMouseMovesNothing)
{
    ASSERT_NO_FATAL_FAILURE(showChart());
    QSignalSpy moved(&chart, &AbstractProfileWidget::markerPositionChanged);
    // Counts the pixels that are no longer white, so 0 means that nothing was drawn.
    const auto blank = [](const QImage& image) {
        return countColour(image, image.rect(), [](QColor c) { return c != QColor(Qt::white); });
    };
    // Paints straight into an image of the wanted size without resizing the widget. It still
    // updates the chart's mappings and hasPlot(), which the checks below read.
    const auto draw = [&](QSize size) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        chart.paintProfile(&painter, image.rect());
        return image;
    };

    // No samples.
    EXPECT_EQ(blank(draw(QSize(400, 200))), 0);
    EXPECT_FALSE(chart.hasPlot());
    // Two clicks at the very edge and one in the middle: with no plot, none of them may be taken
    // for a position on an axis.
    QTest::mouseClick(chart.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(0, 100));
    QTest::mouseClick(chart.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(1, 100));
    QTest::mouseClick(chart.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 100));
    EXPECT_EQ(moved.count(), 0);
    EXPECT_FLOAT_EQ(chart.marker(), -1.0f);

    // All positions at one time: the day is drawn, a drag off that time
    // reports nothing.
    fill({ { at(1, 12, 0), 1500.0f }, { at(1, 12, 0), 1800.0f } });
    EXPECT_GT(blank(draw(QSize(400, 200))), 100);
    ASSERT_TRUE(chart.hasPlot());
    EXPECT_EQ(chart.domainMapping().value1, 1.0f) << "one day wide";
    // The image painted just before has the size of the widget, so its mapping also fits the
    // window that is clicked. The data cover the single time 0.5, so a click at 0.25 moves the
    // marker but is not reported.
    QTest::mouseClick(
        chart.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(chart.domainMapping().toPixel(0.25f), 100));
    EXPECT_EQ(moved.count(), 0);
    EXPECT_NEAR(chart.marker(), 0.25f, 0.01f);

    // No room for a plot: the labels take the whole width.
    fill({ { at(1, 12, 0), 1500.0f }, { at(3, 12, 0), 1800.0f } });
    // Too narrow, too low and no size at all. A 0 x 0 image is null and counts as blank anyway, so
    // for that size the check on hasPlot() is the one that tells something.
    for (const QSize size : { QSize(40, 200), QSize(400, 30), QSize(0, 0) }) {
        EXPECT_EQ(blank(draw(size)), 0) << size.width() << " x " << size.height();
        EXPECT_FALSE(chart.hasPlot());
    }
    QTest::mouseClick(chart.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 100));
    EXPECT_EQ(moved.count(), 0);

    // Without translators.
    chart.setTranslators(nullptr, &time);
    EXPECT_EQ(blank(draw(QSize(400, 200))), 0);
    EXPECT_EQ(chart.sizeHint(), QSize(0, 0));

    // A step of 0 or a range of far too many steps draws no grid, and
    // ends.
    SimpleDomainTranslator<float> stepless("");
    // Dividing the range by this step, or advancing by it from line to line, would never come to
    // an end.
    stepless.setStep(0.0f);
    stepless.widen(1.0f);
    stepless.widen(2.0f);
    chart.setTranslators(&stepless, &time);
    EXPECT_GT(blank(draw(QSize(400, 200))), 0);
    SimpleDomainTranslator<float> huge("");
    huge.setStep(1.0f);
    huge.widen(0.0f);
    // A float counter stops growing at 16777216, where adding 1 gives the same number again, so a
    // loop over the steps would hang unless the number of lines is limited.
    huge.widen(3.0e38f);
    chart.setTranslators(&huge, &time);
    EXPECT_GT(blank(draw(QSize(400, 200))), 0);
    // A step is worth 30 pixels, so 31 per allowed line plus 200 for text and margins bounds the
    // height, despite a range of 3e38 steps.
    EXPECT_LT(chart.sizeHint().height(), 31 * AbstractProfileWidget::kMaxGridLines + 200);
}

TEST_F(ProfileChart, ThePreferredSizeGivesAGridStepThirtyPixels)
{
    // Three days, and heights drawn from 1500 to 3000, which are three steps of 500. The second
    // filling reaches 3300 and is drawn to 3500, which adds exactly one day and one step.
    fill({ { at(1, 12, 0), 1500.0f }, { at(3, 12, 0), 2800.0f } });
    const QSize three = chart.sizeHint();
    fill({ { at(1, 12, 0), 1500.0f }, { at(4, 12, 0), 3300.0f } });
    const QSize four = chart.sizeHint();
    EXPECT_EQ(four.width() - three.width(), 30) << "one day more";
    EXPECT_EQ(four.height() - three.height(), 30) << "one height step more";
    chart.setMargin(7);
    // The margin counts on both sides, so 7 adds 14 each way.
    EXPECT_EQ(chart.sizeHint(), four + QSize(14, 14));
}

TEST_F(ProfileChart, TheChartMatchesItsReferencePicture)
{
    heights.setLabel("Höhe");
    fill({ { at(1, 10, 30), 1200.0f }, { at(1, 16, 0), 1900.0f }, { at(2, 9, 0), 2100.0f }, { at(2, 15, 0), 1400.0f },
        { at(3, 18, 0), 1650.0f } });
    chart.setMarker(time.toValue(at(2, 9, 0)), QStringLiteral("2100 m"));
    chart.setColor(QColor("#006600"), AbstractProfileWidget::GradientBottomColor);
    chart.setColor(QColor("#001166"), AbstractProfileWidget::GradientTopColor);
    chart.setOpacity(0.5f, AbstractProfileWidget::GridOpacity);
    chart.setOpacity(0.7f, AbstractProfileWidget::AreaOpacity);
    chart.setOpacity(0.8f, AbstractProfileWidget::MarkerOpacity);
    chart.setOpacity(0.8f, AbstractProfileWidget::CurveOpacity);
    chart.setLabelGapV(10);
    QImage picture(320, 160, QImage::Format_RGB32);
    picture.fill(Qt::white);
    {
        QPainter painter(&picture);
        // A painter on an image does not take over the widget's font, so the font set in the
        // fixture is passed on by hand.
        painter.setFont(chart.font());
        chart.paintProfile(&painter, picture.rect());
    }
    // Saved before anything is compared, so that a failing run leaves its picture behind to look
    // at.
    savedPicture(picture, QStringLiteral("ProfileChart_chart"));
    const QImage reference(QStringLiteral(VELMAROK_TEST_DATA_DIR "/profile_chart.png"));
    ASSERT_FALSE(reference.isNull()) << "the reference picture";
    // The loops read both pictures at the same positions, so the sizes have to agree first.
    ASSERT_EQ(picture.size(), reference.size());
    // Text may come out a pixel apart on another font build: a few pixels
    // may differ, but hardly any inside the plot, where there is no text:
    // the curve, the fill, the grid and the marker must match.
    const QRect plotArea = plot().adjusted(1, 1, -1, -1);
    int differing = 0;
    int differingInPlot = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor a = picture.pixelColor(x, y);
            const QColor b = reference.pixelColor(x, y);
            // The three channel differences are added up, so a pixel counts once they average more
            // than 32.
            if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 96) {
                ++differing;
                differingInPlot += plotArea.contains(x, y) ? 1 : 0;
            }
        }
    // A fiftieth of 320 x 160 allows fewer than 1024 differing pixels.
    EXPECT_LT(differing, picture.width() * picture.height() / 50) << "pixels differing from the reference";
    // Makes sure the stricter limit below is taken over a real plot. It allows half a percent,
    // which is 50 pixels in an area of 10000.
    ASSERT_GT(plotArea.width() * plotArea.height(), 10000);
    EXPECT_LT(differingInPlot, plotArea.width() * plotArea.height() / 200) << "pixels differing inside the plot";
}

} // namespace
} // namespace profilecharttest
