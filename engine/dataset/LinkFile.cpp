/*
 * Loads link files, which tie a source dataset to destination datasets, and keeps them in one
 * process-wide registry looked up by source name. registerLinkFile() loads and validates a file,
 * files it under its source and then has mergeLinkFiles() check it against the others of that
 * source. Validation needs each destination to exist on disk, next to the link file or in a
 * terrain folder. Lookups hand out raw pointers that the registry owns, so they end with
 * clearLinkFileRegistry(). No lock guards the registry here.
 */
#include "engine/dataset/LinkFile.h"

#include "foundation/FolderRegistry.h"
#include "foundation/Log.h"

#include <cctype>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// bySource points into all, so an entry there must not outlive its owner. paths holds the files
// that were filed, by the exact text of their path.
struct LinkRegistry {
    std::map<std::string, std::vector<const vosklet::LinkFile*>> bySource;
    std::set<std::string> paths;
    // Owns every registered file, filed or not.
    std::vector<std::unique_ptr<vosklet::LinkFile>> all;
};

LinkRegistry& registry()
{
    static LinkRegistry instance;
    return instance;
}

bool isFile(const std::string& path)
{
    // With the error_code overload, a path that cannot be examined counts as no file instead of
    // throwing.
    std::error_code ec;
    return fs::is_regular_file(fs::path(path), ec);
}

} // namespace

