#include "terrain/analysis/HeightProfileWidget.h"

#include "terrain/base/tools/ToolRegistry.h"
#include "terrain/widget/HeightProfileData.h"
#include "terrain/widget/HeightProfileModel.h"
#include "terrain/widget/tools/ChainedTool.h"
#include "terrain/widget/tools/PathTool.h"

#include "config/IniParameter.h"
#include "foundation/Log.h"
#include "shapelib/SHPObjectGeometryPort.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QEvent>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

using ini_parameters::IniParameter;

const IniParameter<int> chart_roundingStepKey("HEIGHTPROFILE_ROUNDING_STEP", 20);
const IniParameter<int> chart_minIsoPixelsXKey("HEIGHTPROFILE_MIN_ISO_PIXEL_DISTANCE_X", 40);
const IniParameter<int> chart_minIsoPixelsYKey("HEIGHTPROFILE_MIN_ISO_PIXEL_DISTANCE_Y", 40);
const IniParameter<int> chart_tickWidthKey("HEIGHTPROFILE_TICK_WIDTH", 5);
const IniParameter<int> chart_arrowTipSizeKey("HEIGHTPROFILE_ARROW_TIP_SIZE", 2);
const IniParameter<std::string> chart_isolineColorKey("HEIGHTPROFILE_ISOLINE_COLOR", "#000000");
const IniParameter<std::string> chart_markerColorKey("HEIGHTPROFILE_CURRENT_PATH_MARKER_COLOR", "crimson");
const IniParameter<int> chart_marginKey("HEIGHTPROFILE_MARGIN", 2);
const IniParameter<float> chart_isolineOpacityKey("HEIGHTPROFILE_ISOLINE_OPACITY", 0.2f);
const IniParameter<std::string> chart_gradientColor1Key("HEIGHTPROFILE_GRADIENT_COLOR1", "#237D00");
const IniParameter<std::string> chart_gradientColor2Key("HEIGHTPROFILE_GRADIENT_COLOR2", "#9E6800");
const IniParameter<float> chart_polylineSizeKey("HEIGHTPROFILE_POLYLINE_SIZE", 5.0f);
const IniParameter<bool> chart_groundLengthLabelKey("HEIGHTPROFILE_GROUNDLENGTH_LABEL", false);
const IniParameter<bool> chart_steepestSectionsKey("HEIGHTPROFILE_MAX_ASCENT_DESCENT_MARKER", false);
const IniParameter<bool> chart_positionMarkerKey("HEIGHTPROFILE_SHOW_CURRENT_POSITION_MARKER", false);

// A setting, or its default (logged) when its value does not read.
template <class T>
T chartSetting(const IniParameter<T>& key, const T& fallback)
{
    try {
        return key.get();
    } catch (const std::runtime_error& error) {
        logging::warning(logging::Important) << "Height profile: " << error.what() << "; the default is used";
        return fallback;
    }
}

QColor chartColourSetting(const IniParameter<std::string>& key, const char* fallback)
{
    const QColor colour(QString::fromStdString(chartSetting(key, std::string(fallback))));
    if (colour.isValid())
        return colour;
    logging::warning(logging::Important) << "Height profile: the colour \"" << chartSetting(key, std::string(fallback))
                                         << "\" is not known; " << fallback << " is used";
    return QColor(QString::fromLatin1(fallback));
}


const char* const kProfileStatistics = QT_TRANSLATE_NOOP("HeightProfileWidget",
    "<table><tr> <td> Ausgangspunkt:</td> <td>%1 m</td></tr><tr> <td>Höchster Punkt:</td> <td>%2 m</td></tr><tr> "
    "<td>Aufstieg gesamt:</td> <td>%3 m</td></tr><tr> <td>Abstieg gesamt:</td> <td>%4 m</td></tr><tr> "
    "<td>Horizontaldistanz:</td> <td>%5 m</td></tr><tr> <td>Schrägdistanz:</td> <td>%6</td></tr></table><br><br>Tipp: "
    "Mit einem Rechtsklick öffnen Sie ein Kontextmenü, in dem Sie einen Faktor für die Überhöhung des Höhenprofils "
    "auswählen können.");

// Truncation toward zero of a finite pixel value; far-off values are held
// within a range that painting survives.
int chartPixel(double value)
{
    if (!std::isfinite(value))
        return 0;
    return int(std::max(-1.0e6, std::min(1.0e6, value)));
}

// The number of points the path tool of the measuring tool holds; -1 when
// there is no such tool.
int measuringToolPointCount()
{
    auto* chain = dynamic_cast<tools::ChainedTool*>(tools::ToolRegistry::instance().find(tools::MeasureTool::toolTitle()));
    if (!chain)
        return -1;
    tools::Tool* step = chain->runningTool();
    if (!step && !chain->tools().empty())
        step = chain->tools().front();
    auto* path = dynamic_cast<tools::PathTool*>(step);
    return path ? int(path->points.size()) : -1;
}

} // namespace

HeightProfileWidget::HeightProfileWidget(QWidget* parent)
    : QFrame(parent)
    , m_ownerPanel(parent)
{
    construct();
}

