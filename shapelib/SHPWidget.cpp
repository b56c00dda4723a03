/*
 * Joins the shapefile tree to the 3-D view: pointer events are turned into objects by pickAt and
 * objectOf, and leave as hover state, tooltip signals, a selection dispatch, a menu or an opened
 * page. Either constructor first registers the widget as the single instance and then runs setUp;
 * the view is attached later through setEngineWidget, and until then picking finds nothing unless
 * a picker is installed. The hovered object is kept as ids and looked up again through the
 * renderer at each use. The pointer's last pick position is shared by the hover, label and tooltip
 * code, so it has to be stored before they run.
 */
#include "shapelib/SHPWidget.h"

#include "config/ConfigKeys.h"
#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "engine/render/BlendingState.h"
#include "foundation/Log.h"
#include "shapelib/BlendLayerWidget.h"
#include "shapelib/SHPFieldContentMappingQt.h"
#include "shapelib/SHPIcon.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPObjectHtmlPage.h"
#include "shapelib/SHPSearchWidget.h"
#include "shapelib/SHPSelectionEventViewUpdater.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "shapelib/SHPToolTip.h"
#include "shapelib/SHPTooltipDefaultProvider.h"
#include "shapelib/SHPWidgetHost.h"
#include "shapelib/SHPWidgetTerrainInfo.h"
#include "shapelib/ShapeKeys.h"

#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace shp {

namespace {

// Set by registerInstance and cleared by the destructor; a second widget is refused while it is
// set.
SHPWidget* theShapeWidget = nullptr;

using ini_parameters::IniParameter;

const IniParameter<bool> pagePopupForLinksKey("ADVERTISMENT_SHOW_EXTERNAL_LINK", false);
const IniParameter<bool> blendingDescriptionKey("AVAILABILITY/BLENDING_DESCRIPTION", false);

// Belongs to the process, not to the widget, so it outlasts a closed panel. While it is empty,
// showObjectPage uses the desktop's handler.
SHPWidget::UrlOpener& urlOpener()
{
    static SHPWidget::UrlOpener opener;
    return opener;
}

// Connects by signature when both ends have the members (the profile and
// the player come from above the vector layer).
void connectIfPresent(bool on, QObject* sender, const char* signal, QObject* receiver, const char* slot)
{
    if (!sender || !receiver)
        return;
    // The SIGNAL and SLOT macros put one code digit in front of the signature, while the meta
    // object is searched without it: "2autoHidden(bool)" has to become "autoHidden(bool)".
    const QByteArray sig = QMetaObject::normalizedSignature(signal + 1);
    const QByteArray member = QMetaObject::normalizedSignature(slot + 1);
    // Testing first keeps Qt from printing a warning for a profile or player that lacks the
    // member.
    if (sender->metaObject()->indexOfSignal(sig) < 0)
        return;
    const bool isSlot = receiver->metaObject()->indexOfSlot(member) >= 0;
    const bool isSignal = receiver->metaObject()->indexOfSignal(member) >= 0;
    if (!isSlot && !isSignal)
        return;
    // Unique, so that wiring the same pair again does not make the receiver run twice for one
    // signal.
    if (on)
        QObject::connect(sender, signal, receiver, slot, Qt::UniqueConnection);
    else
        QObject::disconnect(sender, signal, receiver, slot);
}

} // namespace

// The factories for the profile, the player and the blending description are read while the widget
// is constructed, so they must be filled in before that. The player binding and the web service
// entries are read at each call.
SHPWidgetParts& shapeWidgetParts()
{
    static SHPWidgetParts parts;
    return parts;
}

SHPWidget::SHPWidget(QWidget* parent, const char* name, Qt::WindowFlags, bool withHeightProfile,
    SHPShapefileRenderer* renderer, QTabWidget* htmlTabs)
    : QWidget(parent)
    , m_htmlTabs(htmlTabs)
{
    if (name)
        setObjectName(QString::fromUtf8(name));
    // The layout has to exist before buildBlendPanel and setUp, which add their frames to layout()
    // and otherwise leave them unplaced.
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    // May throw. At this point no list view or renderer exists, and since the destructor does not
    // run after a throwing constructor, nothing would be left to undo.
    registerInstance();
    // A renderer passed in stays the caller's; only one made here is kept in m_ownedRenderer and
    // destroyed with the widget.
    if (!renderer) {
        m_ownedRenderer = std::make_unique<SHPShapefileRenderer>();
        renderer = m_ownedRenderer.get();
    }
    m_listView = new SHPListView(renderer, this);
    m_listView->setObjectName(QStringLiteral("shapeList"));
    m_ownsListView = true;
    m_listView->setColumnCount(1);
    m_listView->setHeaderLabels({ tr("Shapefiles") });
    m_listView->setColumnWidth(0, 200);
    m_listView->setRootIsDecorated(true);
    m_listView->header()->setStretchLastSection(true);
    box->addWidget(m_listView);
    if (BlendingState::enabledInScene())
        buildBlendPanel();
    setUp(withHeightProfile);
}

