/*
 * Keeps colour pushes and pops in balance while the set is switched, given new ids or destroyed.
 * All of these go through apply, which records in m_coloured the ids it pushed a colour for and
 * later pops by that record, not by m_ids. Objects are looked up anew for each pass, so no object
 * pointer is kept between calls.
 */
#include "terrain/widget/ShapeHighlightSet.h"

#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"

#include <limits>

ShapeHighlightSet::ShapeHighlightSet(shp::SHPListView* listView)
    : m_listView(listView)
{
}

ShapeHighlightSet::~ShapeHighlightSet()
{
    // An active set pops its colours here through objectOf, so an owner's lookup must still be
    // callable when the set is destroyed.
    setActive(false);
}

shp::SHPObject* ShapeHighlightSet::objectOf(unsigned id) const
{
    if (m_lookup)
        return m_lookup(id);
    // The range is tested before the narrowing cast, which could otherwise turn a large id into
    // that of another object. An owner's lookup gets ids without this test.
    if (!m_listView || id > unsigned(std::numeric_limits<shptoc::ShapeIdType>::max()))
        return nullptr;
    return m_listView->findObject(shptoc::ShapeIdType(id), false);
}

void ShapeHighlightSet::apply(bool push)
{
    if (push) {
        for (unsigned id : m_ids) {
            shp::SHPObject* object = objectOf(id);
            shp::SHPObjectDataPort* port = object ? object->dataPort() : nullptr;
            if (!port)
                continue;
            port->pushColor(m_color);
            m_coloured.insert(id);
        }
    } else {
        for (unsigned id : m_coloured) {
            shp::SHPObject* object = objectOf(id);
            if (shp::SHPObjectDataPort* port = object ? object->dataPort() : nullptr)
                port->popColor();
        }
        m_coloured.clear();
    }
    if (m_listView)
        m_listView->triggerUpdate();
}

void ShapeHighlightSet::setShapeIds(const std::set<unsigned>& ids)
{
    // Popping comes before pushing for the sake of ids in both sets: when {1, 2} becomes {2, 3},
    // object 2 loses one colour and gains one.
    if (m_active)
        apply(false);
    m_ids = ids;
    if (m_active)
        apply(true);
}

void ShapeHighlightSet::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    apply(active);
}

void ShapeHighlightSet::switchItemsOn()
{
    if (!m_listView)
        return;
    for (unsigned id : m_ids) {
        shp::SHPObject* object = objectOf(id);
        auto* item = object ? dynamic_cast<shp::SHPListItem*>(m_listView->findObjectListItem(object)) : nullptr;
        if (item && !item->isOn())
            item->setOn(true);
    }
    m_listView->triggerUpdate();
}
