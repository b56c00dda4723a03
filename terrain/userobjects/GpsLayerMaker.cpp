#include "terrain/userobjects/GpsLayerMaker.h"

#include "shapelib/SHPShapefile.h"

namespace ugo {

namespace {

GpsLayerMaker& installed()
{
    static GpsLayerMaker maker;
    return maker;
}

} // namespace

void setGpsLayerMaker(GpsLayerMaker maker) { installed() = std::move(maker); }

const GpsLayerMaker& gpsLayerMaker() { return installed(); }

} // namespace ugo
