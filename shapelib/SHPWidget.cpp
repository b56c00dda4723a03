#include "shapelib/SHPWidget.h"

#include "config/ConfigKeys.h"
#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "foundation/Log.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPObjectHtmlPage.h"
#include "shapelib/SHPSelectionEventViewUpdater.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "shapelib/SHPToolTip.h"
#include "shapelib/SHPWidgetHost.h"
#include "shapelib/SHPWidgetTerrainInfo.h"
#include "shapelib/ShapeKeys.h"

#include <QDesktopServices>
#include <QFrame>
#include <QHeaderView>
#include <QMetaMethod>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <stdexcept>

namespace shp {

namespace {

SHPWidget* theShapeWidget = nullptr;

using ini_parameters::IniParameter;

const IniParameter<bool> pagePopupForLinksKey("ADVERTISMENT_SHOW_EXTERNAL_LINK", false);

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
    const QByteArray sig = QMetaObject::normalizedSignature(signal + 1);
    const QByteArray member = QMetaObject::normalizedSignature(slot + 1);
    if (sender->metaObject()->indexOfSignal(sig) < 0)
        return;
    const bool isSlot = receiver->metaObject()->indexOfSlot(member) >= 0;
    const bool isSignal = receiver->metaObject()->indexOfSignal(member) >= 0;
    if (!isSlot && !isSignal)
        return;
    if (on)
        QObject::connect(sender, signal, receiver, slot, Qt::UniqueConnection);
    else
        QObject::disconnect(sender, signal, receiver, slot);
}

} // namespace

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
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    registerInstance();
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
    setUp(withHeightProfile);
}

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
    SHPTerrainInfo::setInstance(m_terrainInfo.get());
}

void SHPWidget::setUp(bool withHeightProfile)
{
    m_pickRadius = keys::colorPickingRadius.get();
    m_dragThreshold = keys::dragThreshold.get();

    if (withHeightProfile) {
        const SHPWidgetParts& parts = shapeWidgetParts();
        m_profileFrame = new QFrame(this);
        m_profileFrame->setObjectName(QStringLiteral("profileFrame"));
        auto* frameLayout = new QVBoxLayout(m_profileFrame);
        frameLayout->setContentsMargins(0, 0, 0, 0);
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

SHPWidget::~SHPWidget()
{
    SHPSelectionEventDispatcher::instance().removeListener(m_viewUpdater.get());
    // The marked object is drawn plainly again once the panel is gone.
    if (SHPObject* marked = m_viewUpdater ? m_viewUpdater->markedObject() : nullptr)
        marked->setSelectionState(0);
    delete m_toolTip;
    m_toolTip = nullptr;
    if (m_ownsListView) {
        delete m_listView;
        m_listView = nullptr;
    }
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
    return m_engineObject ? m_engineWidget : nullptr;
}

void SHPWidget::setEngineWidget(SHPWidgetHost* engineWidget)
{
    if (engineWidget == this->engineWidget())
        return;
    attachBlendTarget(nullptr);
    m_engineWidget = engineWidget;
    m_engineObject = engineWidget ? engineWidget->shapeHostObject() : nullptr;
    bindPlayer();
    if (engineWidget)
        attachBlendTarget(m_engineObject);
}

void SHPWidget::bindPlayer()
{
    const SHPWidgetParts& parts = shapeWidgetParts();
    if (!m_followPathPlayer || !parts.bindFollowPathPlayer)
        return;
    SHPWidgetHost* host = engineWidget();
    parts.bindFollowPathPlayer(m_followPathPlayer, host ? m_heightProfilePanel.data() : nullptr,
        host ? host->shapeHostCameraController() : nullptr);
}

void SHPWidget::wireHeightProfile(bool on)
{
    QWidget* profile = m_heightProfilePanel;
    if (!profile || !m_profileFrame)
        return;
    connectIfPresent(on, profile, SIGNAL(autoHidden(bool)), this, SLOT(showHeightProfilePanel(bool)));
    if (m_followPathPlayer) {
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
    if (m_searchWidget)
        m_searchWidget->setFocus(Qt::ShortcutFocusReason);
}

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

void SHPWidget::chooseChannels(const std::string& first, const std::string& second)
{
    m_firstChannel = first;
    m_secondChannel = second;
    Q_EMIT channelChanged(first, second);
}

void SHPWidget::setColorPickingMode(bool on)
{
    m_colorPickingMode = on;
    m_toolTip->setSuspended(on);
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

bool SHPWidget::pickAtLastPointer(QString&, QPoint&, Vector4f&, unsigned&)
{
    return false;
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

SHPObject* SHPWidget::highlightedObject() const
{
    return m_viewUpdater ? m_viewUpdater->markedObject() : nullptr;
}

void SHPWidget::listSelectionChanged()
{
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
    const SHPWidgetParts& parts = shapeWidgetParts();
    // Once per process, and again for the heights of a later view.
    static bool driverRegistered = false;
    static HeightQuery* driverHeights = nullptr;
    SHPWidgetHost* host = engineWidget();
    HeightQuery* heights = host ? host->shapeHostHeightQuery() : nullptr;
    if (parts.registerGpxDriver && (!driverRegistered || (heights && heights != driverHeights))) {
        parts.registerGpxDriver(heights);
        driverRegistered = true;
        driverHeights = heights;
    }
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
        logging::warning(1) << "GPX export: no exporter installed";
        return;
    }
    m_gpxExporter(object);
}

void SHPWidget::setUrlOpener(UrlOpener opener)
{
    urlOpener() = std::move(opener);
}

QUrl SHPWidget::externalLinkUrl(const std::string& link)
{
    const QString text = QString::fromStdString(link).trimmed();
    if (text.isEmpty())
        return QUrl();
    // A text without a scheme ("www.example.org") is taken as a web
    // address; a bare path turns into file: and is refused below.
    QUrl url = QUrl::fromUserInput(text);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || url.host().isEmpty())
        return QUrl();
    return url;
}

void SHPWidget::showObjectPage(SHPObject* object)
{
    SHPObjectDataPort* port = object ? object->dataPort() : nullptr;
    const std::string link = port ? port->getLink() : std::string();
    if (link.empty())
        return;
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
        logging::warning(1) << "the link " << link << " is no http or https address and is not opened";
        return;
    }
    const bool opened = urlOpener() ? urlOpener()(url) : QDesktopServices::openUrl(url);
    if (!opened)
        logging::warning(1) << "the link " << link << " could not be opened";
}

void SHPWidget::followSelectedPath()
{
    if (SHPObject* object = m_listView ? m_listView->firstActiveObject() : nullptr)
        Q_EMIT followPathRequested(object);
}

} // namespace shp
