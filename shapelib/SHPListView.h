#pragma once
// The layer tree of the vector layer: shapefile items (kind 1000), groups
// (1001, and 1003 for a group that stands for its main object) and object
// items (1002) with check boxes or radio buttons. A box switched on shows
// its objects in the 3D view, switched off hides them; a group follows its
// children (all On: On, all Off: Off, else NoChange) and a group switched
// by the user switches everything below it. Objects are placed under the
// group path their data port gives (GROUP_L_0, GROUP_L_1, ...), created on
// demand; a group named in NO_ENTRY holds its objects without items.
//
//   shp::SHPListView tree(&renderer);
//   tree.openShapefileFile("/data/pois.shp", 0);           // groups and objects
//   QTreeWidgetItem* huts = tree.findItemByPath("/Hütten");
//   static_cast<shp::SHPListItem*>(huts)->setOn(false);   // hides the huts
//   QString path = shp::listItemPath(huts);                // "/Hütten"
//
// The view listens to the process-wide selection dispatcher: a selection
// made elsewhere selects the object's item, and a selection in the tree is
// announced to every other listener (never back to the tree). A language
// switch takes the objects' items out, switches the field mapping and puts
// them back under their new names with their old states.
//
// A shape table of contents (a "TOC1"/"TOC2" file, or the map server's)
// puts an item for every entry of the current language under its group
// path at once, switched off and closed, with an object made from the entry
// alone; the entry's record (geometry and attributes) is read only when the
// item first changes state or its group opens: from the local ".idx"/".dat"
// pair, or asked of the map server (shapeTocDataRequested, once per id).
//
// The scene fixes the tree's look at start (SHAPE_ITEM_CHECKED,
// SHAPE_ITEM_OPEN, SHAPE_ITEM_HIDDEN: restoreItemStates) and the order of
// siblings (SHAPE_TREE_ORDER: applyUserDefinedOrder, run after every file
// or table that comes in); groups left empty are pruned.
//
// GUI thread only; shape data from the network client's threads reaches
// processShapefileTocData through a queued connection.

#include "config/LanguageManager.h"
#include "foundation/Callback.h"
#include "foundation/GeodCoord.h"
#include "shapelib/ContextMenuEntry.h"
#include "shapelib/SHPGroupObject.h"
#include "shapelib/SHPSelectionEventListener.h"

#include <QByteArray>
#include <QStringList>
#include <QTreeWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace shptoc {
class LocalShapeDataLoader;
class TocFile;
class TocShapefile;
struct ShapeEntry;
using ShapeIdType = std::int32_t;
} // namespace shptoc

class ContextMenuCreator;
class QAction;
class QDialog;
class QTimer;
class QMenu;
class QMimeData;

namespace shp {

class SHPItemIconCache;
class SHPListItemActions;
class SHPListItemMapping;
class SHPListView;
class SHPListViewItemIconProvider;
class SHPObject;
class SHPRenderableShapefile;
class SHPShapefile;
class SHPShapefileRenderer;

// An item of the tree. Its check state is kept by the item itself (Off,
// NoChange, On) whether or not it shows a box: a checkable item shows it
// and lets the user toggle it between Off and On; the others are drawn as
// plain entries but still count at their parent.
class SHPListItem : public QTreeWidgetItem {
public:
    enum Types { PlainType = 1, ShapefileType = 1000, GroupType = 1001, ObjectType = 1002, ObjectGroupType = 1003 };
    enum CheckType { CheckBox, RadioButtonController, RadioButton };
    enum State { Off = 0, NoChange = 1, On = 2 };

    explicit SHPListItem(int type = PlainType);
    SHPListItem(QTreeWidget* view, const QString& label, int type, CheckType checkType = CheckBox);
    SHPListItem(QTreeWidgetItem* parent, const QString& label, int type, CheckType checkType = CheckBox);

