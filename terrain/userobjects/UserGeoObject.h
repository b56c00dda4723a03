#pragma once
// The base of every user object with a place on the map (points, pictures,
// paths, camera positions, GPS recordings): it belongs to one group, renames
// and moves itself within the group tree, and owns side files in the
// manager's side-file directory, above all an HTML description page.
//
// Side files are named prefix + "_" + hex + suffix ("user_1a2b3c4d.html");
// their names carry nothing of the object's name or group. Only bare file
// names are used: a stored name with a path in it reads as no file.
// GUI thread only.

#include "terrain/userobjects/UserObject.h"

#include <string>

namespace shp {
class SHPObject;
}

namespace ugo {

class UserGeoObject : public UserObject {
public:
    // Not yet in the group's list: the group files it (UserGroup::addObject).
    explicit UserGeoObject(UserGroup* group);
    ~UserGeoObject() override;

    int type() const override { return GeoObjectKind; }
    UserGroup* parent() const override { return m_group; }
    UserGroup* group() const { return m_group; }
    void moveToGroup(UserGroup* target) override;
    bool rename(const std::wstring& name) override;
    bool remove() override { return true; }

    // Stores the name without checks or signals.
    virtual void setName(const std::wstring& name) = 0;
    // The bare file name of the description page; empty for none.
    virtual std::string descriptionFileName() const { return std::string(); }
    virtual void setAlternateHtmlEnabled(bool) { }
    virtual bool alternateHtmlEnabled() const { return false; }
    // The page's bytes; empty when there is none or it cannot be read.
    virtual std::string readDescription() const;
    // Replaces the page as a whole (written beside it, then renamed over it):
    // a failed write leaves the old page; false then.
    virtual bool writeDescription(const std::string& text);
    virtual bool isActive() const { return true; }
    // The object of a layer that shows this one when it is no feature of a
    // user shapefile (a live GPS recording's track); none by default.
    virtual shp::SHPObject* layerObject() const { return nullptr; }
    virtual void setActive(bool) { }

    // The manager's side-file directory; empty without a manager.
    std::string sideFileDirectory() const;
    // A file name prefix + "_" + hex + suffix that does not exist in the
    // directory yet; the hex part comes from four numbers drawn after
    // seeding with the current time (or the seed given), the last of them
    // counted up while the name is taken.
    static std::string makeUniqueFileName(const std::string& directory, const std::string& prefix,
        const std::string& suffix);
    static std::string makeUniqueFileName(const std::string& directory, const std::string& prefix,
        const std::string& suffix, unsigned seed);
    std::string makeDescriptionFileName() const;
    // Writes the empty page "<HTML><body></body></HTML>"; false (logged)
    // when it cannot be written.
    bool createDescriptionFile() const;
    void deleteDescriptionFile() const;
    // The path of a side file of this object; empty for a name that is not a
    // bare file name or without a side-file directory.
    std::string sideFilePath(const std::string& fileName) const;
    // The largest page readDescription reads.
    static constexpr long long maximumDescriptionSize = 16 * 1024 * 1024;

private:
    friend class UserGroup;
    void setGroup(UserGroup* group) { m_group = group; }

    UserGroup* m_group;
};

} // namespace ugo
