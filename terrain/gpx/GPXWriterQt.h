#pragma once
// Writes a GPS document (GPXDocument.h) as a GPX 1.1 file through Qt's DOM:
// all waypoints ("wpt"), then all tracks ("trk" with its "name" and one
// "trkseg" of "trkpt" elements per segment). Coordinates keep sixteen
// significant digits; an elevation is written with six ("ele").
//
// Used on one thread at a time.

#include <string>

class GPXDocument;
class GPXPoint;
class GPXTrack;
class GPXTrackSegment;
class QDomDocument;
class QDomElement;

class GPXWriterQt {
public:
    GPXWriterQt() = default;
    GPXWriterQt(const GPXWriterQt&) = delete;
    GPXWriterQt& operator=(const GPXWriterQt&) = delete;
    virtual ~GPXWriterQt() = default;

    // False when the file cannot be written whole; the file is then left as
    // it was (missing, or the old one). The name is in the local 8-bit
    // encoding of the file system.
    virtual bool write(const std::string& fileName, const GPXDocument& document);

private:
    void writePoint(QDomElement& parent, const GPXPoint& point, const char* tag);
    void writeTrackSegment(QDomElement& parent, const GPXTrackSegment& segment);
    void writeTrack(QDomElement& parent, const GPXTrack& track);

    // The document being built; null outside write.
    QDomDocument* m_document = nullptr;
};
