/*
 * Places an object at a UTM position by a local east, north, up frame on the default datum. The
 * constructor splits the position into a coarse render origin kept in double and a small offset
 * kept in the float matrix. Drawing applies the matrix alone, while the point methods add the
 * origin again.
 */
#include "engine/geo/UTMGeoRefTransform.h"

#include "engine/geo/Datum.h"
#include "engine/geo/UTMInverseTable.h"
#include "foundation/Log.h"

#include <GL/glew.h>

#include <cmath>

UTMGeoRefTransform::UTMGeoRefTransform(int zone, bool southern, double northing, double easting, double height)
{
    GeodCoordd g;
    if (!utmToLatLon(easting, northing, zone, southern, g) || !std::isfinite(height)) {
        logging::error() << "UTMGeoRefTransform: the UTM position (easting " << easting << ", northing " << northing
                         << ", zone " << zone << (southern ? " south" : " north") << ", height " << height
                         << ") cannot be converted; the object is not placed";
        return;
    }
    const Datum& datum = Datum::defaultDatum();
    datum.geodeticToCartesian(g.lat, g.lon, height, m_position);
    // Rounds to the nearest multiple: 4512345 gives 4510000. The offset left for the matrix is
    // then at most 5000 m per axis, where a float still resolves less than a millimetre.
    const auto round = [](double v) { return std::floor(v / 10000.0 + 0.5) * 10000.0; };
    m_renderOrigin = { round(m_position.x), round(m_position.y), round(m_position.z) };
    const Vector3f offset(m_position - m_renderOrigin);
    const Vector3f east(datum.eastVector(g.lat, g.lon));
    const Vector3f north(datum.northVector(g.lat, g.lon));
    const Vector3f up(datum.upVector(g.lat, g.lon));
    m_matrix = Matrix4f(east.x, east.y, east.z, 0.0f, north.x, north.y, north.z, 0.0f, up.x, up.y, up.z, 0.0f,
        offset.x, offset.y, offset.z, 1.0f);
    m_valid = true;
}

void UTMGeoRefTransform::apply()
{
    // push saves the matrix before this line selects the mode, so the model-view mode has to be
    // current when push is called.
    glMatrixMode(GL_MODELVIEW);
    glMultMatrixf(m_matrix.data());
}

void UTMGeoRefTransform::push()
{
    pushMatrixAndApply();
}

void UTMGeoRefTransform::pop()
{
    popMatrix();
}

Vector3f UTMGeoRefTransform::transformPoint(const Vector3f& local) const
{
    return m_matrix.transformPoint(local) + Vector3f(m_renderOrigin);
}

// At earth-sized coordinates of 4.2 to 8.3 million metres a float has steps of 0.5 m; adding the
// origin in double avoids them.
Vector3d UTMGeoRefTransform::transformPointDouble(const Vector3f& local) const
{
    return Vector3d(m_matrix.transformPoint(local)) + m_renderOrigin;
}
