#pragma once
// The common base of the user's objects and of the groups that hold them:
// five signals through which the rest of the program watches an object, a
// change notification that batches of edits suspend, and the name path that
// identifies an object in the group tree ("//Root/Group/Object").
//
//   object->beginUpdate();
//   ...several field changes...
//   object->endUpdate(true);   // one changed signal, one save
//
// GUI thread only; the signals are not thread-safe.

#include "foundation/Callback.h"

#include <string>

namespace ugo {

class UserGroup;

class UserObject {
public:
    // The kinds type() returns.
    enum Kind {
        GroupKind = 1,
        GeoObjectKind = 2,
        POIKind = 3,
        ImagePOIKind = 4,
        LabelPOIKind = 5,
        PathKind = 6,
        CameraPosKind = 7,
        GpsRecordKind = 8
    };

    UserObject() = default;
    virtual ~UserObject();
    UserObject(const UserObject&) = delete;
    UserObject& operator=(const UserObject&) = delete;

    // (object, current name, proposed name, permission): a handler may set
    // the permission to false to refuse the name.
    Callback4<UserObject*, const std::wstring&, const std::wstring&, bool&>::Signal renameRequested;
    Callback1<UserObject*>::Signal nameChanged;
    // (object, permission): a handler may refuse the removal.
    Callback2<UserObject*, bool&>::Signal removeRequested;
    // After the object left the tree, just before it is destroyed.
    Callback1<UserObject*>::Signal removed;
    // From notifyChanged, not while an update is open.
    Callback1<UserObject*>::Signal changed;

    virtual void deleteSideFiles() { }
    // Emits changed and tells the parent, unless an update is open.
    virtual void notifyChanged();
    virtual void childChanged(UserObject* /*child*/) { }
    virtual void beginUpdate();
    // Closes an update; the last one closed with notify announces the change.
    virtual void endUpdate(bool notify);
    virtual int type() const = 0;
    virtual UserGroup* parent() const = 0;
    virtual void moveToGroup(UserGroup* target) = 0;
    virtual std::wstring name() const = 0;
    // False for an invalid name or when a handler refuses; the name stays.
    virtual bool rename(const std::wstring& name) = 0;
    // False when refused; otherwise the object is destroyed.
    virtual bool remove() = 0;
    virtual std::wstring namePath() const;
    virtual void updateGroupFields() { }

    int updateDepth() const { return m_updateDepth; }

    // A name a rename accepts: none of the characters ./\+*? and no control
    // characters.
    static bool isValidName(const std::wstring& name);

private:
    int m_updateDepth = 0;
};

} // namespace ugo
