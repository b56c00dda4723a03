/*
 * Edits one position whose single source is m_position, a cartesian point; the boxes show it as
 * UTM or geographic coordinates. User input runs through handleValueChange and updateState from
 * the boxes into m_position, while the setters write m_position and let finishSetting refresh the
 * ground height and the boxes. Both ways end in valueChanged. Filling the boxes would look like
 * user input, so m_updating is raised meanwhile and handleValueChange returns at once.
 */
#include "terrain/base/CoordinateWidget.h"

#include "engine/geo/UTMInverseTable.h"
#include "engine/heights/HeightQuery.h"
#include "foundation/Log.h"
#include "terrain/base/ProjectedCoordinateSpinBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include <cmath>

namespace {

// Raises the widget's own-write counter for one step.
struct UpdatingScope {
    // A counter rather than a flag, so that an inner scope that ends does not lift the guard of an
    // outer one. The destructor lowers it on every way out of the block.
    explicit UpdatingScope(int& counter)
        : m_counter(counter)
    {
        ++m_counter;
    }
    ~UpdatingScope() { --m_counter; }
    // A copy would lower the counter a second time when it is destroyed.
    UpdatingScope(const UpdatingScope&) = delete;
    UpdatingScope& operator=(const UpdatingScope&) = delete;
    int& m_counter;
};

QDoubleSpinBox* heightSpinBox(QWidget* parent)
{
    auto* box = new QDoubleSpinBox(parent);
    box->setSuffix(QStringLiteral(" m"));
    // The box cuts values to this range and to its two decimals; what it returns can therefore
    // differ a little from what was set.
    box->setRange(-11034.0, 8848.0);
    return box;
}

} // namespace

CoordinateWidget::CoordinateWidget(QWidget* parent)
    : QWidget(parent)
    , m_datum(Datum::defaultDatum())
{
    m_layout = new QGridLayout(this);
    m_projectionLabel = new QLabel(tr("Projektion:"), this);
    m_zoneLabel = new QLabel(tr("UTM Zone:"), this);
    m_xLabel = new QLabel(this);
    m_yLabel = new QLabel(this);
    m_heightLabel = new QLabel(this);
    m_terrainHeightLabel = new QLabel(tr("Geländehöhe:"), this);

    m_projectionBox = new QComboBox(this);
    // The entries come before the connect below: the first one changes the current index and would
    // otherwise start handleProjectionChange on a widget that is not finished. The projection is
    // stored as item data, so the order of the entries may change.
    m_projectionBox->addItem(tr("UTM-WGS 84"), int(PROJECTION_UTM));
    m_projectionBox->addItem(tr("Geographisch-WGS 84"), int(PROJECTION_GEOGRAPHIC));
    m_zoneBox = new QSpinBox(this);
    m_zoneBox->setRange(1, 60);
    m_southBox = new QCheckBox(tr("Südhalbkugel"), this);
    m_setButton = new QPushButton(tr("Setzen"), this);
    m_setButton->setCheckable(true);
    // In a dialog, Return in one of the boxes could otherwise press this button and start picking.
    m_setButton->setAutoDefault(false);
    m_setButton->setDefault(false);
    m_xBox = new ProjectedCoordinateSpinBox(this);
    m_yBox = new ProjectedCoordinateSpinBox(this);
    m_heightBox = heightSpinBox(this);
    m_heightBox->setSingleStep(10.0);
    m_terrainHeightBox = heightSpinBox(this);
    m_terrainHeightBox->setEnabled(false);
    m_notice = new QLabel(this);
    m_notice->setWordWrap(true);
    m_notice->hide();

    QLabel* const labels[] = { m_projectionLabel, m_zoneLabel, m_xLabel, m_yLabel, m_heightLabel,
        m_terrainHeightLabel };
    for (int row = 0; row < 6; ++row)
        m_layout->addWidget(labels[row], row, 0);
    m_layout->addWidget(m_projectionBox, 0, 1, 1, 2);
    m_layout->addWidget(m_zoneBox, 1, 1);
    m_layout->addWidget(m_southBox, 1, 2);
    m_layout->addWidget(m_xBox, 2, 1);
    m_layout->addWidget(m_yBox, 3, 1);
    m_layout->addWidget(m_heightBox, 4, 1);
    m_layout->addWidget(m_terrainHeightBox, 5, 1);
    m_layout->addWidget(m_setButton, 2, 2, 3, 1);
    m_layout->addWidget(m_notice, 6, 0, 1, 3);

    connect(m_zoneBox, qOverload<int>(&QSpinBox::valueChanged), this, &CoordinateWidget::handleValueChange);
    connect(m_southBox, &QCheckBox::toggled, this, &CoordinateWidget::handleValueChange);
    // The terrain height box is left out: it is output, filled by updateTerrainHeight.
    for (QDoubleSpinBox* box : { static_cast<QDoubleSpinBox*>(m_xBox), static_cast<QDoubleSpinBox*>(m_yBox),
             m_heightBox })
        connect(box, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &CoordinateWidget::handleValueChange);
    connect(m_projectionBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
        &CoordinateWidget::handleProjectionChange);
    connect(m_setButton, &QPushButton::toggled, this, &CoordinateWidget::handleSetPositionClicked);
    // Boxes are rewritten when editing ends, not on each change, so that the text does not move
    // under the cursor while the user types.
    connect(m_xBox, &QDoubleSpinBox::editingFinished, this, &CoordinateWidget::normalizeDisplay);
    connect(m_yBox, &QDoubleSpinBox::editingFinished, this, &CoordinateWidget::normalizeDisplay);

    // Comes last because it goes through finishSetting, which fills the boxes and sets their
    // ranges and the labels left blank above. The valueChanged it emits reaches nobody yet.
    setPosition(GeodCoordd(52.5, 13.38));
}

