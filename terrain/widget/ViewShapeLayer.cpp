// The shape layer's registration with a panel, its renderer and reference
// frame, the shape table of contents and the default item action.
//
// GUI thread only, except forwardShapeTocData (see the header).
#include "terrain/widget/ViewShapeLayer.h"

#include "config/IniParameter.h"
#include "engine/render/RenderStageList.h"
#include "engine/render/StereoRenderStageList.h"
#include "engine/render/Terrain.h"
#include "engine/render/TerrainEngine.h"
#include "foundation/Log.h"
#include "net/ShapeTocHandler.h"
#include "shapelib/ContextMenuCreator.h"
#include "shapelib/SHPFieldMapping.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "shapelib/SHPWidget.h"
#include "shapelib/SHPWidgetHost.h"
#include "shapelib/ShapeKeys.h"
#include "terrain/base/SwitchedConnection.h"
#include "terrain/widget/ShapeTerrainInfo.h"
#include "terrain/widget/ViewExtensions.h"

#include <QAction>
#include <QFileInfo>
#include <QWidget>

namespace {

const ini_parameters::IniParameter<bool> viewShapeTocEnabledKey("AVAILABILITY/TOC_SHAPEFILE", true);

} // namespace

ViewShapeLayer::ViewShapeLayer(
    QWidget& view, TerrainEngine& engine, shp::SHPWidgetHost& host, ContextMenuTranslator& labels, Hooks hooks)
    : m_view(view)
    , m_engine(engine)
    , m_host(host)
    , m_labels(labels)
    , m_hooks(std::move(hooks))
{
}

ViewShapeLayer::~ViewShapeLayer()
{
    // The list must not keep entries that go with the part; the view's
    // hooks are not asked here, it may be half gone.
    if (m_panel)
        unregisterActions(m_panel.data());
    releaseTerrainInfo();
    releaseTocHook();
}

void ViewShapeLayer::releaseTocHook()
{
    // The handler calls its data callback on the network client's threads
    // under its callback lock: replacing the callback waits for a delivery
    // in progress, and none reaches this part afterwards. Another view's
    // callback set since stays.
    m_tocHook.release();
}

shp::SHPWidget* ViewShapeLayer::shapeWidget() const
{
    return m_panel.data();
}

shp::SHPListView* ViewShapeLayer::listView() const
{
    return m_panel ? m_panel->listView() : nullptr;
}

QtCamController* ViewShapeLayer::controller() const
{
    return m_hooks.controller ? m_hooks.controller() : nullptr;
}

// ---- the panel and the renderer ----

void ViewShapeLayer::setShapeWidget(shp::SHPWidget* widget)
{
    shp::SHPWidget* old = m_panel.data();
    // The waypoint lives in the old list's own shapefile.
    if (old != widget && m_hooks.deleteWaypoint)
        m_hooks.deleteWaypoint();
    if (old) {
        connectPanel(old, false);
        if (m_hooks.colorPicking && m_hooks.colorPicking())
            old->setColorPickingMode(false);
        unregisterActions(old);
    }

    // The process-wide panel's renderer joins the scene; setShapeRenderer
    // adds it once, however often the panel is registered, so that the
    // shapes are never drawn twice. Its terrain pass redraws the view's
    // terrains into a window rectangle with the engine camera cut to it.
    // Letting go (null, at teardown) leaves the renderer alone: the main
    // window may have deleted it while its list still names it.
    shp::SHPWidget* panel = widget ? shp::SHPWidget::instance() : nullptr;
    if (shp::SHPShapefileRenderer* renderer = panel ? panel->shapeRenderer() : nullptr) {
        setShapeRenderer(renderer);
        QPointer<QWidget> alive(&m_view);
        TerrainEngine* engine = &m_engine;
        renderer->setCallback([alive, engine](unsigned& x0, unsigned& y0, unsigned& x1, unsigned& y1) {
            if (alive)
                engine->renderTerrainsInWindow(x0, y0, x1, y1);
        });
    }

    m_panel = widget;
    if (widget) {
        widget->setEngineWidget(&m_host);
        connectPanel(widget, true);
        // The panel's GPX export writes the object laid on the view's terrain.
        QPointer<ViewShapeLayer> self(this);
        widget->setGpxExporter([self](shp::SHPObject* object) {
            if (const auto& exportGpx = viewExtensions().exportGpx) {
                HeightQuery* heights = self && self->m_hooks.heightQuery ? self->m_hooks.heightQuery() : nullptr;
                exportGpx(object, heights);
            }
        });
    }
    if (m_hooks.attachUserObjects)
        m_hooks.attachUserObjects(widget);
    if (old && old != widget) {
        old->setEngineWidget(nullptr);
        old->setGpxExporter(nullptr);
    }
    if (widget)
        registerActions(widget);
}

