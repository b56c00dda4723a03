/*
 * Turns the day's rides and the lift table into a time range and a height range, then maps both
 * linearly onto the widget for painting and for mouse input. computeRanges sets the ranges and
 * widens one of no extent, because geometryFor divides by both differences. paintEvent and
 * askForTime build their Geometry the same way from the current widget rectangle, so a click gives
 * the time drawn at that place. Configured steps and colours are read from the keys at each use
 * rather than stored.
 */
#include "terrain/live/zvm/ZVMTimeProfileWidget.h"

#include "terrain/live/zvm/ZVMLiftTable.h"
#include "terrain/live/zvm/ZvmKeys.h"

#include <QColor>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace zvm {

namespace {

// A configured step that is no positive number gives the default.
double stepOr(float configured, double fallback)
{
    // NaN and infinity fail the first test, zero and negative values the second, so callers can
    // divide by the result as long as the fallback is positive.
    return std::isfinite(configured) && configured > 0.0f ? double(configured) : fallback;
}

double heightStep()
{
    return stepOr(keys::zvmTimeGraphVerticalRasterSize.get(), 500.0);
}

// The step, widened so that the range holds at most the allowed lines.
double gridStep(double step, double range)
{
    // n lines enclose n - 1 gaps, hence the division by kMaxGridLines - 1. A range of 10000 at
    // step 5 would need 2001 lines, so the step becomes 10000 / 999, about 10.01.
    return std::max(step, range / double(ZVMTimeProfileWidget::kMaxGridLines - 1));
}

int gridLineCount(double step, double range)
{
    // The 1 added counts the line at the start of the range: 2500 at step 500 gives 6 lines. The
    // small addend keeps the last line when rounding leaves the quotient just below a whole
    // number.
    return int(std::floor(range / step + 1e-6)) + 1;
}

QColor colourOf(const ini_parameters::IniParameter<std::string>& key)
{
    const QColor colour(QString::fromStdString(key.get()));
    return colour.isValid() ? colour : QColor(QString::fromStdString(key.defaultValue()));
}

// Hours beyond this bound are no times of day.
constexpr float kMaxHours = 1.0e5f;

int clampedPixel(double value)
{
    // NaN is caught first because clamp would let it through and converting it to int is
    // undefined. The bounds keep every other value, infinities included, within int.
    return std::isnan(value) ? 0 : int(std::clamp(value, -1.0e6, 1.0e6));
}

} // namespace

ZVMTimeProfileWidget::ZVMTimeProfileWidget(QWidget* parent)
    : QWidget(parent)
{
    setMinimumSize(200, 100);
}

void ZVMTimeProfileWidget::setRides(const std::vector<ZVMLiftRide>& rides)
{
    m_rides = rides;
    // A negative value fails the test in paintEvent, so no marker is drawn until setMarker gives a
    // new time.
    m_marker = -1.0f;
    computeRanges();
}

void ZVMTimeProfileWidget::setLiftTable(const ZVMLiftTable* table)
{
    m_table = table;
    // Ride durations and lift heights come from the table, so both ranges depend on it. No repaint
    // is requested here either.
    computeRanges();
}

void ZVMTimeProfileWidget::setMarker(float time)
{
    m_marker = time;
    update();
}

void ZVMTimeProfileWidget::computeRanges()
{
    const auto recordOf = [this](const ZVMLiftRide& ride) {
        return m_table ? m_table->find(ride.liftId) : ZVMLiftRecord();
    };
    if (m_rides.empty()) {
        m_startHour = 7.0f;
        m_endHour = 17.0f;
    } else {
        // Front and back serve as the earliest and latest ride, which is why the rides must be
        // sorted. Ride times are in minutes: a first ride at 9.75 starts the range at 9, and a
        // last ride at 16.5 lasting 12 minutes ends at 16.7, which is rounded up to 17.
        const ZVMLiftRide& last = m_rides.back();
        m_startHour = std::floor(m_rides.front().hour);
        m_endHour = float(std::ceil(double(last.hour) + double(recordOf(last).time) / 60.0));
        // Written as a negated comparison so that NaN enters the branch as well, and likewise in
        // the check below.
        if (!(m_endHour > m_startHour))
            m_endHour = m_startHour + float(stepOr(keys::zvmTimeGraphHorizontalRasterSize.get(), 1.0));
        // Hours no day has (or a range a float cannot widen): the empty
        // day's range, so that the grid and its labels stay countable.
        if (!(m_endHour > m_startHour) || !(m_startHour > -kMaxHours) || !(m_endHour < kMaxHours)) {
            m_startHour = 7.0f;
            m_endHour = 17.0f;
        }
    }
    // The first valid record sets both bounds. Comparing with the initial 0 instead would pull the
    // lower bound down to 0.
    bool anyValid = false;
    float low = 0.0f, high = 0.0f;
    for (const ZVMLiftRide& ride : m_rides) {
        const ZVMLiftRecord record = recordOf(ride);
        if (!record.isValid())
            continue;
        low = anyValid ? std::min(low, float(record.hstart)) : float(record.hstart);
        high = anyValid ? std::max(high, float(record.hend)) : float(record.hend);
        anyValid = true;
    }
    if (!anyValid) {
        m_minHeight = 500.0f;
        m_maxHeight = 3000.0f;
        return;
    }
    const double step = heightStep();
    // Rounded outwards to multiples of the step: at step 500, heights from 1340 to 2810 give 1000
    // to 3000.
    m_minHeight = float(std::floor(low / step) * step);
    m_maxHeight = float(std::ceil(high / step) * step);
    // All lifts on one step boundary (or a lift whose top lies lower than
    // the others' bottoms): one step of extent at least.
    if (!(m_maxHeight > m_minHeight))
        m_maxHeight = m_minHeight + float(step);
}

