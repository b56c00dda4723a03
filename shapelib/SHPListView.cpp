#include "shapelib/SHPListView.h"
#include "shapelib/ShapeKeys.h"

#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "foundation/Log.h"
#include "shapelib/ContextMenuCreator.h"
#include "shapelib/SHPFieldMapping.h"
#include "shapelib/SHPItemIconCache.h"
#include "shapelib/SHPListItemActions.h"
#include "shapelib/SHPListItemMapping.h"
#include "shapelib/SHPListViewStyle.h"
#include "shapelib/SHPMultiIcon.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPObjectPersistentDataPort.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPShapefileDialog.h"
#include "shapelib/SHPShapefileOperations.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "shapelib/ReverseLiftIds.h"
#include "shapelib/SHPColor.h"
#include "shapelib/TocShapefile.h"
#include "terrain-support/LocalShapeDataLoader.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QRegExp>
#include <QTimer>
#include <QTreeWidgetItemIterator>

#include <algorithm>

#include <cpl_error.h>
#include <gdal_priv.h>
#include <ogr_feature.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

namespace shp {

namespace {

using ini_parameters::IniParameter;

const auto& renderModeKey = keys::shapeRenderMode;
const IniParameter<bool> groupByShapefilesKey("SHAPE_GROUP_BY_SHAPEFILES", false);
const IniParameter<std::string> defaultDirKey("SHAPE_DEFAULTDIR", "");
const auto& gpxTreeEntryKey = keys::gpxTreeEntry;

// One map serves the items of all trees in the process. As a function-local static it is made on
// first use, so a caller that runs during static initialisation finds it ready; the two hooks
// below follow the same pattern.
std::vector<std::pair<QChar, QChar>>& sortCharacterMap()
{
    static std::vector<std::pair<QChar, QChar>> map;
    return map;
}

SHPListView::FileDialogFunction& fileDialogHook()
{
    static SHPListView::FileDialogFunction hook;
    return hook;
}

SHPListView::DialogRunner& dialogRunner()
{
    static SHPListView::DialogRunner runner;
    return runner;
}

QString gpxTreeEntry()
{
    return QString::fromStdString(gpxTreeEntryKey.get());
}

// Every item below the item, in tree order.
void collectDescendants(QTreeWidgetItem* item, std::vector<QTreeWidgetItem*>& out)
{
    for (int i = 0; i < item->childCount(); ++i) {
        out.push_back(item->child(i));
        collectDescendants(item->child(i), out);
    }
}

// Switches everything below the item to on, without the children updating
// the item back.
void switchDescendants(QTreeWidgetItem* item, bool on)
{
    std::vector<QTreeWidgetItem*> below;
    collectDescendants(item, below);
    for (QTreeWidgetItem* d : below) {
        auto* child = dynamic_cast<SHPListItem*>(d);
        if (!child)
            continue;
        // The former value is put back rather than true, because a caller further out may already
        // have switched the flag off for this child. With the flag left on, each child would make
        // its parent count its children again in the middle of the switching.
        const bool updates = child->updatesParent();
        child->setUpdatesParent(false);
        child->setOn(on);
        child->setUpdatesParent(updates);
    }
}

// The state the children give their parent: On when all are On, Off when
// all are Off, else NoChange (a child in NoChange counts as neither).
SHPListItem::State stateOfChildren(const QTreeWidgetItem* parent)
{
    // For example, children On, On and NoChange give counted 3, on 2 and off 0, so neither test
    // matches and the parent becomes NoChange. Children of foreign item types are not counted, and
    // with nothing counted the answer is NoChange as well.
    int on = 0, off = 0, counted = 0;
    for (int i = 0; i < parent->childCount(); ++i) {
        auto* child = dynamic_cast<const SHPListItem*>(parent->child(i));
        if (!child)
            continue;
        ++counted;
        if (child->state() == SHPListItem::On)
            ++on;
        else if (child->state() == SHPListItem::Off)
            ++off;
    }
    if (counted > 0 && on == counted)
        return SHPListItem::On;
    if (counted > 0 && off == counted)
        return SHPListItem::Off;
    return SHPListItem::NoChange;
}

// Sets the parent's state from its children without the parent switching
// them in turn.
void updateFromChildren(QTreeWidgetItem* parent)
{
    auto* item = dynamic_cast<SHPListItem*>(parent);
    if (!item || item->childCount() == 0)
        return;
    // The parent's own stateChange still runs and notifies the next parent, so a change climbs
    // level by level and stops at the first ancestor whose state stays the same. The children flag
    // is off meanwhile, since the new state came from the children and must not be pushed back
    // down to them.
    const SHPListItem::State state = stateOfChildren(parent);
    if (auto* group = dynamic_cast<SHPGroupItem*>(item)) {
        const bool updates = group->updatesChildren();
        group->setUpdatesChildren(false);
        group->setState(state);
        group->setUpdatesChildren(updates);
    } else if (auto* file = dynamic_cast<SHPShapefileItem*>(item)) {
        const bool updates = file->updatesChildren();
        file->setUpdatesChildren(false);
        file->setState(state);
        file->setUpdatesChildren(updates);
    } else {
        item->setState(state);
    }
}

// The parent learns of a child's change: at once, or once at the end of the
// tree's fill.
void notifyParent(SHPListItem* child)
{
    QTreeWidgetItem* parent = child->parent();
    if (!parent || !child->updatesParent())
        return;
    // During a fill hundreds of new children may report to the same group, and counting all its
    // children each time would make the cost grow with the square of their number. The parent is
    // noted instead and counted once in endFill.
    SHPListView* view = child->listView();
    if (view && view->isFilling())
        view->parentNeedsUpdate(parent);
    else
        updateFromChildren(parent);
}

int depthOf(const QTreeWidgetItem* item)
{
    // A top-level item has depth 0, and the last item of /A/B/C has depth 2. endFill sorts by this
    // value to settle children before their parents.
    int depth = 0;
    for (const QTreeWidgetItem* at = item->parent(); at; at = at->parent())
        ++depth;
    return depth;
}

} // namespace

// ---- items ----

SHPListItem::SHPListItem(int type)
    : QTreeWidgetItem(type)
{
}

SHPListItem::SHPListItem(QTreeWidget* view, const QString& label, int type, CheckType checkType)
    : QTreeWidgetItem(view, QStringList(label), type)
    , m_checkType(checkType)
{
}

SHPListItem::SHPListItem(QTreeWidgetItem* parent, const QString& label, int type, CheckType checkType)
    : QTreeWidgetItem(parent, QStringList(label), type)
    , m_checkType(checkType)
{
}

SHPListView* SHPListItem::listView() const
{
    return qobject_cast<SHPListView*>(treeWidget());
}

void SHPListItem::showState()
{
    // Writes through the base class, because this class's own setData would treat the value as a
    // click. State's numbers serve directly as Qt's check states (0 unchecked, 1 partly, 2
    // checked), here and in setData, so the enum's values must keep matching. An invalid QVariant
    // under the role takes the box away altogether.
    if (m_checkable) {
        setFlags(flags() | Qt::ItemIsUserCheckable);
        QTreeWidgetItem::setData(0, Qt::CheckStateRole, int(m_state));
    } else {
        setFlags(flags() & ~Qt::ItemIsUserCheckable);
        if (QTreeWidgetItem::data(0, Qt::CheckStateRole).isValid())
            QTreeWidgetItem::setData(0, Qt::CheckStateRole, QVariant());
    }
}

void SHPListItem::setCheckItem(bool checkable, bool on)
{
    // The state is changed only for an item that gets a box. When checkable is false, the value of
    // on is ignored and the item keeps the state it had.
    m_checkable = checkable;
    showState();
    if (checkable)
        setOn(on);
}

void SHPListItem::setState(State state)
{
    // This early return ends the update loops between parents and children. It also means that
    // stateChange does not run when the state is already right, so code that depends on its
    // effect, such as the visibility of a new object, has to set that itself, as addObjectItem
    // does.
    if (state == m_state)
        return;
    // A radio button switched on switches its fellow radio buttons off.
    if (state == On && m_checkType == RadioButton && parent()) {
        QTreeWidgetItem* group = parent();
        for (int i = 0; i < group->childCount(); ++i) {
            auto* other = dynamic_cast<SHPListItem*>(group->child(i));
            if (!other || other == this || other->m_checkType != RadioButton || other->m_state == Off)
                continue;
            // The fellow goes off without telling the group. This button is not On yet at that
            // moment, so the group would find all its children Off and pass through Off itself,
            // hiding its objects. The group learns the result once, through this button's own
            // stateChange below.
            const bool updates = other->m_updatesParent;
            other->m_updatesParent = false;
            other->setState(Off);
            other->m_updatesParent = updates;
        }
    }
    // The new value has to be stored before stateChange runs: the overrides read state(), and the
    // parent counts its children's states from there.
    m_state = state;
    showState();
    stateChange(state == On);
}

void SHPListItem::stateChange(bool) { }

void SHPListItem::setData(int column, int role, const QVariant& value)
{
    // Other roles and columns go straight to the toolkit. A check state is not stored as given but
    // turned into setState, so a click has the same effect on objects, children and parent as a
    // call from code.
    if (role != Qt::CheckStateRole || column != 0) {
        QTreeWidgetItem::setData(column, role, value);
        return;
    }
    // The user's click on the box (or a caller going through the model).
    if (!m_checkable)
        return;
    // Numbers outside the range are pulled to its ends, so 5 is read as 2 (On), and a value that
    // is no number is read as 0 (Off).
    State state = State(std::clamp(value.toInt(), 0, 2));
    // A radio button goes off only when another one goes on.
    if (m_checkType == RadioButton && m_state == On && state != On)
        state = On;
    // A refused click, such as one on the radio button that is already on, ends here: the box is
    // written again from m_state, and neither listeners nor a redraw are set off.
    if (state == m_state) {
        showState();
        return;
    }
    setState(state);
    // A redraw is requested here for the user's click. setState itself asks for none, so code that
    // switches items calls triggerUpdate once when it is done, as setItemsOn does.
    if (SHPListView* view = listView())
        view->triggerUpdate();
}

void SHPListItem::setSortCharacterMap(std::vector<std::pair<QChar, QChar>> map)
{
    sortCharacterMap() = std::move(map);
}

void SHPListItem::appendSortCharacter(QChar from, QChar to)
{
    sortCharacterMap().emplace_back(from, to);
}

const std::vector<std::pair<QChar, QChar>>& SHPListItem::sortCharacters()
{
    return sortCharacterMap();
}

QString SHPListItem::key(int column) const
{
    QString text = this->text(column);
    // The pairs are applied one after the other to the whole text, so a later pair also changes
    // what an earlier one produced: with a to b followed by b to c, an "a" ends as "c". The order
    // of the pairs therefore matters.
    for (const auto& [from, to] : sortCharacterMap())
        text.replace(from, to, Qt::CaseSensitive);
    return text;
}

namespace {

// Whether the item is the group of the user's own tours.
bool isGpxGroupItem(const QTreeWidgetItem& item)
{
    auto* group = dynamic_cast<const SHPGroupItem*>(&item);
    return group && group->key(0) == gpxTreeEntry();
}

} // namespace

int SHPListItem::compare(const QTreeWidgetItem& other, int column) const
{
    // The group of the user's own tours stays after its siblings, whichever
    // of the two items is asked: the toolkit asks the item already in the
    // tree when it inserts one, and a rule that only the group knows would
    // put it elsewhere after each insertion than after a full sort.
    if (column == 0) {
        const bool mine = isGpxGroupItem(*this);
        const bool theirs = isGpxGroupItem(other);
        if (mine && theirs)
            return 0;
        if (mine)
            return 1;
        if (theirs)
            return -1;
    }
    auto* item = dynamic_cast<const SHPListItem*>(&other);
    // A position of 0 or more is a fixed place, and a negative one means none. Fixed items come
    // first in rising order and the rest follow by key: positions 5, -1 and 2 sort as 2, 5, -1.
    // Equal positions give 0 without a look at the texts.
    const int position = item ? item->m_sortPosition : -1;
    if (m_sortPosition >= 0) {
        if (position < 0 || position > m_sortPosition)
            return -1;
        return position == m_sortPosition ? 0 : 1;
    }
    if (position >= 0)
        return 1;
    const QString mine = key(column);
    const QString theirs = item ? item->key(column) : other.text(column);
    const int result = QString::compare(mine, theirs, Qt::CaseSensitive);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

bool SHPListItem::operator<(const QTreeWidgetItem& other) const
{
    // An item that is in no tree yet has no sort column to ask for and is compared by column 0.
    const QTreeWidget* view = treeWidget();
    return compare(other, view ? view->sortColumn() : 0) < 0;
}

SHPObjectItem::SHPObjectItem(QTreeWidget* view, const QString& label, SHPObject* object, CheckType checkType)
    : SHPListItem(view, label, ObjectType, checkType)
    , m_object(object)
{
}

SHPObjectItem::SHPObjectItem(QTreeWidgetItem* parent, const QString& label, SHPObject* object, CheckType checkType)
    : SHPListItem(parent, label, ObjectType, checkType)
    , m_object(object)
{
}

std::string SHPObjectItem::iconName() const
{
    SHPObjectDataPort* port = m_object ? m_object->dataPort() : nullptr;
    return port ? port->getItemIcon() : std::string();
}

void SHPObjectItem::stateChange(bool on)
{
    // The object is switched before the view passes it on to listeners and before the parent
    // counts its children, so both find it in its new state. Since only a full On sets the flag
    // on, an entry in NoChange hides its object.
    if (m_object)
        m_object->setVisible(on);
    if (SHPListView* view = listView())
        view->itemDisplayable(this);
    notifyParent(this);
}

SHPGroupItem::SHPGroupItem(QTreeWidget* view, const QString& label, CheckType checkType, bool representsObject)
    : SHPListItem(view, label, representsObject ? ObjectGroupType : GroupType, checkType)
{
    setCheckItem(true, false);
}

SHPGroupItem::SHPGroupItem(QTreeWidgetItem* parent, const QString& label, CheckType checkType, bool representsObject)
    : SHPListItem(parent, label, representsObject ? ObjectGroupType : GroupType, checkType)
{
    setCheckItem(true, false);
    setFlags(flags() | Qt::ItemIsDropEnabled);
}

namespace {

SHPObject* firstActiveBelow(const QTreeWidgetItem* item)
{
    // Searches depth first: a child's own object is tested before anything below it, so the result
    // is the first active object in tree order. Activity is what the data port reports, not the
    // state of the entry's box. Null when nothing below is active.
    for (int i = 0; i < item->childCount(); ++i) {
        const QTreeWidgetItem* child = item->child(i);
        if (auto* objectItem = dynamic_cast<const SHPObjectItem*>(child)) {
            SHPObject* object = objectItem->object();
            if (object && object->dataPort() && object->dataPort()->isActive())
                return object;
        }
        if (SHPObject* below = firstActiveBelow(child))
            return below;
    }
    return nullptr;
}

} // namespace

SHPObject* SHPGroupItem::firstActiveObject() const
{
    return firstActiveBelow(this);
}

void SHPGroupItem::removeObject(SHPObject* object)
{
    const auto it = std::find(m_objects.begin(), m_objects.end(), object);
    if (it == m_objects.end()) {
        logging::warning(logging::Verbose) << "Tried to remove an object which is not contained in the group item.";
        return;
    }
    m_objects.erase(it);
}

SHPObject* SHPGroupItem::mainObject() const
{
    // The first object whose data port calls itself the main one stands for the group;
    // findObjectListItem uses it to find a group that represents an object. Without such an object
    // the result is null, even when the group holds others.
    for (SHPObject* object : m_objects)
        if (object && object->dataPort() && object->dataPort()->isMainObject())
            return object;
    return nullptr;
}

SHPShapefileItem* SHPGroupItem::shapefileItem() const
{
    // Climbs to the nearest file item. Null for groups that hang at the top level of the tree,
    // which is where placeShapefile puts them, as its group paths start without a parent.
    for (QTreeWidgetItem* at = parent(); at; at = at->parent())
        if (at->type() == ShapefileType)
            return dynamic_cast<SHPShapefileItem*>(at);
    return nullptr;
}

int SHPGroupItem::compare(const QTreeWidgetItem& other, int column) const
{
    // The group of the user's own tours stays last (SHPListItem::compare
    // holds the rule for every item).
    return SHPListItem::compare(other, column);
}

void SHPGroupItem::stateChange(bool on)
{
    // A full On or Off goes to the objects the group stands for and, unless the change came from
    // the children, to everything below. NoChange means that some children are on: the group's own
    // objects are then shown and the children left alone. Parent and view hear of it last, when
    // objects and children are settled.
    const State s = state();
    if (s != NoChange) {
        for (SHPObject* object : m_objects)
            if (object)
                object->setVisible(on);
        if (m_updatesChildren) {
            // With children Off, On, Off the second one stays on; with all three Off the first is
            // chosen. The children do not report back, so the group keeps its On, although one
            // button out of three would otherwise turn it into NoChange.
            if (on && checkType() == RadioButtonController) {
                // One radio button on: the one that is on, else the first.
                SHPListItem* chosen = nullptr;
                for (int i = 0; i < childCount() && !chosen; ++i)
                    if (auto* c = dynamic_cast<SHPListItem*>(child(i)); c && c->state() == On)
                        chosen = c;
                for (int i = 0; i < childCount() && !chosen; ++i)
                    chosen = dynamic_cast<SHPListItem*>(child(i));
                for (int i = 0; i < childCount(); ++i) {
                    auto* c = dynamic_cast<SHPListItem*>(child(i));
                    if (!c)
                        continue;
                    const bool updates = c->updatesParent();
                    c->setUpdatesParent(false);
                    c->setOn(c == chosen);
                    c->setUpdatesParent(updates);
                }
            } else {
                switchDescendants(this, on);
            }
        }
    } else {
        for (SHPObject* object : m_objects)
            if (object)
                object->setVisible(true);
    }
    notifyParent(this);
    // On or partly on: the objects it stands for are wanted.
    if (s == NoChange || on)
        if (SHPListView* view = listView())
            view->groupDisplayable(this);
}

SHPShapefileItem::SHPShapefileItem(QTreeWidget* view, const QString& label, SHPShapefile* shapefile, bool owned)
    : SHPListItem(view, label, ShapefileType)
    , m_shapefile(shapefile)
    , m_owned(owned ? shapefile : nullptr)
{
    // On from the start, without a box of its own.
    setState(On);
}

SHPShapefileItem::~SHPShapefileItem()
{
    // The object entries point into the shapefile: they go first.
    qDeleteAll(takeChildren());
}

void SHPShapefileItem::stateChange(bool on)
{
    // NoChange keeps the file visible, because some of its objects are on; a full Off hides it as
    // a whole. No parent is notified, as file items are made at the top level of the tree.
    const State s = state();
    if (m_shapefile)
        m_shapefile->setVisible(s != Off);
    if (m_updatesChildren && s != NoChange)
        switchDescendants(this, on);
}

// ---- the list ----

SHPListView::SHPListView(QWidget* parent)
    : SHPListView(nullptr, parent)
{
}

SHPListView::SHPListView(SHPShapefileRenderer* renderer, QWidget* parent)
    : QTreeWidget(parent)
    , m_menuCreator(new ContextMenuCreator(this))
    , m_renderer(renderer)
    , m_tocShapefile(std::make_unique<shptoc::TocShapefile>())
    , m_toc(std::make_unique<shptoc::TocFile>())
    , m_localLoader(std::make_unique<shptoc::LocalShapeDataLoader>())
{
    // The renderer may be null. The tree then still opens and lists files, but keeps them in
    // m_ownedFiles itself instead of leaving them to the renderer.
    init();
}

void SHPListView::init()
{
    // Runs once, from the constructor. The icon cache, the item mapping and the editing actions
    // are made near the end, while applyItemIcon and the handler for activated entries already
    // rely on them, so no entry may be added before this method has finished.
    setColumnCount(1);
    header()->hide();
    LanguageManagement::LanguageManager& languages = LanguageManagement::LanguageManager::instance();
    languages.languageAboutToChange.connect(this, &SHPListView::languageAboutToChange);
    languages.languageChanged.connect(this, &SHPListView::languageChanged);
    if (m_renderer) {
        // A value other than the four listed leaves the renderer's mode as it was, while a missing
        // key sets mode 1, the same as EXTRUDED. Case and surrounding blanks in the value do not
        // matter.
        if (ini_parameters::has(INIFile::instance(), renderModeKey)) {
            const QString mode = QString::fromStdString(renderModeKey.get()).trimmed().toUpper();
            if (mode == "EXTRUDED")
                m_renderer->setRenderMode(1);
            else if (mode == "STENCIL")
                m_renderer->setRenderMode(3);
            else if (mode == "TEXTURE")
                m_renderer->setRenderMode(2);
            else if (mode == "FULL3D")
                m_renderer->setRenderMode(5);
        } else {
            m_renderer->setRenderMode(1);
        }
    }
    setSortingEnabled(true);
    sortByColumn(0, Qt::AscendingOrder);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAcceptDrops(true);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // A double click, or Return on the current entry, runs the default
    // action of the item acting for it.
    connect(this, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item, int) {
        if (auto* listItem = dynamic_cast<SHPListItem*>(item))
            Q_EMIT execItemDefaultAction(m_itemMapping->map(listItem));
    });
    connect(this, &QTreeWidget::itemSelectionChanged, this, &SHPListView::setSelectedObjects);
    // Entries coming and going, however they do (made, deleted, taken out,
    // the tree cleared), for the place search.
    connect(model(), &QAbstractItemModel::rowsInserted, this,
        [this](const QModelIndex& parent, int first, int last) { announceRows(parent, first, last, true); });
    // The signal before the removal is used, not the one after it, because the entries must still
    // exist while their subtree is walked and announced.
    connect(model(), &QAbstractItemModel::rowsAboutToBeRemoved, this,
        [this](const QModelIndex& parent, int first, int last) { announceRows(parent, first, last, false); });
    // Clearing the tree resets the model without reporting removed rows. Without this handler
    // listeners would keep pointers to entries that are gone.
    connect(model(), &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        for (int i = 0; i < topLevelItemCount(); ++i)
            announceSubtree(topLevelItem(i), false);
    });
    // Opening a group refreshes its objects.
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* group) {
        for (int i = 0; i < group->childCount(); ++i)
            if (auto* item = dynamic_cast<SHPObjectItem*>(group->child(i)))
                itemDisplayable(item);
    });
    setIconRescaleFactor(keys::iconRescaleFactor.get());
    setIconSnapDistance(configuredIconSnapDistance());
    SHPSelectionEventDispatcher::instance().addListener(this, false);
    qRegisterMetaType<shptoc::ShapeIdType>("shptoc::ShapeIdType");
    m_tocShapefile->setShapefileRenderer(m_renderer);
    // The map server's lost answers are asked for again every 5 s; the
    // local records come one per tick of the other timer.
    m_retryTimer = new QTimer(this);
    m_retryTimer->setInterval(5000);
    connect(m_retryTimer, &QTimer::timeout, this, &SHPListView::retryMissingShapes);
    m_retryTimer->start();
    m_tocLoadTimer = new QTimer(this);
    m_tocLoadTimer->setSingleShot(true);
    connect(m_tocLoadTimer, &QTimer::timeout, this, &SHPListView::shapefileTocTimer);
    // The parse throws before anything is assigned, so a malformed setting is logged, the index
    // stays as it was and the tree still comes up.
    try {
        m_tocShapeIndex = zvm::parseReverseLiftIds();
    } catch (const std::exception& e) {
        logging::error() << "ZVM/REVERSE_LIFT_ID ignored: " << e.what();
    }

    // The pages of the configured groups.
    const INIFile& ini = INIFile::instance();
    const std::vector<std::string> names = ini.getList(keys::shapeItemIconName);
    const std::vector<std::string> pages = ini.getList(keys::shapeItemIconHtmlPage);
    const std::vector<std::string> alternatives = ini.getList(keys::shapeItemIconHtmlPageAlt);
    const std::vector<std::string> targets = ini.getList(keys::shapeItemIconHtmlTarget);
    // The lists are matched by index with the names but may be shorter; a place beyond the end
    // counts as an empty string.
    auto at = [](const std::vector<std::string>& list, std::size_t i) { return i < list.size() ? list[i] : std::string(); };
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string target = at(targets, i);
        // An empty or missing target counts as left. Left passes the page first and the
        // alternative second; any other target swaps the two. A name that is configured twice
        // keeps its last entry.
        const bool left = target.empty() || target == "LeftHtmlWidget";
        m_groupObjects[QStringLiteral("/") + QString::fromStdString(names[i])] = left
            ? SHPGroupObject(at(pages, i), at(alternatives, i))
            : SHPGroupObject(at(alternatives, i), at(pages, i));
    }
    const auto gpx = m_groupObjects.find(QStringLiteral("/") + gpxTreeEntry());
    // This pointer leads into m_groupObjects, and groupObjectOf hands out others like it, so
    // entries must not be removed from the map while the tree is in use.
    m_gpxGroupObject = gpx == m_groupObjects.end() ? nullptr : &gpx->second;
    switchFieldMapping();
    m_iconCache = std::make_unique<SHPItemIconCache>();
    m_defaultIconProvider = std::make_unique<SHPDefaultListViewItemIconProvider>();
    m_iconProviders.push_back(m_defaultIconProvider.get());
    m_itemMapping = std::make_unique<SHPListItemMapping>(this);
    m_itemMapping->load();
    m_itemActions = std::make_unique<SHPListItemActions>(this);
    // Every item menu is a "shapeItemMenu"; its kind is a property.
    auto makeMenu = [this](const char* kind) {
        auto* menu = new QMenu(this);
        menu->setObjectName(QStringLiteral("shapeItemMenu"));
        menu->setProperty("itemKind", QString::fromLatin1(kind));
        return menu;
    };
    m_shapefileMenu = makeMenu("shapefile");
    m_objectMenu = makeMenu("object");
    m_groupMenu = makeMenu("group");
    m_noItemMenu = makeMenu("none");
    if (keys::shapeListViewSpecialStyle.get())
        SHPListViewStyle::install(
            this, SHPListViewStyle::parseColor(QString::fromStdString(keys::shapeListViewSpecialStyleButtonColor.get())));
    reloadRadioButtonGroups();
}