void ViewShapeLayer::connectPanel(shp::SHPWidget* widget, bool on)
{
    // Connects or disconnects the same pairs, so that a panel let go keeps
    // no connection to the view.
    auto link = [on](auto* sender, auto signal, auto* receiver, auto slot) {
        switchConnection(on, sender, signal, receiver, slot);
    };
    shp::SHPListView* list = widget->listView();
    link(list, &shp::SHPListView::initItemPopupMenu, this, &ViewShapeLayer::onInitItemPopupMenu);
    link(list, &shp::SHPListView::execItemDefaultAction, this, &ViewShapeLayer::onExecItemDefaultAction);
    link(list, &QTreeWidget::itemSelectionChanged, this, &ViewShapeLayer::listSelectionChanged);
    link(list, &shp::SHPListView::flyToCoordinates, this, &ViewShapeLayer::onFlyToCoordinates);
    link(widget, &shp::SHPWidget::itemClicked, this, &ViewShapeLayer::shapeItemClicked);
    // With colour picking the view shows the panel's tooltips itself.
    if (on)
        widget->setColorPickingMode(m_hooks.colorPicking && m_hooks.colorPicking());
    // The panel's tree asks for a new frame (a box switched, a selection
    // drawn in its colour).
    link(widget, &shp::SHPWidget::needsUpdate, &m_view, static_cast<void (QWidget::*)()>(&QWidget::update));
    // The view's own pairs: the panels of the analyses, the blend value.
    if (m_hooks.linkPanel)
        m_hooks.linkPanel(widget, on);
    link(widget, &shp::SHPWidget::toolTipToHide, this, &ViewShapeLayer::onToolTipToHide);
    link(widget, &shp::SHPWidget::relativeToolTipToShow, this, &ViewShapeLayer::onRelativeToolTipToShow);
    // The shape panel's own follow command comes back as a flight along the object.
    link(widget, &shp::SHPWidget::followPathRequested, this,
        qOverload<shp::SHPObject*>(&ViewShapeLayer::followPath));
}

void ViewShapeLayer::onInitItemPopupMenu(shp::SHPListItem* item, ContextMenuCreator* creator)
{
    if (m_hooks.initItemActions)
        m_hooks.initItemActions(item, creator);
    else
        initItemActions(item, creator);
}

void ViewShapeLayer::onExecItemDefaultAction(shp::SHPListItem* item)
{
    if (m_hooks.execDefaultAction)
        m_hooks.execDefaultAction(item);
    else
        execDefaultAction(item);
}

void ViewShapeLayer::onFlyToCoordinates(const GeodCoordd& coordinates)
{
    if (m_hooks.flyToCoordinates)
        m_hooks.flyToCoordinates(coordinates);
}

void ViewShapeLayer::onToolTipToHide()
{
    if (m_hooks.hideToolTip)
        m_hooks.hideToolTip();
}

void ViewShapeLayer::onRelativeToolTipToShow(
    const QPoint& position, const QString& text, const Vector4f& colour, unsigned size)
{
    if (m_hooks.showToolTipRelative)
        m_hooks.showToolTipRelative(position, text, colour, size);
}

void ViewShapeLayer::setShapeRenderer(shp::SHPShapefileRenderer* renderer)
{
    if (!renderer || m_renderer)
        return;
    m_renderer = renderer;
    m_engine.getSceneList().addStage(TerrainEngine::ShapefilePriority, renderer, 0);
    // The shape widget is the vector layer's terrain information and asks
    // the view as its host; a view without a shape widget answers the
    // layer itself.
    if (!shp::SHPWidget::instance() && !shp::SHPTerrainInfo::instance()) {
        if (!m_terrainInfo)
            m_terrainInfo = std::make_unique<ShapeTerrainInfo>(m_hooks.heightQuery);
        shp::SHPTerrainInfo::setInstance(m_terrainInfo.get());
    }
    updateShapeReferenceFrame();
}

void ViewShapeLayer::releaseTerrainInfo()
{
    if (m_terrainInfo && shp::SHPTerrainInfo::instance() == m_terrainInfo.get())
        shp::SHPTerrainInfo::setInstance(nullptr);
}

