/*
 * Keeps the tree of groups and objects in step with the files of one folder: three shapefiles, an
 * XML index and a group file. Construction reads the groups first, then opens working copies of
 * the shapefiles and turns their features into objects of the tree. Changes to the tree queue a
 * save, which writes the group file and replaces the user's shapefiles by way of temporary ones.
 * While m_loading is set or a SaveHold lives, such saves do not run. Problems go to the reporter,
 * or wait until one is set.
 */
#include "terrain/userobjects/UserGeoObjectManager.h"

#include "config/UserSettingsStore.h"
#include "foundation/Log.h"
#include "foundation/StringConversion.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPShapefileOperations.h"
#include "terrain/base/FileDialogHook.h"
#include "terrain/userobjects/GpsLayerMaker.h"
#include "terrain/userobjects/ShapefileObjectImport.h"
#include "terrain/userobjects/UserDataIndex.h"
#include "terrain/userobjects/UserGeoShapeObject.h"
#include "terrain/userobjects/UserObjectDefaults.h"
#include "terrain/userobjects/UserPOI.h"

#include "shapelib/SHPListView.h"
#include "shapelib/SHPWidget.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace ugo {

namespace {

// Indexed by slot, as are the geometry types below: 0 points, 1 paths, 2 camera positions.
const char* const slotSuffixes[3] = { "_POI.shp", "_PTH.shp", "_CAM.shp" };
const unsigned slotGeometryTypes[3] = { wkbPoint25D, wkbLineString25D, wkbPoint25D };
// The files of a shapefile, the main one last: a save renames it into
// place after the others.
const char* const shapefileExtensions[] = { ".dbf", ".shx", ".prj", ".cpg", ".shp" };
// GROUP_L_0 to GROUP_L_15.
constexpr int storedGroupLevels = 16;
// A group file of a few thousand groups is a few kilobytes.
constexpr qint64 largestGroupFile = 16 * 1024 * 1024;

QString text(const std::string& s) { return QString::fromStdString(s); }

QString tr(const char* source) { return QCoreApplication::translate("ugo::UserGeoObjectManager", source); }

// The path without its last extension.
QString stem(const QString& path)
{
    // The dot counts only behind the last slash: "/data.d/tracks" stays whole, "/data/a.b.shp"
    // becomes "/data/a.b".
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    return dot > slash ? path.left(dot) : path;
}

// Files that do not exist are passed over, so this may be called for a shapefile that was never
// made.
void removeShapefileFiles(const std::string& path)
{
    const QString base = stem(text(path));
    for (const char* extension : shapefileExtensions)
        QFile::remove(base + QLatin1String(extension));
}

// Renames every file of the source shapefile over the target's; a target
// file the source lacks (an old .cpg) is removed. False when a rename
// failed, with the system's reason in failure.
bool replaceShapefileFiles(const std::string& source, const std::string& target, std::string* failure)
{
    const QString from = stem(text(source));
    const QString to = stem(text(target));
    bool all = true;
    for (const char* extension : shapefileExtensions) {
        const QString a = from + QLatin1String(extension);
        const QString b = to + QLatin1String(extension);
        if (!QFileInfo::exists(a)) {
            // A .cpg left over from the old file would give the new .dbf the wrong text encoding.
            QFile::remove(b);
            continue;
        }
        // QFile::rename refuses a target that exists; the system's rename replaces it in one step
        // on POSIX systems.
        if (std::rename(QFile::encodeName(a).constData(), QFile::encodeName(b).constData()) != 0) {
            // Read before anything else runs, since logging may change errno.
            const std::string why = std::strerror(errno);
            logging::error() << "Could not move " << a.toStdString() << " to " << b.toStdString() << ": " << why;
            // The first reason is kept; later failures are only logged.
            if (failure && failure->empty())
                *failure = why;
            all = false;
        }
    }
    return all;
}

std::wstring latin1ToWide(const QByteArray& bytes)
{
    std::wstring wide;
    wide.reserve(std::size_t(bytes.size()));
    // The cast to unsigned char keeps bytes above 127 positive: 0xE4 becomes 228 and not a
    // negative value.
    for (char c : bytes)
        wide.push_back(wchar_t(static_cast<unsigned char>(c)));
    return wide;
}

QByteArray wideToLatin1(const std::wstring& wide)
{
    QByteArray bytes;
    bytes.reserve(int(wide.size()));
    // One byte per character, the low eight bits, so names with characters up to 255 come back
    // unchanged from latin1ToWide().
    for (wchar_t c : wide)
        bytes.append(char(static_cast<unsigned>(c) & 0xFFu));
    return bytes;
}

// A count of the group file: the decimal number at the line's start (0 for
// none or a negative one).
long long groupCount(const QByteArray& line)
{
    // strtoll stops at the first character that is no digit, so "12x" gives 12; the clamp turns -3
    // into 0 and holds huge values at INT_MAX.
    const long long value = std::strtoll(line.constData(), nullptr, 10);
    return std::clamp(value, 0LL, static_cast<long long>(INT_MAX));
}

// Both kinds of slash separate, and empty parts are dropped: "/a//b\c" gives a, b and c. An empty
// path gives an empty list.
std::vector<std::wstring> pathNames(const std::string& path)
{
    std::vector<std::wstring> names;
    std::size_t start = 0;
    while (start <= path.size()) {
        // Without a further separator the search returns npos, which the minimum turns into the
        // end of the path; the next start then lies behind it and ends the loop.
        const std::size_t cut = std::min(path.find_first_of("/\\", start), path.size());
        if (cut > start)
            names.push_back(utf8ToWide(path.substr(start, cut - start)));
        start = cut + 1;
    }
    return names;
}

// The file name of a path written here or on a system with "\".
std::string fileNameOf(const std::string& path)
{
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// What of the file could not be read, named for the user: each record by
// its NAME where it has one, else by its number; empty when all was read.
QString unreadRecords(const shp::SHPShapefile& file)
{
    QStringList named;
    for (const shp::SHPShapefile::UnreadFeature& record : file.unreadFeatures()) {
        // The name arrives as raw bytes of the file, so it is decoded by the file's own encoding.
        const QString name = file.textEncoding() == shp::SHPShapefile::Utf8Text
            ? QString::fromStdString(record.name)
            : QString::fromLatin1(record.name.data(), int(record.name.size()));
        // Record ids start at 0 and the user counts from 1, so id 4 is shown as 5. A negative id
        // means the number is unknown.
        const QString number = record.id >= 0 ? QString::number(record.id + 1) : QString();
        if (!name.isEmpty() && !number.isEmpty())
            named << tr("\"%1\" (Eintrag %2)").arg(name, number);
        else if (!name.isEmpty())
            named << QStringLiteral("\"%1\"").arg(name);
        else if (!number.isEmpty())
            named << tr("Eintrag %1").arg(number);
        else
            named << tr("ein Eintrag unbekannter Nummer");
    }
    if (named.isEmpty())
        return QString();
    return (named.size() == 1 ? tr("Dieser Eintrag konnte nicht gelesen werden: %1.")
                              : tr("Diese Einträge konnten nicht gelesen werden: %1."))
        .arg(named.join(QStringLiteral(", ")));
}

} // namespace

// A manager without a folder: the root has an empty name, and saveLater() and saveUserShapefiles()
// stop at the empty folder, so nothing reaches the disk.
UserGeoObjectManager::UserGeoObjectManager()
    : m_root(std::make_unique<UserGroup>(std::wstring(), this, nullptr))
    , m_index(std::make_unique<UserDataIndex>())
{
    installUserObjectMakers();
    connectRoot();
}

UserGeoObjectManager::UserGeoObjectManager(const std::string& folder, const std::string& name,
    const std::string& gpxGroupName, const std::string& spatialReference, bool encipher, QObject* owner,
    shp::SHPShapefileRenderer* renderer)
    : m_folder(folder)
    , m_name(name)
    , m_gpxGroupName(gpxGroupName)
    , m_spatialReference(spatialReference)
    , m_encipher(encipher)
    , m_owner(owner)
    , m_renderer(renderer)
    , m_reference(std::make_unique<OGRSpatialReference>())
    , m_index(std::make_unique<UserDataIndex>())
{
    installUserObjectMakers();
    // File names are built as folder + "/" + name, so trailing separators go; a lone "/" is kept.
    while (!m_folder.empty() && m_folder.size() > 1 && (m_folder.back() == '/' || m_folder.back() == '\\'))
        m_folder.pop_back();
    // Stays set until the files are open, because building the tree would otherwise ask for saves
    // of a half-read state.
    m_loading = true;
    // Working and temporary copies of a run that did not end properly are removed before new ones
    // are made.
    removeLeftovers();
    // Coordinates are then taken as x, y (east before north), whatever axis order the reference
    // system defines.
    m_reference->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    if (!spatialReference.empty() && m_reference->SetFromUserInput(spatialReference.c_str()) != OGRERR_NONE) {
        logging::error() << "user objects: the spatial reference \"" << spatialReference
                         << "\" is not understood; new user files use UTM zone 32 north";
        // A fresh object is empty again, which makes the check below fill in the default.
        m_reference = std::make_unique<OGRSpatialReference>();
        m_reference->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    }
    if (m_reference->IsEmpty()) {
        m_reference->SetWellKnownGeogCS("WGS84");
        m_reference->SetUTM(32, TRUE);
    }
    // Sets m_openingStatus to 1 when the group file cannot be written; the shapefiles are then not
    // opened.
    loadGroups();
    // After loadGroups(), which replaces the root: connections made earlier would have gone with
    // the old one.
    connectRoot();
    if (m_openingStatus == 0 && !m_folder.empty())
        openFiles();
    // Must be cleared before the save below, which returns at once while loading.
    m_loading = false;
    // A file of which records could not be read is kept aside whole; the
    // user's file is written anew at once from what was read, so that the
    // next start finds it whole and tells nothing again.
    if (m_rewriteAfterOpening && m_openingStatus == 0)
        saveUserShapefiles();
}

UserGeoObjectManager::~UserGeoObjectManager()
{
    // The tree first, without signals to the manager; then the files its
    // objects lived in; the working copies go, the user's files stay.
    if (m_savePending)
        saveUserShapefiles();
    // With structureChanged disconnected, taking the tree apart neither queues saves nor runs
    // dropImports() on a manager that is going away.
    if (m_root) {
        m_root->structureChanged.disconnectAll();
        m_root.reset();
    }
    m_imports.clear();
    releaseSlots();
    // After releaseSlots(), so that the working copies are closed before their files are deleted.
    removeLeftovers();
}

// The root refuses its own removal and renaming through these slots. structureChanged drops the
// imports of a removed group and queues a save. To be called again for a newly made root.
void UserGeoObjectManager::connectRoot()
{
    m_root->removeRequested.connect(this, &UserGeoObjectManager::refuseRootRemoval);
    m_root->renameRequested.connect(this, &UserGeoObjectManager::refuseRootRename);
    m_root->structureChanged.connect(this, &UserGeoObjectManager::dropImports);
    m_root->structureChanged.connect(this, &UserGeoObjectManager::saveLater);
}

void UserGeoObjectManager::saveLater(UserObject*, UserGroup::StructureChangeActions)
{
    // A save already queued covers this change too, so a burst of changes within one pass of the
    // event loop costs a single save.
    if (m_loading || m_folder.empty() || m_savePending)
        return;
    // The queued call belongs to this object. When it is destroyed Qt discards the call, so the
    // lambda does not run with a dead manager.
    if (!m_saveContext)
        m_saveContext = std::make_unique<QObject>();
    m_savePending = true;
    QMetaObject::invokeMethod(
        m_saveContext.get(),
        [this] {
            // A direct save in the meantime clears m_savePending and makes this call do nothing.
            if (m_savePending)
                saveUserShapefiles();
        },
        Qt::QueuedConnection);
}

// For the folder "/u", the name "userdata" and slot 0 this is "/u/userdata_POI.shp". The GPS slot
// has no file and gets an empty name.
std::string UserGeoObjectManager::userFileName(int slot) const
{
    return slot >= 0 && slot < 3 ? m_folder + "/" + m_name + slotSuffixes[slot] : std::string();
}

// The copy the objects work on while the program runs, such as "userdata_WRK_POI.shp" beside
// "userdata_POI.shp".
std::string UserGeoObjectManager::workFileName(int slot) const
{
    return slot >= 0 && slot < 3 ? m_folder + "/" + m_name + "_WRK" + slotSuffixes[slot] : std::string();
}

// Holds a save in progress until it is complete and can be renamed over the user's file.
std::string UserGeoObjectManager::temporaryFileName(int slot) const
{
    return slot >= 0 && slot < 3 ? m_folder + "/" + m_name + "_TMP" + slotSuffixes[slot] : std::string();
}

std::string UserGeoObjectManager::indexFileName() const { return m_folder + "/" + m_name + ".xml"; }

std::string UserGeoObjectManager::groupFileName() const { return m_folder + "/" + m_name + ".grp"; }

shp::SHPShapefile* UserGeoObjectManager::userShapefile(int slot) const
{
    // Takes slot 3 as well, the live GPS layer, unlike the file name functions above. The manager
    // keeps ownership; null means the slot is not open.
    return slot >= 0 && slot < 4 ? m_slots[slot].get() : nullptr;
}

void UserGeoObjectManager::removeLeftovers() const
{
    // Without a folder the names would start at the root directory of the file system.
    if (m_folder.empty())
        return;
    for (int slot = 0; slot < 3; ++slot) {
        // Touches the _TMP and _WRK names only; the user's own files do not match them.
        removeShapefileFiles(temporaryFileName(slot));
        removeShapefileFiles(workFileName(slot));
    }
}

void UserGeoObjectManager::releaseSlots()
{
    for (auto& slot : m_slots)
        slot.reset();
}

void UserGeoObjectManager::setProblemReporter(std::function<void(const QString&)> reporter)
{
    m_reporter = std::move(reporter);
    if (!m_reporter)
        return;
    const QStringList pending = m_pendingProblems;
    // Copied and cleared before the calls, so that a problem arising inside the reporter is not
    // lost or told twice.
    m_pendingProblems.clear();
    for (const QString& problem : pending)
        m_reporter(problem);
}

// Problems found during construction come before a reporter can be set. They are logged at once
// and shown later by setProblemReporter(), in the order they arose.
void UserGeoObjectManager::tell(const QString& problem)
{
    logging::error() << "user objects: " << problem.toStdString();
    if (m_reporter)
        m_reporter(problem);
    else
        m_pendingProblems.append(problem);
}

void UserGeoObjectManager::setAside(const std::string& path, const QString& why)
{
    // A copy beside it, so that the next save loses nothing of it.
    const QString base = stem(text(path));
    const QString extension = text(path).mid(base.size());
    // The time goes between stem and extension, so the copies of one shapefile share a stem and
    // still open together.
    const QString mark = QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    const bool shapefile = extension.compare(QLatin1String(".shp"), Qt::CaseInsensitive) == 0;
    if (shapefile) {
        // The main file is of no use without its table and index, so the companions that exist are
        // copied along. The originals stay where they are.
        for (const char* other : shapefileExtensions)
            if (QFileInfo::exists(base + QLatin1String(other)))
                QFile::copy(base + QLatin1String(other), base + mark + QLatin1String(other));
    } else {
        QFile::copy(text(path), base + mark + extension);
    }
    tell(tr("Die Datei \"%1\" ist beschädigt: %2 Eine Kopie bleibt als \"%3\" erhalten.")
             .arg(text(path), why, QFileInfo(base + mark + extension).fileName()));
}

// ---- the group file ----

bool UserGeoObjectManager::saveGroups()
{
    // Nothing is written without a folder, and m_groupFileError is not touched then.
    if (m_folder.empty() || !m_root)
        return false;
    QSaveFile file(text(groupFileName()));
    m_groupFileError.clear();
    if (!file.open(QIODevice::WriteOnly)) {
        m_groupFileError = file.errorString();
        logging::error() << "user objects: the group file " << groupFileName() << " cannot be written";
        return false;
    }
    // Pre-order: a group's name and sub-group count, then its sub-groups.
    QByteArray content;
    // A stack of its own in place of recursion, so that deep trees cost no call stack.
    std::vector<const UserGroup*> pending { m_root.get() };
    while (!pending.empty()) {
        const UserGroup* group = pending.back();
        pending.pop_back();
        // A root R with the groups A (holding A1) and B gives the lines R, 2, A, 1, A1, 0, B, 0.
        // readGroupFile() relies on this order to rebuild the tree without any other marks.
        content += wideToLatin1(group->name()) + '\n' + QByteArray::number(int(group->groups().items().size())) + '\n';
        const auto& children = group->groups().items();
        // Pushed in reverse, so that the first child is popped first and its whole subtree is
        // written before its sibling.
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    file.write(content);
    // Reports a failed write as well, and leaves the old group file in place then.
    if (!file.commit()) {
        m_groupFileError = file.errorString();
        logging::error() << "user objects: the group file " << groupFileName() << " cannot be written";
        return false;
    }
    return true;
}

void UserGeoObjectManager::loadGroups()
{
    // The constructor has already set the flag; restoring the old value keeps it set when this
    // returns.
    const bool wasLoading = m_loading;
    m_loading = true;
    m_root.reset();
    QFile file(text(groupFileName()));
    if (file.open(QIODevice::ReadOnly)) {
        // One byte more than allowed is asked for, so that a file over the limit can be told from
        // one that just fits.
        const QByteArray content = file.read(largestGroupFile + 1);
        // A damaged file may still have given part of the tree, and that part is kept. The file is
        // copied aside first, since the next save writes only what was read.
        if (content.size() > largestGroupFile || !readGroupFile(content))
            setAside(groupFileName(), tr("Nicht alle Gruppen konnten gelesen werden."));
    } else if (!m_folder.empty()) {
        // Earlier versions kept the groups as name paths, once read.
        const QString old = QDir(text(m_folder)).filePath(text(m_name + ".groups"));
        // Groups taken from the old file are written in the new form at once, so the next start
        // finds the group file and does not come here.
        if (QFileInfo(old).isFile() && readOldHierarchy(old) && !saveGroups())
            m_openingStatus = 1;
    }
    // No file gave a root, so a lone root with the configured name is made and stored.
    if (!m_root) {
        m_root = std::make_unique<UserGroup>(utf8ToWide(m_gpxGroupName), this, nullptr);
        if (!m_folder.empty() && !saveGroups())
            m_openingStatus = 1;
    }
    m_loading = wasLoading;
}

bool UserGeoObjectManager::readGroupFile(const QByteArray& content)
{
    // The text ends in a newline, which leaves one empty piece at the end. It is dropped, or the
    // final check would take it for a surplus line.
    QList<QByteArray> lines = content.split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.pop_back();
    // Accepts a file with Windows line ends; the carriage return would otherwise become part of
    // the names.
    for (QByteArray& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    int next = 0;
    const auto atEnd = [&] { return next >= lines.size(); };
    // Gives an empty line behind the end, which reads as an empty name or a count of 0.
    const auto line = [&] { return atEnd() ? QByteArray() : lines[next++]; };
    bool whole = true;
    if (atEnd())
        return false;
    // A refused group's own sub-groups are read past, whole subtrees.
    const auto skip = [&](long long pending) {
        while (pending > 0) {
            if (atEnd()) {
                whole = false;
                return;
            }
            line();
            // pending is the number of groups still to be passed: this one is done, its children
            // are added. From 1, a group with two children makes 2, and two groups without
            // children bring it down to 0.
            pending += groupCount(line()) - 1;
        }
    };
    std::function<void(UserGroup*, long long)> read = [&](UserGroup* parent, long long count) {
        for (long long i = 0; i < count; ++i) {
            // Also ends the loop early when a damaged count claims far more groups than there are
            // lines.
            if (atEnd()) {
                whole = false;
                return;
            }
            const std::wstring name = latin1ToWide(line());
            const long long children = groupCount(line());
            // Null when the parent refuses the name. The file then counts as damaged, but the
            // groups after this subtree are still read.
            UserGroup* group = parent->createGroup(name);
            if (group) {
                read(group, children);
            } else {
                logging::warning(logging::Verbose)
                    << "user objects: the group \"" << wideToUtf8(name) << "\" of the group file is refused";
                whole = false;
                skip(children);
            }
        }
    };
    const std::wstring rootName = latin1ToWide(line());
    const long long count = groupCount(line());
    m_root = std::make_unique<UserGroup>(rootName, this, nullptr);
    // A name the root did not take leaves it empty. The configured name replaces it and the rest
    // of the tree is still read.
    if (m_root->name().empty()) {
        m_root = std::make_unique<UserGroup>(utf8ToWide(m_gpxGroupName), this, nullptr);
        whole = false;
    }
    read(m_root.get(), count);
    // Lines left over mean that the counts do not fit the file, so this is damage too.
    return whole && atEnd();
}

// Reads one group path per line and merges them: "R/A/B" and "R/A/C" give one group A with B and
// C. The first name of the first line names the root; on later lines the first name is passed over
// unchecked.
bool UserGeoObjectManager::readOldHierarchy(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly) || file.size() > largestGroupFile)
        return false;
    while (!file.atEnd()) {
        const std::vector<std::wstring> names = pathNames(file.readLine().trimmed().toStdString());
        if (names.empty())
            continue;
        if (!m_root)
            m_root = std::make_unique<UserGroup>(names.front(), this, nullptr);
        // The root did not accept its name. It is dropped, so that loadGroups() makes the default
        // one.
        if (m_root->name().empty()) {
            m_root.reset();
            return false;
        }
        UserGroup* group = m_root.get();
        for (std::size_t i = 1; i < names.size() && group; ++i) {
            UserGroup* sub = group->groups().find(names[i]);
            // When a group cannot be created, the rest of this path is given up and the next line
            // goes on from the root.
            group = sub ? sub : group->createGroup(names[i]);
        }
    }
    return m_root != nullptr;
}

// ---- the user shapefiles ----

void UserGeoObjectManager::openFiles()
{
    try {
        bool added = false;
        if (!openFromIndex()) {
            // Entries of an index that opened no shapefile are dropped; the loop below enters the
            // default names anew.
            m_index->clear();
            added = true;
        }
        for (int slot = 0; slot < 3; ++slot) {
            // Slots the index has already filled keep their file, which may have another name than
            // the default.
            if (m_slots[slot])
                continue;
            openUserShapeFile(userFileName(slot), workFileName(slot), slot);
            m_index->addUserFile(UserDataIndex::UserShapefile, userFileName(slot), std::string()).workfile
                = workFileName(slot);
            added = true;
        }
        if (added && !m_index->write(indexFileName()))
            logging::error() << "user objects: the index " << indexFileName() << " cannot be written";
        // The live GPS recordings have no file; their layer is the live
        // data services' (GpsLayerMaker.h).
        if (const GpsLayerMaker& makeGpsLayer = gpsLayerMaker())
            m_slots[GpsSlot] = makeGpsLayer(m_renderer, m_reference.get());
        // Needs the slots filled and the group tree loaded, as it hangs the features into both.
        buildObjects();
    } catch (const std::exception& error) {
        logging::error() << "user objects: " << error.what();
        // Status 2 marks shapefiles that could not be set up, status 1 a group file that could not
        // be written. Either one keeps the constructor from its rewriting save.
        m_openingStatus = 2;
    }
}

bool UserGeoObjectManager::openFromIndex()
{
    const std::string path = indexFileName();
    if (!QFileInfo(text(path)).isFile())
        return false;
    try {
        m_index->read(path);
    } catch (const UserDataIndexError& error) {
        // Not fatal: a copy is kept, and openFiles() goes on with the default file names and
        // writes a new index.
        logging::error() << "user objects: " << error.what();
        setAside(path, tr("Das Verzeichnis der Benutzerdateien ist nicht lesbar."));
        m_index->clear();
        return false;
    }
    bool any = false;
    // Counts entries of other kinds too, so the place in the index decides the slot: a user
    // shapefile in second place opens as slot 1, the paths.
    int position = 0;
    for (const auto& entry : m_index->entries()) {
        if (entry->kind == UserDataIndex::UserShapefile && position < 3) {
            // The user's files and their working copies are this folder's,
            // wherever the index was written.
            const std::string name = fileNameOf(entry->path);
            if (!name.empty() && !m_slots[position]) {
                openUserShapeFile(m_folder + "/" + name, workFileName(position), position);
                any = true;
            }
        }
        ++position;
    }
    return any;
}

void UserGeoObjectManager::openUserShapeFile(const std::string& userFile, const std::string& workFile, int slot)
{
    if (slot < 0 || slot > 2)
        throw std::runtime_error("ERROR in ugo::UserGeoObjectManager::openUserShapeFile: no user shapefile slot "
            + std::to_string(slot));
    // Makes an empty shapefile in the slot's geometry type at the working path. Removing what lies
    // there first keeps companions of an older copy from mixing in.
    const auto create = [&]() -> shp::SHPShapefile* {
        removeShapefileFiles(workFile);
        return shp::createShapefile(
            workFile.c_str(), m_reference.get(), slotGeometryTypes[slot], m_encipher, m_renderer);
    };
    // Should the copying below fail, a working copy of an earlier run must not be opened in its
    // place.
    removeShapefileFiles(workFile);
    // Records of the user's file that give no object are not written back:
    // the file as it is stays aside, and the user is told once which.
    QString unread;
    if (QFileInfo(text(userFile)).isFile()) {
        // Lives only inside this block, so the user's file is closed again before the working copy
        // is opened.
        shp::SHPShapefile stored(m_encipher);
        stored.setKeepsFeaturesWithoutGeometry(true);
        if (stored.open(userFile.c_str(), true, m_encipher)) {
            unread = unreadRecords(stored);
            OGRFeatureDefn* definition = stored.layer()->GetLayerDefn();
            bool complete = true;
            // A single missing field is enough to send the file through the conversion instead of
            // a plain copy.
            for (const UserShapefileField& field : UserGeoShapeObject::userShapefileSchema())
                complete = complete && definition->GetFieldIndex(field.name) >= 0;
            if (complete) {
                if (!shp::copyShapefileFiles(userFile, workFile))
                    logging::error() << "Could not copy shapefile " << userFile << " to " << workFile;
            } else {
                // An older schema: the features go into a working copy of
                // the whole schema.
                std::unique_ptr<shp::SHPShapefile> converted(create());
                if (converted) {
                    // The fields must exist before the features are copied into this layer.
                    UserGeoShapeObject::addMissingSchemaFields(converted->layer());
                    shp::copyFeatures(&stored, converted.get());
                }
            }
        } else {
            setAside(userFile, tr("Sie konnte nicht geöffnet werden."));
        }
    }
    const auto openWorkFile = [&]() -> std::unique_ptr<shp::SHPShapefile> {
        std::unique_ptr<shp::SHPShapefile> file;
        // With a renderer the file can be drawn as well; without one a plain file serves, with the
        // same contents.
        if (m_renderer)
            file = std::make_unique<shp::SHPRenderableShapefile>(m_renderer, m_encipher);
        else
            file = std::make_unique<shp::SHPShapefile>(m_encipher);
        // A tour not yet drawn and a camera position are records without
        // a shape.
        file->setKeepsFeaturesWithoutGeometry(true);
        if (!QFileInfo(text(workFile)).isFile() || !file->open(workFile.c_str(), false, m_encipher))
            file.reset();
        return file;
    };
    std::unique_ptr<shp::SHPShapefile> file = openWorkFile();
    if (!file) {
        // A new, empty working copy of the whole schema, closed once so
        // that the files on disk hold it.
        if (std::unique_ptr<shp::SHPShapefile> made { create() }) {
            UserGeoShapeObject::addMissingSchemaFields(made->layer());
            // Closing writes the new files out; openWorkFile() then opens them like a copied one,
            // with the same settings.
            made.reset();
            file = openWorkFile();
        }
        if (!file) {
            // The slots opened so far are closed before their working copies are deleted.
            // openFiles() catches the exception and sets status 2.
            releaseSlots();
            removeLeftovers();
            throw std::runtime_error("ERROR in ugo::UserGeoObjectManager::openUserShapeFile: could not create user "
                                     "shapfile \""
                + workFile + "\"!");
        }
    }
    // Records already found unreadable in the user's file are not told again from the working
    // copy; this catches those that show up only there.
    if (unread.isEmpty())
        unread = unreadRecords(*file);
    if (!unread.isEmpty()) {
        setAside(userFile, unread);
        // Acted on by the constructor once loading is over, since a save at this point would
        // return without writing.
        m_rewriteAfterOpening = true;
    }
    UserGeoShapeObject::addMissingSchemaFields(file->layer());
    // Filled as the last step, so a slot holds either a usable file or nothing.
    m_slots[slot] = std::move(file);
}

// Files each stored feature under the group named by its GROUP_L fields, creating missing groups
// on the way. It runs while m_loading is set, so the groups made here queue no save.
void UserGeoObjectManager::buildObjects()
{
    for (int slot = 0; slot < 3; ++slot) {
        shp::SHPShapefile* file = m_slots[slot].get();
        if (!file)
            continue;
        const bool utf8 = file->textEncoding() == shp::SHPShapefile::Utf8Text;
        const std::vector<shp::SHPObject*> shapes = file->orderedObjects();
        for (shp::SHPObject* shape : shapes) {
            const OGRFeature* feature = featureOf(shape);
            if (!feature)
                continue;
            std::vector<std::wstring> names;
            for (int level = 0; level < storedGroupLevels; ++level) {
                const std::string name = featureText(feature, ("GROUP_L_" + std::to_string(level)).c_str());
                // The first empty level ends the path: "R", "Trips", "" gives R/Trips, and deeper
                // levels are not looked at.
                if (name.empty())
                    break;
                // Names come as bytes in the file's encoding and must be widened accordingly, or
                // they would not match the groups already in the tree.
                names.push_back(utf8 ? utf8ToWide(name) : latin1ToWide(QByteArray::fromStdString(name)));
            }
            UserGroup* group = groupForStoredPath(names);
            if (!group || !group->loadObject(shape, false, false))
                logging::warning(logging::Verbose) << "user objects: a stored object of " << userFileName(slot)
                                                   << " has no place in the tree; it is kept in the file";
        }
    }
}

// The first name stands for the root and is not used for the search. A mismatch is only logged, so
// objects stored under another root name still find their groups. An empty list gives the root
// itself.
UserGroup* UserGeoObjectManager::groupForStoredPath(const std::vector<std::wstring>& names)
{
    if (names.empty() || names.front() != m_root->name())
        logging::warning(logging::Trace)
            << "The first root group of the item is not equal to the root group of the display";
    UserGroup* group = m_root.get();
    for (std::size_t i = 1; i < names.size() && group; ++i) {
        UserGroup* sub = group->groups().find(names[i]);
        group = sub ? sub : group->createGroup(names[i]);
    }
    return group;
}

// Holds may be nested: the counter lets only the end of the last one save.
UserGeoObjectManager::SaveHold::SaveHold(UserGeoObjectManager& manager)
    : m_manager(manager)
{
    ++m_manager.m_saveHolds;
}

UserGeoObjectManager::SaveHold::~SaveHold()
{
    // The count drops first, because saveUserShapefiles() merely notes the wish while it is above
    // 0. Without a save asked for in the meantime nothing is written.
    if (--m_manager.m_saveHolds == 0 && m_manager.m_heldSave) {
        m_manager.m_heldSave = false;
        m_manager.saveUserShapefiles();
    }
}

bool UserGeoObjectManager::saveUserShapefiles()
{
    // True here and below means that nothing has failed, not that something was written.
    if (m_loading)
        return true;
    if (m_saveHolds > 0) {
        m_heldSave = true;
        return true;
    }
    // This save covers the queued one, whose call then finds nothing to do.
    m_savePending = false;
    ++m_saves;
    if (m_folder.empty())
        return false;
    QStringList reasons;
    // A failure is noted and the shapefiles are still tried, so one bad file does not hold back
    // the others.
    bool saved = saveGroups();
    if (!saved)
        reasons << tr("\"%1\": %2").arg(QFileInfo(text(groupFileName())).fileName(), m_groupFileError);
    // Slots 0 to 2 only: the live GPS layer has no file to be saved to.
    for (int slot = 0; slot < 3; ++slot) {
        shp::SHPShapefile* file = m_slots[slot].get();
        if (!file)
            continue;
        // The user's files are replaced only by a complete new copy.
        const std::string temporary = temporaryFileName(slot);
        // Files left from an earlier attempt would otherwise be renamed into place together with
        // the new ones.
        removeShapefileFiles(temporary);
        std::string why;
        if (!shp::saveShapefileAs(file, temporary.c_str(), m_encipher, &why)) {
            removeShapefileFiles(temporary);
            saved = false;
            reasons << tr("\"%1\": %2").arg(QFileInfo(text(userFileName(slot))).fileName(), QString::fromStdString(why));
            // The user's files of this slot have not been touched yet and stay as they were.
            continue;
        }
        std::string moveFailure;
        if (!replaceShapefileFiles(temporary, userFileName(slot), &moveFailure)) {
            saved = false;
            reasons << tr("\"%1\": %2").arg(QFileInfo(text(userFileName(slot))).fileName(), QString::fromStdString(moveFailure));
        }
        // Removes what a failed rename left behind; after a success there is nothing more to find.
        removeShapefileFiles(temporary);
    }
    // The user hears of the first failure, of a failure that goes on (once
    // more, and again whenever its reason changes) and of the save that
    // succeeds after failures; the last files saved whole stay as they were.
    const QString reason = reasons.join(QLatin1Char('\n'));
    // A run of saves: the first failure is told, the same failure is told once more, a third one
    // is only logged, a failure for a new reason is told again, and the next success is told and
    // resets the flags.
    if (saved) {
        if (m_saveFailureTold)
            tell(tr("Die Benutzerobjekte werden wieder gespeichert."));
        m_saveFailureTold = false;
        m_saveFailureRepeated = false;
        m_toldSaveFailure.clear();
    } else if (!m_saveFailureTold) {
        m_saveFailureTold = true;
        m_toldSaveFailure = reason;
        tell(tr("Die Benutzerobjekte konnten nicht gespeichert werden:\n%1\nDie zuletzt gespeicherten Dateien bleiben "
                "erhalten; bei der nächsten Änderung wird erneut gespeichert.")
                 .arg(reason));
    } else if (!m_saveFailureRepeated || reason != m_toldSaveFailure) {
        m_saveFailureRepeated = true;
        m_toldSaveFailure = reason;
        tell(tr("Die Benutzerobjekte konnten wieder nicht gespeichert werden:\n%1\nDie zuletzt gespeicherten Dateien "
                "bleiben erhalten.")
                 .arg(reason));
    } else {
        // The reason equals the last one told and the repeat has been told too, so it goes to the
        // log alone.
        logging::error() << "user objects: saving into " << m_folder << " failed again: " << reason.toStdString();
    }
    return saved;
}

void UserGeoObjectManager::setUserShapefiles(
    shp::SHPShapefile* points, shp::SHPShapefile* paths, shp::SHPShapefile* cameras)
{
    // Plain pointers that are not owned here: the caller keeps the files alive.
    m_pointFile = points;
    m_pathFile = paths;
    m_cameraFile = cameras;
}

// A leading root name is optional: with a root R, both "R/A" and "A" lead to A, and an empty path
// gives the root. With make set, missing groups are created; otherwise the first missing one ends
// the walk with null.
UserGroup* UserGeoObjectManager::walk(const std::string& path, bool make) const
{
    const std::vector<std::wstring> names = pathNames(path);
    UserGroup* group = m_root.get();
    std::size_t first = 0;
    if (!names.empty() && names.front() == group->name())
        first = 1;
    for (std::size_t i = first; i < names.size() && group; ++i) {
        UserGroup* next = group->groups().find(names[i]);
        // createGroup() may refuse the name; the null then ends the loop and is returned.
        group = next ? next : make ? group->createGroup(names[i]) : nullptr;
    }
    return group;
}

UserGroup* UserGeoObjectManager::addGroup(const std::string& path) { return walk(path, true); }

UserGroup* UserGeoObjectManager::findGroup(const std::string& path) const { return walk(path, false); }

// Unlike walk(), this insists on the root's name in front: "R/Trips/Tour" looks for Tour in the
// group Trips.
UserGeoObject* UserGeoObjectManager::findShapeObject(const std::string& path) const
{
    const std::vector<std::wstring> names = pathNames(path);
    if (names.empty() || !m_root || names.front() != m_root->name())
        return nullptr;
    UserGroup* group = m_root.get();
    for (std::size_t i = 1; i < names.size(); ++i) {
        UserGroup* next = group->groups().find(names[i]);
        // The first name that is no group is taken as the object's name. A group thus wins over an
        // object of the same name, and a path that ends at a group gives null.
        if (!next)
            return group->objects().find(names[i]);
        group = next;
    }
    return nullptr;
}

std::string UserGeoObjectManager::sideFileDirectory() const
{
    return m_folder.empty() ? std::string() : m_folder + "/html";
}

// Refuses by clearing allow, and leaves it alone for other objects so that another listener's
// refusal stands.
void UserGeoObjectManager::refuseRootRemoval(UserObject* object, bool& allow)
{
    if (object == m_root.get())
        allow = false;
}

void UserGeoObjectManager::refuseRootRename(UserObject* object, const std::wstring&, const std::wstring&, bool& allow)
{
    if (object == m_root.get())
        allow = false;
}

void UserGeoObjectManager::dropImports(UserObject* object, UserGroup::StructureChangeActions action)
{
    // Imports hang on groups, so the removal of a plain object or any other change leaves them
    // alone.
    if (action != UserGroup::ChildRemoved || !object || object->type() != UserObject::GroupKind)
        return;
    // The group is still whole here; the imports go with it.
    m_imports.erase(std::remove_if(m_imports.begin(), m_imports.end(),
                        [object](const auto& entry) { return entry.first == object; }),
        m_imports.end());
}

// The pointers stay owned by the manager and are valid until the group is removed or the manager
// ends.
std::vector<const shp::SHPShapefile*> UserGeoObjectManager::imports(const UserGroup* group) const
{
    std::vector<const shp::SHPShapefile*> files;
    for (const auto& entry : m_imports)
        if (entry.first == group)
            files.push_back(entry.second.get());
    return files;
}

std::size_t UserGeoObjectManager::importedObjectCount(const UserGroup* group) const
{
    std::size_t count = 0;
    for (const shp::SHPShapefile* file : imports(group))
        count += file->objects().size();
    return count;
}

// Takes the file over. Without a group it is closed at once, as the pointer goes out of scope
// here.
void UserGeoObjectManager::addImport(UserGroup* group, std::unique_ptr<shp::SHPShapefile> file)
{
    if (group && file)
        m_imports.emplace_back(group, std::move(file));
}

// Keeps the opened file beside the tree as a property of the group and makes no user objects from
// it. Nothing in the tree changes, so no save is queued, and the import is not part of what
// saveUserShapefiles() writes.
bool UserGeoObjectManager::importShapefile(const std::string& path, UserGroup* group)
{
    if (!group)
        return false;
    auto file = std::make_unique<shp::SHPShapefile>();
    if (!file->open(path.c_str(), true, false)) {
        logging::error() << "shapefile import: cannot open " << path;
        return false;
    }
    addImport(group, std::move(file));
    return true;
}

} // namespace ugo
