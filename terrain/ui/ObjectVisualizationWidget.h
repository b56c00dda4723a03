#pragma once
// How one of the user's objects is drawn: its colours, the label font and
// font colour, the kind of height it stands at, its extrusion, the height of
// a point's marker and the range of viewing distances in which it shows.
// The property editor shows it as its third tab ("Visualisierungsparameter")
// and reads it back on saving.
//
//   auto* widget = new ObjectVisualizationWidget(tabs);
//   widget->setMaximumDistance(5000);
//   widget->setMinimumDistance(600);   // the maximum cannot go below 600 now
//
// The two distance sliders hold each other: the maximum never goes below the
// minimum (once that exceeds 250), the minimum never above the maximum (once
// that is below 1000). GUI thread only.

#include "foundation/Vector.h"

#include <QFont>
#include <QWidget>

class ColorChooserWidget;
class EditableValueSlider;
class FontChooser;
class QComboBox;

class ObjectVisualizationWidget : public QWidget {
    Q_OBJECT
public:
    explicit ObjectVisualizationWidget(QWidget* parent = nullptr);

    Vector3f getObjectColor() const;
    void setObjectColor(const Vector3f& color);
    Vector3f getSelectedObjectColor() const;
    void setSelectedObjectColor(const Vector3f& color);
    QFont getFont() const;
    void setFont(const QFont& font);
    double getExtrusionHeight() const;
    void setExtrusionHeight(double height);
    double getMinimumDistance() const;
    void setMinimumDistance(double distance);
    double getMaximumDistance() const;
    void setMaximumDistance(double distance);

    QComboBox* visualizationType() const { return m_type; }
    EditableValueSlider* extrusionSlider() const { return m_extrusion; }
    EditableValueSlider* poiHeightSlider() const { return m_poiHeight; }
    EditableValueSlider* maximumDistanceSlider() const { return m_maximum; }
    EditableValueSlider* minimumDistanceSlider() const { return m_minimum; }

public Q_SLOTS:
    void visualizationTypeChanged(int index);
    void distancesChanged();

private:
    ColorChooserWidget* m_objectColor;
    ColorChooserWidget* m_selectedColor;
    ColorChooserWidget* m_footColor;
    FontChooser* m_font;
    ColorChooserWidget* m_fontColor;
    QComboBox* m_type;
    EditableValueSlider* m_extrusion;
    EditableValueSlider* m_poiHeight;
    EditableValueSlider* m_maximum;
    EditableValueSlider* m_minimum;
};
