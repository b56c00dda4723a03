// The collision ellipsoids and the navigation modes of a scene, set up on
// the GUI thread after the loading jobs.

#include "terrain/shell/DidedezEzavazApplication.h"

#include "terrain/navigation/QtCamController.h"
#include "terrain/shell/CollisionEllipsoids.h"
#include "terrain/widget/TerrainEngineWidget.h"

#include "config/INIFile.h"
#include "engine/heights/CollisionInfo.h"
#include "engine/geo/Ellipsoid.h"
#include "engine/render/Terrain.h"

#include <limits>

namespace {

// GLU's fill draw style.
constexpr unsigned kGluFill = 100012;

Ellipsoid* makeEllipsoid(const EllipsoidGeometry& geometry)
{
    auto* ellipsoid = new Ellipsoid(false, std::numeric_limits<double>::epsilon(), 20, 20, kGluFill);
    ellipsoid->set(geometry.centre, geometry.lengths.x, geometry.lengths.y, geometry.lengths.z, geometry.rotation);
    return ellipsoid;
}

} // namespace

void DidedezEzavazApplication::setupControlModes(INIFile& store)
{
    std::optional<std::pair<Vector3f, Vector3f>> box;
    const auto& terrains = m_engineWidget->getTerrains();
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
    m_outerCollision = new HeightmapEllipsoidCollisionInfo(m_engineWidget->heightQuery(), m_outerEllipsoid, datum);
    m_innerCollision = new HeightmapEllipsoidCollisionInfo(m_engineWidget->heightQuery(), m_innerEllipsoid, datum);

    registerNavigationModes(*m_camController, store, m_outerCollision, m_innerCollision);
    m_camController->reset();
}
