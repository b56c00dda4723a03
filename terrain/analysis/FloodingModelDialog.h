#pragma once
// The dialog "Überflutungsmodell": a flat, translucent water disc in the
// scene, its centre picked on the terrain ("Setzen") or typed in, its water
// level as a height relative to the terrain at the centre and its radius.
// Each change goes to the process-wide flooding stage, and needsUpdate asks
// the view to draw again; where the terrain is higher than the water it
// hides the disc, so that what shows is the area such a level floods.
//
// The coordinate widget's absolute height and the slider "Relative Höhe:"
// follow each other; the update depth stops the echo of one setting the
// other. Unchecking the group box switches the disc off; hiding the dialog
// does not. A centre the terrain does not cover is refused with a note and
// the disc stays as it was.
//
// GUI thread only.

#include "engine/render/FloodingModelRenderStage.h"
#include "terrain/analysis/PointAnalysisDialog.h"

class CoordinateWidget;
class EditableValueSlider;
class QGroupBox;

class FloodingModelDialog : public PointAnalysisDialog {
    Q_OBJECT
public:
    explicit FloodingModelDialog(QWidget* parent);

    void updateTerrainHeight(HeightQuery* heights) override;

    // The settings handed to the stage last (the initial ones before).
    const FloodingSettings& floodingModel() const { return m_model; }
    QGroupBox* groupBox() const { return m_group; }
    CoordinateWidget* coordinateWidget() const { return m_coordinates; }
    EditableValueSlider* radiusSlider() const { return m_radius; }
    EditableValueSlider* relativeHeightSlider() const { return m_relativeHeight; }
    QLabel* noteLabel() const { return m_note; }
    int updateDepth() const { return m_updateDepth; }

Q_SIGNALS:
    // The stage received a changed model.
    void needsUpdate();

public Q_SLOTS:
    void handleChange();
    void updateRelativeHeight();
    void handleRelativeHeightChange();

protected:
    void takeClick(const GeodCoordd& coordinate) override;

private:
    QGroupBox* m_group;
    CoordinateWidget* m_coordinates;
    EditableValueSlider* m_radius;
    EditableValueSlider* m_relativeHeight;
    QLabel* m_note;
    int m_updateDepth = 0;
    FloodingSettings m_model;
};
