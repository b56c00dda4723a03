#pragma once
// Camera paths shown as lines in the 3-D view: a layer in memory, drawn by
// the view's shape renderer, to which a path exports its geometry
// (CameraPath::exportGeometry: the eye's way in blue, the way of the point
// it looks at in red). The flight recorder's "Als Linie" shows its flight
// here.
//
//   CameraPathLayer layer(view->shapeRenderer());
//   path.exportGeometry(&layer);
//
// GUI thread only.

#include "terrain/navigation/CameraPath.h"

#include <memory>
#include <vector>

class Datum;
class RecordedFlight;
namespace shp {
class SHPLineString;
class SHPShapefile;
class SHPShapefileRenderer;
} // namespace shp

class CameraPathLayer : public CameraPathGeometryOwner {
public:
    explicit CameraPathLayer(shp::SHPShapefileRenderer* renderer);
    ~CameraPathLayer() override;
    CameraPathLayer(const CameraPathLayer&) = delete;
    CameraPathLayer& operator=(const CameraPathLayer&) = delete;

    // Whether the layer could be made.
    bool isValid() const { return m_layer != nullptr; }
    shp::SHPShapefile* shapefile() const { return m_layer.get(); }
    std::size_t lineCount() const { return m_lines.size(); }
    const shp::SHPLineString* line(std::size_t index) const { return m_lines.at(index).get(); }
    // Removes every line.
    void clear();

    void addPathLine(std::unique_ptr<OGRLineString> line, const float colour[4], float width) override;

    // Replaces the lines by the flight's: its eye positions and the points
    // lookAhead metres ahead along its viewing directions. False (nothing
    // changed) for a flight of fewer than two samples.
    bool showFlight(const RecordedFlight& flight, const Datum& datum, double lookAhead = 100.0);

private:
    std::unique_ptr<shp::SHPShapefile> m_layer;
    std::vector<std::unique_ptr<shp::SHPLineString>> m_lines;
};
