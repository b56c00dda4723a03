/*
 * Reads the facility id and the show flag from the vector feature behind a persistent data port.
 * Both getters go through integerField(), which looks the field up by name at each call.
 */
#include "terrain/live/dawo/TQObjectAttributes.h"

#include "foundation/Log.h"
#include "shapelib/SHPObjectPersistentDataPort.h"

#include <ogr_feature.h>

#include <typeinfo>

namespace dawo {

TQObjectAttributes* TQObjectAttributes::create(shp::SHPObjectDataPort* port)
{
    if (!port)
        return nullptr;
    auto* persistent = dynamic_cast<shp::SHPObjectPersistentDataPort*>(port);
    if (!persistent) {
        logging::warning(logging::Verbose)
            << "Factory Method not implemented for the given DataPort: " << typeid(*port).name();
        return nullptr;
    }
    return new TQObjectAttributes(persistent);
}

bool TQObjectAttributes::integerField(const char* name, long long& value) const
{
    value = 0;
    const OGRFeature* feature = m_port ? m_port->feature() : nullptr;
    const int index = m_port ? m_port->getFieldIndex(name) : -1;
    if (!feature || index < 0)
        return false;
    // An existing field that is unset or null reads as 0 and still returns true, so showsState()
    // needs its own test for a value above 0.
    value = feature->IsFieldSetAndNotNull(index) ? feature->GetFieldAsInteger64(index) : 0;
    return true;
}

std::uint32_t TQObjectAttributes::getGid() const
{
    long long gid = 0;
    integerField("XML_GID", gid);
    // The result of integerField() can be ignored here because it sets the value to 0 before it
    // fails.
    return std::uint32_t(gid);
}

bool TQObjectAttributes::showsState() const
{
    long long show = 0;
    return integerField("SHOW_ST", show) && show > 0;
}

} // namespace dawo
