// The collision ellipsoids and the navigation modes of a scene, set up on
// the GUI thread after the loading jobs.

#include "terrain/shell/DidedezEzavazApplication.h"

#include "engine/render/TerrainEngine.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/shell/CollisionEllipsoids.h"
#include "terrain/widget/EngineView.h"

#include "config/INIFile.h"
#include "engine/heights/CollisionInfo.h"
#include "engine/heights/HeightQuery.h"
#include "foundation/Log.h"
#include "engine/geo/Ellipsoid.h"
#include "engine/render/Terrain.h"

#include <limits>
#include <memory>

namespace {

// GLU's fill draw style.
constexpr unsigned kGluFill = 100012;

Ellipsoid* makeEllipsoid(const EllipsoidGeometry& geometry)
{
    auto* ellipsoid = new Ellipsoid(false, std::numeric_limits<double>::epsilon(), 20, 20, kGluFill);
    ellipsoid->set(geometry.centre, geometry.lengths.x, geometry.lengths.y, geometry.lengths.z, geometry.rotation);
    return ellipsoid;
}

// The heights of a scene without a height file: none, so that the camera is
// held by the collision boundary alone and height queries find no ground.
// It outlives the collision objects of the set-up that made it (they are
// deleted before the next set-up replaces it).
std::unique_ptr<HeightQuery>& noHeights()
{
    static std::unique_ptr<HeightQuery> heights;
    return heights;
}

} // namespace

void DidedezEzavazApplication::setupControlModes(INIFile& store)
{
    std::optional<std::pair<Vector3f, Vector3f>> box;
    const auto& terrains = m_engineWidget->engine().getTerrains();
    if (!terrains.empty()) {
        Vector3d minimum, maximum;
        terrains.front()->getBounds(minimum, maximum);
        box = std::make_pair(Vector3f(float(minimum.x), float(minimum.y), float(minimum.z)),
            Vector3f(float(maximum.x), float(maximum.y), float(maximum.z)));
    }
    const CollisionEllipsoids geometry = collisionEllipsoids(store, box);
    m_outerEllipsoid = makeEllipsoid(geometry.outer);
    m_innerEllipsoid = makeEllipsoid(geometry.inner);

    const Datum datum = m_engineWidget->getDatum();
    const HeightQuery* heights = m_engineWidget->heightQuery();
    if (!heights) {
        logging::message() << "the scene has no height file (ISO_SURFACE_FILE): the camera is kept within the "
                              "collision boundary only, and height queries find no ground";
        noHeights() = std::make_unique<HeightQuery>(datum, 0.0);
        heights = noHeights().get();
    }
    m_outerCollision = new HeightmapEllipsoidCollisionInfo(heights, m_outerEllipsoid, datum);
    m_innerCollision = new HeightmapEllipsoidCollisionInfo(heights, m_innerEllipsoid, datum);

    registerNavigationModes(*m_camController, store, m_outerCollision, m_innerCollision);
    m_camController->reset();
}
