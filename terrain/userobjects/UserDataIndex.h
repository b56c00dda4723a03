#pragma once
// The index of the user's own data files ("userdata.xml" in the per-user
// data folder): one entry a file, with its kind, path, id, working copy and
// optionally the properties it is shown with.
//
//   <userdata>
//   <userfile type="usershapefile" path=".../userdata_POI.shp" workfile=".../userdata_WRK_POI.shp"/>
//   </userdata>
//
// Values are XML-escaped on writing and unescaped on reading. GUI thread
// only.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ugo {

struct UserFileProperties {
    float objectColor[3] = { 0.0f, 0.0f, 0.0f };
    float selectedObjectColor[3] = { 0.0f, 0.0f, 0.0f };
    float footColor[3] = { 0.0f, 0.0f, 0.0f };
    std::string fontFamily;
    int fontPointSize = 0;
    int fontWeight = 0;
    bool fontItalic = false;
    float fontColor[3] = { 0.0f, 0.0f, 0.0f };
    // 0 "original", 1 "dom", 2 "extrusion".
    int heightType = 0;
    double extrusionHeight = 5.0;
    double poiHeight = 10.0;
    double minimumDistance = 0.0;
    double maximumDistance = 1000.0;
};

struct UserFileEntry {
    // 0 user shapefile, 1 digitized, 2 imported, 3 a kind this version
    // does not know.
    int kind = 0;
    std::string path;
    std::string id;
    std::string workfile;
    std::unique_ptr<UserFileProperties> properties;
};

// What a damaged index reports.
class UserDataIndexError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class UserDataIndex {
public:
    enum Kind { UserShapefile = 0, Digitized = 1, Imported = 2, UnknownKind = 3 };

    UserFileEntry& addUserFile(int kind, const std::string& path, const std::string& id);
    void clear() { m_entries.clear(); }
    const std::vector<std::unique_ptr<UserFileEntry>>& entries() const { return m_entries; }
    static int userFileTypeFromName(const std::string& name);
    // "usershapefile", "digitized", "imported"; empty for other kinds.
    static std::string userFileTypeName(int kind);

    // Replaces the entries by the file's; throws UserDataIndexError (and
    // keeps the entries) for a file that does not open, is not well-formed
    // XML, has another root than userdata or a userfile without a type.
    void read(const std::string& path);
    // The index as the file holds it.
    std::string text() const;
    // Writes the file in one piece (a new file renamed into place); false
    // when it cannot be written, the old file then left as it was.
    bool write(const std::string& path) const;
    // Reads the index of a text (as read() does for a file).
    void parse(const std::string& text);

private:
    std::vector<std::unique_ptr<UserFileEntry>> m_entries;
};

} // namespace ugo
