// The layer tree's shape tables of contents: entries to items, the
// requests for records (once per id, from the map server's handler), the
// records coming in (from the network, queued to the GUI thread, or from
// the local index/data pair, all at once or one per timer tick), the
// retries, and the look-ups by shape id that other parts make.
//
// GUI thread only.
#include "shapelib/SHPListView.h"

#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "foundation/Log.h"
#include "foundation/StringConversion.h"
#include "net/ShapeTocHandler.h"
#include "shapelib/ReverseLiftIds.h"
#include "shapelib/SHPColor.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/ShapeKeys.h"
#include "shapelib/TocShapefile.h"
#include "terrain-support/LocalShapeDataLoader.h"

#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <stdexcept>

namespace shp {

namespace {

// Read by applyIconScale for each record that decodes: 0 holds icons at factor 1.0, 1 scales them
// by distance, and other values leave the port's scaling as it is.
const ini_parameters::IniParameter<unsigned> iconRescaleModeKey("ICON_RESCALE_MODE", 0u);

// The group of the table for the language code: stored empty under the
// code when the table has none, so that nothing is found in it.
const shptoc::GroupEntry& groupForCode(shptoc::TocFile& toc, const std::string& code)
{
    return toc.trees[code];
}

// The uniform random generator over the C library's rand.
struct CRandom {
    using result_type = unsigned;
    // std::shuffle relies on these bounds matching what the call operator returns, and rand gives
    // 0 to RAND_MAX.
    static constexpr unsigned min() { return 0; }
    static constexpr unsigned max() { return RAND_MAX; }
    unsigned operator()() const { return unsigned(std::rand()); }
};

} // namespace

// Failures end here as log lines, so a caller needs no handler of its own. A null table is ignored
// silently, an empty one with a warning.
void SHPListView::addTocFile(const shptoc::TocFile* toc)
{
    if (!toc)
        return;
    if (toc->trees.empty()) {
        // The map server has no table for the scene (or none came).
        logging::warning(logging::Normal) << "no shape table of contents to attach";
        return;
    }
    try {
        addTocShapefile(*toc);
    } catch (const std::exception& e) {
        logging::error() << "shape table of contents " << toc->getName() << " not attached: " << e.what();
    }
}

void SHPListView::openTocFile(const std::string& path)
{
    std::string error;
    if (!attachTocFile(path, error))
        logging::error() << "shape table of contents " << path << " not attached: " << error;
}

// The error text is written only when the result is false. The table read here is local;
// addTocShapefile keeps its own copy in m_toc.
bool SHPListView::attachTocFile(const std::string& path, std::string& error)
{
    try {
        shptoc::TocFile toc;
        toc.open(path);
        addTocShapefile(toc);
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

// Throws on an empty table and passes on whatever fails while entries are added; both callers
// catch. Binding comes first because addTocEntry asks m_tocShapefile for the objects.
void SHPListView::addTocShapefile(const shptoc::TocFile& toc)
{
    if (toc.trees.empty())
        throw std::runtime_error("No root group for TOC available!");
    m_tocShapefile->bind(toc);
    m_tocShapefile->setShapefileRenderer(m_renderer);
    // The tree of the current language is preferred; without one, the first tree in the table is
    // shown, so a table in another language still fills the list.
    const auto own = toc.trees.find(INIFile::languageCode());
    const shptoc::GroupEntry& root = own != toc.trees.end() ? own->second : toc.trees.begin()->second;
    // The entries go in before the table is kept: a table that fails on
    // the way is not the attached one.
    beginFill();
    try {
        root.visitShapes([this](const std::vector<std::wstring>& path, const shptoc::ShapeEntry& entry) {
            addTocEntry(path, entry);
        });
    } catch (...) {
        // beginFill and endFill must stay paired, so the fill is closed on the failing path too
        // before the exception goes on.
        endFill();
        throw;
    }
    endFill();
    *m_toc = toc;
    // The order is looked up by item path, so it can be applied only once the entries have their
    // items.
    applyUserDefinedOrder();
    triggerUpdate();
}

// An id that is already known keeps its object: the old item is taken out, its open and checked
// state saved in restore, and a new item is made for the same object at the entry's path.
// Attaching a table again thus does not lose what the user switched on.
void SHPListView::addTocEntry(const std::vector<std::wstring>& groupPath, const shptoc::ShapeEntry& entry)
{
    ItemState restore;
    SHPObject* object = m_tocShapefile->objectById(entry.shapeId);
    if (object)
        takeOutTocObject(entry.shapeId, restore);
    else
        object = m_tocShapefile->createObject(entry);
    if (!object)
        return; // a geometry type without objects
    SHPObjectDataPort* port = object->dataPort();
    // Name and groups are the path by which findObjectByGroupPath later finds the item again, so
    // they must match where addObjectItem puts it.
    port->setName(widenString(entry.name));
    port->setGroups(groupPath);
    SHPGroupItem* group = nullptr;
    SHPObjectItem* item = addObjectItem(object, groupPath, &group, &restore);
    bool isNew = false;
    registerTocObject(entry.shapeId, item, group, isNew);
    // Holds items whose record has not been loaded yet; an id already in m_loadedShapeSet is not
    // new and stays out.
    if (isNew && item)
        m_requestingItems.insert(item);
}

// An object has either an item of its own or a place in a group's object list, and the maps differ
// accordingly: one id per item, but several per group. For an item, isNew means that no record is
// loaded for the id; for a group, that this is its first id.
void SHPListView::registerTocObject(shptoc::ShapeIdType id, SHPObjectItem* item, SHPGroupItem* group, bool& isNew)
{
    isNew = false;
    if (item) {
        m_idsByObjectItem[item] = id;
        m_objectItemsById[id] = item;
        isNew = m_loadedShapeSet.count(id) == 0;
    } else if (group) {
        m_groupItemById[id] = group;
        std::vector<shptoc::ShapeIdType>& ids = m_shapeIdsByGroupItem[group];
        isNew = ids.empty();
        ids.push_back(id);
    }
}

// Removes an object's place in the tree but not the object, which addTocEntry goes on to use. If
// the id has neither item nor group, state is left untouched.
void SHPListView::takeOutTocObject(shptoc::ShapeIdType id, ItemState& state)
{
    const auto byItem = m_objectItemsById.find(id);
    if (byItem != m_objectItemsById.end()) {
        SHPObjectItem* item = byItem->second;
        // The highlight would otherwise point at a deleted item.
        if (m_highlightedItem == item) {
            m_highlightedItem = nullptr;
            m_hasHighlight = false;
        }
        // The object outlives the item, so the two are parted before the delete. The state below
        // must likewise be read while the item still exists.
        item->setObject(nullptr);
        m_idsByObjectItem.erase(item);
        m_objectItemsById.erase(byItem);
        m_requestingItems.erase(item);
        state = { item->parent() && item->parent()->isExpanded(), item->isOn() };
        delete item;
        return;
    }
    const auto byGroup = m_groupItemById.find(id);
    if (byGroup == m_groupItemById.end())
        return;
    SHPGroupItem* group = byGroup->second;
    SHPObject* object = m_tocShapefile->objectById(id);
    // Only the object leaves the group; the group item stays in the tree, even if nothing is left
    // in it.
    group->removeObject(object);
    m_groupItemById.erase(byGroup);
    auto ids = m_shapeIdsByGroupItem.find(group);
    if (ids != m_shapeIdsByGroupItem.end()) {
        ids->second.erase(std::remove(ids->second.begin(), ids->second.end(), id), ids->second.end());
        if (ids->second.empty())
            m_shapeIdsByGroupItem.erase(ids);
    }
    // There is no item to ask here, so the checked state comes from the object's active flag.
    state = { false, object && object->isActive() };
}

// Drops an item from the look-up maps, so that no id leads to it any more. Items that did not come
// from a table are in none of them and pass through without effect.
void SHPListView::forgetTocItem(QTreeWidgetItem* item)
{
    if (auto* objectItem = dynamic_cast<SHPObjectItem*>(item)) {
        m_requestingItems.erase(objectItem);
        const auto found = m_idsByObjectItem.find(objectItem);
        if (found != m_idsByObjectItem.end()) {
            const auto byId = m_objectItemsById.find(found->second);
            // The id may by now belong to a newer item, since registering overwrites the entry;
            // that one must survive. The group branch below checks the same way.
            if (byId != m_objectItemsById.end() && byId->second == objectItem)
                m_objectItemsById.erase(byId);
            m_idsByObjectItem.erase(found);
        }
        return;
    }
    auto* group = dynamic_cast<SHPGroupItem*>(item);
    const auto ids = group ? m_shapeIdsByGroupItem.find(group) : m_shapeIdsByGroupItem.end();
    if (ids == m_shapeIdsByGroupItem.end())
        return;
    for (shptoc::ShapeIdType id : ids->second) {
        const auto byId = m_groupItemById.find(id);
        if (byId != m_groupItemById.end() && byId->second == group)
            m_groupItemById.erase(byId);
    }
    m_shapeIdsByGroupItem.erase(ids);
}

void SHPListView::itemMadeDisplayable(SHPObjectItem* item)
{
    const auto found = m_idsByObjectItem.find(item);
    if (found != m_idsByObjectItem.end())
        requestShape(found->second);
}

// One group can stand for several shapes, so making it displayable requests the record of each id
// in its list.
void SHPListView::groupMadeDisplayable(SHPGroupItem* group)
{
    const auto found = m_shapeIdsByGroupItem.find(group);
    if (found == m_shapeIdsByGroupItem.end())
        return;
    // A copy: a record may come in at once and change the lists.
    const std::vector<shptoc::ShapeIdType> ids = found->second;
    for (shptoc::ShapeIdType id : ids)
        requestShape(id);
}

void SHPListView::groupDisplayable(SHPGroupItem* group)
{
    groupMadeDisplayable(group);
}

// The insert makes this a one-time call per id: the id counts as requested from here on, even if a
// check below stops the request. Repeats go through retryMissingShapes, which does not pass here.
void SHPListView::requestShape(shptoc::ShapeIdType id)
{
    if (!m_requestedShapeIds.insert(id).second)
        return;
    // Sent before the table is consulted, so listeners also hear of ids that lead to no server
    // request.
    Q_EMIT shapeTocDataRequested(id);
    shptoc::ShapeEntry entry;
    const shptoc::GroupEntry& group = groupForCode(*m_toc, INIFile::languageCode());
    if (!group.findShape(id, entry))
        return;
    // The server is asked only for entries with a known template, a name and a non-zero id.
    if (m_toc->templates.count(entry.templateId) == 0 || entry.name.empty() || entry.shapeId == 0)
        return;
    voskletNet::ShapeTocHandler::instance()->requestShapeData(id, voskletNet::ShapeTocHandler::kRetryPriority);
}

void SHPListView::retryMissingShapes()
{
    // Asking for the instance only if there is one avoids creating a handler just to retry
    // nothing.
    if (voskletNet::ShapeTocHandler::hasInstance())
        voskletNet::ShapeTocHandler::instance()->retryMissingShapes();
}

void SHPListView::processShapefileTocData(uint shapeId, QByteArray data)
{
    // The size is passed along because a binary record may contain zero bytes, at which a plain C
    // string would end.
    processShapefileTocData(shapeId, std::string(data.constData(), std::size_t(data.size())));
}

void SHPListView::processShapefileTocData(uint shapeId, const std::string& record)
{
    processTocRecord(shptoc::ShapeIdType(shapeId), record);
}

// Network and local records both end up here. False means that the id is unknown or the record did
// not decode; in either case the id is not marked as loaded and no signal goes out.
bool SHPListView::processTocRecord(shptoc::ShapeIdType id, const std::string& record)
{
    SHPObject* object = m_tocShapefile->objectById(id);
    if (!object) {
        // Only ids of the attached table are asked for; anything else
        // changes nothing.
        logging::warning(logging::Normal) << "shape record for unknown shape id " << id << " ignored";
        return false;
    }
    try {
        m_tocShapefile->addShapeData(id, object, record);
    } catch (const std::exception& e) {
        logging::error() << "shape record " << id << " does not decode: " << e.what();
        return false;
    }
    // The set guards the list: a second record for the same id is decoded again, but the list
    // keeps one entry per id, in order of first arrival.
    if (m_loadedShapeSet.insert(id).second)
        m_loadedShapeIds.push_back(id);
    if (auto* port = dynamic_cast<SHPObjectDefaultDataPort*>(object->dataPort())) {
        port->notifyChanged(0);
        port->notifyChanged(1);
    }
    applyIconScale(object);
    const auto found = m_objectItemsById.find(id);
    if (found != m_objectItemsById.end()) {
        // The item follows the object's displayed flag, which its own
        // state set: a record changes what is drawn, not what is checked.
        SHPObjectItem* item = found->second;
        SHPObjectDataPort* port = object->dataPort();
        const bool shown = object->isVisible();
        item->setCheckItem(port ? port->isActive() : true, shown);
        item->setOn(shown);
        applyItemIcon(item);
    }
    // Emitted last, so that receivers find the object, its icon scale and its item already up to
    // date.
    shapeDataLoaded.emit(unsigned(id));
    return true;
}

void SHPListView::applyIconScale(SHPObject* object)
{
    auto* port = object ? dynamic_cast<SHPObjectDefaultDataPort*>(object->dataPort()) : nullptr;
    if (!port)
        return;
    switch (iconRescaleModeKey.get()) {
    case 0:
        port->setIconScale([](double) { return 1.0; });
        break;
    case 1:
        port->setIconScale(&iconScaleByDistance);
        break;
    default:
        break; // the port's own
    }
}

void SHPListView::reportLoadingError(const std::exception& e)
{
    QMessageBox box(
        QMessageBox::Warning, QStringLiteral("Error:"), QString::fromLocal8Bit(e.what()), QMessageBox::Ok, this);
    runDialog(box);
}

// Opening or reading errors stop the loop and are shown to the user, whereas a record that does
// not decode is only logged by processTocRecord and the next id follows. The update is emitted in
// both cases, so that records read before an error get drawn.
void SHPListView::loadLocalShapeData(const std::string& indexPath, const std::string& dataPath, bool)
{
    // No entries (a table that did not attach has been reported): nothing
    // to read.
    if (m_objectItemsById.empty())
        return;
    try {
        m_localLoader->open(indexPath, dataPath);
        // Ascending, as the map keeps them; a copy, since a record may
        // change the items.
        std::vector<shptoc::ShapeIdType> ids;
        for (const auto& [id, item] : m_objectItemsById)
            ids.push_back(id);
        for (shptoc::ShapeIdType id : ids)
            processTocRecord(id, m_localLoader->readShape(id));
        Q_EMIT needsUpdate();
    } catch (const std::exception& e) {
        Q_EMIT needsUpdate();
        reportLoadingError(e);
    }
}

void SHPListView::requestMissingShapes(const std::string& indexPath, const std::string& dataPath, bool)
{
    loadLocalShapeDataTimed(indexPath, dataPath);
}

// Queues the id of every registered object item, loaded or not, in random order, and replaces a
// queue still being worked on. The first record is read directly; the timer brings the rest.
void SHPListView::loadLocalShapeDataTimed(const std::string& indexPath, const std::string& dataPath)
{
    if (m_objectItemsById.empty())
        return;
    try {
        std::vector<shptoc::ShapeIdType> ids;
        for (const auto& [id, item] : m_objectItemsById)
            ids.push_back(id);
        std::shuffle(ids.begin(), ids.end(), CRandom());
        m_pendingShapeIds = std::move(ids);
        m_localLoader->open(indexPath, dataPath);
        shapefileTocTimer();
    } catch (const std::exception& e) {
        // The queue is filled before the files are opened, so a failed open must empty it again.
        m_pendingShapeIds.clear();
        reportLoadingError(e);
    }
}

// Takes one id per call and restarts the timer, which leaves the GUI responsive between records.
// With three ids queued, three calls work through them and the fourth finds the queue empty and
// clears the loader.
void SHPListView::shapefileTocTimer()
{
    if (m_pendingShapeIds.empty()) {
        m_localLoader->clear();
        return;
    }
    const shptoc::ShapeIdType id = m_pendingShapeIds.front();
    m_pendingShapeIds.erase(m_pendingShapeIds.begin());
    try {
        // An id that the local files lack is skipped without an error, but still uses up its tick.
        if (m_localLoader->hasShape(id)) {
            processTocRecord(id, m_localLoader->readShape(id));
            Q_EMIT needsUpdate();
        }
    } catch (const std::exception& e) {
        // A record that does not read ends the loading, as the loading at
        // once does; those read before stay.
        m_pendingShapeIds.clear();
        m_localLoader->clear();
        reportLoadingError(e);
        return;
    }
    // A negative setting is raised to 0, with which Qt fires as soon as the pending events are
    // handled.
    m_tocLoadTimer->start(std::max(0, keys::shapefileTocTimer.get()));
}

bool SHPListView::isLocalLoaderOpen() const
{
    return m_localLoader->isOpen();
}

// The flag chooses the direction: with it the item takes over the object's visibility, without it
// a checked item makes the object visible. An unchecked item does not hide the object. Objects
// without a table id or item are left alone.
void SHPListView::resetShapeObject(SHPObject* object, bool changeActivation)
{
    shptoc::ShapeIdType id = 0;
    if (!shptoc::shapeIdOf(object, id))
        return;
    const auto found = m_objectItemsById.find(id);
    if (found == m_objectItemsById.end())
        return;
    SHPObjectItem* item = found->second;
    if (changeActivation)
        item->setOn(object->isVisible());
    else if (item->isOn())
        object->setVisible(true);
    applyItemIcon(item);
    item->setObject(object);
}

// The id is first translated through m_tocShapeIndex, and object and loaded flag belong to the
// resulting key. The flag is read before any request, so it tells whether the record was there
// beforehand. Both output pointers may be null.
SHPObject* SHPListView::findObject(shptoc::ShapeIdType id, bool request, bool* loaded, bool* forward)
{
    const auto [key, isForward] = zvm::reverseLiftLookup(m_tocShapeIndex, unsigned(id));
    SHPObject* object = m_tocShapefile->objectById(shptoc::ShapeIdType(key));
    if (loaded)
        *loaded = m_loadedShapeSet.count(shptoc::ShapeIdType(key)) != 0;
    if (request)
        requestShape(id);
    if (forward)
        *forward = isForward;
    return object;
}

// With groups "A" and "B" and the name "C", A is sought at the top level, B below it and C below
// B. An object without groups is sought at the top level, and group stays null. True means only
// that the group path exists; item can still be null. Both outputs are cleared first, so a failure
// leaves no old pointers.
bool SHPListView::findObjectByGroupPath(SHPObject* object, SHPObjectItem** item, QTreeWidgetItem** group) const
{
    if (item)
        *item = nullptr;
    if (group)
        *group = nullptr;
    SHPObjectDataPort* port = object ? object->dataPort() : nullptr;
    if (!port)
        return false;
    QTreeWidgetItem* at = nullptr;
    for (const std::wstring& piece : port->getGroups()) {
        at = findChild(at, QString::fromStdWString(piece));
        if (!at)
            return false;
    }
    if (group)
        *group = at;
    if (item)
        *item = dynamic_cast<SHPObjectItem*>(findChild(at, QString::fromStdWString(port->getName())));
    return true;
}

void SHPListView::switchOnObject(SHPObject* object)
{
    SHPObjectItem* item = nullptr;
    if (!findObjectByGroupPath(object, &item, nullptr) || !item)
        return;
    // Climbs from the object's item to the nearest group or object item with a check box, switches
    // that one on if needed and stops; ancestors further up are not touched.
    for (QTreeWidgetItem* at = item; at; at = at->parent()) {
        auto* listItem = dynamic_cast<SHPListItem*>(at);
        if (!listItem)
            continue;
        const bool group = listItem->type() == SHPListItem::GroupType;
        const bool objectWithBox = listItem->type() == SHPListItem::ObjectType && listItem->isCheckItem();
        if (!group && !objectWithBox)
            continue;
        if (!listItem->isOn())
            listItem->setOn(true);
        return;
    }
}

bool SHPListView::selectObject(SHPObject* object)
{
    if (!object)
        return false;
    SHPObjectItem* item = nullptr;
    // The result can be ignored because item is null whenever nothing was found; the search by
    // object then takes over.
    findObjectByGroupPath(object, &item, nullptr);
    QTreeWidgetItem* target = item;
    if (!target)
        target = findObjectListItem(object);
    if (!target)
        return false;
    // Skipped when the target is already the sole selection, so that no needless selection signals
    // are sent.
    if (currentItem() != target || selectedItems().size() != 1 || !target->isSelected()) {
        clearSelection();
        setCurrentItem(target);
        target->setSelected(true);
    }
    scrollToItem(target);
    // switchOnObject finds its item by group path, so it serves only objects found that way; for
    // the others showItemLayer gets the item itself.
    if (item)
        switchOnObject(object);
    else
        showItemLayer(target);
    return true;
}

void SHPListView::announceObjectSelection(SHPObject* object)
{
    // Unlike selectObject, this has no second search: an object not found under its group path is
    // not announced.
    SHPObjectItem* item = nullptr;
    if (findObjectByGroupPath(object, &item, nullptr) && item)
        announceSelection(item);
}

} // namespace shp
