// The points the view gives to dialogs: the ground in the middle of the view
// (where a new analysis starts) and the clicks a dialog waits for.
#include "terrain/widget/TerrainEngineWidget.h"

#include "engine/geo/Datum.h"
#include "engine/gl/Camera.h"
#include "engine/render/TerrainEngine.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

bool TerrainEngineWidget::viewCentre(GeodCoordd& out)
{
    if (!m_glStarted || !isValid() || m_engine->getTerrains().empty())
        return false;
    const Datum datum = pickedPointDatum();
    double latitude = 0.0, longitude = 0.0, altitude = 0.0;
    bool hit = false;
    const Vector3f picked = pickPoint(width() / 2, height() / 2, hit);
    if (hit
        && datum.cartesianToGeodetic(Vector3d(picked.x, picked.y, picked.z), latitude, longitude, altitude)
        && std::isfinite(latitude) && std::isfinite(longitude)) {
        out = GeodCoordd(latitude, longitude);
        return true;
    }
    // Sky in the middle: the ground below the camera.
    const Vector3d eye = m_engine->getCamera().getPosition();
    if (!datum.cartesianToGeodetic(eye, latitude, longitude, altitude) || !std::isfinite(latitude)
        || !std::isfinite(longitude))
        return false;
    out = GeodCoordd(latitude, longitude);
    return true;
}

void TerrainEngineWidget::setPointRequest(QObject* requester, bool waiting)
{
    m_pointRequests.removeAll(QPointer<QObject>());
    m_pointRequests.removeAll(QPointer<QObject>(requester));
    if (waiting && requester)
        m_pointRequests.append(QPointer<QObject>(requester));
}

bool TerrainEngineWidget::pointRequested() const
{
    return std::any_of(m_pointRequests.begin(), m_pointRequests.end(), [](const QPointer<QObject>& requester) {
        if (!requester)
            return false;
        const auto* widget = qobject_cast<const QWidget*>(requester.data());
        return !widget || widget->isVisible();
    });
}
