#pragma once
// The one consumer of a client protocol's answers once its collection is
// open: it waits while paused, reconnects when asked to (once a second
// until it succeeds), and otherwise takes one answer after the other and
// hands it to the protocol for dispatch.
//
//   paused        -> startDispatching, requestReconnect or requestStop wake it
//   reconnecting  -> connectWithRetry succeeded: dispatching, else paused
//   dispatching   -> a connection error: reconnecting while the protocol
//                    streams (VoskletClientProtocol::connectionError asks
//                    for it), otherwise paused
//   stopped       -> run returns
//
// Threads: startDispatching, requestReconnect and requestStop come from
// other threads (GUI, tile pipeline, disk cache, the protocol's
// destructor); run is the thread. The flags are atomic and written under
// the flags mutex; lock order: the flags mutex, then the pause gate's.

#include "foundation/BlockingFlag.h"
#include "foundation/Thread.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace voskletNet {

class VoskletClientProtocol;

class ClientDispatchThread : public Thread {
public:
    explicit ClientDispatchThread(VoskletClientProtocol& protocol);
    ~ClientDispatchThread() override;

    void startDispatching();
    // A pending request is not made again.
    void requestReconnect();
    // Ends the loop within about a second (at once while paused or waiting
    // between reconnect attempts).
    void requestStop() override;

    bool isPaused() const { return m_pause.isSet(); }
    bool isDispatching() const { return m_dispatching.load(); }
    bool isReconnectRequested() const { return m_reconnectRequested.load(); }

protected:
    void run() override;

private:
    void reconnect();
    void dispatch();
    // Waits before the next attempt to reconnect: a second after the first
    // failure, twice as long after each further one, at most kLongestRetry
    // seconds (the held reads wait meanwhile and cost nothing).
    void sleepBeforeRetry();
    static constexpr int kLongestRetry = 8;
    int m_retrySeconds = 1; // the dispatch thread's own

    VoskletClientProtocol& m_protocol;
    std::mutex m_flagsMutex;
    std::condition_variable m_stopCondition;
    mutable BlockingFlag m_pause;
    std::atomic<bool> m_stopRequested { false };
    std::atomic<bool> m_dispatching { false };
    std::atomic<bool> m_reconnectRequested { false };
};

} // namespace voskletNet
