/*
 * Lets three attributes of a lift's feature be read as wide strings. createObjectDataPort clones
 * the feature of a feature-backed port into a new view, and the getters pass their field names to
 * text(), which does the lookup, the null check and the decoding for all of them.
 */
#include "terrain/live/zvm/ZVMObjectDataPort.h"

#include "foundation/Log.h"
#include "foundation/TypeName.h"
#include "shapelib/SHPShapefile.h"

#include <QString>

#include <ogr_feature.h>

namespace zvm {

namespace {

// The field names of the lift attributes are the program's own, not the
// scene's.
const char* const kNameField = "NAME";
const char* const kLiftTypeField = "LIFT";
const char* const kSkiingRegionField = "TVB";

} // namespace

ZVMObjectDataPort::ZVMObjectDataPort(shp::SHPShapefile* shapefile, OGRFeature* feature)
    : shp::SHPObjectPersistentDataPort(shapefile, feature)
{
}

std::wstring ZVMObjectDataPort::text(const char* field) const
{
    OGRFeature* stored = feature();
    const int index = getFieldIndex(field);
    // The order matters: the feature and the index must be known to be valid before the feature is
    // asked about that field.
    if (!stored || index < 0 || !stored->IsFieldSetAndNotNull(index))
        return std::wstring();
    const char* value = stored->GetFieldAsString(index);
    const shp::SHPShapefile* file = getShapefile();
    const bool utf8 = file && file->textEncoding() == shp::SHPShapefile::Utf8Text;
    // The encoding decides what the bytes mean: C3 BC is one letter in UTF-8 but two characters in
    // Latin-1. Latin-1 is also the fallback without a shapefile.
    return (utf8 ? QString::fromUtf8(value) : QString::fromLatin1(value)).toStdWString();
}

std::wstring ZVMObjectDataPort::getName() const
{
    return text(kNameField);
}

std::wstring ZVMObjectDataPort::getLiftType() const
{
    return text(kLiftTypeField);
}

std::wstring ZVMObjectDataPort::getSkiingRegion() const
{
    return text(kSkiingRegionField);
}

std::unique_ptr<ZVMObjectDataPort> createObjectDataPort(const shp::SHPObjectDataPort* port)
{
    if (!port)
        return nullptr;
    if (const auto* persistent = dynamic_cast<const shp::SHPObjectPersistentDataPort*>(port)) {
        OGRFeature* feature = persistent->feature();
        // The view owns its feature, so it gets a clone and the given port keeps its own. A port
        // without a feature still gives a view, whose texts are empty.
        return std::make_unique<ZVMObjectDataPort>(persistent->getShapefile(), feature ? feature->Clone() : nullptr);
    }
    logging::warning(logging::Verbose) << "Factory Method not implemented for the given DataPort: "
                                       << typeName(typeid(*port));
    return nullptr;
}

} // namespace zvm
