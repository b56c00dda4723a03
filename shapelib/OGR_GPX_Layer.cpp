#include "shapelib/OGR_GPX_Layer.h"

#include "engine/heights/HeightQuery.h"
#include "foundation/Log.h"
#include "shapelib/ShapeKeys.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamReader>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

namespace shp {

std::string gpxCoordinateText(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.16g", value);
    return text;
}

} // namespace shp

namespace {

const char* const kGpxLayerNamespace = "http://www.topografix.com/GPX/1/1";
const char* const kGpxLayerSchema = "http://www.topografix.com/GPX/1/1/gpx.xsd";
const char* const kGpxLayerSchemaInstance = "http://www.w3.org/2001/XMLSchema-instance";
const char* const kGpxLayerCreator = "Vosklet";
// Heights of the vector layer are stored in its own unit: metres divided
// by SHAPE_ZSCALE (tenths of a metre by default).
double gpxHeightUnits()
{
    const double scale = keys::shapeZScale.get();
    return scale > 0.0 && std::isfinite(scale) ? 1.0 / scale : 10.0;
}

enum GpxField { NameField, FontField, LineField, SizeField, FontColorField, Group0Field, Group1Field };

bool gpxAcceptsGeometry(const OGRGeometry* geometry)
{
    if (!geometry)
        return false;
    switch (wkbFlatten(geometry->getGeometryType())) {
    case wkbPoint:
    case wkbLineString:
    case wkbMultiLineString:
        return true;
    default:
        return false;
    }
}

OGRSpatialReference* makeWgs84()
{
    auto* reference = new OGRSpatialReference;
    reference->SetWellKnownGeogCS("WGS84");
    reference->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return reference;
}

} // namespace

OGR_GPX_Layer::OGR_GPX_Layer(const std::string& path, bool writable, HeightQuery* heights)
    : m_path(path)
    , m_definition(new OGRFeatureDefn(""))
    , m_writable(writable)
    , m_reference(makeWgs84())
    , m_heights(heights)
{
    m_definition->Reference();
    m_definition->SetGeomType(wkbUnknown);
    if (m_definition->GetGeomFieldCount() > 0)
        m_definition->GetGeomFieldDefn(0)->SetSpatialRef(m_reference);
    const struct {
        const char* name;
        OGRFieldType type;
    } fields[] = { { "NAME", OFTString }, { "FONT", OFTString }, { "LINE", OFTInteger }, { "SIZE", OFTReal },
        { "FONT_COLOR", OFTString }, { "GROUP_L_0", OFTString }, { "GROUP_L_1", OFTString } };
    for (const auto& field : fields) {
        OGRFieldDefn definition(field.name, field.type);
        m_definition->AddFieldDefn(&definition);
    }
    SetDescription(m_definition->GetName());
}

OGR_GPX_Layer::~OGR_GPX_Layer()
{
    if (m_writable)
        SyncToDisk(); // a failure is logged there
    clearFeatures();
    m_definition->Release();
    m_reference->Release();
}

void OGR_GPX_Layer::clearFeatures()
{
    for (OGRFeature* feature : m_features)
        delete feature;
    m_features.clear();
}

void OGR_GPX_Layer::ResetReading()
{
    m_position = 0;
}

OGRFeature* OGR_GPX_Layer::GetNextFeature()
{
    if (m_position >= m_features.size())
        return nullptr;
    return m_features[m_position++]->Clone();
}

OGRFeature* OGR_GPX_Layer::GetFeature(GIntBig id)
{
    if (id < 0 || std::uint64_t(id) >= m_features.size())
        return nullptr;
    return m_features[std::size_t(id)]->Clone();
}

GIntBig OGR_GPX_Layer::GetFeatureCount(int)
{
    return GIntBig(m_features.size());
}

int OGR_GPX_Layer::TestCapability(const char* capability)
{
    if (!capability)
        return FALSE;
    if (EQUAL(capability, OLCRandomRead) || EQUAL(capability, OLCFastFeatureCount))
        return TRUE;
    if (EQUAL(capability, OLCSequentialWrite))
        return m_writable ? TRUE : FALSE;
    return FALSE;
}

OGRErr OGR_GPX_Layer::ICreateFeature(OGRFeature* feature)
{
    // A feature without geometry has nothing to write: refused like the
    // types GPX cannot hold.
    if (!feature || !gpxAcceptsGeometry(feature->GetGeometryRef()))
        return OGRERR_UNSUPPORTED_GEOMETRY_TYPE;
    feature->SetFID(GIntBig(m_features.size()));
    m_features.push_back(feature->Clone());
    return OGRERR_NONE;
}