HeightProfileWidget::HeightProfileWidget(QWidget* ownerPanel, QWidget* parent)
    : QFrame(parent)
    , m_ownerPanel(ownerPanel)
{
    construct();
}

HeightProfileWidget::~HeightProfileWidget() = default;

HeightProfileModel* HeightProfileWidget::model() const { return m_model.data(); }

void HeightProfileWidget::construct()
{
    setObjectName(QStringLiteral("messen"));
    setMinimumHeight(150);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);

    m_roundingStep = std::max(1, chartSetting(chart_roundingStepKey, 20));
    m_minIsoPixelsX = std::max(1, chartSetting(chart_minIsoPixelsXKey, 40));
    m_minIsoPixelsY = std::max(1, chartSetting(chart_minIsoPixelsYKey, 40));
    m_tickWidth = std::max(0, chartSetting(chart_tickWidthKey, 5));
    m_arrowTipSize = std::max(0, chartSetting(chart_arrowTipSizeKey, 2));
    m_isolineColor = chartColourSetting(chart_isolineColorKey, "#000000");
    m_markerColor = chartColourSetting(chart_markerColorKey, "crimson");
    m_margin = std::max(0, chartSetting(chart_marginKey, 2));
    m_isolineOpacity = chartSetting(chart_isolineOpacityKey, 0.2f);
    m_polylineSize = std::max(0.0f, chartSetting(chart_polylineSizeKey, 5.0f));
    m_gradientColors[0] = chartColourSetting(chart_gradientColor1Key, "#237D00");
    m_gradientColors[1] = chartColourSetting(chart_gradientColor2Key, "#9E6800");

    setVisible(false);

    m_contextMenu = new QMenu(this);
    m_exaggerationGroup = new QActionGroup(this);
    m_exaggerationGroup->setExclusive(true);
    const float factors[4] = { 1.0f, 2.0f, 3.0f, -1.0f };
    for (int i = 0; i < 4; ++i) {
        m_exaggerationActions[i] = new QAction(m_exaggerationGroup);
        m_exaggerationActions[i]->setCheckable(true);
        m_exaggerationActions[i]->setData(factors[i]);
    }
    m_exaggerationActions[0]->setChecked(true);
    m_contextMenu->addActions(m_exaggerationGroup->actions());
    connect(m_exaggerationGroup, &QActionGroup::triggered, this, &HeightProfileWidget::contextMenuExaggerationSelected);
    retranslateActions();
    setExaggeration(-1.0f);
}

void HeightProfileWidget::retranslateActions()
{
    m_exaggerationActions[0]->setText(tr("Maßstabsgetreu"));
    m_exaggerationActions[1]->setText(tr("2-fach überhöhen"));
    m_exaggerationActions[2]->setText(tr("3-fach überhöhen"));
    m_exaggerationActions[3]->setText(tr("Automatische Überhöhung"));
}

// The port is only trusted while the model that announced it lives.
bool HeightProfileWidget::hasPath() const { return m_model && m_pathPort && m_pathPort->getNumPoints() >= 2; }

float HeightProfileWidget::groundLength() const
{
    return m_model ? m_model->getLength(HeightProfileModel::GroundDistance) : -1.0f;
}

QRect HeightProfileWidget::drawingArea() const
{
    return contentsRect().adjusted(m_margin, m_margin, -m_margin, -m_margin);
}

void HeightProfileWidget::setModel(HeightProfileModel* model)
{
    if (m_model) {
        disconnect(m_model, &HeightProfileModel::currentPathPositionChanged, this,
            &HeightProfileWidget::currentPathPositionChanged);
        disconnect(m_model, &HeightProfileModel::pathUpdate, this, &HeightProfileWidget::pathUpdate);
    }
    m_model = model;
    if (m_model) {
        connect(m_model, &HeightProfileModel::currentPathPositionChanged, this,
            &HeightProfileWidget::currentPathPositionChanged);
        connect(m_model, &HeightProfileModel::pathUpdate, this, &HeightProfileWidget::pathUpdate);
        HeightProfileData* profile = m_model->currentProfile();
        pathUpdate(m_model->getGeometryPort(), profile ? profile->shapefile() : nullptr, m_model->getPathName(),
            profile ? double(profile->lengthAttribute()) : 0.0);
    }
    Q_EMIT modelChanged();
}

void HeightProfileWidget::setShowGroundLengthTitle(bool show)
{
    m_showGroundLengthTitle = show;
    m_cacheValid = false;
    update();
}

void HeightProfileWidget::setShowStartEndLine(bool show)
{
    m_showStartEndLine = show;
    m_cacheValid = false;
    update();
}

void HeightProfileWidget::setBlank(bool blank)
{
    m_blank = blank;
    m_cacheValid = false;
    update();
}

void HeightProfileWidget::setExaggeration(float exaggeration)
{
    for (QAction* action : m_exaggerationActions)
        if (std::fabs(action->data().toFloat() - exaggeration) < 0.01f)
            action->setChecked(true);
    m_exaggeration = exaggeration;
    m_cacheValid = false;
    requestVisibility();
    updateGeometry();
    update();
}

