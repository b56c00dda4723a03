/*
 * Parses, orders and searches update records. A strict reader accepts only four dotted decimal
 * numbers, while a loose one makes a version out of whatever text it gets. The record list stays
 * sorted and holds each version once, because addUpdate places every record by binary search. The
 * lookups depend on that order: hasVersion searches it the same way, and the other two take the
 * newest record from the back.
 */
#include "config/UserUpdateSettings.h"

#include "foundation/Environment.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

std::string UpdateRecord::versionText() const
{
    return std::to_string(version[0]) + "." + std::to_string(version[1]) + "." + std::to_string(version[2]) + "."
        + std::to_string(version[3]);
}

bool UpdateRecord::setVersionText(const std::string& text)
{
    // Numbers collect here first, so a failure halfway leaves the record's version untouched.
    unsigned parsed[4];
    std::size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (pos >= text.size() || text[pos] != '.')
                return false;
            ++pos;
        }
        const std::size_t start = pos;
        unsigned long long value = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            value = value * 10 + static_cast<unsigned>(text[pos] - '0');
            // Tested after every digit, so the 64-bit value cannot wrap however long the text is;
            // 4294967296 is refused.
            if (value > UINT_MAX)
                return false;
            ++pos;
        }
        // An empty number, as in "1..2.3", is refused.
        if (pos == start)
            return false;
        parsed[i] = static_cast<unsigned>(value);
    }
    if (pos != text.size())
        return false;
    std::copy(parsed, parsed + 4, version);
    return true;
}

namespace {

// atoi's reading of a part: blanks, an optional sign, the leading digits;
// clamped to the range of int instead of overflowing.
unsigned updateVersionPart(const std::string& part)
{
    std::size_t pos = 0;
    while (pos < part.size() && (part[pos] == ' ' || (part[pos] >= '\t' && part[pos] <= '\r')))
        ++pos;
    bool negative = false;
    if (pos < part.size() && (part[pos] == '+' || part[pos] == '-'))
        negative = part[pos++] == '-';
    long long value = 0;
    while (pos < part.size() && part[pos] >= '0' && part[pos] <= '9') {
        value = value * 10 + (part[pos++] - '0');
        // One above INT_MAX is allowed here so that "-2147483648" keeps its exact value; a
        // positive part is cut to INT_MAX below.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        value = INT_MAX;
    return static_cast<unsigned>(static_cast<int>(value));
}

} // namespace

void UpdateRecord::readLooseVersionText(const std::string& text)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    // After the last part start becomes size + 1, which ends the loop. "1..2" gives the parts 1
    // and 2, hence 1.2.0.0.
    while (start <= text.size() && parts.size() < 4) {
        std::size_t dot = text.find('.', start);
        if (dot == std::string::npos)
            dot = text.size();
        if (dot > start)
            parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
    for (int i = 0; i < 4; ++i)
        version[i] = i < static_cast<int>(parts.size()) ? updateVersionPart(parts[i]) : 0;
}

bool UpdateRecord::operator<(const UpdateRecord& other) const
{
    return std::lexicographical_compare(version, version + 4, other.version, other.version + 4);
}

bool UpdateRecord::operator==(const UpdateRecord& other) const
{
    return std::equal(version, version + 4, other.version);
}

UserUpdateSettings::~UserUpdateSettings() = default;

void UserUpdateSettings::addUpdate(const UpdateRecord& record)
{
    // The first record not older than the new one: either the same version, which is overwritten,
    // or the place that keeps the order.
    auto it = std::lower_bound(m_updates.begin(), m_updates.end(), record);
    if (it != m_updates.end() && *it == record)
        *it = record;
    else
        m_updates.insert(it, record);
}

bool UserUpdateSettings::hasVersion(const UpdateRecord& record) const
{
    return std::binary_search(m_updates.begin(), m_updates.end(), record);
}

bool UserUpdateSettings::findInstallableUpdate(UpdateRecord& out, const std::string& runningVersion) const
{
    UpdateRecord running;
    running.readLooseVersionText(runningVersion.empty() ? getFileVersion() : runningVersion);
    for (auto it = m_updates.rbegin(); it != m_updates.rend(); ++it) {
        if (!(running < *it))
            break; // this one and every older one is not newer
        struct stat info;
        // A record without its regular file is passed over, not the end of the search, so an older
        // download that is still newer than the running program can be chosen.
        if (it->downloaded && !it->path.empty() && ::stat(it->path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            out = *it;
            return true;
        }
    }
    return false;
}

bool UserUpdateSettings::getPendingUpdate(UpdateRecord& out) const
{
    if (m_updates.empty() || m_updates.back().downloaded)
        return false;
    out = m_updates.back();
    return true;
}
