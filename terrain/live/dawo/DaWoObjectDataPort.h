#pragma once
// The DaWo facility of a vector-layer object: its region ("XML_REG"), area
// ("XML_AREA") and id ("XML_ID") attribute fields, read as text ("" when
// the feature has no such field). Made over a copy of a persistent port's
// feature; GUI thread only, like every data port.

#include "shapelib/SHPObjectPersistentDataPort.h"

#include <string>

namespace dawo {

// The port as a persistent port (an object of a shape file, whose
// attributes the lift states read); nullptr, with a warning naming the
// port's type, for any other.
shp::SHPObjectPersistentDataPort* persistentPortOf(shp::SHPObjectDataPort* port);

class DaWoObjectDataPort : public shp::SHPObjectPersistentDataPort {
public:
    using shp::SHPObjectPersistentDataPort::SHPObjectPersistentDataPort;

    // A new port (owned by the caller) for a persistent port; null with a
    // level-50 warning for any other port, null for null.
    static DaWoObjectDataPort* create(shp::SHPObjectDataPort* port);

    std::string getRegion() const { return text("XML_REG"); }
    std::string getArea() const { return text("XML_AREA"); }
    std::string getId() const { return text("XML_ID"); }

private:
    std::string text(const char* name) const;
};

} // namespace dawo
