#pragma once
// A tour or area the user draws: a line feature of the path user shapefile
// with a width and a height, edited through a few control points. The line
// itself is computed from them (draped onto the terrain) and may hold many
// more points. The control points live in memory and in a side file of raw
// numbers named by the feature's CTRLPNTS:
//
//   offset 0        number of points N, unsigned 32-bit little-endian
//   4 + 12·i        x, y, z of point i, 32-bit IEEE floats little-endian
//
// so the file is 4 + 12·N bytes long. A file whose count promises more
// points than it holds (or more than maximumControlPoints) is refused as a
// whole; a CTRLPNTS that is not a bare file name names no file.
//
//   auto* path = new ugo::UserPath(group, pathFile);   // writes 00 00 00 00
//   path->setControlPoints(points);                     // 4 + 12·N bytes
//   path->setPathFromControlPoints(points, heights, 10.0f, 0.1f);
//
// GUI thread only.

#include "terrain/userobjects/UserGeoShapeObject.h"

#include <vector>

class HeightQuery;
class OGRLineString;

namespace ugo {

class UserPath : public UserGeoShapeObject {
public:
    static constexpr std::uint32_t maximumControlPoints = 1000000;

    UserPath(UserGroup* group, shp::SHPShapefile* shapefile);
    UserPath(UserGroup* group, shp::SHPShapefile* shapefile, shp::SHPObject* source, bool copy);
    ~UserPath() override;

    int type() const override { return PathKind; }
    void deleteSideFiles() override { deleteControlPointFile(); }

    // The points (shapefile coordinates) draped onto the terrain become the
    // line; without a line draper installed, the points as they are.
    virtual void setPathFromControlPoints(
        const std::vector<Vector3f>& points, const HeightQuery* heights, float step, float heightScale);
    // The points (shapefile coordinates) become the line, as given.
    virtual void setPathPoints(const std::vector<Vector3f>& points);
    virtual bool hasControlPointFile() const { return !controlPointFileName().empty(); }
    // Stores the points (scene coordinates) and writes them; the line is not
    // touched.
    virtual void setControlPoints(const std::vector<Vector3f>& points);
    // The line (shapefile coordinates, owned from here on) becomes the
    // geometry, in the shapefile's spatial reference.
    void setPathGeometry(OGRLineString* line);

    const std::vector<Vector3f>& controlPoints() const { return m_controlPoints; }
    std::string controlPointFileName() const;
    void setControlPointFileName(const std::string& name);
    std::string makeControlPointFileName() const;
    // The control-point file's path; empty without a bare file name.
    std::string controlPointFilePath() const { return sideFilePath(controlPointFileName()); }
    // False when the file cannot be written.
    bool writeControlPoints() const;
    // Reads the file at the path into the control points. A missing file
    // leaves them as they are (false, quietly); a damaged one (shorter than
    // its count, or a count beyond the limit) too, with an error logged.
    bool readControlPoints(const std::string& path);
    void deleteControlPointFile() const;

    void setLineWidth(int width);
    void setExtrusion(int extrusion);
    int lineWidth() const { return m_lineWidth; }
    int extrusion() const { return m_extrusion; }

    // COLOR, LINE_SIZE, LINE_HIGHT, DISTANCE and DIST_OUT of the path
    // defaults, else defaultAttributeValue.
    static std::string pathDefault(const std::string& field);

private:
    int m_lineWidth = -1;
    int m_extrusion = -1;
    std::vector<Vector3f> m_controlPoints;
};

} // namespace ugo
