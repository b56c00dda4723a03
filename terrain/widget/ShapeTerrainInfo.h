#pragma once
// The view's heights as the vector layer's terrain information.
//
//   ShapeTerrainInfo info([&view] { return view.heightQuery(); });
//   shp::SHPTerrainInfo::setInstance(&info);
//
// GUI thread only.

#include "engine/heights/HeightQuery.h"
#include "shapelib/SHPFieldMapping.h"
#include "shapelib/SHPShapefile.h"

#include "engine/geo/Datum.h"

#include <cmath>
#include <functional>
#include <utility>

// Heights for the vector layer from the view's height query: the range
// at a point is the terrain height there with a margin for the cells'
// own approximation.
class ShapeTerrainInfo : public shp::SHPTerrainInfo {
public:
    // heights: the view's query, null before it has one.
    explicit ShapeTerrainInfo(std::function<HeightQuery*()> heights)
        : m_heights(std::move(heights))
    {
    }
    HeightQuery* heightQuery() override { return m_heights ? m_heights() : nullptr; }
    bool heightRange(const double scenePoint[3], float& minHeight, float& maxHeight) override
    {
        HeightQuery* query = heightQuery();
        if (!query)
            return false;
        double lat = 0.0, lon = 0.0, h = 0.0;
        if (!shp::defaultShapeDatum().cartesianToGeodetic(
                Vector3d(scenePoint[0], scenePoint[1], scenePoint[2]), lat, lon, h))
            return false;
        const float height = query->getHeight(float(lat), float(lon));
        if (!std::isfinite(height))
            return false;
        minHeight = height - 50.0f;
        maxHeight = height + 50.0f;
        return true;
    }

private:
    std::function<HeightQuery*()> m_heights;
};

