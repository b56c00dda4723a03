#pragma once
// The list of shape layers and objects (a tree): shapefile entries, groups
// and object entries, the checks that switch layers on and off, the
// selection, the search by name in the first column and the context menu of
// an entry, whose actions the features register with the list's
// ContextMenuCreator. A double click (or Return) asks for the entry's
// default action (execItemDefaultAction).
//
//   shp::SHPListView list;
//   std::string error;
//   shp::SHPShapefileItem* layer = list.addShapefile("pois.shp", error);
//   shp::SHPListItem* hut = list.findItem("hÜt");          // name search
//   shp::SHPListItem* same = shp::findListItem(&list, "/pois/Hütte");
//
// The engine widget's table-of-contents hooks (addTocFile, openTocFile,
// loadLocalShapeData, requestMissingShapes, processShapefileTocData) are
// there for the full vector layer; here they do nothing.
//
// GUI thread only; shape data from the network client's threads reaches
// processShapefileTocData through a queued connection.

#include "foundation/GeodCoord.h"
#include "shapelib/ContextMenuEntry.h"

#include <QByteArray>
#include <QStringList>
#include <QTreeWidget>

#include <memory>
#include <string>
#include <vector>

namespace shptoc {
class TocFile;
}

class ContextMenuCreator;
class QAction;

namespace shp {

class SHPObject;
class SHPShapefile;
class SHPShapefileRenderer;

// An entry of the list: a shapefile (type 1001), an object (1002) or a
// group (1003). A check item carries a check box.
class SHPListItem : public QTreeWidgetItem {
public:
    enum Types { ShapefileType = 1001, ObjectType = 1002, GroupType = 1003 };

    explicit SHPListItem(int type = QTreeWidgetItem::UserType);
    SHPListItem(QTreeWidget* view, const QString& label, int type);
    SHPListItem(QTreeWidgetItem* parent, const QString& label, int type);

    // Gives the entry a check box (switched on or off) or takes it away.
    void setCheckItem(bool checkable, bool on = true);
    bool isCheckItem() const;
    bool isOn() const;
    void setOn(bool on);
};

// One object; the object is not owned (its shapefile owns it).
class SHPObjectItem : public SHPListItem {
public:
    SHPObjectItem(QTreeWidget* view, const QString& label, SHPObject* object);
    SHPObjectItem(QTreeWidgetItem* parent, const QString& label, SHPObject* object);
    SHPObject* object() const { return m_object; }

private:
    SHPObject* m_object;
};

// A group of entries.
class SHPGroupItem : public SHPListItem {
public:
    SHPGroupItem(QTreeWidget* view, const QString& label);
    SHPGroupItem(QTreeWidgetItem* parent, const QString& label);
    // The first object below the group, in list order, that is active.
    SHPObject* firstActiveObject() const;
};

// A shapefile shown in the list; owns it when given owned (a file
// registered with a shape renderer belongs to the renderer).
class SHPShapefileItem : public SHPListItem {
public:
    SHPShapefileItem(QTreeWidget* view, const QString& label, SHPShapefile* shapefile, bool owned);
    ~SHPShapefileItem() override;
    SHPShapefile* shapefile() const { return m_shapefile; }

private:
    SHPShapefile* m_shapefile;
    std::unique_ptr<SHPShapefile> m_owned;
};

class SHPListView : public QTreeWidget {
    Q_OBJECT
public:
    explicit SHPListView(QWidget* parent = nullptr);
    ~SHPListView() override;

    // The list's own shapefile (waypoints and other objects of the program).
    SHPShapefile* shapefile() const { return m_shapefile.get(); }
    ContextMenuCreator* contextMenuCreator() const { return m_menuCreator; }

    // The menu of the item as the features fill it: the creator prepares
    // it, initItemPopupMenu lets the features add their entries.
    virtual std::vector<ContextMenuEntry> itemActions(SHPListItem* item);
    // The actions the item's context menu shows, in order: with several
    // entries selected only those offered for several; no separator first,
    // last or twice. The separators live until the next menu is prepared.
    std::vector<QAction*> popupActions(SHPListItem* item);
    // The object of the current item, or null.
    virtual SHPObject* currentObject();
    // The current item's object, or a current group's first active object.
    SHPObject* firstActiveObject();
    // The selected entries in list order.
    std::vector<SHPListItem*> selectedListItems() const;
    // The object's entry, or null.
    SHPObjectItem* findObjectItem(const SHPObject* object) const;
    // Switches on the check box of the nearest shapefile entry, or object
    // entry with a check box, at or above the item, unless it is on.
    void showItemLayer(QTreeWidgetItem* item);
    // Repaints the list and emits updated.
    void triggerUpdate();
    // The name search: from the current entry to the end, then from the
    // first, the first entry whose first column begins with the text
    // (without case distinction), else the first that contains it; null
    // for an empty text or no match.
    SHPListItem* findItem(const QString& text) const;
    // Opens a vector file with OGR as a checked shapefile entry holding an
    // entry per object (labelled by NAME, else by its number); null, with
    // the reason in error, when it does not open.
    // With a renderer set the file is registered with it (and drawn), else
    // the entry owns it.
    SHPShapefileItem* addShapefile(const std::string& path, std::string& error);
    // An entry for a file opened elsewhere (not owned), labelled by label.
    SHPShapefileItem* addOpenedShapefile(SHPShapefile* shapefile, const QString& label);
    // The renderer files opened by addShapefile register with (not owned).
    void setRenderer(SHPShapefileRenderer* renderer) { m_renderer = renderer; }
    SHPShapefileRenderer* renderer() const { return m_renderer; }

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
    // The user asked for the item's default action (a double click or Return).
    void execItemDefaultAction(shp::SHPListItem* item);
    // The item's menu is being built: add entries with the creator.
    void initItemPopupMenu(shp::SHPListItem* item, ContextMenuCreator* creator);
    void flyToCoordinates(GeodCoordd coordinates);
    // Entries (by their list paths) were dragged onto the entry of the target path.
    void moveItems(QStringList itemPaths, QString targetPath);
    void updated();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    SHPShapefileItem* addOpenedShapefile(SHPShapefile* shapefile, const QString& label, bool owned);

    std::unique_ptr<SHPShapefile> m_shapefile;
    ContextMenuCreator* m_menuCreator;
    SHPShapefileRenderer* m_renderer = nullptr;
};

// The entry of a path: the path is split at "/" and "\" (empty parts
// skipped) and each part names, by its first column, an entry of the next
// level, from the top level down; null when a part matches nothing.
QTreeWidgetItem* findListItem(const QTreeWidget* view, const QString& path);
// "/" for none, else the parent's path, "/" and the first column (so a
// top-level entry A gives "//A").
QString listItemPath(const QTreeWidgetItem* item);

} // namespace shp
