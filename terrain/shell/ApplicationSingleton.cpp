/*
 * Keeps copies of the program apart with lock files. Both classes claim their locks through
 * takeLock, which tells a lock held by another owner from one that could not be made. The base
 * class lets the start go on in the second case, while the folder locks of the online class treat
 * both as failure.
 */
#include "terrain/shell/ApplicationSingleton.h"

#include "foundation/Log.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

QString namedLockPath(const QString& name)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    // A name may be a folder path: "/a/b" gives the single file "velmarok-_a_b.lock".
    QString safe = name;
    safe.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    return QDir(folder).filePath(QStringLiteral("velmarok-%1.lock").arg(safe));
}

ApplicationSingleton::ApplicationSingleton(const QString& name)
    : m_name(name)
{
}

ApplicationSingleton::~ApplicationSingleton() = default;

bool ApplicationSingleton::takeLock(const QString& name, std::unique_ptr<QLockFile>& holder, bool* refused)
{
    if (refused)
        *refused = false;
    // Asking again for a lock already held succeeds without touching the file.
    if (holder && holder->isLocked())
        return true;
    auto lock = std::make_unique<QLockFile>(namedLockPath(name));
    // Held for the whole life of the object: only a dead owner makes it
    // stale.
    lock->setStaleLockTime(0);
    // Does not wait for another owner. The holder is replaced only on success.
    if (lock->tryLock(0)) {
        holder = std::move(lock);
        return true;
    }
    if (refused)
        *refused = lock->error() == QLockFile::LockFailedError;
    if (lock->error() != QLockFile::LockFailedError)
        logging::warning(logging::Important)
            << "the lock '" << namedLockPath(name).toStdString() << "' could not be made";
    return false;
}

bool ApplicationSingleton::tryAcquire(bool allowMultiple)
{
    bool refused = false;
    const bool taken = takeLock(m_name, m_lock, &refused);
    // The lock is tried even when its outcome does not matter, so held() can tell whether this
    // copy has it.
    if (allowMultiple)
        return true;
    return taken || !refused;
}

bool ApplicationSingleton::held() const
{
    return m_lock && m_lock->isLocked();
}

OnlineApplicationSingleton::OnlineApplicationSingleton(
    const QString& name, const QString& diskCachePath, const QString& persistentsPath)
    : ApplicationSingleton(name)
    , m_diskCachePath(diskCachePath)
    , m_persistentsPath(persistentsPath)
{
}

OnlineApplicationSingleton::~OnlineApplicationSingleton()
{
    // The folders first, then the application lock.
    m_diskCacheLock.reset();
    m_persistentsLock.reset();
}

bool OnlineApplicationSingleton::tryAcquire(bool allowMultiple)
{
    if (!allowMultiple)
        return ApplicationSingleton::tryAcquire(false);
    // The result is ignored: with several copies allowed, only the folders decide.
    takeLock(m_name, m_lock);
    // A folder lock that cannot be made at all counts as not claimed: two
    // copies must never share a folder.
    if (!takeLock(m_diskCachePath, m_diskCacheLock))
        return false;
    return takeLock(m_persistentsPath, m_persistentsLock);
}
