#pragma once
// The measuring window "Messen" (object name "messen"): the height profile
// and the figures of one path. With "Selber messen" the user draws the path
// on the relief with the measuring tool; the window lays the clicked points
// onto the terrain (25 m steps while drawing, 10 m when a double click ends
// the path), keeps the result as a line in its measure layer, drawn in the
// scene in MEASURE_LINE_COLOR, and profiles it. Otherwise it shows the path
// that the view's height profile follows (the one chosen in the layer
// list). Distance mode shows ten figures, area mode (the ring closed) the
// perimeter and the area; lengths in metres, nautical miles or feet. The
// path is exported as GPX and printed with its figures.
//
//   auto* measure = new MeasureWidget(view, listView, nullptr);
//   measure->setShapefile(measure->createMeasureLayer(view->shapeRenderer()));
//   view->setMeasureWidget(measure);
//
// GUI thread only. The measured path's profile is computed on the calling
// thread, once per update of the tool.

#include "terrain/widget/HeightProfileModel.h"
#include "terrain/widget/MeasuringDialogLink.h"

#include <QColor>
#include <QDialog>
#include <QPointer>
#include <QString>

#include <memory>
#include <string>
#include <vector>

class HeightProfileWidget;
class OGRLineString;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QPrinter;
class QPushButton;
class QRadioButton;
class QVBoxLayout;
class EngineView;
namespace shp {
class SHPLineString;
class SHPShapefile;
class SHPShapefileRenderer;
} // namespace shp
namespace tools {
class Tool;
class ToolRegistry;
} // namespace tools

// The name under which the measuring tool is registered ("Messen" of the
// context "Tool").
std::string measureToolName();

class MeasureWidget : public QDialog, public MeasuringDialogLink {
    Q_OBJECT
public:
    // The figures in the order of their labels.
    enum Figure {
        StartHeight,
        HeightDifference,
        LowestPoint,
        HighestPoint,
        TotalAscent,
        TotalDescent,
        HorizontalDistance,
        SlopeDistance,
        DirectionAngle,
        InclinationAngle,
        Perimeter,
        Area,
        FigureCount
    };

    // listView is kept for callers; it is not used.
    MeasureWidget(EngineView* engineWidget, QObject* listView, QWidget* parent = nullptr);
    ~MeasureWidget() override;

    // A layer of its own in memory (WGS 84, fields NAME, COLOR and
    // LINE_WIDTH, so that the line keeps its colour and width), drawn by
    // the renderer; owned by the window.
    shp::SHPShapefile* createMeasureLayer(shp::SHPShapefileRenderer* renderer);
    // The layer that holds the measured path (null: the tool's updates are
    // ignored); a new measured path object is made in it.
    void setShapefile(shp::SHPShapefile* layer);
    void setMeasuredPathShown(bool shown);

    void measuredPathChanged(const std::vector<Vector3f>& points, bool finished) override;
    // The points laid onto the terrain, in scene space; empty before a
    // layer is set or for fewer than two distinct points.
    void drapePoints(const std::vector<Vector3f>& in, std::vector<Vector3f>& out, bool finished) override;
    void hideMeasuredPath() override;
    // Along the draped line at height 0, as the profile's
    // "Horizontaldistanz" measures it; NaN while there is no line.
    double measuredHorizontalLength() const override;

    void updateFigures();
    QString formatLength(double metres) const;
    // The area as the window writes it (m² up to 1,000,000, then km²).
    static QString formatArea(double squareMetres);
    void followModel(HeightProfileModel* model);
    void refreshFromModel();
    // The figures table of the printout, width pixels wide.
    QString figuresTable(int width) const;

