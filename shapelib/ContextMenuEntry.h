#pragma once
// One action a feature offers in the context menu of a shape-list item: the
// menu's action, the object and the member it calls (the member's
// normalised signature behind the code "1" for a slot or "2" for a signal),
// whether it is the item's default action (the one a double click runs)
// and whether the menu offers it when several items are selected.
//
// GUI thread only.

#include <string>

class QAction;
class QObject;

struct ContextMenuEntry {
    QAction* action = nullptr;
    QObject* receiver = nullptr;
    std::string member;
    bool isDefault = false;
    bool severalItems = false;
};