void SHPWidget::buildBlendPanel()
{
    m_blendFrame = new QFrame(this);
    m_blendFrame->setObjectName(QStringLiteral("texture_blend_frame"));
    m_blendFrame->setMaximumHeight(72);
    m_blendFrame->setMinimumHeight(48);
    m_blendFrame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (layout())
        layout()->addWidget(m_blendFrame);

    int start = keys::textureBlendValue.get();
    // The configured value is not trusted to fit the slider: 120 becomes 100 and -5 becomes 0,
    // each with a warning.
    if (start < 0 || start > 100) {
        logging::warning(logging::Normal) << "TMAP_BLEND_VALUE " << start << " lies outside 0..100 and is held to it";
        start = std::clamp(start, 0, 100);
    }
    m_blendSlider = new QSlider(Qt::Horizontal, m_blendFrame);
    m_blendSlider->setObjectName(QStringLiteral("texture_blend_slider"));
    m_blendSlider->setRange(0, 100);
    m_blendSlider->setPageStep(10);
    // Set before valueChanged is connected, so the start value is not announced through
    // blendValueChanged.
    m_blendSlider->setValue(start);
    m_blendSlider->setTickPosition(QSlider::TicksBelow);
    m_blendSlider->setTickInterval(10);
    m_blendSlider->setTracking(true);
    connect(m_blendSlider, &QSlider::valueChanged, this, &SHPWidget::setBlendValue);

    auto* grid = new QGridLayout();
    grid->addWidget(m_blendSlider, 0, 0, 1, 3, Qt::AlignTop);

    try {
        // If this throws, m_blendState stays null, the channel chooser below is not built, and
        // chooseChannels asks for the instance again when it needs one.
        m_blendState = BlendingState::instance();
    } catch (const std::exception& e) {
        // A configuration the state refuses leaves the slider alone.
        logging::error() << "texture blending: " << e.what();
    }
    if (m_blendState && m_blendState->hasSeveralGroups()) {
        m_blendLayerWidget = new BlendLayerWidget(m_blendFrame, grid, m_blendState);
        connect(m_blendLayerWidget, &BlendLayerWidget::channelChanged, this, &SHPWidget::chooseChannels);
        const SHPWidgetParts& parts = shapeWidgetParts();
        if (blendingDescriptionKey.get() && parts.makeBlendingDescription && m_htmlTabs) {
            if (QObject* controller = parts.makeBlendingDescription(m_htmlTabs, m_blendState)) {
                // Connected by signature because the factory returns a plain QObject whose class
                // is not known here.
                connect(m_blendLayerWidget, SIGNAL(channelChanged(std::string, std::string)), controller,
                    SLOT(channelChanged(std::string, std::string)));
                // The description's widget is found as the controller's parent; a parent that is
                // no widget gives null.
                m_blendDescriptionView = qobject_cast<QWidget*>(controller->parent());
            }
        }
    }
    m_blendFrame->setLayout(grid);
}

// Wraps a list view the caller already has. No layout, blend panel or height profile is made, so
// the list view stays where the caller placed it.
SHPWidget::SHPWidget(SHPListView* listView, QWidget* parent)
    : QWidget(parent)
    , m_listView(listView)
{
    registerInstance();
    setUp(false);
}

void SHPWidget::registerInstance()
{
    // Both refusals come before anything is recorded, so that a refused
    // widget leaves no trace behind.
    if (theShapeWidget)
        throw std::runtime_error("only one instance of shp::SHPWidget can exist at one time");
    if (SHPTerrainInfo::instance())
        throw std::runtime_error(
            "shp::SHPWidget: shp::SHPTerrainInfo has already been initialized in a different way");
    theShapeWidget = this;
    m_terrainInfo = std::make_unique<SHPWidgetTerrainInfo>();
    // Only a raw pointer is installed while m_terrainInfo owns the object, so the destructor has
    // to take it back before the members are destroyed.
    SHPTerrainInfo::setInstance(m_terrainInfo.get());
}

// The part both constructors share. It runs last in each because it needs m_listView and, for the
// profile frame, the layout.
void SHPWidget::setUp(bool withHeightProfile)
{
    m_pickRadius = keys::colorPickingRadius.get();
    m_dragThreshold = keys::dragThreshold.get();
    SHPIconSettings& icons = iconSettings();
    icons.hoverScale = keys::iconHighlightScaleFactor.get();
    // A font texture scale of 0 or less would rasterise no font at all.
    const float fontScale = keys::shapeFontTextureScale.get();
    icons.fontTextureScale = fontScale > 0.0f ? fontScale : 1.5f;
    icons.poleWidth = keys::iconLineSelectionScaleFactor.get();
    m_popupRatio = keys::shapeIconPopupMaxSizeRatio.get();

    // The display texts of attribute values, installed before any file is
    // opened so that names are read through it from the start.
    auto mapping = std::make_unique<SHPFieldContentMappingQt>();
    // Without the key an empty mapping is still installed, so one set earlier does not stay in
    // force.
    if (ini_parameters::has(INIFile::instance(), keys::shapeContentMappingFile))
        mapping->load(keys::shapeContentMappingFile.get());
    SHPFieldContentMapping::setInstance(std::move(mapping));
    m_tooltipProvider = std::make_unique<SHPTooltipDefaultProvider>();
    // The registry does not own the provider; the destructor removes it before m_tooltipProvider
    // is freed.
    SHPTooltipRegistry::addProvider(m_tooltipProvider.get());

    if (withHeightProfile) {
        const SHPWidgetParts& parts = shapeWidgetParts();
        m_profileFrame = new QFrame(this);
        m_profileFrame->setObjectName(QStringLiteral("profileFrame"));
        auto* frameLayout = new QVBoxLayout(m_profileFrame);
        frameLayout->setContentsMargins(0, 0, 0, 0);
        // Remembered in m_madeProfile as well, so that setHeightProfilePanel can tell a profile
        // made here, which it deletes, from one handed in, which it leaves alone.
        if (parts.makeHeightProfile)
            m_heightProfilePanel = m_madeProfile = parts.makeHeightProfile();
        if (parts.makeFollowPathPlayer) {
            const unsigned buttons = keys::followPathOptions.get() ? 95u : 31u;
            m_followPathPlayer = parts.makeFollowPathPlayer(QStringLiteral("FOLLOW_PATH_WIDGET"), buttons);
        }
        if (m_heightProfilePanel)
            frameLayout->addWidget(m_heightProfilePanel);
        if (m_followPathPlayer)
            frameLayout->addWidget(m_followPathPlayer);
        if (layout())
            layout()->addWidget(m_profileFrame);
        // Only after both the profile and the player exist, since the wiring connects one to the
        // other.
        wireHeightProfile(true);
    }

    if (m_listView) {
        connect(m_listView, &QTreeWidget::itemSelectionChanged, this, &SHPWidget::listSelectionChanged);
        connect(m_listView, &SHPListView::needsUpdate, this, &SHPWidget::listNeedsUpdate);
    }

    m_toolTip = new SHPToolTip(this, false);
    m_viewUpdater = std::make_unique<SHPSelectionEventViewUpdater>();
    SHPSelectionEventDispatcher::instance().addListener(m_viewUpdater.get(), false);
}

