#pragma once
// The shape widget's terrain information: the vector layer's heights come
// from the view the process-wide shape widget serves (its SHPWidgetHost).
// Without a widget or a view there is nothing: no height query, no range.
// The shape widget registers it as the process-wide SHPTerrainInfo.
//
// GUI thread only.

#include "shapelib/SHPFieldMapping.h"

namespace shp {

class SHPWidgetTerrainInfo : public SHPTerrainInfo {
public:
    HeightQuery* heightQuery() override;
    bool heightRange(const double scenePoint[3], float& minHeight, float& maxHeight) override;
};

} // namespace shp
