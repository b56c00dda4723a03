#pragma once
// The height-profile panel (object name "messen"): the chart of the current
// path of a HeightProfileModel, drawn once into a cached image of the
// contents size, with the shared position as a vertical marker and its
// height painted over it. Clicking or dragging in the plot moves the
// position (and with it the 3-D camera along the path's follow path); the
// right button offers the vertical exaggeration; the tooltip holds the
// path's statistics. When a path with a profile arrives or goes, the panel
// asks its container to appear or disappear (autoHidden).
//
//   auto* profile = new HeightProfileWidget(ownerPanel, ownerPanel);
//   profile->setModel(&view.heightProfileModel());
//   connect(profile, &HeightProfileWidget::autoHidden, container, &QWidget::setVisible);
//   QImage picture = profile->renderImage(600, 200); // for printing
//
// The chart: a curve over the ground distance with a gradient fill, height
// and distance grid lines on a 1-2-5 step series, the lowest and highest
// rounded heights, an arrow giving the height grid spacing, a black-and-white
// distance ruler, arrow-headed axes and the path's name and length as title.
//
// GUI thread only. The model's signals arrive on the same thread.

#include "foundation/GeodCoord.h"

#include <QColor>
#include <QFrame>
#include <QImage>
#include <QPointer>
#include <QRect>

#include <cstddef>
#include <string>
#include <vector>

class HeightProfileModel;
class QAction;
class QActionGroup;
class QMenu;
class QPainter;
class QPen;

namespace shp {
class SHPObjectGeometryPort;
class SHPShapefile;
} // namespace shp

class HeightProfileWidget : public QFrame {
    Q_OBJECT
public:
    // A panel without an owner panel (the owner is the parent).
    explicit HeightProfileWidget(QWidget* parent = nullptr);
    // ownerPanel is kept for callers; the widget lives in parent.
    HeightProfileWidget(QWidget* ownerPanel, QWidget* parent);
    ~HeightProfileWidget() override;

    void setModel(HeightProfileModel* model);
    HeightProfileModel* model() const;
    void setOwnerWidget(QWidget* owner) { m_ownerPanel = owner; }
    QWidget* ownerWidget() const { return m_ownerPanel; }
    void setShowGroundLengthTitle(bool show);
    void setShowStartEndLine(bool show);
    // Only the white background is drawn.
    void setBlank(bool blank);
    // Whether the panel may ask its container to hide when it has no path.
    void setAutoHide(bool autoHide) { m_autoHide = autoHide; }
    bool autoHide() const { return m_autoHide; }
    void setContextMenuEnabled(bool enabled) { m_contextMenuEnabled = enabled; }
    bool contextMenuEnabled() const { return m_contextMenuEnabled; }
    QMenu* contextMenu() const { return m_contextMenu; }

    // The vertical exaggeration (negative: automatic); checks the matching
    // menu entry, redraws and re-measures.
    void setExaggeration(float exaggeration);
    float exaggeration() const { return m_exaggeration; }
    bool visibilityPreference() const { return m_visibilityPreference; }
    // The ground distance of the marker (negative: none) and its height.
    float marker() const { return m_marker; }
    double markerHeight() const { return m_markerHeight; }
    // The plot area of the last drawing, relative to its rectangle (all -1
    // before the first).
    QRect plotRect() const { return QRect(QPoint(m_plot[0], m_plot[1]), QPoint(m_plot[2], m_plot[3])); }
    // The x of a ground distance relative to the drawing's rectangle; -1
    // when the profile has no length to place it on.
    int markerPixel(float groundDistance) const;

    // The chart as a picture: width below 0 the widget's width, height
    // below 0 the height for that width.
    QImage renderImage(int width = -1, int height = -1);
    // Draws the chart of the model's current profile into the rectangle.
    void drawChart(QPainter& painter, const QRect& rect);

