#pragma once
// The lift and slope states' keys, each declared once.

#include "config/IniParameter.h"

#include <string>

namespace keys {

// The DaWo service: the query (a format with the region), its user and
// password (never logged), whether each answer is logged, the regions
// asked for (a list), the certificate authority file, and the time limits
// of the connection and of the whole request (milliseconds, 1 to 3600000).
inline const ini_parameters::IniParameter<std::string> dawoLiftStateQueryUrl("DAWO/LIFTSTATE_QUERY_URL", "");
inline const ini_parameters::IniParameter<std::string> dawoLiftStateQueryUser("DAWO/LIFTSTATE_QUERY_URL_USER", "");
inline const ini_parameters::IniParameter<std::string> dawoLiftStateQueryPassword(
    "DAWO/LIFTSTATE_QUERY_URL_PASSWORD", "");
inline const ini_parameters::IniParameter<bool> dawoLiftStateQueryVerbose("DAWO/LIFTSTATE_QUERY_VERBOSE", false);
inline const ini_parameters::IniParameter<std::string> dawoLiftStateRegions("DAWO/LIFTSTATE_REGIONS");
inline const ini_parameters::IniParameter<std::string> dawoLiftStateCaFile("DAWO/LIFTSTATE_CA_FILE", "");
inline const ini_parameters::IniParameter<int> dawoLiftStateConnectTimeoutMs(
    "DAWO/LIFTSTATE_CONNECT_TIMEOUT_MS", 10000);
inline const ini_parameters::IniParameter<int> dawoLiftStateTimeoutMs("DAWO/LIFTSTATE_TIMEOUT_MS", 60000);

// The facility-state table's download: its time limit (milliseconds, 1 to
// 600000), which the start waits for at most.
inline const ini_parameters::IniParameter<int> tqTimeoutMs(
    "FS/TQ_TIMEOUT_MS", 5000, ini_parameters::MinMaxValidator(1, 600000));

// The status page's download: the time without data after which it counts
// as unanswered (milliseconds, up to 600000; 0: the network's transfer
// time-out, NETWORK/HTTP_TRANSFER_TIMEOUT).
inline const ini_parameters::IniParameter<int> quarnelTimeoutMs(
    "FS/QUARNEL_TIMEOUT_MS", 0, ini_parameters::MinMaxValidator(0, 600000));

// The layer tree's pictures of open and closed lifts, and the icons of open
// and closed lifts and slopes on the map (none when empty).
inline const ini_parameters::IniParameter<std::string> dawoLiftItemOpenImage("DAWO/LIFT_ITEM_OPEN_IMAGE", "");
inline const ini_parameters::IniParameter<std::string> dawoLiftItemClosedImage("DAWO/LIFT_ITEM_CLOSED_IMAGE", "");
inline const ini_parameters::IniParameter<std::string> dawoLiftIconOpenImage("DAWO/LIFT_ICON_OPEN_IMAGE", "");
inline const ini_parameters::IniParameter<std::string> dawoLiftIconClosedImage("DAWO/LIFT_ICON_CLOSED_IMAGE", "");
inline const ini_parameters::IniParameter<std::string> dawoSlopeIconOpenImage("DAWO/SLOPE_ICON_OPEN_IMAGE", "");
inline const ini_parameters::IniParameter<std::string> dawoSlopeIconClosedImage("DAWO/SLOPE_ICON_CLOSED_IMAGE", "");

// The facilities of the status page: their layer tree paths and the names
// they have on the page (two lists by index).
inline const ini_parameters::IniParameter<std::string> facilityItemPath("FACILITY_ITEM_PATH");
inline const ini_parameters::IniParameter<std::string> facilityHtmlName("FACILITY_HTML_NAME");

} // namespace keys
