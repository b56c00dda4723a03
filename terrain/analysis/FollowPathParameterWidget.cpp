/*
 * Shows one slider for a flight height, filled from a configuration key when the page is built.
 * The value goes back through FollowPathSettings only when applySettings() is called.
 */
#include "terrain/analysis/FollowPathParameterWidget.h"

#include "config/FollowPathSettings.h"
#include "foundation/Log.h"
#include "terrain/base/EditableValueSlider.h"
#include "config/ConfigKeys.h"

#include <QVBoxLayout>

#include <stdexcept>

FollowPathParameterWidget::FollowPathParameterWidget(QWidget* parent)
    : AbstractSettingWidget(parent)
{
    setObjectName(QStringLiteral("followPathParameterPage"));
    auto* layout = new QVBoxLayout(this);
    m_flightHeight = new EditableValueSlider(tr("Flughöhe"), this);
    m_flightHeight->setSuffix(QStringLiteral(" m"));
    m_flightHeight->setMinimum(100.0);
    m_flightHeight->setMaximum(10000.0);
    m_flightHeight->setSingleStep(100.0);
    m_flightHeight->setTickInterval(2500);
    layout->addLayout(
        createHeader(tr("Pfad nachfliegen"), tr("Parameter, die festlegen, wie ein Pfad nachgeflogen wird.")));
    layout->addWidget(m_flightHeight);
    layout->addStretch(0);
    // Starts from the key's default, so that the slider still gets a value when get() throws; the
    // error is then logged and the page opens as usual. Exceptions not derived from
    // std::runtime_error leave the constructor.
    float height = keys::followPathMinFlightHeight.defaultValue();
    try {
        height = keys::followPathMinFlightHeight.get();
    } catch (const std::runtime_error& e) {
        logging::error() << e.what() << "; the default is taken";
    }
    m_flightHeight->setValue(height);
}

void FollowPathParameterWidget::applySettings()
{
    FollowPathSettings::setFlightHeight(static_cast<float>(m_flightHeight->value()));
}