SHPShapefile* SHPListView::shapefile() const
{
    // The scratch file is made at the first request, so even a const call, scratchPath() included,
    // can put files on the disk. The result is not null: when no file can be made, an empty
    // shapefile in memory takes its place.
    if (!m_shapefile)
        const_cast<SHPListView*>(this)->createScratchShapefile();
    return m_shapefile.get();
}

const QString& SHPListView::scratchPath() const
{
    shapefile();
    return m_scratchPath;
}

void SHPListView::createScratchShapefile()
{
    // ~tmp_P_N.shp inside the temporary folder, P the process, N the first
    // free number: two programs starting at once never pick the same file.
    const QString folder = QDir::tempPath();
    const qint64 process = QCoreApplication::applicationPid();
    QString path;
    for (int n = 0;; ++n) {
        path = folder + QStringLiteral("/~tmp_%1_%2.shp").arg(process).arg(n);
        if (!QFileInfo::exists(path))
            break;
    }
    OGRSpatialReference wgs84;
    wgs84.SetWellKnownGeogCS("WGS84");
    // Fixes the order of coordinates to longitude, then latitude. From version 3 on, GDAL
    // otherwise follows the authority's definition, which puts latitude first for WGS84, and
    // points would come out with their axes swapped.
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    // Owned by the tree (not by the renderer, which may go first).
    SHPShapefile* file = shp::createShapefile(path.toLocal8Bit().constData(), &wgs84, 0, false, nullptr);
    if (file && file->layer()) {
        OGRFieldDefn colour("COLOR", OFTString);
        colour.SetWidth(10);
        OGRFieldDefn width("LINE_WIDTH", OFTReal);
        file->layer()->CreateField(&colour);
        file->layer()->CreateField(&width);
        m_scratchPath = path;
        m_shapefile.reset(file);
        return;
    }
    // Reached when there is no file or one without a layer; deleting null does nothing.
    // m_scratchPath stays empty on this way, which tells the destructor that there is nothing to
    // remove from the disk.
    delete file;
    logging::warning(logging::Normal) << "scratch shapefile " << path.toStdString()
                                      << " could not be made; kept in memory";
    m_shapefile = std::make_unique<SHPShapefile>();
}

