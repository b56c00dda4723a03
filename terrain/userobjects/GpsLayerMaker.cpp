/*
 * Keeps one process-wide maker in a function-local static, created empty on first use, so a caller
 * must test it before calling.
 */
#include "terrain/userobjects/GpsLayerMaker.h"

#include "shapelib/SHPShapefile.h"

namespace ugo {

namespace {

GpsLayerMaker& installedGpsLayerMaker()
{
    static GpsLayerMaker maker;
    return maker;
}

} // namespace

void setGpsLayerMaker(GpsLayerMaker maker) { installedGpsLayerMaker() = std::move(maker); }

const GpsLayerMaker& gpsLayerMaker() { return installedGpsLayerMaker(); }

} // namespace ugo
