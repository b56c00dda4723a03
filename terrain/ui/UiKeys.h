#pragma once
// The main window's keys that the start-up reads as well, each declared once.

#include "config/IniParameter.h"
#include "terrain/base/BaseKeys.h" // windowIcon

#include <string>

namespace keys {

inline const ini_parameters::IniParameter<bool> showAdvertisement("SHOW_ADVERTISEMENT", false);
// The colour behind the main window's framed parts and the flash buttons;
// no default: without the key the window's own colour.
inline const ini_parameters::IniParameter<std::string> windowBackgroundColor("WINDOW_BACKGROUND_COLOR");

} // namespace keys

namespace keys {

// The web-service tab: seconds between two updates of its page, the zoom
// level before the height steps count, and the heights above the terrain
// (metres, falling) of the zoom steps (WEBSERVICE_ZOOM_LEVEL_0, _1, ...).
inline const ini_parameters::IniParameter<unsigned> webserviceRefreshRate("WEBSERVICE_REFRESH_RATE", 5u);
inline const ini_parameters::IniParameter<unsigned> webserviceZoomStartLevel("WEBSERVICE_ZOOM_STARTLEVEL", 5u);
inline const ini_parameters::IniParameter<unsigned> webserviceZoomLevel("WEBSERVICE_ZOOM_LEVEL", 0u);
// The page of each texture channel of the blending panel (language-specific list).
inline const ini_parameters::IniParameter<std::string> blendChannelPages("TMAP_BLEND_CHN_HTML", "");
// The description view's first page (language-specific).
inline const ini_parameters::IniParameter<std::string> htmlStartPage("HTML_START_PAGE", "");

} // namespace keys
