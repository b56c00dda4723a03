// Records of the customer service to what the rest of the program uses:
// objects of the two customer layers, entries of the customer table of
// contents, search hits, the record cache in the network client's disk
// cache and the hover images in the customer image folder.
#include "terrain/search/customer/CustomerPoiDataInterface.h"

#include "config/IniCipherTable.h"
#include "config/INIFile.h"
#include "foundation/Log.h"
#include "net/DiskCache.h"
#include "net/HttpDownloader.h"
#include "net/ResourceIdentifier.h"
#include "shapelib/SHPIcon.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPShapefile.h"
#include "terrain/search/MapItem.h"
#include "terrain/search/customer/CustomerKeys.h"
#include "terrain/search/customer/SHPCustomerFile.h"
#include "terrain/search/customer/SHPObjectCustomerDataPort.h"

#include "config/LanguageManager.h"

#include <QFileInfo>

#include <ogr_feature.h>
#include <ogr_geometry.h>

#include <cmath>
#include <limits>
#include <filesystem>
#include <cstring>
#include <memory>

using customerpoi::CustomerPoiRecord;

namespace {

const QString kFieldId = QStringLiteral("Id");
const QString kFieldGeometry = QStringLiteral("Geometry");

// The cache key of a POI id: keyed by the number, so that "012" and "12"
// are one entry. Null for ids the cache cannot hold.
voskletNet::ResourceIdentifier customerCacheKey(std::int32_t id)
{
    return voskletNet::ResourceIdentifier("Customer", std::to_string(id));
}

// Storing and comparing both go through this conversion, so the stamp kept in the cache and the
// one read from a table-of-contents record are cut to 32 bits alike before they are compared.
std::uint32_t timestampOf(const CustomerPoiRecord& record)
{
    qint64 number = 0;
    customerpoi::decimalNumber(record.value(QStringLiteral("Timestamp")), number);
    return std::uint32_t(number);
}

// Builds the field layout of one layer: NAME first, then one text field per service language, so
// the codes "de" and "en" give NAME, de_NAME and en_NAME. The caller gets the definition with one
// reference and must Release it.
OGRFeatureDefn* makeCustomerDefinition(OGRwkbGeometryType type, const QList<QByteArray>& languages)
{
    auto* definition = new OGRFeatureDefn();
    definition->Reference();
    definition->SetGeomType(type);
    OGRFieldDefn name("NAME", OFTString);
    // OGR copies the field definition, so the local variable may go out of scope.
    definition->AddFieldDefn(&name);
    for (const QByteArray& code : languages) {
        OGRFieldDefn field((code + "_NAME").constData(), OFTString);
        definition->AddFieldDefn(&field);
    }
    return definition;
}

// Makes a throwaway feature with an empty geometry of the layer's type, because a template is
// built from a feature. The feature lives only until the return.
shptoc::ShapeTemplate templateOf(OGRFeatureDefn* definition)
{
    std::unique_ptr<OGRFeature> feature(OGRFeature::CreateFeature(definition));
    // The feature takes over the new geometry and frees it; nobody else may delete it.
    feature->SetGeometryDirectly(shp::makeEmptyGeometry(definition->GetGeomType()));
    return shptoc::ShapeTemplate(*feature);
}

// Coordinates the layers can draw: finite longitudes and latitudes, and
// heights that single precision holds (the layers keep their points so).
bool drawableGeometry(const OGRGeometry& geometry)
{
    // Tested first, because an empty geometry has no extent for the checks below to judge.
    if (geometry.IsEmpty())
        return false;
    OGREnvelope3D box;
    geometry.getEnvelope(&box);
    // A height of 1e39 is a finite double but exceeds the largest float (about 3.4e38), so it is
    // refused here. Longitude and latitude get their much tighter limits in the return below.
    for (double v : { box.MinX, box.MaxX, box.MinY, box.MaxY, box.MinZ, box.MaxZ }) {
        if (!std::isfinite(v) || std::fabs(v) > double(std::numeric_limits<float>::max()))
            return false;
    }
    // The order is longitude, latitude: POINT (13.4 52.5) passes, POINT (13.4 95) fails on its
    // latitude. The limits themselves are allowed.
    return box.MinX >= -180.0 && box.MaxX <= 180.0 && box.MinY >= -90.0 && box.MaxY <= 90.0;
}

} // namespace