// Takes things down in order of dependence: first the registrations that point into this widget,
// then the tooltip, the list view and at last the renderer. The marked object is reset while the
// list view and an own renderer are still there.
SHPWidget::~SHPWidget()
{
    SHPTooltipRegistry::removeProvider(m_tooltipProvider.get());
    SHPSelectionEventDispatcher::instance().removeListener(m_viewUpdater.get());
    // The marked object is drawn plainly again once the panel is gone.
    if (SHPObject* marked = m_viewUpdater ? m_viewUpdater->markedObject() : nullptr)
        marked->setSelectionState(0);
    // The tooltip holds a plain pointer to this widget and its timer would call into it, so it
    // goes before the parts it picks with.
    delete m_toolTip;
    m_toolTip = nullptr;
    if (m_ownsListView) {
        // Deleted by hand because the list view uses the renderer. Left to the QWidget base class,
        // it would die only after the members, and so after m_ownedRenderer.
        delete m_listView;
        m_listView = nullptr;
    }
    // This view was added to the caller's tab widget, so it is no child that the base class would
    // delete.
    delete m_webserviceView;
    m_ownedRenderer.reset();

    // Invariant checks: a destructor throws nothing, it reports.
    if (SHPTerrainInfo::instance() != m_terrainInfo.get())
        logging::error() << "invalid state: shp::SHPTerrainInfo instance was illegaly changed";
    else
        SHPTerrainInfo::setInstance(nullptr);
    if (theShapeWidget != this)
        logging::error() << "invalid state: duplicate call of shp::SHPWidget::~SHPWidget or threading issues";
    else
        theShapeWidget = nullptr;
}

SHPWidget* SHPWidget::instance()
{
    return theShapeWidget;
}

// Asks the list view rather than m_ownedRenderer, which is empty when the renderer came from
// outside. Null without a list view, and callers have to test for that.
SHPShapefileRenderer* SHPWidget::shapeRenderer() const
{
    return m_listView ? m_listView->renderer() : nullptr;
}

SHPShapefile* SHPWidget::openShapefile(const std::string& path, bool enciphered, unsigned bboxDepth)
{
    if (!m_listView)
        return nullptr;
    return m_listView->openShapefileFile(path, 0, enciphered, bboxDepth);
}

void SHPWidget::openShapefile()
{
    if (m_listView)
        m_listView->openShapefile();
}

SHPWidgetHost* SHPWidget::engineWidget() const
{
    // The interface pointer is handed out only while m_engineObject is set, so callers ask anew
    // each time and test for null instead of using m_engineWidget directly.
    return m_engineObject ? m_engineWidget : nullptr;
}

void SHPWidget::setEngineWidget(SHPWidgetHost* engineWidget)
{
    if (engineWidget == this->engineWidget())
        return;
    // The old view is disconnected before the pointers change, so it receives no blend signals
    // meant for the new one.
    attachBlendTarget(nullptr);
    m_engineWidget = engineWidget;
    m_engineObject = engineWidget ? engineWidget->shapeHostObject() : nullptr;
    bindPlayer();
    if (engineWidget) {
        // Attached before the chooser is asked to announce its pair; announced earlier, the pair
        // would not reach the new view.
        attachBlendTarget(m_engineObject);
        // The view starts with the pair the chooser shows.
        if (m_blendLayerWidget)
            m_blendLayerWidget->currentIndexChanged();
    }
}

// Has to run again whenever the host, the profile or the player changes. Without a host the player
// is bound to null for both the profile and the camera controller, which lets go of the old ones.
void SHPWidget::bindPlayer()
{
    const SHPWidgetParts& parts = shapeWidgetParts();
    if (!m_followPathPlayer || !parts.bindFollowPathPlayer)
        return;
    SHPWidgetHost* host = engineWidget();
    parts.bindFollowPathPlayer(m_followPathPlayer, host ? m_heightProfilePanel.data() : nullptr,
        host ? host->shapeHostCameraController() : nullptr);
}

