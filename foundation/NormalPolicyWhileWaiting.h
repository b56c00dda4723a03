#pragma once

#include <sched.h>

// Lends a thread of the batch policy (the low-priority threads of Thread)
// the normal policy for the length of a wait, its nice value unchanged:
// woken, it runs at once instead of waiting for the end of another thread's
// time slice on a busy processor (milliseconds for every wait under load).
// Threads of any other policy are left as they are.
class NormalPolicyWhileWaiting {
public:
    NormalPolicyWhileWaiting()
        : m_batch(sched_getscheduler(0) == SCHED_BATCH)
    {
        const sched_param param {};
        if (m_batch)
            sched_setscheduler(0, SCHED_OTHER, &param);
    }
    ~NormalPolicyWhileWaiting()
    {
        const sched_param param {};
        if (m_batch)
            sched_setscheduler(0, SCHED_BATCH, &param);
    }
    NormalPolicyWhileWaiting(const NormalPolicyWhileWaiting&) = delete;
    NormalPolicyWhileWaiting& operator=(const NormalPolicyWhileWaiting&) = delete;

private:
    const bool m_batch;
};