namespace {

// The points of a line as they are read, moved into the line once complete:
// a line holds exactly its points.
struct GpxPoints {
    std::vector<OGRRawPoint> xy;
    std::vector<double> z;

    OGRLineString* line(OGRSpatialReference* reference) const
    {
        auto* line = new OGRLineString;
        line->set3D(TRUE);
        if (!xy.empty())
            line->setPoints(int(xy.size()), xy.data(), z.data());
        line->assignSpatialReference(reference);
        return line;
    }
};

// The waypoint, route or track being read: the element at the document's
// second level it began with and what was found below it so far.
struct GpxOpenFeature {
    enum Kind { Other, Waypoint, Route, Track };
    Kind kind = Other;
    OGRPoint* point = nullptr; // the waypoint's, owned
    bool anyRoutePoint = false;
    GpxPoints route;
    // The track's segments: the points of each trkseg (a trkseg inside
    // another adds to the outer one).
    std::vector<GpxPoints> segments;
    std::vector<bool> segmentHasPoints;
    int segmentDepth = 0; // depth of the open trkseg; 0 when none is open
    // The text of the first "name" element below it, in document order.
    QString name;
    int nameDepth = 0; // depth of that element while it is open
    bool named = false;

    ~GpxOpenFeature() { delete point; }
};

} // namespace

