/*
 * Measures a path on the terrain and shows its figures under a height profile. The tool hands its
 * points to measuredPathChanged(), which converts them to layer coordinates, drapes them over the
 * terrain, stores the result in the line drawn in the scene and gives that line to m_ownModel.
 * followModel() decides whether this model or the view's own feeds the profile and
 * updateFigures(); starting the tool, a new path in the view's model and hiding the window switch
 * between the two. The scene line belongs to the window but is drawn by m_layer, so setShapefile()
 * must come before any measuring.
 */
#include "terrain/analysis/MeasureWidget.h"

#include "shapelib/SHPPolylineTools.h"

#include "terrain/analysis/AnalysisKeys.h"
#include "terrain/analysis/HeightProfileWidget.h"
#include "terrain/analysis/MemoryLineLayer.h"
#include "terrain/base/CoordinateFormating.h"
#include "terrain/base/DialogHooks.h"
#include "terrain/base/tools/ToolRegistry.h"
#include "terrain/widget/EngineView.h"
#include "terrain/widget/HeightProfileData.h"
#include "terrain/widget/ViewExtensions.h"
#include "terrain/widget/tools/ChainedTool.h"
#include "terrain/widget/tools/PathTool.h"

#include "engine/geo/Datum.h"
#include "foundation/Log.h"
#include "shapelib/SHPLineString.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPObjectPersistentDataPort.h"
#include "shapelib/SHPSettings.h"
#include "shapelib/SHPShapefile.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSizeGrip>
#include <QStyle>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include <gdal_priv.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <cmath>

namespace {

// Name and sample text of each figure, in label order.
struct FigureText {
    // Marked for translation here, but translated by retranslate(), so that a language change
    // reaches the labels.
    const char* name;
    // Shown at first and measured in buildControls() to give the value column its least width.
    const char* sample;
};
// Indexed by MeasureWidget::Figure: a new figure needs its row at the same place as its
// enumerator.
const FigureText figureTexts[MeasureWidget::FigureCount] = {
    { QT_TRANSLATE_NOOP("MeasureWidget", "Ausgangspunkt:"), "9999 m" },
    { QT_TRANSLATE_NOOP("MeasureWidget", "Höhendifferenz:"), "9999 m" },
    { QT_TRANSLATE_NOOP("MeasureWidget", "Tiefster Punkt:"), "9999 m" },
    { QT_TRANSLATE_NOOP("MeasureWidget", "Höchster Punkt:"), "9999 m" },
    { QT_TRANSLATE_NOOP("MeasureWidget", "Aufstieg gesamt:"), "9999 m" },
    { QT_TRANSLATE_NOOP("MeasureWidget", "Abstieg gesamt:"), "9999 m" },
    { QT_TRANSLATE_NOOP("MeasureWidget", "Horizontaldistanz:"), "9999 m" },
    { QT_TRANSLATE_NOOP("MeasureWidget", "Schrägdistanz:"), "9999 m" },
    { QT_TRANSLATE_NOOP("MeasureWidget", "Richtungswinkel:"), "10 °" },
    { QT_TRANSLATE_NOOP("MeasureWidget", "Neigungswinkel:"), "10 °" },
    { QT_TRANSLATE_NOOP("MeasureWidget", "Umfang:"), "9999 m" },
    { QT_TRANSLATE_NOOP("MeasureWidget", "Fläche:"), "999 m²" },
};

// Nearly equal within 1e-5 scaled by the magnitude.
bool nearlyEqual(const Vector3f& a, const Vector3f& b)
{
    // Points about 1000 units from the origin count as equal up to 0.01 apart. The lower bound of
    // 1.0 keeps the tolerance at 1e-5 near the origin, where it would otherwise shrink to nothing.
    // Both sides of the comparison are squared, which saves the root.
    const double scale = std::max({ 1.0, double(a.length()), double(b.length()) });
    return double((a - b).lengthSquared()) <= 1e-5 * scale * 1e-5 * scale;
}

// A configured step that is not greater than 0 would never end.
float positiveStep(float configured, float fallback, const char* key)
{
    // NaN already fails the first comparison; the second one is there for infinity.
    if (configured > 0.0f && std::isfinite(configured))
        return configured;
    logging::warning(logging::Normal) << "MeasureWidget: " << key << " " << configured
                                      << " is not greater than 0; using " << fallback;
    return fallback;
}

// Angles are written as whole degrees, rounded half up.
QString degrees(double angle)
{
    return MeasureWidget::tr("%1 °").arg(int(angle + 0.5));
}

} // namespace

std::string measureToolName()
{
    return tools::MeasureTool::toolTitle();
}

