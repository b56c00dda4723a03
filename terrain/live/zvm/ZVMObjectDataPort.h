#pragma once
// A view of a lift line of the vector layer that reads the three texts the
// ski-pass statistics show of a lift: its name (field "NAME"), its lift type
// ("LIFT") and its skiing region ("TVB"), each through the shapefile's field
// mapping and in the file's text encoding; empty when the field is missing.
//
//   std::unique_ptr<zvm::ZVMObjectDataPort> view = zvm::createObjectDataPort(lift->dataPort());
//   if (view)
//       label = view->getName();
//
// The view works on a copy of the lift's feature, so it may outlive nothing
// but the shapefile it was made from. GUI thread only.

#include "shapelib/SHPObjectPersistentDataPort.h"

#include <memory>
#include <string>

namespace zvm {

class ZVMObjectDataPort : public shp::SHPObjectPersistentDataPort {
public:
    // Takes ownership of the feature.
    ZVMObjectDataPort(shp::SHPShapefile* shapefile, OGRFeature* feature);

    std::wstring getName() const override;
    virtual std::wstring getLiftType() const;
    virtual std::wstring getSkiingRegion() const;

private:
    std::wstring text(const char* field) const;
};

// A view of a feature-backed port (null for a null port). Any other kind
// of port gives null and the level-50 warning "Factory Method not
// implemented for the given DataPort: " with the port's type name.
std::unique_ptr<ZVMObjectDataPort> createObjectDataPort(const shp::SHPObjectDataPort* port);

} // namespace zvm