bool OGR_GPX_Layer::readFile(std::string* error)
{
    auto fail = [&](const std::string& why) {
        if (error)
            *error = "GPX file \"" + m_path + "\": " + why;
        clearFeatures();
        return false;
    };
    clearFeatures();
    m_position = 0;
    m_skippedPoints = 0;

    QFile file(QString::fromLocal8Bit(m_path.c_str()));
    if (!file.open(QIODevice::ReadOnly))
        return fail("cannot be read: " + file.errorString().toStdString());
    // The whole document is held in memory: its size is bounded first, and
    // the buffer takes the file's size (a file that grows while it is read
    // still stops at the bound).
    const std::string tooLarge = "larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB";
    const qint64 size = file.isSequential() ? 0 : file.size();
    if (size > kMaxFileBytes)
        return fail(tooLarge);
    QByteArray bytes;
    bytes.reserve(int(size));
    for (;;) {
        char chunk[16384];
        const qint64 got = file.read(chunk, sizeof chunk);
        if (got < 0 || file.error() != QFileDevice::NoError)
            return fail("cannot be read: " + file.errorString().toStdString());
        if (got == 0)
            break;
        if (bytes.size() + got > kMaxFileBytes)
            return fail(tooLarge);
        bytes.append(chunk, int(got));
    }
    file.close();

    const QByteArray group0 = QString::fromStdString(keys::gpxTreeEntry.get()).toLatin1();
    const QByteArray group1 = QFileInfo(file.fileName()).fileName().toLatin1();
    int waypoints = 1, routes = 1, tracks = 1;
    const double heightUnits = gpxHeightUnits();

    // The position of a point element: longitude, latitude and the terrain
    // height in the layer's unit; false (and counted) without valid
    // coordinates.
    auto readPosition = [&](const QXmlStreamAttributes& attributes, double& x, double& y, double& z) {
        bool latOk = false, lonOk = false;
        const double lat = attributes.value(QLatin1String("lat")).toDouble(&latOk);
        const double lon = attributes.value(QLatin1String("lon")).toDouble(&lonOk);
        if (!attributes.hasAttribute(QLatin1String("lat")) || !attributes.hasAttribute(QLatin1String("lon")) || !latOk
            || !lonOk || !(std::fabs(lat) <= 90.0) || !(std::fabs(lon) <= 180.0)) {
            ++m_skippedPoints;
            return false;
        }
        float height = std::numeric_limits<float>::infinity();
        if (m_heights)
            height = m_heights->getHeightAt(GeodCoordf(float(lat), float(lon)), 0.0f, false);
        // No surface there (+inf) or none that can answer (-inf): on the
        // datum's surface.
        if (!std::isfinite(height))
            height = 0.0f;
        x = lon;
        y = lat;
        z = heightUnits * double(height);
        return true;
    };
    auto addFeature = [&](const QString& foundName, OGRGeometry* geometry, const QString& defaultName) {
        const QString name = foundName.isEmpty() ? defaultName : foundName;
        auto* feature = new OGRFeature(m_definition);
        feature->SetFID(GIntBig(m_features.size()));
        feature->SetGeometryDirectly(geometry);
        feature->SetField(NameField, name.toLatin1().constData());
        feature->SetField(FontField, "Arial");
        feature->SetField(LineField, 1);
        feature->SetField(SizeField, 50.0);
        feature->SetField(FontColorField, "#FFFFFF");
        feature->SetField(Group0Field, group0.constData());
        feature->SetField(Group1Field, group1.constData());
        m_features.push_back(feature);
    };
    // The feature whose element ends, if it makes one: a waypoint with valid
    // coordinates, a route with an rtept below it (even one without valid
    // coordinates), a track with a trkseg that has a trkpt below it.
    auto finish = [&](GpxOpenFeature& open) {
        switch (open.kind) {
        case GpxOpenFeature::Waypoint:
            if (open.point) {
                addFeature(open.name, open.point, QStringLiteral("Waypoint %1").arg(waypoints++));
                open.point = nullptr;
            }
            break;
        case GpxOpenFeature::Route:
            if (open.anyRoutePoint)
                addFeature(open.name, open.route.line(m_reference), QStringLiteral("Route %1").arg(routes++));
            break;
        case GpxOpenFeature::Track: {
            auto* track = new OGRMultiLineString;
            track->set3D(TRUE);
            for (std::size_t i = 0; i < open.segments.size(); ++i) {
                if (open.segmentHasPoints[i])
                    track->addGeometryDirectly(open.segments[i].line(m_reference));
                open.segments[i] = GpxPoints(); // its memory goes as the line takes the points
            }
            if (track->getNumGeometries() == 0) {
                delete track;
                break;
            }
            track->assignSpatialReference(m_reference);
            addFeature(open.name, track, QStringLiteral("Track %1").arg(tracks++));
            break;
        }
        case GpxOpenFeature::Other:
            break;
        }
    };

    // One pass over the document: it must be one well-formed XML document
    // without a document type and with elements nested at most kMaxDepth
    // deep. The waypoints (wpt), routes (rte) and tracks (trk) are the
    // elements on the second level, below the document's element; element
    // names are taken as written (no namespace processing).
    QXmlStreamReader reader(bytes);
    reader.setNamespaceProcessing(false);
    std::unique_ptr<GpxOpenFeature> open;
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            if (++depth > kMaxDepth)
                return fail("elements nested deeper than " + std::to_string(kMaxDepth) + " levels (line "
                    + std::to_string(reader.lineNumber()) + ")");
            const QStringRef tag = reader.qualifiedName();
            if (depth == 2) {
                open = std::make_unique<GpxOpenFeature>();
                if (tag == QLatin1String("wpt")) {
                    open->kind = GpxOpenFeature::Waypoint;
                    double x = 0.0, y = 0.0, z = 0.0;
                    if (readPosition(reader.attributes(), x, y, z)) {
                        open->point = new OGRPoint(x, y, z);
                        open->point->assignSpatialReference(m_reference);
                    }
                } else if (tag == QLatin1String("rte")) {
                    open->kind = GpxOpenFeature::Route;
                } else if (tag == QLatin1String("trk")) {
                    open->kind = GpxOpenFeature::Track;
                }
                break;
            }
            if (depth < 2 || !open)
                break;
            if (!open->named && open->nameDepth == 0 && tag == QLatin1String("name"))
                open->nameDepth = depth;
            GpxPoints* line = nullptr;
            if (open->kind == GpxOpenFeature::Route && tag == QLatin1String("rtept")) {
                open->anyRoutePoint = true;
                line = &open->route;
            } else if (open->kind == GpxOpenFeature::Track && tag == QLatin1String("trkseg")
                && open->segmentDepth == 0) {
                open->segmentDepth = depth;
                open->segments.emplace_back();
                open->segmentHasPoints.push_back(false);
            } else if (open->kind == GpxOpenFeature::Track && tag == QLatin1String("trkpt") && open->segmentDepth > 0) {
                open->segmentHasPoints.back() = true;
                line = &open->segments.back();
            }
            double x = 0.0, y = 0.0, z = 0.0;
            if (line && readPosition(reader.attributes(), x, y, z)) {
                line->xy.push_back(OGRRawPoint(x, y));
                line->z.push_back(z);
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            if (open && depth == open->nameDepth) {
                open->nameDepth = 0;
                open->named = true;
            }
            if (open && depth == open->segmentDepth)
                open->segmentDepth = 0;
            if (open && depth == 2) {
                finish(*open);
                open.reset();
            }
            --depth;
            break;
        case QXmlStreamReader::Characters:
            // Text of the name and of the elements inside it; white space
            // between elements is no part of it, CDATA sections are.
            if (open && open->nameDepth > 0 && (!reader.isWhitespace() || reader.isCDATA()))
                open->name += reader.text();
            break;
        case QXmlStreamReader::DTD:
            return fail("a document type declaration is not accepted (line " + std::to_string(reader.lineNumber()) + ")");
        default:
            break;
        }
    }
    if (reader.hasError())
        return fail("not well-formed XML: " + reader.errorString().toStdString() + " (line "
            + std::to_string(reader.lineNumber()) + ", column " + std::to_string(reader.columnNumber()) + ")");
    if (m_skippedPoints > 0)
        logging::warning(logging::Important)
            << "GPX file \"" << m_path << "\": " << m_skippedPoints << " point(s) without valid lat/lon left out";
    if (m_features.empty())
        return fail("holds no waypoint, route or track");
    return true;
}