void HeightProfileWidget::contextMenuExaggerationSelected(QAction* action)
{
    if (action)
        setExaggeration(action->data().toFloat());
}

void HeightProfileWidget::requestVisibility()
{
    m_cacheValid = false;
    if (hasPath()) {
        if (!isVisible())
            Q_EMIT autoHidden(m_visibilityPreference);
    } else if (m_autoHide) {
        Q_EMIT autoHidden(false);
    }
    updateGeometry();
    update();
}

void HeightProfileWidget::setVisible(bool visible)
{
    if (!m_visibilityPreference && visible)
        return;
    QFrame::setVisible(visible);
    Q_EMIT Shown();
}

void HeightProfileWidget::saveVisibilityInformation(bool visible)
{
    m_visibilityPreference = visible;
    QFrame::setVisible(visible && m_pathPort);
    if (QWidget* parent = parentWidget())
        parent->setVisible(m_visibilityPreference && m_pathPort);
    m_cacheValid = false;
    updateGeometry();
}

void HeightProfileWidget::pathUpdate(
    shp::SHPObjectGeometryPort* line_string, shp::SHPShapefile* shapefile, std::wstring name, double length)
{
    m_shapefile = shapefile;
    m_pathName = std::move(name);
    m_pathPort = line_string;
    m_marker = -1.0f;
    requestVisibility();
    m_lengthAttribute = length;
    if (m_model && m_pathPort)
        updateStatistics();
    Q_EMIT modelChanged();
}

void HeightProfileWidget::updateStatistics()
{
    HeightProfileData* profile = m_model->currentProfile();
    const float first = profile && !profile->heights().empty() ? profile->heights().front() : 0.0f;
    auto whole = [](double value) { return QString::number(int(value + 0.5)); };
    const QString slope = measuringToolPointCount() == 2 ? whole(m_model->getStraightDistance()) + QStringLiteral(" m")
                                                    : QStringLiteral("n.a.");
    setToolTip(tr(kProfileStatistics)
                   .arg(whole(first), whole(m_model->getMaxHeight()), whole(m_model->getAscent()),
                       whole(m_model->getDescent()), whole(m_model->getPathLength()), slope));
}

void HeightProfileWidget::currentPathPositionChanged(double newPathPosition)
{
    if (newPathPosition < 0.0) {
        m_marker = -1.0f;
        update();
        return;
    }
    setMouseTracking(true);
    m_marker = float(newPathPosition);
    m_markerHeight = m_model ? double(m_model->heightAt(m_marker, HeightProfileModel::GroundDistance)) : 0.0;
    update();
    if (m_model && chartSetting(chart_positionMarkerKey, false))
        Q_EMIT setPOI(m_model->geodeticAt(m_marker), m_positionFromMouse);
    m_positionFromMouse = false;
}

// ---- sizes ----

void HeightProfileWidget::roundedHeightRange(double minHeight, double maxHeight, int roundingStep, int& low, int& high)
{
    if (!std::isfinite(minHeight) || !std::isfinite(maxHeight) || minHeight > maxHeight) {
        low = high = 0;
        return;
    }
    const double step = std::max(1, roundingStep);
    if (maxHeight - minHeight > 20.0) {
        low = int(std::floor(minHeight / step) * step);
        high = int(std::ceil(maxHeight / step) * step);
    } else {
        low = int(std::floor(minHeight));
        high = int(std::ceil(maxHeight));
    }
}

int HeightProfileWidget::heightForWidth(int width) const
{
    const QFontMetrics fm = fontMetrics();
    const int lw = fm.horizontalAdvance(QStringLiteral("1234m "));
    int lo = 0, hi = 0;
    const HeightProfileData* profile = m_model ? m_model->currentProfile() : nullptr;
    if (profile)
        roundedHeightRange(m_model->getMinHeight(), m_model->getMaxHeight(), m_roundingStep, lo, hi);
    const double pw = width - 2 * (lw + m_arrowTipSize) - m_tickWidth - 2;
    const double length = m_model ? double(m_model->getLength(HeightProfileModel::GroundDistance)) : -1.0;
    int ph = 25;
    if (m_exaggeration >= 0.0f && hasPath() && length > 0.0)
        ph = chartPixel(pw / length * (hi - lo) * double(m_exaggeration));
    int result = int(2 * frameWidth() + 3 * fm.height() + m_tickWidth + 4 + m_polylineSize / 2 + 2 * m_margin + ph);
    if (m_visibilityPreference)
        result += fm.height();
    return std::min(result, width);
}

QSize HeightProfileWidget::sizeHint() const
{
    if (hasPath())
        return QSize(400, heightForWidth(400));
    return QSize(200, 160);
}

QSize HeightProfileWidget::minimumSizeHint() const
{
    if (hasPath() && parentWidget() && parentWidget()->isVisible())
        return QSize(0, heightForWidth(parentWidget()->width()));
    return QSize(200, 160);
}

// ---- painting ----