    // Gives the entry a check box (switched on or off) or takes it away.
    void setCheckItem(bool checkable, bool on = true);
    bool isCheckItem() const { return m_checkable; }
    CheckType checkType() const { return m_checkType; }
    State state() const { return m_state; }
    // Sets the state and, when it differs, runs the item's state change
    // (which shows or hides objects and updates parent and children).
    void setState(State state);
    bool isOn() const { return m_state == On; }
    void setOn(bool on) { setState(on ? On : Off); }

    // -1: none; positioned items sort first, by position.
    int sortPosition() const { return m_sortPosition; }
    void setSortPosition(int position) { m_sortPosition = position; }
    bool updatesParent() const { return m_updatesParent; }
    void setUpdatesParent(bool updates) { m_updatesParent = updates; }

    // The sort key of a column: its text with the sorting character map
    // applied.
    QString key(int column) const;
    // < 0 when this item sorts before the other.
    virtual int compare(const QTreeWidgetItem& other, int column) const;
    bool operator<(const QTreeWidgetItem& other) const override;
    // A user's toggle of the box arrives here; radio buttons cannot be
    // switched off by a click.
    void setData(int column, int role, const QVariant& value) override;

    // The tree holding the item, when it is a layer tree.
    SHPListView* listView() const;

    // The process-wide sorting map: (from, to) pairs applied one after the
    // other to every sort key.
    static void setSortCharacterMap(std::vector<std::pair<QChar, QChar>> map);
    static void appendSortCharacter(QChar from, QChar to);
    static const std::vector<std::pair<QChar, QChar>>& sortCharacters();

protected:
    // Runs after the state changed; on is the new on/off value.
    virtual void stateChange(bool on);

private:
    void showState();

    int m_sortPosition = -1;
    bool m_checkable = false;
    bool m_updatesParent = true;
    State m_state = Off;
    CheckType m_checkType = CheckBox;
};

// One object; the object is not owned (its shapefile owns it).
class SHPObjectItem : public SHPListItem {
public:
    SHPObjectItem(QTreeWidget* view, const QString& label, SHPObject* object, CheckType checkType = CheckBox);
    SHPObjectItem(QTreeWidgetItem* parent, const QString& label, SHPObject* object, CheckType checkType = CheckBox);
    SHPObject* object() const { return m_object; }
    void setObject(SHPObject* object) { m_object = object; }
    // The object's ITEM_ICON, empty without one.
    std::string iconName() const;

protected:
    void stateChange(bool on) override;

private:
    SHPObject* m_object;
};

// A group of entries, and of objects that have no item of their own.
class SHPGroupItem : public SHPListItem {
public:
    SHPGroupItem(QTreeWidget* view, const QString& label, CheckType checkType = CheckBox, bool representsObject = false);
    SHPGroupItem(
        QTreeWidgetItem* parent, const QString& label, CheckType checkType = CheckBox, bool representsObject = false);

    // The first object below the group, in list order, that is active.
    SHPObject* firstActiveObject() const;
    // Objects directly in the group without an item (not owned).
    const std::vector<SHPObject*>& objects() const { return m_objects; }
    void addObject(SHPObject* object) { m_objects.push_back(object); }
    // Removes the first occurrence; a warning when it is not there.
    void removeObject(SHPObject* object);
    // The first of the objects whose data port says MAIN_OBJ, else null.
    SHPObject* mainObject() const;
    // The nearest shapefile item above, or null.
    class SHPShapefileItem* shapefileItem() const;
    bool representsObject() const { return type() == ObjectGroupType; }
    bool updatesChildren() const { return m_updatesChildren; }
    void setUpdatesChildren(bool updates) { m_updatesChildren = updates; }

