#include "tools/makedataset/lib/StartScene.h"

#include "tools/isofieldwriter/IsofieldWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace datasetmaker {

namespace {

// The viewer's field of view is 40 degrees high. Looking 45 degrees down at
// the grid's centre, the grid's near edge needs the camera at 1.32 times
// the grid's larger side and its far corners less; 1.45 leaves a margin
// round the data.
constexpr double kDistancePerSide = 1.45;
// Never nearer than this: the 3D mode keeps the camera 1 km from the point
// it looks at.
constexpr double kLeastDistance = 2500.0;

std::string number(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string vector(double x, double y, double z)
{
    return "(" + number(x) + ", " + number(y) + ", " + number(z) + ")";
}

} // namespace

StartView startViewOf(const UtmGrid& grid, double lowest, double highest)
{
    const double width = double(std::max<std::int64_t>(grid.width - 1, 1)) * std::abs(grid.pixelX);
    const double height = double(std::max<std::int64_t>(grid.height - 1, 1)) * std::abs(grid.pixelY);
    if (!std::isfinite(lowest) || !std::isfinite(highest) || highest < lowest)
        lowest = highest = 0.0;
    StartView view;
    view.poiX = grid.originX + (double(grid.width - 1) * grid.pixelX) / 2.0;
    view.poiY = grid.originY + (double(grid.height - 1) * grid.pixelY) / 2.0;
    view.poiHeight = (lowest + highest) / 2.0;
    const double distance = std::max(kDistancePerSide * std::max(width, height), kLeastDistance);
    const double step = distance / std::sqrt(2.0);
    view.cameraX = view.poiX;
    view.cameraY = view.poiY - step;
    view.cameraHeight = view.poiHeight + step;
    view.maxDistance = std::max(10000.0, std::ceil(3.0 * distance / 1000.0) * 1000.0);
    return view;
}

std::string startSceneText(
    const std::string& name, const std::string& heightFile, const UtmGrid& grid, const StartView& view)
{
    std::ostringstream text;
    text << "# The dataset " << name << ".wb, written by makedataset with this scene; open it with\n"
         << "#   velmarok " << name << ".tq3d\n"
         << "# The data lies beside this file.\n"
         << "WINDOW_TITLE = velmarok - " << name << "\n"
         << "BIN_DIR_IS_WORKING_DIR = false\n"
         << "TERRAIN_DIR = .\n"
         << "TERRAIN_NAME = " << name << "\n";
    if (!heightFile.empty())
        text << "# The height file of the height queries and the camera's collision.\n"
             << "ISO_SURFACE_FILE = " << heightFile << "\n"
             << "ISO_SURFACE_HEIGHT = 0\n";
    text << "START_NAVIGATIONMODE = NM_POI\n"
         << "# From the south, 45 degrees down onto the data's centre (UTM easting,\n"
         << "# northing, height); the up vector is the vertical at the camera.\n"
         << "START_CAMERA_UTM_ZONE = " << grid.zone << "\n";
    if (grid.south)
        text << "START_CAMERA_UTM_SOUTH = true\n";
    text << "START_CAMERA_POSITION = " << vector(view.cameraX, view.cameraY, view.cameraHeight) << "\n"
         << "START_POI_POSITION = " << vector(view.poiX, view.poiY, view.poiHeight) << "\n"
         << "# Room to step back from the start view.\n"
         << "[NM_POI]\n"
         << "MAX_DISTANCE = " << number(view.maxDistance) << "\n"
         << "[NM_PANNING]\n"
         << "MAX_DISTANCE = " << number(view.maxDistance) << "\n";
    return text.str();
}

bool writeStartScene(const std::string& out, const std::string& raster, const UtmGrid& grid, double lowest,
    double highest, std::string* warning, std::string* error)
{
    const std::string name = std::filesystem::path(out).filename().string();
    std::string heightFile = name + "-0.iso";
    std::string why;
    if (!isofieldwriter::isofieldFromRaster(raster, 's', 0.1, out + "-0.iso", &why)) {
        if (warning)
            *warning = "no height file for the scene: " + why;
        heightFile.clear();
    }
    const std::string path = out + ".tq3d";
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << startSceneText(name, heightFile, grid, startViewOf(grid, lowest, highest));
    file.close();
    if (!file) {
        if (error)
            *error = "cannot write the scene " + path;
        std::error_code ec;
        std::filesystem::remove(path, ec);
        return false;
    }
    return true;
}

} // namespace datasetmaker
