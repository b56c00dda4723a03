/*
 * Paints one sampled curve between two labelled axes and turns mouse positions back into marker
 * values. paintProfile asks layOut how much room titles and labels need, stores a value-to-pixel
 * mapping for both axes, then draws grid, area, curve and marker through them. The mouse handlers
 * go the other way through the stored domain mapping, so they work only after a paint has set
 * m_hasPlot. Replacing the translators or the samples drops that flag until the next paint.
 * sizeHint runs the same layOut without a painter.
 */
#include "terrain/analysis/AbstractProfileWidget.h"

#include "terrain/base/DomainTranslator.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// Pixels of a value far off the axis are held this far away, so that a
// stray value never overflows an int.
constexpr double kChartFarPixel = 1.0e6;

QString chartText(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

// The number of grid positions of an axis, from its rounded lower end in
// steps while not past its rounded upper end; 0 when the axis has no
// usable step or would need more than the chart's limit of lines.
int chartGridPositions(const DomainTranslator& axis)
{
    const double low = axis.minimum(true);
    const double high = axis.maximum(true);
    const double step = axis.step();
    if (!std::isfinite(low) || !std::isfinite(high) || !std::isfinite(step) || step <= 0.0 || high < low)
        return 0;
    const double steps = (high - low) / step;
    // Tested before the cast below, so that a huge quotient cannot overflow the int.
    if (!(steps < AbstractProfileWidget::kMaxGridLines))
        return 0;
    // Both ends count: 0 to 1000 in steps of 250 is 4 steps and 5 positions; 0 to 1100 is 4.4
    // steps and still 5.
    return int(steps) + 1;
}

// Every k-th line is labelled so that labels keep `room` pixels apart when
// the n lines share `span` pixels; only the first when they have no pixel
// each.
int chartLabelEvery(int room, int span, int n)
{
    // The result is at least 1 on every path, because paintProfile takes a remainder by it.
    if (n <= 0)
        return 1;
    const int spacing = span / n;
    if (spacing <= 0)
        return n;
    // Rounded up to keep the full room: 20 lines on 400 pixels are 20 apart, so a room of 45 gives
    // 2.25 and every 3rd line is labelled.
    return std::max(1, int(std::ceil(double(room) / double(spacing))));
}

// Grid steps along an axis for the size hint, at most the line limit.
double chartHintSteps(const DomainTranslator& axis)
{
    const double range = double(axis.maximum(true)) - double(axis.minimum(true));
    const double step = axis.step();
    if (!std::isfinite(range) || !std::isfinite(step) || step <= 0.0 || range <= 0.0)
        return 0.0;
    // The cap bounds the size hint for a very fine step: at 30 pixels a step the plot asks for at
    // most 30000.
    return std::min(range / step, double(AbstractProfileWidget::kMaxGridLines));
}

} // namespace

// ---- AxisMapping ----

int AbstractProfileWidget::AxisMapping::toPixel(float value) const
{
    // Equal ends would divide by zero below, and a NaN or infinite value has no place on the axis.
    if (value0 == value1 || !std::isfinite(value))
        return pixel0;
    const double t = (double(value) - double(value0)) / (double(value1) - double(value0));
    // Linear between the ends and beyond them: with 0 to 2000 on pixels 300 to 100, the value 500
    // gives t = 0.25 and 0.75 * 300 + 0.25 * 100 = 250.
    const double pixel = (1.0 - t) * pixel0 + t * pixel1;
    if (!std::isfinite(pixel))
        return pixel0;
    return int(std::clamp(pixel, -kChartFarPixel, kChartFarPixel));
}

std::optional<float> AbstractProfileWidget::AxisMapping::toValue(int pixel) const
{
    const int low = std::min(pixel0, pixel1);
    const int high = std::max(pixel0, pixel1);
    // Pixels outside are refused, not clamped, so a drag that leaves the plot's width leaves the
    // marker where it was.
    if (low == high || pixel < low || pixel > high)
        return std::nullopt;
    // Also right when pixel0 is the larger end, since both differences then change sign together.
    const double t = double(pixel - pixel0) / double(pixel1 - pixel0);
    return float((1.0 - t) * double(value0) + t * double(value1));
}

// ---- layout ----

