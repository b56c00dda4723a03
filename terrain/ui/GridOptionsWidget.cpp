/*
 * Edits a GridOptions record through a group of controls. toOptions() reads the controls into the
 * live record, and fromOptions() sets the controls from a record with signals blocked, so filling
 * them does not write back. The slots end in toOptions() and needsUpdate(), except the one for the
 * link, which leaves that to the slots of the two size boxes. Sizes are remembered per projection
 * in m_utmSize and m_geographicSize, from which applyProjection() fills the boxes. Geographic
 * sizes are arc-seconds in the controls and degrees in the record.
 */
#include "terrain/ui/GridOptionsWidget.h"

#include "terrain/base/ProjectedCoordinateSpinBox.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>

namespace {

// Maps a colour component to 0..255 and cuts off the fraction: 0.5 gives 127.5 and so 127.
int gridColourByte(float component)
{
    const float scaled = component * 255.0f;
    // Written as a negation so that NaN, for which the comparison is false, gives 0 like zero and
    // negative values; converting NaN to int would be undefined.
    if (!(scaled > 0.0f))
        return 0;
    return scaled >= 255.0f ? 255 : static_cast<int>(scaled);
}

} // namespace

GridOptionsWidget::GridOptionsWidget(QWidget* parent, GridOptions* options)
    : QGroupBox(QString::fromUtf8("Gitter"), parent)
    , m_options(options)
{
    setCheckable(true);
    m_projectionBox = new QComboBox(this);
    m_projectionBox->addItem(tr("UTM-WGS 84"), int(GridOptions::UTM));
    m_projectionBox->addItem(tr("Geographisch-WGS 84"), int(GridOptions::Geographic));
    m_zoneBox = new QSpinBox(this);
    m_zoneBox->setRange(1, 60);
    m_zoneBox->setSingleStep(1);
    m_widthBox = new ProjectedCoordinateSpinBox(this);
    m_heightBox = new ProjectedCoordinateSpinBox(this);
    m_linkBox = new QCheckBox(tr("Verbunden"), this);
    m_linkBox->setChecked(true);
    m_lineWidthBox = new QDoubleSpinBox(this);
    m_lineWidthBox->setRange(0.5, 1000.0);
    m_lineWidthBox->setValue(2.0);
    m_lineWidthBox->setSingleStep(0.5);
    m_lineWidthBox->setSuffix(QStringLiteral(" Pixel"));
    m_colorButton = new QPushButton(this);

    auto* layout = new QFormLayout(this);
    layout->addRow(tr("Projektion:"), m_projectionBox);
    layout->addRow(tr("UTM Zone:"), m_zoneBox);
    layout->addRow(tr("Gitterbreite:"), m_widthBox);
    layout->addRow(tr("Gitterhöhe:"), m_heightBox);
    layout->addRow(new QLabel(this), m_linkBox);
    layout->addRow(tr("Linienbreite:"), m_lineWidthBox);
    layout->addRow(tr("Gitterfarbe:"), m_colorButton);

    // Fills the controls before the connections exist and leaves the live record as it is. The
    // copy taken next makes restoreState() return to these starting values until saveState() is
    // called.
    fromOptions(*m_options);
    m_savedOptions = *m_options;

    connect(this, &QGroupBox::toggled, this, &GridOptionsWidget::gridEnabled);
    connect(m_projectionBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
        &GridOptionsWidget::projectionChanged);
    connect(m_zoneBox, qOverload<int>(&QSpinBox::valueChanged), this, &GridOptionsWidget::utmZoneChanged);
    connect(m_widthBox, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
        &GridOptionsWidget::gridSizeXChanged);
    connect(m_heightBox, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
        &GridOptionsWidget::gridSizeYChanged);
    connect(m_linkBox, &QCheckBox::toggled, this, &GridOptionsWidget::gridSizeLinkChanged);
    connect(m_lineWidthBox, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
        &GridOptionsWidget::gridLineSizeChanged);
    connect(m_colorButton, &QPushButton::clicked, this, &GridOptionsWidget::gridColorClicked);
}

void GridOptionsWidget::showColor(const QColor& color)
{
    // The button text is also where the colour is kept: toOptions() and gridColorClicked() parse
    // the "#rrggbb" name back from it.
    m_colorButton->setText(color.name());
    QPixmap swatch(16, 16);
    swatch.fill(color);
    m_colorButton->setIcon(QIcon(swatch));
}

void GridOptionsWidget::toOptions()
{
    m_options->enabled = isChecked();
    m_options->targetProjection = m_projectionBox->currentData().toInt();
    m_options->utmZone = m_zoneBox->value();
    const double width = m_widthBox->value();
    const double height = m_heightBox->value();
    // The sizes also go into the array of the current projection, so that switching away and back
    // brings them up again. The other array stays untouched.
    if (m_options->targetProjection == GridOptions::UTM) {
        m_utmSize[0] = width;
        m_utmSize[1] = height;
        m_options->sizeX = float(width);
        m_options->sizeY = float(height);
    } else if (m_options->targetProjection == GridOptions::Geographic) {
        m_geographicSize[0] = width;
        m_geographicSize[1] = height;
        // Arc-seconds to degrees: 60 in the box becomes 60 / 3600 = 0.01667 in the record.
        m_options->sizeX = float(width / 3600.0);
        m_options->sizeY = float(height / 3600.0);
    }
    m_options->lineSize = float(m_lineWidthBox->value());
    const QColor color(m_colorButton->text());
    m_options->colorRed = color.red() / 255.0f;
    m_options->colorGreen = color.green() / 255.0f;
    m_options->colorBlue = color.blue() / 255.0f;
}

