#pragma once
// The dialog "Punktbezogene Sichtbarkeitsanalyse": a viewpoint ("Standort")
// and a target ("Zielpunkt"), each with a height relative to the terrain
// below it. While the dialog is shown a line marker draws both points and
// the line of sight between them: from the viewpoint up to where the
// terrain first hides the line in yellow, the rest in red. The terrain is
// sampled along the line with the engine's height query (lineOfSight);
// modelChanged reports the two points and the visible fraction.
//
// The two "Setzen" buttons exclude each other, so that one terrain click
// sets one point; both points keep their relative heights over the ground.
// A point the terrain does not cover is refused with a note and the last
// line stays.
//
// GUI thread only.

#include "terrain/analysis/PointAnalysisDialog.h"
#include "terrain/analysis/SceneMarker.h"

#include <QMetaType>

#include <memory>

class CoordinateWidget;
class EditableValueSlider;
class LineMarkerGizmo;

struct ViewLineModel {
    GeodCoordd viewpoint;
    GeodCoordd target;
    double viewpointHeight = 0.0;
    double targetHeight = 0.0;
    // The share of the line from the viewpoint that it sees (1: all).
    double visibleFraction = 1.0;
};

Q_DECLARE_METATYPE(ViewLineModel)

class ViewLineDialog : public PointAnalysisDialog {
    Q_OBJECT
public:
    explicit ViewLineDialog(QWidget* parent);
    ~ViewLineDialog() override;

    void updateTerrainHeight(HeightQuery* heights) override;

    const ViewLineModel& model() const { return m_model; }
    CoordinateWidget* viewpointWidget() const { return m_viewpoint; }
    CoordinateWidget* targetWidget() const { return m_target; }
    EditableValueSlider* viewpointHeightSlider() const { return m_viewpointHeight; }
    EditableValueSlider* targetHeightSlider() const { return m_targetHeight; }
    QLabel* noteLabel() const { return m_note; }
    const std::shared_ptr<LineMarkerGizmo>& marker() const { return m_marker; }
    int updateDepth() const { return m_updateDepth; }

Q_SIGNALS:
    void modelChanged(ViewLineModel model);

public Q_SLOTS:
    void updateState();
    void updateRelativeHeights();
    void handleRelativeHeightsChange();

protected:
    void takeClick(const GeodCoordd& coordinate) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Shows the note when a point lies off the terrain; true if so.
    bool refuseOffTerrain();

    CoordinateWidget* m_viewpoint;
    CoordinateWidget* m_target;
    EditableValueSlider* m_viewpointHeight;
    EditableValueSlider* m_targetHeight;
    QLabel* m_note;
    ViewLineModel m_model;
    int m_updateDepth = 0;
    std::shared_ptr<LineMarkerGizmo> m_marker;
    SceneMarker m_sceneMarker;
};