struct AbstractProfileWidget::Layout {
    // A QRect's right and bottom are its last pixels inside, hence the + 1 where paintProfile
    // computes a span.
    QRect plot;
    int fontHeight = 0;
    int valueLabelWidth = 0; // wy: the widest vertical-axis label
    int domainLabelWidth = 0; // wx: the widest horizontal-axis label
    bool valueTitle = false;
    QPoint valueTitleAt; // baseline start
    bool domainTitle = false;
    QPoint domainTitleAt;
};

// Works by shrinking its own copy of the rectangle, so the order matters: each title position is
// taken from the edges as they stand before that title's row is cut off. It only measures;
// paintProfile draws the titles at the positions returned. Both translators must be set.
AbstractProfileWidget::Layout AbstractProfileWidget::layOut(QRect r, QPainter* painter) const
{
    const QFontMetrics metrics = painter ? painter->fontMetrics() : fontMetrics();
    Layout layout;
    const int fh = metrics.height();
    layout.fontHeight = fh;
    const int wy = metrics.horizontalAdvance(chartText(m_valueTranslator->toString(m_valueTranslator->maximum(true))));
    const int wx
        = metrics.horizontalAdvance(chartText(m_domainTranslator->toString(m_domainTranslator->maximum(true))));
    layout.valueLabelWidth = wy;
    layout.domainLabelWidth = wx;

    const std::string valueTitle = m_valueTranslator->label();
    if (!valueTitle.empty()) {
        layout.valueTitle = true;
        layout.valueTitleAt = QPoint(r.left(), r.top() + fh);
        r.setTop(r.top() + fh + m_labelGapV);
    }
    const std::string domainTitle = m_domainTranslator->label();
    if (!domainTitle.empty()) {
        const int w = metrics.horizontalAdvance(chartText(domainTitle));
        layout.domainTitle = true;
        // Centres the title under the final plot, whose sides are cut only further down. With left
        // 0, right 399, gap 5, wy 30, wx 40 and w 60, the plot will span 35 to 374, and the title
        // starts at 35 + 280 / 2 = 175.
        layout.domainTitleAt
            = QPoint(r.left() + m_labelGapH + wy + (r.right() - 2 * m_labelGapH - wx / 2 - r.left() - w - wy + 1) / 2,
                r.bottom());
        r.setBottom(r.bottom() - fh - m_labelGapV);
    }
    r.setTop(r.top() + fh + m_labelGapV);
    r.setBottom(r.bottom() - fh - m_labelGapV);
    r.setLeft(r.left() + m_labelGapH + wy);
    // Domain labels are centred on their grid lines, so half a label can stand out to the right of
    // the last one.
    r.setRight(r.right() - m_labelGapH - wx / 2);
    // One more row for the marker's text, which paintProfile draws above the plot.
    if (!m_markerLabel.isEmpty())
        r.setTop(r.top() + fh);
    layout.plot = r;
    return layout;
}

// ---- the widget ----

AbstractProfileWidget::AbstractProfileWidget(QWidget* parent)
    : QWidget(parent)
{
    m_colors.fill(QColor(Qt::black));
    m_opacities.fill(0.8f);
}

AbstractProfileWidget::~AbstractProfileWidget() = default;

void AbstractProfileWidget::setTranslators(DomainTranslator* valueTranslator, DomainTranslator* domainTranslator)
{
    m_valueTranslator = valueTranslator;
    m_domainTranslator = domainTranslator;
    // The stored mappings belong to the old axes; the mouse is ignored until a paint renews them.
    m_hasPlot = false;
    updateGeometry();
    update();
}

void AbstractProfileWidget::setColor(const QColor& color, int index)
{
    if (index < 0 || index >= int(m_colors.size()))
        return;
    m_colors[std::size_t(index)] = color;
    update();
}

// An index out of range gives an invalid QColor, not one of the chart's colours.
QColor AbstractProfileWidget::color(int index) const
{
    return index >= 0 && index < int(m_colors.size()) ? m_colors[std::size_t(index)] : QColor();
}

void AbstractProfileWidget::setOpacity(float opacity, int index)
{
    if (index < 0 || index >= int(m_opacities.size()))
        return;
    m_opacities[std::size_t(index)] = opacity;
    update();
}

float AbstractProfileWidget::opacity(int index) const
{
    return index >= 0 && index < int(m_opacities.size()) ? m_opacities[std::size_t(index)] : 0.0f;
}