// Needs m_languages filled, since the definitions take their name fields from it. It must have run
// before objectFromRecord makes features and before tocEntryFromRecord adds templates. It may run
// again: the new pair is complete before the old one is released.
void CustomerPoiDataInterface::createShapeTemplates()
{
    OGRFeatureDefn* point = makeCustomerDefinition(wkbPoint25D, m_languages);
    OGRFeatureDefn* line = makeCustomerDefinition(wkbMultiLineString, m_languages);
    m_pointTemplate = templateOf(point);
    m_lineTemplate = templateOf(line);
    // Features made earlier keep their own reference to the old definitions.
    if (m_pointDefinition)
        m_pointDefinition->Release();
    if (m_lineDefinition)
        m_lineDefinition->Release();
    // The members take over the one reference that makeCustomerDefinition took, which is the one
    // released above on the next call.
    m_pointDefinition = point;
    m_lineDefinition = line;
}

// Group names for an object in the current language, from the top: base node, category,
// sub-category. The empty language code makes chooserEntries pick the language. tocGroupPath
// builds the matching path for one given language.
std::vector<std::wstring> CustomerPoiDataInterface::objectGroupPath(const CustomerPoiRecord& record) const
{
    std::vector<std::wstring> path { QString::fromStdString(customerpoi::baseNodeKey.get()).toStdWString() };
    qint32 id = 0;
    const std::map<int, QString> categories = chooserEntries(QStringLiteral("category"), QByteArray());
    customerpoi::poiId(record.value(QStringLiteral("category")), id);
    const auto category = categories.find(id);
    // An unknown category still gets a level, with an empty name, so that a sub-category stays on
    // the third level. An unknown sub-category is left out and the path ends at two levels.
    path.push_back(category == categories.end() ? std::wstring() : category->second.toStdWString());
    const std::map<int, QString> subCategories = chooserEntries(QStringLiteral("sub_category"), QByteArray());
    customerpoi::poiId(record.value(QStringLiteral("sub_category")), id);
    const auto sub = subCategories.find(id);
    if (sub != subCategories.end())
        path.push_back(sub->second.toStdWString());
    return path;
}

// Same levels as objectGroupPath, but in exactly the language asked for, with no fallback to
// another. The names are those in m_choosers at the time of the call, so the chooser lists have to
// be processed before the tables of contents.
std::vector<std::string> CustomerPoiDataInterface::tocGroupPath(
    const CustomerPoiRecord& record, const QByteArray& languageCode) const
{
    // A language or list not loaded yet counts as an empty list: the category then gets an empty
    // name and the sub-category level is missing.
    const auto language = m_choosers.find(languageCode);
    const auto listOf = [&](const char* name) {
        if (language == m_choosers.end())
            return std::map<int, QString>();
        const auto list = language->second.find(QString::fromLatin1(name));
        return list == language->second.end() ? std::map<int, QString>() : list->second;
    };
    std::vector<std::string> path { customerpoi::baseNodeKey.get() };
    qint32 id = 0;
    customerpoi::poiId(record.value(QStringLiteral("category")), id);
    const std::map<int, QString> categories = listOf("category");
    const auto category = categories.find(id);
    path.push_back(category == categories.end() ? std::string() : category->second.toStdString());
    customerpoi::poiId(record.value(QStringLiteral("sub_category")), id);
    const std::map<int, QString> subCategories = listOf("sub_category");
    const auto sub = subCategories.find(id);
    if (sub != subCategories.end())
        path.push_back(sub->second.toStdString());
    return path;
}

