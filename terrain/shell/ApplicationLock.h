#pragma once
// What the single-instance rule hands the application: an object whose life
// is the lock (the initialization lock during start-up, the application lock
// while the scene runs). Deleting it releases the lock. The rule itself is
// not in place yet: the application's hooks return no lock.

class ApplicationLock {
public:
    virtual ~ApplicationLock() = default;
};