void GridOptionsWidget::fromOptions(const GridOptions& options)
{
    // Without the blockers a setter could run a slot whose toOptions() writes half-filled controls
    // into the live record. They end with this method, so a caller can emit needsUpdate()
    // afterwards.
    const QSignalBlocker blockGroup(this);
    const QSignalBlocker blockZone(m_zoneBox);
    const QSignalBlocker blockLine(m_lineWidthBox);
    const QSignalBlocker blockProjection(m_projectionBox);
    setChecked(options.enabled);
    m_lineWidthBox->setValue(options.lineSize);
    m_zoneBox->setValue(options.utmZone);
    // Only the array of the record's projection is refilled. applyProjection() reads it, so this
    // has to come first.
    if (options.targetProjection == GridOptions::UTM) {
        m_utmSize[0] = options.sizeX;
        m_utmSize[1] = options.sizeY;
    } else if (options.targetProjection == GridOptions::Geographic) {
        m_geographicSize[0] = double(options.sizeX) * 3600.0;
        m_geographicSize[1] = double(options.sizeY) * 3600.0;
    }
    applyProjection(options.targetProjection);
    showColor(QColor(gridColourByte(options.colorRed), gridColourByte(options.colorGreen),
        gridColourByte(options.colorBlue), 255));
}

void GridOptionsWidget::applyProjection(int target)
{
    {
        // With signals on and the sizes linked, setting the width would copy it into the height
        // and write the record before both values are in place.
        const QSignalBlocker blockWidth(m_widthBox);
        const QSignalBlocker blockHeight(m_heightBox);
        const QSignalBlocker blockLink(m_linkBox);
        if (target == GridOptions::UTM) {
            m_widthBox->setDisplayUnit(0);
            m_heightBox->setDisplayUnit(0);
            m_zoneBox->setEnabled(true);
            m_widthBox->setValue(m_utmSize[0]);
            m_heightBox->setValue(m_utmSize[1]);
        } else if (target == GridOptions::Geographic) {
            m_widthBox->setDisplayUnit(1);
            m_heightBox->setDisplayUnit(1);
            m_zoneBox->setEnabled(false);
            m_widthBox->setValue(m_geographicSize[0]);
            m_heightBox->setValue(m_geographicSize[1]);
        }
        // The link is derived from the sizes: 1000 by 1000 checks it, 1000 by 500 clears it. This
        // has to follow both setValue() calls.
        m_linkBox->setChecked(m_widthBox->value() == m_heightBox->value());
    }
    const int index = m_projectionBox->findData(target);
    // After a choice by the user the box already stands on the target and nothing happens here; a
    // call from fromOptions() may still have to move it.
    if (index >= 0 && index != m_projectionBox->currentIndex()) {
        const QSignalBlocker blockProjection(m_projectionBox);
        m_projectionBox->setCurrentIndex(index);
    }
}

void GridOptionsWidget::saveState()
{
    m_savedOptions = *m_options;
}

void GridOptionsWidget::restoreState()
{
    // fromOptions() is silent, so the record is written and the redraw announced here, once for
    // the whole restore.
    fromOptions(m_savedOptions);
    toOptions();
    Q_EMIT needsUpdate();
}

void GridOptionsWidget::gridEnabled(bool)
{
    toOptions();
    Q_EMIT needsUpdate();
}

void GridOptionsWidget::projectionChanged(int)
{
    // Has to run before toOptions(): otherwise a UTM width of 1000 still in the box would be
    // stored as 1000 arc-seconds.
    applyProjection(m_projectionBox->currentData().toInt());
    toOptions();
    Q_EMIT needsUpdate();
}

void GridOptionsWidget::utmZoneChanged(int)
{
    toOptions();
    Q_EMIT needsUpdate();
}

void GridOptionsWidget::gridSizeXChanged(double value)
{
    if (m_linkBox->isChecked()) {
        // Keeps the copied value from running gridSizeYChanged(), which would write and announce
        // the same change a second time.
        const QSignalBlocker block(m_heightBox);
        m_heightBox->setValue(value);
    }
    toOptions();
    Q_EMIT needsUpdate();
}

void GridOptionsWidget::gridSizeYChanged(double value)
{
    if (m_linkBox->isChecked()) {
        const QSignalBlocker block(m_widthBox);
        m_widthBox->setValue(value);
    }
    toOptions();
    Q_EMIT needsUpdate();
}

void GridOptionsWidget::gridSizeLinkChanged(bool linked)
{
    if (!linked)
        return;
    // The larger size wins. The box whose value changes runs its own slot, which writes the
    // record: with 500 by 1000 the width changes and gridSizeXChanged() stores 1000 for both. With
    // equal sizes neither box emits and the record is already right.
    const double larger = std::max(m_widthBox->value(), m_heightBox->value());
    m_widthBox->setValue(larger);
    m_heightBox->setValue(larger);
}

void GridOptionsWidget::gridLineSizeChanged(double)
{
    toOptions();
    Q_EMIT needsUpdate();
}

void GridOptionsWidget::gridColorClicked()
{
    const QColor chosen = QColorDialog::getColor(QColor(m_colorButton->text()), this);
    // A cancelled dialog returns an invalid colour; the old one then stays.
    if (!chosen.isValid())
        return;
    showColor(chosen);
    toOptions();
    Q_EMIT needsUpdate();
}
