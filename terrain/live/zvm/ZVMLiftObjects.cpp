#include "terrain/live/zvm/ZVMLiftObjects.h"

#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectPersistentDataPort.h"
#include "shapelib/SHPShapefile.h"

#include <QString>

#include <ogr_feature.h>

namespace zvm {

namespace {

const shp::SHPObjectPersistentDataPort* persistentPort(const shp::SHPObject* object)
{
    return object ? dynamic_cast<const shp::SHPObjectPersistentDataPort*>(object->dataPort()) : nullptr;
}

} // namespace

shp::SHPObject* findLiftObject(const shp::SHPListView* view, std::uint32_t shapeId)
{
    if (!view)
        return nullptr;
    for (shp::SHPShapefile* file : view->shapefiles()) {
        for (shp::SHPObject* object : file->orderedObjects()) {
            const shp::SHPObjectPersistentDataPort* port = persistentPort(object);
            OGRFeature* feature = port ? port->feature() : nullptr;
            if (!feature)
                continue;
            const int index = feature->GetFieldIndex("SHAPE_ID");
            if (index >= 0 && feature->IsFieldSetAndNotNull(index)
                && feature->GetFieldAsInteger64(index) == static_cast<GIntBig>(shapeId))
                return object;
        }
    }
    return nullptr;
}

std::wstring liftAttribute(const shp::SHPObject* lift, const std::string& name)
{
    const shp::SHPObjectPersistentDataPort* port = persistentPort(lift);
    OGRFeature* feature = port ? port->feature() : nullptr;
    if (!feature)
        return std::wstring();
    const int index = port->getFieldIndex(name);
    if (index < 0 || !feature->IsFieldSetAndNotNull(index))
        return std::wstring();
    const char* stored = feature->GetFieldAsString(index);
    const shp::SHPShapefile* file = port->getShapefile();
    const bool utf8 = file && file->textEncoding() == shp::SHPShapefile::Utf8Text;
    return (utf8 ? QString::fromUtf8(stored) : QString::fromLatin1(stored)).toStdWString();
}

} // namespace zvm