SHPListView::~SHPListView()
{
    // The order matters. Dispatcher and language signals are cut first, so they no longer call
    // into a tree that is being taken down. clear() runs while the model is still connected, so
    // listeners hear of each entry leaving. The scratch shapefile is closed before its files are
    // deleted, and the owned files go last, after the entries that point to their objects.
    m_iconProviders.clear();
    SHPSelectionEventDispatcher::instance().removeListener(this);
    LanguageManagement::LanguageManager& languages = LanguageManagement::LanguageManager::instance();
    languages.languageAboutToChange.disconnect(this, &SHPListView::languageAboutToChange);
    languages.languageChanged.disconnect(this, &SHPListView::languageChanged);
    // Entries of the files' objects go before the files.
    clear();
    disconnect(model(), nullptr, this, nullptr);
    m_shapefile.reset();
    if (!m_scratchPath.isEmpty())
        deleteShapefile(m_scratchPath.toLocal8Bit().constData());
    m_ownedFiles.clear();
}

std::vector<ContextMenuEntry> SHPListView::itemActions(SHPListItem* item)
{
    std::vector<ContextMenuEntry*> entries;
    m_menuCreator->prepareMenu(item, &entries);
    // Listeners receive the creator while the menu is being prepared and can add entries of their
    // own, so the copying waits until the signal has returned. The copies are needed because the
    // creator is reset before this method returns.
    Q_EMIT initItemPopupMenu(item, m_menuCreator);
    std::vector<ContextMenuEntry> copies;
    for (const ContextMenuEntry* entry : entries)
        if (!entry->action || !entry->action->isSeparator())
            copies.push_back(*entry);
    // The separators go with the menu.
    m_menuCreator->prepareMenu(nullptr, nullptr);
    return copies;
}

