#include "shapelib/SHPTooltipDefaultProvider.h"

#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"

namespace shp {

void SHPTooltipDefaultProvider::provideTooltip(
    SHPObject* object, int part, bool& handled, unsigned& priority, std::wstring& text)
{
    handled = false;
    SHPObjectDataPort* port = object ? object->dataPort() : nullptr;
    if (!port || !port->hasTooltip())
        return;
    text = port->getTooltipText(part);
    // The registry takes a text only with a priority above 0.
    priority = m_priority;
    handled = true;
}

} // namespace shp
