#include "terrain/analysis/FlyThroughFollowablePathWidget.h"

#include "config/FollowPathSettings.h"
#include "terrain/base/EditableValueSlider.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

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

} // namespace

FlyThroughFollowablePathWidget::FlyThroughFollowablePathWidget(QWidget* parent)
    : AbstractSettingWidget(parent)
{
    setObjectName(QStringLiteral("flyThroughPage"));
    const FollowPathSettings& record = FollowPathSettings::instance();
    m_pitch = flySlider(tr("Pitch-Winkel"), QStringLiteral("°"), -180, 180, 10, 30, record.viewPitch, this);
    m_yaw = flySlider(tr("Yaw-Winkel"), QStringLiteral("°"), -180, 180, 10, 30, record.viewYaw, this);
    m_heightOffset = flySlider(
        tr("Höhenoffset für die Kamera"), QStringLiteral(" m"), 0, 1000, 10, 150, record.cameraHeightOffset, this);
    m_unit = new QComboBox(this);
    const char* const units[] = { " m/s", " km/h", " mi/h", " kn" };
    for (int i = 0; i < 4; ++i)
        m_unit->addItem(QString::fromLatin1(units[i]), i);
    m_unit->setCurrentIndex(record.speedUnit >= 0 && record.speedUnit < 4 ? record.speedUnit : 0);
    m_speed = flySlider(tr("Fluggeschwindigkeit"), m_unit->currentText(), 0, 10000, 100, 1000, record.flightSpeed, this);

    auto* speedBox = new QWidget(this);
    auto* speedGrid = new QGridLayout(speedBox);
    speedGrid->setContentsMargins(0, 0, 0, 0);
    speedGrid->addWidget(m_speed, 0, 0, 3, 1);
    speedGrid->addWidget(new QLabel(tr("Einheit:"), speedBox), 0, 1);
    speedGrid->addWidget(m_unit, 1, 1);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(m_heightOffset, 0, 0);
    grid->addWidget(m_pitch, 1, 0);
    grid->addWidget(m_yaw, 1, 1);
    grid->addWidget(speedBox, 2, 0, 1, 2);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(createHeader(tr("Pfad durchfliegen"),
        tr("Parameter, die festlegen mit welcher Geschwindigkeit und mit welchem Abstand ein Pfad durchflogen wird.")));
    layout->addLayout(grid);
    layout->addStretch(1);
    connect(m_unit, qOverload<int>(&QComboBox::currentIndexChanged), this,
        [this](int index) { changedSpeedUnit(m_unit->itemText(index)); });
}

void FlyThroughFollowablePathWidget::changedSpeedUnit(const QString& unit)
{
    m_speed->setSuffix(QLatin1Char(' ') + unit);
}

void FlyThroughFollowablePathWidget::applySettings()
{
    FollowPathSettings& record = FollowPathSettings::instance();
    record.viewYaw = static_cast<float>(m_yaw->value());
    record.viewPitch = static_cast<float>(m_pitch->value());
    record.cameraHeightOffset = static_cast<float>(m_heightOffset->value());
    record.flightSpeed = m_speed->value();
    record.speedUnit = m_unit->currentData().toInt();
    record.speedType = 0;
}
