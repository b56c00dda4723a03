#pragma once
// Shows and edits one 3D position, as UTM (zone, hemisphere, easting,
// northing) or as geographic WGS 84 latitude and longitude in arc-seconds,
// with the height, the terrain height below it (read only) and the checkable
// "Setzen" button with which the owner lets the user pick the position in
// the 3D view (it forwards the clicks to setPositionClick).
//
// The cartesian position is the one source of truth; the boxes show it in
// the current projection. Nothing throws out of a slot: a position without
// a UTM zone is shown geographically with a notice under the boxes, and an
// unknown projection is ignored with a warning in the log.
//
// GUI thread.

#include "engine/geo/Datum.h"
#include "foundation/GeodCoord.h"
#include "foundation/Vector.h"

#include <QWidget>

class HeightQuery;
class ProjectedCoordinateSpinBox;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QSpinBox;

class CoordinateWidget : public QWidget {
    Q_OBJECT
public:
    typedef int ProjectionType;
    enum { PROJECTION_UTM = 0, PROJECTION_GEOGRAPHIC = 1 };

    explicit CoordinateWidget(QWidget* parent = nullptr);
    ~CoordinateWidget() override;

    void getPosition(GeodCoordd& out, double& height) const;
    // The height minus the terrain height shown.
    double getRelativeHeight() const;
    // Not owned; null for none (terrain height 0).
    void setHeightSource(HeightQuery* heights);

    // The parts, for the owner's layout and for tests.
    QComboBox* projectionBox() const { return m_projectionBox; }
    QSpinBox* zoneBox() const { return m_zoneBox; }
    QCheckBox* southBox() const { return m_southBox; }
    QPushButton* setButton() const { return m_setButton; }
    ProjectedCoordinateSpinBox* xBox() const { return m_xBox; }
    ProjectedCoordinateSpinBox* yBox() const { return m_yBox; }
    QDoubleSpinBox* heightBox() const { return m_heightBox; }
    QDoubleSpinBox* terrainHeightBox() const { return m_terrainHeightBox; }
    QLabel* noticeLabel() const { return m_notice; }
    const Vector3d& cartesianPosition() const { return m_position; }

Q_SIGNALS:
    void valueChanged();
    void setPositionActivated();
    void setPositionDeactivated();

public Q_SLOTS:
    // On the ground: the terrain height there (0 without a height source).
    void setPosition(GeodCoordd position);
    void setPosition(GeodCoordd position, double height);
    void setPositionCartesian(Vector3d position);
    // Only while "Setzen" is checked: sets the position, then unchecks it.
    void setPositionClick(GeodCoordd position);
    void setPositionClick(GeodCoordd position, double height);
    void setRelativeHeight(double relativeHeight);
    ProjectionType getProjection();
    void setProjection(ProjectionType projection);
    void activateSetPosition();
    void deactivateSetPosition();

protected Q_SLOTS:
    void updateState();
    void updateDisplay();
    void updateDisplayUTM();
    void updateDisplayGeodetic();
    void updateTerrainHeight();
    void normalizeDisplay();
    void handleValueChange();
    void handleProjectionChange();
    void handleSetPositionClicked();

private:
    void finishSetting();

    QGridLayout* m_layout;
    QLabel* m_projectionLabel;
    QLabel* m_zoneLabel;
    QLabel* m_xLabel;
    QLabel* m_yLabel;
    QLabel* m_heightLabel;
    QLabel* m_terrainHeightLabel;
    QComboBox* m_projectionBox;
    QSpinBox* m_zoneBox;
    QCheckBox* m_southBox;
    QPushButton* m_setButton;
    ProjectedCoordinateSpinBox* m_xBox;
    ProjectedCoordinateSpinBox* m_yBox;
    QDoubleSpinBox* m_heightBox;
    QDoubleSpinBox* m_terrainHeightBox;
    QLabel* m_notice;
    Datum m_datum;
    Vector3d m_position;
    int m_updating = 0;
    HeightQuery* m_heights = nullptr;
};
