#pragma once
// A log line that a failure in a loop may repeat many times a second: the
// first occurrence is written, the repeats of the same line (the same key)
// within the interval are only counted, and the next line written says how
// many were left out. A line with another key is written at once.
//
//   static logging::LogRepeats repeats;
//   std::uint64_t skipped = 0;
//   if (repeats.admit(host, skipped))
//       logging::warning(logging::Important) << "cannot reach " << host << logging::repeatNote(skipped);
//
// Threads: admit may be called from any thread.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace logging {

class LogRepeats {
public:
    explicit LogRepeats(std::chrono::milliseconds interval = std::chrono::seconds(10));
    // True when this occurrence is to be written; skipped is then the count
    // of occurrences left out since the last written one.
    bool admit(const std::string& key, std::uint64_t& skipped);
    // Occurrences left out since the last written one.
    std::uint64_t pending() const;

private:
    const std::chrono::milliseconds m_interval;
    mutable std::mutex m_mutex;
    bool m_written = false;
    std::string m_key;
    std::chrono::steady_clock::time_point m_last;
    std::uint64_t m_skipped = 0;
};

// " (N more times)" for a count of left-out repeats, "" for none.
std::string repeatNote(std::uint64_t skipped);

} // namespace logging