void ViewShapeLayer::updateShapeReferenceFrame()
{
    if (!m_renderer)
        return;
    Vector3d centre;
    if (!m_engine.getTerrains().empty()) {
        Vector3d lo, hi;
        m_engine.getTerrains().front()->getBounds(lo, hi);
        centre = (lo + hi) * 0.5;
    } else {
        centre = m_engine.getCamera().getPosition();
    }
    double lat = 0.0, lon = 0.0, h = 0.0;
    if (centre.lengthSquared() <= 0.0 || !shp::defaultShapeDatum().cartesianToGeodetic(centre, lat, lon, h))
        return;
    const float position[3] = { float(lat), float(lon), 0.0f };
    const float identity[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
    m_renderer->setReferenceFrame(position, identity, false);
}

// ---- the table of contents ----

void ViewShapeLayer::initShapeToc()
{
    // The map server's handler exists while a network collection offers
    // shapes; asking for it here must not make one.
    voskletNet::ShapeTocHandler* handler
        = voskletNet::ShapeTocHandler::hasInstance() ? voskletNet::ShapeTocHandler::instance() : nullptr;
    if (!handler || !viewShapeTocEnabledKey.get()) {
        loadLocalShapeToc();
        return;
    }
    // Taken back by the destructor, which waits for a delivery in progress.
    m_tocHook.set(
        handler,
        [this] {
            if (voskletNet::ShapeTocHandler::hasInstance())
                voskletNet::ShapeTocHandler::instance()->setDataCallback(
                    [this](shptoc::ShapeIdType shapeId, const std::string& data) {
                        forwardShapeTocData(static_cast<unsigned>(shapeId), data);
                    });
        },
        [] {
            if (voskletNet::ShapeTocHandler::hasInstance())
                voskletNet::ShapeTocHandler::instance()->setDataCallback(nullptr);
        });
    shp::SHPListView* list = listView();
    if (!list)
        return;
    connect(this, &ViewShapeLayer::shapeTocData, list,
        qOverload<uint, QByteArray>(&shp::SHPListView::processShapefileTocData), Qt::AutoConnection);
    list->addTocFile(&handler->tocFile());
    Q_EMIT tocOpened();
}

void ViewShapeLayer::forwardShapeTocData(unsigned shapeId, const std::string& data)
{
    // Emitted on the GUI thread: from the network's threads the data
    // crosses over through our own handover, not Qt's queue of posted
    // events.
    m_handover.post([this, shapeId, data] {
        Q_EMIT shapeTocData(shapeId, QByteArray(data.data(), static_cast<int>(data.size())));
    });
}

void ViewShapeLayer::loadLocalShapeToc()
{
    const std::string base = keys::shapefileToc.get();
    shp::SHPListView* list = listView();
    if (base.empty() || !list)
        return;
    // Without its table the local records belong to nothing; reading them
    // anyway would report their files as broken, in a box over the start-up,
    // whenever another table's entries were there first.
    if (!QFileInfo(QString::fromLocal8Bit((base + ".toc").c_str())).isReadable()) {
        logging::error() << "shape table of contents " << base << ".toc cannot be read; its records are not loaded";
        Q_EMIT tocOpened();
        return;
    }
    list->openTocFile(base + ".toc");
    if (keys::shapefileTocTimer.get() > 0)
        list->requestMissingShapes(base + ".idx", base + ".dat", false);
    else
        list->loadLocalShapeData(base + ".idx", base + ".dat", false);
    Q_EMIT tocOpened();
}

// ---- the default item action ----

void ViewShapeLayer::execDefaultAction(shp::SHPListItem* item)
{
    shp::SHPListView* list = listView();
    if (!item || !list)
        return;
    for (const ContextMenuEntry& entry : list->itemActions(item)) {
        if (!entry.isDefault)
            continue;
        // The first default action is the one; a record without receiver
        // or member does nothing.
        if (!entry.receiver || entry.member.empty())
            return;
        std::string member = entry.member;
        if (member[0] == '1' || member[0] == '2')
            member.erase(0, 1);
        else
            logging::warning(logging::Normal) << "default item action: method " << member << " must be SLOT or SIGNAL";
        QByteArray name = QMetaObject::normalizedSignature(member.c_str());
        if (name.endsWith("()"))
            name.chop(2);
        else
            logging::warning(logging::Normal)
                << "default item action: method " << name.constData() << " has wrong signature";
        if (!QMetaObject::invokeMethod(entry.receiver, name.constData()))
            logging::error() << "default item action: metacall of method " << name.constData() << " failed";
        return;
    }
    if (m_hooks.flyToItem)
        m_hooks.flyToItem(item);
}