SHPObject* SHPListView::currentObject()
{
    auto* item = dynamic_cast<SHPObjectItem*>(currentItem());
    return item ? item->object() : nullptr;
}

SHPObject* SHPListView::firstActiveObject()
{
    // A current object entry is returned whether its object is active or not; activity decides
    // only when the current entry is a group and the search goes below it.
    if (SHPObject* object = currentObject())
        return object;
    auto* group = dynamic_cast<SHPGroupItem*>(currentItem());
    return group ? group->firstActiveObject() : nullptr;
}

QString SHPListView::currentItemName() const
{
    // The result is the full path, such as /Karten/Touren, not just the entry's text. It is empty
    // when nothing is selected or when the first selected item in tree order is not an object
    // entry.
    const std::vector<SHPListItem*> selected = selectedListItems();
    if (selected.empty() || selected.front()->type() != SHPListItem::ObjectType)
        return QString();
    return listItemPath(selected.front());
}

std::vector<SHPListItem*> SHPListView::selectedListItems() const
{
    std::vector<SHPListItem*> items;
    for (QTreeWidgetItemIterator it(const_cast<SHPListView*>(this), QTreeWidgetItemIterator::Selected); *it; ++it)
        if (auto* item = dynamic_cast<SHPListItem*>(*it))
            items.push_back(item);
    return items;
}

SHPListItem* SHPListView::findObjectListItem(const SHPObject* object) const
{
    if (!object)
        return nullptr;
    for (QTreeWidgetItemIterator it(const_cast<SHPListView*>(this)); *it; ++it) {
        if (auto* item = dynamic_cast<SHPObjectItem*>(*it); item && item->object() == object)
            return item;
        // A group made to represent an object is found through its main object, which
        // findObjectItem does not do. Other objects the group holds are not found here, so the
        // result is null for them.
        if (auto* group = dynamic_cast<SHPGroupItem*>(*it); group && group->representsObject()
            && group->mainObject() == object)
            return group;
    }
    return nullptr;
}

SHPObjectItem* SHPListView::findObjectItem(const SHPObject* object) const
{
    for (QTreeWidgetItemIterator it(const_cast<SHPListView*>(this)); *it; ++it)
        if (auto* item = dynamic_cast<SHPObjectItem*>(*it))
            if (item->object() == object)
                return item;
    return nullptr;
}

SHPShapefileItem* SHPListView::findShapefileItem(std::int32_t fileId) const
{
    for (QTreeWidgetItemIterator it(const_cast<SHPListView*>(this)); *it; ++it)
        if (auto* item = dynamic_cast<SHPShapefileItem*>(*it); item && item->shapefile()
            && item->shapefile()->fileId() == fileId)
            return item;
    return nullptr;
}

QTreeWidgetItem* SHPListView::findChild(QTreeWidgetItem* parent, const QString& name) const
{
    // A null parent stands for the top level. The first child with the text is taken whatever its
    // type, so an object entry can hide a group of the same name; findGroupChild looks at groups
    // alone.
    const QTreeWidgetItem* level = parent ? parent : invisibleRootItem();
    for (int i = 0; i < level->childCount(); ++i)
        if (level->child(i)->text(0) == name)
            return level->child(i);
    return nullptr;
}

SHPGroupItem* SHPListView::findGroupChild(QTreeWidgetItem* parent, const QString& name) const
{
    const QTreeWidgetItem* level = parent ? parent : invisibleRootItem();
    for (int i = 0; i < level->childCount(); ++i) {
        QTreeWidgetItem* child = level->child(i);
        if ((child->type() == SHPListItem::GroupType || child->type() == SHPListItem::ObjectGroupType)
            && child->text(0) == name)
            return dynamic_cast<SHPGroupItem*>(child);
    }
    return nullptr;
}

QString SHPListView::itemPath(const QTreeWidgetItem* item) const
{
    return listItemPath(item);
}

QTreeWidgetItem* SHPListView::findItemByPath(const QString& path) const
{
    return findListItem(this, path);
}

bool SHPListView::allItemsOn(const QStringList& paths) const
{
    // Paths that lead nowhere and items without a box do not count against the result, so an empty
    // list of paths gives true.
    for (const QString& path : paths) {
        auto* item = dynamic_cast<SHPListItem*>(findItemByPath(path));
        if (item && item->isCheckItem() && !item->isOn())
            return false;
    }
    return true;
}

void SHPListView::setItemsOn(const QStringList& paths, bool on)
{
    for (const QString& path : paths)
        if (auto* item = dynamic_cast<SHPListItem*>(findItemByPath(path)); item && item->isCheckItem())
            item->setOn(on);
    triggerUpdate();
}

void SHPListView::setTopLevelGroupsOn(bool on)
{
    // Touches plain groups at the top level; file items, object entries and groups that represent
    // objects keep their state. What lies below follows through each group's stateChange, and the
    // redraw is asked for once at the end.
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (auto* item = dynamic_cast<SHPListItem*>(topLevelItem(i)); item && item->type() == SHPListItem::GroupType)
            item->setOn(on);
    triggerUpdate();
}

void SHPListView::showItemLayer(QTreeWidgetItem* item)
{
    // Climbs from the item to the nearest layer, which is a file item or an object entry with a
    // box; the groups between are passed over and not switched. A layer that is already on is left
    // alone, and without any layer on the way nothing happens.
    for (QTreeWidgetItem* at = item; at; at = at->parent()) {
        auto* listItem = dynamic_cast<SHPListItem*>(at);
        if (!listItem)
            continue;
        const bool layer = listItem->type() == SHPListItem::ShapefileType
            || (listItem->type() == SHPListItem::ObjectType && listItem->isCheckItem());
        if (!layer)
            continue;
        if (listItem->isCheckItem() && !listItem->isOn())
            listItem->setOn(true);
        return;
    }
}

void SHPListView::triggerUpdate()
{
    viewport()->update();
    Q_EMIT needsUpdate();
    Q_EMIT updated();
}

SHPListItem* SHPListView::findItem(const QString& text) const
{
    if (text.isEmpty())
        return nullptr;
    // Every entry in list order, starting at the current one.
    std::vector<QTreeWidgetItem*> order;
    for (QTreeWidgetItemIterator it(const_cast<SHPListView*>(this)); *it; ++it)
        order.push_back(*it);
    std::size_t start = 0;
    for (std::size_t i = 0; i < order.size(); ++i)
        if (order[i] == currentItem())
            start = i;
    // With entries A, B, C, D and C current, the order becomes C, D, A, B. The current entry is
    // tested first, so repeating a search stays on a hit. Beginnings are tried over the whole list
    // before parts of words: a match at the start of B wins over one in the middle of D.
    std::rotate(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(start), order.end());
    for (QTreeWidgetItem* item : order)
        if (item->text(0).startsWith(text, Qt::CaseInsensitive))
            return dynamic_cast<SHPListItem*>(item);
    for (QTreeWidgetItem* item : order)
        if (item->text(0).contains(text, Qt::CaseInsensitive))
            return dynamic_cast<SHPListItem*>(item);
    return nullptr;
}

SHPShapefile* SHPListView::addShapefile(const std::string& path, std::string& error)
{
    return openShapefileFile(path, 0, false, 0, &error);
}

SHPShapefileItem* SHPListView::addOpenedShapefile(SHPShapefile* shapefile, const QString& label)
{
    return addOpenedShapefile(shapefile, label, false);
}

SHPShapefileItem* SHPListView::addOpenedShapefile(SHPShapefile* shapefile, const QString& label, bool owned)
{
    if (!shapefile)
        return nullptr;
    auto* layer = new SHPShapefileItem(this, label, shapefile, owned);
    layer->setCheckItem(true, true);
    // The objects go straight below the file item here; their own group paths are not used, unlike
    // in placeShapefile. The file is not entered in m_shapefiles either, so a language switch does
    // not take these entries out and make them again.
    for (SHPObject* object : shapefile->orderedObjects()) {
        SHPObjectDataPort* port = object->dataPort();
        QString label = port ? QString::fromStdWString(port->getName()) : QString();
        if (label.isEmpty())
            label = QString("#%1").arg(port ? port->getFeatureId() : long(object->getId()));
        new SHPObjectItem(layer, label, object);
    }
    return layer;
}

// ---- opening and placing ----

SHPShapefile* SHPListView::openShapefileFile(
    const std::string& path, int flag, bool enciphered, unsigned bboxDepth, std::string* error)
{
    (void)flag;
    // Texts in the encoding the file declares (its .cpg), Latin-1 without one.
    auto file = std::make_unique<SHPRenderableShapefile>(
        m_renderer, enciphered, false, SHPShapefile::DeclaredText);
    // Clears whatever error an earlier GDAL call left behind. The check below reads the last
    // error, and without the reset an old failure would make a sound file look damaged.
    CPLErrorReset();
    // A file that does not open unregisters itself again.
    const bool opened = file->open(path.c_str(), true, enciphered);
    // A file whose records do not all read (a cut attribute table) is
    // refused as a whole rather than shown with objects missing.
    const bool complete = opened && CPLGetLastErrorType() < CE_Failure
        && (!file->layer() || file->layer()->GetFeatureCount(TRUE) == GIntBig(file->objectCount()));
    // For example, a layer that counts 120 features but yielded 118 objects is refused. The file
    // is then still held by the local unique_ptr and is destroyed on return, before the tree has
    // made any entry for it.
    if (!opened || !complete) {
        // The driver's own reason, where it gave one (a damaged GPX file).
        const std::string detail = opened || CPLGetLastErrorType() < CE_Failure ? std::string() : CPLGetLastErrorMsg();
        const std::string reason = opened ? "shapefile " + path + " holds unreadable records"
                                          : "cannot open shapefile " + path + (detail.empty() ? "" : " (" + detail + ")");
        logging::error() << reason;
        if (error)
            *error = reason;
        return nullptr;
    }
    if (bboxDepth > 0)
        file->setBBoxTreeDepth(bboxDepth);
    SHPShapefile* shapefile = file.get();
    if (m_renderer)
        file.release(); // the renderer owns its registered files
    else
        m_ownedFiles.push_back(std::move(file));
    const std::vector<SHPObjectItem*> items = placeShapefile(shapefile, QString::fromStdString(path));
    // The entries are announced after placeShapefile has ended its fill, so listeners find the
    // parents' states settled and the order of the entries applied.
    for (SHPObjectItem* item : items)
        objectItemAdded.emit(item);
    return shapefile;
}