MeasureWidget::MeasureWidget(EngineView* engineWidget, QObject* listView, QWidget* parent)
    : QDialog(parent)
    , m_engineWidget(engineWidget)
    , m_listView(listView)
    , m_ownModel(engineWidget)
{
    setObjectName(QStringLiteral("messen"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::MinimumExpanding);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setSizeGripEnabled(true);
    // Has to come before everything below that writes to the labels, the profile or the combo
    // boxes, as those pointers are null until then.
    buildControls();

    // Both lines live as long as the window and are refilled for each update: m_clicked takes the
    // tool's points, m_draped the same path laid onto the terrain. The 25D type gives each vertex
    // a height.
    m_clicked.reset(static_cast<OGRLineString*>(OGRGeometryFactory::createGeometry(wkbLineString25D)));
    m_draped.reset(static_cast<OGRLineString*>(OGRGeometryFactory::createGeometry(wkbLineString25D)));

    m_lineColor.setNamedColor(QString::fromStdString(keys::measureLineColor.get()));
    if (!m_lineColor.isValid()) {
        logging::warning(logging::Normal) << "MeasureWidget: MEASURE_LINE_COLOR is no colour; using magenta";
        m_lineColor = QColor(Qt::magenta);
    }
    m_lineWidth = keys::measureLineWidth.get();
    m_lowPrecision = positiveStep(keys::measurePrecisionLow.get(), 25.0f, "MEASURE_PRECISION_LOW");
    m_highPrecision = positiveStep(shp::settings::measurePrecisionHigh(), 10.0f, "MEASURE_PRECISION_HIGH");
    m_zScale = shp::settings::zScale();

    // No model is followed yet, so this replaces the sample texts by zeros. The samples have done
    // their work by now: the widths are fixed.
    updateFigures();
    tools::ToolRegistry& registry = tools::ToolRegistry::instance();
    registry.toolActivated.connect(this, &MeasureWidget::toolActivated);
    registry.toolDeactivated.connect(this, &MeasureWidget::toolDeactivated);
    if (m_engineWidget) {
        // The window starts with the path of the view. The connection to listViewPathUpdate()
        // below stays for the window's whole life, while followModel() moves the one to
        // pathUpdate() from model to model; this is how the window notices a path of the view
        // while it follows its own model.
        followModel(&m_engineWidget->heightProfileModel());
        connect(&m_engineWidget->heightProfileModel(), &HeightProfileModel::pathUpdate, this,
            &MeasureWidget::listViewPathUpdate);
    }
    retranslate();
}

MeasureWidget::~MeasureWidget()
{
    // The registry outlives the window, so its signals must not reach a window that is being taken
    // down.
    tools::ToolRegistry& registry = tools::ToolRegistry::instance();
    registry.toolActivated.disconnect(this, &MeasureWidget::toolActivated);
    registry.toolDeactivated.disconnect(this, &MeasureWidget::toolDeactivated);
    // Another measuring window may have been set in the view since; its link is left alone.
    if (m_engineWidget && m_engineWidget->measureWidget() == this)
        m_engineWidget->setMeasureWidget(nullptr);
    // The profile and the own model let go first: the model was given the geometry port of
    // m_measuredPath, which setShapefile(nullptr) deletes below. That call in turn needs the layer
    // alive to take the line out of it, and m_ownLayer is destroyed after this body has run.
    m_profile->setModel(nullptr);
    m_ownModel.setPathGeometry(nullptr, nullptr, std::wstring(), false);
    setShapefile(nullptr);
}

void MeasureWidget::buildControls()
{
    m_layout = new QVBoxLayout(this);
    m_manual = new QCheckBox(this);
    m_layout->addWidget(m_manual);

    m_profile = new HeightProfileWidget(this);
    // The main window's own profile panel is the one named "messen".
    m_profile->setObjectName(QStringLiteral("measureProfile"));
    m_profile->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    m_profile->setShowGroundLengthTitle(false);
    m_profile->setShowStartEndLine(true);
    m_profile->setAutoHide(false);
    m_profile->setContextMenuEnabled(false);
    m_profile->setVisible(true);
    m_layout->addWidget(m_profile, 10);

    auto* modeRow = new QHBoxLayout;
    m_distanceRadio = new QRadioButton(this);
    m_areaRadio = new QRadioButton(this);
    m_distanceRadio->setChecked(true);
    m_modeGroup = new QButtonGroup(this);
    m_modeGroup->setExclusive(true);
    m_modeGroup->addButton(m_distanceRadio);
    m_modeGroup->addButton(m_areaRadio);
    m_unit = new QComboBox(this);
    m_unit->addItems({ QStringLiteral("m"), QStringLiteral("sm"), QStringLiteral("ft") });
    modeRow->addWidget(m_distanceRadio);
    modeRow->addWidget(m_areaRadio);
    modeRow->addStretch(1);
    modeRow->addWidget(m_unit);
    m_layout->addLayout(modeRow);

    // Two column pairs (name, value) with a spacer column between them.
    const int spacer = style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
    // Lays out the figures first to last, two in a row, columns 0 and 1 for the left pair and 3
    // and 4 for the right. On the distance page HighestPoint (3) goes to row 1, column 3; on the
    // area page Area is the second figure and goes to row 0, column 3.
    auto makePage = [&](int first, int last) {
        auto* page = new QWidget(this);
        auto* grid = new QGridLayout(page);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setColumnMinimumWidth(2, spacer);
        for (int i = first; i <= last; ++i) {
            const int row = (i - first) / 2;
            const int column = ((i - first) % 2) * 3;
            m_names[i] = new QLabel(page);
            m_values[i] = new QLabel(QString::fromUtf8(figureTexts[i].sample), page);
            m_values[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // Taken while the label still holds the sample, so that short values such as "0 m" do
            // not make the column jump.
            m_values[i]->setMinimumWidth(m_values[i]->sizeHint().width());
            grid->addWidget(m_names[i], row, column, Qt::AlignLeft);
            grid->addWidget(m_values[i], row, column + 1);
        }
        return page;
    };
    m_distancePage = makePage(StartHeight, InclinationAngle);
    m_areaPage = makePage(Perimeter, Area);
    m_layout->addWidget(m_distancePage);
    m_layout->addWidget(m_areaPage);
    // Matches the distance button checked above; from here on switchMeasureType() swaps the two
    // pages.
    m_areaPage->hide();

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    m_layout->addWidget(line);

    auto* buttonRow = new QHBoxLayout;
    m_exaggeration = new QComboBox(this);
    m_exportButton = new QPushButton(this);
    m_printButton = new QPushButton(this);
    m_previewButton = new QPushButton(this);
    buttonRow->addWidget(m_exaggeration);
    buttonRow->addWidget(m_exportButton);
    buttonRow->addWidget(m_printButton);
    buttonRow->addWidget(m_previewButton);
    m_layout->addLayout(buttonRow);

    // Connected after the controls are filled: checking the distance button and adding the units
    // would otherwise already call the slots, before all the widgets they use exist.
    connect(m_manual, &QCheckBox::stateChanged, this, &MeasureWidget::manualMeasureChanged);
    connect(m_distanceRadio, &QRadioButton::toggled, this, &MeasureWidget::switchMeasureType);
    connect(m_areaRadio, &QRadioButton::toggled, this, &MeasureWidget::switchMeasureType);
    connect(m_unit, qOverload<int>(&QComboBox::currentIndexChanged), this, &MeasureWidget::switchMeasureUnit);
    // activated comes from the user's choice alone, unlike currentIndexChanged, so the clear() and
    // setCurrentIndex() in retranslate() leave the exaggeration as it is.
    connect(m_exaggeration, qOverload<int>(&QComboBox::activated), this, &MeasureWidget::toggleExaggerateHeight);
    connect(m_exportButton, &QPushButton::pressed, this, &MeasureWidget::exportGPX);
    connect(m_printButton, &QPushButton::pressed, this, &MeasureWidget::printOptions);
    connect(m_previewButton, &QPushButton::pressed, this, &MeasureWidget::printPreview);
}

void MeasureWidget::retranslate()
{
    setWindowTitle(tr("Messen"));
    // The box shows the exaggeration in use, also after a language change.
    const float factor = m_profile->exaggeration();
    m_exaggeration->clear();
    m_exaggeration->addItems({ tr("Maßstabsgetreu"), tr("1,5-fach überhöhen"), tr("2-fach überhöhen"),
        tr("2,5-fach überhöhen"), tr("3-fach überhöhen"), tr("Automatische Überhöhung") });
    // Entries 0 to 4 stand for 1.0 to 3.0 in steps of 0.5, so a factor of 2.5 finds index 3. A
    // factor that matches none of them, such as the -1 set by toggleExaggerateHeight() for the
    // automatic entry, keeps 5.
    int index = 5;
    for (int i = 0; i < 5; ++i)
        if (std::fabs(factor - (1.0f + 0.5f * float(i))) < 1e-4f)
            index = i;
    m_exaggeration->setCurrentIndex(index);
    for (int i = 0; i < FigureCount; ++i)
        m_names[i]->setText(tr(figureTexts[i].name));
    m_manual->setText(tr("Selber messen"));
    m_exportButton->setText(tr("GPX exportieren"));
    m_printButton->setText(tr("drucken ..."));
    m_previewButton->setText(tr("Druckvorschau anzeigen"));
    m_distanceRadio->setText(tr("Distanzmessung"));
    m_areaRadio->setText(tr("Flächenmessung"));
}

shp::SHPShapefile* MeasureWidget::createMeasureLayer(shp::SHPShapefileRenderer* renderer)
{
    // The new layer is made before the old one is touched, so a failure leaves the window with the
    // layer it had.
    std::unique_ptr<shp::SHPShapefile> file = makeMemoryLineLayer(renderer, "measure");
    if (!file)
        return nullptr;
    // The assignment below destroys the previous own layer. If it is the one in use, the measured
    // line has to leave it first. The new layer is not in use until the caller passes it to
    // setShapefile().
    if (m_ownLayer.get() == m_layer)
        setShapefile(nullptr);
    m_ownLayer = std::move(file);
    return m_ownLayer.get();
}

void MeasureWidget::setShapefile(shp::SHPShapefile* layer)
{
    // Must run while m_layer still names the old layer, since the line is removed from there;
    // deleting it first would leave the layer with a dangling object.
    setMeasuredPathShown(false);
    delete m_measuredPath;
    m_measuredPath = nullptr;
    m_layer = layer;
    // Without a usable layer m_measuredPath stays null, and measuredPathChanged() then ignores the
    // tool's updates.
    if (!m_layer || !m_layer->layer())
        return;
    m_layer->setVisible(true);
    m_layer->setPickable(false);
    const float colour[4] = { float(m_lineColor.redF()), float(m_lineColor.greenF()), float(m_lineColor.blueF()), 1.0f };
    // The window owns this line through a plain pointer and deletes it at the next call. It is not
    // shown yet: measuredPathChanged() does that once there is a path.
    m_measuredPath = makeMemoryLine(m_layer, tr("gemessener Pfad").toStdWString(), colour, m_lineWidth).release();
}

void MeasureWidget::setMeasuredPathShown(bool shown)
{
    // m_pathShown mirrors whether the line is in the layer. Since the tool's updates call this
    // again and again, the test keeps the line from being added twice or removed without having
    // been added.
    if (shown == m_pathShown || !m_layer || !m_measuredPath)
        return;
    if (shown)
        m_layer->addObject(m_measuredPath);
    else
        m_layer->removeObject(m_measuredPath);
    m_pathShown = shown;
    if (m_engineWidget)
        m_engineWidget->update();
}

void MeasureWidget::hideMeasuredPath()
{
    setMeasuredPathShown(false);
}

bool MeasureWidget::fillClicked(const std::vector<Vector3f>& points, bool closeRing)
{
    // Emptied before the tests, so that after a false return no points of an earlier path are
    // left.
    m_clicked->empty();
    if (!m_layer || points.size() < 2)
        return false;
    // Two clicks on the same spot make no line. With three or more points no such test is made.
    if (points.size() == 2 && nearlyEqual(points[0], points[1]))
        return false;
    const Datum& datum = shp::defaultShapeDatum();
    auto add = [&](const Vector3f& p) {
        // The tool works in scene coordinates; the layer converts them to its own, which draping
        // expects.
        const Vector3d g = m_layer->toGeodetic(Vector3d(p.x, p.y, p.z), datum);
        m_clicked->addPoint(g.x, g.y, g.z);
    };
    for (const Vector3f& p : points)
        add(p);
    // The ring is closed by repeating the first point: four clicked corners become five vertices.
    if (closeRing)
        add(points.front());
    return true;
}

float MeasureWidget::stepFor(bool finished) const
{
    return finished ? m_highPrecision : m_lowPrecision;
}

bool MeasureWidget::isAreaMode() const
{
    return m_areaRadio->isChecked();
}

void MeasureWidget::measuredPathChanged(const std::vector<Vector3f>& points, bool finished)
{
    if (!m_layer || !m_measuredPath)
        return;
    // In area mode the ring is closed here, so the line in the scene and the model's figures both
    // see the closed path.
    if (!fillClicked(points, isAreaMode())) {
        setMeasuredPathShown(false);
        return;
    }
    m_lastStep = stepFor(finished);
    // m_engineWidget is a QPointer and becomes null when the view is destroyed before this window;
    // hence the test here and in the other methods.
    HeightQuery* heights = m_engineWidget ? m_engineWidget->heightQuery() : nullptr;
    shp::drapeLineString(*m_draped, *m_clicked, heights, m_lastStep, m_layer->getSpatialReference(),
        m_layer->heightScale(), false);
    // The data port may be missing or may not take a geometry; port is null then, and the model
    // below is given no path.
    auto* port = dynamic_cast<shp::SHPObjectPersistentGeometryPort*>(
        m_measuredPath->dataPort() ? m_measuredPath->dataPort()->getGeometryPort() : nullptr);
    if (port)
        port->setGeometry(m_draped->clone(), true);
    m_measuredPath->invalidate();
    // Also sets m_pathShown, on which exportGPX() and measuredHorizontalLength() depend.
    setMeasuredPathShown(true);
    // The figures are not written here: they follow when the model emits pathUpdate, provided
    // followModel() has made it the current one.
    m_ownModel.setPathGeometry(port, m_layer, tr("gemessener Pfad").toStdWString(), false);
    if (m_engineWidget)
        m_engineWidget->update();
}

void MeasureWidget::drapePoints(const std::vector<Vector3f>& in, std::vector<Vector3f>& out, bool finished)
{
    out.clear();
    // Shares m_clicked with measuredPathChanged() and overwrites it. The draped result goes into a
    // local line instead, so m_draped still holds the path that is shown. The ring is not closed
    // here, not even in area mode.
    if (!fillClicked(in, false))
        return;
    OGRLineString draped;
    HeightQuery* heights = m_engineWidget ? m_engineWidget->heightQuery() : nullptr;
    shp::drapeLineString(draped, *m_clicked, heights, stepFor(finished), m_layer->getSpatialReference(),
        m_layer->heightScale(), false);
    const Datum& datum = shp::defaultShapeDatum();
    out.reserve(std::size_t(draped.getNumPoints()));
    for (int i = 0; i < draped.getNumPoints(); ++i) {
        OGRPoint point(draped.getX(i), draped.getY(i), draped.getZ(i));
        // The way back from the layer to the scene: first the layer's height scale is applied to
        // the point, then it is converted to Cartesian coordinates. The scaled point is a new
        // object that is freed here.
        std::unique_ptr<OGRPoint> scaled(m_layer->toScaledPoint(point));
        const Vector3d c = m_layer->toCartesian(Vector3d(scaled->getX(), scaled->getY(), scaled->getZ()), datum);
        out.emplace_back(float(c.x), float(c.y), float(c.z));
    }
}

double MeasureWidget::measuredHorizontalLength() const
{
    if (!m_layer || !m_draped || m_draped->getNumPoints() < 2 || !m_pathShown)
        return std::nan("");
    const Datum& datum = shp::defaultShapeDatum();
    double length = 0.0;
    Vector3d previous;
    for (int i = 0; i < m_draped->getNumPoints(); ++i) {
        // The height is replaced by 0, so climbs add nothing and the sum is the length along the
        // ground surface of the datum.
        const Vector3d ground = m_layer->toCartesian(Vector3d(m_draped->getX(i), m_draped->getY(i), 0.0), datum);
        if (i > 0)
            length += (ground - previous).length();
        previous = ground;
    }
    return length;
}

int MeasureWidget::measuredPointCount() const
{
    // The tool is looked up by name at each call, so it may be registered later than this window
    // is made. -1 tells "no tool" apart from a tool with 0 points.
    auto* tool = dynamic_cast<tools::MeasureTool*>(tools::ToolRegistry::instance().find(measureToolName()));
    return tool ? int(tool->measuredPoints().size()) : -1;
}

QString MeasureWidget::formatLength(double metres) const
{
    // Not known (a height where the terrain has none, a figure made of
    // one): said as such, as the cursor line says it.
    if (!std::isfinite(metres))
        return CoordinateFormating::unknownValue();
    const char* suffix = " m";
    double value = metres;
    if (m_unitIndex == 1) {
        value = metres / 1852.0;
        suffix = " sm";
    } else if (m_unitIndex == 2) {
        value = metres / 0.3048;
        suffix = " ft";
    }
    // Adding 0.5 before the cut to a whole number rounds: 1000 m are 3280.84 ft and become 3281.
    // %L1 writes the digit grouping of the locale.
    return tr((QStringLiteral("%L1") + QLatin1String(suffix)).toUtf8().constData()).arg(qlonglong(value + 0.5));
}

QString MeasureWidget::formatArea(double squareMetres)
{
    // Exactly 1000000 is still written in m²; 1234567 becomes 1.23 km², with the decimal sign of
    // the locale.
    if (squareMetres > 1000000.0)
        return tr("%L1 km²").arg(squareMetres / 1000000.0, 0, 'f', 2);
    return tr("%L1 m²").arg(qlonglong(squareMetres));
}

void MeasureWidget::updateFigures()
{
    HeightProfileModel* model = m_currentModel;
    HeightProfileData* profile = model ? model->currentProfile() : nullptr;
    // Heights are read with front() and back() below, so an empty profile has to take the other
    // branch as well.
    if (model && model->getGeometryPort() && profile && !profile->heights().empty()) {
        const std::vector<float>& heights = profile->heights();
        m_values[StartHeight]->setText(formatLength(heights.front()));
        m_values[HeightDifference]->setText(formatLength(std::fabs(double(heights.back()) - heights.front())));
        m_values[LowestPoint]->setText(formatLength(model->getMinHeight()));
        m_values[HighestPoint]->setText(formatLength(model->getMaxHeight()));
        m_values[TotalAscent]->setText(formatLength(model->getAscent()));
        m_values[TotalDescent]->setText(formatLength(model->getDescent()));
        m_values[HorizontalDistance]->setText(formatLength(model->getPathLength()));
        m_values[SlopeDistance]->setText(formatLength(model->getStraightDistance()));
        m_values[DirectionAngle]->setText(degrees(model->getFixedAngle()));
        m_values[InclinationAngle]->setText(degrees(model->getInclination()));
        // The straight line between the ends needs both ends' heights.
        if (std::isnan(heights.front()) || std::isnan(heights.back())) {
            // formatLength() turns NaN into the text for an unknown value; it serves the angle
            // too, as degrees() would convert NaN to int, which is undefined.
            m_values[SlopeDistance]->setText(formatLength(std::nan("")));
            m_values[InclinationAngle]->setText(formatLength(std::nan("")));
        }
        m_values[Perimeter]->setText(formatLength(model->getPerimeter()));
        const int count = measuredPointCount();
        // The tool's point count tells something about the window's own path only. For a path of
        // the view it is ignored, and so are the rules below.
        if (count >= 0 && model == &m_ownModel) {
            // A slope and an inclination between the ends describe the path only if it is one
            // straight leg. With three clicked points both read "n.a.", even where an unknown
            // value was written just above.
            if (count != 2) {
                m_values[SlopeDistance]->setText(tr("n.a."));
                m_values[InclinationAngle]->setText(tr("n.a."));
            }
            m_profile->setShowStartEndLine(count == 2);
        }
        m_values[Area]->setText(formatArea(model->getArea()));
        return;
    }
    // Nothing to show: the lengths pass through formatLength(), so that the zeros carry the chosen
    // unit, for instance "0 ft". Angles and area do not depend on it.
    for (Figure f : { StartHeight, HeightDifference, LowestPoint, HighestPoint, TotalAscent, TotalDescent,
             HorizontalDistance, SlopeDistance, Perimeter })
        m_values[f]->setText(formatLength(0.0));
    m_values[DirectionAngle]->setText(tr("%1 °").arg(0));
    m_values[InclinationAngle]->setText(tr("%1 °").arg(0));
    m_values[Area]->setText(tr("%1 m²").arg(0));
}

QString MeasureWidget::figureText(Figure figure) const
{
    return m_values[figure]->text();
}

QString MeasureWidget::figureName(Figure figure) const
{
    return m_names[figure]->text();
}

void MeasureWidget::switchMeasureUnit(int unit)
{
    m_unitIndex = unit;
    // The models keep metres, so a change of unit means writing the texts anew, with no new
    // measurement.
    updateFigures();
}

void MeasureWidget::switchMeasureType(bool on)
{
    // Both buttons are connected, so one click calls this twice: for the button going off and for
    // the one going on. The second call does the work.
    if (!on)
        return;
    const bool distance = m_distanceRadio->isChecked();
    m_areaPage->setVisible(!distance);
    m_distancePage->setVisible(distance);
    // Printout and exaggeration concern the profile, which is blank in area mode.
    m_printButton->setEnabled(distance);
    m_previewButton->setEnabled(distance);
    m_exaggeration->setEnabled(distance);
    m_profile->setBlank(!distance);
}

void MeasureWidget::toggleExaggerateHeight(int index)
{
    // The counterpart of the search in retranslate(): entry 1 gives 1.5, entry 4 gives 3.0, and
    // the last entry passes -1 for automatic. A change to the list of entries has to be made in
    // both places.
    m_profile->setExaggeration(index == 5 ? -1.0f : 1.0f + 0.5f * float(index));
}

void MeasureWidget::manualMeasureChanged(int state)
{
    tools::ToolRegistry& registry = tools::ToolRegistry::instance();
    if (state == Qt::Checked) {
        // Nothing is started again if the tool already runs, whoever started it.
        if (!registry.activeTool || registry.activeTool->name() != measureToolName())
            registry.activateByName(measureToolName());
    } else if (state == Qt::Unchecked) {
        // The box is also unchecked by toolActivated() when another tool starts; the test on the
        // name keeps that tool from being ended here.
        if (registry.activeTool && registry.activeTool->name() == measureToolName())
            registry.deactivate();
    }
}

void MeasureWidget::clearOwnModel()
{
    m_ownModel.setPathGeometry(nullptr, nullptr, std::wstring(), false);
}

void MeasureWidget::toolActivated(tools::ToolRegistry*, tools::Tool* tool)
{
    if (!tool)
        return;
    if (tool->name() != measureToolName()) {
        // While another tool is active the box is locked; toolDeactivated() frees it again.
        m_manual->setEnabled(false);
        m_manual->setChecked(false);
        return;
    }
    m_manual->setEnabled(true);
    {
        // Started from elsewhere (the view's entry) the box shows it too.
        const QSignalBlocker blocker(m_manual);
        // Without the blocker the change would reach manualMeasureChanged() in the middle of the
        // activation it reports.
        m_manual->setChecked(true);
    }
    // Cleared before it is followed, so a new measurement starts from zeros and not from the
    // figures of the last path.
    clearOwnModel();
    followModel(&m_ownModel);
}

void MeasureWidget::toolDeactivated(tools::ToolRegistry*, tools::Tool* tool)
{
    m_manual->setEnabled(true);
    // The tool has already ended, so the box is cleared silently. The model is not switched: the
    // measured path and its figures stay readable until listViewPathUpdate() or hideEvent() puts
    // the view's model in their place.
    if (tool && tool->name() == measureToolName() && m_manual->checkState() != Qt::Unchecked) {
        const QSignalBlocker blocker(m_manual);
        m_manual->setChecked(false);
    }
}

void MeasureWidget::listViewPathUpdate()
{
    // If the view's model is already followed, pathUpdate() handles the same signal.
    if (!m_engineWidget || m_currentModel == &m_engineWidget->heightProfileModel())
        return;
    // While the user is measuring in the open window, a path chosen elsewhere must not push the
    // measurement aside.
    if (isVisible() && m_manual->isChecked())
        return;
    setMeasuredPathShown(false);
    clearOwnModel();
    followModel(&m_engineWidget->heightProfileModel());
}

void MeasureWidget::pathUpdate(shp::SHPObjectGeometryPort* port, shp::SHPShapefile* layer, std::wstring, double)
{
    updateFigures();
    m_lastPort = port;
    m_lastLayer = layer;
}

void MeasureWidget::followModel(HeightProfileModel* model)
{
    // The old model is cut off first, so that one model at a time writes the figures.
    if (m_currentModel)
        disconnect(m_currentModel, &HeightProfileModel::pathUpdate, this, &MeasureWidget::pathUpdate);
    m_currentModel = model;
    if (m_currentModel)
        connect(m_currentModel, &HeightProfileModel::pathUpdate, this, &MeasureWidget::pathUpdate);
    m_profile->setModel(model);
    // The new model may have received its path long ago and need not signal again, so its state is
    // fetched at once.
    refreshFromModel();
}

void MeasureWidget::refreshFromModel()
{
    m_lastPort = m_currentModel ? m_currentModel->getGeometryPort() : nullptr;
    m_lastLayer = m_lastPort ? m_lastPort->getShapefile() : nullptr;
    updateFigures();
}

void MeasureWidget::exportGPX()
{
    shp::SHPObject* object = nullptr;
    // A measured path in the scene takes precedence. Otherwise the object chosen in the layer list
    // is exported, but only while the window follows the view's model, so that figures and export
    // belong to the same path.
    if (m_pathShown)
        object = m_measuredPath;
    else if (m_engineWidget && m_currentModel != &m_ownModel && m_engineWidget->shapeListView())
        object = m_engineWidget->shapeListView()->currentObject();
    if (!object) {
        QMessageBox box(QMessageBox::Information, tr("Export nicht möglich"),
            tr("Es ist im Moment kein Pfad ausgewählt."), QMessageBox::Ok, this);
        runDialog(box);
        return;
    }
    // The export is a hook that may be unset; nothing happens then.
    if (viewExtensions().exportGpx)
        viewExtensions().exportGpx(object, m_engineWidget ? m_engineWidget->heightQuery() : nullptr);
}

QString MeasureWidget::figuresTable(int width) const
{
    QString html = QStringLiteral("<table width=\"%1\">").arg(width);
    // Even figures open a table row and odd ones close it. The range runs from 0 to 9, so the last
    // row is closed; a changed range must keep an even number of figures.
    for (int i = StartHeight; i <= InclinationAngle; ++i) {
        const QString name = m_names[i]->text().toHtmlEscaped();
        const QString value = m_values[i]->text().toHtmlEscaped();
        // A name or a value is never broken over two lines (a narrow page
        // would split "Horizontaldistanz:" and "1.000 m").
        if (i % 2 == 0)
            html += QStringLiteral("<tr><td align=\"left\" style=\"white-space: nowrap\">") + name
                + QStringLiteral("</td><td align=\"right\" width=\"10%\" style=\"white-space: nowrap\">") + value + QStringLiteral("</td>");
        else
            html += QStringLiteral("<td width=\"30%\"> </td><td align=\"left\" style=\"white-space: nowrap\">") + name
                + QStringLiteral("</td><td align=\"right\" width=\"10%\" style=\"white-space: nowrap\">") + value + QStringLiteral("</td></tr>");
    }
    return html + QStringLiteral("</table>");
}

void MeasureWidget::print(QPrinter* printer)
{
    if (!printer)
        return;
    // The printable area in device pixels at the printer's own resolution, which the sizes below
    // are derived from.
    const QRect page = printer->pageLayout().paintRectPixels(printer->resolution());
    const int width = page.right() - page.left() + 1;
    const int height = page.bottom() - page.top() + 1;
    // 80% of the width and a quarter of the height: a printable area of 1000 x 1400 pixels gives
    // an image of 800 x 350.
    const QImage image = m_profile->renderImage(int(width * 0.8), height / 4);
    QTextDocument document;
    // The address is just a key inside the document and must be the same as the one in the img tag
    // below.
    document.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("mydata://image.png")), image);
    document.setHtml(QStringLiteral("<img src=\"mydata://image.png\" /><br />") + figuresTable(int(width * 0.7)));
    document.print(printer);
}

