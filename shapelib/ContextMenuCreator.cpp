/*
 * Registered actions wait in a map by id until a menu is built from them in two steps. prepareMenu
 * binds the output list and the item and works out which ids do not suit the item's object;
 * addMenuEntry then appends at most one entry per call, passing over ids that are hidden or
 * unregistered. Both steps share the hidden ids, the current item and the list pointer, so
 * prepareMenu comes first, and the list must outlive the addMenuEntry calls that follow.
 */
#include "shapelib/ContextMenuCreator.h"

#include "config/IniParameter.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPObjectPersistentDataPort.h"

#include <ogr_feature.h>
#include <ogr_geometry.h>
#include "shapelib/SHPListView.h"

#include <QAction>
#include <QCoreApplication>

namespace {

using ini_parameters::IniParameter;

// The switch of each action that has one.
const std::map<int, IniParameter<bool>>& availability()
{
    // Ids missing here have no switch and can always be registered; 33 and 34 share one key, so
    // one setting governs both.
    static const std::map<int, IniParameter<bool>> switches {
        { 6, IniParameter<bool>("AVAILABILITY/EXPORT_TO_GPX_FUNCTION", true) },
        { 7, IniParameter<bool>("AVAILABILITY/HEIGHTPROFILE_DIALOG", true) },
        { 8, IniParameter<bool>("AVAILABILITY/FOLLOW_PATH_FUNCTION", true) },
        { 9, IniParameter<bool>("AVAILABILITY/FLY_THROUGH_PATH_FUNCTION", false) },
        { 10, IniParameter<bool>("AVAILABILITY/RENDER_PATH_FUNCTION", false) },
        { 15, IniParameter<bool>("AVAILABILITY/IMPORT_REALTIME_GPS_FUNCTION", false) },
        { 17, IniParameter<bool>("AVAILABILITY/CREATE_AREA_FUNCTION", false) },
        { 22, IniParameter<bool>("AVAILABILITY/SPLIT_VECTORDATA_FUNCTION", false) },
        { 29, IniParameter<bool>("AVAILABILITY/IMPORT_FROM_GPX_FUNCTION", true) },
        { 33, IniParameter<bool>("AVAILABILITY/INI_GENERATION_FUNCTION", false) },
        { 34, IniParameter<bool>("AVAILABILITY/INI_GENERATION_FUNCTION", false) },
        { 36, IniParameter<bool>("AVAILABILITY/IMPORT_DATA", false) },
        { 37, IniParameter<bool>("AVAILABILITY/EXPORT_VECTORDATA_FUNCTION", false) },
    };
    return switches;
}

// OGR's codes for line strings and multi line strings, plain and with the high bit that marks
// heights. The latter matter for the file's type only, since a feature's type arrives flattened.
bool isLine(unsigned type)
{
    return type == 2 || type == 5 || type == 0x80000002u || type == 0x80000005u;
}

// The geometry of the object's own feature where it has one (objects of
// the list's own file have no layer type), else its file's type.
unsigned geometryTypeOf(const shp::SHPObject& object)
{
    const auto* port = dynamic_cast<const shp::SHPObjectPersistentDataPort*>(object.dataPort());
    const OGRGeometry* geometry = port && port->feature() ? port->feature()->GetGeometryRef() : nullptr;
    return geometry ? unsigned(wkbFlatten(geometry->getGeometryType())) : object.getShapefileGeometryType();
}

} // namespace

ContextMenuCreator::ContextMenuCreator(QObject* parent)
    : QObject(parent)
    , m_linkText(QCoreApplication::translate("TerrainEngineWidget", "Link \"%1\" öffnen"))
{
}

ContextMenuCreator::~ContextMenuCreator() = default;

void ContextMenuCreator::registerAction(int actionId, ContextMenuEntry* entry, ContextMenuTranslator* translator)
{
    // The switch is read only here, so changing it later does not touch an action already
    // registered.
    auto it = availability().find(actionId);
    if (it != availability().end() && !it->second.get())
        return;
    if (!entry)
        return;
    m_registered[actionId] = Registration { entry, translator };
    // The unique connection keeps one click from running the member twice when the same entry is
    // registered again.
    if (entry->action && entry->receiver && !entry->member.empty())
        QObject::connect(
            entry->action, SIGNAL(triggered()), entry->receiver, entry->member.c_str(), Qt::UniqueConnection);
}