CoordinateWidget::~CoordinateWidget()
{
    // QWidget's destructor takes the focus from the boxes after this one has
    // run: their editingFinished must not reach this half-destroyed widget.
    for (QObject* child : findChildren<QObject*>())
        disconnect(child, nullptr, this, nullptr);
}

void CoordinateWidget::getPosition(GeodCoordd& out, double& height) const
{
    m_datum.cartesianToGeodetic(m_position, out.lat, out.lon, height);
}

// Subtracts the ground as the box holds it, rounded to its decimals. setRelativeHeight adds the
// same number, so a height set there comes back the same apart from the tiny error of the
// conversion.
double CoordinateWidget::getRelativeHeight() const
{
    GeodCoordd position;
    double height = 0.0;
    getPosition(position, height);
    return height - m_terrainHeightBox->value();
}

void CoordinateWidget::setHeightSource(HeightQuery* heights)
{
    m_heights = heights;
    updateTerrainHeight();
}

// Shared end of the setters. The ground height must be new before valueChanged goes out, since
// receivers may call getRelativeHeight, which would otherwise mix the new point with the old
// ground.
void CoordinateWidget::finishSetting()
{
    updateTerrainHeight();
    updateDisplay();
    Q_EMIT valueChanged();
}

// Puts the point on the ground. Without a height source, or where it gives no finite height, the
// ground counts as 0.
void CoordinateWidget::setPosition(GeodCoordd position)
{
    double ground = 0.0;
    if (m_heights) {
        const float h = m_heights->getHeightAt(GeodCoordf(float(position.lat), float(position.lon)), 0.0f, false);
        ground = std::isfinite(h) ? double(h) : 0.0;
    }
    setPosition(position, ground);
}

void CoordinateWidget::setPosition(GeodCoordd position, double height)
{
    m_datum.geodeticToCartesian(position.lat, position.lon, height, m_position);
    finishSetting();
}

void CoordinateWidget::setPositionCartesian(Vector3d position)
{
    m_position = position;
    finishSetting();
}

// Ignored while the button is off, so a caller may hand one click to several widgets. The button
// goes off after the position is set; receivers thus get valueChanged first and
// setPositionDeactivated second, and one press serves one click.
void CoordinateWidget::setPositionClick(GeodCoordd position)
{
    if (!m_setButton->isChecked())
        return;
    setPosition(position);
    m_setButton->setChecked(false);
}

