#pragma once
// The TQ facility of a vector-layer object: its global facility id
// ("XML_GID", an integer; 0 without the field) and whether its state is
// shown at all ("SHOW_ST" greater than 0). A view of a persistent port,
// which it does not own; GUI thread only, like every data port.

#include <cstdint>

namespace shp {
class SHPObjectDataPort;
class SHPObjectPersistentDataPort;
} // namespace shp

namespace dawo {

class TQObjectAttributes {
public:
    explicit TQObjectAttributes(const shp::SHPObjectPersistentDataPort* port)
        : m_port(port)
    {
    }

    // A new view (owned by the caller) for a persistent port; null with a
    // level-50 warning for any other port, null for null.
    static TQObjectAttributes* create(shp::SHPObjectDataPort* port);

    // The integer of "XML_GID" as an unsigned 32-bit value.
    std::uint32_t getGid() const;
    bool showsState() const;

private:
    // The field's integer; false when the feature has no such field.
    bool integerField(const char* name, long long& value) const;

    const shp::SHPObjectPersistentDataPort* m_port;
};

} // namespace dawo
