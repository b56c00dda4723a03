#pragma once
// Collects the items of one tourism search answer: the feed handler adds
// every finished item, the manager drapes points and lines on the terrain
// (when it has a height query) and turns away those outside it; the search
// takes the kept items when the answer is complete.
//
// Two side files may rework every kept item: the group translation file
// (APPLY_GROUP_TRANSLATIONS, GROUP_TRANSLATION_FILE) rewrites its group path,
// the icon mapping file (APPLY_GROUP_ICON_MAPPING, GROUP_ICON_MAPPING_FILE)
// names the configuration key of its icon by group (the longest prefix of
// the group that has an entry). Both files hold one "key=value" per line; a
// line without "=" maps its text to itself. Group paths are normalised: each
// piece between "/" trimmed of white space. The files are read once, by the
// constructor; a file that cannot be opened is tried once more and then
// skipped (noted in sideFileProblems()); a repeated key throws SideFileError.
//
// The manager does not own the items: the caller of addItem keeps the
// responsibility for an item that was turned away (false), and the objects
// built from the kept items refer to them after the manager is gone.
//
// Progress lines go to standard output (or the given stream).
// No lock: built on the GUI thread, filled on the search request thread,
// read after that thread finished.

#include <iosfwd>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

class HeightQuery;

namespace GeoDataImport {

class MapItem;

// A side file that holds a key twice or breaks the reader's bounds. what()
// is "Group translation file corrupt" or "Icon mapping file corrupt".
class SideFileError : public std::runtime_error {
public:
    SideFileError(const std::string& text, const std::string& path, const std::string& detail)
        : std::runtime_error(text)
        , m_path(path)
        , m_detail(detail)
    {
    }
    // The file's path (empty for a stream).
    const std::string& path() const { return m_path; }
    // What was wrong, e.g. the repeated key.
    const std::string& detail() const { return m_detail; }

private:
    std::string m_path;
    std::string m_detail;
};

class ShapeModelManager {
public:
    using GroupTranslations = std::map<std::wstring, std::wstring>;
    using IconMappings = std::map<std::wstring, std::string>;

    // Bounds of a side file: longer lines or larger files are corrupt.
    static constexpr std::size_t kMaxSideFileLine = 64 * 1024;
    static constexpr std::size_t kMaxSideFileBytes = 16 * 1024 * 1024;

    ShapeModelManager();
    explicit ShapeModelManager(std::ostream* log);
    ~ShapeModelManager();
    ShapeModelManager(const ShapeModelManager&) = delete;
    ShapeModelManager& operator=(const ShapeModelManager&) = delete;

    // Without a query every point and line is kept at its own height.
    void setHeightQuery(HeightQuery* query) { m_heightQuery = query; }
    void setHeightScale(float scale) { m_heightScale = scale; }

    // False when the item lies outside the terrain (not kept); throws
    // std::runtime_error for an item of unknown type.
    bool addItem(MapItem* item);
    // Items of type 0, 1 or 2; other types throw std::runtime_error.
    int itemCount(int type) const;
    int totalItemCount() const;
    std::vector<MapItem*> items(int type) const;
    // Points, then lines, then multi-lines, each in the order of addition.
    std::vector<MapItem*> allItems() const;

    // The side files that were switched on but could not be opened, each
    // as "Could not open <description> '<path>'".
    const std::vector<std::string>& sideFileProblems() const { return m_sideFileProblems; }
    const GroupTranslations& groupTranslations() const { return m_groupTranslations; }
    const IconMappings& iconMappings() const { return m_iconMappings; }

    // The readers of the two side files, over any stream; warnings go to
    // log. Throw SideFileError (with the given path) on a repeated key, a
    // line longer than kMaxSideFileLine or more than kMaxSideFileBytes.
    static GroupTranslations readGroupTranslations(std::istream& in, std::ostream& log, const std::string& path);
    static IconMappings readIconMappings(std::istream& in, std::ostream& log, const std::string& path);

    // The pieces between "/" trimmed of white space, joined again.
    static std::wstring normalizeGroupPath(const std::wstring& path);

private:
    const std::vector<MapItem*>& list(int type) const;
    bool openSideFile(const std::string& path, const std::string& description, std::ifstream& in);
    void loadGroupTranslations();
    void loadIconMappings();
    void translateGroup(MapItem* item) const;
    void assignIcon(MapItem* item) const;

    std::vector<MapItem*> m_lists[3];
    HeightQuery* m_heightQuery = nullptr;
    std::ostream* m_log;
    float m_heightScale;
    bool m_applyGroupTranslations;
    bool m_applyIconMapping;
    GroupTranslations m_groupTranslations;
    IconMappings m_iconMappings;
    std::vector<std::string> m_sideFileProblems;
};

} // namespace GeoDataImport