namespace linkfiles {

// Reads leading blanks, a sign and digits, and ignores what follows: "12abc" gives 12, "abc" gives
// 0.
std::int64_t integer(const INIFile& file, const std::string& key)
{
    const std::string text = file.getString(key);
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // The sixteenth leaves headroom: a value below kLimit can be multiplied by 10 and take one
    // more digit without overflow. From kLimit on, a further digit sets the value to kLimit.
    constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 16;
    std::int64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        value = value >= kLimit ? kLimit : value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

// The default covers only an absent key; a key whose text is no number still gives 0.
std::int64_t integerOr(const INIFile& file, const std::string& key, std::int64_t defaultValue)
{
    return file.hasKey(key) ? integer(file, key) : defaultValue;
}

// "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x".
std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Accepts only relative names without empty, "." or ".." parts, so that the name cannot step out
// of the folder it is appended to. "a\b" becomes "a/b"; "/a", "c:a" and "a/../b" are refused. The
// output is overwritten even when the answer is false.
bool normaliseDatasetName(const std::string& name, std::string& normalised)
{
    normalised = name;
    for (char& c : normalised)
        if (c == '\\')
            c = '/';
    if (normalised.empty() || normalised.front() == '/'
        || (normalised.size() >= 2 && normalised[1] == ':' && std::isalpha(static_cast<unsigned char>(normalised[0]))))
        return false;
    std::size_t start = 0;
    // The <= lets a trailing slash count: for "a/" the last round starts at 2, the length, finds
    // an empty part and refuses the name.
    while (start <= normalised.size()) {
        std::size_t end = normalised.find('/', start);
        if (end == std::string::npos)
            end = normalised.size();
        const std::string part = normalised.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        start = end + 1;
    }
    return true;
}

bool findLinkedDataset(
    const std::string& name, const std::string& linkFileFolder, bool requireBoxes, std::string& datasetPath)
{
    std::string relative;
    if (!normaliseDatasetName(name, relative))
        return false;
    std::string candidate = (linkFileFolder.empty() ? std::string(".") : linkFileFolder) + "/" + relative;
    bool found = isFile(candidate + ".wb");
    if (!found && !FolderRegistry::folders(FolderRegistry::Terrain).empty())
        candidate = FolderRegistry::resolve(FolderRegistry::Terrain, relative, &found, ".wb");
    if (!found || (requireBoxes && !isFile(candidate + ".bb")))
        return false;
    datasetPath = candidate;
    return true;
}

} // namespace linkfiles

namespace vosklet {

LinkFile::LinkFile(std::string path, bool enciphered)
    : m_path(std::move(path))
    , m_enciphered(enciphered)
{
}

LinkFile::~LinkFile() = default;

std::string LinkFile::folder() const
{
    return linkfiles::folderOf(m_path);
}

void LinkFile::afterLoad()
{
    // validate() walks this list, so it has to be filled before that call.
    m_destinationNames = getList(linkfiles::kDestinationDataset);
}

// The two source keys only have to be present; their values are not examined here. One destination
// that cannot be found rejects the whole file, while an empty destination list passes.
bool LinkFile::validate()
{
    if (!hasKey(linkfiles::kSourceDataset)) {
        logging::error() << "source data set missing in linkfile..." << m_path;
        return false;
    }
    if (!hasKey(linkfiles::kSourceTrunkLevels)) {
        logging::error() << "number of source data set trunk levels missing in linkfile..." << m_path;
        return false;
    }
    const std::string here = folder();
    for (const std::string& name : m_destinationNames) {
        std::string relative, found;
        if (!linkfiles::normaliseDatasetName(name, relative)) {
            logging::error() << "Link file " << m_path << " names the destination dataset \"" << name
                             << "\", which is not a dataset name relative to a data folder.";
            return false;
        }
        if (!linkfiles::findLinkedDataset(name, here, true, found)) {
            logging::warning(logging::Normal) << "Dataset " << name
                                              << " cannot be linked because it cannot be found in the filesystem. "
                                                 "Linkfile is ignored.";
            return false;
        }
    }
    return true;
}

// Compares trunk levels and throws when they differ; the files themselves stay as they are.
// Comparing neighbours is enough, since equality carries along the list: 3, 3, 4 fails at the
// second pair.
void LinkFile::mergeLinkFiles(const std::string& sourceName)
{
    const auto it = registry().bySource.find(sourceName);
    if (it == registry().bySource.end())
        return;
    const std::vector<const LinkFile*>& files = it->second;
    for (std::size_t i = 0; i + 1 < files.size(); ++i) {
        if (linkfiles::integer(*files[i], linkfiles::kSourceTrunkLevels)
            == linkfiles::integer(*files[i + 1], linkfiles::kSourceTrunkLevels))
            continue;
        logging::warning(logging::Normal) << "Not all linkfiles for the source data set \"" << sourceName
                                          << "\" specify the same number of trunk levels!";
        throw std::runtime_error("ERROR in LinkFile - vosklet::LinkFile::mergeLinkFiles: Merging of link files for "
                                 "source data set \""
            + sourceName + "\" failed!");
    }
}

} // namespace vosklet

bool registerLinkFile(const std::string& path, bool enciphered, const std::string& key)
{
    if (path.empty())
        return false;
    LinkRegistry& r = registry();
    // A path that is already filed counts as success and is not loaded again.
    if (r.paths.count(path))
        return true;
    auto file = std::make_unique<vosklet::LinkFile>(path, enciphered);
    if (!file->load(path, enciphered, key) || !file->validate())
        return false;
    vosklet::LinkFile* filed = file.get();
    r.all.push_back(std::move(file));
    const std::string source = filed->getString(linkfiles::kSourceDataset);
    // validate() lets a source key with an empty value through. Such a file stays owned by the
    // registry but cannot be looked up.
    if (source.empty())
        return false;
    r.bySource[source].push_back(filed);
    r.paths.insert(path);
    vosklet::LinkFile::mergeLinkFiles(source);
    return true;
}

// Returns a copy of the list, empty for an unknown source, so later registrations do not change
// what the caller holds.
std::vector<const vosklet::LinkFile*> linkFilesOf(const std::string& sourceName)
{
    const auto it = registry().bySource.find(sourceName);
    return it == registry().bySource.end() ? std::vector<const vosklet::LinkFile*>() : it->second;
}

void clearLinkFileRegistry()
{
    LinkRegistry& r = registry();
    // The raw pointers go before the objects they point to.
    r.bySource.clear();
    r.paths.clear();
    r.all.clear();
}

std::vector<const vosklet::LinkFile*> vosklet::LinkFile::linksOfSource(const std::string& datasetFileName)
{
    return linkFilesOf(datasetFileName);
}
