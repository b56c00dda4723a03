#pragma once
// A node of the tree of the user's objects: owns its sub-groups and its
// objects, keeps names unique among them, makes new groups and objects,
// moves children between groups and relays the signals of everything below
// it upwards, so that listeners of the root hear every event of the tree.
//
//   ugo::UserGroup root(L"Eigene Touren", &manager, nullptr);
//   ugo::UserGroup* tours = root.createGroup(L"Sommer");
//   root.structureChanged.connect(&listener, &Listener::onStructure);
//
// A group deeper than 16 is never made. Destroying a group destroys its
// subtree without removal signals; remove() is the path with signals.
// GUI thread only.

#include "foundation/NamedObjectList.h"
#include "terrain/userobjects/UserGeoObject.h"
#include "terrain/userobjects/UserObject.h"

#include <functional>
#include <string>

class HeightQuery;
namespace shp {
class SHPObject;
class SHPShapefile;
}

namespace ugo {

class UserGeoObjectManager;

class UserGroup : public UserObject {
public:
    enum StructureChangeActions { ChildAdded = 0, ChildRemoved = 1 };
    static constexpr int maximumDepth = 16;

    // The name is applied through rename: an invalid one leaves it empty.
    UserGroup(const std::wstring& name, UserGeoObjectManager* manager, UserGroup* parent);
    ~UserGroup() override;

    // (child, action) when a child joins or leaves this group or one below.
    Callback2<UserObject*, StructureChangeActions>::Signal structureChanged;

    void childChanged(UserObject* child) override;
    int type() const override { return GroupKind; }
    UserGroup* parent() const override { return m_parent; }
    // Nothing for the current parent, this group or a group below it, and
    // when the moved subtree would end deeper than 16.
    void moveToGroup(UserGroup* target) override;
    std::wstring name() const override { return m_name; }
    bool rename(const std::wstring& name) override;
    // Removes the objects last first, then the sub-groups, then the group
    // itself; false, and the group kept, when any of them refuses.
    bool remove() override;
    void updateGroupFields() override;

    UserGeoObjectManager* manager() const { return m_manager; }
    int depth() const;
    // True when group lies anywhere below this group.
    bool isInSubtree(const UserGroup* group) const;
    // Null at depth 16 (never for the root), for an invalid name and for a
    // name a sub-group bears.
    UserGroup* createGroup(const std::wstring& name);
    // Kinds 4 to 7 through the object makers; null for a name an object of
    // this group bears or a kind without maker.
    UserGeoObject* createObject(int kind, const std::wstring& name);
    // Files an object made elsewhere under the name (its own rename applies
    // the name when valid); false, and the object left to the caller, for
    // null or a name already filed.
    bool addObject(UserGeoObject* object, const std::wstring& name, bool notify);
    // The name, or the first "name (2)", "name (3)", ... that neither list holds.
    std::wstring makeUniqueName(const std::wstring& name) const;
    // Moves the object at the index of this group's list to the target.
    void moveObject(int index, UserGroup* target);

    // Made from features of any vector layer (ShapefileObjectImport.cpp).
    // A point and y, x of the source file's coordinates (latitude first for
    // geographic data): whether the point may be imported.
    using PointFilter = std::function<bool(double y, double x)>;
    // The user object of a feature: a picture for a point with a non-empty
    // ICON, a camera position for one with a non-empty CAM_UPY, else a
    // label; a path for lines (simplified and draped onto the heights when
    // simplify is true). Null for a name this group holds, another geometry
    // type, or without the manager's user shapefile of the kind.
    UserGeoObject* createObjectFromShape(
        shp::SHPObject* shape, const HeightQuery* heights, bool copy, bool makeUnique, bool simplify);
    UserGeoObject* loadObject(shp::SHPObject* shape, bool copy, bool makeUnique)
    {
        return createObjectFromShape(shape, nullptr, copy, makeUnique, false);
    }
    // Copies every object of the opened shapefile into this group; a
    // multi-line of two or more parts gives one path per part ("Tour-
    // Segment(1)", ...). A feature with a point the filter refuses is
    // skipped and counted. False for no source and when an object cannot be
    // made (the objects made so far stay).
    bool importShapefileObjects(shp::SHPShapefile* source, const HeightQuery* heights, const PointFilter& filter,
        int& skipped, bool simplify);

    const NamedObjectList<std::wstring, UserGroup>& groups() const { return m_groups; }
    const NamedObjectList<std::wstring, UserGeoObject>& objects() const { return m_objects; }

    // Makes the objects of a kind in a group (the point, path and camera
    // classes install theirs); null when the object cannot be made.
    using ObjectMaker = std::function<UserGeoObject*(UserGroup& group)>;
    static void setObjectMaker(int kind, ObjectMaker maker);

private:
    void linkGroup(UserGroup* child);
    void unlinkGroupHandlers(UserGroup* child);
    void unlinkGroupRelays(UserGroup* child);
    void linkObject(UserGeoObject* object);
    void unlinkObjectHandlers(UserGeoObject* object);
    void unlinkObjectRelays(UserGeoObject* object);
    int subtreeHeight() const;

    // Handlers on the children's signals.
    void checkGroupRename(UserObject* object, const std::wstring& current, const std::wstring& proposed, bool& allow);
    void checkObjectRename(UserObject* object, const std::wstring& current, const std::wstring& proposed, bool& allow);
    void rekeyChild(UserObject* object);
    void groupRemoved(UserObject* object);
    void objectRemoved(UserObject* object);
    // Relays into this group's own signals.
    void relayRenameRequested(UserObject* object, const std::wstring& current, const std::wstring& proposed, bool& allow);
    void relayNameChanged(UserObject* object);
    void relayStructureChanged(UserObject* object, StructureChangeActions action);

    std::wstring m_name;
    UserGroup* m_parent;
    UserGeoObjectManager* m_manager;
    // Both own their members; the destructor deletes them (a child that
    // removes itself deletes itself after leaving the list).
    NamedObjectList<std::wstring, UserGroup> m_groups { false };
    NamedObjectList<std::wstring, UserGeoObject> m_objects { false };
};

} // namespace ugo
