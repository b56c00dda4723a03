/*
 * Collects the imported items in one list per type and adjusts each on its way in. Construction
 * reads the settings and the side files they switch on, so a corrupt file throws before a manager
 * exists. addItem then tests the position against the terrain, fills in heights, stores the item,
 * translates its group and last looks for an icon. Both tables are keyed by normalized group
 * paths, and an item's pieces are joined with "/" to look them up. The lists hold plain pointers,
 * which the manager does not delete.
 */
#include "terrain/search/ShapeModelManager.h"

#include "config/INIFile.h"
#include "engine/heights/HeightQuery.h"
#include "foundation/StringConversion.h"
#include "terrain/search/MapItem.h"
#include "terrain/search/SearchKeys.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <locale>
#include <stdexcept>

namespace GeoDataImport {

namespace {

const char* const kTranslationCorrupt = "Group translation file corrupt";
const char* const kIconMappingCorrupt = "Icon mapping file corrupt";

// The feeds bring UTF-8 and so do side files written today; a file of
// another encoding gives one character per byte.
std::wstring widenSideText(const std::string& text)
{
    const std::wstring wide = utf8ToWide(text);
    // U+FFFD in the result is a sign of another encoding only when the text does not spell that
    // character itself (bytes EF BF BD). Keys and values are judged one by one, not the file as a
    // whole.
    const bool replaced = wide.find(L'\uFFFD') != std::wstring::npos;
    if (replaced && text.find("\xEF\xBF\xBD") == std::string::npos)
        return widenString(text);
    return wide;
}

// Strips white space at both ends by the global locale's rules; a text of nothing else becomes
// empty.
template <typename Char>
std::basic_string<Char> trimmed(const std::basic_string<Char>& text)
{
    const std::locale locale;
    std::size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(text[begin], locale))
        ++begin;
    while (end > begin && std::isspace(text[end - 1], locale))
        --end;
    return text.substr(begin, end - begin);
}

// Cuts at every "/" and trims the pieces but keeps empty ones: " A / B" gives "A" and "B", "A/"
// gives "A" and an empty piece. Even an empty path gives one piece.
std::vector<std::wstring> splitTrimmed(const std::wstring& path)
{
    std::vector<std::wstring> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find(L'/', start);
        pieces.push_back(trimmed(path.substr(start, slash == std::wstring::npos ? std::wstring::npos : slash - start)));
        if (slash == std::wstring::npos)
            return pieces;
        start = slash + 1;
    }
}

// Joins the first count pieces, so a smaller count names a parent group: "A", "B", "C" with count
// 2 give "A/B". count must not exceed the number of pieces.
std::wstring joined(const std::vector<std::wstring>& pieces, std::size_t count)
{
    std::wstring path;
    for (std::size_t i = 0; i < count; ++i) {
        if (i)
            path += L'/';
        path += pieces[i];
    }
    return path;
}

// One line of at most kMaxSideFileLine bytes (without its line feed); false
// at the end of the input. Throws the corrupt text for a longer line or
// when the file grows beyond its bound.
bool readBoundedLine(std::istream& in, std::string& line, std::size_t& total, const char* corrupt,
    const std::string& path)
{
    line.clear();
    std::streambuf* buffer = in.rdbuf();
    if (!in || !buffer)
        return false;
    for (;;) {
        const int c = buffer->sbumpc();
        // A last line without a line feed still counts; only an end with nothing read stops the
        // caller's loop.
        if (c == std::char_traits<char>::eof()) {
            in.setstate(std::ios::eofbit);
            return !line.empty();
        }
        // The caller's total runs over all lines, line feeds included, and is tested before the
        // byte is stored, so an oversized file is not read to its end.
        if (++total > ShapeModelManager::kMaxSideFileBytes)
            throw SideFileError(corrupt, path,
                "larger than " + std::to_string(ShapeModelManager::kMaxSideFileBytes) + " bytes");
        if (c == '\n')
            return true;
        // A line of exactly kMaxSideFileLine bytes passes; one more byte before the line feed
        // throws.
        if (line.size() >= ShapeModelManager::kMaxSideFileLine)
            throw SideFileError(corrupt, path,
                "a line longer than " + std::to_string(ShapeModelManager::kMaxSideFileLine) + " bytes");
        line += char(c);
    }
}

// Reads "key=value" lines into a table; makeValue(text) makes the stored value.
template <typename Table, typename MakeValue>
Table readAssignments(std::istream& in, std::ostream& log, const std::string& path, const char* corrupt,
    MakeValue makeValue)
{
    Table table;
    std::string line;
    std::size_t total = 0;
    while (readBoundedLine(in, line, total, corrupt, path)) {
        if (line.empty())
            continue;
        // Cut at the first "=", so "A=B=C" gives the key "A" and the value "B=C". Without "=" the
        // whole line is both key and value.
        const std::size_t equals = line.find('=');
        const std::string key = equals == std::string::npos ? line : line.substr(0, equals);
        const std::string value = equals == std::string::npos ? line : line.substr(equals + 1);
        // Logged but stored all the same. An entry with an empty value has no effect, as
        // translateGroup and assignIcon pass over it.
        if (key.empty() || value.empty())
            log << "    Incomplete assignment: " << line << std::endl;
        const std::wstring group = ShapeModelManager::normalizeGroupPath(widenSideText(key));
        // Compared after normalizing: "A/B" and "A / B" are the same key and make the file
        // corrupt.
        if (table.count(group))
            throw SideFileError(corrupt, path, "the key '" + key + "' twice");
        table.emplace(group, makeValue(value));
    }
    return table;
}

} // namespace