OGRErr OGR_GPX_Layer::SyncToDisk()
{
    if (!m_writable)
        return OGRERR_NONE;
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("gpx"));
    root.setAttribute(QStringLiteral("version"), QStringLiteral("1.1"));
    root.setAttribute(QStringLiteral("creator"), QString::fromLatin1(kGpxLayerCreator));
    root.setAttribute(QStringLiteral("xmlns"), QString::fromLatin1(kGpxLayerNamespace));
    root.setAttribute(QStringLiteral("xmlns:xsi"), QString::fromLatin1(kGpxLayerSchemaInstance));
    root.setAttribute(QStringLiteral("xsi:schemaLocation"),
        QString::fromLatin1(kGpxLayerNamespace) + QLatin1Char(' ') + QString::fromLatin1(kGpxLayerSchema));
    document.appendChild(root);

    std::unique_ptr<OGRSpatialReference, void (*)(OGRSpatialReference*)> wgs84(
        makeWgs84(), [](OGRSpatialReference* r) { r->Release(); });
    auto setPosition = [](QDomElement& element, double x, double y) {
        element.setAttribute(QStringLiteral("lon"), QString::fromStdString(shp::gpxCoordinateText(x)));
        element.setAttribute(QStringLiteral("lat"), QString::fromStdString(shp::gpxCoordinateText(y)));
    };
    auto segmentOf = [&](const OGRLineString& line) {
        QDomElement segment = document.createElement(QStringLiteral("trkseg"));
        for (int i = 0; i < line.getNumPoints(); ++i) {
            QDomElement point = document.createElement(QStringLiteral("trkpt"));
            setPosition(point, line.getX(i), line.getY(i));
            segment.appendChild(point);
        }
        return segment;
    };
    for (OGRFeature* feature : m_features) {
        OGRGeometry* geometry = feature->GetGeometryRef();
        if (!geometry)
            continue;
        QDomElement element;
        const OGRwkbGeometryType type = wkbFlatten(geometry->getGeometryType());
        // Points and lines that carry another reference (a projected
        // shapefile's) are written in geographic WGS 84 like the rest: the
        // file's lon/lat would otherwise hold their metres.
        const OGRSpatialReference* reference = geometry->getSpatialReference();
        if (reference && !reference->IsSame(wgs84.get()) && geometry->transformTo(wgs84.get()) != OGRERR_NONE) {
            logging::warning(logging::Important)
                << "GPX file \"" << m_path << "\": a feature that cannot be transformed to WGS 84 is left out";
            continue;
        }
        if (type == wkbPoint) {
            element = document.createElement(QStringLiteral("wpt"));
            const auto* point = geometry->toPoint();
            setPosition(element, point->getX(), point->getY());
        } else if (type == wkbLineString) {
            element = document.createElement(QStringLiteral("trk"));
            element.appendChild(segmentOf(*geometry->toLineString()));
        } else if (type == wkbMultiLineString) {
            element = document.createElement(QStringLiteral("trk"));
            for (const OGRGeometry* part : *geometry->toMultiLineString())
                if (part && wkbFlatten(part->getGeometryType()) == wkbLineString)
                    element.appendChild(segmentOf(*part->toLineString()));
        } else
            continue;
        const int nameField = feature->GetDefnRef()->GetFieldIndex("NAME");
        if (nameField >= 0) {
            QDomElement name = document.createElement(QStringLiteral("name"));
            const QString text = feature->IsFieldSetAndNotNull(nameField)
                ? QString::fromLatin1(feature->GetFieldAsString(nameField))
                : QString();
            name.appendChild(document.createTextNode(text));
            element.insertBefore(name, element.firstChild());
        }
        root.appendChild(element);
    }

    // Written beside the file and moved over it when whole: a failed write
    // leaves an older file as it was.
    QSaveFile file(QString::fromLocal8Bit(m_path.c_str()));
    if (!file.open(QIODevice::WriteOnly)) {
        logging::error() << "GPX file \"" << m_path << "\" cannot be written: " << file.errorString().toStdString();
        return OGRERR_FAILURE;
    }
    const QByteArray bytes = document.toByteArray(4);
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        logging::error() << "GPX file \"" << m_path << "\" cannot be written: " << file.errorString().toStdString();
        return OGRERR_FAILURE;
    }
    return OGRERR_NONE;
}
