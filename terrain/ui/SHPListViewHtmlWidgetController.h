#pragma once
// The description tab's controller: shows the page of the object selected
// anywhere (the layer tree, a pick in the 3-D view, a search). Nothing
// selected empties the view; text that a receiver of getItemInfo, or else
// of the tree's itemInfoRequested (the user objects' descriptions), gives
// for the object's tree entry wins over the object's page.
//
//   auto* controller = new shp::SHPListViewHtmlWidgetController(layerTree, 0, window);
//   controller->setHtmlWidget(descriptionView);
//
// GUI thread only.

#include "terrain/ui/SHPHtmlWidgetController.h"

#include "shapelib/SHPSelectionEventListener.h"

#include <QPointer>

class QTreeWidgetItem;

namespace shp {

class SHPListView;

class SHPListViewHtmlWidgetController : public SHPHtmlWidgetController, public SHPSelectionEventListener {
    Q_OBJECT
public:
    // Registers with the selection dispatcher (not hearing itself).
    SHPListViewHtmlWidgetController(SHPListView* layerTree, int pageIndex, QObject* parent = nullptr);
    ~SHPListViewHtmlWidgetController() override;

    void objectSelected(SHPAbstractObject* object) override;
    void objectCheckStateChanged(SHPAbstractObject*) override { }

Q_SIGNALS:
    // A receiver may fill the text shown for the entry (the item of the
    // object's tree entry).
    void getItemInfo(QTreeWidgetItem* item, QString& itemInfo);

private:
    QPointer<SHPListView> m_layerTree;
    int m_pageIndex;
};

} // namespace shp
