#pragma once
// A live GPS track in the vector layer. The track port turns the tokens of
// a store (GPSTokenStore.h) into track points as they arrive: each token
// with a position adds (latitude, longitude, height), the height being the
// sentence's altitude or, without one, the terrain height there. The
// multi-point port shows the track's visible points (all, or only the last
// N) as parts of a SHPMultiPoint; the data port styles it (5-pixel points,
// no icon) and gives every point the time of its sentence as tooltip. The
// layer, RtgpsShapefile, has no file: its points are (latitude, longitude,
// height) in (x, y, z) and pass both conversions unchanged.
//
//   RtgpsShapefile layer(renderer, reference);
//   GPSTokenStore store;
//   RtgpsDataPort data(&layer, &store);
//   RtgpsGeometryPort track(&data, &store);     // follows the store from now on
//   RtgpsMultiGeometryPort points(&track);
//   data.setGeometryPort(&points);
//   layer.addObject(new shp::SHPMultiPoint(&layer, &data));
//   track.setPointLimit(10);                    // the last 10 points
//
// The ports answer from the stored points by index arithmetic; a vertex
// index outside the visible points gives (0, 0, 0) and id -1.
//
// GUI thread only.

#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPShapefile.h"

#include <memory>
#include <vector>

class OGRSpatialReference;

namespace rtgps {

class GPSTokenStore;
class RtgpsMultiGeometryPort;

class RtgpsShapefile : public shp::SHPRenderableShapefile {
public:
    // The reference (not taken; copied) is the user data's, or none.
    RtgpsShapefile(shp::SHPShapefileRenderer* renderer, const OGRSpatialReference* reference);
    ~RtgpsShapefile() override;

    OGRSpatialReference* getSpatialReference() const override;
    Vector3f scalePoint(const Vector3f& p) const override { return p; }
    Vector3d toWGS84(const Vector3d& p) const override { return p; }

private:
    std::unique_ptr<OGRSpatialReference> m_reference;
};

class RtgpsDataPort : public shp::SHPObjectDefaultDataPort {
public:
    RtgpsDataPort(shp::SHPShapefile* layer, GPSTokenStore* store);
    ~RtgpsDataPort() override;

    void setGeometryPort(shp::SHPObjectGeometryPort* port) { m_geometry = port; }

    float getPointSize() const override { return 5.0f; }
    bool isIconShown() const override { return false; }
    bool hasTooltip() const override { return true; }
    // The time of the sentence with token index a; "" for none.
    std::wstring getTooltipText(int a) const override;
    shp::SHPObjectGeometryPort* getGeometryPort() const override { return m_geometry; }
    long getFeatureId() const override { return m_featureId; }
    shp::SHPShapefile* getShapefile() const override { return m_layer; }

private:
    GPSTokenStore* m_store;
    shp::SHPObjectGeometryPort* m_geometry = nullptr;
    shp::SHPShapefile* m_layer;
    long m_featureId;
};

class RtgpsGeometryPort : public shp::SHPObjectGeometryPort {
public:
    struct TrackPoint {
        double latitude, longitude, height;
        int tokenIndex;
    };

    RtgpsGeometryPort(shp::SHPObjectDefaultDataPort* dataPort, GPSTokenStore* store);
    ~RtgpsGeometryPort() override;

    // -1 all points, N >= 1 only the last N; used from the next query on.
    // A new limit is a change of the geometry (the drawing follows it).
    void setPointLimit(int limit);
    int getPointLimit() const { return m_limit; }

    void getPoint(Vector3f& out, int index) const override;
    void getGeodeticPoint(Vector3d& out, int index) const override;
    void getRepresentativePosition(Vector3f& out) const override { getPoint(out, 0); }
    int getNumPoints() const override;
    int getPointTag(int index) const override;
    int getTag() const override { return getPointTag(0); }
    unsigned getGeometryType() const override;

    // Visible point i, or null.
    const TrackPoint* visiblePoint(int index) const;
    const std::vector<TrackPoint>& points() const { return m_points; }
    // Reads the newest token of the store (connected to its signal).
    void onTokenAdded();

private:
    GPSTokenStore* m_store;
    int m_limit = -1;
    std::vector<TrackPoint> m_points;
};

class RtgpsSingleGeometryPort : public shp::SHPObjectGeometryPort {
public:
    RtgpsSingleGeometryPort(const RtgpsGeometryPort* track, int index) : m_track(track), m_index(index) { }

    void getPoint(Vector3f& out, int) const override { m_track->getPoint(out, m_index); }
    void getGeodeticPoint(Vector3d& out, int) const override { m_track->getGeodeticPoint(out, m_index); }
    void getRepresentativePosition(Vector3f& out) const override { m_track->getPoint(out, m_index); }
    int getNumPoints() const override { return 1; }
    int getPointTag(int) const override { return m_track->getPointTag(m_index); }
    int getTag() const override { return m_track->getPointTag(m_index); }
    unsigned getGeometryType() const override;
    int index() const { return m_index; }

private:
    const RtgpsGeometryPort* m_track;
    int m_index;
};

class RtgpsMultiGeometryPort : public shp::SHPMultiPointGeometryPort, public shp::SHPObjectGeometryPort {
public:
    explicit RtgpsMultiGeometryPort(const RtgpsGeometryPort* track) : m_track(track) { }

    int getNumParts() const override { return m_track->getNumPoints(); }
    RtgpsSingleGeometryPort* createPart(int i) const override { return new RtgpsSingleGeometryPort(m_track, i); }

    // As part 0: the first visible point, one vertex, a 3D point; no id.
    void getPoint(Vector3f& out, int) const override { m_track->getPoint(out, 0); }
    void getGeodeticPoint(Vector3d& out, int) const override { m_track->getGeodeticPoint(out, 0); }
    void getRepresentativePosition(Vector3f& out) const override { m_track->getPoint(out, 0); }
    int getNumPoints() const override { return 1; }
    int getPointTag(int) const override { return -1; }
    int getTag() const override { return -1; }
    unsigned getGeometryType() const override;

private:
    const RtgpsGeometryPort* m_track;
};

} // namespace rtgps
