#include "foundation/FileOperationThread.h"

#include "foundation/Log.h"
#include "foundation/ThreadHandover.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QStringList>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

// One directory's listing. Links count as files whatever they point to, so
// that no walk enters a linked directory: removing a link removes the link.
struct Listing {
    QFileInfoList files;
    QStringList directories;
};

Listing listDirectory(const QDir& dir)
{
    Listing listing;
    listing.files = dir.entryInfoList(QDir::Files, QDir::Unsorted);
    const QFileInfoList dirs = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& info : dirs) {
        if (info.isSymLink())
            listing.files.push_back(info);
        else
            listing.directories.push_back(info.fileName());
    }
    return listing;
}

QString filePath(const QDir& dir, const QFileInfo& entry)
{
    return dir.absolutePath() + QDir::separator() + entry.fileName();
}

// One walk of a tree: what FileOperationThread::run does, kept apart from
// the thread object so that an asynchronous deletion needs none. With a
// handover (made on the receiver's thread) the events are made and posted
// there; without one, on the walking thread.
class FileTreeWalk {
public:
    FileTreeWalk(QDir directory, QPointer<QObject> receiver, ThreadHandover* handover, float& progress)
        : m_directory(std::move(directory))
        , m_posting(!receiver.isNull())
        , m_receiver(std::move(receiver))
        , m_handover(handover)
        , m_progress(progress)
    {
    }

    // The last event's task carries keep along (the handover it goes
    // through, so that it is destroyed on its own thread).
    void run(std::int32_t mode, std::shared_ptr<ThreadHandover> keep = nullptr)
    {
        if (mode == FileOperationThread::DeleteTree) {
            std::uint64_t files = 0;
            std::uint64_t directories = 0;
            FileOperationThread::countEntries(m_directory, files, directories);
            const double total = static_cast<double>(files);
            double done = 0.0;
            deleteTree(m_directory, done, total);
            post([] { return new DeleteDirectoryEvent(100.0f); }, std::move(keep));
        } else if (mode == FileOperationThread::SumSizes) {
            std::uint64_t total = 0;
            sumSizes(m_directory, total);
            const QString path = m_directory.absolutePath();
            post([total, path] { return new GetSizeEvent(total, 0, path); }, std::move(keep));
        }
    }

private:
    // make builds the event on the thread that posts it to the receiver.
    void post(std::function<QEvent*()> make, std::shared_ptr<ThreadHandover> keep = nullptr)
    {
        if (!m_posting)
            return;
        auto deliver = [receiver = m_receiver, make = std::move(make), keep = std::move(keep)] {
            // Gone meanwhile: nobody to tell.
            if (receiver)
                QCoreApplication::postEvent(receiver, make());
        };
        if (m_handover)
            m_handover->post(std::move(deliver));
        else
            deliver();
    }

    void deleteTree(const QDir& dir, double& done, double total)
    {
        // With nothing to delete there is no percentage, only the final 100.
        const double previous = total > 0.0 ? std::floor(done * 100.0 / total) : 0.0;
        const Listing listing = listDirectory(dir);
        for (const QFileInfo& entry : listing.files)
            QFile::remove(filePath(dir, entry)); // failures stay; the walk goes on
        done += static_cast<double>(listing.files.size());
        if (total > 0.0) {
            const double percent = std::floor(done * 100.0 / total);
            m_progress = static_cast<float>(percent);
            const float reported = m_progress;
            if (percent > previous)
                post([reported] { return new DeleteDirectoryEvent(reported); });
        }
        for (const QString& name : listing.directories) {
            QDir sub(dir);
            if (sub.cd(name))
                deleteTree(sub, done, total);
            dir.rmdir(name);
        }
    }

    void sumSizes(const QDir& dir, std::uint64_t& total)
    {
        const Listing listing = listDirectory(dir);
        for (const QFileInfo& entry : listing.files)
            if (!entry.isSymLink() || !entry.isDir())
                total += static_cast<std::uint64_t>(entry.size());
        const QString path = dir.absolutePath();
        post([total, path] { return new GetSizeEvent(total, 1, path); });
        for (const QString& name : listing.directories) {
            QDir sub(dir);
            if (sub.cd(name))
                sumSizes(sub, total);
        }
    }

    QDir m_directory;
    // Whether there was a receiver at the start (the walking thread never
    // looks at the receiver itself).
    bool m_posting;
    QPointer<QObject> m_receiver;
    ThreadHandover* m_handover;
    float& m_progress;
};

} // namespace

FileOperationThread::FileOperationThread(const QDir& directory, QObject* receiver)
    : directory(directory)
    , m_handover(receiver ? std::make_shared<ThreadHandover>() : nullptr)
    , m_target(receiver)
{
}

FileOperationThread::~FileOperationThread() = default;

void FileOperationThread::run()
{
    FileTreeWalk(directory, m_target, m_handover.get(), progress).run(mode, m_handover);
}