    int compare(const QTreeWidgetItem& other, int column) const override;

protected:
    void stateChange(bool on) override;

private:
    std::vector<SHPObject*> m_objects;
    bool m_updatesChildren = true;
};

// A shapefile shown in the tree; owns it when given owned (a file
// registered with a shape renderer belongs to the renderer). Its state
// decides whether the file is drawn at all (Off: not drawn).
class SHPShapefileItem : public SHPListItem {
public:
    SHPShapefileItem(QTreeWidget* view, const QString& label, SHPShapefile* shapefile, bool owned = false);
    ~SHPShapefileItem() override;
    SHPShapefile* shapefile() const { return m_shapefile; }
    bool updatesChildren() const { return m_updatesChildren; }
    void setUpdatesChildren(bool updates) { m_updatesChildren = updates; }

protected:
    void stateChange(bool on) override;

private:
    SHPShapefile* m_shapefile;
    std::unique_ptr<SHPShapefile> m_owned;
    bool m_updatesChildren = true;
};

// The modal dialog that asks for a new shapefile's geometry type and datum.
class SHPShapefileDialog;

class SHPListView : public QTreeWidget, public SHPSelectionEventListener {
    Q_OBJECT
    friend class SHPListItemActions;

public:
    explicit SHPListView(QWidget* parent = nullptr);
    // Every file the tree opens or creates is made with the renderer (not
    // owned; null: plain files owned by their items). Applies
    // SHAPE_RENDERMODE to the renderer.
    explicit SHPListView(SHPShapefileRenderer* renderer, QWidget* parent = nullptr);
    ~SHPListView() override;

    // The scratch shapefile (waypoints and other objects of the program),
    // in the temporary folder, made on the first call of either (no start
    // waits for it); its files go with the tree.
    SHPShapefile* shapefile() const;
    const QString& scratchPath() const;
    ContextMenuCreator* contextMenuCreator() const { return m_menuCreator; }

    // The menu of the item as the features fill it: the creator prepares
    // it, initItemPopupMenu lets the features add their entries.
    virtual std::vector<ContextMenuEntry> itemActions(SHPListItem* item);
    // The entries the features offer for the item (its menu as itemActions
    // gives it), followed by the tree's own editing entries when
    // AVAILABILITY/SHAPE_EDITING_FUNCTION is on.
    virtual void collectItemMenuEntries(SHPListItem* item, std::vector<ContextMenuEntry>& entries);
    // The actions the context menu of the selection shows, in order: the
    // entries of the first selected item (mapped), kept with more than one
    // selected only when every other item offers the same entry (same
    // action, receiver, text and default flag) with its several-items flag;
    // no separator first, last or twice. An item that is not selected is
    // taken alone. The default entry (the last one flagged) goes to
    // defaultAction when given. The separators live until the next menu is
    // prepared.
    std::vector<QAction*> popupActions(SHPListItem* item, QAction** defaultAction = nullptr);
    // The menu a first item of that kind shows (shapefile, object, group)
    // and the one for a mapping that names no item; null for other kinds.
    // Each is named "shapeItemMenu", its property itemKind telling which.
    QMenu* menuForItem(const SHPListItem* item) const;
    // The selected items in tree order; mapped: each through the item
    // mapping (an element may then be null).
    std::vector<SHPListItem*> selectedItems(bool mapped) const;
    using QTreeWidget::selectedItems;
    SHPListItemMapping& itemMapping() { return *m_itemMapping; }
    // Turns the context menus of right clicks on or off.
    void setContextMenusEnabled(bool enabled) { m_contextMenusEnabled = enabled; }
    bool contextMenusEnabled() const { return m_contextMenusEnabled; }

