#include "config/UserUpdateSettings.h"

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
            if (value > UINT_MAX)
                return false;
            ++pos;
        }
        if (pos == start)
            return false;
        parsed[i] = static_cast<unsigned>(value);
    }
    if (pos != text.size())
        return false;
    std::copy(parsed, parsed + 4, version);
    return true;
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
    auto it = std::lower_bound(m_updates.begin(), m_updates.end(), record);
    if (it != m_updates.end() && *it == record)
        *it = record;
    else
        m_updates.insert(it, record);
}
