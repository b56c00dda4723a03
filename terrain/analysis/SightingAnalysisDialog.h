#pragma once
// The dialog "Flächenhafte Sichtbarkeitsanalyse": from an observer at a
// height above the terrain, the view tints what the observer sees within a
// distance and a horizontal sector (view direction and opening angle). The
// dialog collects its controls into a SightAnalysisModel and reports it
// with modelChanged (the engine widget moves its visibility watcher with
// it); while it is shown a point marker stands at the observer.
//
// The coordinate widget's absolute height and the slider "Relative Höhe:"
// follow each other through the update depth, as in the flooding dialog.
// Hiding the dialog removes the marker and leaves the analysis on;
// unchecking the group box switches it off. An observer the terrain does
// not cover is refused with a note and the last analysis stays.
//
// GUI thread only.

#include "terrain/analysis/SceneMarker.h"
#include "terrain/widget/SightAnalysisModel.h"

#include <QDialog>

#include <memory>

class CoordinateWidget;
class EditableValueSlider;
class HeightQuery;
class PointMarkerGizmo;
class QGroupBox;
class QLabel;

class SightingAnalysisDialog : public QDialog {
    Q_OBJECT
public:
    explicit SightingAnalysisDialog(QWidget* parent);
    ~SightingAnalysisDialog() override;

    // Hands the heights (not owned; null: none) to the coordinate widget.
    void updateTerrainHeight(HeightQuery* heights);
    void setHeightQuery(HeightQuery* heights) { updateTerrainHeight(heights); }
    HeightQuery* heightQuery() const { return m_heights; }

    const SightAnalysisModel& model() const { return m_model; }
    // Puts the controls to the model's values, then reports what they took.
    void setModel(const SightAnalysisModel& model);

    QGroupBox* groupBox() const { return m_group; }
    CoordinateWidget* coordinateWidget() const { return m_coordinates; }
    EditableValueSlider* relativeHeightSlider() const { return m_relativeHeight; }
    EditableValueSlider* distanceSlider() const { return m_distance; }
    EditableValueSlider* openingAngleSlider() const { return m_openingAngle; }
    EditableValueSlider* directionSlider() const { return m_direction; }
    QLabel* noteLabel() const { return m_note; }
    // Without the terrain shader the view cannot tint what the observer
    // sees: the dialog says so under its controls instead of doing nothing
    // visible.
    void setTintAvailable(bool available);
    QLabel* unavailableLabel() const { return m_unavailable; }
    const std::shared_ptr<PointMarkerGizmo>& marker() const { return m_marker; }
    int updateDepth() const { return m_updateDepth; }

Q_SIGNALS:
    void modelChanged(SightAnalysisModel model);

public Q_SLOTS:
    // Taken only while the coordinate widget's "Setzen" is active; the
    // observer keeps its height over the new ground.
    void clickedCoordinate(GeodCoordd coordinate, double height);
    void updateRelativeHeight();
    void handleRelativeHeightChange();
    void toggled(bool on);
    void changeValues();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void fillModel();

    QGroupBox* m_group;
    CoordinateWidget* m_coordinates;
    EditableValueSlider* m_relativeHeight;
    EditableValueSlider* m_distance;
    EditableValueSlider* m_openingAngle;
    EditableValueSlider* m_direction;
    QLabel* m_note;
    QLabel* m_unavailable;
    HeightQuery* m_heights = nullptr;
    SightAnalysisModel m_model;
    int m_updateDepth = 0;
    std::shared_ptr<PointMarkerGizmo> m_marker;
    SceneMarker m_sceneMarker;
};
