/*
 * Builds a settings page from the shared follow-path record and writes its widgets back to that
 * record on request. The constructor reads the values, builds the sliders and checks one of three
 * group boxes before it connects signals. Clicks on the boxes go through changedSpeedType(), which
 * keeps the choice exclusive, and speedType() derives the stored number from the checked box.
 * Between construction and applySettings() edits live only in the widgets, so dropping the page
 * without that call leaves the record unchanged.
 */
#include "terrain/analysis/FlyThroughFollowablePathWidget.h"

#include "config/FollowPathSettings.h"
#include "terrain/base/EditableValueSlider.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// The kit slider's own lower limit, for the fields that have no other.
constexpr double kSliderDefaultMinimum = 1.0;

// Sets both limits before the value, so that the value meets the final range and not the one the
// slider starts with.
EditableValueSlider* flySlider(const QString& title, const QString& suffix, double minimum, double maximum, double step,
    int tick, double value, QWidget* parent)
{
    auto* slider = new EditableValueSlider(title, parent);
    slider->setSuffix(suffix);
    slider->setMinimum(minimum);
    slider->setMaximum(maximum);
    slider->setSingleStep(step);
    slider->setTickInterval(tick);
    slider->setValue(value);
    return slider;
}

// Qt checks a group box when it becomes checkable, so all three boxes start out checked until the
// constructor settles on one. An unchecked box also disables the widgets inside it, though their
// values can still be read.
QGroupBox* speedTypeGroup(const QString& title, QWidget* parent)
{
    auto* box = new QGroupBox(title, parent);
    box->setFlat(true);
    box->setCheckable(true);
    return box;
}

// An empty widget that takes up spare height; one above and one below the unit label and its combo
// box keep those two together in the middle of the column.
QWidget* filler(QWidget* parent)
{
    auto* widget = new QWidget(parent);
    widget->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::MinimumExpanding);
    return widget;
}

} // namespace

FlyThroughFollowablePathWidget::FlyThroughFollowablePathWidget(QWidget* parent)
    : AbstractSettingWidget(parent)
{
    setObjectName(QStringLiteral("flyThroughPage"));
    const FollowPathSettings& record = FollowPathSettings::instance();
    // Made without a parent because the page's own layout is created last, below the header;
    // addLayout() then takes this grid over.
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);

    m_pitch = flySlider(tr("Pitch-Winkel"), QStringLiteral("°"), -180, 180, 10, 30, record.viewPitch, this);
    m_yaw = flySlider(tr("Yaw-Winkel"), QStringLiteral("°"), -180, 180, 10, 30, record.viewYaw, this);
    m_heightOffset = flySlider(
        tr("Höhenoffset für die Kamera"), QStringLiteral(" m"), 0, 1000, 10, 150, record.cameraHeightOffset, this);

    m_constantSpeedBox = speedTypeGroup(tr("Konstante Geschwindigkeit"), this);
    m_unit = new QComboBox(m_constantSpeedBox);
    const char* const units[] = { " m/s", " km/h", " mi/h", " kn" };
    // The index is stored as item data as well, and applySettings() reads it back as the unit's
    // number, so the order of the texts fixes what the record's numbers mean.
    for (int i = 0; i < 4; ++i)
        m_unit->addItem(QString::fromLatin1(units[i]), i);
    // A number outside 0 to 3 selects the first unit: 7 shows " m/s", and the next applySettings()
    // then stores 0. The selection has to precede the speed slider, which takes its suffix from
    // the current text.
    m_unit->setCurrentIndex(record.speedUnit >= 0 && record.speedUnit < 4 ? record.speedUnit : 0);
    m_speed = flySlider(tr("Fluggeschwindigkeit"), m_unit->currentText(), kSliderDefaultMinimum, 10000, 100, 1000,
        record.flightSpeed, m_constantSpeedBox);

    m_durationBox = speedTypeGroup(tr("Gesamtflugdauer"), this);
    m_duration
        = flySlider(tr("Flugdauer"), QStringLiteral(" s"), 1, 1000, 5, 100, record.flightDuration, m_durationBox);

    // The record's values of the other speed types are shown as they are,
    // so that "OK" keeps what was set before.
    m_heightDependentBox = speedTypeGroup(tr("Höhenabhängige Fluggeschwindigkeit"), this);
    m_minSpeed = flySlider(tr("minimale Fluggeschwindigkeit"), QStringLiteral(" m/s"), kSliderDefaultMinimum, 10000,
        100, 1000, record.minFlightSpeed, m_heightDependentBox);
    m_maxSpeed = flySlider(tr("maximale Fluggeschwindigkeit"), QStringLiteral(" m/s"), kSliderDefaultMinimum, 10000,
        100, 1000, record.maxFlightSpeed, m_heightDependentBox);
    m_minSpeedHeight = flySlider(tr("Höhe für minimale Fluggeschwindigkeit"), QStringLiteral(" m"),
        kSliderDefaultMinimum, 10000, 100, 1000, record.minSpeedHeight, m_heightDependentBox);
    m_maxSpeedHeight = flySlider(tr("Höhe für maximale Fluggeschwindigkeit"), QStringLiteral(" m"),
        kSliderDefaultMinimum, 10000, 100, 1000, record.maxSpeedHeight, m_heightDependentBox);

    // An unknown speed type falls back to 0, so the three calls below leave exactly one box
    // checked whatever the record holds.
    const int type = record.speedType >= 0 && record.speedType < 3 ? record.speedType : 0;
    m_constantSpeedBox->setChecked(type == 0);
    m_durationBox->setChecked(type == 1);
    m_heightDependentBox->setChecked(type == 2);

    grid->addWidget(m_heightOffset, 0, 0);
    grid->addWidget(m_pitch, 1, 0);
    grid->addWidget(m_yaw, 1, 1);
    grid->addWidget(m_constantSpeedBox, 2, 0, 1, 2);
    grid->addWidget(m_durationBox, 3, 0, 1, 2);
    grid->addWidget(m_heightDependentBox, 4, 0, 1, 2);

    auto* constantGrid = new QGridLayout(m_constantSpeedBox);
    // The slider spans all four rows, beside the upper filler, the label, the combo box and the
    // lower filler.
    constantGrid->addWidget(m_speed, 0, 0, 4, 1);
    constantGrid->addWidget(filler(m_constantSpeedBox), 0, 1);
    auto* unitLabel = new QLabel(tr("Einheit:"), m_constantSpeedBox);
    constantGrid->addWidget(unitLabel, 1, 1);
    constantGrid->addWidget(m_unit, 2, 1);
    constantGrid->addWidget(filler(m_constantSpeedBox), 3, 1);
    m_speed->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    unitLabel->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    m_unit->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);

    auto* durationGrid = new QGridLayout(m_durationBox);
    durationGrid->addWidget(m_duration, 0, 0);

    auto* heightGrid = new QGridLayout(m_heightDependentBox);
    heightGrid->addWidget(m_minSpeed, 0, 0);
    heightGrid->addWidget(m_maxSpeed, 1, 0);
    heightGrid->addWidget(m_minSpeedHeight, 0, 1);
    heightGrid->addWidget(m_maxSpeedHeight, 1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(createHeader(tr("Pfad durchfliegen"),
        tr("Parameter, die festlegen mit welcher Geschwindigkeit und mit welchem Abstand ein Pfad durchflogen wird.")));
    layout->addLayout(grid);

    // The overload is named because the signal also exists with a text argument in Qt 5. The
    // connection follows the initial selection, which therefore does not run changedSpeedUnit().
    connect(m_unit, qOverload<int>(&QComboBox::currentIndexChanged), this,
        [this](int index) { changedSpeedUnit(m_unit->itemText(index)); });
    // Uses clicked and not toggled: setChecked() emits only toggled, so the changes that
    // changedSpeedType() makes to the boxes do not call it again.
    for (QGroupBox* box : { m_constantSpeedBox, m_durationBox, m_heightDependentBox })
        connect(box, &QGroupBox::clicked, this, &FlyThroughFollowablePathWidget::changedSpeedType);
}

