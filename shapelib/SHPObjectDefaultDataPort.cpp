/*
 * Computes the defaults that are more than a constant: values from the settings, and answers
 * derived from the port's own virtual getters, such as path, camera, tooltip and height profile.
 * The change counters are raised and read here under the same index check.
 */
#include "shapelib/SHPObjectDataPort.h"

#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPSettings.h"
#include "shapelib/SHPShapefile.h"

namespace shp {

namespace {

bool isZero(const Vector3d& v) { return nearlyEqual(v.lengthSquared(), 0.0); }

} // namespace

unsigned geometryTypeOf(const SHPObjectDataPort& port)
{
    const SHPObjectGeometryPort* geometry = port.getGeometryPort();
    return geometry ? geometry->getGeometryType() : 0u;
}

SHPObjectDefaultDataPort::SHPObjectDefaultDataPort()
    : m_iconScale(&iconScaleConstant)
{
}

SHPObjectDefaultDataPort::~SHPObjectDefaultDataPort() = default;

void SHPObjectDefaultDataPort::notifyChanged(int index)
{
    if (index < 0 || index > 1)
        return;
    ++m_changeCounters[index];
    if (index == 0) {
        // A geometry change reaches the shapefile after the counter has moved, so whatever
        // objectsChanged triggers already reads the new value.
        if (SHPShapefile* file = getShapefile())
            file->objectsChanged();
    }
}

bool SHPObjectDefaultDataPort::hasAttributeField(int) const { return true; }
int SHPObjectDefaultDataPort::getLabelAlignment() const { return 1; }

bool SHPObjectDefaultDataPort::hasCamera() const
{
    if (isZero(getCameraPosition()) || isZero(getCameraDirection()))
        return false;
    return !isZero(getCameraUp());
}

float SHPObjectDefaultDataPort::getExtrusion() const { return settings::extrusionHeight(); }

RGBA SHPObjectDefaultDataPort::getColor(int state) const
{
    if (state == 1)
        return RGBA(1, 0, 1, 1);
    // The virtual call fetches the normal colour of a derived port, so the highlight contrasts
    // with that colour and not with the default white.
    if (state == 2)
        return contrastColor(getColor(0));
    return RGBA(1, 1, 1, 1);
}

std::wstring SHPObjectDefaultDataPort::getPath() const
{
    // Groups A and B with the name C give /A/B/C; without groups the path is /C.
    std::wstring path;
    for (const std::wstring& group : getGroups())
        path += L"/" + group;
    return path + L"/" + getName();
}

float SHPObjectDefaultDataPort::getPointSize() const { return settings::pointSize(); }
float SHPObjectDefaultDataPort::getLineWidth() const { return float(settings::lineWidth()); }
bool SHPObjectDefaultDataPort::isIconShown() const { return settings::showIconDefault(); }

std::string SHPObjectDefaultDataPort::getHtml(int, bool* isDefault) const
{
    if (isDefault)
        *isDefault = true;
    return settings::defaultHtml();
}

bool SHPObjectDefaultDataPort::hasHeightProfile() const
{
    const unsigned type = geometryTypeOf(*this);
    return type == 0x80000002u || type == 5u;
}

float SHPObjectDefaultDataPort::getSelectionScaleFactor() const { return settings::selectionScaleFactor(); }

std::uint32_t SHPObjectDefaultDataPort::getChangeCounter(int index) const
{
    // Other indices answer 0, a value the counters, starting at 1, reach only by wrapping.
    return index == 0 || index == 1 ? m_changeCounters[index] : 0u;
}

bool SHPObjectDefaultDataPort::hasTooltip() const
{
    const unsigned type = geometryTypeOf(*this);
    // Lines and multi-lines in 2D and 3D; a hover image takes the tooltip's place.
    const bool line = type == 2u || type == 5u || type == 0x80000002u || type == 0x80000005u;
    return line && getHoverImage().empty();
}

float SHPObjectDefaultDataPort::getFlyToDistance() const { return settings::flyToDistance(); }

} // namespace shp
