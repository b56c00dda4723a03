#pragma once
// What a group of the layer tree stands for when it is selected: the two
// HTML pages (for the left and the right HTML view) configured for the
// group, or none. The tree announces it through the selection dispatcher
// like an object.
//
// Every group object made gets its own negative id from a process-wide
// counter (-1, -2, -3, ...); a copy keeps the id of its original. A group
// has no selection state, no link and no bounding box.
//
// GUI thread only.

#include "shapelib/SHPObject.h"

#include <string>

namespace shp {

class SHPGroupObject : public SHPAbstractObject {
public:
    SHPGroupObject();
    SHPGroupObject(std::string page, std::string alternativePage);

    // The page of the left HTML view, and the other one.
    const std::string& page() const { return m_page; }
    const std::string& alternativePage() const { return m_alternativePage; }

    int id() const { return m_id; }
    // Page 0 is the page, page 1 the alternative one, any other none;
    // missing (when given) tells whether the group has no such page, which
    // is then replaced by SHAPE_DEFAULT_HTML in the current language.
    std::string html(int pageIndex, bool* missing) const;
    void setSelectionState(unsigned) { }
    unsigned selectionState() const { return 0; }
    std::string link() const { return std::string(); }

private:
    std::string m_page;
    std::string m_alternativePage;
    int m_id;
};

} // namespace shp