// Turns the file name sent by the service into a full path in the image folder, or into an empty
// string if refused, in which case objectFromRecord requests no image. "tour.jpg" is accepted;
// "../tour.jpg", "a/b.jpg" and ".jpg" are not.
std::string CustomerPoiDataInterface::hoverImageName(std::int32_t id, const QString& name) const
{
    // A plain name inside the image folder: no separators, no "." or "..",
    // nothing hidden, no control characters.
    bool plain = !name.isEmpty() && name.size() <= 255 && !name.startsWith(QLatin1Char('.'))
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
    for (const QChar c : name)
        plain = plain && c.unicode() >= 0x20 && c.unicode() != 0x7f;
    if (!plain) {
        logging::warning(logging::Verbose)
            << "customer POI " << id << ": hover image name refused (not a plain file name)";
        return std::string();
    }
    return m_imageFolder + "/" + name.toStdString();
}

// Checks the record, then builds feature, data port and object, and adds the object to its layer.
// The null returns come before addObject, so a refused record leaves the layers untouched. The
// layer owns what is returned here; callers only borrow it.
shp::SHPObject* CustomerPoiDataInterface::objectFromRecord(const CustomerPoiRecord& record)
{
    const QString wkt = record.value(QStringLiteral("Geometry"));
    if (wkt.isEmpty())
        return nullptr;
    qint32 id = 0;
    if (!customerpoi::poiId(record.value(kFieldId), id)) {
        logging::warning(logging::Verbose) << "customer service: a record without a numeric Id was skipped";
        return nullptr;
    }
    const std::string idText = std::to_string(id);
    // One id has at most one object over both layers. A repeated record returns the existing
    // object unchanged: its new title, geometry or popup is not taken over.
    if (shp::SHPObject* known = m_pointLayer->objectById(idText))
        return known;
    if (shp::SHPObject* known = m_lineLayer->objectById(idText))
        return known;

    OGRGeometry* parsed = nullptr;
    const QByteArray wktBytes = wkt.toUtf8();
    const char* text = wktBytes.constData();
    if (OGRGeometryFactory::createFromWkt(text, nullptr, &parsed) != OGRERR_NONE || !parsed) {
        logging::warning(logging::Verbose) << "customer POI " << id << ": its geometry is no well-known text OGR reads";
        return nullptr;
    }
    // Owns the parsed geometry from here on, so the early returns below free it.
    std::unique_ptr<OGRGeometry> geometry(parsed);
    if (!drawableGeometry(*geometry)) {
        logging::warning(logging::Verbose) << "customer POI " << id << ": its geometry is empty or outside WGS 84";
        return nullptr;
    }
    customerpoi::SHPCustomerFile* layer = nullptr;
    OGRFeatureDefn* definition = nullptr;
    // The geometry type picks both layer and definition, and the two must match. The 25D cases are
    // the same shapes with heights. A plain LINESTRING is refused too; tours have to come as
    // MULTILINESTRING.
    switch (geometry->getGeometryType()) {
    case wkbPoint:
    case wkbPoint25D:
        layer = m_pointLayer.get();
        definition = m_pointDefinition;
        break;
    case wkbMultiLineString:
    case wkbMultiLineString25D:
        layer = m_lineLayer.get();
        definition = m_lineDefinition;
        break;
    default:
        logging::warning(logging::Verbose) << "customer POI " << id << ": a " << geometry->getGeometryName()
                                           << " is neither a point nor a multi-line string";
        return nullptr;
    }
    OGRFeature* feature = OGRFeature::CreateFeature(definition);
    // SetGeometry stores a clone, so the unique_ptr above still frees the original.
    feature->SetGeometry(geometry.get());

    auto item = std::make_unique<GeoDataImport::MapItem>();
    item->setTitle(record.value(QStringLiteral("Name")).toStdString());
    item->setLink(record.value(QStringLiteral("Web")).toStdString());
    item->setGroup(objectGroupPath(record));
    auto port = std::make_unique<customerpoi::SHPObjectCustomerDataPort>(layer, std::move(item), id, feature);

    const QString card = record.value(QStringLiteral("Visitenkarte"));
    // The path is set on the port before the image exists on disk; hoverImageFinished notifies the
    // port once the download is done.
    const std::string hover = card.isEmpty() ? std::string() : hoverImageName(id, card);
    port->setHoverImage(hover);
    port->setPopup(record.value(QStringLiteral("Popup")).toStdString());
    const QString subCategory = record.value(QStringLiteral("sub_category"));
    // Each entry of the setting is a record line that pairs a sub-category Id with an Icon. There
    // is no break, so with several entries for one Id the last one wins.
    for (const std::string& entry : ini_parameters::getParameterList(
             INIFile::instance(), customerpoi::subCategoryIconKey, std::string(), 0)) {
        const CustomerPoiRecord icon = customerpoi::parseRecordLine(QString::fromStdString(entry));
        // The contains test matters for a record without a sub-category: its empty value would
        // otherwise equal the empty Id of an entry that has none. The ids are compared as text, so
        // "07" does not match "7".
        if (icon.value(kFieldId) == subCategory && icon.contains(kFieldId))
            port->setIcon(icon.value(QStringLiteral("Icon")).toStdString());
    }

    // The port is only lent to the factory here and needs its icon, popup and hover image set by
    // now. Ownership passes to the object with takePort below.
    shp::SHPObject* object = shp::createShapeObject(layer, feature, port.get());
    if (!object) {
        logging::warning(logging::Verbose) << "customer POI " << id << ": no object for its geometry";
        return nullptr; // the port goes with its feature
    }
    object->takePort(std::move(port));
    layer->addObject(object);
    if (!hover.empty())
        requestHoverImage(id, hover);
    // Only a record with a Timestamp is cached, as the stamp is what tocEntryFromRecord compares
    // to find an outdated entry. For a record that came from the cache, storeInCache finds the
    // entry present and does nothing.
    if (!record.value(QStringLiteral("Timestamp")).isEmpty())
        storeInCache(record);
    m_knownIds.insert(id);
    return object;
}

