#pragma once
// What the view asks of the user's own objects, whose layer lies above it:
//
// - UserObjectsAccess: the objects' list adapter as the view uses it: it
//   joins the shape panel's list, imports files into the group the user
//   selected there and runs the import command;
// - UserObjectsPart: what the view keeps of the user's objects it opened at
//   start-up (viewExtensions().openUserObjects): the manager over the
//   per-user folder and, when it opened, its adapter; saved and released
//   with the view.
//
// GUI thread only.

class QString;

namespace shp {
class SHPWidget;
}
namespace ugo {
class UserGeoObjectManager;
}

class UserObjectsAccess {
public:
    virtual ~UserObjectsAccess() = default;
    // Leaves the previous panel's list and joins the panel's (null: none).
    virtual void attachToListView(shp::SHPWidget* widget) = 0;
    // Whether a user group is selected in the list (an import needs one).
    virtual bool hasSelectedUserGroup() const = 0;
    // Adds the file's objects to the selected group: false when there is no
    // group or the file did not open.
    virtual bool importGpxIntoSelectedGroup(const QString& fileName) = 0;
    virtual bool importShapefileIntoSelectedGroup(const QString& fileName) = 0;
    // The import command: asks for a GPX file and imports it into the
    // selected group.
    virtual bool importFromGPX() = 0;
};

class UserObjectsPart {
public:
    virtual ~UserObjectsPart() = default;
    virtual ugo::UserGeoObjectManager* manager() const = 0;
    // The adapter, or null when the objects did not open.
    virtual UserObjectsAccess* adapter() const = 0;
    // Writes the user's shapefiles back.
    virtual void save() = 0;
};
