#pragma once
// The in-memory layer of a tracker's positions and day lines: no file, no
// OGR layer, no transformation. Its points already are (latitude,
// longitude, height in metres), so both of the layer's conversions pass
// them on unchanged. Made with the engine's shape renderer, it is
// registered there and drawn from then on.
//
// Its objects are SHPPoint over SHPObjectSpotDataPort and SHPLineString
// over SHPLineSpotDataPort (SHPSpotPorts.h), made and deleted by the
// tracker panel.
//
// GUI thread only.

#include "shapelib/SHPShapefile.h"

class SHPSpotFile : public shp::SHPRenderableShapefile {
public:
    explicit SHPSpotFile(shp::SHPShapefileRenderer* renderer);
    ~SHPSpotFile() override;

    Vector3f scalePoint(const Vector3f& p) const override { return p; }
    Vector3d toWGS84(const Vector3d& p) const override { return p; }
};
