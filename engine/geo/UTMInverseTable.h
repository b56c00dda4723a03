#pragma once
// UTM on WGS84, the projection with the system's own fast path.
//
// Every zone of both hemispheres goes through one PROJ operation (zone 31,
// north) with the longitude shifted by whole zones: (zone - 31) * 6 degrees.
// Southern northings carry a false northing of 10,000,000 m.
//
// UTMInverseTable turns UTM coordinates into latitude and longitude without
// PROJ for the common case: a 15 km grid of zone-31 nodes from the central
// meridian to 7 degrees east and from the equator to 85 degrees north,
// mirrored for the west half of a zone and the southern hemisphere, read with
// biquadratic interpolation over nine nodes.
//
// All functions may be called from any thread: the table is built once on
// first use and only read afterwards; the PROJ calls are serialised.

#include "foundation/GeodCoord.h"
#include "foundation/Vector.h"

#include <cstdint>
#include <vector>

class UTMInverseTable {
public:
    // The process-wide table (spacing 15000 m), built on first use.
    static const UTMInverseTable& instance();

    // Samples the zone-31 operation at the given node distance in metres.
    void build(double spacing);

    // Latitude and longitude of the UTM point; false when the point lies
    // outside the table (or is not a number).
    bool lookup(double easting, double northing, int zone, bool southern, GeodCoordd& out) const;
    // The same in single precision.
    bool lookup(float easting, float northing, int zone, bool southern, GeodCoordf& out) const;

    std::uint32_t columns() const { return m_columns; }
    std::uint32_t rows() const { return m_rows; }
    double spacing() const { return m_spacing; }
    double extentX() const { return m_extentX; }
    double extentY() const { return m_extentY; }
    double minEasting() const { return m_minEasting; }
    double minNorthing() const { return m_minNorthing; }
    double maxEasting() const { return m_maxEasting; }
    double maxNorthing() const { return m_maxNorthing; }

private:
    std::uint32_t m_columns = 0;
    std::uint32_t m_rows = 0;
    double m_extentX = 0.0;
    double m_extentY = 0.0;
    double m_maxEasting = 0.0;
    double m_maxNorthing = 0.0;
    double m_minEasting = 0.0;
    double m_minNorthing = 0.0;
    double m_spacing = 0.0;
    // (latitude, longitude) in degrees per node, index column + row * columns.
    std::vector<GeodCoordd> m_nodes;
    std::vector<GeodCoordf> m_nodesF;
};

// Latitude and longitude through PROJ; false when PROJ fails.
bool utmToLatLon(double easting, double northing, int zone, bool southern, GeodCoordd& out);
bool utmToLatLon(float easting, float northing, int zone, bool southern, GeodCoordf& out);
// Easting and northing in the given zone through PROJ; false when PROJ fails.
bool latLonToUtmInZone(double latitude, double longitude, int zone, bool southern, Vector2d& out);
bool latLonToUtmInZone(float latitude, float longitude, int zone, bool southern, Vector2f& out);
// Chooses the zone (trunc(longitude / 6 + 31)) and the hemisphere (latitude
// below 0) from the position; true only when the conversion succeeds and the
// zone is 1 to 60. No special zones.
bool latLonToUtm(double latitude, double longitude, Vector2d& out, int& zone, bool& southern);
// The cartesian point on the default datum; false when utmToLatLon fails.
bool utmToCartesian(double easting, double northing, double height, int zone, bool southern, Vector3d& out);