// Connects or disconnects the profile's signals for the current profile and player. Callers switch
// it off before replacing either pointer and on again afterwards; otherwise the old widget would
// stay connected. Without a profile frame it does nothing.
void SHPWidget::wireHeightProfile(bool on)
{
    QWidget* profile = m_heightProfilePanel;
    if (!profile || !m_profileFrame)
        return;
    connectIfPresent(on, profile, SIGNAL(autoHidden(bool)), this, SLOT(showHeightProfilePanel(bool)));
    if (m_followPathPlayer) {
        // When the function is not available the player is hidden and never follows the profile;
        // the disconnecting call then has nothing to undo.
        if (IniParameter<bool>("AVAILABILITY/FOLLOW_PATH_FUNCTION", true).get())
            connectIfPresent(on, profile, SIGNAL(autoHidden(bool)), m_followPathPlayer, SLOT(setVisible(bool)));
        else if (on)
            m_followPathPlayer->hide();
    }
    connectIfPresent(on, profile, SIGNAL(Shown()), m_listView, SLOT(ensureItemVisibleAlt()));
}

void SHPWidget::setHeightProfilePanel(QWidget* panel)
{
    if (panel == m_heightProfilePanel)
        return;
    wireHeightProfile(false);
    // A profile the panel made gives way to the one handed in, wherever
    // the main window placed it.
    if (m_heightProfilePanel && m_heightProfilePanel == m_madeProfile)
        m_heightProfilePanel->deleteLater();
    m_heightProfilePanel = panel;
    wireHeightProfile(true);
    bindPlayer();
}

// The former player is only unwired, not deleted; whoever placed it keeps it.
void SHPWidget::setFollowPathPlayer(QWidget* player)
{
    if (player == m_followPathPlayer)
        return;
    wireHeightProfile(false);
    m_followPathPlayer = player;
    wireHeightProfile(true);
    bindPlayer();
}

void SHPWidget::showHeightProfilePanel(bool visible)
{
    if (m_heightProfilePanel)
        m_heightProfilePanel->setVisible(visible);
    if (m_profileFrame)
        m_profileFrame->setVisible(visible && m_heightProfilePanel && m_heightProfilePanel->isVisible());
}

void SHPWidget::toggleSearch()
{
    if (!m_searchWidget)
        return;
    // Into the text field, its text selected for typing over.
    m_searchWidget->textField()->setFocus(Qt::ShortcutFocusReason);
    m_searchWidget->textField()->selectAll();
}

void SHPWidget::setSearchWidget(SHPSearchWidget* search)
{
    m_searchWidget = search;
}

SHPSearchWidget* SHPWidget::searchWidget() const
{
    return m_searchWidget.data();
}

// Three cases: a full host becomes the engine widget, with blending, player and picking; null
// detaches a host that is set; any other object receives the blend signals alone, and the engine
// widget stays as it was.
void SHPWidget::connectBlendLayer(QObject* engineWidget)
{
    if (auto* host = dynamic_cast<SHPWidgetHost*>(engineWidget)) {
        setEngineWidget(host);
        return;
    }
    if (!engineWidget && this->engineWidget()) {
        setEngineWidget(nullptr);
        return;
    }
    attachBlendTarget(engineWidget);
}

void SHPWidget::attachBlendTarget(QObject* target)
{
    // Also keeps the same target from being connected twice, which would deliver each blend value
    // twice.
    if (target == m_blendTarget.data())
        return;
    if (m_blendTarget) {
        disconnect(this, SIGNAL(blendValueChanged(int)), m_blendTarget, SLOT(setTextureBlending(int)));
        disconnect(this, SIGNAL(channelChanged(std::string, std::string)), m_blendTarget,
            SLOT(setTextureBlendingChannels(std::string, std::string)));
    }
    m_blendTarget = target;
    if (!target)
        return;
    connect(this, SIGNAL(blendValueChanged(int)), target, SLOT(setTextureBlending(int)));
    connect(this, SIGNAL(channelChanged(std::string, std::string)), target,
        SLOT(setTextureBlendingChannels(std::string, std::string)));
    // The chooser's current pair reaches the new widget at once.
    if (!m_firstChannel.empty() || !m_secondChannel.empty())
        Q_EMIT channelChanged(m_firstChannel, m_secondChannel);
}

void SHPWidget::setBlendValue(int value)
{
    Q_EMIT blendValueChanged(value);
}

void SHPWidget::setBlendUnavailable(const QString& why)
{
    if (!m_blendSlider)
        return;
    m_blendSlider->setEnabled(why.isEmpty());
    m_blendSlider->setToolTip(why);
}

// The view reports its own blend value here, and the slider follows.
void SHPWidget::textureBlendingChanged(int value)
{
    m_shownBlendValue = value;
    if (m_blendSlider) {
        // Without the blocker setValue would emit valueChanged, and setBlendValue would send the
        // value straight back to the view that reported it.
        const QSignalBlocker quiet(m_blendSlider);
        m_blendSlider->setValue(value);
    }
}

void SHPWidget::chooseChannels(const std::string& first, const std::string& second)
{
    // Only channels the blending state knows reach the view.
    std::shared_ptr<BlendingState> state = m_blendState;
    // Empty after the list view constructor or a refused configuration, so the shared state is
    // asked for once more.
    if (!state) {
        try {
            state = BlendingState::instance();
        } catch (const std::exception&) {
            // A refused configuration has no channels to check against.
        }
    }
    // With no state or no groups there is no list to check against, and the names pass unchecked.
    if (state && state->groupCount() > 0) {
        const auto& names = state->internalNames;
        // Both names are checked before either is stored: one unknown name leaves the previous
        // pair in force and emits nothing.
        for (const std::string* name : { &first, &second })
            if (std::find(names.begin(), names.end(), *name) == names.end()) {
                logging::error() << "texture blending: invalid channel name '" << *name << "' refused";
                return;
            }
    }
    m_firstChannel = first;
    m_secondChannel = second;
    Q_EMIT channelChanged(first, second);
}

