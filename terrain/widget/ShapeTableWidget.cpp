/*
 * Ties table rows to vector objects through the shape id in the id column. A change of the current
 * cell resolves the row with objectAtRow, selects the object in the layer tree, asks for a redraw
 * and then emits the signals. flyToCurrentShape resolves its row the same way, builds a marker in
 * the flight helper's datum and starts the flight under a temporarily replaced speed setting. The
 * list view and the controller can be destroyed before this widget, so both are tested before use.
 */
#include "terrain/widget/ShapeTableWidget.h"

#include "config/INIFile.h"
#include "foundation/Log.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPWidget.h"
#include "terrain/navigation/FlightHelpFunctions.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/widget/ShapeFlightMarker.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QTableWidget>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {

const char* const kFlyToSpeedKey = "NM_FLYTO/SPEED";

// Copies the widget's font first, so that family and weight survive the change of size.
void setPointSize(QWidget* widget, int points)
{
    QFont font = widget->font();
    font.setPointSize(points);
    widget->setFont(font);
}

} // namespace

ShapeTableWidget::ShapeTableWidget(QWidget* parent, shp::SHPWidget* shapeWidget, QtCamController* controller, int idColumn)
    : QWidget(parent)
    , m_shapeWidget(shapeWidget)
    , m_listView(shapeWidget ? shapeWidget->listView() : nullptr)
    , m_controller(controller)
    , m_flights(std::make_unique<FlightHelpFunctions>(controller))
    , m_idColumn(idColumn)
{
    m_table = new QTableWidget(this);
    m_table->setObjectName(QStringLiteral("shapeTable"));
    m_table->setShowGrid(false);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->hide();
    setPointSize(m_table, 10);
    setPointSize(m_table->horizontalHeader(), 10);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_table);

    connect(m_table, &QTableWidget::currentCellChanged, this, &ShapeTableWidget::currentCellChanged);
}

// Defined here because the unique_ptr's deleter needs the complete FlightHelpFunctions, which the
// header only declares.
ShapeTableWidget::~ShapeTableWidget() = default;

shp::SHPListView* ShapeTableWidget::listView() const
{
    return m_listView.data();
}

shp::SHPObject* ShapeTableWidget::objectAtRow(int row, bool& itemExists, unsigned& shapeId) const
{
    // Both outputs are set before the first return, so callers may read them after a null result.
    itemExists = false;
    shapeId = 0;
    if (row < 0 || row >= m_table->rowCount())
        return nullptr;
    const QTableWidgetItem* item = m_table->item(row, m_idColumn);
    if (!item)
        return nullptr;
    itemExists = true;
    shapeId = item->data(Qt::UserRole).toUInt();
    // The owner's lookup comes first and works without a list view; it also receives ids that the
    // range test below would refuse.
    if (m_lookup)
        return m_lookup(shapeId);
    if (!m_listView)
        return nullptr;
    // Ids beyond the tables' range name no object.
    if (shapeId > unsigned(std::numeric_limits<shptoc::ShapeIdType>::max()))
        return nullptr;
    return m_listView->findObject(shptoc::ShapeIdType(shapeId), true);
}

int ShapeTableWidget::rowOfShape(unsigned shapeId) const
{
    // An id item without a number in its user data reads as 0, so a search for 0 matches it.
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const QTableWidgetItem* item = m_table->item(row, m_idColumn);
        if (item && item->data(Qt::UserRole).toUInt() == shapeId)
            return row;
    }
    return -1;
}

unsigned ShapeTableWidget::shapeIdAtRow(int row) const
{
    if (row < 0 || row >= m_table->rowCount())
        return 0;
    const QTableWidgetItem* item = m_table->item(row, m_idColumn);
    return item ? item->data(Qt::UserRole).toUInt() : 0u;
}

void ShapeTableWidget::selectRow(int row, bool quiet)
{
    // A null pointer makes the blocker do nothing. With quiet set, currentCellChanged does not run
    // either, so the layer tree keeps its selection.
    const QSignalBlocker blocker(quiet ? m_table : nullptr);
    if (row < 0 || row >= m_table->rowCount())
        return;
    const QModelIndexList selected = m_table->selectionModel()->selectedRows();
    if (!selected.isEmpty() && selected.first().row() == row)
        return;
    m_table->selectRow(row);
    m_table->setFocus();
}

void ShapeTableWidget::currentCellChanged(int currentRow, int, int, int)
{
    bool itemExists = false;
    unsigned shapeId = 0;
    shp::SHPObject* object = objectAtRow(currentRow, itemExists, shapeId);
    if (!object || !m_listView)
        return;
    // An object without a tree entry is still selected and announced; only the move of the tree's
    // current item is skipped. flyToCurrentShape, in contrast, refuses such an object.
    if (QTreeWidgetItem* item = m_listView->findObjectListItem(object))
        m_listView->setCurrentItem(item);
    m_listView->selectObject(object);
    if (m_controller)
        m_flights->requestRedraw();
    Q_EMIT currentShapeChanged(shapeId);
    Q_EMIT currentRowPositionChanged(uint(currentRow));
}

bool ShapeTableWidget::flyToCurrentShape(double speed)
{
    bool itemExists = false;
    unsigned shapeId = 0;
    shp::SHPObject* object = objectAtRow(m_table->currentRow(), itemExists, shapeId);
    if (!object || !m_listView || !m_listView->findObjectListItem(object))
        return false;
    // Selected before the remaining tests, so a missing controller or a refused marker returns
    // false with the object already selected.
    m_listView->selectObject(object);
    if (!m_controller)
        return false;
    FlightMarker marker;
    if (!shapeFlightMarker(*object, m_flights->getDatum(), marker))
        return false;

    // The flight reads its speed from the setting when it starts; the
    // setting is the user's again right after.
    INIFile& ini = INIFile::instance();
    // Tells an absent entry from an empty one: an absent entry is erased again after the flight
    // starts, an existing one gets its old text back.
    std::optional<std::string> remembered;
    const auto found = ini.entries().find(kFlyToSpeedKey);
    if (found != ini.entries().end())
        remembered = found->second;
    // A speed that is no whole positive number would leave the camera
    // standing: the configured speed flies instead.
    const bool ownSpeed = std::isfinite(speed) && speed >= 1.0;
    // The value is capped before the cast, because converting a double beyond int's range is
    // undefined. So 3000.7 is stored as 3000 and 5e9 as 2147483647, while 0.9 and NaN are refused.
    if (ownSpeed)
        ini.setInt(kFlyToSpeedKey, int(std::min(std::trunc(speed), double(std::numeric_limits<int>::max()))));
    else
        logging::warning(logging::Normal)
            << "shape table: flight speed " << speed << " refused, " << kFlyToSpeedKey << " is used";
    // The result is held back until the setting is restored, so a refused flight restores it as
    // well.
    const bool started = m_flights->flyToMarker(marker, 1.0f, 1.0f, nullptr);
    if (remembered)
        ini.setString(kFlyToSpeedKey, *remembered);
    else
        ini.erase(kFlyToSpeedKey);
    return started;
}