    // Item icons: the cache (loaded by loadItemIcons from the
    // configuration), the providers asked per item (the default one first;
    // not owned) and the picture of one item or of all.
    SHPItemIconCache& iconCache() { return *m_iconCache; }
    void loadItemIcons();
    void addItemIconProvider(SHPListViewItemIconProvider* provider);
    void removeItemIconProvider(SHPListViewItemIconProvider* provider);
    void applyItemIcon(QTreeWidgetItem* item);
    void applyItemIcons();
    // The editing actions of the items (colours, sizes, saving, grouping).
    SHPListItemActions& itemEditing() { return *m_itemActions; }
    // Drops the shapefile's items and places its objects again, grouped by
    // the values of the fields (first field only) or, with a threshold,
    // split at it into "< t" and ">= t"; no fields: by their group paths.
    void refillShapefileItem(SHPShapefile* shapefile, const QStringList& fields, const std::vector<double>& thresholds);
    // The grouping a shapefile was last refilled with (empty: group paths).
    QStringList groupingFields(const SHPShapefile* shapefile) const;
    // The object of the current item, or null.
    virtual SHPObject* currentObject();
    // The current item's object, or a current group's first active object.
    SHPObject* firstActiveObject();
    // The path of the first selected item when it is an object item, else "".
    QString currentItemName() const;
    // The selected entries in list order.
    std::vector<SHPListItem*> selectedListItems() const;
    // The first object item of the object, or the first 1003 group whose
    // main object it is; null otherwise.
    SHPListItem* findObjectListItem(const SHPObject* object) const;
    // The object's item (kind 1002 only), or null.
    SHPObjectItem* findObjectItem(const SHPObject* object) const;
    // The first shapefile item of the file id, or null.
    SHPShapefileItem* findShapefileItem(std::int32_t fileId) const;
    // Among the children of parent (top level for null) the first whose
    // text is name; findGroupChild only among groups.
    QTreeWidgetItem* findChild(QTreeWidgetItem* parent, const QString& name) const;
    SHPGroupItem* findGroupChild(QTreeWidgetItem* parent, const QString& name) const;
    // "/A/B" (see listItemPath) and its reverse (see findListItem).
    QString itemPath(const QTreeWidgetItem* item) const;
    QTreeWidgetItem* findItemByPath(const QString& path) const;
    // True when every path naming a check item names one that is on.
    bool allItemsOn(const QStringList& paths) const;
    void setItemsOn(const QStringList& paths, bool on);
    // Switches every top-level group (kind 1001) on or off and asks for a
    // drawing.
    void setTopLevelGroupsOn(bool on);
    // The scene's item states: every check item of SHAPE_ITEM_CHECKED
    // switched on, every item of SHAPE_ITEM_OPEN opened, every item of
    // SHAPE_ITEM_HIDDEN hidden; paths naming nothing are skipped.
    void restoreItemStates();
    // Deletes top-level groups (kind 1001) left without children or
    // objects of their own, after their empty sub-groups; the group
    // GPX_TREE_ENTRY only with includeGpxGroup.
    void pruneEmptyGroups(bool includeGpxGroup);
    // Switches on the check box of the nearest shapefile entry, or object
    // entry with a check box, at or above the item, unless it is on.
    void showItemLayer(QTreeWidgetItem* item);
    // Repaints the list and emits needsUpdate (and updated).
    void triggerUpdate();
    // The context menu of the selected entries at a screen position, as a
    // right click on the current entry opens it (nothing without one).
    void execSelectionMenu(const QPoint& globalPos);
    // The object of the highlighted entry, the only one that picking
    // looks for while there is one; null otherwise.
    SHPObject* highlightedObject() const;
    // The entry whose object is being edited: its object is drawn
    // highlighted (selection state 2) and is the one picking looks for;
    // null ends the highlight (the object keeps its state until the next
    // selection sets it).
    void setHighlightedItem(SHPObjectItem* item);
    SHPObjectItem* highlightedItem() const { return m_hasHighlight ? m_highlightedItem : nullptr; }
    // The name search: from the current entry to the end, then from the
    // first, the first entry whose first column begins with the text
    // (without case distinction), else the first that contains it; null
    // for an empty text or no match.
    SHPListItem* findItem(const QString& text) const;

    // Opens a vector file as a shapefile with its groups and objects;
    // null, with the reason in error, when it does not open.
    SHPShapefile* addShapefile(const std::string& path, std::string& error);
    // A flat entry for a file opened elsewhere (not owned): a shapefile
    // item with an item per object, labelled by NAME, else by its number.
    SHPShapefileItem* addOpenedShapefile(SHPShapefile* shapefile, const QString& label);
    // The renderer files are made with (not owned).
    void setRenderer(SHPShapefileRenderer* renderer) { m_renderer = renderer; }
    SHPShapefileRenderer* renderer() const { return m_renderer; }