// In this mode pickUnderPointer sends the tooltips on each move, so the timed one is suspended.
// suppressOwnToolTips sets the same flag, and the later call wins.
void SHPWidget::setColorPickingMode(bool on)
{
    m_colorPickingMode = on;
    m_toolTip->setSuspended(on);
}

void SHPWidget::setPickingEnabled(bool on)
{
    if (on == m_pickingEnabled)
        return;
    // pickAt does not look at this flag; each of its callers tests it first, and a new caller must
    // do so too.
    m_pickingEnabled = on;
    if (!on) {
        m_toolTip->clear();
        if (hoveredObject())
            hoverObject(nullptr);
    }
}

void SHPWidget::suppressOwnToolTips(bool suppress)
{
    m_toolTip->setSuspended(suppress);
}

bool SHPWidget::ownToolTipsSuppressed() const
{
    return m_toolTip->isSuspended();
}

void SHPWidget::hideToolTip()
{
    m_toolTip->clear();
    Q_EMIT toolTipToHide();
}

// Picks at m_pickPos, in the view's pick coordinates, but reports m_lastPointer, the event's
// widget position, as the place for the tooltip. It returns true even when nothing is hit: the
// empty text makes the caller clear the old tooltip, while colour and size keep their former
// values.
bool SHPWidget::pickAtLastPointer(QString& text, QPoint& position, Vector4f& colour, unsigned& fontSize)
{
    const SHPObjectRef ref = m_pickingEnabled ? pickAt(m_pickPos.x(), m_pickPos.y()) : SHPObjectRef();
    SHPObject* object = objectOf(ref);
    SHPObjectDataPort* port = object ? object->dataPort() : nullptr;
    position = m_lastPointer;
    if (!port) {
        text.clear();
        return true;
    }
    text = QString::fromStdWString(SHPTooltipRegistry::tooltipText(object, ref.part()));
    // Held to at least 1 before the conversion, since a negative size would turn into a huge
    // unsigned number.
    fontSize = unsigned(std::max(1, port->getTooltipSize()));
    const RGBA c = port->getColor(3);
    colour = Vector4f(c.x, c.y, c.z, c.w);
    return true;
}

// ---- picking and hovering ----

SHPObject* SHPWidget::objectOf(const SHPObjectRef& ref) const
{
    SHPShapefileRenderer* renderer = shapeRenderer();
    return renderer ? ref.object(*renderer) : nullptr;
}

SHPObject* SHPWidget::exclusiveObject() const
{
    return m_listView ? m_listView->highlightedObject() : nullptr;
}

SHPObjectRef SHPWidget::pickAt(int x, int y)
{
    // An installed picker replaces the renderer entirely, so neither a host nor a reference frame
    // is needed then.
    if (m_picker)
        return m_picker(x, y, m_colorPickingMode, exclusiveObject());
    SHPShapefileRenderer* renderer = shapeRenderer();
    SHPWidgetHost* host = engineWidget();
    if (!renderer || !host || !renderer->hasReferenceFrame())
        return SHPObjectRef();
    // Stays at -1 for part, object and file when nothing is hit, which is the form of an empty
    // reference.
    std::int32_t hit[3] = { -1, -1, -1 };
    // Both ways of picking issue GL commands, so the view's context has to be current first.
    host->shapeHostMakeCurrent();
    if (m_colorPickingMode) {
        int width = 0, height = 0;
        host->shapeHostViewSize(width, height);
        // A pointer outside the view picks nothing.
        if (x < 0 || y < 0 || x >= width || y >= height)
            return SHPObjectRef();
        renderer->colorPick(x, y, width, height, hit, m_pickRadius, exclusiveObject());
    } else {
        renderer->pick(x, y, hit, exclusiveObject());
    }
    return SHPObjectRef(hit);
}

SHPObject* SHPWidget::hoveredObject() const
{
    return objectOf(m_hovered);
}

// Tests the stored m_pickPos, so a handler must update that before it relies on the answer. A null
// object gives false.
bool SHPWidget::pointerInLabel(SHPObject* object) const
{
    // A line's pop-up stands where the pointer found the line.
    const int position[2] = { m_pickPos.x(), m_pickPos.y() };
    if (object && object->isOnIcon(position))
        return true;
    SHPIcon* icon = object ? object->icon() : nullptr;
    if (!icon || !icon->hasLabelText())
        return false;
    const float px = float(m_pickPos.x()), py = float(m_pickPos.y());
    // The edges count as inside: a label at x 100 with width 50 covers 100 to 150.
    return icon->labelX() <= px && px <= icon->labelX() + icon->labelWidth() && icon->labelY() <= py
        && py <= icon->labelY() + icon->labelHeight();
}

