#pragma once
// The lifts of the ski-pass statistics among the objects of the layer tree.
// The statistics name a lift by its shape id; a lift line of a layer carries
// that id in its attribute field "SHAPE_ID" (an integer field). The texts
// the day table shows come from the attributes "NAME", "LIFT" (the lift
// type) and "TVB" (the skiing region), each read through the shapefile's
// field mapping, so in the variant of the current language where the layer
// has one.
//
// GUI thread only.

#include <cstdint>
#include <string>

namespace shp {
class SHPListView;
class SHPObject;
} // namespace shp

namespace zvm {

// The first object (in the tree's file order, then by object id) whose
// SHAPE_ID is the id; null when there is none or no view.
shp::SHPObject* findLiftObject(const shp::SHPListView* view, std::uint32_t shapeId);

// The text of an attribute of a lift (its logical name, mapped); empty when
// the object has no such field.
std::wstring liftAttribute(const shp::SHPObject* lift, const std::string& name);

} // namespace zvm
