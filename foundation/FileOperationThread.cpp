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

} // namespace

FileOperationThread::FileOperationThread(const QDir& directory, QObject* receiver)
    : directory(directory)
    , receiver(receiver)
{
}

void FileOperationThread::post(QEvent* event)
{
    if (receiver)
        QCoreApplication::postEvent(receiver, event);
    else
        delete event;
}

void FileOperationThread::run()
{
    if (mode == DeleteTree) {
        std::uint64_t files = 0;
        std::uint64_t directories = 0;
        countEntries(directory, files, directories);
        const double total = static_cast<double>(files);
        double done = 0.0;
        deleteTree(directory, done, total);
        if (receiver)
            post(new DeleteDirectoryEvent(100.0f));
    } else if (mode == SumSizes) {
        std::uint64_t total = 0;
        sumSizes(directory, total);
        if (receiver)
            post(new GetSizeEvent(total, 0, directory.absolutePath()));
    }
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

void FileOperationThread::deleteTree(const QDir& dir, double& done, double total)
{
    // With nothing to delete there is no percentage, only the final 100.
    const double previous = total > 0.0 ? std::floor(done * 100.0 / total) : 0.0;
    const Listing listing = listDirectory(dir);
    for (const QFileInfo& entry : listing.files)
        QFile::remove(filePath(dir, entry)); // failures stay; the walk goes on
    done += static_cast<double>(listing.files.size());
    if (total > 0.0) {
        const double percent = std::floor(done * 100.0 / total);
        progress = static_cast<float>(percent);
        if (receiver && percent > previous)
            post(new DeleteDirectoryEvent(progress));
    }
    for (const QString& name : listing.directories) {
        QDir sub(dir);
        if (sub.cd(name))
            deleteTree(sub, done, total);
        dir.rmdir(name);
    }
}

void FileOperationThread::sumSizes(const QDir& dir, std::uint64_t& total)
{
    const Listing listing = listDirectory(dir);
    for (const QFileInfo& entry : listing.files)
        if (!entry.isSymLink() || !entry.isDir())
            total += static_cast<std::uint64_t>(entry.size());
    if (receiver)
        post(new GetSizeEvent(total, 1, dir.absolutePath()));
    for (const QString& name : listing.directories) {
        QDir sub(dir);
        if (sub.cd(name))
            sumSizes(sub, total);
    }
}

void deleteDirectoryInThread(const std::string& path, bool asynchronous, QObject* receiver)
{
    auto* thread = new FileOperationThread(QDir(QString::fromLocal8Bit(path.c_str())), receiver);
    thread->mode = FileOperationThread::DeleteTree;
    if (asynchronous) {
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        thread->start(QThread::InheritPriority);
    } else {
        thread->run();
        delete thread;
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
