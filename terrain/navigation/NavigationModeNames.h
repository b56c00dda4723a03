#pragma once
// The navigation menu's indices and the mode names they ask for:
// 0 "NM_POI", 1 "NM_PANNING", 2 "NM_HELICOPTER", 3 "NM_FREEFLIGHT",
// 4 "NM_SKYLINE". The main window fills the table once at start-up.
// GUI thread only.

#include <string>

// Fills the five rows; only the first call does anything.
void registerNavigationModeDisplayNames();
void registerNavigationModeName(int index, const std::string& displayKey, const std::string& modeName);
// The mode name of the index; "" and the warning "Requested Navigation mode
// not initialized" (level 50) for an index without a row.
std::string getNavigationModeName(int index);
