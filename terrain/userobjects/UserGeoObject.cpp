/*
 * Gives user objects their behaviour in the group tree and their files on disk. Moving is handed
 * to the owning group, while renaming first asks the listeners, who may refuse. The description
 * methods turn the stored file name into a path through sideFilePath(), where an empty result
 * means there is no file to work on. Writes replace a page as a whole, and reads report trouble as
 * an empty text.
 */
#include "terrain/userobjects/UserGeoObject.h"

#include "foundation/Log.h"
#include "terrain/userobjects/UserGeoObjectManager.h"
#include "terrain/userobjects/UserGroup.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace ugo {

namespace {

const char emptyPage[] = "<HTML><body></body></HTML>";

// Keeps side files inside their directory: "a.html" passes, while "../a.html", "..", an empty name
// or one with an embedded zero byte does not.
bool isBareFileName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos
        && name.find('\0') == std::string::npos;
}

// Replaces the file's content through a temporary file beside it.
bool writeWhole(const std::string& path, const char* data, std::size_t size)
{
    QSaveFile file(QString::fromLocal8Bit(path.c_str()));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(data, qint64(size)) != qint64(size)) {
        // A short write must not reach commit(), which would put the cut-off content in place of
        // the old file.
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace

UserGeoObject::UserGeoObject(UserGroup* group)
    : m_group(group)
{
}

UserGeoObject::~UserGeoObject() = default;

void UserGeoObject::moveToGroup(UserGroup* target)
{
    if (!target || !m_group || target == m_group)
        return;
    m_group->moveObject(m_group->objects().indexOf(this), target);
    notifyChanged();
}

bool UserGeoObject::rename(const std::wstring& name)
{
    const std::wstring current = this->name();
    // The present name counts as success before any validity check or signal, so nothing is
    // announced.
    if (name == current)
        return true;
    if (!isValidName(name))
        return false;
    bool allow = true;
    // Listeners refuse by setting allow to false. They run while the old name still holds;
    // nameChanged comes after the new one is stored.
    renameRequested.emit(this, current, name, allow);
    if (allow) {
        setName(name);
        nameChanged.emit(this);
        notifyChanged();
    }
    return allow;
}

std::string UserGeoObject::sideFileDirectory() const
{
    UserGeoObjectManager* manager = m_group ? m_group->manager() : nullptr;
    return manager ? manager->sideFileDirectory() : std::string();
}

std::string UserGeoObject::sideFilePath(const std::string& fileName) const
{
    const std::string directory = sideFileDirectory();
    if (directory.empty() || !isBareFileName(fileName))
        return std::string();
    return directory + "/" + fileName;
}

std::string UserGeoObject::makeUniqueFileName(
    const std::string& directory, const std::string& prefix, const std::string& suffix)
{
    return makeUniqueFileName(directory, prefix, suffix, unsigned(std::time(nullptr)));
}

std::string UserGeoObject::makeUniqueFileName(
    const std::string& directory, const std::string& prefix, const std::string& suffix, unsigned seed)
{
    // Seeding restarts the program-wide generator, so equal seeds give equal numbers. Two calls
    // within one second therefore return the same name unless the first file has been created in
    // between.
    std::srand(seed);
    const int r1 = std::rand() % 32768;
    const int r2 = std::rand() % 32768;
    const int r3 = std::rand() % 32768;
    long long r4 = std::rand() % 32768;
    for (;;) {
        char hex[64];
        // The numbers are joined in hex without padding: 26, 43, 60 and 77 give "1a2b3c4d". If
        // that file exists, the last number goes up to 78 and "1a2b3c4e" is tried.
        std::snprintf(hex, sizeof hex, "%x%x%x%llx", unsigned(r1), unsigned(r2), unsigned(r3), r4);
        const std::string name = prefix + "_" + hex + suffix;
        if (!QFileInfo::exists(QString::fromLocal8Bit((directory + "/" + name).c_str())))
            return name;
        ++r4;
    }
}

std::string UserGeoObject::makeDescriptionFileName() const
{
    return makeUniqueFileName(sideFileDirectory(), "user", ".html");
}

bool UserGeoObject::createDescriptionFile() const
{
    const std::string path = sideFilePath(descriptionFileName());
    if (path.empty())
        return false;
    // The size leaves out the terminating zero of the literal.
    if (!writeWhole(path, emptyPage, sizeof emptyPage - 1)) {
        logging::error() << "Could not write description file: " << path;
        return false;
    }
    return true;
}

void UserGeoObject::deleteDescriptionFile() const
{
    const std::string path = sideFilePath(descriptionFileName());
    if (!path.empty())
        QFile::remove(QString::fromLocal8Bit(path.c_str()));
}

std::string UserGeoObject::readDescription() const
{
    const std::string path = sideFilePath(descriptionFileName());
    if (path.empty())
        return std::string();
    QFile file(QString::fromLocal8Bit(path.c_str()));
    if (!file.open(QIODevice::ReadOnly))
        return std::string();
    if (file.size() > maximumDescriptionSize) {
        logging::error() << "description file too large (" << file.size() << " bytes), not read: " << path;
        return std::string();
    }
    const QByteArray bytes = file.readAll();
    // readAll() has no error result of its own; without this check a partly read page would pass
    // for the whole one.
    if (file.error() != QFileDevice::NoError) {
        logging::error() << "description file could not be read: " << path;
        return std::string();
    }
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

bool UserGeoObject::writeDescription(const std::string& text)
{
    const std::string path = sideFilePath(descriptionFileName());
    if (path.empty())
        return false;
    if (!writeWhole(path, text.data(), text.size())) {
        logging::error() << "Could not write description file: " << path;
        return false;
    }
    return true;
}

} // namespace ugo
