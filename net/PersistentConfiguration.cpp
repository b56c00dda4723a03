/*
 * Sorts the names of a platform-marked text into wanted, other-platform and optional sets, then
 * uses them to thin out a resource list. Both load forms go through the version check before
 * parseEntries fills the sets. Nothing clears the sets, so several loads add up. isExcluded and
 * filter only read them, so load first: with empty sets nothing is excluded.
 */
#include "net/PersistentConfiguration.h"

#include "config/Conversions.h"
#include "foundation/Log.h"
#include "net/PersistentResourceList.h"

#include <cctype>
#include <fstream>
#include <istream>
#include <sstream>

namespace voskletNet {

namespace {

// Carriage returns count as blanks too, so lines ending in CR LF still match the version text.
std::string trimmed(const std::string& text)
{
    std::size_t from = 0;
    std::size_t to = text.size();
    while (from < to && std::isspace(static_cast<unsigned char>(text[from])))
        ++from;
    while (to > from && std::isspace(static_cast<unsigned char>(text[to - 1])))
        --to;
    return text.substr(from, to - from);
}

} // namespace

PersistentConfiguration::PersistentConfiguration()
    : m_targets { "ALL", "WINDOWS", "DESKTOP" }
{
    logging::LogLine line = logging::message();
    line << "PersistentConfiguration target platforms: ";
    for (const std::string& platform : m_targets)
        line << platform << " ";
}

bool PersistentConfiguration::load(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    return load(in);
}

bool PersistentConfiguration::load(std::istream& in)
{
    std::string first;
    std::getline(in, first);
    first = trimmed(first);
    if (first != "#version 1") {
        logging::warning(logging::Normal) << "PersistentConfiguration::load: unknown version string: '" << first << "'";
        return false;
    }
    return parseEntries(in);
}

bool PersistentConfiguration::parseEntries(std::istream& in)
{
    std::string raw;
    while (std::getline(in, raw)) {
        const std::string line = trimmed(raw);
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        std::string platform;
        std::string flag;
        if (!(words >> platform >> flag))
            continue;
        std::string name;
        // std::ws drops the blanks before the name, while blanks inside it stay: "media/intro
        // film.avi" is one name. A line of only two words leaves the name empty and is skipped.
        std::getline(words >> std::ws, name);
        if (name.empty())
            continue;
        platform = toUpperCopy(platform);
        flag = toUpperCopy(flag);
        if (!m_targets.count(platform)) {
            m_other.insert(name);
            continue;
        }
        m_wanted.insert(name);
        // Any other flag word means required. A later REQUIRED line does not take the name out of
        // the optional set again.
        if (flag == "OPTIONAL")
            m_optional.insert(name);
    }
    return true;
}

bool PersistentConfiguration::isExcluded(const std::string& name) const
{
    if (m_wanted.count(name))
        return false;
    return m_other.count(name) != 0;
}

void PersistentConfiguration::filter(PersistentResourceList& list, std::set<std::string>& optional) const
{
    if (&optional != &m_optional)
        optional = m_optional;
    PersistentResourceList kept;
    for (std::size_t i = 0; i < list.count(); ++i)
        if (!isExcluded(list.name(i)))
            kept.addEntry(list.name(i), list.tag(i), list.size(i));
    list = kept;
}

} // namespace voskletNet
