/*
 * Resolves a lift's shape id to an object of the layer tree in two stages: the tables of contents
 * first, then a linear scan through the features of the open layers. The reverse lift table
 * supplies the direction of the ride as well as the id for the scan.
 */
#include "terrain/live/zvm/ZVMLiftObjects.h"

#include "shapelib/ReverseLiftIds.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectPersistentDataPort.h"
#include "shapelib/SHPShapefile.h"

#include <ogr_feature.h>

#include <limits>

namespace zvm {

namespace {

shp::SHPObject* layerObjectOf(const shp::SHPListView& view, std::uint32_t shapeId)
{
    for (shp::SHPShapefile* file : view.shapefiles()) {
        for (shp::SHPObject* object : file->orderedObjects()) {
            const auto* port = dynamic_cast<const shp::SHPObjectPersistentDataPort*>(object->dataPort());
            OGRFeature* feature = port ? port->feature() : nullptr;
            if (!feature)
                continue;
            const int index = feature->GetFieldIndex("SHAPE_ID");
            // An unset or null field would read as 0 and match shape id 0, hence the test before
            // the value is compared.
            if (index >= 0 && feature->IsFieldSetAndNotNull(index)
                && feature->GetFieldAsInteger64(index) == static_cast<GIntBig>(shapeId))
                return object;
        }
    }
    return nullptr;
}

} // namespace

shp::SHPObject* findLiftObject(shp::SHPListView* view, std::uint32_t shapeId, bool request, bool* known, bool* forward)
{
    // The outputs get their defaults first, so they are defined on the early return without a view
    // as well.
    if (known)
        *known = false;
    if (forward)
        *forward = true;
    if (!view)
        return nullptr;
    const auto [liftId, isForward] = reverseLiftLookup(view->reverseLiftTable(), shapeId);
    if (forward)
        *forward = isForward;
    // The tables of contents hold ids of their own type only.
    if (shapeId <= std::uint32_t(std::numeric_limits<shptoc::ShapeIdType>::max())
        && liftId <= std::uint32_t(std::numeric_limits<shptoc::ShapeIdType>::max())) {
        // An object can be found before its record is loaded; known is then false although the
        // result is not null, so callers needing the record must test both.
        bool loaded = false;
        if (shp::SHPObject* object = view->findObject(shptoc::ShapeIdType(shapeId), request, &loaded, nullptr)) {
            if (known)
                *known = loaded;
            return object;
        }
    }
    shp::SHPObject* object = layerObjectOf(*view, liftId);
    if (known)
        *known = object != nullptr;
    return object;
}

} // namespace zvm