// Announces one object per usable record, including objects that existed before; a record that
// makes no object is passed over and the rest still count.
void CustomerPoiDataInterface::processInfos(QIODevice& answer)
{
    for (const CustomerPoiRecord& record : customerpoi::parseAnswer(answer)) {
        if (shp::SHPObject* object = objectFromRecord(record))
            Q_EMIT loadedPOI(object, false);
    }
}

// Works in three passes: check all records, clear the old hits, mark the new ones. The check has
// to finish first, since a false return promises that nothing changed. A list without records
// passes it, so the old hits are cleared and the result is true.
bool CustomerPoiDataInterface::processSearchResult(QIODevice& answer)
{
    // Every line of a list of hits is a record with a numeric id, and a
    // geometry it names is one OGR reads; junk, or an answer cut in the
    // middle of a geometry, changes nothing of the hits shown. (A hit
    // without a geometry is the service's to send: it makes no object.)
    const QList<CustomerPoiRecord> records = customerpoi::parseAnswer(answer);
    for (const CustomerPoiRecord& record : records) {
        qint32 id = 0;
        bool geometry = true;
        if (record.contains(kFieldGeometry) && !record.value(kFieldGeometry).isEmpty()) {
            const QByteArray wkt = record.value(kFieldGeometry).toUtf8();
            OGRGeometry* parsed = nullptr;
            const char* text = wkt.constData();
            geometry = OGRGeometryFactory::createFromWkt(text, nullptr, &parsed) == OGRERR_NONE && parsed;
            // This pass only tests whether the text can be read; objectFromRecord parses it again
            // for a new object.
            OGRGeometryFactory::destroyGeometry(parsed);
        }
        if (!customerpoi::poiId(record.value(kFieldId), id) || !geometry) {
            logging::warning(logging::Normal)
                << "customer service: the search answer holds a line that is no hit; the hits "
                   "shown stay";
            return false;
        }
    }
    // The search-hit mark is the object's shown flag: a hit is drawn in the
    // 3-D view, serves its alternative (popup) page, and its entry in the
    // layer tree is ticked (loadedPOI with changeActivation true); the
    // marks of the search before go.
    for (customerpoi::SHPCustomerFile* layer : { m_pointLayer.get(), m_lineLayer.get() }) {
        // A copy: a listener may change the layer.
        const std::vector<shp::SHPObject*> objects = layer->orderedObjects();
        // Covers the objects of both layers, not just earlier hits. An object that is a hit again
        // is therefore announced twice, first hidden, then shown.
        for (shp::SHPObject* object : objects) {
            if (auto* port = dynamic_cast<customerpoi::SHPObjectCustomerDataPort*>(object->dataPort()))
                port->setAlternateHtmlEnabled(false);
            object->setVisible(false);
            Q_EMIT loadedPOI(object, true);
        }
    }
    // A hit without an object yet gets one here, which may also cache it and request its hover
    // image. Hits whose geometry is readable but not drawable pass the check above and are skipped
    // here.
    for (const CustomerPoiRecord& record : records) {
        if (shp::SHPObject* object = objectFromRecord(record)) {
            if (auto* port = dynamic_cast<customerpoi::SHPObjectCustomerDataPort*>(object->dataPort()))
                port->setAlternateHtmlEnabled(true);
            object->setVisible(true);
            Q_EMIT loadedPOI(object, true);
        }
    }
    return true;
}

