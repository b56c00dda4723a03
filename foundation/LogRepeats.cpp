/*
 * Thins out repeated log lines by remembering the last written key and its time.
 */
#include "foundation/LogRepeats.h"

namespace logging {

LogRepeats::LogRepeats(std::chrono::milliseconds interval)
    : m_interval(interval)
{
}

bool LogRepeats::admit(const std::string& key, std::uint64_t& skipped)
{
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_written && key == m_key && now - m_last < m_interval) {
        ++m_skipped;
        return false;
    }
    // A changed key drops the old count. With a 10 s interval, repeats at 3 s and 9 s are counted
    // and one at 11 s returns 2.
    skipped = key == m_key ? m_skipped : 0;
    m_skipped = 0;
    m_key = key;
    m_written = true;
    m_last = now;
    return true;
}

std::uint64_t LogRepeats::pending() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_skipped;
}

std::string repeatNote(std::uint64_t skipped)
{
    return skipped ? " (" + std::to_string(skipped) + " more times)" : std::string();
}

} // namespace logging
