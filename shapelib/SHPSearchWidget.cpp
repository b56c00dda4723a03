/*
 * Finds entries of the shape tree by name while the user types, and reads the same text as a
 * position when Enter is pressed. Names are filed in a prefix tree of UTF-8 bytes that follows the
 * list view's insert, remove and rename signals. A change of the text walks that tree and fills a
 * model of category headers with result rows, which hold raw pointers to tree entries. The set of
 * listed entries must change together with the model, because clicks are checked against it before
 * a pointer is used. Enter goes through the coordinate patterns and ends in a flight, a message or
 * nothing.
 */
#include "shapelib/SHPSearchWidget.h"

#include "config/INIFile.h"
#include "foundation/Log.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/ShapeKeys.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QRegExp>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include <ogr_spatialref.h>

namespace shp {

namespace {

// Holds the tree entry of a result row as a void pointer. Category headers leave it unset, so
// reading it from a header gives null and a click there does nothing.
constexpr int itemRole = Qt::UserRole;
// Holds the text the model sorts by, which differs from the displayed text for headers and rows
// alike.
constexpr int sortRole = Qt::UserRole + 1;
// The free functions below have no tr() of the class, so they look texts up under this context. It
// has to match the context name in the translation catalogue.
const char* const context = "shp::SHPSearchWidget";

QString translated(const char* text, const char* comment = nullptr)
{
    return QCoreApplication::translate(context, text, comment);
}

// One function shared by all search widgets of the process, kept in a local static so that it
// exists at first use. While it is empty the message box is shown instead.
SHPSearchWidget::MessageFunction& messageFunction()
{
    static SHPSearchWidget::MessageFunction function;
    return function;
}

void showInvalidPosition(QWidget* parent)
{
    const QString title = translated("Ungültige Koordinate");
    const QString text = translated("Die von Ihnen eingegebene Koordinate ist nicht gültig.");
    if (messageFunction())
        messageFunction()(parent, title, text);
    else
        QMessageBox::warning(parent, title, text, QMessageBox::Ok);
}

// The German text of the text field's tooltip, shown where no catalogue
// gives one for the key.
QString defaultToolTip()
{
    return QString::fromUtf8("Sie können nach Namen oder  Koordinaten suchen.<table>"
                             "<tr><td>Suchbegriff:</td><td>München</td></tr>"
                             "<tr><td>Breite und Länge:</td><td>48° 8' 3\" N 11° 33' 42\" O</td></tr>"
                             "<tr><td></td><td>48.1344° N 11.5618° O</td></tr>"
                             "<tr><td>UTM:</td><td>Zone 32, 690594 m E, 5334411 m N</td></tr>"
                             "<tr><td></td><td>32U 690594 5334411</td></tr>"
                             "<tr><td></td><td>UTM32: 690594 m 5334411 m</td></tr></table>");
}

// The category order: each entry of the language's list to its index.
std::map<QString, int> categoryOrder(int& distinct)
{
    // The list under the localized key wins; the plain key is read when that one is empty. A
    // repeated entry keeps its last index. With three different entries the indices are 0 to 2 and
    // distinct is 3, which the caller uses as the position of categories that are not listed.
    const INIFile& ini = INIFile::instance();
    std::vector<std::string> list = ini.getList(INIFile::localizedKey(keys::searchTreeOrder.key()));
    if (list.empty())
        list = ini.getList(keys::searchTreeOrder);
    std::map<QString, int> order;
    for (std::size_t i = 0; i < list.size(); ++i)
        order[QString::fromUtf8(list[i].c_str())] = int(i);
    distinct = int(order.size());
    return order;
}

// An entry's own flag stays false when just a group above it is hidden, so the whole chain of
// parents has to be asked.
bool hiddenInTree(const QTreeWidgetItem* item)
{
    for (; item; item = item->parent())
        if (item->isHidden())
            return true;
    return false;
}

// Takes the icon of the nearest ancestor that has one, so a result row shows the picture of its
// group. The entry's own icon is not considered, and without a pictured ancestor the icon is null.
QIcon pictureAbove(const QTreeWidgetItem* item)
{
    for (const QTreeWidgetItem* up = item->parent(); up; up = up->parent()) {
        const QIcon icon = up->icon(0);
        if (!icon.isNull())
            return icon;
    }
    return QIcon();
}

// Accepts a decimal comma as well as a point: "48,1344" becomes 48.1344. Text that is no number
// gives NaN, which the callers' finite checks turn into an invalid reading.
double readNumber(const QString& text)
{
    QString number = text;
    number.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = number.toDouble(&ok);
    return ok ? value : std::numeric_limits<double>::quiet_NaN();
}

// UTM (WGS84, zone, hemisphere) to longitude and latitude through OSR;
// false when OSR makes no transformation of the zone or the point.
bool utmToGeographic(int zone, bool north, double easting, double northing, double& lon, double& lat)
{
    const QByteArray wgs84 = translated("WGS84").toUtf8();
    OGRSpatialReference utm;
    OGRSpatialReference geographic;
    if (utm.SetWellKnownGeogCS(wgs84.constData()) != OGRERR_NONE
        || utm.SetUTM(zone, north ? TRUE : FALSE) != OGRERR_NONE
        || geographic.SetWellKnownGeogCS(wgs84.constData()) != OGRERR_NONE)
        return false;
    // Without this, GDAL 3 follows the axis order of the authority, which for geographic WGS 84 is
    // latitude first. Both references need the setting before the transformation is created, so
    // that x comes back as longitude and y as latitude.
    utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    geographic.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation> transform(OGRCreateCoordinateTransformation(&utm, &geographic));
    if (!transform)
        return false;
    double x = easting;
    double y = northing;
    if (!transform->Transform(1, &x, &y))
        return false;
    // The outputs are written before the finite check, so after a false return they may hold
    // unusable values.
    lon = x;
    lat = y;
    return std::isfinite(lon) && std::isfinite(lat);
}

} // namespace

// ---- the name index ----

SHPSearchIndex::SHPSearchIndex() = default;
SHPSearchIndex::~SHPSearchIndex() = default;

// Gives the byte strings a name is filed under: the whole name in lower case and, when it has two
// or more words, the words too. This lets a search match the start of the name or of a later word.
// "Bad Tölz" gives "bad", "bad tölz" and "tölz"; "bad" is then dropped because "bad tölz" already
// covers its prefixes.
std::vector<QByteArray> SHPSearchIndex::indexKeys(const QString& name)
{
    const QString lower = name.toLower();
    if (lower.isEmpty())
        return {};
    QStringList keys { lower };
    static const QRegExp separators(QStringLiteral("[ ,\\.-]"));
    const QStringList words = lower.split(separators, Qt::SkipEmptyParts);
    if (words.size() >= 2)
        keys += words;
    std::vector<QByteArray> bytes;
    bytes.reserve(std::size_t(keys.size()));
    for (const QString& key : keys)
        bytes.push_back(key.toUtf8());
    // After sorting, a key that begins some other key also begins its direct successor, so
    // comparing neighbours is enough to find the redundant ones.
    std::sort(bytes.begin(), bytes.end());
    // Keys that begin a later key (equal ones included) go.
    std::vector<QByteArray> kept;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (i + 1 == bytes.size() || !bytes[i + 1].startsWith(bytes[i]))
            kept.push_back(bytes[i]);
    return kept;
}

// Files the entry under its keys, creating the missing nodes on the way. An entry that is already
// filed is taken out first, so the same call serves for renaming. An empty name has no keys: the
// entry is then known to the index but no prefix finds it.
void SHPSearchIndex::insert(QTreeWidgetItem* item, const QString& name)
{
    if (!item)
        return;
    remove(item);
    Filed filed;
    filed.name = name;
    for (const QByteArray& key : indexKeys(name)) {
        if (key.isEmpty())
            continue;
        Node* node = &m_root;
        for (const char byte : key) {
            // The cast fixes the sign of the byte, since plain char differs between platforms.
            // Bytes of non-ASCII letters become negative keys, and visit() must use the same cast
            // to find them.
            std::unique_ptr<Node>& child = node->children[static_cast<signed char>(byte)];
            if (!child) {
                child = std::make_unique<Node>();
                child->byte = byte;
                child->parent = node;
            }
            node = child.get();
        }
        if (!node->items)
            node->items = std::make_unique<std::vector<QTreeWidgetItem*>>();
        node->items->push_back(item);
        // The entry remembers its end nodes so that remove() can go straight to them without the
        // old name. The pointers stay good because nodes are owned through unique_ptr and are not
        // deleted before clear().
        filed.nodes.push_back(node);
    }
    m_filed.emplace(item, std::move(filed));
}

bool SHPSearchIndex::remove(QTreeWidgetItem* item)
{
    const auto found = m_filed.find(item);
    if (found == m_filed.end())
        return false;
    // Empty lists and nodes stay: the next entry of the name finds them.
    for (Node* node : found->second.nodes)
        if (node->items)
            node->items->erase(std::remove(node->items->begin(), node->items->end(), item), node->items->end());
    m_filed.erase(found);
    return true;
}

QString SHPSearchIndex::filedName(QTreeWidgetItem* item) const
{
    const auto found = m_filed.find(item);
    return found == m_filed.end() ? QString() : found->second.name;
}

// Nodes and filed entries have to go together, because the entries point into the nodes.
void SHPSearchIndex::clear()
{
    m_root.children.clear();
    m_root.items.reset();
    m_filed.clear();
}

// Walks down the bytes of the prefix and then hands the visitor the entries at and below the node
// reached, until it returns false. An entry comes more than once when several of its keys share
// the prefix: "Neustadt Neumarkt" comes twice for "neu". The visitor must not change the index, as
// its lists are being iterated. An empty prefix finds nothing rather than everything.
void SHPSearchIndex::visit(const QByteArray& prefix, const std::function<bool(QTreeWidgetItem*)>& visitor) const
{
    if (prefix.isEmpty())
        return;
    const Node* node = &m_root;
    for (const char byte : prefix) {
        const auto child = node->children.find(static_cast<signed char>(byte));
        if (child == node->children.end())
            return;
        node = child->second.get();
    }
    // Depth first without recursion: names may be long.
    std::vector<const Node*> stack { node };
    while (!stack.empty()) {
        const Node* at = stack.back();
        stack.pop_back();
        if (at->items)
            for (QTreeWidgetItem* item : *at->items)
                if (!visitor(item))
                    return;
        // Pushed in reverse so that the smallest byte is popped first and the entries come in key
        // order.
        for (auto child = at->children.rbegin(); child != at->children.rend(); ++child)
            stack.push_back(child->second.get());
    }
}

std::vector<QTreeWidgetItem*> SHPSearchIndex::lookup(const QByteArray& prefix) const
{
    std::vector<QTreeWidgetItem*> items;
    visit(prefix, [&items](QTreeWidgetItem* item) {
        items.push_back(item);
        return true;
    });
    return items;
}

// ---- the result delegate ----

QSearchResultItemDelegate::QSearchResultItemDelegate(QObject* parent)
    : QItemDelegate(parent)
{
}

// Cuts the text into runs of equal marking by flagging the characters of the matches and joining
// neighbours with the same flag. For "[Orte] - Bad Orten" and "ort" the search starts at the
// bracket, so the runs are "[Orte] - Bad " plain, "Ort" marked and "en" plain. An empty text gives
// no runs.
std::vector<std::pair<QString, bool>> QSearchResultItemDelegate::runs(const QString& text, const QString& highlight)
{
    std::vector<std::pair<QString, bool>> result;
    std::vector<bool> marked(std::size_t(text.size()), false);
    if (!highlight.isEmpty()) {
        // The bracketed category is not searched; rows without one are
        // searched from their start.
        const int bracket = text.indexOf(QLatin1String("] - "), 0, Qt::CaseInsensitive);
        int from = bracket < 0 ? 0 : bracket;
        // Advancing by one character instead of the match length also finds overlapping matches:
        // "ana" marks the whole of "anana".
        for (int at = text.indexOf(highlight, from, Qt::CaseInsensitive); at >= 0;
             at = text.indexOf(highlight, at + 1, Qt::CaseInsensitive)) {
            for (int i = at; i < at + highlight.size() && i < text.size(); ++i)
                marked[std::size_t(i)] = true;
        }
    }
    int start = 0;
    for (int i = 1; i <= text.size(); ++i) {
        if (i == text.size() || marked[std::size_t(i)] != marked[std::size_t(start)]) {
            result.emplace_back(text.mid(start, i - start), marked[std::size_t(start)]);
            start = i;
        }
    }
    return result;
}

void QSearchResultItemDelegate::drawDisplay(
    QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect, const QString& text) const
{
    if (m_highlight.isEmpty()) {
        QItemDelegate::drawDisplay(painter, option, rect, text);
        return;
    }
    const bool selected = option.state & QStyle::State_Selected;
    // The base class is bypassed when there is a highlight, so the background of a selected row
    // has to be painted here.
    if (selected)
        painter->fillRect(rect, option.palette.brush(QPalette::Normal, QPalette::Highlight));
    painter->save();
    painter->setFont(option.font);
    const QFontMetrics metrics(option.font);
    const QColor plain = selected ? option.palette.color(QPalette::HighlightedText) : painter->pen().color();
    const QColor match = selected ? QColor(255, 0, 0) : QColor(0, 0, 255);
    QRect area = rect.adjusted(3, 0, -3, 0);
    const int alignment = int(option.displayAlignment & Qt::AlignVertical_Mask) | Qt::AlignLeft;
    for (const auto& run : runs(text, m_highlight)) {
        painter->setPen(run.second ? match : plain);
        painter->drawText(area, alignment, run.first);
        // The next run starts where this one ended, measured with the same font the painter uses.
        area.setLeft(area.left() + metrics.horizontalAdvance(run.first));
    }
    painter->restore();
}

// ---- the widget ----

SHPSearchWidget::SHPSearchWidget(SHPListView* listView, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
    , m_listView(listView)
    , m_index(std::make_unique<SHPSearchIndex>())
{
    setContentsMargins(10, 10, 10, 10);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_termLabel = new QLabel(this);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("searchEdit"));
    m_resultLabel = new QLabel(this);
    m_view = new QTreeView(this);
    m_view->setObjectName(QStringLiteral("searchResults"));
    layout->addWidget(m_termLabel);
    layout->addWidget(m_edit);
    layout->addWidget(m_resultLabel);
    layout->addWidget(m_view);
    setMinimumHeight(200);

    m_model = new QStandardItemModel(this);
    m_model->setColumnCount(1);
    m_model->setSortRole(sortRole);
    m_delegate = new QSearchResultItemDelegate(this);
    m_view->header()->hide();
    m_view->setItemDelegate(m_delegate);
    m_view->setModel(m_model);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    retranslate();

    if (m_listView) {
        connect(m_listView, &SHPListView::itemInserted, this, &SHPSearchWidget::shapeItemInserted);
        connect(m_listView, &SHPListView::itemRemoved, this, &SHPSearchWidget::shapeItemRemoved);
        // A renamed entry is found under its new name.
        connect(m_listView, &QTreeWidget::itemChanged, this, &SHPSearchWidget::treeItemChanged);
        // The tree's own double click: the entry's default action (a flight).
        connect(this, &SHPSearchWidget::shapeItemDoubleClicked, m_listView,
            [this](QTreeWidgetItem* item, const QPoint&, int column) {
                if (m_listView)
                    Q_EMIT m_listView->itemActivated(item, column);
            });
        connect(this, &SHPSearchWidget::flyToCoordinates, m_listView, &SHPListView::flyToCoordinates);
        // Its entries go with it.
        connect(m_listView, &QObject::destroyed, this, [this] {
            // The index, the listed set and the rows all hold pointers to entries of the list
            // view, which must not be used once it is gone.
            m_index->clear();
            m_listed.clear();
            m_model->clear();
        });
    }
    // textEdited reports input by the user and not changes made by code, so clearing the field in
    // rebuild() does not start a search.
    connect(m_edit, &QLineEdit::textEdited, this, &SHPSearchWidget::updateSearchResults);
    connect(m_edit, &QLineEdit::returnPressed, this, &SHPSearchWidget::textEditEnterPressed);
    connect(m_view, &QTreeView::clicked, this, &SHPSearchWidget::resultItemClicked);
    connect(m_view, &QTreeView::doubleClicked, this, &SHPSearchWidget::resultItemDoubleClicked);
    connect(m_view, &QWidget::customContextMenuRequested, this, &SHPSearchWidget::resultContextMenuRequested);
}

// Cuts the connections before the members are destroyed, so that a signal of the list view cannot
// reach a half-destroyed widget.
SHPSearchWidget::~SHPSearchWidget()
{
    if (m_listView)
        disconnect(m_listView, nullptr, this, nullptr);
}

SHPListView* SHPSearchWidget::listView() const
{
    return m_listView.data();
}

void SHPSearchWidget::retranslate()
{
    m_termLabel->setText(translated("Suchbegriff / Koordinaten:"));
    m_resultLabel->setText(translated("Suchergebnisse:"));
    QString tip = translated("searchEditToolTipText");
    // Qt returns the source text when no catalogue has a translation, so getting the key back
    // means that there is none.
    if (tip == QLatin1String("searchEditToolTipText"))
        tip = defaultToolTip();
    m_edit->setToolTip(tip);
    m_termLabel->setToolTip(tip);
}

void SHPSearchWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void SHPSearchWidget::setMessageFunction(MessageFunction function)
{
    messageFunction() = std::move(function);
}

// Files object entries under their current name; groups and other item types are ignored. Without
// refresh the result list stays as it is, which spares a new search for each entry when many are
// inserted.
void SHPSearchWidget::insertItem(QTreeWidgetItem* item, bool refresh)
{
    if (!item || item->type() != SHPListItem::ObjectType)
        return;
    m_index->insert(item, item->text(0));
    if (refresh)
        updateSearchResults(m_edit->text());
}

// Takes the entry out of the index and out of the result list. The item serves just as a pointer
// to compare and is not read. Even without refresh, an entry that was listed causes a delayed new
// search through dropResultRow().
void SHPSearchWidget::removeItem(QTreeWidgetItem* item, bool refresh)
{
    if (!item)
        return;
    m_index->remove(item);
    dropResultRow(item);
    if (refresh)
        updateSearchResults(m_edit->text());
}

// Empties the index, the results and the search text and files the tree's object entries anew.
// Without a list view everything simply ends up empty.
void SHPSearchWidget::rebuild()
{
    ++m_rebuilds;
    m_index->clear();
    m_listed.clear();
    m_model->clear();
    // Clearing the model also drops its column, so it has to be set again.
    m_model->setColumnCount(1);
    m_edit->clear();
    m_delegate->setHighlightText(QString());
    if (!m_listView)
        return;
    for (QTreeWidgetItemIterator it(m_listView.data()); *it; ++it)
        if ((*it)->type() == SHPListItem::ObjectType)
            m_index->insert(*it, (*it)->text(0));
}

void SHPSearchWidget::shapeItemInserted(QTreeWidgetItem* item)
{
    insertItem(item, false);
}

void SHPSearchWidget::shapeItemRemoved(QTreeWidgetItem* item)
{
    removeItem(item, false);
}

void SHPSearchWidget::treeItemChanged(QTreeWidgetItem* item, int column)
{
    // Check boxes change column 0 too: only a new name files the entry again.
    if (column != 0 || !m_index->contains(item) || m_index->filedName(item) == item->text(0))
        return;
    m_index->insert(item, item->text(0));
    dropResultRow(item);
}

void SHPSearchWidget::dropResultRow(QTreeWidgetItem* item)
{
    // The erase is also the test: an entry without a row needs neither the search through the
    // model nor a refresh.
    if (m_listed.erase(item) == 0)
        return;
    // The row goes now; the list is made again for the current text once
    // the tree has settled.
    for (int h = 0; h < m_model->rowCount(); ++h) {
        QStandardItem* header = m_model->item(h);
        // Counting down keeps the remaining row numbers valid while rows are removed.
        for (int r = header ? header->rowCount() - 1 : -1; r >= 0; --r)
            if (header->child(r)->data(itemRole).value<void*>() == item)
                header->removeRow(r);
    }
    scheduleRefresh();
}

// Joins many removals or renames in one event into a single new search. The flag is reset before
// the update, so a change during the update can schedule another one. With this widget as the
// timer's context, nothing runs after it is destroyed.
void SHPSearchWidget::scheduleRefresh()
{
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QTimer::singleShot(0, this, [this] {
        m_refreshPending = false;
        updateSearchResults(m_edit->text());
    });
}

// Rebuilds the result list from nothing for the given text. The rows and the listed set are
// emptied together first, so an empty text or a missing list view leaves an empty list.
void SHPSearchWidget::updateSearchResults(const QString& text)
{
    m_delegate->setHighlightText(text);
    m_model->clear();
    m_model->setColumnCount(1);
    m_listed.clear();
    int distinct = 0;
    const std::map<QString, int> order = categoryOrder(distinct);
    if (text.isEmpty() || !m_listView)
        return;
    // Has to be brought into the same form as the keys of indexKeys(), lower case and UTF-8, or
    // the bytes would not match. Text of blanks alone becomes an empty key, which finds nothing.
    const QByteArray key = text.trimmed().toLower().toUtf8();
    std::map<QString, QStandardItem*> headers;
    std::vector<QStandardItem*> headerOrder;
    m_index->visit(key, [&](QTreeWidgetItem* candidate) {
        auto* item = dynamic_cast<SHPObjectItem*>(candidate);
        // The index may hand over the same entry several times, once for each matching key; the
        // listed set keeps it to one row.
        if (!item || m_listed.count(item) || hiddenInTree(item))
            return true;
        SHPObject* object = item->object();
        SHPObjectDataPort* port = object ? object->dataPort() : nullptr;
        const std::vector<std::wstring> path = port ? port->getGroups() : std::vector<std::wstring>();
        const int level = port ? port->getCategoryGroupLevel() : 0;
        // The number of steps from the entry up to its category. With three groups and level 1 it
        // is 2, so the category is the parent's parent and the last group goes in brackets before
        // the name. With 0 or less, as for an entry without a data port, the row has no bracket
        // and stands under an empty category.
        const int up = int(path.size()) - level;
        QString category;
        QString group;
        if (up > 0) {
            const QTreeWidgetItem* categoryItem = item;
            for (int i = 0; i < up && categoryItem; ++i)
                categoryItem = categoryItem->parent();
            category = categoryItem ? categoryItem->text(0) : QString();
            group = QString::fromStdWString(path.back());
        }
        const QString rowText
            = up > 0 ? QStringLiteral("[") + group + QStringLiteral("] - ") + item->text(0) : item->text(0);
        auto* row = new QStandardItem(pictureAbove(item), rowText);
        row->setEditable(false);
        row->setData(QVariant::fromValue<void*>(item), itemRole);
        // Rows below a header share the category, so in effect they are sorted by group.
        row->setData(category + group, sortRole);
        QStandardItem*& header = headers[category];
        if (!header) {
            header = new QStandardItem(category);
            header->setEditable(false);
            const auto listed = order.find(category);
            const int position = listed == order.end() ? distinct : listed->second;
            // The position is padded to four digits so that comparing text gives the numeric
            // order: "0002_" comes before "0010_", while "2_" would come after "10_". Unlisted
            // categories share one position and are ordered by name among themselves.
            header->setData(QStringLiteral("%1_%2").arg(position, 4, 10, QLatin1Char('0')).arg(category), sortRole);
            headerOrder.push_back(header);
        }
        header->appendRow(row);
        m_listed.emplace(item, 0);
        return true;
    });
    // The headers join the model already filled, so the view is told of one insertion per category
    // instead of one per row.
    for (QStandardItem* header : headerOrder)
        m_model->appendRow(header);
    m_model->sort(0, Qt::AscendingOrder);
    m_view->expandAll();
}

// Turns a result row into its tree entry, or null for a header, an invalid index or an entry no
// longer listed. The stored pointer is checked against the listed set before anyone uses it. A
// non-null result also means that the list view exists, which showInTree() relies on.
QTreeWidgetItem* SHPSearchWidget::itemAt(const QModelIndex& index) const
{
    if (!index.isValid() || !m_listView)
        return nullptr;
    auto* item = static_cast<QTreeWidgetItem*>(index.data(itemRole).value<void*>());
    // Rows of entries that left the tree were dropped with them.
    return item && m_listed.count(item) ? item : nullptr;
}

void SHPSearchWidget::showInTree(QTreeWidgetItem* item, bool clearSelection)
{
    if (clearSelection)
        m_listView->clearSelection();
    for (QTreeWidgetItem* up = item->parent(); up; up = up->parent())
        up->setExpanded(true);
    m_listView->scrollToItem(item);
    // NoUpdate moves the current item without touching the selection, so with clearSelection false
    // the entry is added to what is already selected.
    m_listView->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    item->setSelected(true);
}

void SHPSearchWidget::resultItemClicked(const QModelIndex& index)
{
    if (QTreeWidgetItem* item = itemAt(index))
        showInTree(item, true);
}

void SHPSearchWidget::resultItemDoubleClicked(const QModelIndex& index)
{
    QTreeWidgetItem* item = itemAt(index);
    if (!item)
        return;
    showInTree(item, false);
    Q_EMIT shapeItemDoubleClicked(item, QPoint(0, 0), 0);
}

void SHPSearchWidget::resultContextMenuRequested(const QPoint& position)
{
    QTreeWidgetItem* item = itemAt(m_view->indexAt(position));
    if (!item)
        return;
    showInTree(item, false);
    // The position of the menu request is in viewport coordinates, so it is the viewport that maps
    // it to the screen.
    const QPoint global = m_view->viewport()->mapToGlobal(position);
    if (m_menuOpener)
        m_menuOpener(global);
    else if (m_listView)
        m_listView->execSelectionMenu(global);
}

// ---- coordinates ----

SHPSearchWidget::Reading SHPSearchWidget::readCoordinates(const QString& text, GeodCoordd& position)
{
    // An infinite latitude with a NaN longitude stands for "no pattern matched yet". The patterns
    // below are tried in turn, and the check after the last one looks for this pair.
    double lat = std::numeric_limits<double>::infinity();
    double lon = std::numeric_limits<double>::quiet_NaN();

    // Degrees, minutes and seconds: two coordinates, each with its letter.
    const QString one = translated("(\\d+)\\s*°\\s*((\\d+)\\s*'\\s*)?((\\d+)\\s*(\"|'')\\s*)?\\s*([NSEOW])");
    QRegExp dms(one + QStringLiteral("\\s*") + one);
    if (dms.indexIn(text) >= 0) {
        const bool firstIsLatitude = dms.cap(7) == QLatin1String("N") || dms.cap(7) == QLatin1String("S");
        const int latAt = firstIsLatitude ? 0 : 7;
        const int lonAt = firstIsLatitude ? 7 : 0;
        bool ok = true;
        // A missing part counts as 0, while digits too large for an int clear ok and make the
        // whole reading invalid.
        auto part = [&](int capture) {
            const QString value = dms.cap(capture);
            if (value.isEmpty())
                return 0;
            bool read = false;
            const int number = value.toInt(&read);
            ok = ok && read;
            return number;
        };
        const int latD = part(latAt + 1), latM = part(latAt + 3), latS = part(latAt + 5);
        const int lonD = part(lonAt + 1), lonM = part(lonAt + 3), lonS = part(lonAt + 5);
        const QString latLetter = dms.cap(latAt + 7);
        const QString lonLetter = dms.cap(lonAt + 7);
        // Two latitudes or two longitudes are no position either.
        const bool lonIsLongitude = lonLetter != QLatin1String("N") && lonLetter != QLatin1String("S");
        const bool latIsLatitude = latLetter == QLatin1String("N") || latLetter == QLatin1String("S");
        if (!ok || !latIsLatitude || !lonIsLongitude || latD > 90 || lonD > 180 || latM > 59 || latS > 59 || lonM > 59
            || lonS > 59)
            return Reading::Invalid;
        // 48° 8' 3" gives 48 + 8/60 + 3/3600 = 48.13417. A value such as 90° 30' passes the checks
        // of the single parts and is refused by the range check at the end.
        lat = latM / 60.0 + latD + latS / 3600.0;
        if (latLetter != QLatin1String("N"))
            lat = -lat;
        lon = lonM / 60.0 + lonD + lonS / 3600.0;
        // Both E and O (German "Ost") mean east, so W alone changes the sign.
        if (lonLetter == QLatin1String("W"))
            lon = -lon;
    }

    // Decimal degrees.
    QRegExp decimal(translated(
        "(\\d+(\\.|,)(\\d+))\\s*°\\s*([NSEOW])\\s*,?\\s*(\\d+(\\.|,)(\\d+))\\s*°\\s*([NSEOW])", "latLonDecRegExp"));
    if (decimal.indexIn(text) >= 0) {
        const bool firstIsLatitude = decimal.cap(4) == QLatin1String("N") || decimal.cap(4) == QLatin1String("S");
        const int latAt = firstIsLatitude ? 1 : 5;
        const int lonAt = firstIsLatitude ? 5 : 1;
        const QString latLetter = decimal.cap(latAt + 3);
        const QString lonLetter = decimal.cap(lonAt + 3);
        if ((latLetter != QLatin1String("N") && latLetter != QLatin1String("S")) || lonLetter == QLatin1String("N")
            || lonLetter == QLatin1String("S"))
            return Reading::Invalid;
        lat = readNumber(decimal.cap(latAt));
        if (latLetter != QLatin1String("N"))
            lat = -lat;
        lon = readNumber(decimal.cap(lonAt));
        if (lonLetter == QLatin1String("W"))
            lon = -lon;
    }

    // UTM: zone (negative: south), band letter, easting, northing.
    QRegExp utm(translated("(Zone|UTM)?\\s*(-?\\d+)\\s*([A-Z])?(\\s+|\\s*(,|:)\\s*)(\\d+((\\.|,)(\\d))?)\\s*(m|m\\s*E)?"
                           "(\\s+|\\s*,\\s*)(\\d+((\\.|,)(\\d+))?)\\s*(m|m\\s*N)?",
        "UTMRegExp"));
    if (utm.indexIn(text) >= 0) {
        bool read = false;
        const int zone = utm.cap(2).toInt(&read);
        // Without a band letter the sign of the zone gives the hemisphere. A band letter decides
        // it instead, N and later being north, and cannot be combined with a negative zone. "32U
        // 690594 5334411" is zone 32 north with easting 690594 and northing 5334411.
        bool north = zone > 0;
        const QString band = utm.cap(3);
        if (!band.isEmpty()) {
            if (zone <= 0 || band == QLatin1String("I") || band == QLatin1String("O"))
                return Reading::Invalid;
            north = band >= QLatin1String("N");
        }
        // UTM has the zones 1 to 60; OSR would make something of others.
        const int number = std::abs(zone);
        if (!read || number < 1 || number > 60)
            return Reading::Invalid;
        const double easting = readNumber(utm.cap(6));
        const double northing = readNumber(utm.cap(12));
        if (!std::isfinite(easting) || !std::isfinite(northing)
            || !utmToGeographic(number, north, easting, northing, lon, lat))
            return Reading::Invalid;
    }

    if (std::isinf(lat) && !std::isfinite(lon)) {
        // A degree sign says the text was meant as a position.
        return text.contains(QChar(0x00B0)) ? Reading::Invalid : Reading::None;
    }
    // The common last check of the patterns; it also catches NaN from a number that could not be
    // read. The position is written after it, so the caller's value stays untouched for the other
    // two results.
    if (!std::isfinite(lat) || !std::isfinite(lon) || lat < -90.0 || lat > 90.0 || lon < -180.0 || lon > 180.0)
        return Reading::Invalid;
    position = GeodCoordd(lat, lon);
    return Reading::Position;
}

void SHPSearchWidget::textEditEnterPressed()
{
    GeodCoordd position;
    switch (readCoordinates(m_edit->text(), position)) {
    case Reading::None:
        // Ordinary search text: the results were already listed while typing, so Enter has nothing
        // more to do.
        return;
    case Reading::Invalid:
        logging::message() << "search: not a valid position: " << m_edit->text().toStdString();
        showInvalidPosition(this);
        return;
    case Reading::Position:
        Q_EMIT flyToCoordinates(position);
        return;
    }
}

} // namespace shp