void SHPListView::addShapefileItem(SHPShapefile* shapefile, const QString& name)
{
    placeShapefile(shapefile, name);
}

std::vector<SHPObjectItem*> SHPListView::placeShapefile(SHPShapefile* shapefile, const QString& name)
{
    std::vector<SHPObjectItem*> items;
    if (!shapefile)
        return items;
    // The fill covers all objects of the file: group lookups are cached and each parent is counted
    // once at the end. Called inside another fill, as after a language switch, this one nests and
    // the settling is left to the outermost.
    beginFill();
    if (groupByShapefilesKey.get() && !findShapefileItem(shapefile->fileId())) {
        QString text = name;
        if (text.isEmpty() && shapefile->dataSource())
            text = QString::fromUtf8(shapefile->dataSource()->GetDescription());
        // "/daten/wege.alt.shp" becomes "wege.alt": the folder goes up to the last slash and the
        // extension from the last dot. Without a name the data source's description is used
        // instead.
        text = text.mid(text.lastIndexOf('/') + 1);
        const int dot = text.lastIndexOf('.');
        if (dot >= 0)
            text = text.left(dot);
        new SHPShapefileItem(this, text, shapefile, false);
    }
    for (SHPObject* object : shapefile->orderedObjects()) {
        SHPObjectDataPort* port = object->dataPort();
        // Saved states are found by the object's address, so they serve entries that are made anew
        // for objects which stayed alive. A newly opened file has none, and its entries follow the
        // objects' own active flags.
        const auto saved = m_savedStates.find(object);
        const ItemState* restore = saved == m_savedStates.end() ? nullptr : &saved->second;
        // Null comes back for an object that its group stands for. Such objects are missing from
        // the returned list and are therefore not announced as new entries.
        if (SHPObjectItem* item = addObjectItem(object, port ? port->getGroups() : std::vector<std::wstring>(), nullptr, restore))
            items.push_back(item);
    }
    endFill();
    applyUserDefinedOrder();
    // Files in this set are taken apart and placed again by a language switch. Placing a file a
    // second time does no harm, since a set holds it once.
    m_shapefiles.insert(shapefile);
    triggerUpdate();
    return items;
}

void SHPListView::refillShapefileItem(
    SHPShapefile* shapefile, const QStringList& fields, const std::vector<double>& thresholds)
{
    if (!shapefile)
        return;
    beginFill();
    for (SHPObject* object : shapefile->orderedObjects()) {
        ItemState state;
        removeObjectItem(object, &state);
        if (!m_savedStates.count(object))
            m_savedStates[object] = state;
    }
    // The fill has to end before groups are pruned: endFill visits the parents noted during the
    // removal, and a group deleted before that would leave a dangling pointer among them.
    endFill();
    pruneEmptyGroups(false);
    std::vector<SHPObjectItem*> items;
    if (fields.isEmpty()) {
        // No fields means going back to the plain order: the grouping is forgotten and the normal
        // placing picks up the states saved above.
        m_groupings.erase(shapefile);
        items = placeShapefile(shapefile, QString());
    } else {
        m_groupings[shapefile] = { fields, thresholds };
        QTreeWidgetItem* parent = findShapefileItem(shapefile->fileId());
        const QByteArray field = fields.front().toUtf8();
        beginFill();
        for (SHPObject* object : shapefile->orderedObjects()) {
            SHPObjectDataPort* port = object->dataPort();
            auto* persistent = dynamic_cast<SHPObjectPersistentDataPort*>(port);
            // The value is read from the feature of a persistent data port. Objects with another
            // kind of port have no field to read and end up in the "-" group, like those whose
            // field is missing, unset or null.
            OGRFeature* feature = persistent ? persistent->feature() : nullptr;
            const int index = feature ? feature->GetFieldIndex(field.constData()) : -1;
            QString piece;
            if (index < 0 || !feature->IsFieldSetAndNotNull(index))
                piece = QStringLiteral("-");
            else if (thresholds.empty())
                piece = QString::fromUtf8(feature->GetFieldAsString(index)).trimmed();
            else {
                // Just the first field and the first threshold decide the group. With a threshold
                // of 30, a value of 12.5 goes to "< 30" and 30 itself to ">= 30".
                const double t = thresholds.front();
                piece = (feature->GetFieldAsDouble(index) < t ? QStringLiteral("< ") : QStringLiteral(">= "))
                    + QString::number(t);
            }
            if (piece.isEmpty())
                piece = QStringLiteral("-");
            std::vector<std::wstring> path = port ? port->getGroups() : std::vector<std::wstring>();
            // The field's value is added as the innermost group, below the groups the object has
            // anyway. An object in /Wege with the value "Asphalt" thus lands in Wege/Asphalt below
            // the file item, or below the top level when the file has no item.
            path.push_back(piece.toStdWString());
            bool noEntry = false;
            QTreeWidgetItem* group = ensureGroupPath(path, parent, noEntry);
            const auto saved = m_savedStates.find(object);
            QString name = port ? QString::fromStdWString(port->getName()) : QString();
            if (name.isEmpty())
                name = QString("#%1").arg(port ? port->getFeatureId() : long(object->getId()));
            if (noEntry) {
                if (auto* holder = dynamic_cast<SHPGroupItem*>(group))
                    holder->addObject(object);
                continue;
            }
            SHPObjectItem* item = createObjectItem(group, name, object);
            item->setCheckItem(port ? port->isActive() : true, false);
            item->setOn(saved == m_savedStates.end() ? object->isActive() : saved->second.on);
            object->setVisible(item->isOn());
            items.push_back(item);
        }
        endFill();
        m_shapefiles.insert(shapefile);
    }
    // The keys are addresses of objects, so the states are dropped as soon as they are used; a
    // later object at the same address would otherwise inherit a foreign state.
    m_savedStates.clear();
    for (SHPObjectItem* item : items)
        objectItemAdded.emit(item);
    triggerUpdate();
}

QStringList SHPListView::groupingFields(const SHPShapefile* shapefile) const
{
    const auto found = m_groupings.find(shapefile);
    return found == m_groupings.end() ? QStringList() : found->second.first;
}

void SHPListView::removeShapefileItem(SHPShapefile* shapefile)
{
    if (!shapefile)
        return;
    // Deleting the item takes the object entries below it along through its destructor. A file
    // without an item gives null, and the delete then does nothing.
    delete findShapefileItem(shapefile->fileId());
    triggerUpdate();
}

const std::vector<std::wstring>& SHPListView::noEntryList()
{
    // Read once per fill, else each time.
    if (!m_noEntryRead || !isFilling()) {
        m_noEntry.clear();
        for (const std::string& text : INIFile::instance().getList(keys::noEntry))
            m_noEntry.push_back(QString::fromStdString(text).toStdWString());
        m_noEntryRead = isFilling();
    }
    return m_noEntry;
}

QTreeWidgetItem* SHPListView::ensureGroupPath(
    const std::vector<std::wstring>& pieces, QTreeWidgetItem* parent, bool& noEntry)
{
    const std::vector<std::wstring>& listed = noEntryList();
    auto isListed = [&listed](const std::wstring& text) {
        return std::find(listed.begin(), listed.end(), text) != listed.end();
    };
    // The flag is set when a single piece is listed or when the whole path is, written without its
    // leading slash: both "Touren" and "Karten/Touren" cover /Karten/Touren. Groups are still made
    // down to the end of the path, because the last one then stands for the object.
    noEntry = false;
    QTreeWidgetItem* current = parent;
    for (const std::wstring& piece : pieces) {
        if (!noEntry && isListed(piece))
            noEntry = true;
        const QString name = QString::fromStdWString(piece);
        QTreeWidgetItem* next = nullptr;
        // The key is the parent's address and the name, which saves a walk over the children for
        // each object. Cached pointers are used during a fill only, and endFill clears them, since
        // groups can be deleted afterwards.
        const auto cached = m_groupCache.find({ current, name });
        if (isFilling() && cached != m_groupCache.end())
            next = cached->second;
        else
            next = findChild(current, name);
        if (!next) {
            SHPGroupItem* group = createGroupItem(current, name);
            group->setOn(false);
            next = group;
        }
        if (isFilling())
            m_groupCache[{ current, name }] = next;
        current = next;
    }
    if (!noEntry && current && isListed(listItemPath(current).mid(1).toStdWString()))
        noEntry = true;
    return current;
}

QTreeWidgetItem* SHPListView::findGroupForPath(const std::vector<std::wstring>& pieces, bool& noEntry)
{
    const std::vector<std::wstring>& listed = noEntryList();
    auto isListed = [&listed](const std::wstring& text) {
        return std::find(listed.begin(), listed.end(), text) != listed.end();
    };
    // Follows the same rules as ensureGroupPath but makes nothing: the first missing piece ends
    // the search with null. An empty path gives null as well, so a caller has to tell "no such
    // group" from "top level" by looking at the path, as removeObjectItem does.
    noEntry = false;
    QTreeWidgetItem* current = nullptr;
    for (const std::wstring& piece : pieces) {
        if (!noEntry && isListed(piece))
            noEntry = true;
        current = findChild(current, QString::fromStdWString(piece));
        if (!current)
            return nullptr;
    }
    if (!noEntry && current && isListed(listItemPath(current).mid(1).toStdWString()))
        noEntry = true;
    return current;
}

