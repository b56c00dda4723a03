#include "foundation/FileOperationThread.h"

#include "foundation/Log.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QStringList>

#include <cmath>
#include <filesystem>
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
// the thread object so that an asynchronous deletion needs none.
class FileTreeWalk {
public:
    FileTreeWalk(QDir directory, QObject* receiver, float& progress)
        : m_directory(std::move(directory))
        , m_receiver(receiver)
        , m_progress(progress)
    {
    }

    void run(std::int32_t mode)
    {
        if (mode == FileOperationThread::DeleteTree) {
            std::uint64_t files = 0;
            std::uint64_t directories = 0;
            FileOperationThread::countEntries(m_directory, files, directories);
            const double total = static_cast<double>(files);
            double done = 0.0;
            deleteTree(m_directory, done, total);
            post(new DeleteDirectoryEvent(100.0f));
        } else if (mode == FileOperationThread::SumSizes) {
            std::uint64_t total = 0;
            sumSizes(m_directory, total);
            post(new GetSizeEvent(total, 0, m_directory.absolutePath()));
        }
    }

private:
    void post(QEvent* event)
    {
        if (m_receiver)
            QCoreApplication::postEvent(m_receiver, event);
        else
            delete event;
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
            if (m_receiver && percent > previous)
                post(new DeleteDirectoryEvent(m_progress));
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
        if (m_receiver)
            post(new GetSizeEvent(total, 1, dir.absolutePath()));
        for (const QString& name : listing.directories) {
            QDir sub(dir);
            if (sub.cd(name))
                sumSizes(sub, total);
        }
    }

    QDir m_directory;
    QObject* m_receiver;
    float& m_progress;
};

} // namespace

FileOperationThread::FileOperationThread(const QDir& directory, QObject* receiver)
    : directory(directory)
    , receiver(receiver)
{
}

void FileOperationThread::run()
{
    FileTreeWalk(directory, receiver, progress).run(mode);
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
    if (!asynchronous) {
        float progress = 0.0f;
        FileTreeWalk(std::move(directory), receiver, progress).run(FileOperationThread::DeleteTree);
        return;
    }
    // A plain thread that owns its walk and ends by itself: nothing of it
    // outlives the thread, so no other thread ever destroys a thread object
    // (and the wait condition inside it) that the ending thread may still be
    // waking.
    try {
        std::thread([directory, receiver] {
            float progress = 0.0f;
            FileTreeWalk(directory, receiver, progress).run(FileOperationThread::DeleteTree);
        }).detach();
    } catch (const std::system_error& e) {
        logging::warning(logging::Important)
            << "deleteDirectoryInThread: no thread (" << e.what() << "); deleting on this one";
        float progress = 0.0f;
        FileTreeWalk(directory, receiver, progress).run(FileOperationThread::DeleteTree);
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
