#include "quadstore/PipelineSyncSet.h"

Sync::~Sync() = default;

PipelineSyncSet::~PipelineSyncSet()
{
    // A done() that cleared the flag (and so released a waiter, who may be
    // destroying us now) may still hold the count mutex.
    std::lock_guard<std::mutex> lock(m_countMutex);
}

void PipelineSyncSet::add(int n)
{
    if (n <= 0)
        return;
    std::lock_guard<std::mutex> lock(m_countMutex);
    if (m_count == 0)
        m_flag.set();
    m_count += n;
}

void PipelineSyncSet::done(int n)
{
    if (n <= 0)
        return;
    std::lock_guard<std::mutex> lock(m_countMutex);
    if (m_count <= 0)
        return;
    m_count = n >= m_count ? 0 : m_count - n;
    // The destructor takes the count mutex: the set outlives this call.
    if (m_count == 0)
        m_flag.clearHeld();
}

int PipelineSyncSet::outstanding() const
{
    std::lock_guard<std::mutex> lock(m_countMutex);
    return m_count;
}

bool PipelineSyncSet::isDone() const
{
    return !m_flag.isSet();
}

bool PipelineSyncSet::timedWait(float seconds)
{
    return m_flag.timedWait(seconds);
}

void PipelineSyncSet::wait()
{
    m_flag.waitUntilClear();
}