ShapeModelManager::ShapeModelManager()
    : ShapeModelManager(&std::cout)
{
}

ShapeModelManager::ShapeModelManager(std::ostream* log)
    : m_log(log ? log : &std::cout)
{
    *m_log << "- Initialize shape model manager" << std::endl;
    // The scale and the switches are read once; a later change of these settings does not reach
    // this manager.
    const INIFile& ini = INIFile::instance();
    m_heightScale = ini.getFloatOr(keys::heightScaleFactor);
    m_applyGroupTranslations = ini.getBoolOr(keys::applyGroupTranslations);
    m_applyIconMapping = ini.getBoolOr(keys::applyGroupIconMapping);
    // A side file is touched only when its switch is on. A SideFileError passes out of the
    // constructor, so no manager with half its tables comes about.
    if (m_applyGroupTranslations)
        loadGroupTranslations();
    if (m_applyIconMapping)
        loadIconMappings();
}

ShapeModelManager::~ShapeModelManager() = default;

// Trims every piece by splitting and joining again: " A / B " becomes "A/B".
std::wstring ShapeModelManager::normalizeGroupPath(const std::wstring& path)
{
    const std::vector<std::wstring> pieces = splitTrimmed(path);
    return joined(pieces, pieces.size());
}

ShapeModelManager::GroupTranslations ShapeModelManager::readGroupTranslations(
    std::istream& in, std::ostream& log, const std::string& path)
{
    // Values are normalized like the keys because they are group paths too.
    return readAssignments<GroupTranslations>(in, log, path, kTranslationCorrupt,
        [](const std::string& value) { return normalizeGroupPath(widenSideText(value)); });
}

ShapeModelManager::IconMappings ShapeModelManager::readIconMappings(
    std::istream& in, std::ostream& log, const std::string& path)
{
    // The value is trimmed but stays in bytes: it is no group path but the name of the INI setting
    // from which assignIcon takes the icon.
    return readAssignments<IconMappings>(
        in, log, path, kIconMappingCorrupt, [](const std::string& value) { return trimmed(value); });
}

// A file that cannot be opened is tried once more at once: nobody is asked
// to confirm the retry, the search goes on without the file.
bool ShapeModelManager::openSideFile(const std::string& path, const std::string& description, std::ifstream& in)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    // A missing file is logged and no more; only one that exists and will not open is added to
    // m_sideFileProblems.
    if (path.empty() || !std::filesystem::exists(status)) {
        *m_log << "     " << description << " not found, skipping this step" << std::endl;
        return false;
    }
    // A folder opens as a stream that reads nothing: it is no side file.
    auto open = [&] {
        if (std::filesystem::is_directory(std::filesystem::status(path, error)))
            return false;
        // A failed first attempt leaves the stream's fail bit set, so it is cleared before the
        // next.
        in.clear();
        in.open(path, std::ios::in | std::ios::binary);
        return in.is_open();
    };
    if (open())
        return true;
    *m_log << "Could not open " << description << " '" << path << "'" << std::endl;
    *m_log << "     Trying once more..." << std::endl;
    if (open())
        return true;
    *m_log << "    Open file failed twice, skipping this step" << std::endl;
    m_sideFileProblems.push_back("Could not open " + description + " '" + path + "'");
    return false;
}

void ShapeModelManager::loadGroupTranslations()
{
    *m_log << "    Loading group translation assignments..." << std::endl;
    const std::string path = INIFile::instance().getStringOr(keys::groupTranslationFile);
    std::ifstream in;
    if (!openSideFile(path, "group translation file", in))
        return;
    m_groupTranslations = readGroupTranslations(in, *m_log, path);
    *m_log << "     Loaded " << m_groupTranslations.size() << " group translation assignments from " << path
           << std::endl;
}

void ShapeModelManager::loadIconMappings()
{
    *m_log << "    Loading icon mappings..." << std::endl;
    const std::string path = INIFile::instance().getStringOr(keys::groupIconMappingFile);
    std::ifstream in;
    if (!openSideFile(path, "icon mapping file", in))
        return;
    m_iconMappings = readIconMappings(in, *m_log, path);
    *m_log << "     Loaded " << m_iconMappings.size() << " icon mappings from " << path << std::endl;
}

