#pragma once
// The configured trackers.

#include <vector>

struct SpotTrackerEntry;

// Appends one entry per identifier of SPOTFINDER/ID, in list order, with
// the name, colour and page of the same index (a missing colour or page
// takes the default; a missing name is empty, with a warning).
void readSpotTrackerList(std::vector<SpotTrackerEntry>& trackers);
