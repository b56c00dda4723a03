/*
 * Builds a form for how objects are displayed: colours, font, visualization type, heights and a
 * distance range. The child widgets hold the settings themselves, and the getters and setters pass
 * straight through to them, so there is no second copy to keep in step. Two slots tie controls
 * together: the type decides whether the extrusion slider can be used, and the two distance
 * sliders limit each other. The constructor sets the starting values before it connects these
 * slots, so its own set-up does not run them.
 */
#include "terrain/ui/ObjectVisualizationWidget.h"

#include "terrain/base/EditableValueSlider.h"
#include "terrain/ui/ColorChooserWidget.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>

#include <algorithm>

namespace {

// Makes a slider for a length in metres. The range is set before the value, so that the value
// meets its final limits; the extrusion slider, for instance, gets 0 to 1000 m first and then
// starts at 5 m with a tick every 200.
EditableValueSlider* distanceSlider(const QString& title, double minimum, double maximum, double value,
    int tickInterval, QWidget* parent)
{
    auto* slider = new EditableValueSlider(title, parent);
    slider->setSuffix(QStringLiteral("m"));
    slider->setRange(minimum, maximum);
    slider->setValue(value);
    slider->setTickInterval(tickInterval);
    return slider;
}

} // namespace

ObjectVisualizationWidget::ObjectVisualizationWidget(QWidget* parent)
    : QWidget(parent)
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    m_objectColor = new ColorChooserWidget(tr("Farbe für Objekte"), this);
    m_objectColor->setColor(Vector3f(0.8f, 0.1f, 0.1f));
    m_selectedColor = new ColorChooserWidget(tr("Farbe für selektierte Objekte"), this);
    m_selectedColor->setColor(Vector3f(0.5f, 0.9f, 0.5f));
    m_footColor = new ColorChooserWidget(tr("Farbe für Fußpunkt / -linien / -flächen"), this);
    m_footColor->setColor(Vector3f(0.9f, 0.9f, 0.3f));
    m_font = new FontChooser(tr("Schrift"), this);
    m_fontColor = new ColorChooserWidget(tr("Schriftfarbe"), this);
    m_fontColor->setColor(Vector3f(1.0f, 1.0f, 1.0f));
    // Colours and font span both columns; the rows below them are split, with a label beside the
    // type box and the sliders in pairs.
    grid->addWidget(m_objectColor, 0, 0, 1, 2);
    grid->addWidget(m_selectedColor, 1, 0, 1, 2);
    grid->addWidget(m_footColor, 2, 0, 1, 2);
    grid->addWidget(m_font, 3, 0, 1, 2);
    grid->addWidget(m_fontColor, 4, 0, 1, 2);

    grid->addWidget(new QLabel(tr("Visualisierungstyp"), this), 5, 0);
    m_type = new QComboBox(this);
    // The order matters: visualizationTypeChanged recognises the extrusion entry by its index 2.
    m_type->addItems({ tr("Originalhöhe"), tr("DOM"), tr("Extrusionshöhe") });
    m_type->setCurrentIndex(0);
    grid->addWidget(m_type, 5, 1);

    m_extrusion = distanceSlider(tr("Extrusionshöhe"), 0, 1000, 5, 200, this);
    // Matches the initial type at index 0, because the slot that enables the slider is not
    // connected yet.
    m_extrusion->setEnabled(false);
    m_poiHeight = distanceSlider(tr("Höhe (POI)"), 0, 100, 10, 25, this);
    m_maximum = distanceSlider(tr("maximale Entfernung"), 250, 10000, 1000, 2000, this);
    m_minimum = distanceSlider(tr("minimale Entfernung"), 0, 1000, 0, 200, this);
    grid->addWidget(m_extrusion, 6, 0);
    grid->addWidget(m_poiHeight, 6, 1);
    grid->addWidget(m_maximum, 7, 0);
    grid->addWidget(m_minimum, 7, 1);

    // QOverload picks the int version of the signal, which in Qt 5 also exists with a QString.
    connect(m_type, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &ObjectVisualizationWidget::visualizationTypeChanged);
    connect(m_maximum, &EditableValueSlider::valueChanged, this, &ObjectVisualizationWidget::distancesChanged);
    connect(m_minimum, &EditableValueSlider::valueChanged, this, &ObjectVisualizationWidget::distancesChanged);
}

void ObjectVisualizationWidget::visualizationTypeChanged(int index)
{
    m_extrusion->setEnabled(index == 2);
}

// Uses each slider's value as the limit of the other, so that the minimum distance cannot be
// dragged past the maximum. Both limits are kept within 250 to 1000, the span the two sliders have
// in common. With 600 and 5000 m the maximum slider starts at 600 and the minimum slider ends at
// 1000; with 0 and 400 m the limits are 250 and 400. Both values are read before either limit is
// moved, so the limits come from the same pair.
void ObjectVisualizationWidget::distancesChanged()
{
    const double a = std::clamp(m_minimum->value(), 250.0, 1000.0);
    const double b = std::clamp(m_maximum->value(), 250.0, 1000.0);
    m_maximum->setMinimum(a);
    m_minimum->setMaximum(b);
}

Vector3f ObjectVisualizationWidget::getObjectColor() const { return m_objectColor->getColor(); }
void ObjectVisualizationWidget::setObjectColor(const Vector3f& color) { m_objectColor->setColor(color); }
Vector3f ObjectVisualizationWidget::getSelectedObjectColor() const { return m_selectedColor->getColor(); }
void ObjectVisualizationWidget::setSelectedObjectColor(const Vector3f& color) { m_selectedColor->setColor(color); }
QFont ObjectVisualizationWidget::getFont() const { return m_font->getFont(); }
void ObjectVisualizationWidget::setFont(const QFont& font) { m_font->setFont(font); }
// The height can be read and set whatever the visualization type is; another type only disables
// the slider for the user and leaves its value in place.
double ObjectVisualizationWidget::getExtrusionHeight() const { return m_extrusion->value(); }
void ObjectVisualizationWidget::setExtrusionHeight(double height) { m_extrusion->setValue(height); }
double ObjectVisualizationWidget::getMinimumDistance() const { return m_minimum->value(); }
void ObjectVisualizationWidget::setMinimumDistance(double distance) { m_minimum->setValue(distance); }
double ObjectVisualizationWidget::getMaximumDistance() const { return m_maximum->value(); }
void ObjectVisualizationWidget::setMaximumDistance(double distance) { m_maximum->setValue(distance); }