void CoordinateWidget::setPositionClick(GeodCoordd position, double height)
{
    if (!m_setButton->isChecked())
        return;
    setPosition(position, height);
    m_setButton->setChecked(false);
}

// Latitude and longitude stay and the height becomes ground plus relative: 35 m of ground and 12
// give 47 m.
void CoordinateWidget::setRelativeHeight(double relative)
{
    GeodCoordd position;
    double height = 0.0;
    getPosition(position, height);
    m_datum.geodeticToCartesian(position.lat, position.lon, m_terrainHeightBox->value() + relative, m_position);
    finishSetting();
}

CoordinateWidget::ProjectionType CoordinateWidget::getProjection()
{
    return m_projectionBox->currentData().toInt();
}

// Selecting another entry triggers handleProjectionChange; selecting the current one again changes
// nothing.
void CoordinateWidget::setProjection(ProjectionType projection)
{
    const int index = m_projectionBox->findData(int(projection));
    if (index < 0) {
        logging::warning(logging::Important)
            << "CoordinateWidget::setProjection: unknown projection type " << projection << " ignored";
        return;
    }
    m_projectionBox->setCurrentIndex(index);
}

void CoordinateWidget::activateSetPosition()
{
    m_setButton->setChecked(true);
}

void CoordinateWidget::deactivateSetPosition()
{
    m_setButton->setChecked(false);
}

// Carries the boxes over into m_position and does not write them back. When the input does not
// convert, it returns early and both the position and the ground height stay.
void CoordinateWidget::updateState()
{
    switch (getProjection()) {
    case PROJECTION_UTM: {
        // A local result, so that a failed conversion cannot leave m_position half written.
        Vector3d position;
        if (!utmToCartesian(m_xBox->value(), m_yBox->value(), m_heightBox->value(), m_zoneBox->value(),
                m_southBox->isChecked(), position)) {
            logging::warning(logging::Important)
                << "CoordinateWidget::updateState: the UTM coordinate does not convert; "
                   "the position stays";
            return;
        }
        m_position = position;
        break;
    }
    case PROJECTION_GEOGRAPHIC:
        // In this projection x is the latitude and y the longitude, both in seconds of arc: 189000
        // / 3600 is 52.5 degrees.
        m_datum.geodeticToCartesian(m_xBox->value() / 3600.0, m_yBox->value() / 3600.0, m_heightBox->value(),
            m_position);
        break;
    default:
        logging::warning(logging::Important) << "CoordinateWidget::updateState: invalid projection type";
        return;
    }
    updateTerrainHeight();
}

void CoordinateWidget::updateTerrainHeight()
{
    double terrain = 0.0;
    if (m_heights) {
        GeodCoordd position;
        double height = 0.0;
        getPosition(position, height);
        // The lookup takes float coordinates, while m_position keeps its full precision.
        const float h = m_heights->getHeightAt(GeodCoordf(float(position.lat), float(position.lon)), 0.0f, false);
        terrain = std::isfinite(h) ? double(h) : 0.0;
    }
    const UpdatingScope scope(m_updating);
    m_terrainHeightBox->setValue(terrain);
}

void CoordinateWidget::updateDisplay()
{
    switch (getProjection()) {
    case PROJECTION_UTM:
        updateDisplayUTM();
        break;
    case PROJECTION_GEOGRAPHIC:
        updateDisplayGeodetic();
        break;
    default:
        logging::warning(logging::Important) << "CoordinateWidget::updateDisplay: invalid projection type";
        break;
    }
}

