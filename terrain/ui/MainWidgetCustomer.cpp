// The main window and the customer's points of interest: the service is
// made with the engine, its table of contents reaches the layer tree, the
// layer tree's requests reach the service, and the objects it makes reach
// the layer tree's entries.
#include "terrain/ui/MainWidget.h"

#include "config/IniParameter.h"
#include "config/LanguageManager.h"
#include "foundation/Log.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPWidget.h"
#include "terrain/search/customer/CustomerPoiDataInterface.h"
#include "terrain/search/customer/CustomerPoiWidget.h"
#include "terrain/widget/EngineView.h"

#include <optional>

namespace {

const ini_parameters::IniParameter<bool> customerPoiTab("AVAILABILITY/CUSTOMER_POI_WIDGET", false);
// The customer's points of interest in the layer tree and the 3D view.
const ini_parameters::IniParameter<bool> customerPoiLayer("AVAILABILITY/CUSTOMER_POIS", false);

// Appends the shapes and groups of source to target, group by group.
void mergeTocGroups(shptoc::GroupEntry& target, const shptoc::GroupEntry& source)
{
    target.shapes.insert(target.shapes.end(), source.shapes.begin(), source.shapes.end());
    for (const auto& [name, group] : source.groups)
        mergeTocGroups(target.groups[name], group);
}

} // namespace

void MainWidget::setupCustomerPois()
{
    shp::SHPListView* list = m_shapeWidget ? m_shapeWidget->listView() : nullptr;
    EngineView* view = m_view;
    // The hotel and tour search, under its switch; it starts the service's
    // loading (and reloads the objects when the language changes).
    if (customerPoiTab.get()) {
        m_customerPois = new CustomerPoiWidget(this, view, m_shapeRenderer.get(), list);
        m_customerPois->setObjectName(QStringLiteral("Customer POIs"));
        addExplorerTab(m_customerPois);
    }
    // The service's layer: its table joins the layer tree and its objects
    // the tree's entries, only under its own switch. Without it the scene
    // asks the customer's server nothing for the tree (the search tab,
    // when there is one, still asks for its own answers).
    if (!customerPoiLayer.get())
        return;
    CustomerPoiDataInterface* service = CustomerPoiDataInterface::createInstance(m_shapeRenderer.get(), view);
    connect(service, &CustomerPoiDataInterface::tocFilled, this, &MainWidget::customerToc);
    connect(service, &CustomerPoiDataInterface::initialized, this, &MainWidget::loadToc);
    if (list) {
        connect(list, &shp::SHPListView::shapeTocDataRequested, service, &CustomerPoiDataInterface::loadTocEntry);
        connect(service, &CustomerPoiDataInterface::loadedPOI, list, &shp::SHPListView::resetShapeObject);
    }
    if (view) {
        connect(view, &EngineView::openToc, this, [this] {
            // The layer tree holds the scene's new table now.
            m_customerTocAttached = false;
            loadToc();
        });
    }
    if (!m_customerPois)
        service->initialize();
}

void MainWidget::loadToc()
{
    CustomerPoiDataInterface* service = CustomerPoiDataInterface::getInstance();
    shp::SHPListView* list = m_shapeWidget ? m_shapeWidget->listView() : nullptr;
    if (!service || !list)
        return;
    // Without a table of the scene the customer's entries stand alone;
    // asking the service again would repeat its whole sequence for as long
    // as no table comes. A table that comes later brings them back.
    if (!m_customerTocAttached || !m_sceneToc)
        m_sceneToc = std::make_unique<shptoc::TocFile>(list->tocFile());
    service->loadToc(*m_sceneToc);
}

void MainWidget::customerToc(shptoc::TocFile tocFile)
{
    shp::SHPListView* list = m_shapeWidget ? m_shapeWidget->listView() : nullptr;
    if (!list)
        return;
    // A table of one unnamed tree serves every language: its entries join
    // each language's tree of the customer, so that the scene's own shapes
    // stay in the tree whatever language is chosen.
    // A program without a language of its own shows the unnamed tree: the
    // customer's entries in the language its requests ask for join it.
    const LanguageManagement::LanguageManager& languages = LanguageManagement::LanguageManager::instance();
    std::optional<shptoc::GroupEntry> customerOwn;
    if (languages.codeOf(languages.currentLanguage()).empty()) {
        const auto asked = tocFile.trees.find(languages.serviceCode());
        if (asked != tocFile.trees.end())
            customerOwn = asked->second;
    }
    const auto common = tocFile.trees.find(std::string());
    if (common != tocFile.trees.end() && tocFile.trees.size() > 1) {
        const shptoc::GroupEntry shared = common->second;
        for (auto& [code, tree] : tocFile.trees) {
            if (!code.empty())
                mergeTocGroups(tree, shared);
        }
    }
    if (customerOwn)
        mergeTocGroups(tocFile.trees[std::string()], *customerOwn);
    list->addTocFile(&tocFile);
    m_customerTocAttached = true;
}
