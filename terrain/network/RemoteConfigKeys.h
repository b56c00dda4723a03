#pragma once
// The remote configuration's request, read by the remote initializer and by
// the start-up; no default: without the key nothing is fetched.

#include "config/IniParameter.h"

#include <string>

namespace keys {

inline const ini_parameters::IniParameter<std::string> remoteConfigDownloadRequest("REMOTE_CONFIG_FILE_DOWNLOAD_REQUEST");

// The system check's overview: per result kind, the page (HTML) and the
// plain text it shows (two lists by index).
inline const ini_parameters::IniParameter<std::string> checkOverviewHtml("CHECK_OVERVIEW_HTML");
inline const ini_parameters::IniParameter<std::string> checkOverviewText("CHECK_OVERVIEW_TEXT");

} // namespace keys
