#pragma once
// Pages that an HTML view shows, named so that they can be asked for again
// (after a language change, say):
//
// - LSHtmlPage, the interface: the page's path or address (empty: no
//   page), its preferred window size and whether a window may grow beyond
//   that size;
// - SHPObjectHtmlPage, a page of a vector object: its description (page 0),
//   its pop-up page (page 1; empty for an object without one) or, with
//   useLink, its link. The preferred size is the object's POP_WIDTH x
//   POP_HEIGHT, and POP_FIXED forbids resizing.
//   For a group of the layer tree (SHPGroupObject) the group's page 0 or 1
//   as it gives them (the default page where none is configured); a group
//   has no link, no preferred size and is always resizable.
//
//   shp::SHPObjectHtmlPage page(object, 1, false);
//   if (!page.isMissing())
//       view->displayPage(QString::fromStdString(page.pagePath()));
//
// The object is not owned; it must outlive the page's use. GUI thread only.

#include <string>

namespace shp {

class SHPAbstractObject;

class LSHtmlPage {
public:
    virtual ~LSHtmlPage() = default;
    virtual std::string pagePath() const = 0;
    // False when the page has no preferred size.
    virtual bool preferredSize(int& width, int& height) const
    {
        (void)width;
        (void)height;
        return false;
    }
    virtual bool isResizable() const { return true; }
    // No page to show.
    bool isEmpty() const { return pagePath().empty(); }
};

class SHPObjectHtmlPage : public LSHtmlPage {
public:
    SHPObjectHtmlPage(SHPAbstractObject* object, int pageIndex, bool useLink);

    std::string pagePath() const override;
    bool preferredSize(int& width, int& height) const override;
    bool isResizable() const override;
    // The object has no such page (or no link).
    bool isMissing() const;

    SHPAbstractObject* object() const { return m_object; }
    int pageIndex() const { return m_pageIndex; }

private:
    SHPAbstractObject* m_object;
    int m_pageIndex;
    bool m_useLink;
};

} // namespace shp
