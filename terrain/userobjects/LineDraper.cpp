#include "terrain/userobjects/LineDraper.h"

namespace ugo {

namespace {

LineDraper& installed()
{
    static LineDraper draper;
    return draper;
}

} // namespace

void setLineDraper(LineDraper draper) { installed() = std::move(draper); }

const LineDraper& lineDraper() { return installed(); }

} // namespace ugo
