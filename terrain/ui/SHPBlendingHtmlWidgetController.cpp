#include "terrain/ui/SHPBlendingHtmlWidgetController.h"

#include "terrain/ui/UiKeys.h"

#include "engine/render/BlendingState.h"
#include "shapelib/IniParameterHtmlPage.h"

namespace shp {

SHPBlendingHtmlWidgetController::SHPBlendingHtmlWidgetController(
    std::shared_ptr<BlendingState> state, QObject* parent)
    : SHPHtmlWidgetController(parent)
    , m_state(std::move(state))
{
    if (m_state && m_state->groupCount() > 0) {
        m_source = m_state->currentSourceName();
        m_destination = m_state->currentDestinationName();
    }
}

void SHPBlendingHtmlWidgetController::setHtmlWidget(SHPAbstractHtmlWidget* view)
{
    SHPHtmlWidgetController::setHtmlWidget(view);
    if (m_state)
        showChannelPage(m_state->currentSource);
}

int SHPBlendingHtmlWidgetController::channelIndex(const std::string& name, bool source) const
{
    if (!m_state)
        return -1;
    for (int i = 0; i < m_state->groupCount(); ++i)
        if (m_state->internalNames[static_cast<std::size_t>(i)] == name)
            return i;
    return source ? m_state->currentSource : m_state->currentDestination;
}

void SHPBlendingHtmlWidgetController::channelChanged(std::string srcChannel, std::string dstChannel)
{
    if (srcChannel != m_source) {
        m_source = srcChannel;
        showChannelPage(channelIndex(m_source, true));
    } else if (dstChannel != m_destination) {
        m_destination = dstChannel;
        showChannelPage(channelIndex(m_destination, false));
    }
}

void SHPBlendingHtmlWidgetController::showChannelPage(int index)
{
    if (index < 0 || !htmlWidget())
        return;
    htmlWidget()->displayLSPage(new IniParameterHtmlPage(keys::blendChannelPages, index, std::string()));
}

} // namespace shp