SHPGroupItem* SHPListView::createGroupItem(QTreeWidgetItem* parent, const QString& name)
{
    // The path is put together by hand because the check type goes into the constructor, when
    // there is no item yet to ask for its path.
    const QString path = (parent ? listItemPath(parent) : QString()) + "/" + name;
    const SHPListItem::CheckType type
        = isRadioButtonGroup(path) ? SHPListItem::RadioButtonController : SHPListItem::CheckBox;
    SHPGroupItem* item = parent ? new SHPGroupItem(parent, name, type) : new SHPGroupItem(this, name, type);
    applyItemIcon(item);
    return item;
}

SHPObjectItem* SHPListView::createObjectItem(QTreeWidgetItem* parent, const QString& name, SHPObject* object)
{
    SHPObjectItem* item = nullptr;
    if (!parent) {
        item = new SHPObjectItem(this, name, object);
    } else {
        // Objects directly below a path configured as a radio group become radio buttons and the
        // group their controller. Groups inside such a group do not become buttons, as
        // createGroupItem chooses only between controller and check box.
        const SHPListItem::CheckType type
            = isRadioButtonGroup(listItemPath(parent)) ? SHPListItem::RadioButton : SHPListItem::CheckBox;
        item = new SHPObjectItem(parent, name, object, type);
    }
    applyItemIcon(item);
    return item;
}

SHPObjectItem* SHPListView::addObjectItem(
    SHPObject* object, const std::vector<std::wstring>& groupPath, SHPGroupItem** groupItem, const ItemState* restore)
{
    if (groupItem)
        *groupItem = nullptr;
    if (!object)
        return nullptr;
    bool noEntry = false;
    QTreeWidgetItem* group = ensureGroupPath(groupPath, nullptr, noEntry);
    if (groupItem)
        *groupItem = dynamic_cast<SHPGroupItem*>(group);
    SHPObjectDataPort* port = object->dataPort();
    applyIconScale(object);
    if (auto* counted = dynamic_cast<SHPObjectDefaultDataPort*>(port)) {
        counted->notifyChanged(0);
        counted->notifyChanged(1);
    }
    if (noEntry) {
        // The group stands for the object; it shows when the group does.
        auto* holder = dynamic_cast<SHPGroupItem*>(group);
        // ensureGroupPath finds existing entries by name alone, so the path may end at an item
        // that is no group, or at none when it is empty. Nothing can stand for the object then.
        if (!holder)
            return nullptr;
        // The object gets no box of its own, so a saved state goes to its active flag instead. It
        // is shown when the group is On or partly on. The caller sees null, but can reach the
        // group through groupItem.
        holder->addObject(object);
        if (restore)
            object->setActive(restore->on);
        object->setVisible(holder->state() != SHPListItem::Off);
        return nullptr;
    }
    QString name = port ? QString::fromStdWString(port->getName()) : QString();
    if (name.isEmpty())
        name = QString("#%1").arg(port ? port->getFeatureId() : long(object->getId()));
    SHPObjectItem* item = createObjectItem(group, name, object);
    // The state is settled in steps, the last one winning: the box starts Off, the object's own
    // active flag follows, and a saved state overrides both. The data port decides whether the
    // entry has a box.
    item->setCheckItem(port ? port->isActive() : true, false);
    item->setOn(object->isActive());
    if (restore) {
        // A saved open state opens the group but does not close one that is open already, so an
        // entry restored with "closed" cannot undo what another entry of the same group has just
        // restored.
        if (group)
            group->setExpanded(restore->open || group->isExpanded());
        item->setOn(restore->on);
    }
    // An item that stayed off never ran its state change.
    object->setVisible(item->isOn());
    return item;
}

void SHPListView::removeObjectItem(SHPObject* object, ItemState* state)
{
    if (!object)
        return;
    // The entry is looked for where the data port places the object now. Call this while the port
    // still gives the groups the entry was made under; after a change of those names it would not
    // be found, and state would stay untouched.
    SHPObjectDataPort* port = object->dataPort();
    const std::vector<std::wstring> path = port ? port->getGroups() : std::vector<std::wstring>();
    bool noEntry = false;
    QTreeWidgetItem* group = findGroupForPath(path, noEntry);
    // Null with an empty path means the top level, and the search goes on there. Null with a path
    // means that the group does not exist, so there is no entry either.
    if (!group && !path.empty())
        return;
    if (noEntry) {
        if (auto* holder = dynamic_cast<SHPGroupItem*>(group))
            holder->removeObject(object);
        if (state)
            *state = { false, object->isActive() };
        return;
    }
    // By the object rather than by its name: names need not be unique.
    const QTreeWidgetItem* level = group ? group : invisibleRootItem();
    for (int i = 0; i < level->childCount(); ++i) {
        auto* item = dynamic_cast<SHPObjectItem*>(level->child(i));
        if (!item || item->object() != object)
            continue;
        // The highlight is a bare pointer to the entry and has to be given up before the entry is
        // deleted.
        if (m_highlightedItem == item) {
            m_highlightedItem = nullptr;
            m_hasHighlight = false;
        }
        // Cuts the tie to the object first, so nothing that deleting the entry sets off can reach
        // it through the entry. The object itself belongs to its shapefile and lives on.
        item->setObject(nullptr);
        if (state)
            *state = { group && group->isExpanded(), item->isOn() };
        delete item;
        return;
    }
}

void SHPListView::removeShapefileObjects(SHPShapefile* shapefile)
{
    if (!shapefile)
        return;
    for (SHPObject* object : shapefile->orderedObjects())
        removeObjectItem(object, nullptr);
}

void SHPListView::endFill()
{
    // Fills nest, and just the outermost end goes on: with a depth of 2 the first call lowers it
    // to 1 and returns, and the second reaches 0 and settles. A call without an open fill is
    // ignored.
    if (m_fillDepth == 0 || --m_fillDepth > 0)
        return;
    m_groupCache.clear();
    m_noEntryRead = false;
    // Deepest first, each parent once.
    std::vector<QTreeWidgetItem*> parents;
    parents.swap(m_dirtyParents);
    // Sorting by address brings duplicates together for unique; the second sort then puts the
    // deepest first. Parents of depth 0, 2 and 1 are settled as 2, 1, 0, so each one counts
    // children that are already final. The fill is over by now, so changes climb on at once
    // instead of being noted again.
    std::sort(parents.begin(), parents.end());
    parents.erase(std::unique(parents.begin(), parents.end()), parents.end());
    std::stable_sort(parents.begin(), parents.end(),
        [](const QTreeWidgetItem* a, const QTreeWidgetItem* b) { return depthOf(a) > depthOf(b); });
    for (QTreeWidgetItem* parent : parents)
        updateFromChildren(parent);
}

void SHPListView::parentNeedsUpdate(QTreeWidgetItem* parent)
{
    if (!parent)
        return;
    if (!isFilling()) {
        updateFromChildren(parent);
        return;
    }
    // Comparing with the last entry catches the usual run of children with the same parent
    // cheaply. Duplicates that are further apart may slip in, and endFill removes them.
    if (m_dirtyParents.empty() || m_dirtyParents.back() != parent)
        m_dirtyParents.push_back(parent);
}

void SHPListView::itemDisplayable(SHPObjectItem* item)
{
    // An entry of a table of contents wants its record.
    if (item && m_requestingItems.count(item))
        itemMadeDisplayable(item);
    // Items being made announce nothing yet.
    if (isFilling() || !item || !item->object())
        return;
    SHPSelectionEventDispatcher::instance().dispatch(item->object(), this, true);
}

void SHPListView::reloadRadioButtonGroups()
{
    // Paths are read for the current language and checked when an item is made. Entries that exist
    // already keep their check type, which is why the reload comes before the entries are made
    // again in languageChanged.
    m_radioButtonGroups.clear();
    for (const std::string& path : INIFile::instance().getList(INIFile::localizedKey("SHAPE_ITEM_RADIOBUTTON_CONTROLLER")))
        m_radioButtonGroups.insert(QString::fromStdString(path));
}

// ---- selections ----

SHPAbstractObject* SHPListView::groupObjectOf(const QTreeWidgetItem* item)
{
    // An exact match of the path wins. Next comes the object of the user's own tours, which serves
    // everything below that group at any depth, and last the default. The result belongs to the
    // tree and must not be deleted.
    const QString path = listItemPath(item);
    const auto it = m_groupObjects.find(path);
    if (it != m_groupObjects.end())
        return &it->second;
    const QStringList pieces = path.split('/', Qt::SkipEmptyParts);
    if (m_gpxGroupObject && !pieces.isEmpty() && pieces.front() == gpxTreeEntry())
        return m_gpxGroupObject;
    return &m_defaultGroupObject;
}

void SHPListView::announceSelection(QTreeWidgetItem* item)
{
    // Any selection announced here ends the editing highlight, even when there is no item. Objects
    // and plain groups are then passed to the dispatcher; file items and groups that represent
    // objects are not.
    m_highlightedItem = nullptr;
    m_hasHighlight = false;
    if (!item)
        return;
    SHPSelectionEventListener* source = item->isSelected() ? this : nullptr;
    if (auto* objectItem = dynamic_cast<SHPObjectItem*>(item))
        SHPSelectionEventDispatcher::instance().dispatch(objectItem->object(), source, false);
    else if (item->type() == SHPListItem::GroupType)
        SHPSelectionEventDispatcher::instance().dispatch(groupObjectOf(item), source, false);
}

void SHPListView::setSelectedObjects()
{
    // A selection mirrored from elsewhere is not announced again.
    if (m_mirroring)
        return;
    // With several entries selected, the first one in tree order is announced, not the one clicked
    // last.
    const std::vector<SHPListItem*> selected = selectedListItems();
    if (!selected.empty())
        announceSelection(selected.front());
}