// Stores the item and returns true, or returns false without keeping the pointer, which then stays
// with the caller. Besides items off the terrain, those whose class does not fit their type are
// refused.
bool ShapeModelManager::addItem(MapItem* item)
{
    if (!item)
        return false;
    // Without a height query every position counts as covered, and the heights stay as they came.
    auto covered = [this](float latitude, float longitude) {
        return !m_heightQuery || m_heightQuery->covers(GeodCoordf(latitude, longitude));
    };
    // With the default scale of 10 a terrain height of 25 becomes 250.
    auto scaledHeight = [this](LineString::Vertex& v) {
        if (m_heightQuery)
            v.height = m_heightQuery->getHeight(v.latitude, v.longitude) * m_heightScale;
    };
    switch (item->type) {
    case Point: {
        auto* point = dynamic_cast<PointOfInterest*>(item);
        if (!point || !covered(point->latitude, point->longitude))
            return false;
        // The plain terrain height, without the scale that line vertices get.
        if (m_heightQuery)
            point->height = m_heightQuery->getHeight(point->latitude, point->longitude);
        m_lists[Point].push_back(item);
        break;
    }
    case Line: {
        auto* line = dynamic_cast<LineString*>(item);
        if (!line)
            return false;
        // One vertex off the terrain refuses the whole line; it is not shortened.
        for (LineString::Vertex& v : line->vertices) {
            if (!covered(v.latitude, v.longitude))
                return false;
            scaledHeight(v);
        }
        // The line's own position is not among the vertices tested above. When it lies off the
        // terrain the line is still taken and keeps the height it had.
        if (m_heightQuery && covered(line->latitude, line->longitude))
            line->height = m_heightQuery->getHeight(line->latitude, line->longitude);
        m_lists[Line].push_back(item);
        break;
    }
    case MultiLine: {
        auto* multi = dynamic_cast<MultiLineString*>(item);
        if (!multi)
            return false;
        // A multi-line is thinned instead of refused: a line with a vertex off the terrain is
        // dropped, the others stay. Of three lines with one crossing the edge two are kept, and
        // only when none is left is the item refused.
        std::vector<std::vector<LineString::Vertex>> kept;
        for (auto& line : multi->lines) {
            bool inside = true;
            for (const LineString::Vertex& v : line)
                inside = inside && covered(v.latitude, v.longitude);
            if (!inside)
                continue;
            for (LineString::Vertex& v : line)
                scaledHeight(v);
            kept.push_back(std::move(line));
        }
        // The kept lines were moved out of the old list, so it has to be replaced before anything
        // reads it again.
        multi->lines = std::move(kept);
        if (multi->lines.empty())
            return false;
        m_lists[MultiLine].push_back(item);
        break;
    }
    default:
        // A type that has no list throws, unlike an unsuitable item, which only gives false.
        throw std::runtime_error(std::string("Invalid item type for adding to model: ") + itemTypeName(item->type));
    }
    // Translation comes first because it rewrites the group by which the icon is found: with both
    // switches on, the icon mapping has to name the translated groups.
    if (m_applyGroupTranslations)
        translateGroup(item);
    if (m_applyIconMapping)
        assignIcon(item);
    return true;
}

// The item's pieces are looked up as they are, untrimmed.
void ShapeModelManager::translateGroup(MapItem* item) const
{
    if (item->group.empty())
        return;
    // Only the whole path matches: an entry for "A/B" does nothing for an item in "A/B/C".
    const auto entry = m_groupTranslations.find(joined(item->group, item->group.size()));
    if (entry == m_groupTranslations.end() || entry->second.empty())
        return;
    item->setGroup(splitTrimmed(entry->second));
}

void ShapeModelManager::assignIcon(MapItem* item) const
{
    // Goes from the most specific group up to the top: for "A/B/C" it tries "A/B/C", "A/B" and
    // "A", and the first entry with a value wins. Without one the item keeps its icon.
    for (std::size_t count = item->group.size(); count > 0; --count) {
        const auto entry = m_iconMappings.find(joined(item->group, count));
        if (entry != m_iconMappings.end() && !entry->second.empty()) {
            item->icon = INIFile::instance().getString(entry->second);
            return;
        }
    }
}

// The type is used as an index into m_lists, so one outside Point to MultiLine has to throw here;
// items and itemCount rely on this test.
const std::vector<MapItem*>& ShapeModelManager::list(int type) const
{
    if (type < Point || type > MultiLine)
        throw std::runtime_error(std::string("Invalid item type requested: ") + itemTypeName(type));
    return m_lists[type];
}

int ShapeModelManager::itemCount(int type) const
{
    return int(list(type).size());
}

int ShapeModelManager::totalItemCount() const
{
    return int(m_lists[0].size() + m_lists[1].size() + m_lists[2].size());
}

// A copy of the list: later additions do not show in it, but its pointers name the same items.
std::vector<MapItem*> ShapeModelManager::items(int type) const
{
    return list(type);
}

// Joined list by list, not in order of arrival. SearchImport deletes or hands over the items by
// this result, so a list left out here would leak its items.
std::vector<MapItem*> ShapeModelManager::allItems() const
{
    std::vector<MapItem*> all;
    for (const auto& l : m_lists)
        all.insert(all.end(), l.begin(), l.end());
    return all;
}

} // namespace GeoDataImport
