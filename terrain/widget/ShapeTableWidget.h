#pragma once
// A table whose rows stand for vector objects of the layer tree, each row
// identified by the shape id its id column carries (an unsigned integer in
// the item data of Qt::UserRole). The owner makes the columns and fills the
// rows; selecting a row selects the object in the layer tree (switching it
// on) and redraws the view; flyToCurrentShape flies there.
//
//   auto* table = new ShapeTableWidget(parent, shapeWidget, camController, 1);
//   QTableWidget* t = table->table();
//   t->setColumnCount(2);
//   t->setRowCount(1);
//   t->setItem(0, 0, new QTableWidgetItem(QStringLiteral("Gratbahn")));
//   auto* id = new QTableWidgetItem(QStringLiteral("4711"));
//   id->setData(Qt::UserRole, 4711u);
//   t->setItem(0, 1, id);
//   connect(table, &ShapeTableWidget::currentShapeChanged, ...);
//   table->selectRow(table->rowOfShape(4711), true);   // quietly
//   table->flyToCurrentShape(3000.0);
//
// Objects are looked up by shape id in the layer tree's tables of contents
// (shp::SHPListView::findObject, asking for a record not loaded yet), or
// by the owner's own lookup (setObjectLookup); a row whose id no object has
// stays in the table, selecting it does nothing more and no flight starts
// from it. GUI thread only.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class FlightHelpFunctions;
class QTableWidget;
class QtCamController;

namespace shp {
class SHPListView;
class SHPObject;
class SHPWidget;
} // namespace shp

class ShapeTableWidget : public QWidget {
    Q_OBJECT
public:
    // shapeWidget gives the layer tree (may be null: no object is found);
    // controller the flights and redraws (may be null: none).
    ShapeTableWidget(QWidget* parent, shp::SHPWidget* shapeWidget, QtCamController* controller, int idColumn = 1);
    ~ShapeTableWidget() override;

    QTableWidget* table() const { return m_table; }
    int idColumn() const { return m_idColumn; }
    shp::SHPListView* listView() const;

    // The object of the row's shape id (null for a negative row, a row
    // without id item or an id no object has); itemExists tells whether
    // the row's id item exists, shapeId gets its id (0 without one).
    shp::SHPObject* objectAtRow(int row, bool& itemExists, unsigned& shapeId) const;
    // The first row whose id item carries the id, or -1.
    int rowOfShape(unsigned shapeId) const;
    // The row's shape id; 0 for a row outside the table or without id item.
    unsigned shapeIdAtRow(int row) const;
    // Selects the row and takes the focus unless it is the first selected
    // row already (or negative); quiet blocks the table's signals for the
    // call, so that neither signal of this widget is emitted.
    void selectRow(int row, bool quiet);
    // Flies to the object of the current row at the speed (m/s, cut to a
    // whole number) when its item is in the layer tree: the item is
    // selected first; NM_FLYTO/SPEED holds its old value (or stays unset)
    // afterwards. A speed below 1 (or not a number) flies at the configured
    // speed. False when no flight was started (no object, no item, no
    // stored geometry, no controller, or a tool holds the mouse).
    bool flyToCurrentShape(double speed);

    // The object of a shape id, asking for a record not loaded yet; an
    // empty function restores the lookup in the tables of contents.
    using ObjectLookup = std::function<shp::SHPObject*(unsigned shapeId)>;
    void setObjectLookup(ObjectLookup lookup) { m_lookup = std::move(lookup); }

Q_SIGNALS:
    void currentShapeChanged(uint shapeId);
    void currentRowPositionChanged(uint row);

public Q_SLOTS:
    // The table's current cell moved: the row's object is selected in the
    // layer tree, the view redrawn and both signals emitted (nothing when
    // the row has no object).
    void currentCellChanged(int currentRow, int currentColumn, int previousRow, int previousColumn);

private:
    QTableWidget* m_table = nullptr;
    QPointer<shp::SHPWidget> m_shapeWidget;
    QPointer<shp::SHPListView> m_listView;
    // Flights only while the controller lives.
    QPointer<QtCamController> m_controller;
    std::unique_ptr<FlightHelpFunctions> m_flights;
    int m_idColumn = 1;
    ObjectLookup m_lookup;
};