void SHPListView::ensureItemVisibleAlt()
{
    const std::vector<SHPListItem*> selected = selectedListItems();
    if (!selected.empty())
        scrollToItem(selected.front());
}

void SHPListView::objectSelected(SHPAbstractObject* object)
{
    SHPListItem* item = findObjectListItem(dynamic_cast<SHPObject*>(object));
    // clearSelection and setSelected fire the selection signal, which would send the object back
    // to the dispatcher it came from. The flag makes setSelectedObjects ignore them. NoUpdate
    // keeps the change of the current entry from touching the selection. An object without an
    // entry leaves the tree with nothing selected and no current entry.
    m_mirroring = true;
    clearSelection();
    if (item) {
        item->setSelected(true);
        setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
        scrollToItem(item);
    } else {
        setCurrentItem(nullptr, 0, QItemSelectionModel::NoUpdate);
    }
    m_mirroring = false;
}

// ---- the user's commands ----

void SHPListView::setFileDialogHook(FileDialogFunction hook)
{
    fileDialogHook() = std::move(hook);
}

void SHPListView::setDialogRunner(DialogRunner runner)
{
    dialogRunner() = std::move(runner);
}

namespace {

QString chooseFile(
    bool save, QWidget* parent, const QString& caption, const QString& directory, const QString& filter)
{
    // A hook that is set replaces the toolkit's dialog for opening and saving alike. It has to
    // return an empty string for a cancel, since the callers test for that.
    if (fileDialogHook())
        return fileDialogHook()(save, parent, caption, directory, filter);
    return save ? QFileDialog::getSaveFileName(parent, caption, directory, filter)
                : QFileDialog::getOpenFileName(parent, caption, directory, filter);
}

} // namespace

int SHPListView::runDialog(QDialog& dialog)
{
    return dialogRunner() ? dialogRunner()(dialog) : dialog.exec();
}

void SHPListView::showMessage(const QString& text)
{
    QMessageBox box(QMessageBox::Warning, tr("Shapefile"), text, QMessageBox::Ok, this);
    runDialog(box);
}

void SHPListView::openShapefile()
{
    const QString name = chooseFile(false, this, QStringLiteral("Open Shapefile(s)"),
        QString::fromStdString(defaultDirKey.get()), QStringLiteral("Shape file formats (*.toc *.shp)"));
    if (name.isEmpty())
        return;
    if (name.endsWith(QLatin1String(".shp"), Qt::CaseInsensitive)) {
        std::string error;
        if (!openShapefileFile(name.toLocal8Bit().toStdString(), 0, false, 0, &error))
            showMessage(tr("Die Datei %1 konnte nicht geöffnet werden.").arg(QDir::toNativeSeparators(name)));
        return;
    }
    // Whatever does not end in .shp is taken as a table of contents. Four characters are cut off
    // for the base name, so at least five are needed: "/daten/karte.toc" gives "/daten/karte",
    // from which the names of the .idx and .dat files are made.
    if (name.size() < 5)
        return;
    const std::string base = name.left(name.size() - 4).toLocal8Bit().toStdString();
    std::string error;
    // The table has to be attached before the local records are loaded; when that fails, the user
    // is told and the records are not touched.
    if (!attachTocFile(name.toLocal8Bit().toStdString(), error)) {
        logging::error() << "shape table of contents " << name.toStdString() << " not attached: " << error;
        showMessage(tr("Die Datei %1 konnte nicht geöffnet werden.").arg(QDir::toNativeSeparators(name)));
        return;
    }
    loadLocalShapeData(base + ".idx", base + ".dat", false);
}

void SHPListView::openGPX()
{
    const QString name = chooseFile(false, this, QString(), QString(), QStringLiteral("*.gpx"));
    if (name.isEmpty())
        return;
    std::string error;
    if (!openShapefileFile(name.toLocal8Bit().toStdString(), 0, false, 0, &error))
        showMessage(tr("Die Datei %1 konnte nicht geöffnet werden.").arg(QDir::toNativeSeparators(name)));
}

void SHPListView::createShapefile()
{
    const QString chosen = chooseFile(true, this, QString(), QString(), QStringLiteral("*.shp"));
    if (chosen.isEmpty())
        return;
    // The name is rebuilt so that it ends in .shp: "wege" becomes "wege.shp". baseName stops at
    // the first dot, so "wege.alt.shp" becomes "wege.shp" too.
    const QFileInfo info(chosen);
    const QString fileName = info.absolutePath() + "/" + info.baseName() + ".shp";
    SHPShapefileDialog dialog;
    unsigned geometryType = 0;
    OGRSpatialReference reference;
    // A dialog closed without "Ok" creates nothing.
    if (dialog.getValues(geometryType, reference, dialogRunner()) != QDialog::Accepted)
        return;
    SHPShapefile* file = shp::createShapefile(
        fileName.toLocal8Bit().constData(), &reference, geometryType, false, m_renderer);
    if (!file) {
        showMessage(tr("Die Datei %1 konnte nicht angelegt werden.").arg(QDir::toNativeSeparators(fileName)));
        return;
    }
    // With a renderer the file belongs to it; without one the item is told to own the file. The
    // entry is labelled with the name as chosen, not with the rebuilt one.
    auto* item = new SHPShapefileItem(this, chosen, file, !m_renderer);
    item->setOn(true);
    triggerUpdate();
}

// ---- language ----

void SHPListView::switchFieldMapping()
{
    const LanguageManagement::LanguageManager& languages = LanguageManagement::LanguageManager::instance();
    SHPFieldMapping::instance().setLanguage(QString::fromStdString(languages.codeOf(languages.currentLanguage())).toUpper().toStdString());
}

void SHPListView::languageAboutToChange(LanguageManagement::LanguageId)
{
    // Entries are taken out before the language changes, because removeObjectItem finds them by
    // the group names they were made under. Their states are kept by object until languageChanged
    // has placed them again.
    for (SHPShapefile* shapefile : m_shapefiles)
        for (SHPObject* object : shapefile->orderedObjects()) {
            ItemState state;
            removeObjectItem(object, &state);
            m_savedStates[object] = state;
        }
    m_requestedShapeIds.clear();
}

void SHPListView::languageChanged(LanguageManagement::LanguageId)
{
    // Radio groups, item mapping and field mapping are switched before any entry is made, since
    // paths, check types and names of the new entries depend on them.
    reloadRadioButtonGroups();
    m_itemMapping->load();
    sortByColumn(0, Qt::AscendingOrder);
    switchFieldMapping();
    // This fill encloses those of the files placed below, so parents shared by the table and
    // several files are counted once, at the end.
    beginFill();
    // The table's entries of the new language, keeping the states of the
    // items they had; a table without that language stays as it is.
    const shptoc::GroupEntry& group = m_toc->trees[INIFile::languageCode()];
    try {
        group.visitShapes([this](const std::vector<std::wstring>& path, const shptoc::ShapeEntry& entry) {
            addTocEntry(path, entry);
        });
    } catch (const std::exception& e) {
        logging::error() << "shape table of contents after the language switch: " << e.what();
    }
    // A copy of the set is walked, because placeShapefile inserts into m_shapefiles while the loop
    // is running.
    for (SHPShapefile* shapefile : std::vector<SHPShapefile*>(m_shapefiles.begin(), m_shapefiles.end()))
        placeShapefile(shapefile, QString());
    endFill();
    // The saved states have done their work once all files are placed. They must not be dropped
    // earlier, as placeShapefile and the table's entries look them up.
    m_savedStates.clear();
    pruneEmptyGroups(false);
    restoreItemStates();
    applyUserDefinedOrder();
    triggerUpdate();
}

// ---- menus and the table of contents ----

void SHPListView::collectItemMenuEntries(SHPListItem* item, std::vector<ContextMenuEntry>& entries)
{
    std::vector<CollectedEntry> collected;
    collectEntries(item, collected);
    m_menuCreator->prepareMenu(nullptr, nullptr);
    entries.clear();
    for (const CollectedEntry& c : collected)
        if (!c.entry.action || !c.entry.action->isSeparator())
            entries.push_back(c.entry);
}

void SHPListView::collectEntries(SHPListItem* item, std::vector<CollectedEntry>& out)
{
    // The features' entries (itemActions drops the separators, so the
    // creator is run here directly when itemActions is the tree's own).
    std::vector<ContextMenuEntry*> raw;
    // The creator stays prepared when this method returns, because the collected actions may still
    // be needed for a menu; resetting it is left to the caller. The text is stored beside each
    // action, as an action shared by several items may carry a different text for the next one.
    m_menuCreator->prepareMenu(item, &raw);
    Q_EMIT initItemPopupMenu(item, m_menuCreator);
    out.clear();
    for (const ContextMenuEntry* entry : raw)
        if (entry && entry->action)
            out.push_back({ *entry, entry->action->text() });
    // The tree's own editing entries.
    for (const ContextMenuEntry& entry : m_itemActions->entries(item))
        out.push_back({ entry, entry.action->text() });
}

