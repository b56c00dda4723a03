/*
 * Fills a MeshInstanceList from INI text or from a point shapefile. canRead picks a reader by the
 * file's extension, readObject turns the untyped pointer into a list, and each read opens the file
 * by name and leaves the stream untouched. Both readers first settle the list's UTM zone and
 * hemisphere, then add one instance per usable entry and set its position, scale and rotation.
 * Sources give easting before northing, while setPosition takes northing first, so both swap the
 * two. A null list or an empty name gives false without a log line; a file that cannot be used
 * gives false with one.
 */
#include "engine/mesh/MeshInstanceReader.h"

#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "config/Property.h"
#include "config/Tokenize.h"
#include "engine/geo/GdalDriverRegistration.h"
#include "engine/gl/EngineKeys.h"
#include "engine/mesh/MeshInstanceList.h"
#include "foundation/Log.h"

#include <filesystem>
#include <gdal.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <climits>
#include <locale>
#include <memory>

namespace {

// The keys of an instance list file: the UTM zone of its positions and,
// per model (the suffix is its number), its group, name, position, scale
// and rotation, each with the value a missing key gives.
using ini_parameters::IniParameter;
const IniParameter<int> utmSouthField("3DS_MODELS_UTM_SOUTH", 0);
const IniParameter<int> utmZoneField("3DS_MODELS_UTM_ZONE", 32);
const IniParameter<std::string> groupField("3DS_MODEL_GROUP_", "");
const IniParameter<std::string> nameField("3DS_MODEL_NAME_", "");
const IniParameter<std::string> positionField("3DS_MODEL_POSITION_", "0.0 0.0 0.0");
const IniParameter<std::string> scaleField("3DS_MODEL_SCALE_", "1.0 1.0 1.0");
const IniParameter<std::string> rotationField("3DS_MODEL_ROTATION_", "0.0");

} // namespace

// ---- text helpers ----

namespace instancetext {

std::string removeCharacters(const std::string& text, const std::string& characters)
{
    std::string result;
    result.reserve(text.size());
    for (char c : text)
        if (characters.find(c) == std::string::npos)
            result.push_back(c);
    return result;
}

namespace {

// Takes the numbers in the order of the text and fills up with zeros: "[4;5]" loses its brackets,
// splits into "4" and "5", and gives 4, 5, 0. An empty text gives three zeros; the "1.0 1.0 1.0"
// scale default therefore matters, as it stands in for a missing key.
template <typename T> void splitThree(const std::string& text, T& a, T& b, T& c)
{
    std::vector<std::string> tokens;
    tokenize(removeCharacters(text, "{}()[]"), " ,;:", tokens);
    T* values[3] = { &a, &b, &c };
    for (std::size_t i = 0; i < 3; ++i)
        *values[i] = i < tokens.size() ? props::stringToValue<T>(tokens[i]) : T(0);
}

} // namespace

void splitVector3(const std::string& text, double& a, double& b, double& c)
{
    splitThree(text, a, b, c);
}

void splitVector3f(const std::string& text, float& a, float& b, float& c)
{
    splitThree(text, a, b, c);
}

} // namespace instancetext

// ---- the reader base ----

bool MeshInstanceReader::canRead(const std::string& fileName) const
{
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string extension = fileName.substr(dot + 1);
    // A default-constructed locale is a copy of the global one. The std::toupper that takes a
    // locale works on char itself, so bytes above 127 are no problem as they would be for the C
    // function, which needs an unsigned char value.
    const std::locale locale;
    for (char& c : extension)
        c = std::toupper(c, locale);
    return extension == acceptedExtension();
}

bool MeshInstanceReader::readObject(void* object, streams::InputStream* stream, const std::string& fileName)
{
    // The cast cannot be checked: object must have been a MeshInstanceList pointer when it became
    // void*.
    return read(static_cast<MeshInstanceList*>(object), stream, fileName);
}

// ---- LXPC files ----

MeshInstanceLXPCReader::MeshInstanceLXPCReader()
    : MeshInstanceReader("RuziRuradiz configuration file mesh instance reader")
{
}