int HeightProfileWidget::markerPixel(float groundDistance) const
{
    const double total = m_model ? double(m_model->getLength(HeightProfileModel::GroundDistance)) : -1.0;
    // No samples, or a path of no length: no place for a marker.
    if (!(total > 0.0) || m_plot[2] <= m_plot[0])
        return -1;
    const int p = chartPixel((m_plot[2] - m_plot[0] - 1) * double(groundDistance) / total + 0.5) + m_plot[0] + 1;
    return std::max(m_plot[0] + 1, std::min(p, m_plot[2]));
}

QImage HeightProfileWidget::renderImage(int width, int height)
{
    if (width < 0)
        width = this->width();
    if (height < 0)
        height = heightForWidth(width);
    width = std::max(1, width);
    height = std::max(1, height);
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font());
    drawChart(painter, QRect(0, 0, width, height));
    return image;
}

void HeightProfileWidget::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect area = drawingArea();
    if (!hasPath() || area.width() <= 0 || area.height() <= 0) {
        painter.fillRect(area, Qt::white);
        return;
    }
    if (!m_cacheValid || m_cachedChart.size() != area.size()) {
        m_cacheValid = true;
        m_cachedChart = renderImage(area.width(), area.height());
    }
    painter.drawImage(area.topLeft(), m_cachedChart);
    const int at = m_marker >= 0.0f ? markerPixel(m_marker) : -1;
    if (at < 0)
        return;
    const int x = area.left() + at;
    QPen pen(m_markerColor, 1);
    pen.setCosmetic(true);
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::BevelJoin);
    painter.setPen(pen);
    painter.drawLine(x, area.top() + m_plot[3] - 1, x, area.top() + m_plot[1]);
    if (m_visibilityPreference) {
        const QString number = QString::number(qRound(m_markerHeight));
        const QString text = number + QStringLiteral("m");
        const int left = std::max(x - painter.fontMetrics().horizontalAdvance(number) / 2, area.left() + m_plot[0] + 5);
        painter.drawText(left, area.top() + m_plot[1] - 2, text);
    }
}

float HeightProfileWidget::niceStep(float pixelsPerMetre, int minPixels)
{
    if (!(pixelsPerMetre > 0.0f) || !std::isfinite(pixelsPerMetre))
        return 1.0f;
    if (pixelsPerMetre > float(minPixels))
        return 1.0f;
    float step = 1.0f;
    // 1, 2, 5, 10, 20, 50, ...; bounded for the tiniest scales.
    for (int i = 0; i < 200 && !(step * pixelsPerMetre > float(minPixels)); ++i) {
        float digit = std::round(step);
        while (digit >= 10.0f)
            digit /= 10.0f;
        const int leading = int(digit);
        step *= (leading == 1 || leading == 5) ? 2.0f : 2.5f;
    }
    return step;
}

QString HeightProfileWidget::lengthText(double metres)
{
    if (metres > 999.0)
        return QStringLiteral("%L1km").arg(metres / 1000.0, 0, 'f', 2);
    return QStringLiteral("%1m").arg(qRound64(metres));
}

namespace {

// What the chart is drawn with: the widget's settings and the path's title.
struct ChartStyle {
    int tickWidth = 5;
    int arrowTipSize = 2;
    bool roomForPreference = true; // a line above the plot for the preference box
    int roundingStep = 20;
    float exaggeration = -1.0f; // below 0: the heights fill the plot
    float polylineSize = 5.0f;
    int minIsoPixelsX = 40, minIsoPixelsY = 40;
    QString title; // the path's name
    double lengthAttribute = 0.0; // the layer's own length of the line; 0: none
    QColor gradientColors[2];
    QColor isolineColor;
    float isolineOpacity = 0.2f;
    QColor markerColor;
    bool groundLengthTitle = true;
};

// Where the chart's parts go and the scales from metres to pixels, worked
// out for one rectangle.
struct ChartFrame {
    QRect r; // the whole chart
    QFontMetrics fm;
    int fh = 0, fa = 0; // the font's height and ascent
    QString heightTitle;
    int left = 0, top = 0, right = 0, bottom = 0; // the plot
    int labelRight = 0; // the right edge of the height labels
    int bandTop = 0, bandBottom = 0; // where the height labels may go
    double minH = 0.0, maxH = 0.0, midH = 0.0; // the profile's heights
    double G = 1.0; // the length along the ground (1 for a profile without length)
    double S = 0.0; // the length with the ups and downs
    double xScale = 0.0, yScale = 0.0; // pixels a metre
    int lo = 0, hi = 0; // the rounded height range of the labels
    int cy = 0; // the row of mid-height
    double ystep = 0.0, xstep = 0.0; // the grid's steps in metres
    double hB = 0.0; // the height at the plot's bottom edge
    double first = 0.0, last = 0.0; // the lowest and highest height line
    int verticalLines = 0;

