/*
 * Numbers group objects downwards from -1 and answers requests for their HTML pages, with a
 * default page as fallback.
 */
#include "shapelib/SHPGroupObject.h"

#include "shapelib/SHPSettings.h"

namespace shp {

namespace {

int nextGroupObjectId()
{
    static int counter = 0;
    return --counter;
}

} // namespace

SHPGroupObject::SHPGroupObject()
    : m_id(nextGroupObjectId())
{
}

SHPGroupObject::SHPGroupObject(std::string page, std::string alternativePage)
    : m_page(std::move(page))
    , m_alternativePage(std::move(alternativePage))
    , m_id(nextGroupObjectId())
{
}

std::string SHPGroupObject::html(int pageIndex, bool* missing) const
{
    std::string result;
    if (pageIndex == 0)
        result = m_page;
    else if (pageIndex == 1)
        result = m_alternativePage;
    // Set before the default page is filled in, so that it tells of the group's own page and not
    // of the returned text.
    if (missing)
        *missing = result.empty();
    if (result.empty())
        result = settings::defaultHtml();
    return result;
}

} // namespace shp