// Finds the scale and offset of a pop-up so that it stays inside the view, with y counted upwards.
// The order of preference is right and up, right and down, left and up, left and down; when none
// fits, the offsets keep their defaults.
SHPWidget::PopupPlacement SHPWidget::popupPlacement(int px, int py, int w, int h, int viewW, int viewH, float ratio)
{
    PopupPlacement placement;
    if (viewW > 0 && viewH > 0 && w > 0 && h > 0
        && (float(w) / float(viewW) > ratio || float(h) / float(viewH) > ratio)) {
        // The tighter side decides. For a label of 800 x 200 in a view of 800 x 600 at ratio 0.5,
        // the height would allow 1.5 and the width 0.5, so the scale is 0.5 and the size becomes
        // 400 x 100.
        placement.scale = std::min(ratio * float(viewH) / float(h), ratio * float(viewW) / float(w));
        w = int(float(w) * placement.scale);
        h = int(float(h) * placement.scale);
    }
    // Nothing to place: the label had no extent, or scaling rounded a side down to 0.
    if (w == 0 || h == 0)
        return placement;
    const bool fitsRight = px + w <= viewW;
    const bool fitsUp = py + h <= viewH;
    const bool fitsDown = py - h >= 0;
    if (fitsRight) {
        if (!fitsUp && fitsDown)
            placement.offsetY = float(-h);
        return placement;
    }
    // Not to the right: to the left when there is room there.
    if (px - w < 0)
        return placement;
    if (fitsUp) {
        placement.offsetX = float(-w);
    } else if (fitsDown) {
        // The 400 x 100 pop-up with the pointer at (700, 550) ends here: 1100 exceeds 800 on the
        // right and 650 exceeds 600 above, but 300 and 450 are still inside, so it moves by -400
        // and -100.
        placement.offsetX = float(-w);
        placement.offsetY = float(-h);
    }
    return placement;
}

// Moves the hover from the current object to the given one, or to none with null. The renderer is
// told the ids, because it draws the hovered object's pop-up after the labels.
void SHPWidget::hoverObject(SHPObject* object)
{
    SHPObject* current = hoveredObject();
    // While the pointer is inside the current pop-up the request is ignored, even a null one;
    // otherwise the pop-up would vanish as the user moves onto it.
    if (object == current || pointerInLabel(current))
        return;
    if (current)
        current->setHovered(false);
    m_hovered = object && object->shapefile()
        ? SHPObjectRef(-1, std::int32_t(object->getId()), object->shapefile()->fileId())
        : SHPObjectRef();
    if (SHPShapefileRenderer* renderer = shapeRenderer())
        renderer->setHoveredObject(m_hovered.shapefileId(), m_hovered.objectId());
    if (object) {
        SHPIcon* icon = object->icon();
        if (icon && icon->hasLabelText()) {
            int w = 0, h = 0, viewW = 0, viewH = 0;
            // Placement needs the text's extent and the view's size; without a host the view
            // counts as 0 x 0 and the pop-up is not scaled.
            icon->labelTextExtent(w, h);
            if (SHPWidgetHost* host = engineWidget())
                host->shapeHostViewSize(viewW, viewH);
            const PopupPlacement placement
                = popupPlacement(m_pickPos.x(), m_pickPos.y(), w, h, viewW, viewH, m_popupRatio);
            icon->setPopupOffset(placement.offsetX, placement.offsetY);
            icon->setPopupScale(placement.scale);
            // Where the pop-up will stand, until it is drawn there.
            icon->setLabelRect(float(m_pickPos.x()) + placement.offsetX, float(m_pickPos.y()) + placement.offsetY,
                std::floor(float(w) * placement.scale), std::floor(float(h) * placement.scale));
        }
        object->setHovered(true);
    }
    Q_EMIT needsUpdate();
}

// The immediate pick made at a pointer move. True means an object with a data port was found;
// false also covers disabled picking and a pointer resting in the current pop-up.
bool SHPWidget::pickUnderPointer(int x, int y)
{
    SHPShapefileRenderer* renderer = shapeRenderer();
    if (!m_pickingEnabled || (!m_picker && (!renderer || !renderer->hasReferenceFrame())))
        return false;
    // The pop-up under the pointer stays.
    if (pointerInLabel(hoveredObject()))
        return false;
    const SHPObjectRef ref = pickAt(x, y);
    SHPObject* object = objectOf(ref);
    SHPObjectDataPort* port = object ? object->dataPort() : nullptr;
    if (port) {
        if (m_colorPickingMode) {
            // Stored before hovering, since an object such as a line places its pop-up where the
            // pointer met it.
            object->setHoverPosition(x, y);
            hoverObject(object);
        }
        const QString text = QString::fromStdWString(SHPTooltipRegistry::tooltipText(object, ref.part()));
        m_toolTip->setText(text);
        const RGBA c = port->getColor(3);
        // Sent from here only while the timed tooltip is suspended; otherwise its timer shows the
        // text later and the user would get it twice.
        if (m_toolTip->isSuspended())
            Q_EMIT relativeToolTipToShow(m_lastPointer, text, Vector4f(c.x, c.y, c.z, c.w),
                unsigned(std::max(1, port->getTooltipSize())));
        return true;
    }
    m_toolTip->clear();
    // An empty text tells the receiver to take down the tooltip of the object just left.
    if (m_toolTip->isSuspended())
        Q_EMIT relativeToolTipToShow(m_lastPointer, QString(), Vector4f(1, 1, 1, 1), 12);
    if (m_colorPickingMode)
        hoverObject(nullptr);
    return false;
}

void SHPWidget::openPicked(SHPObject* object, Qt::MouseButton button, const QPoint& globalPos)
{
    Q_EMIT itemClicked(object, button, m_worldPos);
    if (button == Qt::RightButton) {
        SHPWidgetHost* host = engineWidget();
        // The view ignores the mouse while the menu is open, so moves and clicks meant for the
        // menu do not steer the scene; it is released again afterwards.
        if (host)
            host->shapeHostSuspendMouse(true);
        if (m_menuOpener)
            m_menuOpener(globalPos);
        else if (m_listView)
            m_listView->execSelectionMenu(globalPos);
        if (host)
            host->shapeHostSuspendMouse(false);
    } else {
        showObjectPage(object);
    }
}