void AbstractProfileWidget::setMarker(float position, const QString& label)
{
    m_marker = position;
    m_markerLabel = label;
    update();
}

void AbstractProfileWidget::setSamples(std::vector<Sample> samples)
{
    m_samples = std::move(samples);
    m_hasPlot = false;
    update();
}

void AbstractProfileWidget::setMargin(int margin)
{
    m_margin = std::max(0, margin);
    // The margin is part of sizeHint, so the parent layout has to ask again; the label gaps do the
    // same.
    updateGeometry();
    update();
}

void AbstractProfileWidget::setMarkerPenWidth(int width)
{
    // Zero does not hide the marker: Qt draws a pen of width 0 one pixel wide.
    m_markerPenWidth = std::max(0, width);
    update();
}

void AbstractProfileWidget::setLabelGapH(int gap)
{
    m_labelGapH = std::max(0, gap);
    updateGeometry();
    update();
}

void AbstractProfileWidget::setLabelGapV(int gap)
{
    m_labelGapV = std::max(0, gap);
    updateGeometry();
    update();
}

void AbstractProfileWidget::paintProfile(QPainter* painter, QRect rect)
{
    // Cleared first, so that every early return below leaves the mouse without effect.
    m_hasPlot = false;
    if (!painter || !painter->isActive() || !m_valueTranslator || !m_domainTranslator || m_samples.empty())
        return;
    const DomainTranslator& values = *m_valueTranslator;
    const DomainTranslator& domain = *m_domainTranslator;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    rect.adjust(m_margin, m_margin, -m_margin, -m_margin);
    const Layout layout = layOut(rect, painter);
    const QRect& r = layout.plot;
    // A plot needs pixels both ways for its axes to map anything.
    if (r.left() >= r.right() || r.top() >= r.bottom()) {
        // Each way out after save() needs its restore(), or the caller's painter keeps the changed
        // state.
        painter->restore();
        return;
    }
    const int fh = layout.fontHeight;
    const int wy = layout.valueLabelWidth;

    painter->setOpacity(m_opacities[LabelOpacity]);
    painter->setPen(m_colors[VerticalGridColor]);
    if (layout.valueTitle)
        painter->drawText(layout.valueTitleAt, chartText(values.label()));
    if (layout.domainTitle)
        painter->drawText(layout.domainTitleAt, chartText(domain.label()));

    // Pixel rows grow downwards, so the lower end of the values maps to the bottom and the upper
    // end to the top.
    m_valueMapping = { values.minimum(true), values.maximum(true), r.bottom(), r.top() };
    m_domainMapping = { domain.minimum(true), domain.maximum(true), r.left(), r.right() };
    // From here the mouse uses these mappings, which belong to the last target painted, be it the
    // widget or an image.
    m_hasPlot = true;
    const auto x = [this](float u) { return m_domainMapping.toPixel(u); };
    const auto y = [this](float v) { return m_valueMapping.toPixel(v); };

    // Grid lines, every kx-th (ky-th) labelled.
    const int nx = chartGridPositions(domain);
    const int ny = chartGridPositions(values);
    const int kx = chartLabelEvery(m_labelGapH + layout.domainLabelWidth, r.right() - r.left() + 1, nx);
    const int ky = chartLabelEvery(fh + m_labelGapV, r.bottom() - r.top() + 1, ny);
    const QFontMetrics metrics = painter->fontMetrics();

    painter->setPen(m_colors[HorizontalGridColor]);
    for (int i = 0; i < ny; ++i) {
        // Computed from the index instead of adding the step repeatedly, so rounding errors do not
        // build up along the axis.
        const float v = values.minimum(true) + float(i) * values.step();
        painter->setOpacity(m_opacities[GridOpacity]);
        painter->drawLine(r.left(), y(v), r.right(), y(v));
        if (i % ky == 0) {
            painter->setOpacity(m_opacities[LabelOpacity]);
            painter->drawText(QPoint(r.left() - m_labelGapH - wy, y(v)), chartText(values.toString(v)));
        }
    }
    painter->setPen(m_colors[VerticalGridColor]);
    for (int i = 0; i < nx; ++i) {
        const float u = domain.minimum(true) + float(i) * domain.step();
        painter->setOpacity(m_opacities[GridOpacity]);
        painter->drawLine(x(u), r.bottom(), x(u), r.top());
        if (i % kx == 0) {
            painter->setOpacity(m_opacities[LabelOpacity]);
            const QString label = chartText(domain.toString(u));
            painter->drawText(
                QPoint(x(u) - metrics.horizontalAdvance(label) / 2, r.bottom() + m_labelGapH + fh), label);
        }
    }

    // The area under the curve, down to the axis' lower end.
    QLinearGradient gradient(r.left(), r.bottom(), r.left(), y(values.maximum(true)));
    // The gradient spans the whole value axis, not the curve's own height, so a low curve shows
    // only the lower part of the blend.
    gradient.setColorAt(0.0, m_colors[GradientBottomColor]);
    gradient.setColorAt(1.0, m_colors[GradientTopColor]);
    const int base = y(values.minimum(true));
    QPainterPath area;
    // The outline starts on the base line below the first sample, follows the curve and drops back
    // to the base below the last one.
    area.moveTo(x(m_samples.front().first), base);
    for (const Sample& s : m_samples)
        area.lineTo(x(s.first), y(s.second));
    area.lineTo(x(m_samples.back().first), base);
    area.closeSubpath();
    painter->setOpacity(m_opacities[AreaOpacity]);
    painter->fillPath(area, gradient);

    // The curve.
    painter->setOpacity(m_opacities[CurveOpacity]);
    painter->setPen(m_colors[CurveColor]);
    // Starts at the second sample, so a single sample draws no line.
    for (std::size_t i = 1; i < m_samples.size(); ++i)
        painter->drawLine(
            x(m_samples[i - 1].first), y(m_samples[i - 1].second), x(m_samples[i].first), y(m_samples[i].second));

    // The marker, only within the data.
    if (domain.minimum(false) <= m_marker && m_marker <= domain.maximum(false)) {
        painter->setOpacity(m_opacities[MarkerOpacity]);
        painter->setPen(QPen(m_colors[MarkerColor], m_markerPenWidth, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        const int at = x(m_marker);
        painter->drawLine(at, r.bottom(), at, r.top());
        // Centred on the marker, in the row that layOut reserved for a non-empty label.
        if (!m_markerLabel.isEmpty())
            painter->drawText(QPoint(at - metrics.horizontalAdvance(m_markerLabel) / 2, r.top() - fh), m_markerLabel);
    }
    painter->restore();
}

QSize AbstractProfileWidget::sizeHint() const
{
    if (!m_valueTranslator || !m_domainTranslator)
        return QSize(0, 0);
    // Any rectangle large enough will do: only the difference between it and the plot is used,
    // which is the space taken by titles, labels and gaps.
    const QRect whole = QRect(0, 0, 9999, 9999).adjusted(m_margin, m_margin, -m_margin, -m_margin);
    const QRect plot = layOut(whole, nullptr).plot;
    // For 4 steps, wy 30, wx 40, gap 5 and no margin this is 120 + (30 + 5 + 5 + 20) = 180.
    const int width
        = int(std::ceil(30.0 * chartHintSteps(*m_domainTranslator))) + (whole.width() - plot.width()) + 2 * m_margin;
    const int height
        = int(std::ceil(30.0 * chartHintSteps(*m_valueTranslator))) + (whole.height() - plot.height()) + 2 * m_margin;
    return QSize(width, height);
}

void AbstractProfileWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintProfile(&painter, contentsRect());
}

void AbstractProfileWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        moveMarkerTo(event->pos().x());
}

void AbstractProfileWidget::mouseMoveEvent(QMouseEvent* event)
{
    // Without mouse tracking only drags arrive here.
    moveMarkerTo(event->pos().x());
}

void AbstractProfileWidget::moveMarkerTo(int pixel)
{
    if (!m_hasPlot || !m_domainTranslator)
        return;
    const std::optional<float> value = m_domainMapping.toValue(pixel);
    if (!value)
        return;
    // Stored before the signal, so a slot that reads marker() already sees the new position.
    m_marker = *value;
    // With data from 0.3 to 7.6 on an axis rounded to 0 to 8, a press at 7.8 is stored but neither
    // reported nor drawn.
    if (m_domainTranslator->minimum(false) <= *value && *value <= m_domainTranslator->maximum(false))
        Q_EMIT markerPositionChanged(*value);
    update();
}
