/*
 * Looks up the mode name for a menu index, checking the range first so that a bad index never
 * reaches the table.
 */
#include "terrain/navigation/NavigationModeNames.h"

#include "foundation/Log.h"

std::string getNavigationModeName(int index)
{
    static const char* const names[kNavigationModeCount]
        = { "NM_POI", "NM_PANNING", "NM_HELICOPTER", "NM_FREEFLIGHT", "NM_SKYLINE" };
    if (index >= 0 && index < kNavigationModeCount)
        return names[index];
    logging::warning(logging::Verbose) << "Requested Navigation mode not initialized";
    return std::string();
}
