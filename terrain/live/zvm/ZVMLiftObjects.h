#pragma once
// The lifts of the ski-pass statistics among the objects of the layer tree.
// The statistics name a lift by its shape id. The id first goes through the
// tree's reverse lift ids (ZVM/REVERSE_LIFT_ID: id 901 may name lift 12
// ridden backwards); the object is then the one of the tree's tables of
// contents under that id, or else the first lift line of an open layer
// (in the tree's file order, then by object id) whose integer attribute
// field "SHAPE_ID" holds it.
//
//   bool known = false, forward = true;
//   shp::SHPObject* lift = zvm::findLiftObject(view, 901, true, &known, &forward);
//
// GUI thread only.

#include <cstdint>

namespace shp {
class SHPListView;
class SHPObject;
} // namespace shp

namespace zvm {

// Null when no object has the (mapped) id or there is no view. request asks
// the tables of contents for a record not loaded yet (once per id); known
// tells whether the tree's tables have the mapped id's record or a layer
// has an object of it; forward whether the lift is ridden along its line's
// vertex order.
shp::SHPObject* findLiftObject(
    shp::SHPListView* view, std::uint32_t shapeId, bool request = false, bool* known = nullptr, bool* forward = nullptr);

} // namespace zvm
