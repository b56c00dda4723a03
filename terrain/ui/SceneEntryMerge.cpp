/*
 * Rewrites a scene's text in one pass over its lines, leaving out the entries a new block replaces
 * and setting that block in front of the first section header, or at the end when there is none.
 * Lines keep their own line ends while they are split and copied, so what stays is unchanged byte
 * for byte, except that a last line without an end gains one if the block follows it.
 */
#include "terrain/ui/SceneEntryMerge.h"

#include "config/INIFile.h"

#include <algorithm>
#include <cctype>

namespace {

bool mergeAllDigits(const std::string& text)
{
    // The empty check is needed because all_of is true for an empty range; the unsigned char keeps
    // isdigit defined for bytes above 127.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool mergeReplacedKey(const std::string& key, const SceneEntryKeys& keys)
{
    if (std::find(keys.singles.begin(), keys.singles.end(), key) != keys.singles.end())
        return true;
    // With the pair { "KEY", 2 }, KEY_1 stays while KEY_2 and KEY_10 are replaced; KEY_ and KEY_x
    // never match. At most nine digits reach stoul, so it cannot overflow.
    for (const auto& [stem, first] : keys.lists) {
        if (key.size() <= stem.size() + 1 || key.compare(0, stem.size(), stem) != 0 || key[stem.size()] != '_')
            continue;
        const std::string number = key.substr(stem.size() + 1);
        // Numbers too long for an index are far beyond any first index.
        if (mergeAllDigits(number) && (number.size() > 9 || std::stoul(number) >= first))
            return true;
    }
    return false;
}

// The lines of the text with their line ends ("" ends for a last line
// without one).
std::vector<std::string> mergeSplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end + 1 - start));
        start = end + 1;
    }
    return lines;
}

} // namespace

bool isPlainSceneText(const std::string& bytes)
{
    return bytes.find('\0') == std::string::npos;
}

std::string mergeSceneEntries(const std::string& scene, const std::string& entries, const SceneEntryKeys& keys)
{
    const std::vector<std::string> lines = mergeSplitLines(scene);
    const bool crlf = !lines.empty() && lines.front().size() >= 2
        && lines.front().compare(lines.front().size() - 2, 2, "\r\n") == 0;

    std::vector<std::string> kept;
    std::string section;
    bool dropping = false;
    // An index into kept, not into lines, so lines dropped earlier do not shift it.
    std::size_t insertAt = std::string::npos;
    for (const std::string& line : lines) {
        const std::string text = INIFile::trim(line.back() == '\n' ? line.substr(0, line.size() - 1) : line);
        if (text.empty()) {
            if (!dropping)
                kept.push_back(line);
            continue;
        }
        // Reset only at a non-blank line, so the blank lines after a dropped one still see the
        // flag and go too.
        dropping = false;
        if (text.front() == '[') {
            if (insertAt == std::string::npos)
                insertAt = kept.size();
            const std::size_t close = text.find(']');
            // For "[ABC]" close is 4 and three characters are taken; without a bracket the rest of
            // the line is the name.
            const std::string name = INIFile::trim(text.substr(1, close == std::string::npos ? close : close - 1));
            section = name == "GLOBAL" ? std::string() : name;
            kept.push_back(line);
            continue;
        }
        if (section.empty()) {
            if (text.front() == '#') {
                const std::string comment = text.size() >= 2 && text[1] == ' ' ? text.substr(2) : std::string();
                dropping = std::find(keys.headings.begin(), keys.headings.end(), comment) != keys.headings.end();
            } else if (const std::size_t equals = text.find('='); equals != std::string::npos) {
                dropping = mergeReplacedKey(INIFile::trim(text.substr(0, equals)), keys);
            }
        }
        if (!dropping)
            kept.push_back(line);
    }
    if (insertAt == std::string::npos)
        insertAt = kept.size();

    // The new block, in the scene's line ends, set apart by a blank line.
    std::string block;
    if (!entries.empty() && insertAt > 0) {
        // A reference, so the blank-line test below sees the line end just added.
        const std::string& before = kept[insertAt - 1];
        if (before.back() != '\n')
            kept[insertAt - 1] += crlf ? "\r\n" : "\n";
        if (INIFile::trim(before.substr(0, before.find('\n'))).size() > 0)
            block += crlf ? "\r\n" : "\n";
    }
    for (const std::string& line : mergeSplitLines(entries)) {
        if (crlf && line.back() == '\n')
            block += line.substr(0, line.size() - 1) + "\r\n";
        else
            block += line;
    }
    if (!block.empty() && block.back() != '\n')
        block += crlf ? "\r\n" : "\n";

    std::string out;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i == insertAt)
            out += block;
        out += kept[i];
    }
    // The loop stops before this index, so a block at the end, or for an empty scene, is added
    // here.
    if (insertAt == kept.size())
        out += block;
    return out;
}
