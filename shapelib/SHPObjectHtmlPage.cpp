/*
 * Answers what page, window size and resize rule belong to an object, an index and a link flag.
 * Each call casts the object pointer anew: a group answers from its own pages, an SHPObject from
 * its getters and data port, and any other object, or null, has no page. Nothing is cached here,
 * so a later call asks the object again.
 */
#include "shapelib/SHPObjectHtmlPage.h"

#include "shapelib/SHPGroupObject.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"

namespace shp {

SHPObjectHtmlPage::SHPObjectHtmlPage(SHPAbstractObject* object, int pageIndex, bool useLink)
    : m_object(object)
    , m_pageIndex(pageIndex)
    , m_useLink(useLink)
{
}

std::string SHPObjectHtmlPage::pagePath() const
{
    // A group of the tree names its configured pages (or the default page
    // where it has none); it has no link.
    if (const auto* group = dynamic_cast<const SHPGroupObject*>(m_object))
        return m_useLink ? group->link() : group->html(m_pageIndex, nullptr);
    auto* object = dynamic_cast<SHPObject*>(m_object);
    if (!object)
        return std::string();
    std::string path;
    if (m_useLink)
        object->getLink(path);
    else {
        // The pop-up page is the object's own; the configured default
        // description never pops up.
        bool isDefault = false;
        object->getHtml(path, m_pageIndex, &isDefault);
        // Only index 1 is cleared here; for page 0 a default path is passed on.
        if (m_pageIndex == 1 && isDefault)
            path.clear();
    }
    return path;
}

bool SHPObjectHtmlPage::isMissing() const
{
    if (const auto* group = dynamic_cast<const SHPGroupObject*>(m_object)) {
        if (m_useLink)
            return group->link().empty();
        // The group's own flag decides, not the path, because pagePath() may return a default page
        // here. Starting at true means missing unless html() says otherwise.
        bool missing = true;
        group->html(m_pageIndex, &missing);
        return missing;
    }
    auto* object = dynamic_cast<SHPObject*>(m_object);
    if (!object)
        return true;
    std::string path;
    if (m_useLink) {
        object->getLink(path);
        return path.empty();
    }
    return pagePath().empty();
}

bool SHPObjectHtmlPage::preferredSize(int& width, int& height) const
{
    auto* object = dynamic_cast<SHPObject*>(m_object);
    if (!object || !object->dataPort())
        return false;
    // Locals keep the caller's width and height untouched when there is no size.
    int w = -1;
    int h = -1;
    if (!object->dataPort()->getPopupSize(&w, &h))
        return false;
    width = w;
    height = h;
    return true;
}

bool SHPObjectHtmlPage::isResizable() const
{
    auto* object = dynamic_cast<SHPObject*>(m_object);
    if (!object || !object->dataPort())
        return true;
    return !object->dataPort()->isPopupFixed();
}

} // namespace shp