    explicit ChartFrame(const QFontMetrics& metrics)
        : fm(metrics)
    {
    }
    int yOf(double h) const { return chartPixel(cy + (midH - h) * yScale); }
};

// The plot's edges within r; false when no plot fits (the edges are set
// all the same).
bool layOutPlot(ChartFrame& f, const QRect& r, const ChartStyle& style)
{
    f.r = r;
    f.fh = f.fm.height();
    f.fa = f.fm.ascent();
    f.heightTitle = HeightProfileWidget::tr("Höhe ");
    const int lw = std::max(f.fm.horizontalAdvance(f.heightTitle), f.fm.horizontalAdvance(QStringLiteral("12345m ")));
    const int extra = style.roomForPreference ? f.fh : 0;
    f.left = r.left() + style.tickWidth + lw;
    f.top = r.top() + 2 * f.fh + style.tickWidth + extra;
    f.right = r.right() - 2 * style.arrowTipSize - lw - 1;
    f.bottom = r.bottom() - 2 * f.fh - 5;
    if (f.right <= f.left || f.bottom <= f.top)
        return false;
    f.labelRight = f.left - style.tickWidth - 1;
    f.bandTop = f.top - f.fh / 2 - 1;
    f.bandBottom = f.bottom + f.fh / 2 + 1;
    return true;
}

// The scales and the grid's steps. A profile without length (one sample,
// or all vertices in one place) is drawn as if it were one metre long: a
// level chart.
void scaleChart(ChartFrame& f, HeightProfileModel& model, const ChartStyle& style)
{
    f.minH = model.getMinHeight();
    f.maxH = model.getMaxHeight();
    const double measured = double(model.getLength(HeightProfileModel::GroundDistance));
    f.G = measured > 0.0 ? measured : 1.0;
    f.S = std::max(0.0, double(model.getLength(HeightProfileModel::SurfaceDistance)));
    f.xScale = (f.right - f.left + 1) / f.G;
    HeightProfileWidget::roundedHeightRange(f.minH, f.maxH, style.roundingStep, f.lo, f.hi);
    f.yScale = style.exaggeration >= 0.0f
        ? double(style.exaggeration) * f.xScale
        : ((f.bottom - f.top + 1) - style.polylineSize / 2.0) / double(f.hi - f.lo + 2);
    if (!std::isfinite(f.yScale) || f.yScale < 1e-4)
        f.yScale = 1e-4;
    f.midH = (f.minH + f.maxH) / 2.0;
    f.cy = (f.top + f.bottom) / 2;

    f.ystep = HeightProfileWidget::niceStep(float(std::max(f.yScale, 0.0001)), style.minIsoPixelsY);
    f.hB = (f.bottom - f.cy) / -f.yScale + f.midH;
    const double hT = (f.bottom - f.top + 1) / f.yScale + f.hB;
    f.first = std::ceil((f.hB + f.ystep / 4.0) / f.ystep) * f.ystep;
    f.last = std::floor(hT / f.ystep) * f.ystep;
    f.xstep = f.xScale < 0.0 ? 10.0 : HeightProfileWidget::niceStep(float(f.xScale), style.minIsoPixelsX);
    f.verticalLines = int(std::min(10000.0, std::ceil(f.S / f.xstep)));
}

// The lowest and highest rounded heights left of the plot, ticked where
// they lie within it, pushed apart where their boxes would overlap.
void drawHeightLabels(QPainter& painter, const ChartFrame& f, const ChartStyle& style)
{
    struct Label {
        int value;
        int y;
        bool ticked;
        QRect box;
    };
    Label labels[2] = { { f.lo, f.yOf(f.lo), false, QRect() }, { f.hi, f.yOf(f.hi), false, QRect() } };
    painter.setPen(Qt::black);
    for (Label& label : labels) {
        label.ticked = f.top <= label.y && label.y <= f.bottom;
        if (label.ticked)
            painter.drawLine(f.left - style.tickWidth - 1, label.y, f.left - 1, label.y);
        label.box = QRect(f.r.left(), label.y - f.fa / 2, f.labelRight - f.r.left() + 1, f.fa);
        if (label.box.top() < f.bandTop)
            label.box.moveTop(f.bandTop);
        if (label.box.bottom() > f.bandBottom)
            label.box.moveBottom(f.bandBottom);
    }
    QRect& low = labels[0].box;
    QRect& high = labels[1].box;
    if (low.intersects(high)) {
        const int d = high.bottom() - low.top();
        const bool lowMovable = low.bottom() < f.bandBottom;
        const bool highMovable = high.top() > f.bandTop;
        if (lowMovable && highMovable) {
            low.translate(0, d / 2);
            high.translate(0, -d / 2);
        } else if (lowMovable) {
            low.translate(0, d);
        } else {
            high.translate(0, -d);
        }
    }
    for (const Label& label : labels)
        if (label.ticked)
            painter.drawText(label.box, Qt::AlignRight | Qt::AlignTop, QStringLiteral("%1m ").arg(label.value));
}

// The path's name over its length: the layer's own length of the line,
// else the length along the ground with its ups and downs (the measuring
// window's horizontal distance leaves them out).
void drawTitle(QPainter& painter, const ChartFrame& f, const ChartStyle& style)
{
    const double titleLength = style.lengthAttribute != 0.0 ? style.lengthAttribute : double(qRound64(f.S));
    painter.drawText(QRect(QPoint(f.r.left(), f.r.top()), QPoint(f.r.right(), f.r.top() + 2 * f.fh - 1)),
        Qt::AlignCenter,
        style.title + QStringLiteral("\n")
            + (style.lengthAttribute != 0.0 ? HeightProfileWidget::tr("Länge: ")
                                            : HeightProfileWidget::tr("Länge im Gelände: "))
            + HeightProfileWidget::lengthText(titleLength));
}

// The profile's points in the plot (origin at its left edge, mid-height):
// samples closer than 3 pixels to the one that starts a point are averaged
// into it; startedFrom holds each point's first sample. The last point lies
// at the plot's end.
QPolygon curvePoints(const ChartFrame& f, const std::vector<float>& heights, const std::vector<float>& distances,
    std::size_t samples, std::vector<std::size_t>& startedFrom)
{
    auto pointOf = [&](std::size_t i) {
        return QPoint(
            chartPixel(double(distances[i]) * f.xScale), chartPixel((f.midH - double(heights[i])) * f.yScale));
    };
    QPolygon curve;
    curve << pointOf(0);
    startedFrom.push_back(0);
    for (std::size_t i = 1; i < samples;) {
        const QPoint own = pointOf(i);
        double sx = own.x(), sy = own.y();
        std::size_t j = i + 1;
        for (; j < samples; ++j) {
            const QPoint next = pointOf(j);
            if (next.x() - own.x() >= 3)
                break;
            sx += next.x();
            sy += next.y();
        }
        const double n = double(j - i);
        curve << QPoint(chartPixel(sx / n + 0.5), chartPixel(sy / n + 0.5));
        startedFrom.push_back(i);
        i = j;
    }
    curve.last().setX(chartPixel(f.G * f.xScale));
    return curve;
}

// The area below the curve in the gradient, then the curve (a level line
// across the plot for one sample); the curve's pen.
QPen drawCurve(QPainter& painter, const ChartFrame& f, const ChartStyle& style, QPolygon& curve)
{
    const int endX = chartPixel(f.G * f.xScale);
    const int bottomY = f.bottom - f.cy;
    QPolygon fill = curve;
    fill << QPoint(endX, bottomY) << QPoint(0, bottomY);
    QLinearGradient gradient(QPointF(0, (f.midH - f.hB) * f.yScale), QPointF(0, (f.midH - f.maxH) * f.yScale));
    gradient.setColorAt(0.0, style.gradientColors[0]);
    gradient.setColorAt(1.0, style.gradientColors[1]);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawPolygon(fill);
    painter.setBrush(Qt::NoBrush);
    if (curve.size() < 2) {
        const QPoint only = curve.first();
        curve.clear();
        curve << QPoint(0, only.y()) << QPoint(endX, only.y());
    }
    QPen curvePen(Qt::black, double(style.polylineSize));
    curvePen.setCapStyle(Qt::SquareCap);
    curvePen.setJoinStyle(Qt::BevelJoin);
    painter.setPen(curvePen);
    painter.drawPolyline(curve);
    return curvePen;
}

// The steepest climb in red and the steepest descent in yellow over the
// curve's points that the sections' samples went into.
void drawSteepestSections(QPainter& painter, const HeightProfileModel& model, const QPolygon& curve,
    const std::vector<std::size_t>& startedFrom, const QPen& curvePen)
{
    int sample[4] = { 0, 0, 0, 0 };
    model.findSteepestSections(sample[0], sample[1], sample[2], sample[3]);
    int pointIndex[4] = { 0, 0, 0, 0 };
    for (int k = 0; k < 4; ++k) {
        for (std::size_t p = 0; p < startedFrom.size(); ++p)
            if (startedFrom[p] < std::size_t(std::max(0, sample[k])))
                pointIndex[k] = int(p);
    }
    const QColor colours[2] = { QColor(255, 0, 0), QColor(255, 255, 0) };
    for (int section = 0; section < 2; ++section) {
        QPen pen = curvePen;
        pen.setColor(colours[section]);
        painter.setPen(pen);
        const int from = std::min(pointIndex[2 * section], curve.size() - 1);
        const int to = std::min(pointIndex[2 * section + 1], curve.size() - 1);
        for (int p = from; p < to; ++p)
            painter.drawLine(curve[p], curve[p + 1]);
    }
    painter.setPen(curvePen);
}

// The grid in the plot's coordinates: height lines from the first sample
// to the end, distance lines over the plot's height; the number of height
// lines.
int drawGrid(QPainter& painter, const ChartFrame& f, const ChartStyle& style, float firstDistance)
{
    const int endX = chartPixel(f.G * f.xScale);
    QPen gridPen(style.isolineColor);
    painter.setPen(gridPen);
    painter.setOpacity(double(style.isolineOpacity));
    painter.setRenderHint(QPainter::Antialiasing, false);
    int horizontalLines = 0;
    for (double v = f.first; v <= f.last && horizontalLines < 10000; v += f.ystep, ++horizontalLines) {
        const int y = chartPixel((f.midH - v) * f.yScale);
        painter.drawLine(chartPixel(double(firstDistance) * f.xScale), y, endX, y);
    }
    for (int k = 0; k < f.verticalLines; ++k) {
        const int x = chartPixel(k * f.xstep * f.xScale);
        painter.drawLine(x, f.top - f.cy, x, f.bottom - f.cy);
    }
    painter.setOpacity(1.0);
    return horizontalLines;
}

// A double arrow right of the plot over one step of the height lines, with
// the step in metres.
void drawHeightStepArrow(QPainter& painter, const ChartFrame& f, const ChartStyle& style)
{
    const int tip = style.arrowTipSize;
    const int x = f.right + tip + 1;
    const int ya = f.yOf(f.first + f.ystep);
    const int yb = f.yOf(f.first);
    painter.drawLine(x, ya, x, yb);
    painter.drawLine(x, ya, x - tip, ya + tip);
    painter.drawLine(x, ya, x + tip, ya + tip);
    painter.drawLine(x, yb, x - tip, yb - tip);
    painter.drawLine(x, yb, x + tip, yb - tip);
    painter.drawText(QRect(QPoint(f.right + 2 * tip + 2, ya), QPoint(f.r.right(), yb)),
        Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral(" %1m").arg(int(f.ystep)));
}

// Black and white fields along the distance axis, one grid step long each,
// with their distances when numbers is set.
void drawDistanceRuler(QPainter& painter, const ChartFrame& f, bool numbers)
{
    const bool metres = f.G < 1000.0;
    const double unitFactor = metres ? 1.0 : 0.001;
    const QString unit = metres ? HeightProfileWidget::tr("m") : HeightProfileWidget::tr("km");
    painter.fillRect(QRect(QPoint(f.left, f.bottom), QPoint(f.right, f.bottom + 3)), Qt::black);
    const double w = f.right - f.left;
    const double p = w / (f.G / f.xstep);
    double a = 0.0;
    for (int k = 0; k < f.verticalLines; ++k) {
        const double q = std::max(0.0, std::min(p, w - a - 2.0));
        const int from = f.left + int(std::floor(a + 1.0));
        const int to = f.left + int(std::floor(a + 1.0 + q));
        if (to >= from)
            painter.fillRect(
                QRect(QPoint(from, f.bottom + 1), QPoint(to, f.bottom + 2)), k % 2 ? Qt::white : Qt::black);
        if (numbers) {
            const QString text = QString::number(k * f.xstep * unitFactor, 'g', 6) + unit;
            if (q > f.fm.horizontalAdvance(text))
                painter.drawText(from, f.bottom + 1 + f.fh, text);
        }
        a += q;
    }
}

// The distance axis (titled when numbers is set and the style asks) and
// the titled height axis, each with its arrow.
void drawAxes(QPainter& painter, const ChartFrame& f, const ChartStyle& style, bool numbers)
{
    const int tick = style.tickWidth;
    const int tip = style.arrowTipSize;
    painter.drawLine(f.left, f.bottom, f.right + tick, f.bottom);
    painter.drawLine(f.right + tick, f.bottom, f.right + tick - tip, f.bottom - tip);
    painter.drawLine(f.right + tick, f.bottom, f.right + tick - tip, f.bottom + tip);
    if (numbers && style.groundLengthTitle)
        painter.drawText(QRect(QPoint(f.left, f.bottom + f.fh + 5), QPoint(f.r.right(), f.r.bottom())), Qt::AlignCenter,
            HeightProfileWidget::tr("Strecke"));

    painter.drawLine(f.left, f.bottom, f.left, f.top - tick);
    painter.drawLine(f.left, f.top - tick, f.left - tip, f.top - tick + tip);
    painter.drawLine(f.left, f.top - tick, f.left + tip, f.top - tick + tip);
    painter.drawText(QRect(QPoint(f.r.left(), f.top - tick - f.fh), QPoint(f.labelRight, f.top - tick)),
        Qt::AlignRight | Qt::AlignVCenter, f.heightTitle);
}

// From the start's to the end's height over the lowest-to-highest range; a
// level profile has no range and its line lies level at mid-height.
void drawStartEndLine(QPainter& painter, const ChartFrame& f, const ChartStyle& style, float start, float end)
{
    painter.save();
    painter.setPen(style.markerColor);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(f.left, f.top);
    const double H = f.bottom - f.top + 1;
    const double W = f.right + 1 - f.left;
    const double range = f.maxH - f.minH;
    auto yFor = [&](double h) { return range > 0.0 ? (1.0 - (h - f.minH) / range) * H : H / 2.0; };
    const double yS = yFor(double(start));
    const double yE = yFor(double(end));
    painter.drawLine(QPointF(0, yS), QPointF(W, yE));
    painter.drawLine(QPointF(W, yS), QPointF(W, yE));
    painter.restore();
}

} // namespace