std::vector<float> ZVMTimeProfileWidget::timeGridLines() const
{
    const double range = double(m_endHour) - double(m_startHour);
    // Uses the same widening as paintEvent, so the returned times are those of the painted lines.
    const double step = gridStep(stepOr(keys::zvmTimeGraphHorizontalRasterSize.get(), 1.0), range);
    std::vector<float> lines;
    const int count = gridLineCount(step, range);
    for (int i = 0; i < count; ++i)
        lines.push_back(float(double(m_startHour) + i * step));
    return lines;
}

ZVMTimeProfileWidget::Geometry ZVMTimeProfileWidget::geometryFor(const QRect& area) const
{
    // The margins leave room for a four-digit height on the left, half a time label on the right,
    // since labels are centred on their lines, and a row of text above and below. In an area from
    // x 0 to 399, with label widths 30 and 36, xOrigin is 35 and plotWidth 347, or 34.7 pixels per
    // hour over ten hours.
    const QFontMetrics f = fontMetrics();
    const int th = f.height();
    const int w1 = f.horizontalAdvance(QStringLiteral("1000"));
    const int w2 = f.horizontalAdvance(QStringLiteral("11:00"));
    Geometry g;
    g.xOrigin = area.left() + 5 + w1;
    const int rightEnd = area.right() - w2 / 2;
    g.plotWidth = rightEnd - g.xOrigin + 1;
    const int top = area.top() + 5 + th;
    g.yOrigin = area.bottom() - 5 - th;
    g.plotHeight = g.yOrigin - top + 1;
    g.pixelsPerHour = double(g.plotWidth) / (double(m_endHour) - double(m_startHour));
    g.pixelsPerMetre = double(g.plotHeight) / (double(m_maxHeight) - double(m_minHeight));
    return g;
}

QPoint ZVMTimeProfileWidget::pixel(const Geometry& g, double time, double height) const
{
    // The start hour and lowest height fall on the origin. Height is subtracted because y grows
    // downwards on screen.
    return QPoint(clampedPixel(g.xOrigin + (time - double(m_startHour)) * g.pixelsPerHour),
        clampedPixel(g.yOrigin - (height - double(m_minHeight)) * g.pixelsPerMetre));
}

