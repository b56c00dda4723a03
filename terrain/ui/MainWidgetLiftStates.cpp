// The lift and slope states of the vector layer: the manager that applies
// them to the layer tree and the 3-D icons, and its providers.

#include "terrain/ui/MainWidget.h"

#include "config/IniParameter.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPWidget.h"
#include "terrain/live/dawo/DaWoFacilityManager.h"
#include "terrain/live/dawo/DaWoLiftStateManager.h"

namespace {

const ini_parameters::IniParameter<bool> dawoLiftStatesAvailable("AVAILABILITY/DEV_DAWO_LIFT_STATE_FUNCTION", false);

} // namespace

void MainWidget::createLiftStateManager()
{
    shp::SHPWidget* panel = shapeWidget();
    shp::SHPListView* tree = panel ? panel->listView() : nullptr;
    if (!tree || m_liftStates)
        return;
    m_liftStates = std::make_unique<dawo::DaWoLiftStateManager>(tree);
    m_liftStates->setIconKinds(dawo::Lift | dawo::Slope);
    m_liftStates->connectShapeData();
    if (dawoLiftStatesAvailable.get()) {
        auto provider = std::make_unique<dawo::DaWoFacilityManager>();
        // States that arrive after the layer's entries came are applied
        // to all of them, on this thread.
        provider->setArrival([this] {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (m_liftStates)
                        m_liftStates->updateAllItems();
                },
                Qt::QueuedConnection);
        });
        provider->start();
        m_liftStates->addManager(std::move(provider));
    }
}
