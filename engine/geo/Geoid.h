#pragma once
// The geoid query. Callable from any thread: the grid is opened once and
// its uses are serialised.

#include <string>

struct Datum;

// The height of the EGM96 geoid ("egm96_15.gtx") above the WGS84 ellipsoid at
// a geodetic position, in metres. The grid is looked for in the geoid folder
// (setGeoidFolder, "./geoids" unless set) and then in PROJ's own search path.
// When it is missing or the query fails the height is 0; a missing grid is
// logged once as an error.
double geoidHeight(double latitude, double longitude);
// The datum is ignored (callers pass the default datum).
double geoidHeight(const Datum& datum, double latitude, double longitude);
// The same with the failure told: false when there is no grid or no answer.
bool queryGeoidHeight(double latitude, double longitude, double& height);
// Sets the folder searched first for the grid; takes effect for the next
// query (which opens the grid again).
void setGeoidFolder(const std::string& folder);
std::string geoidFolder();