bool MeshInstanceLXPCReader::read(MeshInstanceList* list, streams::InputStream*, const std::string& fileName)
{
    if (!list || fileName.empty())
        return false;
    INIFile file;
    if (!file.load(fileName)) {
        logging::error() << "MeshInstanceLXPCReader::read: cannot read '" << fileName << "'";
        return false;
    }
    // A file with none of the list's keys is no instance list (random
    // bytes read as an INI file give keys of their own, or none).
    bool listKeys = false;
    // rfind with start 0 is a "begins with" test. "3DS_MODEL" without the last underscore also
    // matches the 3DS_MODELS_UTM_ keys, so a file that only gives a zone passes as a list without
    // models.
    for (const std::string& key : file.baseKeys())
        listKeys = listKeys || key.rfind("3DS_MODEL", 0) == 0;
    std::error_code ec;
    // An empty file is accepted as an empty list. When the size cannot be read, ec is set and the
    // file is let through too; ec has to be tested after the call that sets it.
    if (!listKeys && std::filesystem::file_size(fileName, ec) > 0 && !ec) {
        logging::error() << "MeshInstanceLXPCReader::read: '" << fileName
                         << "' is no mesh instance list (it has no 3DS_MODEL_ keys)";
        return false;
    }
    // The bounds span the whole int range, so no narrower one is imposed here. Every value but 0
    // means the southern hemisphere.
    list->utmSouth = file.getIntClamped(utmSouthField, INT_MIN, INT_MAX) != 0;
    list->utmZone = file.getIntClamped(utmZoneField, INT_MIN, INT_MAX);

    struct Model {
        std::string mesh, group, name, position, scale, rotation;
    };
    const std::string prefix = "3DS_MODEL_";
    // All texts are gathered before the first instance is made. Numbers are converted only in the
    // second loop, so a std::domain_error thrown there leaves the instances added up to that point
    // in the list.
    std::vector<Model> models;
    for (const std::string& i : INIFile::keySuffixes(file, prefix)) {
        Model m;
        m.mesh = file.getStringOr(prefix + i, "");
        m.group = file.getStringOr(groupField.withSuffix(i));
        m.name = file.getStringOr(nameField.withSuffix(i));
        m.position = file.getStringOr(positionField.withSuffix(i));
        m.scale = file.getStringOr(scaleField.withSuffix(i));
        m.rotation = file.getStringOr(rotationField.withSuffix(i));
        models.push_back(std::move(m));
    }
    for (const Model& m : models) {
        MeshInstance* instance = list->addInstance(m.mesh, m.name);
        // Positions need double: around a northing of 5203000 neighbouring floats lie 0.5 apart.
        // The text "(601000.5, 5203000, 1234.5)" reaches setPosition as 5203000, 601000.5, 1234.5.
        double easting = 0, northing = 0, height = 0;
        instancetext::splitVector3(m.position, easting, northing, height);
        instance->setPosition(northing, easting, height);
        float sx = 0, sy = 0, sz = 0;
        instancetext::splitVector3f(m.scale, sx, sy, sz);
        instance->setScale(sx, sy, sz);
        // The file counts clockwise, the instance the other way: 0.5 in the file becomes -0.5
        // about the third axis.
        const float r = props::stringToValue<float>(m.rotation);
        instance->setRotation(0, 0, -r);
    }
    return true;
}

// ---- point shapefiles ----

namespace {

// These deleters let unique_ptr give objects back through the library's own functions on every
// return path, including the early ones. unique_ptr does not call them for a null pointer.
struct DatasetCloser {
    void operator()(GDALDatasetH dataset) const { GDALClose(dataset); }
};
struct TransformationDeleter {
    void operator()(OGRCoordinateTransformation* t) const { OCTDestroyCoordinateTransformation(t); }
};
struct FeatureDeleter {
    void operator()(OGRFeature* f) const { OGRFeature::DestroyFeature(f); }
};

} // namespace

MeshInstanceShapefileReader::MeshInstanceShapefileReader()
    : MeshInstanceReader("Shape file mesh instance reader")
{
    // GDALOpenEx only finds registered drivers, so this has to happen before the first read.
    registerOgrDriversOnce();
}