void FileOperationThread::countEntries(const QDir& dir, std::uint64_t& files, std::uint64_t& directories)
{
    const Listing listing = listDirectory(dir);
    files += static_cast<std::uint64_t>(listing.files.size());
    directories += static_cast<std::uint64_t>(listing.directories.size());
    for (const QString& name : listing.directories) {
        QDir sub(dir);
        if (sub.cd(name))
            countEntries(sub, files, directories);
    }
}

void deleteDirectoryInThread(const std::string& path, bool asynchronous, QObject* receiver)
{
    QDir directory(QString::fromLocal8Bit(path.c_str()));
    const QPointer<QObject> target(receiver);
    if (!asynchronous) {
        float progress = 0.0f;
        FileTreeWalk(std::move(directory), target, nullptr, progress).run(FileOperationThread::DeleteTree);
        return;
    }
    // A plain thread that owns its walk and ends by itself: nothing of it
    // outlives the thread, so no other thread ever destroys a thread object
    // (and the wait condition inside it) that the ending thread may still be
    // waking. The handover, made here, travels inside the last event's task
    // and goes on this thread once that has run.
    std::unique_ptr<ThreadHandover> handover = receiver ? std::make_unique<ThreadHandover>() : nullptr;
    ThreadHandover* const through = handover.get();
    auto walk = [directory, target, through, keep = std::shared_ptr<ThreadHandover>(std::move(handover))]() mutable {
        float progress = 0.0f;
        FileTreeWalk(directory, target, through, progress).run(FileOperationThread::DeleteTree, std::move(keep));
    };
    try {
        std::thread(std::move(walk)).detach();
    } catch (const std::system_error& e) {
        logging::warning(logging::Important)
            << "deleteDirectoryInThread: no thread (" << e.what() << "); deleting on this one";
        float progress = 0.0f;
        FileTreeWalk(directory, target, nullptr, progress).run(FileOperationThread::DeleteTree);
    }
}

bool removeFile(const std::string& path)
{
    return QFile::remove(QString::fromLocal8Bit(path.c_str()));
}

bool copyFileWithOverwrite(const std::string& source, const std::string& destination, bool overwrite)
{
    if (source == destination)
        return true;
    const QString from = QString::fromLocal8Bit(source.c_str());
    const QString to = QString::fromLocal8Bit(destination.c_str());
    if (!QFile::exists(from))
        return false;
    if (QFileInfo(to).exists() || QFileInfo(to).isSymLink()) {
        if (!overwrite || !QFile::remove(to))
            return false;
    }
    return QFile::copy(from, to);
}

std::string uniqueFileName(const std::string& directory, const std::string& baseName, const std::string& extension)
{
    QString prefix = QString::fromLocal8Bit(directory.c_str());
    if (!prefix.endsWith(QDir::separator()))
        prefix += QDir::separator();
    prefix += QString::fromLocal8Bit(baseName.c_str());
    const QString suffix = QString::fromLocal8Bit(extension.c_str());
    for (std::uint64_t counter = 0;; ++counter) {
        const QString candidate = prefix + QString("_%1").arg(counter) + suffix;
        const QFileInfo info(candidate);
        if (!info.exists() && !info.isSymLink())
            return candidate.toLocal8Bit().toStdString();
    }
}

bool ensureDirectory(const std::string& path)
{
    try {
        const std::filesystem::path p(path);
        if (std::filesystem::exists(p))
            return true;
        return std::filesystem::create_directories(p);
    } catch (const std::filesystem::filesystem_error& e) {
        if (logging::errorEnabled())
            logging::error() << "Error while creating directories: " << std::filesystem::path(path).native()
                             << " Reason: " << e.what();
    } catch (const std::runtime_error& e) {
        if (logging::errorEnabled())
            logging::error() << "Error while creating directories: " << std::filesystem::path(path).native()
                             << " Reason: " << e.what();
    } catch (...) {
        if (logging::errorEnabled())
            logging::error() << "Error while creating directories: " << std::filesystem::path(path).native();
    }
    return false;
}

QString elidePath(int maxWidth, const QString& path, const QFontMetrics& metrics)
{
    if (metrics.horizontalAdvance(path) < maxWidth)
        return path;

    const QString separator = QDir::separator();
    const QFileInfo info(path);
    // Root first, then each directory with its separator from the top down,
    // the file name last. Built from the text: the directories need not exist.
    std::vector<QString> parts;
    const QString absoluteDir = QDir::toNativeSeparators(QDir::cleanPath(info.absolutePath()));
    const QString root = QDir::toNativeSeparators(QDir::rootPath());
    QString rest = absoluteDir;
    if (rest.startsWith(root)) {
        parts.push_back(root);
        rest = rest.mid(root.size());
    }
    for (const QString& name : rest.split(separator, Qt::SkipEmptyParts))
        parts.push_back(name + separator);
    parts.push_back(info.fileName());

    QString joined = path;
    while (parts.size() > 1) {
        const std::size_t cut = (parts.size() - 1) / 2;
        parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(cut));
        joined.clear();
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i == cut)
                joined += QStringLiteral("...") + separator;
            joined += parts[i];
        }
        if (metrics.horizontalAdvance(joined) <= maxWidth)
            break;
    }
    return joined;
}
