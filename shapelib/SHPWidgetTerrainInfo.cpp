/*
 * Answers the vector layer's height questions by forwarding each call to the view behind the
 * current shape widget, looked up anew every time, so no stale host is kept.
 */
#include "shapelib/SHPWidgetTerrainInfo.h"

#include "shapelib/SHPWidget.h"
#include "shapelib/SHPWidgetHost.h"

namespace shp {

namespace {

SHPWidgetHost* currentHost()
{
    SHPWidget* widget = SHPWidget::instance();
    return widget ? widget->engineWidget() : nullptr;
}

} // namespace

HeightQuery* SHPWidgetTerrainInfo::heightQuery()
{
    SHPWidgetHost* host = currentHost();
    return host ? host->shapeHostHeightQuery() : nullptr;
}

bool SHPWidgetTerrainInfo::heightRange(const double scenePoint[3], float& minHeight, float& maxHeight)
{
    SHPWidgetHost* host = currentHost();
    // Without a host the && stops early and both heights keep the caller's values.
    return host && host->shapeHostHeightRange(scenePoint, minHeight, maxHeight);
}

} // namespace shp
