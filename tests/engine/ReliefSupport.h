#pragma once
// The generated alpine relief as the dataset maker writes it for the demo
// (`makedataset --relief OUT`: 20 x 20 km in UTM zone 32 north, 10 m
// samples, cells of 128, JPEG textures computed from height and slope), and
// cameras placed over it by UTM position and height. Shared by the terrain
// stage's tests and benchmarks.

#include "engine/gl/Camera.h"
#include "engine/dataset/GeoRefFactory.h"
#include "engine/geo/RenderSpace.h"
#include "tests/terrain-support/TempDir.h"
#include "tools/makedataset/lib/DatasetMaker.h"
#include "tools/makedataset/lib/ReliefModel.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

namespace relieftest {

// Writes the relief to "<out>.wb" and "<out>.bb"; false with *error. Smaller
// cells (tileEdge samples a side) give the software rasteriser fewer
// triangles to draw for a small view.
inline bool makeRelief(const std::string& out, std::string* error, double pixelSize = 10.0, unsigned threads = 2,
    unsigned tileEdge = 128)
{
    datasetmaker::UtmGrid grid;
    const auto heights = datasetmaker::makeReliefGrid({}, pixelSize, grid);
    datasetmaker::MakerOptions options;
    options.threads = threads;
    options.tileEdge = tileEdge;
    return datasetmaker::makeDataset(out, *heights, grid, nullptr, options, {}, nullptr, error);
}

// The relief of a test run: the one VELMAROK_TEST_RELIEF names (made by the
// run's set-up test), otherwise made once per process into a temporary
// folder (removed at exit). Its path, or "" with *error when making it failed.
inline const std::string& sharedRelief(std::string* error = nullptr)
{
    struct Made {
        TempDir dir;
        std::string path = dir.file("relief");
        std::string error;
        Made()
        {
            const char* made = std::getenv("VELMAROK_TEST_RELIEF");
            if (made && *made) {
                path = made;
                if (!std::ifstream(path + ".wb") || !std::ifstream(path + ".bb")) {
                    error = "the test run's relief " + path + " is missing";
                    path.clear();
                }
            } else if (!makeRelief(path, &error)) {
                path.clear();
            }
        }
    };
    static Made made;
    if (error)
        *error = made.error;
    return made.path;
}

// Height of the relief at a UTM position.
inline double reliefHeight(double x, double y)
{
    return datasetmaker::reliefHeight({}, x, y);
}

// A UTM position and height in the dataset's render space.
inline Vector3d renderPoint(const GeoRefFactory& factory, double x, double y, double height)
{
    return factory.renderSpace()->fromProjected(Vector2d(x, y), height);
}

// Looks from the eye to the target (both UTM position and height) with the
// local vertical up, on a viewport of the given size.
inline void placeCamera(Camera& camera, const GeoRefFactory& factory, const Vector3d& eyeUtm, const Vector3d& targetUtm,
    int width, int height)
{
    const Vector3d eye = renderPoint(factory, eyeUtm.x, eyeUtm.y, eyeUtm.z);
    const Vector3d target = renderPoint(factory, targetUtm.x, targetUtm.y, targetUtm.z);
    const double length = std::sqrt(eye.x * eye.x + eye.y * eye.y + eye.z * eye.z);
    camera.setViewport(width, height);
    camera.setLookAt(eye, target, Vector3d(eye.x / length, eye.y / length, eye.z / length));
}

} // namespace relieftest
