#pragma once
// A set of vector objects, named by shape id, shown in one colour: while
// the set is active every object of it draws in the set's colour (pushed
// onto the object's colour stack, popped again when the set goes off).
// switchItemsOn switches the objects' entries in the layer tree on.
//
//   ShapeHighlightSet route(shapeWidget->listView());
//   route.setColor(RGBA(1.0f, 0.5f, 0.0f, 1.0f));
//   route.setActive(false);          // the old route draws plainly again
//   route.setShapeIds(newIds);
//   route.setActive(true);
//   route.switchItemsOn();
//
// Objects are looked up by shape id in the layer tree's tables of contents
// each time (or by the owner's lookup, setObjectLookup); ids without an
// object are skipped. Setting the state it has already does nothing, so
// each object carries at most one colour of the set, and going off takes
// the colour only from the objects that got it: an object whose data came
// while the set was on keeps whatever colours other sets gave it. New ids while active move the colour from the old objects to the
// new ones, and a set that goes away while active takes its colour with it.
// GUI thread only.

#include "shapelib/SHPColor.h"

#include <QPointer>

#include <functional>
#include <set>
#include <utility>

namespace shp {
class SHPListView;
class SHPObject;
} // namespace shp

class ShapeHighlightSet {
public:
    explicit ShapeHighlightSet(shp::SHPListView* listView);
    ~ShapeHighlightSet();
    ShapeHighlightSet(const ShapeHighlightSet&) = delete;
    ShapeHighlightSet& operator=(const ShapeHighlightSet&) = delete;

    void setShapeIds(const std::set<unsigned>& ids);
    const std::set<unsigned>& shapeIds() const { return m_ids; }
    // The colour of an active set; set it while the set is off.
    void setColor(const shp::RGBA& color) { m_color = color; }
    const shp::RGBA& color() const { return m_color; }
    void setActive(bool active);
    bool isActive() const { return m_active; }
    // Switches the check box of every object's entry on.
    void switchItemsOn();

    // The object of a shape id (null: none); an empty function restores
    // the lookup in the tables of contents.
    using ObjectLookup = std::function<shp::SHPObject*(unsigned shapeId)>;
    void setObjectLookup(ObjectLookup lookup) { m_lookup = std::move(lookup); }

private:
    shp::SHPObject* objectOf(unsigned id) const;
    void apply(bool push);

    bool m_active = false;
    shp::RGBA m_color { 1.0f, 1.0f, 1.0f, 1.0f };
    QPointer<shp::SHPListView> m_listView;
    std::set<unsigned> m_ids;
    // The ids whose objects carry the set's colour now.
    std::set<unsigned> m_coloured;
    ObjectLookup m_lookup;
};
