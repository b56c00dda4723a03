#pragma once
// Builds the context menu of a shape-list entry. Features register their
// actions under numeric ids (an action whose availability switch in the
// configuration is off is never registered); before the list shows a menu
// it lets the creator prepare it for the entry, which decides from the
// entry's object which ids do not fit, and the features then add entries
// by id. Separators (id 41) never lead the menu and never come twice.
//
//   ContextMenuCreator& creator = *list.contextMenuCreator();
//   creator.registerAction(0, &flyEntry, nullptr);
//   std::vector<ContextMenuEntry*> entries;
//   creator.prepareMenu(item, &entries);
//   creator.addMenuEntry(0); creator.addMenuEntry(41); creator.addMenuEntry(3);
//
// Ids: 0 fly to the item, 1 fly to the recording position, 2 restore the
// camera position, 3 open the link, 6 GPX export, 7 height profile, 8
// follow the path, 9 fly through it, 10 render it, 15 GPS record, 17 user
// area, 22 split a tour, 25 remove the recording position, 27 set the
// camera position, 29 GPX import, 33/34 move up/down, 36 import a file, 37
// export shape data, 41 separator.
//
// GUI thread only.

#include "shapelib/ContextMenuEntry.h"

#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <set>
#include <vector>

namespace shp {
class SHPListItem;
}

// The text an action shows for an entry.
class ContextMenuTranslator {
public:
    virtual ~ContextMenuTranslator() = default;
    virtual QString text(int actionId, shp::SHPListItem* item) = 0;
};

class ContextMenuCreator : public QObject {
    Q_OBJECT
public:
    enum { Separator = 41 };

    explicit ContextMenuCreator(QObject* parent = nullptr);
    ~ContextMenuCreator() override;

    // The entry is not owned. Nothing when the id's availability switch is
    // off; otherwise replaces an earlier registration and connects the
    // action's triggered() to the entry's receiver and member.
    void registerAction(int actionId, ContextMenuEntry* entry, ContextMenuTranslator* translator);
    bool isRegistered(int actionId) const { return m_registered.count(actionId) != 0; }
    // Forgets the registration under the id when it is that entry's and
    // disconnects the entry's action from its member.
    void unregisterAction(int actionId, ContextMenuEntry* entry);
    // The entry registered under the id, or null.
    ContextMenuEntry* registeredEntry(int actionId) const;
    // Starts a menu for the item into the list (emptied).
    void prepareMenu(shp::SHPListItem* item, std::vector<ContextMenuEntry*>* entries);
    void addMenuEntry(int actionId);

    const std::set<int>& hiddenIds() const { return m_hiddenIds; }
    const QString& linkText() const { return m_linkText; }

private:
    struct Registration {
        ContextMenuEntry* entry;
        ContextMenuTranslator* translator;
    };
    std::map<int, Registration> m_registered;
    std::set<int> m_hiddenIds;
    QString m_linkText;
    std::vector<ContextMenuEntry*>* m_entries = nullptr;
    shp::SHPListItem* m_currentItem = nullptr;
    // The separators of the menu being built.
    std::vector<std::unique_ptr<ContextMenuEntry>> m_separators;
};