void ZVMTimeProfileWidget::paintEvent(QPaintEvent*)
{
    if (m_rides.empty())
        return;
    const QColor primary = colourOf(keys::zvmTimeGraphPrimaryColor);
    const QColor secondary = colourOf(keys::zvmTimeGraphSecondaryColor);
    const double opacity = std::clamp(double(keys::zvmTimeGraphRasterOpacity.get()), 0.0, 1.0);
    const double timeRange = double(m_endHour) - double(m_startHour);
    const double heightRange = double(m_maxHeight) - double(m_minHeight);
    const double timeStep = gridStep(stepOr(keys::zvmTimeGraphHorizontalRasterSize.get(), 1.0), timeRange);
    const double hStep = gridStep(heightStep(), heightRange);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QFontMetrics f = painter.fontMetrics();
    const int th = f.height();
    const int w2 = f.horizontalAdvance(QStringLiteral("11:00"));
    const QRect area = rect();
    const Geometry g = geometryFor(area);
    const double pixelsPerTimeStep = double(g.plotWidth) / (timeRange / timeStep);
    const int timeLines = gridLineCount(timeStep, timeRange);
    // Labels are thinned so that neighbours do not overlap: with 34.7 pixels per line and labels
    // 36 wide plus 5 of gap, 41 / 34.7 rounds up to 2, so every second line is labelled. If the
    // widget is too narrow for any plot, only the first line gets a label. The value is at least
    // 1, which the modulo below needs.
    int labelEvery = 1;
    if (pixelsPerTimeStep > 0.0)
        labelEvery = int(std::clamp(std::ceil((w2 + 5) / pixelsPerTimeStep), 1.0, double(timeLines)));
    else
        labelEvery = timeLines;

    // Height grid and labels; the first line in the painter's own pen.
    const int heightLines = gridLineCount(hStep, heightRange);
    for (int i = 0; i < heightLines; ++i) {
        const double h = double(m_minHeight) + i * hStep;
        painter.setOpacity(opacity);
        painter.drawLine(pixel(g, m_startHour, h), pixel(g, m_endHour, h));
        // Only the lines are faded by the raster opacity; labels are drawn at full strength.
        painter.setOpacity(1.0);
        painter.setPen(secondary);
        painter.drawText(QPoint(area.left() + 5, pixel(g, m_startHour, h).y()), QStringLiteral("%1").arg(h));
    }

    // Time grid, every labelEvery-th line labelled below the plot.
    painter.setPen(QPen(primary, 1));
    for (int i = 0; i < timeLines; ++i) {
        const double t = double(m_startHour) + i * timeStep;
        painter.setOpacity(opacity);
        const QPoint bottom = pixel(g, t, m_minHeight);
        painter.drawLine(bottom, pixel(g, t, m_maxHeight));
        painter.setOpacity(1.0);
        if (i % labelEvery != 0)
            continue;
        // Splits decimal hours into hours and minutes, so 9.5 becomes "09:30".
        const double hours = std::floor(t);
        const QString label = QStringLiteral("%1:%2")
                                  .arg(int(hours), 2, 10, QLatin1Char('0'))
                                  .arg(int((t - hours) * 60.0), 2, 10, QLatin1Char('0'));
        painter.drawText(QPoint(bottom.x() - f.horizontalAdvance(label) / 2, g.yOrigin + th + 5), label);
    }

    // Rides and the descents between them.
    double previousEnd = -1.0, previousHeight = 0.0;
    for (const ZVMLiftRide& ride : m_rides) {
        const ZVMLiftRecord record = m_table ? m_table->find(ride.liftId) : ZVMLiftRecord();
        if (!record.isValid())
            continue;
        const double s = ride.hour;
        const double e = s + double(record.time) / 60.0;
        // A negative previousEnd means that no ride has been drawn yet. Skipped rides leave it
        // untouched, so the descent line then joins the known lifts on either side of the gap.
        if (previousEnd >= 0.0) {
            painter.setPen(secondary);
            painter.drawLine(pixel(g, previousEnd, previousHeight), pixel(g, s, record.hstart));
        }
        painter.setPen(primary);
        painter.drawLine(pixel(g, s, record.hstart), pixel(g, e, record.hend));
        previousEnd = e;
        previousHeight = record.hend;
    }

    painter.setPen(Qt::red);
    if (m_marker > 0.0f)
        painter.drawLine(pixel(g, m_marker, m_minHeight), pixel(g, m_marker, m_maxHeight));
}

void ZVMTimeProfileWidget::askForTime(int x)
{
    const Geometry g = geometryFor(rect());
    // A widget narrower than its margins has no positive scale, and dividing by it would give a
    // useless or mirrored time.
    if (!(g.pixelsPerHour > 0.0))
        return;
    // The inverse of pixel's x: with xOrigin 35, 34.7 pixels per hour and a start at 7, x 139
    // gives about 10.0. The result is not limited to the range, so a click left of the plot gives
    // a time before the start hour. The signal takes a non-const reference and so needs a named
    // variable. The marker moves only when setMarker is called.
    float time = float((x - g.xOrigin) / g.pixelsPerHour + double(m_startHour));
    Q_EMIT animationTimeSet(time);
}

void ZVMTimeProfileWidget::mousePressEvent(QMouseEvent* event)
{
    askForTime(event->pos().x());
}

void ZVMTimeProfileWidget::mouseMoveEvent(QMouseEvent* event)
{
    // Qt sends move events only while a button is held unless mouse tracking is switched on, so
    // this handles drags.
    askForTime(event->pos().x());
}

} // namespace zvm
