#include "shapelib/SHPWidget.h"

#include "shapelib/SHPListView.h"

namespace shp {

namespace {

SHPWidget* theShapeWidget = nullptr;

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

void SHPWidget::exportToGPX(SHPObject*) { }

void SHPWidget::showObjectPage(SHPObject*) { }

void SHPWidget::followSelectedPath()
{
    if (SHPObject* object = m_listView ? m_listView->firstActiveObject() : nullptr)
        Q_EMIT followPathRequested(object);
}

} // namespace shp
