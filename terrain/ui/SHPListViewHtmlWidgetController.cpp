/*
 * Turns each selection the dispatcher reports into content for the view, and stays registered from
 * construction to destruction. objectSelected asks for text through two signals in turn and falls
 * back to a page built from the object.
 */
#include "terrain/ui/SHPListViewHtmlWidgetController.h"

#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectHtmlPage.h"

namespace shp {

SHPListViewHtmlWidgetController::SHPListViewHtmlWidgetController(
    SHPListView* layerTree, int pageIndex, QObject* parent)
    : SHPHtmlWidgetController(parent)
    , m_layerTree(layerTree)
    , m_pageIndex(pageIndex)
{
    SHPSelectionEventDispatcher::instance().addListener(this, false);
}

SHPListViewHtmlWidgetController::~SHPListViewHtmlWidgetController()
{
    SHPSelectionEventDispatcher::instance().removeListener(this);
}

void SHPListViewHtmlWidgetController::objectSelected(SHPAbstractObject* object)
{
    SHPAbstractHtmlWidget* view = htmlWidget();
    if (!view)
        return;
    if (!object) {
        view->setHtml(QString());
        return;
    }
    auto* shape = dynamic_cast<SHPObject*>(object);
    if (shape && m_layerTree) {
        if (QTreeWidgetItem* item = m_layerTree->findObjectItem(shape)) {
            QString info;
            // The text is read right after the emit, so a receiver must be connected directly to
            // be heard.
            Q_EMIT getItemInfo(item, info);
            // The features that fill the tree answer through the tree.
            if (info.isEmpty())
                Q_EMIT m_layerTree->itemInfoRequested(item, info);
            if (!info.isEmpty()) {
                view->setHtml(info);
                return;
            }
        }
    }
    // Also reached by objects that are not an SHPObject or have no tree entry.
    view->displayLSPage(new SHPObjectHtmlPage(object, m_pageIndex, false));
}

} // namespace shp
