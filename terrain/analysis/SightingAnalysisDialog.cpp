/*
 * Lets the user set an observer, a distance and a viewing sector and reports them as one model.
 * Control changes run into changeValues, which refuses an observer off the terrain and otherwise
 * fills m_model, moves the marker and emits modelChanged. The relative height slider is the
 * exception: it acts on the coordinate widget and is written back from there. The counter
 * m_updateDepth is above zero while the code itself sets controls, and the handlers then report
 * nothing.
 */
#include "terrain/analysis/SightingAnalysisDialog.h"

#include "engine/render/Gizmo.h"
#include "terrain/analysis/PointAnalysisDialog.h"
#include "terrain/base/CoordinateWidget.h"
#include "terrain/base/EditableValueSlider.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

// m_sceneMarker is built from m_marker, so m_marker has to stay declared before it in the class.
SightingAnalysisDialog::SightingAnalysisDialog(QWidget* parent)
    : QDialog(parent)
    , m_marker(std::make_shared<PointMarkerGizmo>())
    , m_sceneMarker(m_marker)
{
    setObjectName(QStringLiteral("sightAnalysis"));
    setWindowTitle(tr("Flächenhafte Sichtbarkeitsanalyse"));
    m_group = new QGroupBox(tr("Flächenhafte Sichtbarkeitsanalyse"), this);
    m_group->setCheckable(true);
    m_group->setChecked(true);
    m_coordinates = new CoordinateWidget(m_group);
    m_relativeHeight = new EditableValueSlider(tr("Relative Höhe:"), m_group);
    m_distance = new EditableValueSlider(tr("Distanz:"), m_group);
    m_openingAngle = new EditableValueSlider(tr("Kameraöffnungswinkel:"), m_group);
    m_direction = new EditableValueSlider(tr("Blickrichtung:"), m_group);
    m_note = PointAnalysisDialog::makeNote(m_group);
    auto* grid = new QGridLayout(m_group);
    grid->addWidget(m_coordinates, 0, 0, 1, 2);
    grid->addWidget(m_relativeHeight, 1, 0);
    grid->addWidget(m_distance, 1, 1);
    grid->addWidget(m_openingAngle, 2, 0);
    grid->addWidget(m_direction, 2, 1);
    grid->addWidget(m_note, 3, 0, 1, 2);
    m_unavailable = new QLabel(tr("Die Ansicht zeigt die Sichtbarkeit nur mit der Shader-Darstellung des Geländes "
                                  "(GLSL_ENABLED = 1 in der Szene)."),
        this);
    m_unavailable->setObjectName(QStringLiteral("tintUnavailable"));
    m_unavailable->setWordWrap(true);
    m_unavailable->hide();
    auto* layout = new QGridLayout(this);
    layout->addWidget(m_group, 0, 0);
    layout->addWidget(m_unavailable, 1, 0);

    m_relativeHeight->setRange(1.0, 1000.0);
    m_relativeHeight->setTickInterval(250);
    m_relativeHeight->setSingleStep(1.0);
    m_relativeHeight->setDecimals(2);
    m_relativeHeight->setSuffix(QStringLiteral(" m"));
    m_relativeHeight->setValue(1.0);
    // Forty steps per decade from 1 m to 100 km; the mode before the range.
    m_distance->setValueMode(makeExponentialMode(10.0, 1.0, 0.0));
    m_distance->setRange(1.0, 100000.0);
    m_distance->setTickIntervalToRange();
    m_distance->setSingleStep(100.0);
    m_distance->setSuffix(QStringLiteral(" m"));
    m_distance->setValue(1000.0);
    m_openingAngle->setRange(0.0, 360.0);
    m_openingAngle->setTickInterval(30);
    m_openingAngle->setSingleStep(10.0);
    m_openingAngle->setSuffix(QStringLiteral("°"));
    m_openingAngle->setValue(30.0);
    m_direction->setRange(0.0, 360.0);
    m_direction->setTickInterval(30);
    m_direction->setSingleStep(10.0);
    m_direction->setSuffix(QStringLiteral("°"));
    m_direction->setValue(0.0);

    // Connected after the start values are set, so building the dialog runs none of these
    // handlers. The closing fillModel takes the start values into m_model without emitting
    // modelChanged.
    connect(m_coordinates, &CoordinateWidget::valueChanged, this, &SightingAnalysisDialog::changeValues);
    for (EditableValueSlider* slider : { m_distance, m_openingAngle, m_direction })
        connect(slider, &EditableValueSlider::valueChanged, this, &SightingAnalysisDialog::changeValues);
    connect(m_relativeHeight, &EditableValueSlider::valueChanged, this,
        &SightingAnalysisDialog::handleRelativeHeightChange);
    connect(m_group, &QGroupBox::toggled, this, &SightingAnalysisDialog::changeValues);
    fillModel();
}