    // Opens a shapefile or GPX file read-only (deciphering its coordinates
    // when enciphered) and adds it; bboxDepth > 0 sets its bounding-box
    // tree depth. Null (logged, with the reason in error when given) when
    // it does not open or holds unreadable records; the tree stays as it
    // was.
    SHPShapefile* openShapefileFile(
        const std::string& path, int flag = 0, bool enciphered = false, unsigned bboxDepth = 0, std::string* error = nullptr);
    // Puts an opened file and its objects into the tree; a shapefile item
    // named by name (or the data source) only with SHAPE_GROUP_BY_SHAPEFILES.
    void addShapefileItem(SHPShapefile* shapefile, const QString& name = QString());
    // Deletes the file's shapefile item.
    void removeShapefileItem(SHPShapefile* shapefile);
    const std::set<SHPShapefile*>& shapefiles() const { return m_shapefiles; }

    struct ItemState {
        bool open = false;
        bool on = false;
    };
    // Places the object under its group path: its item, or null when the
    // path passes a NO_ENTRY group (the group then holds the object).
    // restore gives the new item's open and on states.
    SHPObjectItem* addObjectItem(SHPObject* object, const std::vector<std::wstring>& groupPath,
        SHPGroupItem** groupItem = nullptr, const ItemState* restore = nullptr);
    // Takes the object's item out of the tree; its last state in state.
    void removeObjectItem(SHPObject* object, ItemState* state = nullptr);
    void removeShapefileObjects(SHPShapefile* shapefile);
    // The group of the path below parent (top level for null), made when
    // missing (switched off); noEntry tells whether the path passes a
    // NO_ENTRY group. findGroupForPath makes nothing.
    QTreeWidgetItem* ensureGroupPath(const std::vector<std::wstring>& pieces, QTreeWidgetItem* parent, bool& noEntry);
    QTreeWidgetItem* findGroupForPath(const std::vector<std::wstring>& pieces, bool& noEntry);
    // A group or object item of the right check type for its place.
    SHPGroupItem* createGroupItem(QTreeWidgetItem* parent, const QString& name);
    SHPObjectItem* createObjectItem(QTreeWidgetItem* parent, const QString& name, SHPObject* object);
    // Announces the item's object (or group object) to the other listeners.
    void announceSelection(QTreeWidgetItem* item);
    // The group object a group item stands for in selections.
    SHPAbstractObject* groupObjectOf(const QTreeWidgetItem* item);
    // Whether the path is a radio-button group.
    bool isRadioButtonGroup(const QString& path) const { return m_radioButtonGroups.count(path) != 0; }
    void reloadRadioButtonGroups();

    // SHPSelectionEventListener: a selection made elsewhere.
    void objectSelected(SHPAbstractObject* object) override;

    // Runs the checks' side effects as one batch: parents are brought up to
    // date from their children once, when the outermost batch ends.
    void beginFill() { ++m_fillDepth; }
    void endFill();
    bool isFilling() const { return m_fillDepth > 0; }
    // Called by the items.
    void parentNeedsUpdate(QTreeWidgetItem* parent);
    void itemDisplayable(SHPObjectItem* item);

    // Emitted for every object item of a shapefile the tree opens.
    Callback1<SHPObjectItem*>::Signal objectItemAdded;

    // How the tree asks for a file name, shows a message and runs a modal
    // dialog; tests replace them. Empty functions restore the defaults.
    using FileDialogFunction = std::function<QString(
        bool save, QWidget* parent, const QString& caption, const QString& directory, const QString& filter)>;
    static void setFileDialogHook(FileDialogFunction hook);
    using DialogRunner = std::function<int(QDialog& dialog)>;
    static void setDialogRunner(DialogRunner runner);
    // A warning box over the tree, and any modal dialog, through the runner.
    void showMessage(const QString& text);
    int runDialog(QDialog& dialog);

