#pragma once
// The tooltip provider the shape widget registers: an object's own text
// from its data port (TIP_TXT, else its name) when the port says the
// object has a tooltip (TOOL_TIP above 0, or the port's default), with
// priority 2, so that the registry takes it unless a later provider
// answers as well.
//
// GUI thread only.

#include "shapelib/SHPToolTip.h"

namespace shp {

class SHPTooltipDefaultProvider : public SHPTooltipProvider {
public:
    void provideTooltip(SHPObject* object, int part, bool& handled, unsigned& priority, std::wstring& text) override;
    unsigned priority() const { return m_priority; }

private:
    unsigned m_priority = 2;
};

} // namespace shp
