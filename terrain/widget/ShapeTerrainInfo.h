#pragma once
// The engine widget as the vector layer's terrain information.
//
// GUI thread only.

#include "engine/heights/HeightQuery.h"
#include "shapelib/SHPFieldMapping.h"
#include "shapelib/SHPShapefile.h"
#include "terrain/widget/TerrainEngineWidget.h"

#include "engine/geo/Datum.h"

#include <cmath>

// Heights for the vector layer from the widget's height query: the range
// at a point is the terrain height there with a margin for the cells'
// own approximation.
class ShapeTerrainInfo : public shp::SHPTerrainInfo {
public:
    explicit ShapeTerrainInfo(TerrainEngineWidget& widget)
        : m_widget(widget)
    {
    }
    HeightQuery* heightQuery() override { return m_widget.heightQuery(); }
    bool heightRange(const double scenePoint[3], float& minHeight, float& maxHeight) override
    {
        HeightQuery* query = m_widget.heightQuery();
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
    TerrainEngineWidget& m_widget;
};