    // ---- tables of contents ----
    // The engine widget's hooks: the map server's table (addTocShapefile,
    // its failure logged), a local table file (openTocFile: read, attached,
    // dropped; a file that does not read is logged and changes nothing),
    // the local records all at once (loadLocalShapeData) or one per
    // SHAPEFILE_TOC_TIMER tick (requestMissingShapes runs
    // loadLocalShapeDataTimed).
    virtual void addTocFile(const shptoc::TocFile* toc);
    virtual void openTocFile(const std::string& path);
    virtual void loadLocalShapeData(const std::string& indexPath, const std::string& dataPath, bool flag = false);
    virtual void requestMissingShapes(const std::string& indexPath, const std::string& dataPath, bool flag);
    // Attaches a table: every entry of the current language's group (a
    // "TOC1" table's only group whatever the language) to the tree, then
    // the user-defined order. std::runtime_error "No root group for TOC
    // available!" for a table without groups, and the object errors of
    // TocShapefile.
    void addTocShapefile(const shptoc::TocFile& toc);
    // One entry under its group path; an entry already in the tree is
    // taken out first and its item keeps its open and on states.
    void addTocEntry(const std::vector<std::wstring>& groupPath, const shptoc::ShapeEntry& entry);
    // Asks for the record of a shape once (until a language switch):
    // shapeTocDataRequested, and the map server's handler when the entry
    // of the current language has a template, a name and an id.
    void requestShape(shptoc::ShapeIdType id);
    // Reads the records of the ids that have items: all at once in
    // ascending order (loadLocalShapeData), or one per SHAPEFILE_TOC_TIMER
    // tick in random order. A failure ends the loading with a box
    // "Error:"; records read before stay.
    void loadLocalShapeDataTimed(const std::string& indexPath, const std::string& dataPath);
    // The object of a shape id, through the reverse lift ids
    // (ZVM/REVERSE_LIFT_ID): a listed id gives its partner's object and
    // forward false. loaded tells whether that shape's record is in;
    // request asks for the record of the id passed.
    SHPObject* findObject(shptoc::ShapeIdType id, bool request, bool* loaded = nullptr, bool* forward = nullptr);
    // The reverse lift ids read when the tree was built.
    const std::map<unsigned, std::pair<unsigned, bool>>& reverseLiftTable() const { return m_tocShapeIndex; }
    // The object's item by its group path and name: false when a group of
    // the path is missing; item may then still be null.
    bool findObjectByGroupPath(SHPObject* object, SHPObjectItem** item, QTreeWidgetItem** group) const;
    // Switches on the nearest group, or object item with a box, at or
    // above the object's item.
    void switchOnObject(SHPObject* object);
    // Makes the object's item (by group path, else its object item) the
    // current and only selected one, scrolls to it and switches it on as
    // switchOnObject does; false when the object has no item.
    bool selectObject(SHPObject* object);
    void announceObjectSelection(SHPObject* object);
    // The objects of the attached tables and what has come of them.
    shptoc::TocShapefile& tocShapefile() { return *m_tocShapefile; }
    const shptoc::TocFile& tocFile() const { return *m_toc; }
    const std::vector<shptoc::ShapeIdType>& loadedShapeIds() const { return m_loadedShapeIds; }
    const std::vector<shptoc::ShapeIdType>& pendingShapeIds() const { return m_pendingShapeIds; }
    bool isLocalLoaderOpen() const;
    // The timer of the step-by-step local loading (single shot).
    QTimer* tocLoadTimer() const { return m_tocLoadTimer; }
    // Called by group items that went On or NoChange.
    void groupDisplayable(SHPGroupItem* group);
    // After a shape's record has been processed.
    Callback1<unsigned>::Signal shapeDataLoaded;

public Q_SLOTS:
    // The record of one shape of the table of contents (the form used
    // across threads); a record that does not decode, or of an id without
    // object, is logged and changes nothing.
    virtual void processShapefileTocData(uint shapeId, QByteArray data);
    void processShapefileTocData(uint shapeId, const std::string& record);
    // Orders siblings by SHAPE_TREE_ORDER (of the current language): entry
    // i ("A/B": B in the top-level A) gets sort key i; an entry that names
    // nothing is logged at warning level 50.
    void applyUserDefinedOrder();
    // One step of the timed local loading.
    void shapefileTocTimer();
    void itemMadeDisplayable(SHPObjectItem* item);
    void groupMadeDisplayable(SHPGroupItem* group);
    // Gives the item of the object's shape id the object (and switches it
    // by the object's active flag, or the flag by the item).
    void resetShapeObject(shp::SHPObject* object, bool changeActivation);
    // Asks for a shapefile (or a table of contents) and opens it; a file
    // that does not open is named in a message.
    void openShapefile();
    // Asks for a GPX file and opens it.
    void openGPX();
    // Asks for a file name and a geometry type and creates an empty
    // shapefile (NAME.shp whatever the chosen extension); nothing when
    // cancelled.
    void createShapefile();
    void setSelectedObjects();
    // Scrolls the first selected entry into view (the height profile asks
    // for it when it opens, so the profile's line stays visible beside it).
    void ensureItemVisibleAlt();

Q_SIGNALS:
    // For those who supply entries' icons: the entry's icon is to be set
    // anew. The tree itself does not emit it.
    void setItemIcon(QTreeWidgetItem* item);
    // The user asked for the item's default action (a double click or Return).
    void execItemDefaultAction(shp::SHPListItem* item);
    // The item's menu is being built: add entries with the creator.
    void initItemPopupMenu(shp::SHPListItem* item, ContextMenuCreator* creator);
    void flyToCoordinates(GeodCoordd coordinates);
    // An entry came into the tree, and with it each entry below it; and
    // before an entry leaves the tree (taken out or deleted), it and each
    // entry below it; clearing the tree lets every entry leave.
    void itemInserted(QTreeWidgetItem* item);
    void itemRemoved(QTreeWidgetItem* item);
    // The description view asks for the text of an entry: a receiver may
    // fill it (the user objects' descriptions); empty: the object's page.
    void itemInfoRequested(QTreeWidgetItem* item, QString& itemInfo);
    // Entries (by their list paths) were dragged onto the entry of the target path.
    void moveItems(QStringList itemPaths, QString targetPath);
    // The record of a shape of the table of contents is needed.
    void shapeTocDataRequested(shptoc::ShapeIdType shapeId);
    // The 3D view must be drawn again (a box switched objects on or off).
    void needsUpdate();
    void updated();

private Q_SLOTS:
    // Every 5 s: the map server's handler (when there is one) asks again
    // for records whose answers were lost.
    void retryMissingShapes();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Dragging: the selection's paths, each followed by ";", as text; a drop
    // on an item emits moveItems and changes nothing itself.
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QList<QTreeWidgetItem*> items) const override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void execItemMenu(SHPListItem* item, const QPoint& globalPos);
    struct CollectedEntry {
        ContextMenuEntry entry;
        QString text;
    };
    void collectEntries(SHPListItem* item, std::vector<CollectedEntry>& out);
    SHPShapefileItem* addOpenedShapefile(SHPShapefile* shapefile, const QString& label, bool owned);
    void init();
    void createScratchShapefile();
    void languageAboutToChange(LanguageManagement::LanguageId id);
    void languageChanged(LanguageManagement::LanguageId id);
    void switchFieldMapping();
    void pruneEmptyGroupsBelow(QTreeWidgetItem* item);
    bool attachTocFile(const std::string& path, std::string& error);
    void registerTocObject(shptoc::ShapeIdType id, SHPObjectItem* item, SHPGroupItem* group, bool& isNew);
    void takeOutTocObject(shptoc::ShapeIdType id, ItemState& state);
    void forgetTocItem(QTreeWidgetItem* item);
    bool processTocRecord(shptoc::ShapeIdType id, const std::string& record);
    void applyIconScale(SHPObject* object);
    void reportLoadingError(const std::exception& e);
    void announceRows(const QModelIndex& parent, int first, int last, bool inserted);
    void announceSubtree(QTreeWidgetItem* item, bool inserted);
    std::vector<SHPObjectItem*> placeShapefile(SHPShapefile* shapefile, const QString& name);
    const std::vector<std::wstring>& noEntryList();

