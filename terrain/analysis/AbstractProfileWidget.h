#pragma once
// A small chart of one curve of (x, y) samples over a domain axis: grid
// lines with thinned labels, optional axis titles, a gradient-filled area
// under the curve and a vertical marker that the user moves with the left
// button. What the axes hold (dates, heights, hours) is left to the two
// translators (DomainTranslator) it is given; the chart neither makes nor
// deletes them, nor its samples' owner.
//
//   AbstractProfileWidget chart(parent);
//   chart.setTranslators(&heights, &times); // vertical, horizontal
//   chart.setColor(Qt::red, AbstractProfileWidget::MarkerColor);
//   chart.setSamples({ { 0.45f, 1200.0f }, { 0.6f, 1650.0f } });
//   connect(&chart, &AbstractProfileWidget::markerPositionChanged, owner, &Owner::follow);
//
// A press or a drag inside the plot's width moves the marker there;
// markerPositionChanged is emitted only for values within the data's range
// (the translator's unrounded ends), not for the rest of the drawn axis.
// Without both translators, without samples, or when the widget leaves no
// room for a plot, only the background is drawn and the mouse moves
// nothing. An axis has at most kMaxGridLines grid lines: a step too fine
// for its range (or none at all) draws no grid on it.
//
// GUI thread only.

#include <QColor>
#include <QString>
#include <QWidget>

#include <array>
#include <optional>
#include <utility>
#include <vector>

class DomainTranslator;
class QPainter;

class AbstractProfileWidget : public QWidget {
    Q_OBJECT
public:
    // The colours (setColor's index).
    enum ColorIndex {
        HorizontalGridColor = 0, // and the vertical axis' labels
        VerticalGridColor = 1, // the horizontal axis' labels and both titles
        MarkerColor = 2,
        CurveColor = 3,
        GradientBottomColor = 4,
        GradientTopColor = 5,
    };
    // The opacities (setOpacity's index).
    enum OpacityIndex { GridOpacity = 0, AreaOpacity = 1, MarkerOpacity = 2, CurveOpacity = 3, LabelOpacity = 4 };

    static constexpr int kMaxGridLines = 1000;

    // Value <-> pixel along one axis, as the last paint laid it out.
    struct AxisMapping {
        float value0 = 0.0f;
        float value1 = 1.0f;
        int pixel0 = 0;
        int pixel1 = 1;
        // pixel0 when the values are equal; far-off values are held to
        // pixels a million away.
        int toPixel(float value) const;
        // None outside [pixel0, pixel1] (in either order) and on an axis of
        // no pixels.
        std::optional<float> toValue(int pixel) const;
    };

    using Sample = std::pair<float, float>; // x, y in axis units

    explicit AbstractProfileWidget(QWidget* parent = nullptr);
    ~AbstractProfileWidget() override;

    // The vertical (value) axis, then the horizontal (domain) axis.
    void setTranslators(DomainTranslator* valueTranslator, DomainTranslator* domainTranslator);
    DomainTranslator* valueTranslator() const { return m_valueTranslator; }
    DomainTranslator* domainTranslator() const { return m_domainTranslator; }
    // index 0-5 (ColorIndex); others are ignored.
    void setColor(const QColor& color, int index);
    QColor color(int index) const;
    // index 0-4 (OpacityIndex), 0 to 1; others are ignored.
    void setOpacity(float opacity, int index);
    float opacity(int index) const;
    // The marker in domain units and the text above it; repaints, emits
    // nothing. A position outside the data's range is not drawn.
    void setMarker(float position, const QString& label);
    float marker() const { return m_marker; }
    const QString& markerLabel() const { return m_markerLabel; }

    // The curve, x ascending; the chart repaints.
    void setSamples(std::vector<Sample> samples);
    // The samples for the owner to fill; the owner repaints after.
    std::vector<Sample>& samples() { return m_samples; }
    const std::vector<Sample>& samples() const { return m_samples; }

    void setMargin(int margin);
    int margin() const { return m_margin; }
    void setMarkerPenWidth(int width);
    int markerPenWidth() const { return m_markerPenWidth; }
    void setLabelGapH(int gap);
    int labelGapH() const { return m_labelGapH; }
    void setLabelGapV(int gap);
    int labelGapV() const { return m_labelGapV; }

    // The mappings and the plot of the last paint; hasPlot is false until
    // a paint laid a plot out.
    const AxisMapping& valueMapping() const { return m_valueMapping; }
    const AxisMapping& domainMapping() const { return m_domainMapping; }
    bool hasPlot() const { return m_hasPlot; }

    // Draws the chart into the rectangle (paintEvent: the contents
    // rectangle); any painter will do, a printer's or an image's.
    void paintProfile(QPainter* painter, QRect rect);

    // 30 pixels a grid step both ways, plus the labels and titles.
    QSize sizeHint() const override;

Q_SIGNALS:
    void markerPositionChanged(float newValue);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    struct Layout;
    // The titles' rows and the labels' columns taken from rect; the plot is
    // what remains. Draws the titles when a painter is given.
    Layout layOut(QRect rect, QPainter* painter) const;
    void moveMarkerTo(int x);

    DomainTranslator* m_valueTranslator = nullptr;
    DomainTranslator* m_domainTranslator = nullptr;
    AxisMapping m_valueMapping;
    AxisMapping m_domainMapping;
    std::vector<Sample> m_samples;
    std::array<QColor, 6> m_colors;
    std::array<float, 5> m_opacities;
    int m_margin = 0;
    int m_markerPenWidth = 2;
    int m_labelGapH = 5;
    int m_labelGapV = 5;
    float m_marker = -1.0f;
    QString m_markerLabel;
    bool m_hasPlot = false;
};
