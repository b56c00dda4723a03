#pragma once
// The list of shape layers and objects as the engine widget uses it: the
// items it shows, the actions an item offers, the object of the current
// item, the shape table of contents (from the map server or from local
// files) and the request to run an item's default action. The vector-layer
// interface derives the full list view from this class; what it does not
// override does nothing.
//
// GUI thread only; shape data from the network client's threads reaches
// processShapefileTocData through a queued connection.

#include "terrain/widget/ContextMenuEntry.h"

#include <QByteArray>
#include <QObject>

#include <string>
#include <vector>

namespace shptoc {
class TocFile;
}

namespace shp {

class SHPObject;
class SHPShapefile;

// An entry of the list: a shapefile, a group or an object.
class SHPListItem {
public:
    virtual ~SHPListItem() = default;
};

class SHPListView : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The actions the item offers, in menu order.
    virtual std::vector<ContextMenuEntry> itemActions(SHPListItem* item);
    // The object of the current item, or null.
    virtual SHPObject* currentObject();
    // Adds the map server's table-of-contents shapefile and its group tree.
    virtual void addTocFile(const shptoc::TocFile* toc);
    // Opens a local table-of-contents file and adds its entries.
    virtual void openTocFile(const std::string& path);
    // Loads the shapes of a local index/data file pair at once, or step by
    // step on the view's timer.
    virtual void loadLocalShapeData(const std::string& indexPath, const std::string& dataPath, bool flag);
    virtual void requestMissingShapes(const std::string& indexPath, const std::string& dataPath, bool flag);

public Q_SLOTS:
    // The data of one shape of the table of contents.
    virtual void processShapefileTocData(uint shapeId, QByteArray data);

Q_SIGNALS:
    // The user asked for the item's default action (a double click).
    void execItemDefaultAction(shp::SHPListItem* item);
};

} // namespace shp
