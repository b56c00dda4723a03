/*
 * Keeps a line of sight between two points in step with two coordinate widgets and two height
 * sliders. Changes in the widgets go straight to updateState; slider changes and terrain clicks
 * first move the points and then call it. updateState refreshes the sliders, checks both points
 * against the terrain, fills m_model, moves the marker and emits modelChanged. Moving a point
 * makes its widget emit valueChanged, so m_updateDepth is raised around such writes and
 * updateState does its work once, when both points are final.
 */
#include "terrain/analysis/ViewLineDialog.h"

#include "engine/render/Gizmo.h"
#include "terrain/analysis/LineOfSight.h"
#include "terrain/base/CoordinateWidget.h"
#include "terrain/base/EditableValueSlider.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

#include <cmath>

namespace {

void setColour(float* colour, float r, float g, float b, float a)
{
    colour[0] = r;
    colour[1] = g;
    colour[2] = b;
    colour[3] = a;
}

// Whole metres, towards zero (12.7 m is 12); a height a hair below a whole
// number after the way through the coordinate widget counts as that number.
double wholeMetres(double metres)
{
    // The nudge has the sign of the value, so that both directions work: 11.9999999 becomes 12 and
    // -3.9999999 becomes -4, while 12.7 stays 12.
    return std::trunc(metres + (metres >= 0.0 ? 1e-6 : -1e-6));
}

} // namespace

// m_marker is declared before m_sceneMarker and so exists when the latter is built from it; keep
// that member order.
ViewLineDialog::ViewLineDialog(QWidget* parent)
    : PointAnalysisDialog(parent, QStringLiteral("viewLine"), tr("Punktbezogene Sichtbarkeitsanalyse"))
    , m_marker(std::make_shared<LineMarkerGizmo>())
    , m_sceneMarker(m_marker)
{
    // Lets modelChanged carry the model through queued connections, which need the type registered
    // by name.
    qRegisterMetaType<ViewLineModel>("ViewLineModel");
    setColour(m_marker->startStyle.pointColour, 0.0f, 0.0f, 1.0f, 1.0f);
    setColour(m_marker->endStyle.pointColour, 0.0f, 0.0f, 0.3f, 1.0f);
    // The part of the line that the viewpoint sees yellow, the rest red;
    // wide enough to be told apart over the terrain's texture.
    setColour(m_marker->visibleColour, 1.0f, 1.0f, 0.0f, 1.0f);
    setColour(m_marker->hiddenColour, 1.0f, 0.0f, 0.0f, 1.0f);
    m_marker->visibleWidth = 2.0f;
    m_marker->hiddenWidth = 2.0f;

    auto* layout = new QGridLayout(this);
    auto* viewpointBox = new QGroupBox(tr("Standort"), this);
    auto* targetBox = new QGroupBox(tr("Zielpunkt"), this);
    m_viewpoint = new CoordinateWidget(viewpointBox);
    m_target = new CoordinateWidget(targetBox);
    m_viewpointHeight = new EditableValueSlider(tr("Relative Höhe:"), viewpointBox);
    m_targetHeight = new EditableValueSlider(tr("Relative Höhe:"), targetBox);
    auto* viewpointGrid = new QGridLayout(viewpointBox);
    viewpointGrid->addWidget(m_viewpoint, 0, 0);
    viewpointGrid->addWidget(m_viewpointHeight, 1, 0);
    auto* targetGrid = new QGridLayout(targetBox);
    targetGrid->addWidget(m_target, 0, 0);
    targetGrid->addWidget(m_targetHeight, 1, 0);
    layout->addWidget(viewpointBox, 0, 0);
    layout->addWidget(targetBox, 0, 1);
    m_note = makeNote(this);
    layout->addWidget(m_note, 1, 0, 1, 2);

    // Range and start value are set before the connect, so that filling a slider does not yet run
    // handleRelativeHeightsChange.
    for (EditableValueSlider* slider : { m_viewpointHeight, m_targetHeight }) {
        slider->setRange(1.0, 1000.0);
        slider->setTickInterval(100);
        slider->setSingleStep(10.0);
        slider->setSuffix(tr(" m"));
        slider->setValue(1.0);
        connect(slider, &EditableValueSlider::valueChanged, this, &ViewLineDialog::handleRelativeHeightsChange);
    }
    connect(m_viewpoint, &CoordinateWidget::valueChanged, this, &ViewLineDialog::updateState);
    connect(m_target, &CoordinateWidget::valueChanged, this, &ViewLineDialog::updateState);
    // Switching one pick button on switches the other off. That makes the other widget emit
    // setPositionDeactivated, which is not connected here, so the pair cannot call each other in a
    // loop.
    connect(m_viewpoint, &CoordinateWidget::setPositionActivated, m_target, &CoordinateWidget::deactivateSetPosition);
    connect(m_target, &CoordinateWidget::setPositionActivated, m_viewpoint, &CoordinateWidget::deactivateSetPosition);
}