    // The grid step in metres of the 1-2-5 series (never below 1) that puts
    // lines more than minPixels apart at pixelsPerMetre.
    static float niceStep(float pixelsPerMetre, int minPixels);
    // The lowest and highest labelled heights: rounded outwards to the
    // rounding step when the range exceeds 20 m, else to whole metres.
    static void roundedHeightRange(double minHeight, double maxHeight, int roundingStep, int& low, int& high);
    // A path length as the title writes it: "%1m" up to 999 m, else
    // kilometres with two decimals in the locale's form ("%L1km").
    static QString lengthText(double metres);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

public Q_SLOTS:
    // Accepted when the user wants the panel or when hiding.
    void setVisible(bool visible) override;
    // The user's wish (the view menu's entry).
    void saveVisibilityInformation(bool visible);
    void pathUpdate(shp::SHPObjectGeometryPort* line_string, shp::SHPShapefile* shapefile, std::wstring name,
        double length);
    void currentPathPositionChanged(double newPathPosition);
    void contextMenuExaggerationSelected(QAction* action);

Q_SIGNALS:
    void Shown();
    // Asks the container to show (true) or hide (false) the panel.
    void autoHidden(bool visible);
    // The user moved the position in the chart (a follow-camera path parameter).
    void markerPositionChanged(float position);
    void modelChanged();
    // The position's latitude and longitude; active when the user put it there in this chart.
    void setPOI(GeodCoordd coordinates, bool active);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The chart's steps, in the order drawChart takes them.
    struct ChartFrame;
    struct ChartCurve;
    // The plot inside the rectangle, its scales and grid steps; false when
    // the rectangle leaves no room for a plot.
    bool layOutChart(QPainter& painter, const QRect& rect, ChartFrame& frame);
    // The lowest and highest labelled heights with their ticks, the labels
    // kept apart.
    void drawHeightLabels(QPainter& painter, const ChartFrame& frame) const;
    // The line's name and length above the plot.
    void drawTitle(QPainter& painter, const ChartFrame& frame) const;
    // The curve's points relative to the plot's middle row, samples less
    // than 3 pixels apart merged, a sample of unknown height a gap.
    static ChartCurve chartCurve(const ChartFrame& frame, const std::vector<float>& heights,
        const std::vector<float>& distances, std::size_t samples);
    QPen curvePen() const;
    // The stretches between gaps filled down to the bottom and drawn; one
    // sample gives a level line across the plot (the curve then holds it).
    void drawCurve(QPainter& painter, const ChartFrame& frame, ChartCurve& curve, std::size_t samples) const;
    void drawSteepestSections(QPainter& painter, const ChartCurve& curve) const;
    // The iso lines and the distance grid; returns the iso lines' count.
    int drawGrid(QPainter& painter, const ChartFrame& frame, const std::vector<float>& distances) const;
    void drawHeightSpacingArrow(QPainter& painter, const ChartFrame& frame) const;
    // The distance ruler, the distance and height axes and their titles.
    void drawAxes(QPainter& painter, const ChartFrame& frame) const;
    void drawStartEndLine(QPainter& painter, const ChartFrame& frame, double startHeight, double endHeight) const;

    void construct();
    void retranslateActions();
    void requestVisibility();
    bool hasPath() const;
    QRect drawingArea() const;
    float groundLength() const;
    void positionFromMouse(int x);
    void updateStatistics();

    std::wstring m_pathName;
    double m_lengthAttribute = 0.0;
    shp::SHPObjectGeometryPort* m_pathPort = nullptr;
    shp::SHPShapefile* m_shapefile = nullptr;
    int m_roundingStep = 20;
    int m_minIsoPixelsX = 40;
    int m_minIsoPixelsY = 40;
    int m_tickWidth = 5;
    int m_arrowTipSize = 2;
    QColor m_isolineColor;
    QColor m_markerColor;
    float m_exaggeration = -1.0f;
    int m_plot[4] = { -1, -1, -1, -1 };
    float m_marker = -1.0f;
    bool m_autoHide = true;
    bool m_contextMenuEnabled = true;
    bool m_visibilityPreference = true;
    int m_margin = 2;
    double m_markerHeight = 0.0;
    QMenu* m_contextMenu = nullptr;
    QActionGroup* m_exaggerationGroup = nullptr;
    float m_isolineOpacity = 0.2f;
    float m_polylineSize = 5.0f;
    QColor m_gradientColors[2];
    QImage m_cachedChart;
    bool m_cacheValid = false;
    bool m_showGroundLengthTitle = true;
    bool m_showStartEndLine = false;
    QWidget* m_ownerPanel = nullptr;
    // Not owned; the view's model may go before the panel.
    QPointer<HeightProfileModel> m_model;
    bool m_blank = false;
    bool m_positionFromMouse = false;
    QAction* m_exaggerationActions[4] = { nullptr, nullptr, nullptr, nullptr };
};