void CustomerPoiDataInterface::processToc(QIODevice& answer, const QByteArray& languageCode)
{
    for (const CustomerPoiRecord& record : customerpoi::parseAnswer(answer))
        tocEntryFromRecord(record, languageCode);
}

// Adds one entry to the tree of the given language and drops a cached record that the service has
// since updated. A bad id ends the call before cache, known ids or tree are touched.
void CustomerPoiDataInterface::tocEntryFromRecord(const CustomerPoiRecord& record, const QByteArray& languageCode)
{
    qint32 id = 0;
    if (!customerpoi::poiId(record.value(kFieldId), id)) {
        logging::warning(logging::Verbose)
            << "customer service: a table-of-contents record without a numeric Id was skipped";
        return;
    }
    // With a stored stamp of 100 and a record stamp of 200 the entry is removed, so the object has
    // to be asked for again and storeInCache can save the new text. Equal stamps keep the entry.
    if (voskletNet::DiskCache* cache = diskCache()) {
        const voskletNet::ResourceIdentifier key = customerCacheKey(id);
        std::uint32_t stored = 0;
        if (!key.isNull() && cache->lookup(key, stored) && stored < timestampOf(record))
            cache->remove(key);
    }
    const std::vector<std::string> path = tocGroupPath(record, languageCode);
    m_knownIds.insert(id);
    const QString type = record.value(QStringLiteral("GeometryType"));
    const std::string name = record.value(QStringLiteral("Name")).toStdString();
    // The index operator creates the language's tree with its first record. Point and Path are the
    // only types that add an entry to it.
    shptoc::GroupEntry& tree = m_toc.trees[languageCode.toStdString()];
    if (type == QLatin1String("Point"))
        tree.addPath(path, shptoc::ShapeEntry(id, name, m_toc.addTemplate(m_pointTemplate), 0));
    else if (type == QLatin1String("Path"))
        tree.addPath(path, shptoc::ShapeEntry(id, name, m_toc.addTemplate(m_lineTemplate), 0));
}

// Writes the record as encoded text under its id, stamped with its Timestamp. An existing entry is
// never overwritten; a newer record gets in only after the old entry was removed, as
// tocEntryFromRecord does.
void CustomerPoiDataInterface::storeInCache(const CustomerPoiRecord& record)
{
    voskletNet::DiskCache* cache = diskCache();
    qint32 id = 0;
    if (!cache || !customerpoi::poiId(record.value(kFieldId), id))
        return;
    const voskletNet::ResourceIdentifier key = customerCacheKey(id);
    if (key.isNull() || cache->hasEntry(key))
        return;
    const QByteArray text = customerpoi::recordText(record);
    SharedByteBufferRef buffer;
    buffer.allocate(std::uint32_t(text.size()));
    if (text.size() > 0) {
        // The bytes are copied first because the encoding works in place on the buffer.
        // loadFromCache has to decode with the same table pair and key.
        std::memcpy(buffer.data(), text.constData(), std::size_t(text.size()));
        iniCipherTable.pair1.encode(buffer.data(), buffer.size(), customerpoi::cacheCipherKey.get());
    }
    cache->store(key.type(), key.name(), timestampOf(record), buffer, 0);
}

