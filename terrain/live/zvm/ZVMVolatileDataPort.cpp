/*
 * Keeps the icon's attributes in members that start out with the base port's defaults. The
 * overridden getters answer from these members. Setters store the value before they report the
 * change, so a listener that reads back during the report already gets the new value.
 */
#include "terrain/live/zvm/ZVMVolatileDataPort.h"

#include "terrain/live/zvm/ZVMLiftAnimationIconGeometryPort.h"

namespace zvm {

ZVMVolatileDataPort::ZVMVolatileDataPort(ZVMLiftAnimationIconGeometryPort* geometry)
    : m_geometry(geometry)
{
    // The in-class initial values are mostly zeros and empty strings, so the defaults have to be
    // filled in before the first read.
    resetToDefaults();
}

ZVMVolatileDataPort::~ZVMVolatileDataPort() = default;

void ZVMVolatileDataPort::resetToDefaults()
{
    // The default port's own answers, asked past this port's overrides.
    using Defaults = shp::SHPObjectDefaultDataPort;
    // Without the qualification the virtual call would return m_name itself and reset nothing.
    // Unlike the setters, the reset reports no change.
    m_name = Defaults::getName();
    m_icon = Defaults::getIcon();
    m_iconLabel = Defaults::getIconLabel();
    m_font = Defaults::getFont();
    m_size = Defaults::getSize();
    m_fontSize = Defaults::getFontSize();
    m_viewDistance = Defaults::getViewDistance();
    m_fadeOutDistance = Defaults::getFadeOutDistance();
    m_iconHeight = float(Defaults::getIconHeight());
    m_line = Defaults::isPoleLineVisible();
}

shp::SHPObjectGeometryPort* ZVMVolatileDataPort::getGeometryPort() const
{
    return m_geometry;
}

void ZVMVolatileDataPort::setName(const std::wstring& name)
{
    m_name = name;
    // Reported even if the new value equals the old one; the other setters here do the same.
    notifyChanged(1);
}

void ZVMVolatileDataPort::setIcon(const std::string& icon)
{
    m_icon = icon;
    notifyChanged(1);
}

void ZVMVolatileDataPort::setIconLabel(const std::string& label)
{
    m_iconLabel = label;
    notifyChanged(1);
}

void ZVMVolatileDataPort::setFont(const std::string& font)
{
    m_font = font;
    notifyChanged(1);
}

void ZVMVolatileDataPort::setSize(float size)
{
    m_size = size;
    notifyChanged(1);
}

void ZVMVolatileDataPort::setFontSize(float size)
{
    m_fontSize = size;
    notifyChanged(1);
}

void ZVMVolatileDataPort::setViewDistance(float distance)
{
    m_viewDistance = distance;
    notifyChanged(1);
}

void ZVMVolatileDataPort::setFadeOutDistance(float distance)
{
    m_fadeOutDistance = distance;
    notifyChanged(1);
}

void ZVMVolatileDataPort::setIconHeight(float height)
{
    m_iconHeight = height;
    notifyChanged(1);
}

} // namespace zvm
