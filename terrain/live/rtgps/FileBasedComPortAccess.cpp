/*
 * Replays a file as a source: open() cuts it into a queue of lines and read() takes one from the
 * front, then waits. The queue and the cancel flag are shared between threads under m_mutex.
 */
#include "terrain/live/rtgps/FileBasedComPortAccess.h"

#include <QFile>
#include <QString>

#include <chrono>

namespace rtgps {

int FileBasedComPortAccess::open(const std::string&, int, bool testOnly)
{
    QFile file(QString::fromStdString(m_path));
    if (!file.open(QIODevice::ReadOnly))
        return NotFound;
    std::deque<std::string> lines;
    if (!testOnly) {
        const QByteArray all = file.readAll();
        const std::string text(all.constData(), std::size_t(all.size()));
        std::size_t start = 0;
        for (std::size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
            // For "AB\r\nC" end is 2, so substr(0, 4) keeps the line end and "C" is not queued.
            lines.push_back(text.substr(start, end + 2 - start));
            start = end + 2;
        }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!testOnly)
        m_lines.swap(lines);
    m_cancelled = false;
    return Opened;
}

void FileBasedComPortAccess::cancelRead()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cancelled = true;
    }
    m_wake.notify_all();
}

std::string FileBasedComPortAccess::read()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    std::string line;
    if (!m_lines.empty()) {
        line = std::move(m_lines.front());
        m_lines.pop_front();
    }
    // The line is already taken, so a cancel shortens the wait but the line is still returned; a
    // cancel that came earlier makes the predicate true at once.
    m_wake.wait_for(lock, std::chrono::milliseconds(m_intervalMs.load()), [this] { return m_cancelled; });
    // A cancel ends one wait (the one running or the next).
    m_cancelled = false;
    return line;
}

} // namespace rtgps