void SHPWidget::mousePressed(QMouseEvent* event, int x, int y, const Vector3f& worldPos)
{
    m_pressPos = event->pos();
    // Each press starts a new drag test from m_pressPos; mouseMoved sets the flag and
    // mouseReleased reads it.
    m_dragged = false;
    m_worldPos = worldPos;
    // Outside colour picking an Alt click picks at the press. In colour picking mode the choice
    // waits for the release, when it is known whether the mouse was dragged.
    if (!m_pickingEnabled || m_colorPickingMode || !(event->modifiers() & Qt::AltModifier))
        return;
    SHPObject* object = objectOf(pickAt(x, y));
    if (!object) {
        Q_EMIT noShapePicked();
        return;
    }
    event->accept();
    if (object == hoveredObject())
        hoverObject(nullptr);
    if (m_listView) {
        if (SHPObjectItem* item = m_listView->findObjectItem(object)) {
            m_listView->clearSelection();
            item->setSelected(true);
            // NoUpdate makes the item current without touching the selection, which the two calls
            // before have just set.
            m_listView->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
            m_listView->scrollToItem(item);
        }
        m_listView->triggerUpdate();
    }
    openPicked(object, event->button(), event->globalPos());
    QWidget::update();
    Q_EMIT needsUpdate();
}

void SHPWidget::mouseReleased(QMouseEvent* event, int x, int y, const Vector3f& worldPos)
{
    m_worldPos = worldPos;
    // Has to come before the label test below, which reads m_pickPos and would otherwise judge the
    // previous position.
    m_pickPos = QPoint(x, y);
    bool handled = false;
    const Qt::MouseButton button = event->button();
    // A left click in an object's label pop-up is a click on that object,
    // whatever lies under the pop-up: its page opens once. The right button
    // keeps its menu and the end of a drag is no click.
    SHPObject* inLabel = nullptr;
    if (SHPObject* shown = hoveredObject();
        m_pickingEnabled && !m_dragged && button == Qt::LeftButton && shown && pointerInLabel(shown))
        inLabel = shown;
    // In colour picking mode the labelled object goes through the branch below instead, which
    // opens the page through openPicked; doing both would open it twice.
    if (inLabel && !m_colorPickingMode)
        showObjectPage(inLabel);
    if (m_pickingEnabled && !m_dragged && m_colorPickingMode
        && (button == Qt::LeftButton || button == Qt::RightButton)) {
        // An object found through its label is taken as it is, without a pick that could hit
        // something beneath the pop-up.
        if (SHPObject* object = inLabel ? inLabel : objectOf(pickAt(x, y))) {
            event->accept();
            if (object == hoveredObject())
                hoverObject(nullptr);
            // The tree, as every listener, selects the object's entry.
            SHPSelectionEventDispatcher::instance().dispatch(object, nullptr, false);
            openPicked(object, button, event->globalPos());
            handled = true;
        } else {
            Q_EMIT noShapePicked();
        }
    }
    m_dragged = false;
    if (handled) {
        // The click may have changed the selection, so the pick buffer is given up rather than
        // kept from before it.
        if (SHPShapefileRenderer* renderer = shapeRenderer())
            renderer->releasePickBuffer();
        QWidget::update();
        Q_EMIT needsUpdate();
    }
}

// Returns whether the click was used. An object without an entry in the tree is left alone,
// because the action runs on the tree item.
bool SHPWidget::mouseDoubleClicked(QMouseEvent* event, int x, int y)
{
    if (!m_pickingEnabled || event->button() != Qt::LeftButton || !m_listView)
        return false;
    SHPObject* object = objectOf(pickAt(x, y));
    SHPObjectItem* item = object ? m_listView->findObjectItem(object) : nullptr;
    if (!item)
        return false;
    event->accept();
    if (object == hoveredObject())
        hoverObject(nullptr);
    Q_EMIT m_listView->execItemDefaultAction(item);
    return true;
}

void SHPWidget::mouseMoved(QMouseEvent* event, int x, int y, const Vector3f& worldPos)
{
    const QPoint d = m_pressPos - event->pos();
    // The squared distance is compared, so the threshold is in squared pixels: at 25 an offset of
    // (3, 4) still counts as a click and (4, 4), with 32, as a drag. Once set, the flag survives a
    // return to the start point.
    if (d.x() * d.x() + d.y() * d.y() > m_dragThreshold)
        m_dragged = true;
    // Measured from the previous move event, not from the press, and therefore before m_pickPos is
    // overwritten.
    const float moved = std::hypot(float(x - m_pickPos.x()), float(y - m_pickPos.y()));
    m_pickPos = QPoint(x, y);
    m_lastPointer = event->pos();
    m_worldPos = worldPos;
    SHPWidgetHost* host = engineWidget();
    const bool navigating = host && host->shapeHostNavigating();
    // With the timed tooltip suspended, each move without a button picks at once, unless the view
    // is navigating. Otherwise only a step of more than 3 pixels restarts the delay, so a slight
    // tremble of the hand does not postpone the tooltip.
    if (m_toolTip->isSuspended() && event->buttons() == Qt::NoButton && !navigating)
        pickUnderPointer(x, y);
    else if (moved > 3.0f)
        m_toolTip->restart();
    if (event->buttons() != Qt::NoButton) {
        SHPObject* shown = hoveredObject();
        // A held button takes the pop-up away unless the pointer is in it; mouseReleased needs it
        // to recognise a click in the label.
        if (shown && !pointerInLabel(shown)) {
            shown->setHovered(false);
            m_hovered = SHPObjectRef();
            if (SHPShapefileRenderer* renderer = shapeRenderer())
                renderer->setHoveredObject(-1, -1);
            Q_EMIT needsUpdate();
        }
    }
}

