/*
 * Runs the worker loop that takes a protocol's answers and restores its lost connection. Other
 * threads only change flags under the flags mutex and open the pause gate; after each wake-up the
 * loop reads the flags again to choose between stopping, reconnecting and dispatching. The loop
 * closes the gate only under the same mutex and after checking the flags, so a request made at
 * that moment is not lost.
 */
#include "net/ClientDispatchThread.h"

#include "foundation/Log.h"
#include "net/ConnectionError.h"
#include "net/VoskletClientProtocol.h"

#include <algorithm>
#include <chrono>

namespace voskletNet {

ClientDispatchThread::ClientDispatchThread(VoskletClientProtocol& protocol)
    : m_protocol(protocol)
{
    m_pause.set(); // paused until told otherwise
}

ClientDispatchThread::~ClientDispatchThread()
{
    stop();
}

void ClientDispatchThread::startDispatching()
{
    std::lock_guard<std::mutex> lock(m_flagsMutex);
    m_dispatching = true;
    m_pause.clear();
}

void ClientDispatchThread::requestReconnect()
{
    // Checked without the lock so that repeated callers return cheaply, and again under it because
    // another thread may have made the request in between.
    if (m_reconnectRequested.load())
        return;
    std::lock_guard<std::mutex> lock(m_flagsMutex);
    if (m_reconnectRequested.load())
        return;
    m_reconnectRequested = true;
    m_pause.clear();
}

void ClientDispatchThread::requestStop()
{
    {
        std::lock_guard<std::mutex> lock(m_flagsMutex);
        m_reconnectRequested = false;
        m_dispatching = false;
        m_stopRequested = true;
        m_pause.clear();
    }
    m_stopCondition.notify_all();
}

void ClientDispatchThread::sleepBeforeRetry()
{
    std::unique_lock<std::mutex> lock(m_flagsMutex);
    // The predicate is tested under the mutex that requestStop writes with, so a stop is not slept
    // through. Repeated failures wait 1, 2, 4, 8, 8 seconds.
    m_stopCondition.wait_for(lock, std::chrono::seconds(m_retrySeconds), [this] { return m_stopRequested.load(); });
    m_retrySeconds = std::min(m_retrySeconds * 2, kLongestRetry);
}

void ClientDispatchThread::run()
{
    while (!m_stopRequested.load()) {
        m_pause.waitUntilClear();
        if (m_stopRequested.load())
            break;
        if (m_reconnectRequested.load()) {
            bool connected = false;
            try {
                connected = m_protocol.connectWithRetry();
            } catch (const std::exception& error) {
                logging::warning(logging::Important) << "Unhandled exception in ClientDispatchThread: " << error.what();
            }
            if (!connected) {
                sleepBeforeRetry();
                continue;
            }
            m_retrySeconds = 1;
            std::lock_guard<std::mutex> lock(m_flagsMutex);
            m_reconnectRequested = false;
            if (!m_dispatching.load() && !m_stopRequested.load())
                m_pause.set();
        }
        dispatch();
        // Neither dispatching nor reconnecting: wait for the next request
        // instead of spinning.
        std::lock_guard<std::mutex> lock(m_flagsMutex);
        if (!m_dispatching.load() && !m_reconnectRequested.load() && !m_stopRequested.load())
            m_pause.set();
    }
}

void ClientDispatchThread::dispatch()
{
    try {
        while (m_dispatching.load())
            m_protocol.waitForCompletedRequests(1.0f);
    } catch (const ConnectionError& error) {
        logging::warning(logging::Important) << "Connection error in ClientDispatchThread: " << error.what();
        {
            // Without the pause, run would call dispatch again at once, as m_dispatching stays
            // true. connectionError follows outside the mutex, since a reconnect requested from
            // there locks it and opens the gate again.
            std::lock_guard<std::mutex> lock(m_flagsMutex);
            if (!m_reconnectRequested.load() && !m_stopRequested.load())
                m_pause.set();
        }
        m_protocol.connectionError(error);
    } catch (...) {
        logging::warning(logging::Important) << "Unhandled exception in ClientDispatchThread.";
    }
}

} // namespace voskletNet