ViewLineDialog::~ViewLineDialog() = default;

// The widgets read the ground below their points again but emit no valueChanged for it, so the
// sliders, the model and the marker stay as they are until the next updateState.
void ViewLineDialog::updateTerrainHeight(HeightQuery* heights)
{
    m_viewpoint->setHeightSource(heights);
    m_target->setHeightSource(heights);
}

void ViewLineDialog::updateRelativeHeights()
{
    if (m_updateDepth > 0)
        return;
    // Without the blockers setValue would run handleRelativeHeightsChange, which writes the whole
    // metres back into the points: one at 12.7 m over the ground would drop to 12 m.
    const QSignalBlocker viewpointBlocker(m_viewpointHeight);
    const QSignalBlocker targetBlocker(m_targetHeight);
    m_viewpointHeight->setValue(wholeMetres(m_viewpoint->getRelativeHeight()));
    m_targetHeight->setValue(wholeMetres(m_target->getRelativeHeight()));
}

void ViewLineDialog::handleRelativeHeightsChange()
{
    // Without the raised depth the first setRelativeHeight would run updateState, and that would
    // reset the target slider from the old target point before the next line reads it: a slider
    // just moved from 1 to 20 would fall back to 1.
    ++m_updateDepth;
    m_viewpoint->setRelativeHeight(m_viewpointHeight->value());
    m_target->setRelativeHeight(m_targetHeight->value());
    --m_updateDepth;
    updateState();
}

void ViewLineDialog::takeClick(const GeodCoordd& coordinate)
{
    if (!m_viewpoint->setButton()->isChecked() && !m_target->setButton()->isChecked())
        return;
    if (!onTerrain(heightQuery(), coordinate)) {
        showRefusal(m_note); // the pick button stays active for another click
        return;
    }
    // Both points keep their heights over the ground.
    const double viewpointRelative = m_viewpointHeight->value();
    const double targetRelative = m_targetHeight->value();
    // The heights were read before this step because a click puts the point on the ground. Both
    // widgets get the click, but the one whose button is off ignores it; its setRelativeHeight
    // then merely applies its slider's value again.
    ++m_updateDepth;
    m_viewpoint->setPositionClick(coordinate);
    m_target->setPositionClick(coordinate);
    m_viewpoint->setRelativeHeight(viewpointRelative);
    m_target->setRelativeHeight(targetRelative);
    --m_updateDepth;
    updateState();
}

bool ViewLineDialog::refuseOffTerrain()
{
    // Reads into locals, so that a refused point leaves m_model as it was; the heights are needed
    // for the call alone.
    GeodCoordd viewpoint, target;
    double viewpointHeight = 0.0, targetHeight = 0.0;
    m_viewpoint->getPosition(viewpoint, viewpointHeight);
    m_target->getPosition(target, targetHeight);
    if (onTerrain(heightQuery(), viewpoint) && onTerrain(heightQuery(), target))
        return false;
    showRefusal(m_note);
    return true;
}

void ViewLineDialog::updateState()
{
    if (m_updateDepth > 0)
        return;
    // Comes before the checks, so the sliders follow the points even when no line can be drawn.
    updateRelativeHeights();
    // A line needs both points.
    if (!holdsPosition(m_viewpoint) || !holdsPosition(m_target))
        return;
    // A point off the terrain is refused and the last line stays.
    if (refuseOffTerrain())
        return;
    m_note->hide();
    m_viewpoint->getPosition(m_model.viewpoint, m_model.viewpointHeight);
    m_target->getPosition(m_model.target, m_model.targetHeight);
    // Without a height query nothing can hide the line, and it counts as seen in full.
    m_model.visibleFraction = 1.0;
    if (HeightQuery* heights = heightQuery())
        m_model.visibleFraction = lineOfSight(
            *heights, m_model.viewpoint, m_model.viewpointHeight, m_model.target, m_model.targetHeight)
                                      .visibleFraction;
    // The marker is up to date before modelChanged goes out, so a receiver that reads marker()
    // finds the same line as in the model.
    m_marker->setEndPoints(m_model.viewpoint, m_model.viewpointHeight, m_model.target, m_model.targetHeight);
    m_marker->setVisibleFraction(float(m_model.visibleFraction));
    Q_EMIT modelChanged(m_model);
}

void ViewLineDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_sceneMarker.dialogShown(this);
}

void ViewLineDialog::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    m_sceneMarker.dialogHidden(this);
}