// Reverses storeInCache: read, decode in place, parse, build the object. True means the object
// exists and was announced; false means the record still has to come from the service.
bool CustomerPoiDataInterface::loadFromCache(std::int32_t id)
{
    voskletNet::DiskCache* cache = diskCache();
    if (!cache)
        return false;
    const voskletNet::ResourceIdentifier key = customerCacheKey(id);
    if (key.isNull() || !cache->hasEntry(key))
        return false;
    // A cached record is no larger than an answer may be.
    const QFileInfo file(QString::fromStdString(cache->filePath(key)));
    // Checked on the file's size before reading, so an oversized file is never loaded into memory.
    if (file.exists() && file.size() > qint64(customerpoi::maxAnswerBytesKey.get())) {
        logging::warning(logging::Verbose)
            << "customer POI " << id << ": its cached record is too large, it is asked for again";
        return false;
    }
    SharedByteBufferRef buffer;
    if (!cache->readFile(key, buffer))
        return false;
    if (buffer.size() > 0)
        iniCipherTable.pair1.decode(buffer.data(), buffer.size(), customerpoi::cacheCipherKey.get());
    // The QByteArray copies the decoded bytes, so parsing does not depend on the buffer.
    const QList<CustomerPoiRecord> records
        = customerpoi::parseAnswer(QByteArray(reinterpret_cast<const char*>(buffer.data()), int(buffer.size())));
    // An entry holds one record, so only the first is used. An empty list and a record that
    // objectFromRecord refuses end the same way, with false.
    shp::SHPObject* object = records.isEmpty() ? nullptr : objectFromRecord(records.first());
    if (!object) {
        logging::warning(logging::Verbose)
            << "customer POI " << id << ": its cached record makes no object, it is asked for again";
        return false;
    }
    Q_EMIT loadedPOI(object, false);
    return true;
}

// Takes the full target path that hoverImageName built and starts the download into it.
void CustomerPoiDataInterface::requestHoverImage(std::int32_t id, const std::string& fileName)
{
    LanguageManagement::LanguageManager& manager = LanguageManagement::LanguageManager::instance();
    // The id must stay the last parameter: hoverImageFinished takes everything after the last
    // "id=" as the id.
    const std::string url = customerpoi::hoverImageUrlKey.get() + "?lang=" + manager.serviceCode()
        + "&id=" + std::to_string(id);
    // With the error code passed in, a failure is reported rather than thrown. A folder that
    // already exists is no error.
    std::error_code error;
    std::filesystem::create_directories(m_imageFolder, error);
    if (error) {
        logging::warning(logging::Normal)
            << "customer image folder " << m_imageFolder << " not made: " << error.message();
        return;
    }
    hoverDownloader().download(url, fileName);
}

// Finds the object again through the URL instead of a kept pointer, because processPoiList may
// have emptied the layers while the image was on its way. If neither layer has the id, nothing
// happens.
void CustomerPoiDataInterface::hoverImageFinished(bool success, std::string, std::string url)
{
    if (!success)
        return;
    // For a URL ending in "?lang=de&id=12" this leaves "12", the same decimal text
    // objectFromRecord uses to look up objects.
    const std::size_t at = url.rfind("id=");
    if (at == std::string::npos)
        return;
    const std::string idText = url.substr(at + 3);
    if (shp::SHPObject* object = m_pointLayer->objectById(idText)) {
        if (auto* port = dynamic_cast<shp::SHPObjectDefaultDataPort*>(object->dataPort()))
            port->notifyChanged(1);
    }
    if (shp::SHPObject* object = m_lineLayer->objectById(idText)) {
        if (auto* port = dynamic_cast<shp::SHPObjectDefaultDataPort*>(object->dataPort()))
            port->notifyChanged(1);
        if (object->icon())
            object->icon()->updateFromDataPort();
    }
}
