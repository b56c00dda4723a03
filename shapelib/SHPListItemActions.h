#pragma once
// The layer tree's own editing entries, offered in the items' context menus
// when AVAILABILITY/SHAPE_EDITING_FUNCTION is on and named by the titles of
// their dialogs: colour, point size and line width of a shapefile, a group
// (everything below it) or an object; grouping and thresholds of a
// shapefile item; saving the shapefile an item belongs to, and closing it;
// creating an object in a shapefile, deleting and editing an object.
//
//   tree.itemEditing().setLineWidth(tourItem);   // asks, then applies
//   tree.itemEditing().saveShapefile(file);      // false: told the user
//
// Saving writes a complete copy next to the file ("roads~.shp" for
// "roads.shp"), checks it and only then puts it in place of the file's
// parts (replaceShapefileFiles); whatever fails, the file on disk stays
// whole, the user is told and the file's items keep working. Afterwards the
// file is read again and its items are made anew from the new objects.
//
// GUI thread only.

#include "shapelib/ContextMenuEntry.h"

#include <QObject>
#include <QString>

#include <vector>

class QAction;
class QTreeWidgetItem;

namespace shp {

class SHPListItem;
class SHPListView;
class SHPObjectItem;
class SHPShapefileItem;
class SHPShapefile;

class SHPListItemActions : public QObject {
    Q_OBJECT
public:
    explicit SHPListItemActions(SHPListView* view);

    // The entries for the item; none when the editing switch is off.
    std::vector<ContextMenuEntry> entries(SHPListItem* item);
    // The item the entries were last asked for (null once it is gone).
    SHPListItem* target() const;

    // Each asks through its dialog, then applies the value to the item's
    // objects (a shapefile item: all of its file; a group: everything below
    // it; an object item: its object); a cancel changes nothing. The tree
    // repaints and asks for a drawing either way. False when cancelled or
    // refused.
    bool setColor(SHPListItem* item);
    bool setPointSize(SHPListItem* item);
    bool setLineWidth(SHPListItem* item);
    // Applies a value directly (negative sizes are refused).
    bool applyLineWidth(SHPListItem* item, double width);
    bool applyPointSize(SHPListItem* item, double size);
    void applyColor(SHPListItem* item, float red, float green, float blue, float alpha);
    // The choice of field, and of the threshold, then the file's items
    // regrouped (see SHPListView::refillShapefileItem).
    bool groupBy(SHPListItem* item);
    bool thresholdBy(SHPListItem* item);
    // The text of the threshold question for the field.
    static QString thresholdPrompt(const QString& field, const QString& label);
    // The fields offered for grouping and for thresholds, in field order.
    static std::vector<std::pair<QString, QString>> groupingFields(SHPShapefile* shapefile);
    static std::vector<std::pair<QString, QString>> thresholdFields(SHPShapefile* shapefile);

    // Adds a new feature with an empty geometry of the file's type to the
    // item's shapefile and an entry "test_object" for it under the item
    // (with its icon); the object is named so, and drawn once its geometry
    // gets vertices (the editing tools give them). Null, with the user told,
    // when the file takes no new feature.
    SHPObjectItem* createObject(SHPShapefileItem* item);
    // Deletes the entry's feature from its shapefile, then the object and
    // the entry (ending its highlight first). A file opened read-only loses
    // the feature when it is saved; false, with the user told and the entry
    // kept, when the file's layer refuses the deletion.
    bool deleteObject(SHPObjectItem* item);
    // Makes the entry the tree's highlighted one: its object is drawn as
    // being edited and is the only one picking looks for.
    void editObject(SHPObjectItem* item);

    // Saves the file safely (see above); false, with the user told, on a failure.
    bool saveShapefile(SHPShapefile* shapefile);
    // Takes the file's items out and closes it.
    void closeShapefile(SHPShapefile* shapefile);
    // The shapefile of the item: its own, the one of its object, or the
    // one of the objects below a group.
    static SHPShapefile* shapefileOf(const QTreeWidgetItem* item);

    // Whether the configuration offers the entries.
    static bool editingAvailable();

private:
    enum Kind {
        Color,
        PointSize,
        LineWidth,
        GroupBy,
        ThresholdBy,
        Save,
        Close,
        CreateObject,
        DeleteObject,
        EditObject,
        KindCount
    };
    // The entry's text in the current language.
    static QString textOf(Kind kind);
    QAction* m_actions[KindCount];
    SHPListView* m_view;
    SHPListItem* m_target = nullptr;
    void run(Kind kind);
    void finish();
};

} // namespace shp