void SHPWidget::showToolTipText(const QPoint& position, const QString& text, const Vector4f& colour, unsigned fontSize)
{
    Q_EMIT relativeToolTipToShow(position, text, colour, fontSize);
}

void SHPWidget::requestRedraw()
{
    if (SHPWidgetHost* host = engineWidget())
        host->shapeHostRequestRedraw();
}

// The object marked by the last selection event, as the view updater knows it. exclusiveObject
// asks the list view instead, and that one goes along with each pick.
SHPObject* SHPWidget::highlightedObject() const
{
    return m_viewUpdater ? m_viewUpdater->markedObject() : nullptr;
}

void SHPWidget::listSelectionChanged()
{
    // A changed selection can change what is drawn, so the buffer used for colour picking is given
    // up here; the other picking mode does not use it.
    if (m_colorPickingMode && shapeRenderer())
        shapeRenderer()->releasePickBuffer();
    Q_EMIT needsUpdate();
}

void SHPWidget::listNeedsUpdate()
{
    if (m_colorPickingMode && shapeRenderer())
        shapeRenderer()->releasePickBuffer();
    QWidget::update();
    Q_EMIT needsUpdate();
}

QWidget* SHPWidget::createWebserviceTab()
{
    // Besides making the tab, this registers the GPX driver, even when the tab itself is switched
    // off by its key.
    const SHPWidgetParts& parts = shapeWidgetParts();
    // Once per process, and again for the heights of a later view.
    static bool driverRegistered = false;
    static HeightQuery* driverHeights = nullptr;
    SHPWidgetHost* host = engineWidget();
    HeightQuery* heights = host ? host->shapeHostHeightQuery() : nullptr;
    // A first call without a host registers with null heights; a later one with heights registers
    // again, and the same heights after that do nothing. A host without heights does not replace
    // those already registered.
    if (parts.registerGpxDriver && (!driverRegistered || (heights && heights != driverHeights))) {
        parts.registerGpxDriver(heights);
        driverRegistered = true;
        driverHeights = heights;
    }
    // A view made earlier is returned as it is, so calling again adds no second tab. If one
    // condition is not met, the result is null.
    if (m_webserviceView || !keys::webserviceMap.get() || !m_htmlTabs
        || !ini_parameters::has(INIFile::instance(), keys::webserviceHtmlPage) || !parts.makeWebserviceView)
        return m_webserviceView;
    m_webserviceView = parts.makeWebserviceView(m_htmlTabs, engineWidget());
    if (m_webserviceView)
        m_htmlTabs->addTab(m_webserviceView, QStringLiteral("OSM-Webservice"));
    return m_webserviceView;
}

void SHPWidget::exportToGPX(SHPObject* object)
{
    if (!object)
        return;
    if (!m_gpxExporter) {
        logging::warning(logging::Important) << "GPX export: no exporter installed";
        return;
    }
    m_gpxExporter(object);
}

void SHPWidget::setUrlOpener(UrlOpener opener)
{
    urlOpener() = std::move(opener);
}

// Turns an attribute text into an address that may be opened; an empty QUrl means refused.
QUrl SHPWidget::externalLinkUrl(const std::string& link)
{
    const QString text = QString::fromStdString(link).trimmed();
    if (text.isEmpty())
        return QUrl();
    // A text without a scheme ("www.example.org") is taken as a web
    // address; a bare path turns into file: and is refused below.
    QUrl url = QUrl::fromUserInput(text);
    const QString scheme = url.scheme().toLower();
    // The scheme alone is not enough: an address with no host is refused as well.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || url.host().isEmpty())
        return QUrl();
    return url;
}

// An object without a link does nothing. Otherwise the link is shown as a page inside the program
// or opened outside, never both.
void SHPWidget::showObjectPage(SHPObject* object)
{
    SHPObjectDataPort* port = object ? object->dataPort() : nullptr;
    const std::string link = port ? port->getLink() : std::string();
    if (link.empty())
        return;
    // Both keys must be on for the inner page. This branch then ends the call even with no
    // receiver connected, and no page is created in that case, as nobody would own it.
    if (keys::advertismentDialog.get() && pagePopupForLinksKey.get()) {
        // The receiver takes the page; with none there is nobody to show it.
        if (isSignalConnected(QMetaMethod::fromSignal(&SHPWidget::showPageRequested)))
            Q_EMIT showPageRequested(new SHPObjectHtmlPage(object, 1, true));
        return;
    }
    // An object's attribute is outside input: only web addresses reach the
    // desktop's handler, never a local file or a script.
    const QUrl url = externalLinkUrl(link);
    if (url.isEmpty()) {
        logging::warning(logging::Important) << "the link " << link << " is no http or https address and is not opened";
        return;
    }
    // An installed opener replaces the desktop's handler completely, and its return value decides
    // whether the failure is logged.
    const bool opened = urlOpener() ? urlOpener()(url) : QDesktopServices::openUrl(url);
    if (!opened)
        logging::warning(logging::Important) << "the link " << link << " could not be opened";
}

// Takes the list view's first active object when several are active, and emits nothing when there
// is none.
void SHPWidget::followSelectedPath()
{
    if (SHPObject* object = m_listView ? m_listView->firstActiveObject() : nullptr)
        Q_EMIT followPathRequested(object);
}

} // namespace shp