bool MeshInstanceShapefileReader::read(MeshInstanceList* list, streams::InputStream*, const std::string& fileName)
{
    if (!list || fileName.empty())
        return false;
    // Only the shapefile driver: a file named ".shp" is read as nothing else.
    const char* const drivers[] = { "ESRI Shapefile", nullptr };
    // The dataset owns its layer, so the layer pointer below is valid only while this handle
    // lives. Being declared first, the handle is destroyed last, after the features and the
    // transformation.
    std::unique_ptr<void, DatasetCloser> handle(
        GDALOpenEx(fileName.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr));
    if (!handle) {
        logging::error() << "MeshInstanceShapefileReader::read: cannot open '" << fileName << "'";
        return false;
    }
    GDALDataset* dataset = GDALDataset::FromHandle(handle.get());
    OGRLayer* layer = dataset->GetLayer(0);
    if (!layer) {
        logging::error() << "MeshInstanceShapefileReader::read: '" << fileName << "' has no layer";
        return false;
    }

    std::unique_ptr<OGRCoordinateTransformation, TransformationDeleter> transformation;
    const OGRSpatialReference* reference = layer->GetSpatialRef();
    int north = 1;
    // GetUTMZone gives 0 for a reference that is not UTM. That leaves three cases: no reference,
    // where coordinates are taken as they stand; a UTM reference, whose zone the list adopts; and
    // another one, whose points are transformed.
    const int zone = reference ? reference->GetUTMZone(&north) : 0;
    if (!reference) {
        if (logging::warningEnabled(logging::Normal))
            logging::warning(logging::Normal)
                << "Instance list '" << fileName << "' has no spatial reference! Assuming UTM 32N...";
        list->utmZone = 32;
        list->utmSouth = false;
    } else if (zone != 0) {
        list->utmZone = zone;
        list->utmSouth = north == 0;
    } else {
        list->utmZone = 32;
        list->utmSouth = false;
        // A copy, because the layer's own reference is const and the axis order has to be set.
        OGRSpatialReference source(*reference);
        // Fixes x as longitude or easting and y as latitude or northing. Without it GDAL 3 follows
        // the order of the reference's authority, which puts latitude first for EPSG:4326, and the
        // two would arrive swapped.
        source.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        OGRSpatialReference target;
        target.SetWellKnownGeogCS("WGS84");
        target.SetUTM(32, TRUE);
        target.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        transformation.reset(OGRCreateCoordinateTransformation(&source, &target));
        if (!transformation) {
            logging::error() << "MeshInstanceShapefileReader::read: '" << fileName
                             << "': no transformation from its reference to UTM 32 north";
            return false;
        }
    }

    layer->ResetReading();
    OGRFeatureDefn* definition = layer->GetLayerDefn();
    // GetFieldIndex gives a negative number for a column the file does not have; the loop below
    // tests for that to choose between the cell and the default.
    const int heightField = definition->GetFieldIndex("HEIGHT");
    const int widthField = definition->GetFieldIndex("WIDTH");
    const int varianceField = definition->GetFieldIndex("VARIANCE");
    const int imageField = definition->GetFieldIndex("IMAGE");

    const INIFile& ini = INIFile::instance();
    // The defaults come from the program's settings and replace a missing column, not an empty
    // cell: GetFieldAsDouble gives 0 for a field that is not set.
    const float defaultWidth = ini.getFloatOr(keys::shapefileMeshesDefaultWidthScale);
    const float defaultHeight = ini.getFloatOr(keys::shapefileMeshesDefaultHeightScale);
    const float defaultVariance = ini.getFloatOr(keys::shapefileMeshesDefaultVariance);

    // Without IMAGE no mesh is named, so the read succeeds with no instances; the zone has been
    // set by then.
    if (imageField < 0)
        return true;
    if (layer->GetFeatureCount(TRUE) > 100000 && logging::warningEnabled(logging::Important))
        logging::warning(logging::Important) << "more features in layer than nutcases in US!";

    // The same variation every time the file is read.
    RandomSequence15 random;
    // Features are fetched by id, counted from 0. One that cannot be fetched, has no geometry or
    // is not a plain point is skipped, and the loop goes on.
    for (GIntBig id = 0; id < layer->GetFeatureCount(TRUE); ++id) {
        std::unique_ptr<OGRFeature, FeatureDeleter> feature(layer->GetFeature(id));
        if (!feature)
            continue;
        const OGRGeometry* geometry = feature->GetGeometryRef();
        if (!geometry)
            continue;
        const OGRwkbGeometryType type = geometry->getGeometryType();
        // Measured points and multipoints have type codes of their own and are passed over. A 2D
        // point has z 0.
        if (type != wkbPoint && type != wkbPoint25D)
            continue;
        const OGRPoint* point = geometry->toPoint();
        double x = point->getX(), y = point->getY(), z = point->getZ();
        if (transformation && !transformation->Transform(1, &x, &y, &z))
            continue;
        float width = widthField >= 0 ? float(feature->GetFieldAsDouble(widthField)) : defaultWidth;
        float height = heightField >= 0 ? float(feature->GetFieldAsDouble(heightField)) : defaultHeight;
        const float variance = varianceField >= 0 ? float(feature->GetFieldAsDouble(varianceField)) : defaultVariance;
        float angle = 0;
        // With a variance of 20, v is 0.2 and base 0.8, so a draw of 0 gives the factor 0.8 and a
        // draw of 32767 gives 1.2. Width, height and angle take one draw each, in this order;
        // another order or an extra draw would change the later instances as well. Without
        // variance nothing is drawn.
        if (variance > 0) {
            const float v = variance * 0.01f;
            const float k = 2 * v / float(RandomSequence15::maximum);
            const float base = 1 - v;
            width *= float(random.next()) * k + base;
            height *= float(random.next()) * k + base;
            angle = float(random.next()) * 0.010983611457049847f;
        }
        MeshInstance* instance = list->addInstance(feature->GetFieldAsString(imageField), std::string());
        instance->setPosition(y, x, z);
        instance->setRotation(0, 0, angle);
        // Width scales both horizontal axes, height the vertical one.
        instance->setScale(width, width, height);
    }
    return true;
}
