// The lift and slope states of the vector layer: the manager that applies
// them to the layer tree and the 3-D icons, and its providers.

#include "terrain/ui/MainWidget.h"

#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "foundation/Log.h"
#include "foundation/ThreadHandover.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPWidget.h"
#include "terrain/live/dawo/DaWoFacilityManager.h"
#include "terrain/live/dawo/DaWoLiftStateManager.h"
#include "terrain/live/dawo/LiftStateStatusLine.h"
#include "terrain/live/dawo/QuarnelFacilityManager.h"
#include "terrain/live/dawo/TQFacilityManager.h"

#include <QBoxLayout>
#include <QTimer>

#include <memory>
#include <stdexcept>

namespace {

const ini_parameters::IniParameter<bool> dawoLiftStatesAvailable("AVAILABILITY/DEV_DAWO_LIFT_STATE_FUNCTION", false);
const ini_parameters::IniParameter<bool> quarnelStatusPage("FS/QUARNEL_USE_HTML_SOURCE", false);
const ini_parameters::IniParameter<unsigned int> tqAreaId("FS/TQ_AREA_ID");
const ini_parameters::IniParameter<std::string> tqUrlFormat("FS/TQ_URL_FORMAT_STRING");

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
    // Failed requests are told on a line of the layer panel, below the tree.
    auto* statusLine = new dawo::LiftStateStatusLine(panel);
    if (auto* box = qobject_cast<QBoxLayout*>(panel->layout()))
        box->insertWidget(box->indexOf(tree) + 1, statusLine);
    m_liftStates->setStatusLine(statusLine);
    // A change of the language makes the tree's entries anew, without their
    // pixmaps: the states are applied again once the tree is through.
    connect(this, &MainWidget::languageChanged, this, [this] {
        QTimer::singleShot(0, this, [this] {
            if (m_liftStates)
                m_liftStates->updateAllItems();
        });
    });
    // States that arrive after the layer's entries came are applied to all
    // of them, on this thread: the request threads hand that over through
    // a handover of ours (made here; it goes with the providers that hold
    // the arrival function), not through Qt's queue of posted events.
    const auto handover = std::make_shared<ThreadHandover>();
    const auto arrival = [this, handover] {
        handover->post([this] {
            if (m_liftStates)
                m_liftStates->updateAllItems();
        });
    };
    const auto failed = [this](const dawo::FacilityFailure& failure) {
        if (m_liftStates)
            m_liftStates->reportFailure(failure);
    };
    if (dawoLiftStatesAvailable.get()) {
        auto provider = std::make_unique<dawo::DaWoFacilityManager>();
        provider->setArrival(arrival);
        provider->setFailureReport([handover, failed](const dawo::FacilityFailure& failure) {
            handover->post([failed, failure] { failed(failure); });
        });
        provider->start();
        m_liftStates->addManager(std::move(provider));
    }
    // The providers are asked in the order added: DaWo, Quarnel, TQ.
    if (quarnelStatusPage.get()) {
        auto provider = std::make_unique<dawo::QuarnelFacilityManager>();
        provider->setArrival(arrival);
        provider->setFailureReport(failed);
        provider->start();
        m_liftStates->addManager(std::move(provider));
    }
    const INIFile& ini = INIFile::instance();
    if (ini.hasKey(tqAreaId.key()) && ini.hasKey(tqUrlFormat.key())) {
        try {
            // Downloads the table at once, within its time limit.
            auto provider = std::make_unique<dawo::TQFacilityManager>(tqUrlFormat.get(), tqAreaId.get());
            provider->setFailureReport(failed);
            provider->start();
            m_liftStates->addManager(std::move(provider));
        } catch (const std::exception& e) {
            logging::error() << "TQ facility states: " << e.what();
        }
    }
}
