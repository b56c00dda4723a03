/*
 * Answers a request for a path either through the installed hook or through one of the toolkit's
 * static dialogs. Both routes meet again in chooseFile(), so a hook's answer gets the same filter
 * suffix and updates the same last folder as a user's choice. An empty path leaves early and
 * changes nothing.
 */
#include "terrain/base/FileDialogHook.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

FileDialogFunction& fileDialogHook()
{
    static FileDialogFunction hook;
    return hook;
}

} // namespace

void setFileDialogHook(FileDialogFunction hook)
{
    fileDialogHook() = std::move(hook);
}

namespace {

// The folder of the last file chosen in this run.
QString& lastFolder()
{
    static QString folder;
    return folder;
}

} // namespace

QString fileDialogStartPath(const QString& startPath)
{
    if (!startPath.isEmpty())
        return startPath;
    // The folder may have been removed since it was chosen, hence the test on disk before it is
    // offered.
    if (!lastFolder().isEmpty() && QFileInfo(lastFolder()).isDir())
        return lastFolder();
    return QDir::homePath();
}

QString withFilterSuffix(const QString& path, const QString& filter)
{
    if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty())
        return path;
    // "KML-Dateien (*.kml)" captures "kml", so "tour" becomes "tour.kml". "*.*" does not match and
    // leaves the path as it is.
    static const QRegularExpression firstPattern(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
    const QRegularExpressionMatch match = firstPattern.match(filter);
    return match.hasMatch() ? path + QLatin1Char('.') + match.captured(1) : path;
}

QString chooseFile(
    FileDialogKind kind, QWidget* parent, const QString& caption, const QString& filter, const QString& startPath)
{
    QString path;
    if (fileDialogHook())
        path = fileDialogHook()(kind, parent, caption, filter);
    else if (kind == FileDialogKind::Save)
        path = QFileDialog::getSaveFileName(parent, caption, fileDialogStartPath(startPath), filter);
    else if (kind == FileDialogKind::Directory)
        path = QFileDialog::getExistingDirectory(
            parent, caption, fileDialogStartPath(startPath), QFileDialog::ShowDirsOnly);
    else
        path = QFileDialog::getOpenFileName(parent, caption, fileDialogStartPath(startPath), filter);
    if (path.isEmpty())
        return path;
    if (kind == FileDialogKind::Save)
        path = withFilterSuffix(path, filter);
    // For a folder, absolutePath() would give its parent, so the folder's own path is taken.
    lastFolder() = kind == FileDialogKind::Directory ? QFileInfo(path).absoluteFilePath() : QFileInfo(path).absolutePath();
    return path;
}
