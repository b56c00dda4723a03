#pragma once
// Holds a POSIX mutex for the life of a scope, or until unlock():
//
//   ScopedMutexLock lock(&m_mutex);
//   ...                 // guarded
//   lock.unlock();      // early release; the destructor then does nothing
//
// Leaving the scope, also by an exception, releases a lock still held.

#include <pthread.h>

class ScopedMutexLock {
public:
    explicit ScopedMutexLock(pthread_mutex_t* mutex)
        : m_mutex(mutex)
    {
        m_locked = m_mutex && pthread_mutex_lock(m_mutex) == 0;
    }
    ~ScopedMutexLock() { unlock(); }
    ScopedMutexLock(const ScopedMutexLock&) = delete;
    ScopedMutexLock& operator=(const ScopedMutexLock&) = delete;

    void unlock()
    {
        if (m_locked) {
            pthread_mutex_unlock(m_mutex);
            m_locked = false;
        }
    }
    bool isLocked() const { return m_locked; }

private:
    pthread_mutex_t* m_mutex;
    bool m_locked = false;
};
