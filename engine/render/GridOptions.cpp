// The engine's part of the grid options (the record itself is in
// config/GridOptions.h): the transform into the grid's projection.
#include "config/GridOptions.h"

#include "engine/geo/CoordinateTransform.h"
#include "engine/geo/CoordinateTransformFactory.h"
#include "engine/geo/trProjection.h"

#include <stdexcept>

// Fills a projection record from the options and lets the factory build the transform from it; the
// caller receives shared ownership.
std::shared_ptr<CoordinateTransform> GridOptions::createTransform() const
{
    trProjection projection;
    // Cleared first because the geographic case sets no zone or hemisphere.
    projection.clear();
    switch (targetProjection) {
    case UTM:
        projection.kind = trProjection::UTM;
        projection.parameters.utm.zone = utmZone;
        projection.parameters.utm.southern = southernHemisphere ? 1 : 0;
        projection.geographic = 0;
        break;
    case Geographic:
        projection.kind = trProjection::Geographic;
        projection.geographic = 1;
        break;
    // A value outside the two handled kinds throws before the factory is asked for anything.
    default:
        throw std::runtime_error("GridOptions::createTransform: unknown target transformation");
    }
    projection.datum = Datum::defaultDatum();
    return std::shared_ptr<CoordinateTransform>(CoordinateTransformFactory::instance().create(projection));
}