// Returns null for a number other than 0, 1 or 2, so a caller with an unchecked number has to test
// the result.
QGroupBox* FlyThroughFollowablePathWidget::speedTypeBox(int speedType) const
{
    switch (speedType) {
    case 0:
        return m_constantSpeedBox;
    case 1:
        return m_durationBox;
    case 2:
        return m_heightDependentBox;
    default:
        return nullptr;
    }
}

// Constant speed is the fallback and is returned without looking at its box. The constructor and
// speedTypeBox() use the bare numbers 0, 1 and 2, so the constants returned here must keep those
// values for a stored choice to come back as the same box.
int FlyThroughFollowablePathWidget::speedType() const
{
    if (m_durationBox->isChecked())
        return FollowPathSettings::TotalDuration;
    if (m_heightDependentBox->isChecked())
        return FollowPathSettings::HeightDependentSpeed;
    return FollowPathSettings::ConstantSpeed;
}

// Relies on sender(), so it works only as a slot run by one of the boxes' signals.
void FlyThroughFollowablePathWidget::changedSpeedType()
{
    QObject* chosen = sender();
    // A call that no box sent leaves the choice as it is.
    if (chosen != m_constantSpeedBox && chosen != m_durationBox && chosen != m_heightDependentBox)
        return;
    // Qt has already flipped the clicked box by now. A click on the checked duration box has just
    // unchecked it, and this loop checks it again and clears the other two, so no click leaves the
    // page without a choice.
    for (QGroupBox* box : { m_constantSpeedBox, m_durationBox, m_heightDependentBox })
        box->setChecked(box == chosen);
}

void FlyThroughFollowablePathWidget::changedSpeedUnit(const QString& unit)
{
    m_speed->setSuffix(QLatin1Char(' ') + unit);
}

// Writes the fields of all three speed types, not just the chosen one, so the values in unchecked
// boxes are kept too.
void FlyThroughFollowablePathWidget::applySettings()
{
    FollowPathSettings& record = FollowPathSettings::instance();
    record.viewYaw = static_cast<float>(m_yaw->value());
    record.viewPitch = static_cast<float>(m_pitch->value());
    record.cameraHeightOffset = static_cast<float>(m_heightOffset->value());
    // The number goes in unconverted and has a meaning only together with the unit stored next:
    // 100 with " km/h" is kept as 100 and unit 1.
    record.flightSpeed = m_speed->value();
    record.speedUnit = m_unit->currentData().toInt();
    record.flightDuration = m_duration->value();
    record.minFlightSpeed = m_minSpeed->value();
    record.maxFlightSpeed = m_maxSpeed->value();
    record.minSpeedHeight = m_minSpeedHeight->value();
    record.maxSpeedHeight = m_maxSpeedHeight->value();
    record.speedType = speedType();
}
