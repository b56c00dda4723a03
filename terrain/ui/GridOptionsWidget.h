#pragma once
// The grid box of the settings ("Gitter"): on/off, UTM or geographic grid,
// UTM zone, grid width and height (optionally linked), line width and
// colour, written into the live grid settings at every change and announced
// with needsUpdate() so that the 3D view redraws. Each projection keeps its
// own last width and height (geographic ones in arc-seconds, 60" at first).
// saveState() keeps a copy of the live settings; restoreState() returns to
// it. GUI thread.

#include "engine/gl/GridOptions.h"

#include <QGroupBox>

class ProjectedCoordinateSpinBox;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QPushButton;
class QSpinBox;

class GridOptionsWidget : public QGroupBox {
    Q_OBJECT
public:
    GridOptionsWidget(QWidget* parent, GridOptions* options);

    QComboBox* projectionBox() const { return m_projectionBox; }
    QSpinBox* zoneBox() const { return m_zoneBox; }
    ProjectedCoordinateSpinBox* widthBox() const { return m_widthBox; }
    ProjectedCoordinateSpinBox* heightBox() const { return m_heightBox; }
    QCheckBox* linkBox() const { return m_linkBox; }
    QDoubleSpinBox* lineWidthBox() const { return m_lineWidthBox; }
    QPushButton* colorButton() const { return m_colorButton; }

Q_SIGNALS:
    void needsUpdate();

public Q_SLOTS:
    void saveState();
    void restoreState();

protected Q_SLOTS:
    void gridEnabled(bool state);
    void projectionChanged(int);
    void utmZoneChanged(int);
    void gridSizeXChanged(double newValue);
    void gridSizeYChanged(double newValue);
    void gridSizeLinkChanged(bool state);
    void gridLineSizeChanged(double);
    void gridColorClicked();

private:
    void toOptions();
    void fromOptions(const GridOptions& options);
    void applyProjection(int target);
    void showColor(const QColor& color);

    GridOptions* m_options;
    GridOptions m_savedOptions;
    double m_geographicSize[2] = { 60.0, 60.0 };
    double m_utmSize[2] = { 1000.0, 1000.0 };
    QComboBox* m_projectionBox;
    QSpinBox* m_zoneBox;
    ProjectedCoordinateSpinBox* m_widthBox;
    ProjectedCoordinateSpinBox* m_heightBox;
    QCheckBox* m_linkBox;
    QDoubleSpinBox* m_lineWidthBox;
    QPushButton* m_colorButton;
};
