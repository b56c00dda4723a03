/*
 * Creates, deletes, saves, copies and replaces ESRI shapefiles on disk, treating the files that
 * share one base path as a unit. Creation ends in createShapefileIn, which builds the data source
 * and hands it over to a new SHPShapefile. saveShapefileAs uses it to write the features behind
 * the objects to a new file, then closes that file and reads it back. replaceShapefileFiles can
 * put a finished copy over an existing shapefile by way of staged copies, backups and a rollback.
 * OGR keeps its last error as shared state, so it is reset before steps whose message is read
 * later.
 */
#include "shapelib/SHPShapefileOperations.h"

#include "engine/geo/GdalDriverRegistration.h"
#include "foundation/Log.h"
#include "foundation/StringConversion.h"
#include "shapelib/EncryptCT.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectPersistentDataPort.h"
#include "shapelib/SHPShapefile.h"

#include <QFile>
#include <QFileInfo>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <cpl_conv.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include <unistd.h>
#include <memory>

namespace shp {

namespace {

// Features come from OGR's own allocation (CreateFeature, Clone, GetNextFeature), so they go back
// through DestroyFeature instead of a plain delete.
struct FeatureDeleter {
    void operator()(OGRFeature* feature) const { OGRFeature::DestroyFeature(feature); }
};
using FeaturePtr = std::unique_ptr<OGRFeature, FeatureDeleter>;

GDALDriver* shapefileDriver()
{
    // Registration has to come before the lookup, which finds only registered drivers. The driver
    // returned belongs to the driver manager and must not be freed; null is already logged here,
    // so callers just give up.
    registerOgrDriversOnce();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
    if (!driver)
        logging::error() << "ESRI shapefile driver not available.";
    return driver;
}

// Text of one encoding in the other (SHPShapefile::TextEncoding); Latin-1
// keeps one byte a character, "?" for what it cannot hold.
std::string recoded(const char* text, std::uint32_t from, std::uint32_t to)
{
    const std::string in = text ? text : "";
    if (from == to)
        return in;
    if (to == SHPShapefile::Utf8Text)
        return wideToUtf8(widenString(in));
    std::string out;
    // A character above 255 has no Latin-1 byte: "ü" (U+00FC, 252) becomes the one byte 0xFC,
    // while the euro sign (U+20AC, 8364) becomes "?".
    for (wchar_t c : utf8ToWide(in))
        out.push_back(c > 0 && static_cast<unsigned long>(c) < 256u ? static_cast<char>(c) : '?');
    return out;
}

// The encoding a copy of the file's layer is written in: the one the
// source file declares, UTF-8 for a layer of UTF-8 strings from elsewhere,
// and none (the bytes as they are) for text nobody declared.
std::string encodingToWrite(const SHPShapefile& source)
{
    if (source.textEncoding() != SHPShapefile::Utf8Text)
        return std::string();
    const std::string declared = source.sourceEncoding();
    return declared.empty() ? std::string("UTF-8") : declared;
}

// Picks getter and setter by the source field's type; the target field may have another type, in
// which case OGR's SetField converts. The caller makes sure that the field is set and not null and
// that target is a valid index. Lists and binary data stay owned by the source feature, and
// SetField copies them. False means that the target field was left unset.
bool copyFieldValue(const OGRFeature& from, int index, OGRFeature& to, int target, std::uint32_t fromEncoding,
    std::uint32_t toEncoding)
{
    switch (from.GetFieldDefnRef(index)->GetType()) {
    case OFTInteger:
        to.SetField(target, from.GetFieldAsInteger(index));
        return true;
    case OFTInteger64:
        to.SetField(target, from.GetFieldAsInteger64(index));
        return true;
    case OFTIntegerList: {
        int count = 0;
        const int* values = from.GetFieldAsIntegerList(index, &count);
        to.SetField(target, count, values);
        return true;
    }
    case OFTInteger64List: {
        int count = 0;
        const GIntBig* values = from.GetFieldAsInteger64List(index, &count);
        to.SetField(target, count, values);
        return true;
    }
    case OFTReal:
        to.SetField(target, from.GetFieldAsDouble(index));
        return true;
    case OFTRealList: {
        int count = 0;
        const double* values = from.GetFieldAsDoubleList(index, &count);
        to.SetField(target, count, values);
        return true;
    }
    case OFTString:
        to.SetField(target, recoded(from.GetFieldAsString(index), fromEncoding, toEncoding).c_str());
        return true;
    case OFTStringList:
        to.SetField(target, from.GetFieldAsStringList(index));
        return true;
    case OFTBinary: {
        int count = 0;
        const GByte* bytes = from.GetFieldAsBinary(index, &count);
        to.SetField(target, count, bytes);
        return true;
    }
    case OFTDate:
    case OFTTime:
    case OFTDateTime: {
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, zone = 0;
        float second = 0.0f;
        if (!from.GetFieldAsDateTime(index, &year, &month, &day, &hour, &minute, &second, &zone))
            return false;
        to.SetField(target, year, month, day, hour, minute, second, zone);
        return true;
    }
    default:
        // Wide strings are not copied.
        return false;
    }
}

} // namespace

// Cuts only the last suffix, so that the companion files can be named by appending theirs:
// "/maps/tour.v2.shp" gives "/maps/tour.v2", and a bare "tour.shp" gives "./tour".
std::string shapefileBasePath(const std::string& fileName)
{
    const QFileInfo info(QString::fromStdString(fileName));
    return (info.path() + "/" + info.completeBaseName()).toStdString();
}

namespace {

// createShapefile, the layer's strings written in the given encoding (null:
// the driver's default).
SHPShapefile* createShapefileIn(const char* fileName, OGRSpatialReference* reference, unsigned geometryType,
    bool enciphered, SHPShapefileRenderer* renderer, const std::string* encoding)
{
    if (!fileName || !*fileName) {
        logging::error() << "No filename given.";
        return nullptr;
    }
    // An existing file is never overwritten, so saveShapefileAs, which creates its target here,
    // also needs a name that is still free.
    if (QFileInfo::exists(QString::fromStdString(fileName))) {
        logging::error() << "Shapefile \"" << fileName << "\" already exists.";
        return nullptr;
    }
    // Held by the unique_ptr until the end, so that each early return below destroys the object
    // again. Until openLayer is called the data source is not yet its property, which is why the
    // failures before that close the data source themselves.
    std::unique_ptr<SHPShapefile> file;
    if (renderer)
        file = std::make_unique<SHPRenderableShapefile>(renderer, enciphered, false, SHPShapefile::DeclaredText);
    else
        file = std::make_unique<SHPShapefile>(enciphered, false, SHPShapefile::DeclaredText);
    GDALDriver* driver = shapefileDriver();
    if (!driver)
        return nullptr;
    GDALDataset* dataSource = driver->Create(fileName, 0, 0, 0, GDT_Unknown, nullptr);
    if (!dataSource) {
        logging::error() << "Creation of output file \"" << fileName << "\" failed.";
        return nullptr;
    }
    CPLStringList options;
    if (encoding)
        options.SetNameValue("ENCODING", encoding->c_str());
    OGRLayer* layer = dataSource->CreateLayer("", reference, OGRwkbGeometryType(geometryType), options.List());
    if (!layer) {
        logging::error() << "Layer creation failed.";
        GDALClose(dataSource);
        return nullptr;
    }
    char* wkt = nullptr;
    // A null reference ends here as well, after the layer was made. The text is allocated by GDAL
    // and released with CPLFree, which accepts the null left by a failed export.
    if (!reference || reference->exportToWkt(&wkt) != OGRERR_NONE || !wkt) {
        logging::error() << "Creating spatial reference failed.";
        CPLFree(wkt);
        GDALClose(dataSource);
        return nullptr;
    }
    {
        // Truncating replaces a .prj the driver may have written along with the layer. The
        // enclosing block closes the stream, so the text is on file before openLayer runs.
        std::ofstream prj(shapefileBasePath(fileName) + ".prj", std::ios::binary | std::ios::trunc);
        prj << wkt;
    }
    CPLFree(wkt);
    // The file object owns the data source from here on; binding it builds
    // both transformations.
    if (!file->openLayer(dataSource, layer, enciphered)) {
        logging::error() << "Coordinate transformation generation failed.";
        return nullptr;
    }
    return file.release();
}

} // namespace

SHPShapefile* createShapefile(const char* fileName, OGRSpatialReference* reference, unsigned geometryType,
    bool enciphered, SHPShapefileRenderer* renderer)
{
    return createShapefileIn(fileName, reference, geometryType, enciphered, renderer, nullptr);
}

SHPShapefile* createRenderableShapefile(SHPShapefileRenderer* renderer, const char* fileName,
    OGRSpatialReference* reference, unsigned geometryType, bool enciphered)
{
    // Refused here because createShapefile takes a null renderer as the wish for a plain
    // SHPShapefile.
    if (!renderer)
        return nullptr;
    return createShapefile(fileName, reference, geometryType, enciphered, renderer);
}

bool deleteShapefile(const char* fileName)
{
    if (!fileName || !*fileName) {
        logging::error() << "No filename given.";
        return false;
    }
    if (!QFileInfo::exists(QString::fromStdString(fileName))) {
        logging::error() << "Shapefile \"" << fileName << "\" not existant or not found.";
        return false;
    }
    GDALDriver* driver = shapefileDriver();
    if (!driver)
        return false;
    if (driver->Delete(fileName) != CE_None) {
        logging::error() << "Deletion of shapefile failed";
        return false;
    }
    return true;
}

// Writes the features held by the objects' data ports, not those of the source layer, so a feature
// that exists only with its object (createUnstoredFeature) is saved too. A feature that cannot be
// written does not stop the loop: the others are still tried, but the result is false. The reason,
// when asked for, keeps the first failure, since fail fills it only while it is empty.
bool saveShapefileAs(SHPShapefile* shapefile, const char* fileName, bool enciphered, std::string* reason)
{
    const auto fail = [reason](const std::string& why) {
        if (reason && reason->empty())
            *reason = why;
        return false;
    };
    // What OGR last said, or the given text when it said nothing.
    const auto ogrSaid = [](const char* otherwise) {
        // Warnings do not count as a reason; only a failure or worse is quoted.
        const char* said = CPLGetLastErrorType() >= CE_Failure ? CPLGetLastErrorMsg() : "";
        return std::string(said && *said ? said : otherwise);
    };
    if (reason)
        reason->clear();
    if (!shapefile) {
        logging::error() << "No shapefile given.";
        return fail("no shapefile given");
    }
    if (!fileName || !*fileName) {
        logging::error() << "No Filename given.";
        return fail("no file name given");
    }
    OGRLayer* sourceLayer = shapefile->layer();
    if (!sourceLayer) {
        logging::error() << "No shapefile given.";
        return fail("the shapefile is not open");
    }
    // The names go back in the encoding they came in.
    const std::string encoding = encodingToWrite(*shapefile);
    // Drops errors left by earlier calls, which ogrSaid would otherwise report as the cause of a
    // failed creation.
    CPLErrorReset();
    std::unique_ptr<SHPShapefile> target(createShapefileIn(
        fileName, shapefile->getSpatialReference(), shapefile->getGeometryType(), enciphered, nullptr, &encoding));
    if (!target)
        return fail(ogrSaid("the file cannot be created"));
    OGRLayer* targetLayer = target->layer();
    OGRFeatureDefn* definition = sourceLayer->GetLayerDefn();
    // TRUE lets the driver adapt a field it cannot store exactly, such as a name longer than a
    // .dbf column name may be, instead of refusing it.
    for (int i = 0; i < definition->GetFieldCount(); ++i)
        targetLayer->CreateField(definition->GetFieldDefn(i), TRUE);
    EncryptCT encrypt(shapefile->getSpatialReference());
    bool written = true;
    GIntBig count = 0;
    for (SHPObject* object : shapefile->orderedObjects()) {
        auto* port = dynamic_cast<SHPObjectPersistentDataPort*>(object->dataPort());
        if (!port || !port->feature())
            continue; // nothing stored behind it
        // Works on a clone because the transformation below changes the geometry in place, while
        // the object goes on using its own, which was deciphered when the file was opened.
        FeaturePtr clone(port->feature()->Clone());
        if (shapefile->isEnciphered())
            if (OGRGeometry* geometry = clone->GetGeometryRef())
                geometry->transform(&encrypt);
        // The fields are matched by name: the target's may have been
        // approximated.
        FeaturePtr feature(OGRFeature::CreateFeature(targetLayer->GetLayerDefn()));
        feature->SetFrom(clone.get(), TRUE);
        CPLErrorReset();
        if (targetLayer->CreateFeature(feature.get()) != OGRERR_NONE) {
            const std::string why = ogrSaid("a feature cannot be written");
            logging::error() << "Writing a feature to \"" << fileName << "\" failed: " << why;
            fail(why);
            written = false;
        } else {
            // Counts only what the layer accepted; objects skipped above for want of a stored
            // feature are not expected in the file when it is read back.
            ++count;
        }
    }
    CPLErrorReset();
    // Destroying the file object closes the data source, which flushes the remaining records and
    // headers. This has to happen before the file is opened again below, and the reset before it
    // makes errors raised by the closing count.
    target.reset();
    if (!written)
        return false;
    // Closing writes the rest; a full disk may cut it short without a
    // word. The file counts as written only when it reads back whole.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    GDALDataset* check = static_cast<GDALDataset*>(GDALOpenEx(fileName, GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
    OGRLayer* checkLayer = check && check->GetLayerCount() > 0 ? check->GetLayer(0) : nullptr;
    // Stays -1 when the file or its layer cannot be opened, which never equals count, so that case
    // fails even for a layer without features.
    const GIntBig found = checkLayer ? checkLayer->GetFeatureCount(TRUE) : -1;
    // Taken before the check is closed, as closing could change the last error. The quiet handler
    // only suppresses the output; the error itself is still recorded.
    const std::string said = ogrSaid("");
    if (check)
        GDALClose(check);
    CPLPopErrorHandler();
    // With 12 features written and 9 found, and nothing said by OGR, the reason reads "the written
    // file holds 9 of 12 features".
    if (found != count) {
        const std::string why = !said.empty() ? said
            : found < 0 ? std::string("the written file cannot be read back")
                        : "the written file holds " + std::to_string(found) + " of " + std::to_string(count) + " features";
        logging::error() << "Writing \"" << fileName << "\" failed: " << why;
        return fail(why);
    }
    return true;
}

// Appends the features of the source layer to the target layer. Fields are matched by name, so the
// two layers may differ in their order; a field the target lacks is dropped. Nothing is returned:
// a feature that cannot be read or written is logged and the rest still go over.
void copyFeatures(SHPShapefile* source, SHPShapefile* target)
{
    OGRLayer* from = source ? source->layer() : nullptr;
    OGRLayer* to = target ? target->layer() : nullptr;
    if (!from || !to)
        return;
    OGRFeatureDefn* sourceDefinition = from->GetLayerDefn();
    OGRFeatureDefn* targetDefinition = to->GetLayerDefn();
    // Every feature of the layer, whatever its id: a layer with deleted
    // features has gaps and ids beyond its count.
    from->ResetReading();
    CPLErrorReset();
    while (OGRFeature* raw = from->GetNextFeature()) {
        FeaturePtr feature(raw);
        // A record whose shape cannot be read is not copied as one without.
        if (!feature->GetGeometryRef() && CPLGetLastErrorType() >= CE_Failure) {
            logging::error() << "Feature " << feature->GetFID() << " is not copied: " << CPLGetLastErrorMsg();
            CPLErrorReset();
            continue;
        }
        FeaturePtr copy(OGRFeature::CreateFeature(targetDefinition));
        for (int i = 0; i < sourceDefinition->GetFieldCount(); ++i) {
            // GetFieldIndex gives -1 for a name the target does not have. Null and unset fields
            // are passed over too, so they stay unset in the copy instead of turning into 0 or
            // empty text.
            const int at = targetDefinition->GetFieldIndex(sourceDefinition->GetFieldDefn(i)->GetNameRef());
            if (at >= 0 && feature->IsFieldSetAndNotNull(i))
                copyFieldValue(*feature, i, *copy, at, source->textEncoding(), target->textEncoding());
        }
        // SetGeometry stores a clone, so both features can be destroyed independently; a null
        // geometry, read without an error, gives a copy without one.
        copy->SetGeometry(feature->GetGeometryRef());
        if (to->CreateFeature(copy.get()) != OGRERR_NONE)
            logging::error() << "Copying a feature failed.";
        // Otherwise a failed write would look like a read error of the next record if that one has
        // no geometry, and it would be skipped.
        CPLErrorReset();
    }
}

bool copyShapefileFiles(const std::string& sourcePath, const std::string& targetPath)
{
    const QString from = QString::fromStdString(shapefileBasePath(sourcePath));
    const QString to = QString::fromStdString(shapefileBasePath(targetPath));
    bool all = true;
    // The copy stands before "&& all" so that the remaining files are still tried after a failure.
    // QFile::copy does not overwrite, so an existing target file makes the result false, as does a
    // missing source file.
    for (const char* extension : { ".shp", ".shx", ".dbf", ".prj" })
        all = QFile::copy(from + extension, to + extension) && all;
    // The encoding of the texts goes with them.
    if (QFileInfo::exists(from + ".cpg"))
        all = QFile::copy(from + ".cpg", to + ".cpg") && all;
    return all;
}

namespace {

FileRenameFunction& renameHook()
{
    static FileRenameFunction hook;
    return hook;
}

bool renameFile(const std::string& from, const std::string& to)
{
    // An empty hook means the plain system rename; a set one replaces it fully and its result
    // decides.
    if (renameHook())
        return renameHook()(from, to);
    return std::rename(from.c_str(), to.c_str()) == 0;
}

// Copies a file and checks that the copy holds every byte.
bool copyChecked(const QString& from, const QString& to)
{
    // QFile::copy refuses an existing target, so a leftover from an interrupted run has to go
    // first.
    QFile::remove(to);
    if (!QFile::copy(from, to))
        return false;
    QFile copy(to);
    // Only the sizes are compared, not the contents. ReadWrite opens the copy without truncating
    // it, which WriteOnly would do, and provides the descriptor that fsync needs.
    if (QFileInfo(from).size() != QFileInfo(to).size() || !copy.open(QIODevice::ReadWrite))
        return false;
    // On the disk, not just in the cache, before it replaces anything.
    const bool synced = ::fsync(copy.handle()) == 0;
    copy.close();
    return synced;
}

} // namespace

void setFileRenameHook(FileRenameFunction hook)
{
    renameHook() = std::move(hook);
}

// Replaces the files of one shapefile by those of a finished copy, which itself stays where it is.
// Until step 3 the originals are only read or given a second name, so a failure before then leaves
// them as they were. Each rename is atomic on its own; the rollback is what keeps the set together
// when a later one fails.
bool replaceShapefileFiles(const std::string& copyPath, const std::string& path, std::string& error)
{
    const QString from = QString::fromStdString(shapefileBasePath(copyPath));
    const QString to = QString::fromStdString(shapefileBasePath(path));
    const QString folder = QFileInfo(to).absolutePath();
    const QString name = QFileInfo(to).fileName();
    struct Step {
        QString extension;
        QString staged;
        QString backup;
        bool hadOriginal = false;
        bool replaced = false;
    };
    std::vector<Step> steps;
    for (const char* extension : { ".shp", ".shx", ".dbf", ".prj", ".cpg" }) {
        if (!QFileInfo::exists(from + extension))
            continue;
        Step step;
        step.extension = extension;
        // For "/maps/tour.shp" the .shp is staged as "/maps/.tour.shp.saving" and backed up as
        // "/maps/.tour.shp.backup".
        step.staged = folder + "/." + name + extension + ".saving";
        step.backup = folder + "/." + name + extension + ".backup";
        step.hadOriginal = QFileInfo::exists(to + extension);
        steps.push_back(step);
    }
    for (const char* needed : { ".shp", ".shx", ".dbf" })
        if (!QFileInfo::exists(from + needed)) {
            error = "the saved copy " + (from + needed).toStdString() + " is missing";
            return false;
        }
    // Can run at every stage: removing a file that is not there, such as a staged copy already
    // renamed, just returns false.
    auto cleanUp = [&steps]() {
        for (const Step& step : steps) {
            QFile::remove(step.staged);
            QFile::remove(step.backup);
        }
    };
    // 1. Full copies beside the originals (same file system, so that the
    //    renames below are atomic).
    for (const Step& step : steps) {
        if (!copyChecked(from + step.extension, step.staged)) {
            error = "cannot write " + step.staged.toStdString() + " (no space or no permission)";
            cleanUp();
            return false;
        }
    }
    // 2. The originals kept aside: a second name for the same file.
    for (const Step& step : steps) {
        if (!step.hadOriginal)
            continue;
        // link fails when the name already exists, so an old backup is removed first.
        QFile::remove(step.backup);
        const std::string original = (to + step.extension).toStdString();
        // The rename in step 3 gives the original name to the new file, while the old contents
        // live on under the backup name. Where hard links are not available, a checked full copy
        // takes their place.
        if (::link(original.c_str(), step.backup.toStdString().c_str()) != 0
            && !copyChecked(to + step.extension, step.backup)) {
            error = "cannot keep a backup of " + original;
            cleanUp();
            return false;
        }
    }
    // 3. Each copy over its original; on a failure every original returns.
    for (Step& step : steps) {
        const std::string target = (to + step.extension).toStdString();
        if (!renameFile(step.staged.toStdString(), target)) {
            error = "cannot replace " + target;
            for (Step& done : steps) {
                // Only names already taken over need restoring. If .shp and .shx were replaced and
                // .dbf fails, the first two return from their backups, and .dbf still is the
                // original because a failed rename leaves its target alone. A file that had no
                // original is removed again.
                if (!done.replaced)
                    continue;
                const std::string original = (to + done.extension).toStdString();
                if (done.hadOriginal)
                    std::rename(done.backup.toStdString().c_str(), original.c_str());
                else
                    std::remove(original.c_str());
            }
            cleanUp();
            return false;
        }
        step.replaced = true;
    }
    // After success only the backups are left to remove; that drops the last name of the old
    // contents.
    cleanUp();
    return true;
}

} // namespace shp
