#pragma once
// "NETWORK/ACTIVE": whether the viewer goes online for its data, updates and
// services (off unless the configuration says so).

#include "config/IniParameter.h"

inline const ini_parameters::IniParameter<bool> networkActiveKey("NETWORK/ACTIVE", false);
