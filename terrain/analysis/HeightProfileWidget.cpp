/*
 * Draws the height profile of a path and turns mouse positions on it into positions along the
 * path. A model's path arrives through pathUpdate(), which stores it, asks for visibility and
 * refreshes the tooltip. paintEvent() keeps the chart as an image made by renderImage() and draws
 * only the marker afresh, so whatever changes the chart has to clear m_cacheValid. layOutChart()
 * leaves the plot's edges in m_plot, which the marker and the mouse code read, so both depend on a
 * chart laid out before. A mouse position goes to the model first and comes back as the marker
 * through currentPathPositionChanged().
 */
#include "terrain/analysis/HeightProfileWidget.h"

#include "terrain/base/CoordinateFormating.h"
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

// The numbers and colours down to the polyline size are read once, in construct(). The three
// switches at the end are asked for again at each use.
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


// Marked here and translated by tr() in updateStatistics(). The first five figures carry their
// unit in the text, directly before a tag, and updateStatistics() searches for exactly that to
// drop the unit of an unknown figure; translations have to keep it. The sixth has no unit here
// because its value may be "n.a.".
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
    // Converting NaN or a value beyond the range of int is undefined in C++, so both are dealt
    // with before the cast. 3.9 gives 3 and -3.9 gives -3.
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
    // When no step of the chain is running, its first step is asked instead.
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
    // Lets layouts ask heightForWidth(), which ties the chart's height to its width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);

    // The fallbacks repeat the defaults of the keys above, so change both together. The rounding
    // step is a divisor in roundedHeightRange() and must be at least 1; tick, arrow, margin and
    // line sizes must not be negative.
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
    // The factor stored in each action is what setExaggeration() compares with; -1 stands for
    // automatic scaling to the plot's height.
    const float factors[4] = { 1.0f, 2.0f, 3.0f, -1.0f };
    for (int i = 0; i < 4; ++i) {
        // A QAction whose parent is a QActionGroup joins that group by itself, so actions() below
        // returns all four in this order.
        m_exaggerationActions[i] = new QAction(m_exaggerationGroup);
        m_exaggerationActions[i]->setCheckable(true);
        m_exaggerationActions[i]->setData(factors[i]);
    }
    m_exaggerationActions[0]->setChecked(true);
    m_contextMenu->addActions(m_exaggerationGroup->actions());
    connect(m_exaggerationGroup, &QActionGroup::triggered, this, &HeightProfileWidget::contextMenuExaggerationSelected);
    retranslateActions();
    // Checks the automatic action, and the exclusive group unchecks the one checked above. The
    // widget therefore starts with automatic exaggeration.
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
    // The -1 without a model is turned away by positionFromMouse().
    return m_model ? m_model->getLength(HeightProfileModel::GroundDistance) : -1.0f;
}

QRect HeightProfileWidget::drawingArea() const
{
    // Relative to the widget and inside its frame. The chart image and m_plot count from this
    // rectangle's top left corner, so mouse positions have to be shifted by it.
    return contentsRect().adjusted(m_margin, m_margin, -m_margin, -m_margin);
}

void HeightProfileWidget::setModel(HeightProfileModel* model)
{
    // The old model is let go first, so that its later signals cannot change a chart that shows
    // another model.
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
        // The model may have had its path before the connection was made, so that path is taken
        // over as if it had just been announced.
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
    // A blank chart is filled white and nothing more; drawChart() leaves before the layout, so
    // m_plot keeps the edges of the chart before.
    m_blank = blank;
    m_cacheValid = false;
    update();
}

void HeightProfileWidget::setExaggeration(float exaggeration)
{
    // Keeps the menu in step when the factor is set from code. setChecked() does not emit
    // triggered(), so this does not come back through contextMenuExaggerationSelected(). A factor
    // that no action holds, such as 2.5, leaves the check mark where it was.
    for (QAction* action : m_exaggerationActions)
        if (std::fabs(action->data().toFloat() - exaggeration) < 0.01f)
            action->setChecked(true);
    m_exaggeration = exaggeration;
    m_cacheValid = false;
    requestVisibility();
    // heightForWidth() depends on the factor, so the layout has to ask again.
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
    // Does not show or hide anything itself but says through autoHidden() what is wanted. With a
    // path and a hidden widget that is the user's preference; without a path it is false, and only
    // when automatic hiding is on.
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
    // Showing is refused while the user's preference is off, and Shown() is then not emitted.
    // Hiding goes through regardless of the preference, and Shown() follows it as well.
    if (!m_visibilityPreference && visible)
        return;
    QFrame::setVisible(visible);
    Q_EMIT Shown();
}

