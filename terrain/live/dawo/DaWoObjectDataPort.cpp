/*
 * Gives the lift state table the attribute texts that identify an object's facility. create
 * narrows a general port to a persistent one, clones its feature and wraps the clone in a new
 * port, whose getters all go through text.
 */
#include "terrain/live/dawo/DaWoObjectDataPort.h"

#include "foundation/Log.h"

#include <ogr_feature.h>

#include <typeinfo>

namespace dawo {

shp::SHPObjectPersistentDataPort* persistentPortOf(shp::SHPObjectDataPort* port)
{
    if (!port)
        return nullptr;
    auto* persistent = dynamic_cast<shp::SHPObjectPersistentDataPort*>(port);
    if (!persistent)
        logging::warning(logging::Verbose) << "Factory Method not implemented for the given DataPort: " << typeid(*port).name();
    return persistent;
}

DaWoObjectDataPort* DaWoObjectDataPort::create(shp::SHPObjectDataPort* port)
{
    auto* persistent = persistentPortOf(port);
    if (!persistent)
        return nullptr;
    OGRFeature* feature = persistent->feature() ? persistent->feature()->Clone() : nullptr;
    return new DaWoObjectDataPort(persistent->getShapefile(), feature);
}

std::string DaWoObjectDataPort::text(const char* name) const
{
    const int index = getFieldIndex(name);
    if (index < 0 || !feature()->IsFieldSetAndNotNull(index))
        return std::string();
    // OGR returns a pointer into the feature's own buffer; the returned std::string copies it
    // before a later call can overwrite it.
    return feature()->GetFieldAsString(index);
}

} // namespace dawo