    // What the window shows and holds, for the view's tests.
    QString figureText(Figure figure) const;
    QString figureName(Figure figure) const;
    HeightProfileModel* currentModel() const { return m_currentModel; }
    HeightProfileModel& ownModel() { return m_ownModel; }
    HeightProfileWidget* profileView() const { return m_profile; }
    shp::SHPLineString* measuredPath() const { return m_measuredPath; }
    bool isPathShown() const { return m_pathShown; }
    const OGRLineString& drapedLine() const { return *m_draped; }
    // The draping step of the last update (0 before one).
    float lastStep() const { return m_lastStep; }
    float lowPrecision() const { return m_lowPrecision; }
    float highPrecision() const { return m_highPrecision; }
    QColor lineColor() const { return m_lineColor; }
    QCheckBox* manualCheckBox() const { return m_manual; }
    QComboBox* exaggerationBox() const { return m_exaggeration; }
    QComboBox* unitBox() const { return m_unit; }
    QRadioButton* distanceRadio() const { return m_distanceRadio; }
    QRadioButton* areaRadio() const { return m_areaRadio; }
    QPushButton* exportButton() const { return m_exportButton; }
    QPushButton* printButton() const { return m_printButton; }
    QPushButton* previewButton() const { return m_previewButton; }

public Q_SLOTS:
    void print(QPrinter* printer);
    void printOptions();
    void printPreview();
    void exportGPX();
    void switchMeasureType(bool on);
    void switchMeasureUnit(int unit);
    void manualMeasureChanged(int state);
    void toggleExaggerateHeight(int index);
    void listViewPathUpdate();
    void pathUpdate(shp::SHPObjectGeometryPort* port, shp::SHPShapefile* layer, std::wstring name, double length);

Q_SIGNALS:
    void visibilityChanged(bool visible);
    void setExaggerateHeight(float exaggeration);
    void currentPathPositionChanged(double position, bool active);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildControls();
    void retranslate();
    void toolActivated(tools::ToolRegistry* registry, tools::Tool* tool);
    void toolDeactivated(tools::ToolRegistry* registry, tools::Tool* tool);
    // The tool's points in the layer's coordinates into m_clicked; false
    // without a layer or for fewer than two distinct points.
    bool fillClicked(const std::vector<Vector3f>& points, bool closeRing);
    float stepFor(bool finished) const;
    // The measuring tool's point count (-1 without the tool).
    int measuredPointCount() const;
    void clearOwnModel();
    bool isAreaMode() const;

    QVBoxLayout* m_layout = nullptr;
    QLabel* m_names[FigureCount] = {};
    QLabel* m_values[FigureCount] = {};
    QColor m_lineColor;
    float m_lineWidth = 20.0f;
    QPointer<EngineView> m_engineWidget;
    shp::SHPShapefile* m_layer = nullptr;
    std::unique_ptr<shp::SHPShapefile> m_ownLayer;
    shp::SHPLineString* m_measuredPath = nullptr;
    QObject* m_listView;
    HeightProfileWidget* m_profile = nullptr;
    QCheckBox* m_manual = nullptr;
    QComboBox* m_exaggeration = nullptr;
    QPushButton* m_exportButton = nullptr;
    QPushButton* m_printButton = nullptr;
    QPushButton* m_previewButton = nullptr;
    bool m_pathShown = false;
    // Placed at the view's edge on its first showing; where the user moves
    // it afterwards it stays.
    bool m_placed = false;
    void placeBesideTheView();
    QWidget* m_distancePage = nullptr;
    QWidget* m_areaPage = nullptr;
    QButtonGroup* m_modeGroup = nullptr;
    QRadioButton* m_distanceRadio = nullptr;
    QRadioButton* m_areaRadio = nullptr;
    QComboBox* m_unit = nullptr;
    float m_lowPrecision = 25.0f;
    float m_highPrecision = 10.0f;
    float m_lastStep = 0.0f;
    std::unique_ptr<OGRLineString> m_clicked;
    std::unique_ptr<OGRLineString> m_draped;
    shp::SHPObjectGeometryPort* m_lastPort = nullptr;
    shp::SHPShapefile* m_lastLayer = nullptr;
    int m_unitIndex = 0;
    float m_zScale = 0.1f;
    HeightProfileModel m_ownModel;
    HeightProfileModel* m_currentModel = nullptr;
};