void CoordinateWidget::updateDisplayUTM()
{
    GeodCoordd position;
    double height = 0.0;
    getPosition(position, height);
    Vector2d en;
    int zone = 0;
    bool southern = false;
    if (!latLonToUtm(position.lat, position.lon, en, zone, southern)) {
        // No UTM zone here: the geographic projection shows it instead.
        logging::warning(logging::Important) << "CoordinateWidget: the position " << position.lat << ", "
                                             << position.lon << " has no UTM zone; shown geographically";
        m_notice->setText(tr("Die Position hat keine UTM-Zone und wird geographisch angezeigt."));
        m_notice->show();
        const int index = m_projectionBox->findData(int(PROJECTION_GEOGRAPHIC));
        // If the index changes, the signal brings the geographic display; if it is already there,
        // no signal would come, hence the direct call. The notice stays visible because
        // handleProjectionChange hides it for UTM alone.
        if (m_projectionBox->currentIndex() != index)
            m_projectionBox->setCurrentIndex(index); // shows it through handleProjectionChange
        else
            updateDisplayGeodetic();
        return;
    }
    // Guards the whole block: new ranges can already cut old values and emit, and between the
    // single setValue calls new eastings stand beside the old zone. Reading the boxes then would
    // give a wrong position.
    const UpdatingScope scope(m_updating);
    m_notice->hide();
    m_zoneLabel->setEnabled(true);
    m_zoneBox->setEnabled(true);
    m_southBox->setEnabled(true);
    m_xBox->setDisplayUnit(0);
    m_yBox->setDisplayUnit(0);
    // Ranges must be set before the values: an easting of 390000 would be cut to 324000 by the
    // range left from the geographic display.
    m_xBox->setRange(-2000000.0, 2000000.0);
    m_yBox->setRange(0.0, 10000000.0);
    m_xLabel->setText(tr("UTM X:"));
    m_yLabel->setText(tr("UTM Y:"));
    m_heightLabel->setText(tr("Höhe:"));
    m_xBox->setValue(en.x);
    m_yBox->setValue(en.y);
    m_heightBox->setValue(height);
    m_zoneBox->setValue(zone);
    m_southBox->setChecked(southern);
}

void CoordinateWidget::updateDisplayGeodetic()
{
    const UpdatingScope scope(m_updating);
    GeodCoordd position;
    double height = 0.0;
    getPosition(position, height);
    m_zoneLabel->setEnabled(false);
    m_zoneBox->setEnabled(false);
    m_southBox->setEnabled(false);
    m_xBox->setDisplayUnit(1);
    m_yBox->setDisplayUnit(1);
    // 90 and 180 degrees in seconds of arc, 90 * 3600 and 180 * 3600; the values below are scaled
    // alike, so 13.38° is shown from 48168.
    m_xBox->setRange(-324000.0, 324000.0);
    m_yBox->setRange(-648000.0, 648000.0);
    m_xLabel->setText(tr("Breitengrad:"));
    m_yLabel->setText(tr("Längengrad:"));
    m_heightLabel->setText(tr("Höhe:"));
    m_xBox->setValue(position.lat * 3600.0);
    m_yBox->setValue(position.lon * 3600.0);
    m_heightBox->setValue(height);
}

// Reads the boxes first and then writes them from the position, which brings an easting typed far
// outside its zone into the zone that latLonToUtm assigns. If the input does not convert, the
// boxes return to the last valid position. No valueChanged is emitted.
void CoordinateWidget::normalizeDisplay()
{
    updateState();
    updateDisplay();
}

void CoordinateWidget::handleValueChange()
{
    if (m_updating > 0)
        return;
    updateState();
    // Sent even when updateState kept the old position; receivers read the position through
    // getPosition and then find it unchanged.
    Q_EMIT valueChanged();
}

// Changes how the position is shown, not m_position, so no valueChanged follows. Choosing UTM for
// a point without a zone hides the notice here, and updateDisplayUTM then shows it again and
// switches back.
void CoordinateWidget::handleProjectionChange()
{
    if (getProjection() == PROJECTION_UTM)
        m_notice->hide();
    updateDisplay();
}

// Runs for user clicks as well as for setChecked from the code, since toggled reports both;
// setting a state the button already has emits nothing.
void CoordinateWidget::handleSetPositionClicked()
{
    if (m_setButton->isChecked())
        Q_EMIT setPositionActivated();
    else
        Q_EMIT setPositionDeactivated();
}