SightingAnalysisDialog::~SightingAnalysisDialog() = default;

void SightingAnalysisDialog::setTintAvailable(bool available)
{
    m_unavailable->setVisible(!available);
}

void SightingAnalysisDialog::updateTerrainHeight(HeightQuery* heights)
{
    m_heights = heights;
    m_coordinates->setHeightSource(heights);
}

void SightingAnalysisDialog::setModel(const SightAnalysisModel& model)
{
    // With the depth raised, the signals of the single controls end early in changeValues, and
    // listeners never get a mix of old and new values. The one call after the decrement checks and
    // reports the whole set; if it refuses the position, m_model keeps its former values.
    ++m_updateDepth;
    m_group->setChecked(model.enabled);
    m_coordinates->setPosition(model.position, model.height);
    m_distance->setValue(model.distance);
    m_openingAngle->setValue(model.openingAngle);
    m_direction->setValue(model.viewDirection);
    --m_updateDepth;
    changeValues();
}

void SightingAnalysisDialog::fillModel()
{
    m_model.enabled = m_group->isChecked();
    m_coordinates->getPosition(m_model.position, m_model.height);
    m_model.distance = m_distance->value();
    m_model.openingAngle = m_openingAngle->value();
    m_model.viewDirection = m_direction->value();
}

void SightingAnalysisDialog::changeValues()
{
    // Stands before the depth test, so the slider follows the coordinate widget even while reports
    // are held back.
    updateRelativeHeight();
    if (m_updateDepth > 0)
        return;
    // Nothing to show before the widget holds a position.
    if (m_group->isChecked() && !PointAnalysisDialog::holdsPosition(m_coordinates))
        return;
    // Read into locals first, so that a refused position never reaches m_model.
    GeodCoordd position;
    double height = 0.0;
    m_coordinates->getPosition(position, height);
    // An observer off the terrain is refused and the last analysis stays.
    if (m_group->isChecked() && !PointAnalysisDialog::onTerrain(m_heights, position)) {
        PointAnalysisDialog::showRefusal(m_note);
        return;
    }
    // Reached with an accepted observer or with the group box unchecked; switching off is
    // therefore reported even when no position is held.
    m_note->hide();
    fillModel();
    m_marker->setValues(m_model.position, m_model.height);
    Q_EMIT modelChanged(m_model);
}

void SightingAnalysisDialog::toggled(bool on)
{
    m_model.enabled = on;
    Q_EMIT modelChanged(m_model);
}

void SightingAnalysisDialog::updateRelativeHeight()
{
    // Stops handleRelativeHeightChange from writing the slider's value back into the coordinate
    // widget. A counter is used because calls nest: setModel raises it to 1, this method to 2 and
    // back to 1, so changeValues still sees that it must not report.
    ++m_updateDepth;
    m_relativeHeight->setValue(m_coordinates->getRelativeHeight());
    --m_updateDepth;
}

void SightingAnalysisDialog::handleRelativeHeightChange()
{
    if (m_updateDepth > 0)
        return;
    m_coordinates->setRelativeHeight(m_relativeHeight->value());
}

void SightingAnalysisDialog::clickedCoordinate(GeodCoordd coordinate, double)
{
    if (!m_coordinates->setButton()->isChecked())
        return;
    // Tested before the coordinate widget is touched, so a refused click leaves the observer where
    // it was.
    if (!PointAnalysisDialog::onTerrain(m_heights, coordinate)) {
        PointAnalysisDialog::showRefusal(m_note);
        return;
    }
    // Read before the move, because changeValues overwrites the slider from the new position even
    // while the depth is raised. With the slider at 5, the observer is put back to 5 above the new
    // ground.
    const double relative = m_relativeHeight->value();
    ++m_updateDepth;
    m_coordinates->setPositionClick(coordinate);
    --m_updateDepth;
    // Runs once the depth is back to 0, so the changes it causes are reported, with the final
    // height.
    if (m_updateDepth == 0)
        m_coordinates->setRelativeHeight(relative);
}

void SightingAnalysisDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The dialog is passed along so that the marker can ask its parent widget to redraw.
    m_sceneMarker.dialogShown(this);
}

void SightingAnalysisDialog::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    m_sceneMarker.dialogHidden(this);
}
