/*
 * Answers where the program runs and where its data goes, from platform facts and machine-wide
 * settings to per-user, temporary and configured folders. Folder functions take a name or path
 * from ConfigLookup or a default, append it to a root with joinPath and make the result absolute
 * against a working directory captured on first use. The path helpers at the end work on plain
 * text and accept both slash kinds. Shared state is that captured directory and the application
 * directory, which a mutex guards.
 */
#include "foundation/Environment.h"

#include "foundation/ConfigLookup.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QSysInfo>
#include <QVariant>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#ifndef VELMAROK_VERSION_MAJOR
#define VELMAROK_VERSION_MAJOR 0
#endif
#ifndef VELMAROK_VERSION_MINOR
#define VELMAROK_VERSION_MINOR 0
#endif
#ifndef VELMAROK_VERSION_PATCH
#define VELMAROK_VERSION_PATCH 0
#endif
#ifndef VELMAROK_VERSION_TWEAK
#define VELMAROK_VERSION_TWEAK 0
#endif

namespace fs = std::filesystem;

namespace {

const char* const kBaseDirKey = "BASE_DIR";
const char* const kAppNameKey = "REGISTRY_APPNAME";
const char* const kDiskCacheKey = "NETWORK/DISKCACHE_PATH";
const char* const kPersistentsKey = "NETWORK/DATASET_PERSISTENTS";
// Organisation and name of the system-scope settings file that holds the
// machine-wide values.
#define VELMAROK_MACHINE_SETTINGS QStringLiteral("velmarok"), QStringLiteral("machine")

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

std::string toStd(const QString& text)
{
    return text.toUtf8().toStdString();
}
QString toQt(const std::string& text)
{
    return QString::fromUtf8(text.data(), int(text.size()));
}

// The mutex and the text it guards are function-local statics, built on first use, so they also
// work while other files' statics are being initialised.
std::mutex& applicationDirectoryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::string& applicationDirectoryText()
{
    static std::string directory;
    return directory;
}

// Read anew on each call: folders computed before a lookup is installed use the default name,
// later ones the configured name.
std::string appName()
{
    return ConfigLookup::stringOr(kAppNameKey, "VoskletVis");
}

// A sub-key of the machine settings as a group path of the settings store.
QString settingsGroup(const std::string& subKey)
{
    std::string group;
    group.reserve(subKey.size());
    for (char c : subKey) {
        char d = c == '\\' ? '/' : c;
        // Drops leading and doubled separators; the loop below drops trailing ones. "\A\\B\"
        // becomes "A/B", and a text of separators alone becomes empty, which the readers take as
        // the top level.
        if (d == '/' && (group.empty() || group.back() == '/'))
            continue;
        group.push_back(d);
    }
    while (!group.empty() && group.back() == '/')
        group.pop_back();
    return toQt(group);
}

// Rejoining evens out the gaps: an unquoted a,b in the file comes back as "a, b".
std::string variantText(const QVariant& value)
{
    // The INI form of the settings store reads unquoted commas as a list.
    if (value.type() == QVariant::StringList)
        return toStd(value.toStringList().join(QStringLiteral(", ")));
    return toStd(value.toString());
}

std::string versionText(unsigned major, unsigned minor, unsigned build, unsigned revision)
{
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build) + "."
        + std::to_string(revision);
}

} // namespace

// Platform and environment ---------------------------------------------------

std::string getPlatformName()
{
    return "Linux";
}

std::string getOSVersionName()
{
    QString version = QSysInfo::productVersion();
    if (version.isEmpty() || version == QLatin1String("unknown"))
        return "unknown_version";
    return toStd(version);
}

std::string getHomeDirectory()
{
    // A HOME that is set wins, even when empty; the password database is asked only when it is
    // unset.
    if (const char* home = std::getenv("HOME"))
        return home;
    // sysconf gives -1 when there is no fixed limit, hence the fallback size. The strings of entry
    // point into this buffer, so pw_dir must be copied into the result before the buffer goes
    // away.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? std::size_t(size) : 16384);
    passwd entry {};
    passwd* result = nullptr;
    // A user id without an entry also returns 0 but leaves result null, so both must be checked.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return std::string();
}

