/*
 * Gathers a centre, a water height and a radius from linked input widgets and passes them as one
 * model to the flooding stage. Edits of the position, the radius or the group box run
 * handleChange(), which refreshes the relative-height slider, checks the centre and only then
 * fills the model. The slider and terrain clicks write to the coordinate widget instead and reach
 * the stage through its change signal. A shared depth counter marks changes made by the code
 * itself.
 */
#include "terrain/analysis/FloodingModelDialog.h"

#include "terrain/base/CoordinateWidget.h"
#include "terrain/base/EditableValueSlider.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

FloodingModelDialog::FloodingModelDialog(QWidget* parent)
    : PointAnalysisDialog(parent, QStringLiteral("flooding"), tr("Überflutungsmodell"))
{
    m_group = new QGroupBox(tr("Überflutungsmodell"), this);
    m_group->setCheckable(true);
    m_group->setChecked(true);
    m_coordinates = new CoordinateWidget(m_group);
    m_radius = new EditableValueSlider(tr("Radius:"), m_group);
    m_relativeHeight = new EditableValueSlider(tr("Relative Höhe:"), m_group);
    m_note = makeNote(m_group);
    auto* grid = new QGridLayout(m_group);
    grid->addWidget(m_coordinates, 0, 0, 1, 2);
    grid->addWidget(m_radius, 1, 0);
    grid->addWidget(m_relativeHeight, 1, 1);
    grid->addWidget(m_note, 2, 0, 1, 2);
    auto* layout = new QGridLayout(this);
    layout->addWidget(m_group, 0, 0);

    m_radius->setRange(1.0, 10000.0);
    m_radius->setTickInterval(1000);
    m_radius->setSingleStep(100.0);
    m_radius->setSuffix(QStringLiteral(" m"));
    m_radius->setValue(100.0);
    m_relativeHeight->setRange(-1000.0, 1000.0);
    m_relativeHeight->setTickInterval(250);
    m_relativeHeight->setSingleStep(10.0);
    m_relativeHeight->setSuffix(QStringLiteral(" m"));

    // Connected after the ranges and start values are set, so building the dialog does not run
    // handleChange() and hand a model to the stage.
    connect(m_group, &QGroupBox::toggled, this, &FloodingModelDialog::handleChange);
    connect(m_coordinates, &CoordinateWidget::valueChanged, this, &FloodingModelDialog::handleChange);
    connect(m_radius, &EditableValueSlider::valueChanged, this, &FloodingModelDialog::handleChange);
    connect(m_relativeHeight, &EditableValueSlider::valueChanged, this,
        &FloodingModelDialog::handleRelativeHeightChange);
}

void FloodingModelDialog::updateTerrainHeight(HeightQuery* heights)
{
    m_coordinates->setHeightSource(heights);
}

void FloodingModelDialog::handleChange()
{
    // Comes before every early return, so the slider follows the coordinate widget even when the
    // centre is then refused or the change is a nested one.
    updateRelativeHeight();
    if (m_updateDepth > 0)
        return;
    // Nothing to show before the widget holds a position.
    if (m_group->isChecked() && !holdsPosition(m_coordinates))
        return;
    GeodCoordd position;
    double height = 0.0;
    m_coordinates->getPosition(position, height);
    // A centre off the terrain is refused and the disc stays as it was (the
    // typed value stays in the widget to be corrected); a disc switched off
    // always goes.
    if (m_group->isChecked() && !onTerrain(heightQuery(), position)) {
        showRefusal(m_note);
        return;
    }
    m_note->hide();
    m_model.enabled = m_group->isChecked();
    m_model.position = position;
    m_model.height = height;
    m_model.radius = float(m_radius->value());
    FloodingModelRenderStage::instance().setFlooding(m_model);
    Q_EMIT needsUpdate();
}

void FloodingModelDialog::updateRelativeHeight()
{
    // A counter and not a flag, because this can run inside takeClick(): the depth then goes from
    // 1 to 2 and back to 1, and handleChange() still sees that it is nested and stops before the
    // stage.
    ++m_updateDepth;
    m_relativeHeight->setValue(m_coordinates->getRelativeHeight());
    --m_updateDepth;
}

void FloodingModelDialog::handleRelativeHeightChange()
{
    if (m_updateDepth > 0)
        return;
    // The stage is not written here; the new height gets there when the coordinate widget reports
    // its change to handleChange().
    m_coordinates->setRelativeHeight(m_relativeHeight->value());
}

void FloodingModelDialog::takeClick(const GeodCoordd& coordinate)
{
    if (!m_coordinates->setButton()->isChecked())
        return;
    if (!onTerrain(heightQuery(), coordinate)) {
        showRefusal(m_note); // the pick button stays active for another click
        return;
    }
    // The new centre keeps the water's height over the ground.
    const double relative = m_relativeHeight->value();
    ++m_updateDepth;
    m_coordinates->setPositionClick(coordinate);
    --m_updateDepth;
    m_coordinates->setRelativeHeight(relative);
}
