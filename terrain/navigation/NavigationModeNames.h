#pragma once
// The navigation menu's indices and the mode names they ask for:
// 0 "NM_POI", 1 "NM_PANNING", 2 "NM_HELICOPTER", 3 "NM_FREEFLIGHT",
// 4 "NM_SKYLINE". The main window's mode actions and the start
// configuration's mode index use these indices. A fixed table: any thread.

#include <string>

constexpr int kNavigationModeCount = 5;

// The mode name of the index; "" and the warning "Requested Navigation mode
// not initialized" (level 50) for an index outside the table.
std::string getNavigationModeName(int index);
