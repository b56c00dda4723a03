#pragma once
// The single-instance rule: named locks that keep copies of the program
// from getting in each other's way.
//
// A named lock is a lock file in the user's runtime folder
// (XDG_RUNTIME_DIR, else the temporary folder), "velmarok-<name>.lock" with
// every "/" and "\" of the name written as "_": locks are per user, and a
// lock whose owner died is taken over. Deleting the object releases its
// locks.
//
// - ApplicationSingleton: one lock, the initialization lock (INITMUTEX)
//   during start-up or the application lock (APPMUTEX) for the whole run.
// - OnlineApplicationSingleton: in network mode with several copies
//   allowed, each copy also claims its disk-cache folder and its folder of
//   persistent datasets, so that two copies never share them.
//
// GUI thread only.

#include "terrain/shell/ApplicationLock.h"

#include <QObject>
#include <QString>

#include <memory>

class QLockFile;

// The lock file of a name, in the user's runtime folder.
QString namedLockPath(const QString& name);

class ApplicationSingleton : public QObject, public ApplicationLock {
    Q_OBJECT
public:
    explicit ApplicationSingleton(const QString& name);
    ~ApplicationSingleton() override;

    // True when this copy may run: the lock was taken, several copies are
    // allowed, or the lock file cannot be made at all (which does not
    // block the start).
    virtual bool tryAcquire(bool allowMultiple);
    bool held() const;
    const QString& name() const { return m_name; }

protected:
    // Takes the named lock into the holder; true when taken.
    static bool takeLock(const QString& name, std::unique_ptr<QLockFile>& holder, bool* refused = nullptr);

    QString m_name;
    std::unique_ptr<QLockFile> m_lock;
};

class OnlineApplicationSingleton : public ApplicationSingleton {
    Q_OBJECT
public:
    OnlineApplicationSingleton(const QString& name, const QString& diskCachePath, const QString& persistentsPath);
    ~OnlineApplicationSingleton() override;

    bool tryAcquire(bool allowMultiple) override;

private:
    QString m_diskCachePath;
    QString m_persistentsPath;
    std::unique_ptr<QLockFile> m_diskCacheLock;
    std::unique_ptr<QLockFile> m_persistentsLock;
};
