#include "shapelib/SHPWidget.h"

#include "config/IniParameter.h"
#include "foundation/Log.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPObjectHtmlPage.h"
#include "config/ConfigKeys.h"

#include <QDesktopServices>
#include <QMetaMethod>
#include <QUrl>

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

} // namespace

SHPWidget::SHPWidget(SHPListView* listView, QWidget* parent)
    : QWidget(parent)
    , m_listView(listView)
{
    if (!theShapeWidget)
        theShapeWidget = this;
}

SHPWidget::~SHPWidget()
{
    if (theShapeWidget == this)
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

void SHPWidget::connectBlendLayer(QObject* engineWidget)
{
    if (engineWidget == m_blendTarget.data())
        return;
    if (m_blendTarget) {
        disconnect(this, SIGNAL(blendValueChanged(int)), m_blendTarget, SLOT(setTextureBlending(int)));
        disconnect(this, SIGNAL(channelChanged(std::string, std::string)), m_blendTarget,
            SLOT(setTextureBlendingChannels(std::string, std::string)));
    }
    m_blendTarget = engineWidget;
    if (!engineWidget)
        return;
    connect(this, SIGNAL(blendValueChanged(int)), engineWidget, SLOT(setTextureBlending(int)));
    connect(this, SIGNAL(channelChanged(std::string, std::string)), engineWidget,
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
    const QUrl url = QUrl::fromUserInput(QString::fromStdString(link));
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
