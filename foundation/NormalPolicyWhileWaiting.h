#pragma once

#include <cerrno>

#include <sched.h>

// Lends a thread of the batch policy (the low-priority threads of Thread)
// the normal policy for the length of a wait, its nice value unchanged:
// woken, it runs at once instead of waiting for the end of another thread's
// time slice on a busy processor (milliseconds for every wait under load).
// Threads of any other policy are left as they are.
class NormalPolicyWhileWaiting {
public:
    NormalPolicyWhileWaiting()
        : NormalPolicyWhileWaiting(sched_getscheduler(0) == SCHED_BATCH)
    {
    }
    // For a thread that knows its policy: batch tells whether it is the
    // batch policy (no query for every wait).
    explicit NormalPolicyWhileWaiting(bool batch)
        : m_batch(batch)
    {
        const sched_param param {};
        if (m_batch)
            sched_setscheduler(0, SCHED_OTHER, &param);
    }
    // errno stays as the wait left it.
    ~NormalPolicyWhileWaiting()
    {
        const sched_param param {};
        const int error = errno;
        if (m_batch)
            sched_setscheduler(0, SCHED_BATCH, &param);
        errno = error;
    }
    NormalPolicyWhileWaiting(const NormalPolicyWhileWaiting&) = delete;
    NormalPolicyWhileWaiting& operator=(const NormalPolicyWhileWaiting&) = delete;

private:
    const bool m_batch;
};
