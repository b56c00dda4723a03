// The widget's side of its shape layer (ViewShapeLayer): the part made over
// the widget's controller, heights and slots, the slots and queries the
// menus, the shape list's actions and tests reach, and the widget as the
// view of the shape widget (SHPWidgetHost).
//
// GUI thread only.
#include "terrain/widget/TerrainEngineWidget.h"

#include "engine/render/TerrainEngine.h"

#include "shapelib/SHPListView.h"
#include "shapelib/SHPWidget.h"
#include "terrain/base/SwitchedConnection.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/widget/HeightProfileModel.h"
#include "terrain/widget/ShapeTerrainInfo.h"
#include "terrain/widget/UserObjectsAccess.h"
#include "terrain/widget/ViewExtensions.h"
#include "terrain/widget/ViewShapeLayer.h"

// Wires the widget to its ViewShapeLayer and then hands the shape slots over to it. Control runs
// both ways: a menu or list signal enters through a slot here, the layer does the work, and the
// hooks filled in below bring it back for the camera, heights, tooltips and user objects.
// createShapeLayer has to run once m_engine exists and before the forwarding slots, since most of
// them use m_shapeLayer unchecked. The shapeHost methods at the end bypass the layer and answer
// from the controller, the height query and the widget itself.
void TerrainEngineWidget::createShapeLayer()
{
    // The hooks capture the widget and read its members at each call, so a controller or height
    // query that is replaced later is picked up. Both can come back null.
    ViewShapeLayer::Hooks hooks;
    hooks.controller = [this] { return m_camController.data(); };
    hooks.heightQuery = [this] { return m_heightQuery.get(); };
    hooks.datum = [this] { return getDatum(); };
    // The return type must be spelled out: a lambda would otherwise deduce a value and try to copy
    // the model, which as a QObject cannot be copied.
    hooks.heightProfile = [this]() -> HeightProfileModel& { return heightProfileModel(); };
    hooks.colorPicking = [this] { return m_colorPickingEnabled; };
    // The slot called here forwards to the layer's initItemActions, so calling this hook from
    // inside that method would recurse without end. The same holds for execDefaultAction below.
    hooks.initItemActions = [this](shp::SHPListItem* item, ContextMenuCreator* creator) {
        initDefaultShapeFileItemActions(item, creator);
    };
    hooks.execDefaultAction = [this](shp::SHPListItem* item) { execDefaultShapeFileItemAction(item); };
    hooks.flyToItem = [this](shp::SHPListItem* item) { flyToShapeItem(item); };
    hooks.flyToCoordinates = [this](const GeodCoordd& coordinates) { flyToCoordinates(coordinates); };
    hooks.restoreCameraPos = [this](shp::SHPObjectDataPort* port) { restoreCameraPos(port); };
    hooks.deleteWaypoint = [this] { deleteFlyToWaypoint(); };
    hooks.hideToolTip = [this] { hideToolTip(); };
    hooks.showToolTipRelative = [this](const QPoint& position, const QString& text, const Vector4f& colour,
                                    unsigned size) { showToolTipRelative(position, text, colour, size); };
    hooks.linkPanel = [this](shp::SHPWidget* panel, bool on) {
        // The panel's height profile and follow-path player belong to the analyses.
        if (const auto& linkPanels = viewExtensions().linkShapePanels)
            linkPanels(*this, panel, on);
        // The same signal and slot are named for both values of on, so a call with false undoes
        // what the call with true connected.
        switchConnection(
            on, this, &TerrainEngineWidget::blending_changed, panel, &shp::SHPWidget::textureBlendingChanged);
    };
    hooks.attachUserObjects = [this](shp::SHPWidget* panel) {
        if (m_userObjects)
            m_userObjects->attachToListView(panel);
    };
    // Assigning a new layer destroys an earlier one. The hooks are moved in, so the local object
    // must not be used afterwards.
    m_shapeLayer = std::make_unique<ViewShapeLayer>(*this, *m_engine, *this, *this, std::move(hooks));
    // Signal to signal with the automatic connection type: data emitted on another thread is
    // queued to the widget's thread before it goes out again.
    connect(m_shapeLayer.get(), &ViewShapeLayer::shapeTocData, this, &TerrainEngineWidget::handleShapeTocData);
    connect(m_shapeLayer.get(), &ViewShapeLayer::tocOpened, this, &TerrainEngineWidget::openToc);
}

// ---- the panel, the renderer and the table of contents ----

void TerrainEngineWidget::setShapeWidget(shp::SHPWidget* widget)
{
    // Null is passed on too, so that the layer can let go of its panel; only the blending text
    // below is skipped then.
    m_shapeLayer->setShapeWidget(widget);
    // A dataset with one image channel has nothing to blend to.
    if (widget) {
        const std::string missing = missingBlendChannel();
        // A null string stands for "blending is possible". The channel name is filled in after
        // tr(), so the translation lookup sees the constant text with its %1.
        widget->setBlendUnavailable(missing.empty()
                ? QString()
                : tr("Überblenden ist hier nicht möglich: der Datensatz hat nur einen Bildkanal "
                     "(der Kanal \"%1\" fehlt).")
                      .arg(QString::fromStdString(missing)));
    }
}

// The panel belongs to the main window: the layer's pointer is cleared when
// the panel goes first.
shp::SHPWidget* TerrainEngineWidget::shapeWidget() const
{
    // Checked, unlike the forwarding slots, so asking before the layer is made gives null.
    return m_shapeLayer ? m_shapeLayer->shapeWidget() : nullptr;
}

shp::SHPShapefileRenderer* TerrainEngineWidget::shapeRenderer() const
{
    return m_shapeLayer ? m_shapeLayer->shapeRenderer() : nullptr;
}

