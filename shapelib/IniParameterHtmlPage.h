#pragma once
// A page named by a text setting of the scene configuration, read in the
// language now chosen (the key followed by "_" and the language code):
// the setting itself, the setting under a prefixed key, or one element of
// the setting read as a list (KEY_<lang>_0, KEY_<lang>_1, ...).
//
//   shp::IniParameterHtmlPage start(IniParameter<std::string>("HTML_START_PAGE", ""), -1, "");
//   view->displayLSPage(new shp::IniParameterHtmlPage(channelPages, channel, ""));
//
// An index beyond the list logs a warning and names no page. GUI thread only.

#include "shapelib/SHPObjectHtmlPage.h"

#include "config/IniParameter.h"

#include <string>

namespace shp {

class IniParameterHtmlPage : public LSHtmlPage {
public:
    // index < 0: the setting itself (under prefix + key when a prefix is
    // given); otherwise element index of the list.
    IniParameterHtmlPage(const ini_parameters::IniParameter<std::string>& setting, int index, std::string prefix);

    std::string pagePath() const override;

private:
    ini_parameters::IniParameter<std::string> m_setting;
    int m_index;
    std::string m_prefix;
};

} // namespace shp
