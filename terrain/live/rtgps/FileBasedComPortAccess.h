#pragma once
// A recorded NMEA file as a GPS source: open() reads the whole file (raw
// bytes) and cuts it at every "\r\n" into lines (a last piece without one
// is dropped); each read() hands out the next line with its "\r\n" and then
// waits 500 ms, so the file replays at two lines a second; an exhausted
// file gives empty reads every 500 ms. The port name and baud rate are not
// used. cancelRead() ends the wait at once.

#include "terrain/live/rtgps/ComPortDataAccess.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace rtgps {

class FileBasedComPortAccess : public ComPortDataAccess {
public:
    static constexpr int kLineIntervalMs = 500;

    explicit FileBasedComPortAccess(const std::string& path) : m_path(path) { }

    int open(const std::string& portName, int baudRate, bool testOnly) override;
    void cancelRead() override;
    std::string read() override;
    void close() override { }

    const std::string& path() const { return m_path; }
    // The wait after each read (ms); a replay faster than real time for
    // tests and demonstrations.
    void setLineInterval(int ms) { m_intervalMs = ms; }
    int lineInterval() const { return m_intervalMs; }

private:
    std::string m_path;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::string> m_lines;
    bool m_cancelled = false;
    std::atomic<int> m_intervalMs { kLineIntervalMs };
};

} // namespace rtgps
