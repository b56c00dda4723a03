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

// The text of the first element named "name" below the element, in
// document order; empty when there is none.
QString gpxNameOf(const QDomElement& element)
{
    const QDomNodeList names = element.elementsByTagName(QStringLiteral("name"));
    return names.isEmpty() ? QString() : names.item(0).toElement().text();
}

OGRSpatialReference* makeWgs84()
{
    auto* reference = new OGRSpatialReference;
    reference->SetWellKnownGeogCS("WGS84");
    reference->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return reference;
}

// Checks that the bytes are one well-formed XML document without a
// document type and with elements nested at most maxDepth deep; the
// reason in error when not.
bool gpxCheckDocument(const QByteArray& bytes, int maxDepth, std::string& error)
{
    QXmlStreamReader reader(bytes);
    reader.setNamespaceProcessing(false); // names are taken as written
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > maxDepth) {
                error = "elements nested deeper than " + std::to_string(maxDepth) + " levels (line "
                    + std::to_string(reader.lineNumber()) + ")";
                return false;
            }
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::DTD:
            error = "a document type declaration is not accepted (line " + std::to_string(reader.lineNumber()) + ")";
            return false;
        default:
            break;
        }
    }
    if (reader.hasError()) {
        error = "not well-formed XML: " + reader.errorString().toStdString() + " (line "
            + std::to_string(reader.lineNumber()) + ", column " + std::to_string(reader.columnNumber()) + ")";
        return false;
    }
    return true;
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

bool OGR_GPX_Layer::readFile(std::string* error)
{
    std::string reason;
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
    // The whole document is held in memory: its size is bounded first.
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return fail("cannot be read: " + file.errorString().toStdString());
    if (bytes.size() > kMaxFileBytes)
        return fail("larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB");
    if (!gpxCheckDocument(bytes, kMaxDepth, reason))
        return fail(reason);
    QDomDocument document;
    QString message;
    int line = 0, column = 0;
    if (!document.setContent(bytes, false, &message, &line, &column))
        return fail("not well-formed XML: " + message.toStdString() + " (line " + std::to_string(line) + ")");

    const QByteArray group0 = QString::fromStdString(keys::gpxTreeEntry.get()).toLatin1();
    const QByteArray group1 = QFileInfo(file.fileName()).fileName().toLatin1();
    int waypoints = 1, routes = 1, tracks = 1;
    const double heightUnits = gpxHeightUnits();

    // A point of the element: longitude, latitude and ten times the
    // terrain height; null without valid coordinates.
    auto readPoint = [&](const QDomElement& element) -> OGRPoint* {
        bool latOk = false, lonOk = false;
        const double lat = element.attribute(QStringLiteral("lat")).toDouble(&latOk);
        const double lon = element.attribute(QStringLiteral("lon")).toDouble(&lonOk);
        if (!element.hasAttribute(QStringLiteral("lat")) || !element.hasAttribute(QStringLiteral("lon")) || !latOk
            || !lonOk || !(std::fabs(lat) <= 90.0) || !(std::fabs(lon) <= 180.0)) {
            ++m_skippedPoints;
            return nullptr;
        }
        float height = std::numeric_limits<float>::infinity();
        if (m_heights)
            height = m_heights->getHeightAt(GeodCoordf(float(lat), float(lon)), 0.0f, false);
        // No surface there (+inf) or none that can answer (-inf): on the
        // datum's surface.
        if (!std::isfinite(height))
            height = 0.0f;
        auto* point = new OGRPoint(lon, lat, heightUnits * double(height));
        point->assignSpatialReference(m_reference);
        return point;
    };
    // A line of the points of the descendants named tag; null when there
    // is no such descendant.
    auto readLine = [&](const QDomElement& element, const QString& tag) -> OGRLineString* {
        const QDomNodeList points = element.elementsByTagName(tag);
        if (points.isEmpty())
            return nullptr;
        auto* line = new OGRLineString;
        line->set3D(TRUE);
        for (int i = 0; i < points.size(); ++i) {
            if (OGRPoint* point = readPoint(points.item(i).toElement())) {
                line->addPoint(point);
                delete point;
            }
        }
        line->assignSpatialReference(m_reference);
        return line;
    };
    auto addFeature = [&](const QDomElement& element, OGRGeometry* geometry, const QString& defaultName) {
        QString name = gpxNameOf(element);
        if (name.isEmpty())
            name = defaultName;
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

    const QDomElement root = document.documentElement();
    for (QDomNode node = root.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (!node.isElement())
            continue;
        const QDomElement element = node.toElement();
        const QString tag = element.tagName();
        if (tag == QLatin1String("wpt")) {
            if (OGRPoint* point = readPoint(element))
                addFeature(element, point, QStringLiteral("Waypoint %1").arg(waypoints++));
        } else if (tag == QLatin1String("rte")) {
            if (OGRLineString* line = readLine(element, QStringLiteral("rtept")))
                addFeature(element, line, QStringLiteral("Route %1").arg(routes++));
        } else if (tag == QLatin1String("trk")) {
            const QDomNodeList segments = element.elementsByTagName(QStringLiteral("trkseg"));
            if (segments.isEmpty())
                continue;
            auto* track = new OGRMultiLineString;
            track->set3D(TRUE);
            for (int i = 0; i < segments.size(); ++i)
                if (OGRLineString* part = readLine(segments.item(i).toElement(), QStringLiteral("trkpt")))
                    track->addGeometryDirectly(part);
            if (track->getNumGeometries() == 0) {
                delete track;
                continue;
            }
            track->assignSpatialReference(m_reference);
            addFeature(element, track, QStringLiteral("Track %1").arg(tracks++));
        }
    }
    if (m_skippedPoints > 0)
        logging::warning(1) << "GPX file \"" << m_path << "\": " << m_skippedPoints
                           << " point(s) without valid lat/lon left out";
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
            logging::warning(1) << "GPX file \"" << m_path << "\": a feature that cannot be transformed to WGS 84 is left out";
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
