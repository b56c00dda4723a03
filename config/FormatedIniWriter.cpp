/*
 * Produces INI text from an ordered list of rules. Each rule turns the store's current values into
 * lines, and write() streams them in the order the rules were added, with blank lines after each.
 * writeToString() collects that output in memory, and writeFile() passes the collected text on to
 * replace a file.
 */
#include "config/FormatedIniWriter.h"

#include "config/INIFile.h"
#include "config/WholeFileWriter.h"
#include "foundation/Log.h"

#include <algorithm>
#include <ostream>
#include <sstream>

FormatedIniRule::~FormatedIniRule() = default;

std::vector<std::string> CommentIniRule::lines(const INIFile&) const
{
    return { "# " + m_text };
}

std::vector<std::string> SingleEntryIniRule::lines(const INIFile& store) const
{
    return { m_key + " = " + store.getString(m_key) };
}

// Fetches all lists first, because the longest one decides the number of groups; shorter ones drop
// out of the later groups. With key A holding two values, B holding one, firstIndex 0 and no blank
// lines, the result is A_0, B_0, A_1.
std::vector<std::string> GroupedEntriesIniRule::lines(const INIFile& store) const
{
    std::vector<std::vector<std::string>> lists;
    lists.reserve(m_keys.size());
    std::size_t groups = 0;
    for (const std::string& key : m_keys) {
        lists.push_back(store.getList(key));
        groups = std::max(groups, lists.back().size());
    }
    std::vector<std::string> out;
    for (std::size_t i = 0; i < groups; ++i) {
        const std::string number = std::to_string(m_firstIndex + static_cast<unsigned>(i));
        for (std::size_t k = 0; k < m_keys.size(); ++k)
            if (lists[k].size() > i)
                out.push_back(m_keys[k] + "_" + number + " = " + lists[k][i]);
        if (i + 1 < groups)
            out.insert(out.end(), m_blankLines, std::string());
    }
    return out;
}

FormatedIniWriter::FormatedIniWriter(unsigned blankLinesAfterRule)
    : m_blankLinesAfterRule(blankLinesAfterRule)
{
}

FormatedIniWriter::~FormatedIniWriter()
{
    // Each pointer is deleted once per entry, so a rule must come from new, be added a single time
    // and belong to one writer.
    for (FormatedIniRule* rule : m_rules)
        delete rule;
}

void FormatedIniWriter::addRule(FormatedIniRule* rule)
{
    if (rule)
        m_rules.push_back(rule);
}

void FormatedIniWriter::write(const INIFile& store, std::ostream& out) const
{
    for (const FormatedIniRule* rule : m_rules) {
        for (const std::string& line : rule->lines(store))
            out << line << std::endl;
        // These lines are written even when the rule itself produced none, for example a grouped
        // rule whose lists are empty.
        for (unsigned i = 0; i < m_blankLinesAfterRule; ++i)
            out << '\n';
    }
}

bool FormatedIniWriter::writeToString(const INIFile& store, std::string& out) const
{
    std::ostringstream text;
    write(store, text);
    out = text.str();
    return true;
}

bool FormatedIniWriter::writeFile(const INIFile& store, const std::string& path) const
{
    // The whole text goes into a file beside the old one, which it then
    // replaces: a failed write leaves the old file as it was.
    std::string text;
    writeToString(store, text);
    std::string reason;
    if (!replaceFileContents(path, text, &reason)) {
        if (logging::errorEnabled())
            logging::error() << "Cannot open file " << path << " to create formated ini file (" << reason << ")";
        return false;
    }
    return true;
}