void HeightProfileWidget::saveVisibilityInformation(bool visible)
{
    m_visibilityPreference = visible;
    // Calls the base class directly, past the preference test and the Shown() signal of
    // setVisible(). Without a path the widget and its parent stay hidden, but the preference is
    // kept for the next path.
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
    // The marker is a distance along the old path and has no meaning on the new one.
    m_marker = -1.0f;
    // Comes after m_pathPort is set, because hasPath() decides there what is asked for.
    requestVisibility();
    m_lengthAttribute = length;
    if (m_model && m_pathPort)
        updateStatistics();
    Q_EMIT modelChanged();
}

void HeightProfileWidget::updateStatistics()
{
    HeightProfileData* profile = m_model->currentProfile();
    // An empty profile reports 0 as its starting height, while a first height of NaN is passed on
    // and shown as unknown.
    const float first = profile && !profile->heights().empty() ? profile->heights().front() : 0.0f;
    // A height that is not known (and a figure made of one) is said as
    // such, as the cursor line says it: "–", without a unit.
    const QString unknown = CoordinateFormating::unknownValue();
    auto whole = [&unknown](double value) {
        return std::isfinite(value) ? QString::number(qRound64(value)) : unknown;
    };
    // The straight distance needs the height of both ends, so one unknown end makes it unknown.
    const bool endsKnown = profile && !profile->heights().empty() && std::isfinite(profile->heights().front())
        && std::isfinite(profile->heights().back());
    // A straight distance is given only when the measuring tool holds exactly two points. No tool
    // (-1), one point or three points give "n.a.".
    const QString slope = measuringToolPointCount() != 2 ? QStringLiteral("n.a.")
        : endsKnown                                       ? whole(m_model->getStraightDistance()) + QStringLiteral(" m")
                                                          : unknown;
    // One arg() call with all six strings replaces the markers in a single pass, so the text of
    // one figure cannot be taken for the marker of another.
    QString statistics = tr(kProfileStatistics)
                             .arg(whole(first), whole(m_model->getMaxHeight()), whole(m_model->getAscent()),
                                 whole(m_model->getDescent()), whole(m_model->getPathLength()), slope);
    // Turns "– m<" into "–<". The "<" of the following tag keeps the match to a unit that ends its
    // cell.
    statistics.replace(unknown + QStringLiteral(" m<"), unknown + QStringLiteral("<"));
    setToolTip(statistics);
}

void HeightProfileWidget::currentPathPositionChanged(double newPathPosition)
{
    // A negative position means there is none: the marker disappears and no waypoint is sent.
    if (newPathPosition < 0.0) {
        m_marker = -1.0f;
        update();
        return;
    }
    // With tracking on, move events also come without a pressed button, which mouseMoveEvent()
    // needs to change the cursor over the marker.
    setMouseTracking(true);
    m_marker = float(newPathPosition);
    m_markerHeight = m_model ? double(m_model->heightAt(m_marker, HeightProfileModel::GroundDistance)) : 0.0;
    update();
    // The second argument tells listeners whether the mouse on this chart caused the move;
    // positionFromMouse() sets it just before it calls the model.
    if (m_model && chartSetting(chart_positionMarkerKey, false))
        Q_EMIT setPOI(m_model->geodeticAt(m_marker), m_positionFromMouse);
    // Used up by this one move, so that a later move from elsewhere is not reported as the
    // mouse's.
    m_positionFromMouse = false;
}

// ---- sizes ----

void HeightProfileWidget::roundedHeightRange(double minHeight, double maxHeight, int roundingStep, int& low, int& high)
{
    // Unknown or reversed limits give the empty range 0 to 0, which the callers can still
    // calculate with.
    if (!std::isfinite(minHeight) || !std::isfinite(maxHeight) || minHeight > maxHeight) {
        low = high = 0;
        return;
    }
    const double step = std::max(1, roundingStep);
    // Ranges above 20 m are widened to multiples of the step: with step 20, heights from 431 to
    // 518 give 420 to 520. Smaller ranges go only to whole metres, 431.4 to 440.2 giving 431 to
    // 441, since a coarse step would flatten them.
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
    // The width left for the plot after labels, arrow tips and ticks, estimated as layOutChart()
    // divides it.
    const double pw = width - 2 * (lw + m_arrowTipSize) - m_tickWidth - 2;
    const double length = m_model ? double(m_model->getLength(HeightProfileModel::GroundDistance)) : -1.0;
    // The plot height used when it cannot follow from the path: with automatic exaggeration, or
    // without a path of some length.
    int ph = 25;
    // Pixels per metre along the ground, times the height range, times the factor. With 300 pixels
    // for 3000 m, a range of 200 m and factor 2, that is 0.1 * 200 * 2 = 40 pixels.
    if (m_exaggeration >= 0.0f && hasPath() && length > 0.0)
        ph = chartPixel(pw / length * (hi - lo) * double(m_exaggeration));
    // Adds the title lines, the ruler and the margins around the plot. The further text line below
    // is room for the marker's height, as in layOutChart().
    int result = int(2 * frameWidth() + 3 * fm.height() + m_tickWidth + 4 + m_polylineSize / 2 + 2 * m_margin + ph);
    if (m_visibilityPreference)
        result += fm.height();
    // The chart is at most as high as it is wide, which bounds steep or strongly exaggerated
    // paths.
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
    // Asks for the height that fits the parent's width, but for no width of its own, so the panel
    // can still be narrowed.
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
    // Relative to the drawing area, and the inverse of positionFromMouse(). With m_plot[0] = 60,
    // m_plot[2] = 461 and a total of 2000 m, the distance 500 m gives 400 * 500 / 2000 = 100, plus
    // 61, so pixel 161.
    const int p = chartPixel((m_plot[2] - m_plot[0] - 1) * double(groundDistance) / total + 0.5) + m_plot[0] + 1;
    return std::max(m_plot[0] + 1, std::min(p, m_plot[2]));
}

