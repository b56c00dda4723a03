#pragma once
// What a group of the layer tree stands for when it is selected: the two
// HTML pages (for the left and the right HTML view) configured for the
// group, or none. The tree announces it through the selection dispatcher
// like an object.
//
// GUI thread only.

#include "shapelib/SHPObject.h"

#include <string>

namespace shp {

class SHPGroupObject : public SHPAbstractObject {
public:
    SHPGroupObject() = default;
    SHPGroupObject(std::string page, std::string alternativePage)
        : m_page(std::move(page))
        , m_alternativePage(std::move(alternativePage))
    {
    }

    // The page of the left HTML view, and the other one.
    const std::string& page() const { return m_page; }
    const std::string& alternativePage() const { return m_alternativePage; }

private:
    std::string m_page;
    std::string m_alternativePage;
};

} // namespace shp