void TerrainEngineWidget::setShapeRenderer(shp::SHPShapefileRenderer* renderer)
{
    m_shapeLayer->setShapeRenderer(renderer);
}

void TerrainEngineWidget::updateShapeReferenceFrame() { m_shapeLayer->updateShapeReferenceFrame(); }
void TerrainEngineWidget::initShapeToc() { m_shapeLayer->initShapeToc(); }

void TerrainEngineWidget::forwardShapeTocData(unsigned shapeId, const std::string& data)
{
    m_shapeLayer->forwardShapeTocData(shapeId, data);
}

void TerrainEngineWidget::loadLocalShapeToc() { m_shapeLayer->loadLocalShapeToc(); }

void TerrainEngineWidget::loadShapeFile()
{
    if (shp::SHPWidget* panel = m_shapeLayer->shapeWidget())
        panel->openShapefile();
}

// ---- the list's menus and object commands ----

QString TerrainEngineWidget::text(int actionId, shp::SHPListItem* item)
{
    // A static call, so labels can be fetched without a layer.
    return ViewShapeLayer::actionText(actionId, item);
}

void TerrainEngineWidget::initDefaultShapeFileItemActions(shp::SHPListItem* item, ContextMenuCreator* creator)
{
    m_shapeLayer->initItemActions(item, creator);
}

void TerrainEngineWidget::execDefaultShapeFileItemAction(shp::SHPListItem* item)
{
    m_shapeLayer->execDefaultAction(item);
}

// The action table names this slot and the next five by signature string, such as
// "1activateShapeItem()". Renaming one still compiles, but registerShapeActions no longer finds it
// and leaves its menu entry out.
void TerrainEngineWidget::activateShapeItem() { m_shapeLayer->activateShapeItem(); }
void TerrainEngineWidget::openSelectedLink() { m_shapeLayer->openSelectedLink(); }
void TerrainEngineWidget::flyToRecordingPosition() { m_shapeLayer->flyToRecordingPosition(); }
void TerrainEngineWidget::exportSelectedShapeItemToGPX() { m_shapeLayer->exportSelectedShapeItemToGPX(); }
void TerrainEngineWidget::showSelectedShapeItemHeightProfile() { m_shapeLayer->showSelectedShapeItemHeightProfile(); }
void TerrainEngineWidget::followSelectedPath() { m_shapeLayer->followSelectedPath(); }
void TerrainEngineWidget::followPath(shp::SHPObject* object) { m_shapeLayer->followPath(object); }

FollowPathControlMode* TerrainEngineWidget::createFollowPathMode(shp::SHPObject* object)
{
    return m_shapeLayer->createFollowPathMode(object);
}

bool TerrainEngineWidget::followPath(
    shp::SHPObjectGeometryPort* line, const Vector3f& boxCentre, double boxDiagonal, double startPosition)
{
    return m_shapeLayer->followPath(line, boxCentre, boxDiagonal, startPosition);
}

void TerrainEngineWidget::flyThroughSelectedPath() { m_shapeLayer->flyThroughSelectedPath(); }
void TerrainEngineWidget::listSelectionChanged() { m_shapeLayer->listSelectionChanged(); }

void TerrainEngineWidget::SHPListItemClicked(shp::SHPObject* object, Qt::MouseButton button, Vector3f position)
{
    m_shapeLayer->shapeItemClicked(object, button, position);
}

void TerrainEngineWidget::toggleShapes(bool shapesOn) { m_shapeLayer->toggleShapes(shapesOn); }

void TerrainEngineWidget::updatePathPosition(double position, int parameterType)
{
    m_shapeLayer->updatePathPosition(position, parameterType);
}

HeightProfileModel& TerrainEngineWidget::heightProfileModel()
{
    // Made on first use and then kept, so pathUpdate is connected once and each caller shares the
    // same path state.
    if (!m_heightProfile) {
        m_heightProfile = new HeightProfileModel(this, this);
        connect(m_heightProfile, &HeightProfileModel::pathUpdate, this, &TerrainEngineWidget::pathUpdate);
    }
    return *m_heightProfile;
}

// ---- the widget as the view of the shape widget ----

bool TerrainEngineWidget::shapeHostHeightRange(const double scenePoint[3], float& minHeight, float& maxHeight)
{
    // The helper lives for this one call and asks for the height query through the lambda, so no
    // query pointer is kept between calls.
    return ShapeTerrainInfo([this] { return heightQuery(); }).heightRange(scenePoint, minHeight, maxHeight);
}

QObject* TerrainEngineWidget::shapeHostCameraController()
{
    return m_camController.data();
}

void TerrainEngineWidget::shapeHostRequestRedraw()
{
    // Without a controller, update() only schedules a paint; several requests before the next one
    // are merged.
    if (m_camController)
        m_camController->requestRedraw();
    else
        update();
}

void TerrainEngineWidget::shapeHostViewSize(int& width, int& height)
{
    // The parameters hide the methods of the same name, hence this->. Sizes are in Qt's logical
    // pixels: at a scale factor of 2, a view 1600 device pixels wide reports 800.
    width = this->width();
    height = this->height();
}

void TerrainEngineWidget::shapeHostSuspendMouse(bool suspended)
{
    // Without a controller the request is dropped and not remembered for one that is set later.
    if (m_camController)
        m_camController->setMouseSuspended(suspended);
}

bool TerrainEngineWidget::shapeHostNavigating()
{
    return m_camController && m_camController->isActive();
}

void TerrainEngineWidget::shapeHostMakeCurrent()
{
    // Before GL has started this does nothing, so a caller cannot take a current context for
    // granted on return.
    if (m_glStarted && isValid())
        makeCurrent();
}