QImage HeightProfileWidget::renderImage(int width, int height)
{
    // A negative width means the widget's own, a negative height the one that fits the width. At
    // least one pixel each way is kept, because a QImage without size cannot be painted on.
    if (width < 0)
        width = this->width();
    if (height < 0)
        height = heightForWidth(width);
    width = std::max(1, width);
    height = std::max(1, height);
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    // A painter on an image does not take the widget's font by itself, and heightForWidth() has
    // measured with that font.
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
    // Marker moves come through here with a valid image and cost only a copy. The size is compared
    // as well, because the drawing area is what the image has to fill.
    if (!m_cacheValid || m_cachedChart.size() != area.size()) {
        m_cacheValid = true;
        m_cachedChart = renderImage(area.width(), area.height());
    }
    painter.drawImage(area.topLeft(), m_cachedChart);
    // Asked after the image is up to date, since rendering is what sets the m_plot that
    // markerPixel() reads.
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
        const bool known = std::isfinite(m_markerHeight);
        const QString number = known ? QString::number(qRound(m_markerHeight)) : CoordinateFormating::unknownValue();
        const QString text = known ? number + QStringLiteral("m") : number;
        // Centres the number without its "m" on the marker, but keeps it 5 pixels right of the
        // plot's left edge.
        const int left = std::max(x - painter.fontMetrics().horizontalAdvance(number) / 2, area.left() + m_plot[0] + 5);
        painter.drawText(left, area.top() + m_plot[1] - 2, text);
    }
}

float HeightProfileWidget::niceStep(float pixelsPerMetre, int minPixels)
{
    // Written with a negation so that NaN is caught too; an unusable scale gets steps of 1 m.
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
        // The leading digit picks the factor: 1 to 2 and 5 to 10 double, 2 to 5 takes 2.5. At 0.05
        // pixels per metre and a minimum of 40 pixels, 500 m gives only 25 pixels and 1000 m gives
        // 50, so the step is 1000.
        const int leading = int(digit);
        step *= (leading == 1 || leading == 5) ? 2.0f : 2.5f;
    }
    return step;
}

QString HeightProfileWidget::lengthText(double metres)
{
    // The limit is tested before rounding: 999 gives "999m", 999.4 already "1.00km". %L1 writes
    // the decimal sign of the default locale.
    if (metres > 999.0)
        return QStringLiteral("%L1km").arg(metres / 1000.0, 0, 'f', 2);
    return QStringLiteral("%1m").arg(qRound64(metres));
}

// What every step of the chart reads: the rectangle, the plot inside it,
// the scales and the grid steps.
struct HeightProfileWidget::ChartFrame {
    QRect r;
    int fh = 0; // the font's height
    int fa = 0; // its ascent
    QString heightTitle;
    // The plot's edges in the painter's coordinates, with right and bottom still inside it; m_plot
    // holds the same edges relative to r. The label band reaches about half a text line beyond the
    // plot, so labels at its edges stay whole.
    int left = 0, top = 0, right = 0, bottom = 0;
    int labelRight = 0, bandTop = 0, bandBottom = 0;
    double minH = 0.0, maxH = 0.0;
    double G = 1.0; // the ground length (1 m for a profile without length)
    double S = 0.0; // the length along the ground with its ups and downs
    double xScale = 0.0, yScale = 0.0;
    int lo = 0, hi = 0; // the labelled heights
    double midH = 0.0;
    int cy = 0; // the plot's middle row, the curve's origin
    // Heights in metres: the grid step, the height at the plot's bottom edge, and the lowest and
    // highest grid line.
    double ystep = 0.0, hB = 0.0, first = 0.0, last = 0.0;
    double xstep = 0.0;
    int verticalLines = 0;
    int endX = 0, bottomY = 0; // relative to the curve's origin