void ContextMenuCreator::unregisterAction(int actionId, ContextMenuEntry* entry)
{
    // A feature whose id was taken over by another entry must not remove the newcomer, so the
    // entry has to match.
    auto it = m_registered.find(actionId);
    if (it == m_registered.end() || it->second.entry != entry)
        return;
    if (entry->action && entry->receiver && !entry->member.empty())
        QObject::disconnect(entry->action, SIGNAL(triggered()), entry->receiver, entry->member.c_str());
    m_registered.erase(it);
}

ContextMenuEntry* ContextMenuCreator::registeredEntry(int actionId) const
{
    auto it = m_registered.find(actionId);
    return it == m_registered.end() ? nullptr : it->second.entry;
}

void ContextMenuCreator::prepareMenu(shp::SHPListItem* item, std::vector<ContextMenuEntry*>* entries)
{
    m_entries = entries;
    m_hiddenIds.clear();
    if (m_entries)
        m_entries->clear();
    // A separator entry does not own its action, so the action is deleted by hand before the
    // entries go. A list filled for the previous menu points at these entries and must not be used
    // past here.
    for (const std::unique_ptr<ContextMenuEntry>& separator : m_separators)
        delete separator->action;
    m_separators.clear();
    m_currentItem = item;

    shp::SHPObject* object = nullptr;
    if (auto* objectItem = dynamic_cast<shp::SHPObjectItem*>(item))
        object = objectItem->object();
    else if (item && item->type() == shp::SHPListItem::ObjectGroupType)
        if (auto* group = dynamic_cast<shp::SHPGroupItem*>(item))
            object = group->firstActiveObject();
    // Without an object nothing is hidden, so any registered id can enter the menu, 36 included.
    if (!object || !object->dataPort())
        return;
    const shp::SHPObjectDataPort& port = *object->dataPort();

    const std::string link = port.getLink();
    if (!link.empty()) {
        // arg() returns a new string, so the %1 template survives for the next menu. A translator
        // registered for id 3 replaces this text when the entry is added.
        auto it = m_registered.find(3);
        if (it != m_registered.end() && it->second.entry->action)
            it->second.entry->action->setText(m_linkText.arg(QString::fromStdString(link)));
    } else {
        m_hiddenIds.insert(3);
    }
    m_hiddenIds.insert(36);

    const bool hasCamera = port.hasCamera();
    const bool hasIcon = !port.getIcon().empty();
    // With both, 1, 25 and 27 stay available; with a camera alone, only 2; with an icon alone, 0
    // and 27; with neither, only 0.
    if (hasCamera && hasIcon) {
        m_hiddenIds.insert({ 0, 2 });
    } else {
        m_hiddenIds.insert({ 1, 25 });
        if (!hasIcon)
            m_hiddenIds.insert(27);
        m_hiddenIds.insert(hasCamera ? 0 : 2);
    }
    const bool profile = port.hasHeightProfile();
    if (!profile)
        m_hiddenIds.insert(7);
    if (!profile || !isLine(geometryTypeOf(*object)))
        m_hiddenIds.insert({ 8, 9, 10 });
}

void ContextMenuCreator::addMenuEntry(int actionId)
{
    if (!m_entries)
        return;
    if (actionId == Separator) {
        // Adding 41, 0, 41, 41, 3 gives 0, separator, 3: the first 41 finds an empty list, the
        // last one a separator at its end.
        if (m_entries->empty() || (m_entries->back()->action && m_entries->back()->action->isSeparator()))
            return;
        auto separator = std::make_unique<ContextMenuEntry>();
        separator->action = new QAction(this);
        separator->action->setSeparator(true);
        m_entries->push_back(separator.get());
        m_separators.push_back(std::move(separator));
        return;
    }
    if (m_hiddenIds.count(actionId))
        return;
    auto it = m_registered.find(actionId);
    if (it == m_registered.end())
        return;
    if (it->second.translator && it->second.entry->action)
        it->second.entry->action->setText(it->second.translator->text(actionId, m_currentItem));
    m_entries->push_back(it->second.entry);
}