bool isHomeDirectoryWritable()
{
    // The probe creates or empties this file and then deletes it, so nothing worth keeping may be
    // stored under that name. The inner block closes the stream before the removal.
    std::string marker = joinPathCStr(getHomeDirectory(), ".velmarok");
    {
        std::ofstream file(marker, std::ios::out | std::ios::trunc);
        if (!file.is_open())
            return false;
    }
    fs::remove(fs::path(marker));
    return true;
}

void setApplicationDirectory(const std::string& directory)
{
    std::lock_guard<std::mutex> lock(applicationDirectoryMutex());
    applicationDirectoryText() = directory;
}

// Returns a copy made under the lock, so a later set cannot alter the text a caller holds. Empty
// until a directory has been set.
std::string applicationDirectory()
{
    std::lock_guard<std::mutex> lock(applicationDirectoryMutex());
    return applicationDirectoryText();
}

std::string getFileVersion(const std::string& filePath)
{
    const std::string own
        = versionText(VELMAROK_VERSION_MAJOR, VELMAROK_VERSION_MINOR, VELMAROK_VERSION_PATCH, VELMAROK_VERSION_TWEAK);
    if (filePath.empty())
        return own;
    std::error_code ec;
    if (fs::equivalent(fs::path(filePath), fs::path("/proc/self/exe"), ec))
        return own;
    return "0.0.0.0";
}

// Machine-wide settings ----------------------------------------------------

std::string readRegistryString(const std::string& subKey, const std::string& valueName)
{
    if (valueName.empty())
        return std::string();
    QSettings settings(QSettings::IniFormat, QSettings::SystemScope, VELMAROK_MACHINE_SETTINGS);
    QString group = settingsGroup(subKey);
    QString key = group.isEmpty() ? toQt(valueName) : group + QLatin1Char('/') + toQt(valueName);
    QVariant value = settings.value(key);
    // A missing value and a stored empty one look the same to the caller.
    if (!value.isValid())
        return std::string();
    return variantText(value);
}

std::map<std::string, std::string> enumerateRegistryValues(const std::string& subKey)
{
    std::map<std::string, std::string> values;
    QSettings settings(QSettings::IniFormat, QSettings::SystemScope, VELMAROK_MACHINE_SETTINGS);
    QString group = settingsGroup(subKey);
    if (!group.isEmpty())
        settings.beginGroup(group);
    // Lists only the keys directly in the group, not those of nested groups.
    const QStringList names = settings.childKeys();
    for (const QString& name : names)
        values[toStd(name)] = variantText(settings.value(name));
    return values;
}

// Per-user and temporary data -----------------------------------------------

std::string getAppDataDirectory(const std::string& subFolder)
{
    QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    std::string base;
    // Creates only the data root, not the program's folder below it. If that fails, base stays
    // empty, joinPath returns the folder name alone and absolutePath places it under the captured
    // working directory.
    if (!dataHome.isEmpty() && QDir().mkpath(dataHome))
        base = toStd(QDir::cleanPath(dataHome));
    return absolutePath(joinPath(base, subFolder.empty() ? appName() : subFolder));
}

std::string getTempAppDataDirectory()
{
    QString temp = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    if (temp.isEmpty())
        temp = QDir::tempPath();
    return absolutePath(joinPath(toStd(QDir::cleanPath(temp)), appName()));
}

std::string getHomeDataDirectory()
{
    return absolutePath(joinPath(toStd(QDir::cleanPath(QDir::homePath())), appName()));
}

std::string getUserDataSubdirectory(const std::string& relativePath)
{
    std::string directory = joinPath(getAppDataDirectory(), relativePath);
    fs::path path(directory);
    // Unlike the other folder functions here, this one creates the full path; create_directories
    // without an error code throws on failure.
    if (!fs::is_directory(path))
        fs::create_directories(path);
    return directory;
}

std::string getCrashReportDirectory()
{
    return joinPathCStr(getAppDataDirectory(), "crashreports");
}
std::string getOutputLogPath()
{
    return joinPathCStr(getAppDataDirectory(), "out.log");
}
std::string getErrorLogPath()
{
    return joinPathCStr(getAppDataDirectory(), "err.log");
}

// Folders relative to BASE_DIR ----------------------------------------------

std::string getBaseDirectory()
{
    // Nothing is normalised: with the default "." and a working directory of /opt/app the result
    // is "/opt/app/.", and the default disk cache becomes "/opt/app/./netcache".
    return absolutePath(ConfigLookup::stringOr(kBaseDirKey, "."));
}