    // Pixels grow downwards, so a greater height gives a smaller y. With cy = 100, midH = 500 and
    // yScale = 0.5, a height of 600 m lies at 50.
    int yOf(double h) const { return chartPixel(cy + (midH - h) * yScale); }
};

// The curve's points and its gaps.
struct HeightProfileWidget::ChartCurve {
    // In pixels from the plot's left edge and middle row. startedFrom and breaks have one entry
    // per point and must be changed along with the points.
    QPolygon points;
    // The sample each point starts from; breaks[p]: no line from point
    // p - 1 to point p.
    std::vector<std::size_t> startedFrom;
    std::vector<bool> breaks;
    // The stretches between gaps and the left end of each one's fill.
    std::vector<QPolygon> stretches;
    // One entry per stretch, kept apart because merging samples can move a stretch's first point
    // to the right.
    std::vector<int> stretchLeft;
};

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
    // Only samples that have both a height and a distance are drawn.
    const std::size_t samples = std::min(heights.size(), distances.size());
    if (samples == 0)
        return;

    ChartFrame frame;
    if (!layOutChart(painter, r, frame))
        return;
    drawHeightLabels(painter, frame);
    drawTitle(painter, frame);

    // From here to restore() the origin is the plot's left edge at its middle row and drawing is
    // clipped to the plot. Labels, title and axes use the untranslated coordinates and therefore
    // stay outside this block.
    painter.save();
    painter.setClipRect(QRect(QPoint(frame.left, frame.top), QPoint(frame.right, frame.bottom)));
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(frame.left, frame.cy);
    ChartCurve curve = chartCurve(frame, heights, distances, samples);
    drawCurve(painter, frame, curve, samples);
    if (chartSetting(chart_steepestSectionsKey, false))
        drawSteepestSections(painter, curve);
    // Drawn after the curve, so that the faint lines also show on the filled area.
    const int horizontalLines = drawGrid(painter, frame, distances);
    painter.restore();

    painter.setPen(Qt::black);
    // The arrow measures the distance between two neighbouring grid lines, so it needs at least
    // two.
    if (horizontalLines > 1)
        drawHeightSpacingArrow(painter, frame);
    drawAxes(painter, frame);
    // Without both ends' heights there is no start-to-end line.
    if (m_showStartEndLine && std::isfinite(heights.front()) && std::isfinite(heights[samples - 1]))
        drawStartEndLine(painter, frame, double(heights.front()), double(heights[samples - 1]));
}

bool HeightProfileWidget::layOutChart(QPainter& painter, const QRect& r, ChartFrame& f)
{
    // Layout.
    const QFontMetrics fm = painter.fontMetrics();
    f.r = r;
    f.fh = fm.height();
    f.fa = fm.ascent();
    f.heightTitle = tr("Höhe ");
    const int lw = std::max(fm.horizontalAdvance(f.heightTitle), fm.horizontalAdvance(QStringLiteral("12345m ")));
    // One more text line above the plot, where paintEvent() writes the height at the marker.
    const int extra = m_visibilityPreference ? f.fh : 0;
    f.left = r.left() + m_tickWidth + lw;
    f.top = r.top() + 2 * f.fh + m_tickWidth + extra;
    f.right = r.right() - 2 * m_arrowTipSize - lw - 1;
    f.bottom = r.bottom() - 2 * f.fh - 5;
    // Stored before the test for room, so that markerPixel() and positionFromMouse() also see a
    // plot that is too narrow and turn it away. The values describe the chart that was laid out
    // last.
    m_plot[0] = f.left - r.left();
    m_plot[1] = f.top - r.top();
    m_plot[2] = f.right - r.left();
    m_plot[3] = f.bottom - r.top();
    if (f.right <= f.left || f.bottom <= f.top)
        return false;
    f.labelRight = f.left - m_tickWidth - 1;
    f.bandTop = f.top - f.fh / 2 - 1;
    f.bandBottom = f.bottom + f.fh / 2 + 1;

    // Scales. A profile without length (one sample, or all vertices in one
    // place) is drawn as if it were one metre long: a level chart.
    f.minH = m_model->getMinHeight();
    f.maxH = m_model->getMaxHeight();
    const double measured = double(m_model->getLength(HeightProfileModel::GroundDistance));
    f.G = measured > 0.0 ? measured : 1.0;
    f.S = std::max(0.0, double(m_model->getLength(HeightProfileModel::SurfaceDistance)));
    f.xScale = (f.right - f.left + 1) / f.G;
    roundedHeightRange(f.minH, f.maxH, m_roundingStep, f.lo, f.hi);
    // A fixed factor ties the height scale to the distance scale. Automatic scaling fits the
    // labelled range into the plot: 205 rows less half of a 5 pixel line are 202.5, and for 420 to
    // 520 m that is 202.5 / 102, about 1.99 pixels per metre. The 2 added metres also keep the
    // divisor above zero for a range of 0.
    f.yScale = m_exaggeration >= 0.0f ? double(m_exaggeration) * f.xScale
                                      : ((f.bottom - f.top + 1) - m_polylineSize / 2.0) / double(f.hi - f.lo + 2);
    // The grid heights below are divided by this scale, so it is kept above zero, also for an
    // exaggeration of 0.
    if (!std::isfinite(f.yScale) || f.yScale < 1e-4)
        f.yScale = 1e-4;
    f.midH = (f.minH + f.maxH) / 2.0;
    f.cy = (f.top + f.bottom) / 2;

    // Grid steps.
    f.ystep = niceStep(float(std::max(f.yScale, 0.0001)), m_minIsoPixelsY);
    // yOf() turned round: the height that belongs to the plot's bottom row.
    f.hB = (f.bottom - f.cy) / -f.yScale + f.midH;
    const double hT = (f.bottom - f.top + 1) / f.yScale + f.hB;
    // Leaves out a grid line closer than a quarter step to the bottom edge. With step 20, a bottom
    // at 413 m starts the lines at 420, but a bottom at 418 m starts them at 440.
    f.first = std::ceil((f.hB + f.ystep / 4.0) / f.ystep) * f.ystep;
    f.last = std::floor(hT / f.ystep) * f.ystep;
    f.xstep = f.xScale < 0.0 ? 10.0 : niceStep(float(f.xScale), m_minIsoPixelsX);
    // Counted over the length with its ups and downs, which may be more than the ground length;
    // grid lines beyond the plot are cut off by the clipping in drawChart(). The limit bounds the
    // loops that use the count.
    f.verticalLines = int(std::min(10000.0, std::ceil(f.S / f.xstep)));
    f.endX = chartPixel(f.G * f.xScale);
    f.bottomY = f.bottom - f.cy;
    return true;
}

