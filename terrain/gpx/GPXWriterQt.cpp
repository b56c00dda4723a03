/*
 * Builds the whole GPX tree in memory first and touches the disk only afterwards, with one
 * finished text. write passes each track down to its segments and each segment to its points;
 * waypoints and track points end in the same writePoint, told apart only by the tag. The helpers
 * create their nodes through m_document, so they work only while write is running. The destructors
 * of the document's containers stand here too and free what those hold.
 */
#include "terrain/gpx/GPXWriterQt.h"

#include "terrain/gpx/GPXDocument.h"

#include "shapelib/OGR_GPX_Layer.h"

#include <QDomDocument>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>

// Owns its points through raw pointers: a point put into two segments, or also among the
// waypoints, would be deleted twice. Null entries do no harm.
GPXTrackSegment::~GPXTrackSegment()
{
    for (GPXPoint* point : m_points)
        delete point;
}

GPXTrack::~GPXTrack()
{
    for (GPXTrackSegment* segment : m_segments)
        delete segment;
}

GPXDocument::~GPXDocument()
{
    // Each track takes its segments and their points along; the waypoints hang on the document
    // itself and need their own loop.
    for (GPXTrack* track : m_tracks)
        delete track;
    for (GPXPoint* point : m_waypoints)
        delete point;
}

namespace {

const char* const kGpxNamespace = "http://www.topografix.com/GPX/1/1";
const char* const kGpxSchema = "http://www.topografix.com/GPX/1/1/gpx.xsd";
const char* const kSchemaInstance = "http://www.w3.org/2001/XMLSchema-instance";
const char* const kDefaultCreator = "DidedezEzavaz";

} // namespace

bool GPXWriterQt::write(const std::string& fileName, const GPXDocument& document)
{
    QDomDocument dom;
    // Points at a local, so it must be set before the first helper call and nulled before write
    // returns.
    m_document = &dom;
    QDomElement root = dom.createElement("gpx");
    root.setAttribute("xmlns:xsi", kSchemaInstance);
    root.setAttribute("version", "1.1");
    root.setAttribute("xmlns", kGpxNamespace);
    root.setAttribute("creator",
        document.getCreator().empty() ? QString(kDefaultCreator) : QString::fromStdString(document.getCreator()));
    root.setAttribute("xsi:schemaLocation", QString(kGpxNamespace) + " " + kGpxSchema);
    dom.appendChild(root);
    for (const GPXPoint* point : document.getWaypoints())
        if (point)
            writePoint(root, *point, "wpt");
    for (const GPXTrack* track : document.getTracks())
        if (track)
            writeTrack(root, *track);
    m_document = nullptr;

    // Written beside the target and renamed when whole: a file that cannot
    // be written leaves the old one (or none) as it was.
    QSaveFile file(QFile::decodeName(QByteArray::fromStdString(fileName)));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QTextStream out(&file);
    // No XML declaration is written, and readers then assume UTF-8; the stream's default would be
    // the locale's codec.
    out.setCodec("UTF-8");
    out << dom.toString(1);
    // Pushes the buffered text into the file, so that a failed write shows in the status checked
    // next.
    out.flush();
    // Not committed, the temporary file goes with the object.
    return out.status() == QTextStream::Ok && file.commit();
}

void GPXWriterQt::writeTrack(QDomElement& parent, const GPXTrack& track)
{
    QDomElement trk = m_document->createElement("trk");
    parent.appendChild(trk);
    QDomElement name = m_document->createElement("name");
    name.appendChild(m_document->createTextNode(QString::fromStdWString(track.getName())));
    trk.appendChild(name);
    for (const GPXTrackSegment* segment : track.getSegments())
        if (segment)
            writeTrackSegment(trk, *segment);
}

void GPXWriterQt::writeTrackSegment(QDomElement& parent, const GPXTrackSegment& segment)
{
    QDomElement trkseg = m_document->createElement("trkseg");
    parent.appendChild(trkseg);
    for (const GPXPoint* point : segment.getPoints())
        if (point)
            writePoint(trkseg, *point, "trkpt");
}

void GPXWriterQt::writePoint(QDomElement& parent, const GPXPoint& point, const char* tag)
{
    QDomElement element = m_document->createElement(tag);
    element.setAttribute("lon", QString::fromStdString(shp::gpxCoordinateText(point.longitude())));
    element.setAttribute("lat", QString::fromStdString(shp::gpxCoordinateText(point.latitude())));
    if (point.hasElevation()) {
        QDomElement ele = m_document->createElement("ele");
        // QString::number keeps six significant digits: 1234.567 becomes 1234.57.
        ele.appendChild(m_document->createTextNode(QString::number(point.getElevation())));
        element.appendChild(ele);
    }
    parent.appendChild(element);
}