void MeasureWidget::printOptions()
{
    QPrinter printer(QPrinter::ScreenResolution);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted)
        print(&printer);
}

void MeasureWidget::printPreview()
{
    QPrinter printer(QPrinter::ScreenResolution);
    QPrintPreviewDialog dialog(&printer, this);
    // The preview asks for the pages again whenever its settings change, so print() works out all
    // sizes from the printer it is given.
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this, &MeasureWidget::print);
    dialog.exec();
}

void MeasureWidget::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    Q_EMIT visibilityChanged(true);
    // Brings the figures up to date with the model that is followed at the moment of showing.
    refreshFromModel();
    if (width() <= 10 || height() <= 10)
        resize(50, 50);
    // isWindow() leaves out a widget embedded in another one, whose place is up to its parent.
    if (!m_placed && isWindow())
        placeBesideTheView();
}

void MeasureWidget::placeBesideTheView()
{
    // Set before the early return below, so the placement is tried once and does not move the
    // window at a later showing.
    m_placed = true;
    QWidget* view = m_engineWidget.data();
    if (!view || !view->isVisible())
        return;
    // Off the middle of the view, where the user measures: in the lower
    // left corner of the main window (over the explorer and the view's
    // left edge), else in another corner of the view that leaves its
    // middle free, inside the screen.
    const QRect area = QRect(view->mapToGlobal(QPoint(0, 0)), view->size());
    const QRect main = view->window()->geometry();
    // With the window frame, since move() also places the frame and not the inner area.
    const QSize size = frameGeometry().size();
    const int margin = 8;
    const QPoint corners[] = {
        QPoint(main.left() + margin, area.bottom() - size.height() - margin),
        QPoint(main.left() + margin, area.top() + margin),
        QPoint(area.right() - size.width() - margin, area.bottom() - size.height() - margin),
        QPoint(area.right() - size.width() - margin, area.top() + margin),
    };
    const QRect available = view->screen() ? view->screen()->availableGeometry() : QRect();
    auto inside = [&available, &size](QPoint at) {
        if (available.isEmpty())
            return at;
        // The inner max keeps the bounds of clamp in order when the window is larger than the
        // screen; its left and upper edges then stay visible.
        at.setX(std::clamp(at.x(), available.left(), std::max(available.left(), available.right() - size.width())));
        at.setY(std::clamp(at.y(), available.top(), std::max(available.top(), available.bottom() - size.height())));
        return at;
    };
    // Used when the window covers the middle of the view from every corner.
    QPoint chosen = inside(corners[0]);
    for (const QPoint& corner : corners) {
        const QPoint at = inside(corner);
        // Tested after the shift into the screen, because that shift can push the window back over
        // the middle.
        if (!QRect(at, size).contains(area.center())) {
            chosen = at;
            break;
        }
    }
    move(chosen);
}

void MeasureWidget::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    tools::ToolRegistry& registry = tools::ToolRegistry::instance();
    if (registry.activeTool && registry.activeTool->name() == measureToolName()) {
        // Runs toolDeactivated(), which clears the box, so the window does not come back with
        // measuring ticked but no tool.
        registry.deactivate();
        hideMeasuredPath();
    }
    // Leaves the window on the view's path, from which the next showing starts.
    if (m_engineWidget)
        followModel(&m_engineWidget->heightProfileModel());
    Q_EMIT visibilityChanged(false);
}

void MeasureWidget::changeEvent(QEvent* event)
{
    // The texts were translated when they were set, so they have to be set anew in the new
    // language.
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QDialog::changeEvent(event);
}
