#pragma once
// File-system helpers of the dialogs and services: deleting or summing a
// directory tree (optionally on a worker thread that posts progress events),
// copying and removing single files, unique file names, creating directory
// chains and shortening paths for labels.
//
// Tree walks never follow symbolic links: a link inside the tree is removed
// as a link (never the files it points to) and not descended into when sizes
// are summed. Hidden and system entries (broken links among them) are not
// listed, so they and the directories that hold them stay.
//
// Threads: an asynchronous deletion walks on a thread of its own and shares
// nothing but its events with the receiver. The walk hands each event to
// the thread that started it (the receiver's, with an event loop) through a
// ThreadHandover made there, where it is posted to the receiver; events for
// a receiver that is gone by then are dropped. Nothing guards against two
// walks of one tree.

#include <QDir>
#include <QEvent>
#include <QPointer>
#include <QString>
#include <QThread>

#include <cstdint>
#include <memory>
#include <string>

class ThreadHandover;

class QFontMetrics;

// A size report: an intermediate one after each directory's files
// (partial 1) and the final total (partial 0).
class GetSizeEvent : public QEvent {
public:
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(13234);
    GetSizeEvent(std::uint64_t size, std::uint32_t partial, QString path)
        : QEvent(kType)
        , size(size)
        , partial(partial)
        , path(std::move(path))
    {
    }
    std::uint64_t size; // bytes summed so far
    std::uint32_t partial;
    QString path; // absolute path of the directory reported on
};

// Deletion progress in percent, 0 to 100.
class DeleteDirectoryEvent : public QEvent {
public:
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(11222);
    explicit DeleteDirectoryEvent(float percent)
        : QEvent(kType)
        , percent(percent)
    {
    }
    float percent;
};

class FileOperationThread : public QThread {
    Q_OBJECT
public:
    enum Mode : std::int32_t { SumSizes = 0, DeleteTree = 1 };

    // Events go to receiver (which owns them once posted); null posts none.
    // Made on the receiver's thread: run() on the thread started hands the
    // events over to it.
    FileOperationThread(const QDir& directory, QObject* receiver);
    ~FileOperationThread() override;

    std::int32_t mode = SumSizes; // any other value makes run() do nothing
    QDir directory;
    float progress = 0.0f; // last deletion percentage

    // Files (links included) below the directory; hidden and system entries
    // are not counted and linked directories are not entered.
    static void countEntries(const QDir& directory, std::uint64_t& files, std::uint64_t& directories);

    // Delete mode: empties the directory (which itself stays) and posts
    // percentages as they grow, then a final 100. Size mode: posts a partial
    // total after each directory's files, then the final total.
    // Public: deleteDirectoryInThread also runs it on the calling thread.
    void run() override;

private:
    // Made with the thread object, on the receiver's thread; the last
    // event's task holds it too, so that it goes there once that has run.
    std::shared_ptr<ThreadHandover> m_handover;
    QPointer<QObject> m_target;
};

// Empties the directory at path as FileOperationThread's delete mode does.
// Asynchronous: starts a detached thread for the walk and returns; the thread
// ends by itself when the final event is handed over (a thread that cannot
// be started leaves the walk to the calling thread, which must be the
// receiver's). Synchronous: runs the walk on the calling thread and posts
// the events from there.
void deleteDirectoryInThread(const std::string& path, bool asynchronous, QObject* receiver);

bool removeFile(const std::string& path);
// Copies source to destination. Equal path texts: true, nothing done. False
// when the source is missing, or the destination exists and may not (or
// cannot) be removed, or the copy fails.
bool copyFileWithOverwrite(const std::string& source, const std::string& destination, bool overwrite);
// directory/base_N.ext for the smallest N from 0 that names no existing
// entry; extension is appended as given (with its dot).
std::string uniqueFileName(const std::string& directory, const std::string& baseName, const std::string& extension);
// True when the path exists or was created with all missing parents.
bool ensureDirectory(const std::string& path);
// The path, shortened from the middle with ".../" until it fits maxWidth
// pixels in the font; unchanged when it fits already.
QString elidePath(int maxWidth, const QString& path, const QFontMetrics& metrics);
