#include "foundation/ImageLoader.h"

#include "foundation/Environment.h"
#include "foundation/FolderRegistry.h"
#include "foundation/Log.h"

#include <QFile>
#include <QIcon>
#include <QString>

#include <filesystem>
#include <system_error>

namespace {

bool isFile(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

} // namespace

std::string ImageLoader::locateImage(const std::string& name)
{
    if (isFile(name))
        return name;
    if (!name.empty()) {
        const std::string inUserHtml = joinPath(joinPath(getAppDataDirectory(), "html"), name);
        if (isFile(inUserHtml))
            return inUserHtml;
        bool found = false;
        const std::string resolved = FolderRegistry::resolve(FolderRegistry::Images, name, &found);
        if (found && isFile(resolved))
            return resolved;
        // The program's own copy, for a scene that brings none.
        const QString builtIn = QStringLiteral(":/images/") + QString::fromStdString(name);
        if (QFile::exists(builtIn))
            return builtIn.toStdString();
    }
    logging::error() << "ImageLoader::locateImage(): could not locate image " << name;
    return std::string();
}

QIcon ImageLoader::loadIcon(const std::string& name)
{
    try {
        const std::string path = locateImage(name);
        if (path.empty())
            return QIcon();
        return QIcon(QString::fromStdString(path));
    } catch (...) {
        return QIcon();
    }
}