std::vector<QAction*> SHPListView::popupActions(SHPListItem* item, QAction** defaultAction)
{
    if (defaultAction)
        *defaultAction = nullptr;
    // An item outside the selection gets a menu for itself alone. For one inside it, or for none,
    // the whole selection counts, each item replaced by the one acting for it.
    std::vector<SHPListItem*> items = selectedItems(true);
    const std::vector<SHPListItem*> selected = selectedItems(false);
    if (item && std::find(selected.begin(), selected.end(), item) == selected.end())
        items = { m_itemMapping->map(item) };
    if (items.empty())
        return {};
    auto same = [](const CollectedEntry& a, const CollectedEntry& b) {
        return a.entry.action == b.entry.action && a.entry.receiver == b.entry.receiver && a.text == b.text
            && a.entry.isDefault == b.entry.isDefault;
    };
    std::vector<CollectedEntry> entries;
    collectEntries(items.front(), entries);
    // Leaves what all the items have in common. If the first offers Open, Colour and Save and the
    // second Colour and Delete, Colour remains, provided the second marks it as fit for several
    // items. The order follows the item handled last. With a single item the loop does not run and
    // all its entries stay.
    for (std::size_t i = 1; i < items.size(); ++i) {
        std::vector<CollectedEntry> own;
        collectEntries(items[i], own);
        std::vector<CollectedEntry> kept;
        for (const CollectedEntry& e : own) {
            if (e.entry.action->isSeparator()) {
                kept.push_back(e);
                continue;
            }
            if (!e.entry.severalItems)
                continue;
            if (std::any_of(entries.begin(), entries.end(), [&](const CollectedEntry& x) { return same(x, e); }))
                kept.push_back(e);
        }
        entries.swap(kept);
    }
    std::vector<QAction*> actions;
    for (const CollectedEntry& e : entries) {
        QAction* action = e.entry.action;
        // Dropping entries can leave separators without neighbours. Separator, Colour, separator,
        // separator, Save, separator becomes Colour, separator, Save: leading and doubled ones are
        // skipped here and a trailing one is taken off after the loop.
        if (action->isSeparator() && (actions.empty() || actions.back()->isSeparator()))
            continue;
        actions.push_back(action);
        if (e.entry.isDefault && defaultAction)
            *defaultAction = action;
    }
    if (!actions.empty() && actions.back()->isSeparator())
        actions.pop_back();
    return actions;
}

QMenu* SHPListView::menuForItem(const SHPListItem* item) const
{
    if (!item)
        return m_noItemMenu;
    // The four menus are made once and filled anew for each use, so a caller should not keep their
    // contents. An item of an unknown type gives null, and no menu is shown for it.
    switch (item->type()) {
    case SHPListItem::ShapefileType:
        return m_shapefileMenu;
    case SHPListItem::ObjectType:
        return m_objectMenu;
    case SHPListItem::GroupType:
    case SHPListItem::ObjectGroupType:
        return m_groupMenu;
    default:
        return nullptr;
    }
}

std::vector<SHPListItem*> SHPListView::selectedItems(bool mapped) const
{
    std::vector<SHPListItem*> items = selectedListItems();
    if (mapped)
        m_itemMapping->mapAll(items);
    return items;
}

void SHPListView::contextMenuEvent(QContextMenuEvent* event)
{
    if (!m_contextMenusEnabled)
        return;
    // A right click selects the item under the pointer first.
    const std::vector<SHPListItem*> selected = selectedListItems();
    if (selected.empty())
        return;
    execItemMenu(selected.front(), event->reason() == QContextMenuEvent::Mouse ? QCursor::pos() : event->globalPos());
}

void SHPListView::execItemMenu(SHPListItem* item, const QPoint& globalPos)
{
    QAction* defaultAction = nullptr;
    const std::vector<QAction*> actions = popupActions(item, &defaultAction);
    const std::vector<SHPListItem*> selected = selectedListItems();
    SHPListItem* first = item && std::find(selected.begin(), selected.end(), item) == selected.end()
        ? m_itemMapping->map(item)
        : selectedItems(true).front();
    QMenu* menu = menuForItem(first);
    if (menu) {
        menu->clear();
        for (QAction* action : actions)
            menu->addAction(action);
        menu->setDefaultAction(defaultAction);
        if (!menu->actions().isEmpty())
            menu->exec(globalPos);
        // The menu is emptied before the creator is reset, so it no longer refers to separators
        // that go with the prepared menu. The reset has to wait until exec has returned for the
        // same reason.
        menu->clear();
    }
    m_menuCreator->prepareMenu(nullptr, nullptr);
}

void SHPListView::announceRows(const QModelIndex& parent, int first, int last, bool inserted)
{
    for (int row = first; row <= last; ++row)
        if (QTreeWidgetItem* item = itemFromIndex(model()->index(row, 0, parent)))
            announceSubtree(item, inserted);
}

void SHPListView::announceSubtree(QTreeWidgetItem* item, bool inserted)
{
    // The item itself is announced first and then what lies below it, on the way in and on the way
    // out. On removal the whole subtree still exists, so listeners can read texts and paths, and
    // have to let go of their pointers now.
    if (inserted) {
        Q_EMIT itemInserted(item);
    } else {
        forgetTocItem(item);
        // An entry being edited that leaves the tree ends the highlight.
        if (item == m_highlightedItem) {
            m_highlightedItem = nullptr;
            m_hasHighlight = false;
        }
        Q_EMIT itemRemoved(item);
    }
    for (int i = 0; i < item->childCount(); ++i)
        announceSubtree(item->child(i), inserted);
}

void SHPListView::execSelectionMenu(const QPoint& globalPos)
{
    auto* item = dynamic_cast<SHPListItem*>(currentItem());
    // The current entry may have lost its selection, for example after a click with Ctrl. The
    // first selected one takes its place, and without a selection no menu opens.
    if (!item || !item->isSelected()) {
        const std::vector<SHPListItem*> selected = selectedListItems();
        item = selected.empty() ? nullptr : selected.front();
    }
    if (item)
        execItemMenu(item, globalPos);
}

// ---- dragging ----

QStringList SHPListView::mimeTypes() const
{
    return { QStringLiteral("text/plain") };
}

QMimeData* SHPListView::mimeData(const QList<QTreeWidgetItem*>) const
{
    QString text;
    for (SHPListItem* item : selectedItems(true))
        if (item)
            text += itemPath(item) + QLatin1Char(';');
    auto* data = new QMimeData;
    data->setText(text);
    return data;
}

void SHPListView::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData() && event->mimeData()->hasFormat(QStringLiteral("text/plain")))
        event->acceptProposedAction();
    else
        event->ignore();
}

void SHPListView::dragMoveEvent(QDragMoveEvent* event)
{
    event->acceptProposedAction();
}

void SHPListView::dropEvent(QDropEvent* event)
{
    QTreeWidgetItem* target = itemAt(event->pos());
    if (!target) {
        event->ignore();
        return;
    }
    // The path is taken before moveItems goes out, because its receivers may rearrange the tree
    // and delete the target.
    const QString destination = itemPath(target);
    // The tree moves nothing itself: the receivers of moveItems do.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    if (!event->mimeData() || !event->mimeData()->hasText())
        return;
    const QStringList sources = event->mimeData()->text().split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (!sources.isEmpty())
        Q_EMIT moveItems(sources, destination);
}

// ---- icons ----

void SHPListView::loadItemIcons()
{
    m_iconCache->loadFromIni();
    applyItemIcons();
}

void SHPListView::addItemIconProvider(SHPListViewItemIconProvider* provider)
{
    // Providers are not owned: whoever adds one keeps it alive until it is removed. Adding one
    // twice has no effect.
    if (provider && std::find(m_iconProviders.begin(), m_iconProviders.end(), provider) == m_iconProviders.end())
        m_iconProviders.push_back(provider);
}

void SHPListView::removeItemIconProvider(SHPListViewItemIconProvider* provider)
{
    m_iconProviders.erase(std::remove(m_iconProviders.begin(), m_iconProviders.end(), provider), m_iconProviders.end());
}

void SHPListView::applyItemIcon(QTreeWidgetItem* item)
{
    if (!item)
        return;
    QPixmap best;
    int bestPriority = 0;
    for (SHPListViewItemIconProvider* provider : m_iconProviders) {
        int priority = 0;
        QPixmap candidate = provider->provideIcon(this, item, *m_iconCache, priority);
        // The highest priority wins and has to be above 0; on a tie the provider registered first
        // keeps its place. Priorities 1, 3, 3 pick the second. The default provider is registered
        // first, so another one needs a higher priority to replace its icon. An empty picture with
        // the highest priority removes the icon.
        if (priority > bestPriority) {
            best = candidate;
            bestPriority = priority;
        }
    }
    if (best.isNull())
        item->setData(0, Qt::DecorationRole, QVariant());
    else
        item->setData(0, Qt::DecorationRole, best);
}

void SHPListView::applyItemIcons()
{
    // Parents before their children: an inherited icon is the parent's.
    for (QTreeWidgetItemIterator it(this); *it; ++it)
        applyItemIcon(*it);
}

void SHPListView::setHighlightedItem(SHPObjectItem* item)
{
    // Null ends the highlight. The tree keeps just the pointer; removeObjectItem and
    // announceSubtree clear it when the entry goes away, and so does any newly announced
    // selection.
    m_highlightedItem = item;
    m_hasHighlight = item != nullptr;
    if (item && item->object())
        item->object()->setSelectionState(2);
}

SHPObject* SHPListView::highlightedObject() const
{
    return m_hasHighlight && m_highlightedItem ? m_highlightedItem->object() : nullptr;
}

// ---- paths ----

QTreeWidgetItem* findListItem(const QTreeWidget* view, const QString& path)
{
    if (!view)
        return nullptr;
    // Both kinds of slash separate, and empty pieces are skipped, so "/Karten/Touren",
    // "Karten\Touren" and "Karten//Touren/" name the same entry. A path without any piece, such as
    // "/", gives null and not the invisible root.
    const QStringList parts = path.split(QRegExp("[/\\\\]"), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return nullptr;
    QTreeWidgetItem* level = view->invisibleRootItem();
    for (const QString& part : parts) {
        QTreeWidgetItem* next = nullptr;
        // Takes the first child with the text on each level and does not come back to try a second
        // one of the same name further down the list.
        for (int i = 0; i < level->childCount() && !next; ++i)
            if (level->child(i)->text(0) == part)
                next = level->child(i);
        if (!next)
            return nullptr;
        level = next;
    }
    return level;
}

QString listItemPath(const QTreeWidgetItem* item)
{
    if (!item)
        return QStringLiteral("/");
    QString path;
    // Builds the path from the item upwards, putting each name in front: Touren below Karten gives
    // "/Karten/Touren". A file item adds its name as well, so the same group has a different path
    // when the objects are grouped by file.
    for (const QTreeWidgetItem* at = item; at; at = at->parent())
        path.prepend(QLatin1Char('/') + at->text(0));
    return path;
}

} // namespace shp