    std::unique_ptr<SHPShapefile> m_shapefile;
    QString m_scratchPath;
    ContextMenuCreator* m_menuCreator;
    SHPShapefileRenderer* m_renderer = nullptr;
    std::set<SHPShapefile*> m_shapefiles;
    std::set<QString> m_radioButtonGroups;
    std::map<QString, SHPGroupObject> m_groupObjects;
    SHPGroupObject* m_gpxGroupObject = nullptr;
    SHPGroupObject m_defaultGroupObject;
    SHPObjectItem* m_highlightedItem = nullptr;
    bool m_hasHighlight = false;
    int m_fillDepth = 0;
    std::vector<QTreeWidgetItem*> m_dirtyParents;
    // The states of the objects' items over a language switch.
    std::map<SHPObject*, ItemState> m_savedStates;
    // Files opened without a renderer.
    std::vector<std::unique_ptr<SHPShapefile>> m_ownedFiles;
    // The groups found or made during a fill, and NO_ENTRY as read for it.
    std::map<std::pair<QTreeWidgetItem*, QString>, QTreeWidgetItem*> m_groupCache;
    std::vector<std::wstring> m_noEntry;
    bool m_noEntryRead = false;
    bool m_mirroring = false;
    bool m_contextMenusEnabled = true;
    std::unique_ptr<SHPListItemMapping> m_itemMapping;
    std::unique_ptr<SHPItemIconCache> m_iconCache;
    std::unique_ptr<SHPListViewItemIconProvider> m_defaultIconProvider;
    std::vector<SHPListViewItemIconProvider*> m_iconProviders;
    std::unique_ptr<SHPListItemActions> m_itemActions;
    QMenu* m_shapefileMenu = nullptr;
    QMenu* m_objectMenu = nullptr;
    QMenu* m_groupMenu = nullptr;
    QMenu* m_noItemMenu = nullptr;
    std::map<const SHPShapefile*, std::pair<QStringList, std::vector<double>>> m_groupings;