void HeightProfileWidget::drawChart(QPainter& painter, const QRect& r)
{
    HeightProfileData* profile = m_model ? m_model->currentProfile() : nullptr;
    if (!m_pathPort || !m_shapefile || !profile || profile->groundDistance().empty() || !hasPath())
        return;
    painter.fillRect(r, Qt::white);
    if (m_blank)
        return;
    const std::vector<float>& heights = profile->heights();
    const std::vector<float>& distances = profile->groundDistance();
    const std::size_t samples = std::min(heights.size(), distances.size());
    if (samples == 0)
        return;

    ChartStyle style;
    style.tickWidth = m_tickWidth;
    style.arrowTipSize = m_arrowTipSize;
    style.roomForPreference = m_visibilityPreference;
    style.roundingStep = m_roundingStep;
    style.exaggeration = m_exaggeration;
    style.polylineSize = m_polylineSize;
    style.minIsoPixelsX = m_minIsoPixelsX;
    style.minIsoPixelsY = m_minIsoPixelsY;
    style.title = QString::fromStdWString(m_pathName);
    style.lengthAttribute = m_lengthAttribute;
    style.gradientColors[0] = m_gradientColors[0];
    style.gradientColors[1] = m_gradientColors[1];
    style.isolineColor = m_isolineColor;
    style.isolineOpacity = m_isolineOpacity;
    style.markerColor = m_markerColor;
    style.groundLengthTitle = m_showGroundLengthTitle;

    ChartFrame f(painter.fontMetrics());
    const bool fits = layOutPlot(f, r, style);
    // The plot's place, for the marker and the clicks, also when none fits.
    m_plot[0] = f.left - r.left();
    m_plot[1] = f.top - r.top();
    m_plot[2] = f.right - r.left();
    m_plot[3] = f.bottom - r.top();
    if (!fits)
        return;
    scaleChart(f, *m_model, style);

    drawHeightLabels(painter, f, style);
    drawTitle(painter, f, style);

    // The curve and the grid within the plot, with mid-height at its left
    // edge as origin.
    painter.save();
    painter.setClipRect(QRect(QPoint(f.left, f.top), QPoint(f.right, f.bottom)));
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(f.left, f.cy);
    std::vector<std::size_t> startedFrom;
    QPolygon curve = curvePoints(f, heights, distances, samples, startedFrom);
    const QPen curvePen = drawCurve(painter, f, style, curve);
    if (chartSetting(chart_steepestSectionsKey, false))
        drawSteepestSections(painter, *m_model, curve, startedFrom, curvePen);
    const int horizontalLines = drawGrid(painter, f, style, distances[0]);
    painter.restore();

    painter.setPen(Qt::black);
    if (horizontalLines > 1)
        drawHeightStepArrow(painter, f, style);
    const bool numbers = chartSetting(chart_groundLengthLabelKey, false);
    drawDistanceRuler(painter, f, numbers);
    drawAxes(painter, f, style, numbers);
    if (m_showStartEndLine)
        drawStartEndLine(painter, f, style, heights.front(), heights[samples - 1]);
}

