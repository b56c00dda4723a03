#pragma once
// The blending panel's page: the description of the texture channel chosen
// last, element <channel index> of the language-specific list
// TMAP_BLEND_CHN_HTML. A new source channel shows the source's page, a new
// destination (with the source unchanged) the destination's; the same pair
// again shows nothing new.
//
//   auto* controller = new shp::SHPBlendingHtmlWidgetController(BlendingState::instance());
//   connect(shapeWidget, &shp::SHPWidget::channelChanged, controller,
//       &shp::SHPBlendingHtmlWidgetController::channelChanged);
//   controller->setHtmlWidget(view);   // shows the current source's page
//
// GUI thread only.

#include "terrain/ui/SHPHtmlWidgetController.h"

#include <memory>
#include <string>

class BlendingState;

namespace shp {

class SHPBlendingHtmlWidgetController : public SHPHtmlWidgetController {
    Q_OBJECT
public:
    explicit SHPBlendingHtmlWidgetController(std::shared_ptr<BlendingState> state, QObject* parent = nullptr);

    void setHtmlWidget(SHPAbstractHtmlWidget* view) override;

public Q_SLOTS:
    void channelChanged(std::string srcChannel, std::string dstChannel);

private:
    // The channel's index by internal name; the state's current index of
    // that side when the name is not known.
    int channelIndex(const std::string& name, bool source) const;
    void showChannelPage(int index);

    std::shared_ptr<BlendingState> m_state;
    std::string m_source;
    std::string m_destination;
};

} // namespace shp