std::string getBaseRelativePath(const std::string& path)
{
    return completePath(path, getBaseDirectory());
}

std::string getDiskCacheDirectory()
{
    return getBaseRelativePath(ConfigLookup::stringOr(kDiskCacheKey, "netcache"));
}

std::string getPersistentDatasetDirectory()
{
    return getBaseRelativePath(ConfigLookup::stringOr(kPersistentsKey, "persistent"));
}

// Path text ------------------------------------------------------------------

std::string initialWorkingDirectory()
{
    // Captured once, by the first call, so a later change of the working directory does not move
    // relative paths.
    static const std::string directory = [] {
        std::error_code ec;
        fs::path current = fs::current_path(ec);
        return ec ? std::string("/") : current.string();
    }();
    return directory;
}

std::string joinPath(const std::string& base, const std::string& relative)
{
    std::string tail = relative;
    for (char& c : tail)
        if (c == '\\')
            c = '/';
    if (base.empty())
        return tail;
    if (tail.empty())
        return base;
    // A leading slash in the tail does not replace the base, unlike the / operator of fs::path:
    // "/data" and "\sub" give "/data/sub". Only the tail has its backslashes turned; the base is
    // kept as given.
    if (isSeparator(base.back()) || tail.front() == '/')
        return base + tail;
    return base + '/' + tail;
}

std::string joinPathCStr(const std::string& base, const char* relative)
{
    return joinPath(base, relative ? std::string(relative) : std::string());
}

std::string completePath(const std::string& path, const std::string& base)
{
    // An empty path stays empty instead of becoming the base. Only a leading "/" counts as
    // absolute, so "\data" is still joined to the base.
    if (path.empty() || path.front() == '/')
        return path;
    return joinPath(base, path);
}

std::string absolutePath(const std::string& path)
{
    return completePath(path, initialWorkingDirectory());
}

std::string nativePathString(const std::string& path)
{
    return toNativeSeparators(path, false);
}

std::string pathFileName(const std::string& path)
{
    return fileNameOf(path);
}

std::string pathStem(const std::string& path)
{
    // Splits at the last dot, so "a.tar.gz" gives "a.tar" and ".profile" gives an empty stem.
    // Together with pathExtension it always yields the whole file name.
    std::string name = fileNameOf(path);
    if (name == "." || name == "..")
        return name;
    std::string::size_type dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string pathExtension(const std::string& path)
{
    std::string name = fileNameOf(path);
    if (name == "." || name == "..")
        return std::string();
    std::string::size_type dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string toNativeSeparators(const std::string& path, bool appendSeparator)
{
    std::string result = path;
    for (char& c : result)
        if (c == '\\')
            c = '/';
    // An empty path gets no separator, as that would turn it into the root folder.
    if (appendSeparator && !result.empty() && result.back() != '/')
        result.push_back('/');
    return result;
}

std::string splitDirectory(const std::string& path)
{
    std::string::size_type pos = path.find_last_of("/\\");
    if (pos == std::string::npos)
        return std::string();
    // "a/b.txt" gives "a/" and "/b.txt" gives "/"; the last separator always comes out as a slash.
    return path.substr(0, pos) + '/';
}

std::string fileNameOf(const std::string& path)
{
    std::string::size_type pos = path.find_last_of("/\\");
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string removeExtension(const std::string& path)
{
    // Drops the folder as well as the extension: "dir/a.txt" gives "a".
    std::string name = fileNameOf(path);
    std::string::size_type dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string fileExtension(const std::string& path, bool withDot)
{
    std::string name = fileNameOf(path);
    std::string::size_type dot = name.rfind('.');
    // With withDot, a name without an extension gives the same "." as a name that ends in a dot.
    if (dot == std::string::npos)
        return withDot ? std::string(".") : std::string();
    return name.substr(withDot ? dot : dot + 1);
}

bool fileHasSize(const std::string& path, std::uint64_t expectedSize)
{
    std::error_code ec;
    std::uintmax_t size = fs::file_size(fs::path(path), ec);
    // A missing file, or one whose size cannot be read, counts as a mismatch and does not throw.
    return !ec && std::uint64_t(size) == expectedSize;
}

void sleepSeconds(unsigned seconds)
{
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
}

void sleepMicroseconds(unsigned microseconds)
{
    std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}