// ---- input ----

void HeightProfileWidget::positionFromMouse(int x)
{
    if (!m_model)
        return;
    const int l = drawingArea().left();
    const int span = m_plot[2] - m_plot[0] - 1;
    const float total = groundLength();
    if (span <= 0 || !(total >= 0.0f))
        return;
    x = std::max(l + m_plot[0] + 1, std::min(x, l + m_plot[2]));
    const float d = total * float(x - l - m_plot[0] - 1) / float(span);
    m_positionFromMouse = true;
    m_model->setPathPosition(d, HeightProfileModel::GroundDistance);
    // No position came back (the model took none): nothing was caused here.
    m_positionFromMouse = false;
    const float parameter
        = m_model->convertPosition(HeightProfileModel::GroundDistance, HeightProfileModel::CameraPathParameter, d);
    Q_EMIT markerPositionChanged(parameter);
    if (parameter >= 0.0f)
        m_model->moveCameraToPathPosition(parameter);
    update();
}

void HeightProfileWidget::mousePressEvent(QMouseEvent* event)
{
    const QRect area = drawingArea();
    const QRect plot = plotRect().translated(area.topLeft());
    if (event->button() == Qt::LeftButton && plot.contains(event->pos()) && hasPath() && m_shapefile) {
        positionFromMouse(event->pos().x());
        setCursor(Qt::SizeHorCursor);
    }
    QFrame::mousePressEvent(event);
}

void HeightProfileWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton && m_contextMenuEnabled)
        m_contextMenu->popup(event->globalPos());
    QFrame::mouseReleaseEvent(event);
}

void HeightProfileWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (!hasPath() || !m_shapefile) {
        setCursor(Qt::ArrowCursor);
        QFrame::mouseMoveEvent(event);
        return;
    }
    if (event->buttons() & Qt::LeftButton)
        positionFromMouse(event->pos().x());
    if (m_marker >= 0.0f) {
        const int at = markerPixel(m_marker);
        const bool onMarker = at >= 0 && std::abs(event->pos().x() - at - drawingArea().left()) < 3;
        setCursor(onMarker ? Qt::SizeHorCursor : Qt::ArrowCursor);
    }
    QFrame::mouseMoveEvent(event);
}

void HeightProfileWidget::resizeEvent(QResizeEvent* event)
{
    m_cacheValid = false;
    QFrame::resizeEvent(event);
}

void HeightProfileWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        m_cacheValid = false;
        update();
        retranslateActions();
    }
    QFrame::changeEvent(event);
}