    // The table of contents (declared after the items' maps' users above,
    // so that its objects outlive nothing that points at them).
    std::unique_ptr<shptoc::TocShapefile> m_tocShapefile;
    std::unique_ptr<shptoc::TocFile> m_toc;
    std::unique_ptr<shptoc::LocalShapeDataLoader> m_localLoader;
    std::vector<shptoc::ShapeIdType> m_pendingShapeIds;
    std::map<shptoc::ShapeIdType, SHPObjectItem*> m_objectItemsById;
    std::map<SHPObjectItem*, shptoc::ShapeIdType> m_idsByObjectItem;
    // Items whose state changes ask for their records.
    std::set<SHPObjectItem*> m_requestingItems;
    std::set<shptoc::ShapeIdType> m_requestedShapeIds;
    std::vector<shptoc::ShapeIdType> m_loadedShapeIds;
    std::set<shptoc::ShapeIdType> m_loadedShapeSet;
    std::map<shptoc::ShapeIdType, SHPGroupItem*> m_groupItemById;
    std::map<SHPGroupItem*, std::vector<shptoc::ShapeIdType>> m_shapeIdsByGroupItem;
    std::map<unsigned, std::pair<unsigned, bool>> m_tocShapeIndex;
    QTimer* m_retryTimer = nullptr;
    QTimer* m_tocLoadTimer = nullptr;
};

// The entry of a path: the path is split at "/" and "\" (empty parts
// skipped) and each part names, by its first column, an entry of the next
// level, from the top level down; null when a part matches nothing. So
// "/A/B", "//A/B" and "A\B" all name B in A.
QTreeWidgetItem* findListItem(const QTreeWidget* view, const QString& path);
// "/" for none, else the parent's path without its lone "/", "/" and the
// first column (a top-level entry A gives "/A", its child B "/A/B").
QString listItemPath(const QTreeWidgetItem* item);

} // namespace shp
