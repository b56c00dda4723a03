/*
 * Builds the tracker entries from four parallel configuration lists. The identifiers set the
 * number of entries and the other lists are asked for with that count, so that one index names the
 * same tracker in all four.
 */
#include "terrain/search/tracker/SpotTrackerList.h"

#include "config/INIFile.h"
#include "foundation/Log.h"
#include "terrain/search/tracker/SpotFinderKeys.h"
#include "terrain/search/tracker/SpotRecord.h"

void readSpotTrackerList(std::vector<SpotTrackerEntry>& trackers)
{
    const INIFile& ini = INIFile::instance();
    const std::vector<std::string> ids = ini_parameters::getParameterList(ini, spotfinder::ID, 0);
    const std::size_t count = ids.size();
    // The name has no default: a missing one is empty rather than ending
    // the panel's construction.
    const std::vector<std::string> names
        = ini_parameters::getParameterList(ini, spotfinder::NAME, std::string(), count);
    const std::vector<Vector3f> colors = ini_parameters::getParameterList(ini, spotfinder::COLOR, count);
    const std::vector<std::string> pages = ini_parameters::getParameterList(ini, spotfinder::HTML_PAGE, count);
    for (std::size_t i = 0; i < count; ++i) {
        // Only a warning: the unnamed tracker is still added, so the ones after it keep their
        // positions.
        if (names[i].empty())
            logging::warning(logging::Normal)
                << "readSpotTrackerList: the tracker " << ids[i] << " has no SPOTFINDER/NAME_" << i;
        trackers.push_back(SpotTrackerEntry { names[i], ids[i], colors[i], pages[i] });
    }
}