void HeightProfileWidget::drawHeightLabels(QPainter& painter, const ChartFrame& f) const
{
    struct Label {
        int value;
        int y;
        bool ticked;
        QRect box;
    };
    // The rounded lowest and highest heights; the order low, high is relied on below.
    Label labels[2] = { { f.lo, f.yOf(f.lo), false, QRect() }, { f.hi, f.yOf(f.hi), false, QRect() } };
    painter.setPen(Qt::black);
    for (Label& label : labels) {
        // A height outside the plot, possible with a fixed exaggeration, gets neither tick nor
        // text.
        label.ticked = f.top <= label.y && label.y <= f.bottom;
        if (label.ticked)
            painter.drawLine(f.left - m_tickWidth - 1, label.y, f.left - 1, label.y);
        label.box = QRect(f.r.left(), label.y - f.fa / 2, f.labelRight - f.r.left() + 1, f.fa);
        // Near the plot's edges the text is pushed back into the band while its tick stays at the
        // true height.
        if (label.box.top() < f.bandTop)
            label.box.moveTop(f.bandTop);
        if (label.box.bottom() > f.bandBottom)
            label.box.moveBottom(f.bandBottom);
    }
    QRect& low = labels[0].box;
    QRect& high = labels[1].box;
    if (low.intersects(high)) {
        // How far the upper label reaches into the lower one. Both give way by half if they can; a
        // label already at the end of the band stays, and the other takes the whole shift.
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

void HeightProfileWidget::drawTitle(QPainter& painter, const ChartFrame& f) const
{
    // The layer's own length of the line, else the length along the
    // ground with its ups and downs (the measuring window's horizontal
    // distance leaves them out).
    const double titleLength = m_lengthAttribute != 0.0 ? m_lengthAttribute : double(qRound64(f.S));
    // The rectangle is two text lines high, one for the name and one for the length, which is the
    // room layOutChart() keeps above the plot. A length attribute of 0 counts as not given.
    painter.drawText(QRect(QPoint(f.r.left(), f.r.top()), QPoint(f.r.right(), f.r.top() + 2 * f.fh - 1)),
        Qt::AlignCenter,
        QString::fromStdWString(m_pathName) + QStringLiteral("\n")
            + (m_lengthAttribute != 0.0 ? tr("Länge: ") : tr("Länge im Gelände: ")) + lengthText(titleLength));
}

HeightProfileWidget::ChartCurve HeightProfileWidget::chartCurve(const ChartFrame& f, const std::vector<float>& heights,
    const std::vector<float>& distances, std::size_t samples)
{
    auto pointOf = [&](std::size_t i) {
        return QPoint(
            chartPixel(double(distances[i]) * f.xScale), chartPixel((f.midH - double(heights[i])) * f.yScale));
    };
    auto known = [&](std::size_t i) { return !std::isnan(heights[i]); };
    // The curve's points, samples less than 3 pixels apart merged; a
    // sample whose height is not known breaks the curve: a gap, neither
    // line nor fill.
    ChartCurve c;
    bool gap = false;
    for (std::size_t i = 0; i < samples;) {
        if (!known(i)) {
            // Unknown samples before the first point are no gap, since there is no line to break
            // yet.
            gap = !c.points.isEmpty();
            ++i;
            continue;
        }
        const QPoint own = pointOf(i);
        double sx = own.x(), sy = own.y();
        std::size_t j = i + 1;
        // The first sample is not merged, so the curve begins at its exact place. Later ones are
        // averaged while they lie less than 3 pixels right of the group's first: for x = 10, 11,
        // 12, 14 the first three become one point at 11 and 14 begins the next. An unknown height
        // also ends a group.
        for (; j < samples && i > 0 && known(j); ++j) {
            const QPoint next = pointOf(j);
            if (next.x() - own.x() >= 3)
                break;
            sx += next.x();
            sy += next.y();
        }
        const double n = double(j - i);
        c.points << QPoint(chartPixel(sx / n + 0.5), chartPixel(sy / n + 0.5));
        c.startedFrom.push_back(i);
        c.breaks.push_back(gap);
        gap = false;
        i = j;
    }
    // Averaging pulls the last point to the left, so it is put back on the end of the path. If the
    // last height is unknown, the curve ends earlier and stays as it is.
    if (!c.points.isEmpty() && known(samples - 1))
        c.points.last().setX(f.endX);
    // The stretches between gaps, each filled down to the bottom from the
    // ground distance of its first sample to its last point, and drawn.
    for (int p = 0; p < c.points.size(); ++p) {
        if (p == 0 || c.breaks[std::size_t(p)]) {
            c.stretches.emplace_back();
            // Taken from the first sample's own distance and not from the averaged point, so the
            // fill starts where the known heights do.
            c.stretchLeft.push_back(chartPixel(double(distances[c.startedFrom[std::size_t(p)]]) * f.xScale));
        }
        c.stretches.back() << c.points[p];
    }
    return c;
}

QPen HeightProfileWidget::curvePen() const
{
    QPen pen(Qt::black, double(m_polylineSize));
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::BevelJoin);
    return pen;
}

void HeightProfileWidget::drawCurve(QPainter& painter, const ChartFrame& f, ChartCurve& c, std::size_t samples) const
{
    // Runs upwards from the plot's bottom row to the highest point of the path, so the second
    // colour is reached exactly at the summit.
    QLinearGradient gradient(QPointF(0, (f.midH - f.hB) * f.yScale), QPointF(0, (f.midH - f.maxH) * f.yScale));
    gradient.setColorAt(0.0, m_gradientColors[0]);
    gradient.setColorAt(1.0, m_gradientColors[1]);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    for (std::size_t k = 0; k < c.stretches.size(); ++k) {
        QPolygon fill = c.stretches[k];
        // Two corners on the bottom row close the area. They go into a copy, because the stretch
        // itself is drawn below as an open line.
        fill << QPoint(c.stretches[k].last().x(), f.bottomY) << QPoint(c.stretchLeft[k], f.bottomY);
        painter.drawPolygon(fill);
    }
    painter.setBrush(Qt::NoBrush);
    if (samples == 1 && c.points.size() == 1) {
        // One sample: a level line across the plot.
        const QPoint only = c.points.first();
        // The curve itself is replaced, lists included, so that drawSteepestSections(), which gets
        // it afterwards, finds points and breaks that match.
        c.points.clear();
        c.points << QPoint(0, only.y()) << QPoint(f.endX, only.y());
        c.breaks.assign(2, false);
        c.startedFrom.assign(2, 0);
        c.stretches.assign(1, c.points);
    }
    painter.setPen(curvePen());
    for (const QPolygon& stretch : c.stretches)
        if (stretch.size() > 1)
            painter.drawPolyline(stretch);
        else
            painter.drawPoint(stretch.first());
}

void HeightProfileWidget::drawSteepestSections(QPainter& painter, const ChartCurve& c) const
{
    int sample[4] = { 0, 0, 0, 0 };
    m_model->findSteepestSections(sample[0], sample[1], sample[2], sample[3]);
    int pointIndex[4] = { 0, 0, 0, 0 };
    for (int k = 0; k < 4; ++k) {
        // Samples are merged into points, so each sample is mapped to the last point that started
        // before it, or to point 0. With points started from samples 0, 1, 4 and 9, sample 4 gives
        // point 1.
        for (std::size_t p = 0; p < c.startedFrom.size(); ++p)
            if (c.startedFrom[p] < std::size_t(std::max(0, sample[k])))
                pointIndex[k] = int(p);
    }
    // Red for the first pair of samples the model returns, yellow for the second.
    const QColor colours[2] = { QColor(255, 0, 0), QColor(255, 255, 0) };
    const QPen linePen = curvePen();
    for (int section = 0; section < 2; ++section) {
        QPen pen = linePen;
        pen.setColor(colours[section]);
        painter.setPen(pen);
        // With no points at all this is -1, and the loop below does not run.
        const int from = std::min(pointIndex[2 * section], c.points.size() - 1);
        const int to = std::min(pointIndex[2 * section + 1], c.points.size() - 1);
        // Pieces across a gap are left out, as they are in the curve.
        for (int p = std::max(from, 0); p < to; ++p)
            if (!c.breaks[std::size_t(p + 1)])
                painter.drawLine(c.points[p], c.points[p + 1]);
    }
    painter.setPen(linePen);
}

int HeightProfileWidget::drawGrid(QPainter& painter, const ChartFrame& f, const std::vector<float>& distances) const
{
    QPen gridPen(m_isolineColor);
    painter.setPen(gridPen);
    painter.setOpacity(double(m_isolineOpacity));
    // Without smoothing the one pixel lines stay sharp.
    painter.setRenderHint(QPainter::Antialiasing, false);
    int horizontalLines = 0;
    // The count goes back to drawChart(), and its limit ends the loop even if the step is tiny
    // compared with the range.
    for (double v = f.first; v <= f.last && horizontalLines < 10000; v += f.ystep, ++horizontalLines) {
        const int y = chartPixel((f.midH - v) * f.yScale);
        painter.drawLine(chartPixel(double(distances[0]) * f.xScale), y, f.endX, y);
    }
    for (int k = 0; k < f.verticalLines; ++k) {
        const int x = chartPixel(k * f.xstep * f.xScale);
        // top and cy are painter coordinates, so their difference gives the plot's top in the
        // translated system.
        painter.drawLine(x, f.top - f.cy, x, f.bottomY);
    }
    painter.setOpacity(1.0);
    return horizontalLines;
}

void HeightProfileWidget::drawHeightSpacingArrow(QPainter& painter, const ChartFrame& f) const
{
    const int x = f.right + m_arrowTipSize + 1;
    // From the lowest grid line to the one above it, with ya above yb; the text beside it is the
    // grid step in metres.
    const int ya = f.yOf(f.first + f.ystep);
    const int yb = f.yOf(f.first);
    painter.drawLine(x, ya, x, yb);
    painter.drawLine(x, ya, x - m_arrowTipSize, ya + m_arrowTipSize);
    painter.drawLine(x, ya, x + m_arrowTipSize, ya + m_arrowTipSize);
    painter.drawLine(x, yb, x - m_arrowTipSize, yb - m_arrowTipSize);
    painter.drawLine(x, yb, x + m_arrowTipSize, yb - m_arrowTipSize);
    painter.drawText(QRect(QPoint(f.right + 2 * m_arrowTipSize + 2, ya), QPoint(f.r.right(), yb)),
        Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral(" %1m").arg(int(f.ystep)));
}

void HeightProfileWidget::drawAxes(QPainter& painter, const ChartFrame& f) const
{
    const int left = f.left, right = f.right, top = f.top, bottom = f.bottom;
    // Distance ruler.
    const bool metres = f.G < 1000.0;
    const double unitFactor = metres ? 1.0 : 0.001;
    const QString unit = metres ? tr("m") : tr("km");
    // A black bar four rows high; the two rows inside it are painted below in alternating black
    // and white, one field per vertical grid line.
    painter.fillRect(QRect(QPoint(left, bottom), QPoint(right, bottom + 3)), Qt::black);
    const double w = right - left;
    // The width of one grid step in pixels: 400 pixels for 2000 m with steps of 500 m give 100.
    const double p = w / (f.G / f.xstep);
    const bool numbers = chartSetting(chart_groundLengthLabelKey, false);
    const QFontMetrics fm = painter.fontMetrics();
    double a = 0.0;
    for (int k = 0; k < f.verticalLines; ++k) {
        const double q = std::max(0.0, std::min(p, w - a - 2.0));
        // a keeps its fraction and only the edges are rounded, so rounding errors do not add up
        // along the ruler.
        const int from = left + int(std::floor(a + 1.0));
        const int to = left + int(std::floor(a + 1.0 + q));
        if (to >= from)
            painter.fillRect(QRect(QPoint(from, bottom + 1), QPoint(to, bottom + 2)), k % 2 ? Qt::white : Qt::black);
        if (numbers) {
            const QString text = QString::number(k * f.xstep * unitFactor, 'g', 6) + unit;
            // The number is left out where its field is narrower than the text, which mostly
            // concerns the cut-off field at the end.
            if (q > fm.horizontalAdvance(text))
                painter.drawText(from, bottom + 1 + f.fh, text);
        }
        a += q;
    }

    // Distance axis.
    painter.drawLine(left, bottom, right + m_tickWidth, bottom);
    painter.drawLine(right + m_tickWidth, bottom, right + m_tickWidth - m_arrowTipSize, bottom - m_arrowTipSize);
    painter.drawLine(right + m_tickWidth, bottom, right + m_tickWidth - m_arrowTipSize, bottom + m_arrowTipSize);
    // The title belongs to the numbers and does not appear without them, whatever
    // setShowGroundLengthTitle() was given.
    if (numbers && m_showGroundLengthTitle)
        painter.drawText(QRect(QPoint(left, bottom + f.fh + 5), QPoint(f.r.right(), f.r.bottom())), Qt::AlignCenter,
            tr("Strecke"));

    // Height axis.
    painter.drawLine(left, bottom, left, top - m_tickWidth);
    painter.drawLine(left, top - m_tickWidth, left - m_arrowTipSize, top - m_tickWidth + m_arrowTipSize);
    painter.drawLine(left, top - m_tickWidth, left + m_arrowTipSize, top - m_tickWidth + m_arrowTipSize);
    painter.drawText(QRect(QPoint(f.r.left(), top - m_tickWidth - f.fh), QPoint(f.labelRight, top - m_tickWidth)),
        Qt::AlignRight | Qt::AlignVCenter, f.heightTitle);
}

void HeightProfileWidget::drawStartEndLine(
    QPainter& painter, const ChartFrame& f, double startHeight, double endHeight) const
{
    // Over the lowest-to-highest range; a level profile has no range and
    // its line lies level at mid-height.
    painter.save();
    painter.setPen(m_markerColor);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(f.left, f.top);
    const double H = f.bottom - f.top + 1;
    const double W = f.right + 1 - f.left;
    const double range = f.maxH - f.minH;
    // Uses a scale of its own, independent of the exaggeration: the lowest height lies on the
    // bottom edge, the highest on the top. Between 400 and 600 m, a height of 450 m lies at 0.75
    // of the plot's height from the top.
    auto yFor = [&](double h) { return range > 0.0 ? (1.0 - (h - f.minH) / range) * H : H / 2.0; };
    const double yS = yFor(startHeight);
    const double yE = yFor(endHeight);
    painter.drawLine(QPointF(0, yS), QPointF(W, yE));
    // The upright line at the right edge shows the height difference between start and end.
    painter.drawLine(QPointF(W, yS), QPointF(W, yE));
    painter.restore();
}

// ---- input ----

void HeightProfileWidget::positionFromMouse(int x)
{
    if (!m_model)
        return;
    const int l = drawingArea().left();
    const int span = m_plot[2] - m_plot[0] - 1;
    const float total = groundLength();
    // The negated test also rejects a length of NaN, and a span of zero must not reach the
    // division below.
    if (span <= 0 || !(total >= 0.0f))
        return;
    // A drag that leaves the plot sideways stays at the start or the end of the path.
    x = std::max(l + m_plot[0] + 1, std::min(x, l + m_plot[2]));
    // The first plot column gives 0 m and the last one the whole length, the inverse of
    // markerPixel().
    const float d = total * float(x - l - m_plot[0] - 1) / float(span);
    // Set before the call because currentPathPositionChanged() may run inside it and reads the
    // flag.
    m_positionFromMouse = true;
    m_model->setPathPosition(d, HeightProfileModel::GroundDistance);
    // No position came back (the model took none): nothing was caused here.
    m_positionFromMouse = false;
    const float parameter
        = m_model->convertPosition(HeightProfileModel::GroundDistance, HeightProfileModel::CameraPathParameter, d);
    // Sent before the camera is moved, so that a listening player can end its flight first. It is
    // sent for a negative parameter too, which leaves the camera where it is.
    Q_EMIT markerPositionChanged(parameter);
    if (parameter >= 0.0f)
        m_model->moveCameraToPathPosition(parameter);
    update();
}

void HeightProfileWidget::mousePressEvent(QMouseEvent* event)
{
    const QRect area = drawingArea();
    const QRect plot = plotRect().translated(area.topLeft());
    // The plot rectangle counts from the drawing area and is shifted to widget coordinates before
    // the test. Clicks on labels or margins move nothing.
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
    // No test against the plot here: a drag may leave it, and positionFromMouse() limits the
    // position.
    if (event->buttons() & Qt::LeftButton)
        positionFromMouse(event->pos().x());
    if (m_marker >= 0.0f) {
        const int at = markerPixel(m_marker);
        // Within two pixels on either side of the marker the cursor shows that it can be dragged.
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
        // The cached image holds translated titles and units, so it is rendered again; the menu's
        // texts are set anew below.
        m_cacheValid = false;
        update();
        retranslateActions();
    }
    QFrame::changeEvent(event);
}
