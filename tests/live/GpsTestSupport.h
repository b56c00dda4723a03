#pragma once
// What the live GPS tests share: tracks written as GPX and turned into NMEA
// by gpsbabel (and read back by it) below the build folder, a receiver that
// keeps the chunks a reader delivers, and a track wired as a recording wires
// it (store, ports, layer, object).

#include "terrain/live/rtgps/ComportReader.h"
#include "terrain/live/rtgps/GPSDataParser.h"
#include "terrain/live/rtgps/GPSTokenStore.h"
#include "terrain/live/rtgps/RtgpsShapefile.h"

#include "shapelib/SHPMultiPoint.h"
#include "tests/TestOutput.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace gpstest {

// The sentence with its checksum and line end.
inline std::string sentence(const std::string& body)
{
    unsigned sum = 0;
    for (char c : body)
        sum ^= static_cast<unsigned char>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return "$" + body + tail;
}

struct GpxPoint {
    double lat, lon, ele;
    int second; // of 12:42 on 2011-11-15
};

// The folder of a test's files below the build folder, emptied.
inline QString freshFolder(const char* name)
{
    const QString dir = QString::fromStdString(testoutput::path(std::string("gps/") + name).string());
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    return dir;
}

inline void writeGpx(const QString& path, const std::vector<GpxPoint>& points)
{
    std::string text = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\" "
                       "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><name>Track</name><trkseg>\n";
    for (const GpxPoint& p : points) {
        char line[320];
        std::snprintf(line, sizeof line,
            "<trkpt lat=\"%.7f\" lon=\"%.7f\"><ele>%.1f</ele><time>2011-11-15T12:%02d:%02dZ</time>"
            "<fix>3d</fix><sat>8</sat><hdop>1.2</hdop></trkpt>\n",
            p.lat, p.lon, p.ele, 42 + p.second / 60, p.second % 60);
        text += line;
    }
    text += "</trkseg></trk></gpx>\n";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.data(), qint64(text.size()));
}

// gpsbabel with the arguments; its standard output, or a test failure.
inline QByteArray gpsbabel(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("gpsbabel"), arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << "gpsbabel " << arguments.join(' ').toStdString() << ": "
                      << process.readAllStandardError().toStdString();
        return QByteArray();
    }
    return process.readAllStandardOutput();
}

// The GPX track as NMEA (the options of gpsbabel's NMEA writer choose the
// sentences), each line ended by CR LF as a receiver sends them.
inline void writeNmea(const QString& gpx, const QString& nmea, const QString& options = QString())
{
    gpsbabel({ "-i", "gpx", "-f", gpx, "-o", "nmea" + options, "-F", nmea });
    QFile file(nmea);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    file.close();
    text.replace("\r\n", "\n");
    text.replace("\n", "\r\n");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

struct CsvPoint {
    double lat, lon;
    QString altitude, date, time;
};

// gpsbabel's own reading of an NMEA file, as track points.
inline std::vector<CsvPoint> readWithGpsbabel(const QString& nmea, const QString& options = QString())
{
    const QByteArray csv = gpsbabel({ "-t", "-i", "nmea" + options, "-f", nmea, "-o", "unicsv", "-F", "-" });
    const QList<QByteArray> lines = csv.split('\n');
    std::vector<CsvPoint> points;
    if (lines.isEmpty())
        return points;
    const QStringList header = QString::fromUtf8(lines[0]).trimmed().split(',');
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList cells = QString::fromUtf8(lines[i]).trimmed().split(',');
        if (cells.size() != header.size())
            continue;
        auto cell = [&](const char* name) {
            const int at = header.indexOf(QLatin1String(name));
            return at < 0 ? QString() : cells[at];
        };
        points.push_back({ cell("Latitude").toDouble(), cell("Longitude").toDouble(), cell("Altitude"),
            cell("Date"), cell("Time") });
    }
    return points;
}

// The chunks a reader delivered, with when they came.
struct Chunks : rtgps::ComDataReceiver {
    Chunks() { clock.start(); }
    void receiveData(const std::string& text) override
    {
        texts.push_back(text);
        times.push_back(clock.elapsed());
        if (parser)
            parser->parse(text);
    }
    std::string all() const
    {
        std::string out;
        for (const std::string& t : texts)
            out += t;
        return out;
    }
    std::vector<std::string> texts;
    std::vector<qint64> times;
    rtgps::GPSDataParser* parser = nullptr;
    QElapsedTimer clock;
};

// A track as a recording keeps it: the store with its parser, the ports
// and the multi-point object in the layer (not owned: a renderer or the
// test owns it). The object leaves the layer before the ports go.
struct Track {
    explicit Track(rtgps::RtgpsShapefile* gpsLayer)
        : layer(gpsLayer)
        , data(layer, &store)
        , track(&data, &store)
        , points(&track)
    {
        data.setGeometryPort(&points);
        object = new shp::SHPMultiPoint(layer, &data);
        layer->addObject(object);
        object->setVisible(true);
        receiver.parser = &parser;
    }
    ~Track()
    {
        layer->removeObject(object);
        delete object;
    }
    rtgps::RtgpsShapefile* layer;
    rtgps::GPSTokenStore store;
    rtgps::GPSDataParser parser { &store };
    rtgps::RtgpsDataPort data;
    rtgps::RtgpsGeometryPort track;
    rtgps::RtgpsMultiGeometryPort points;
    shp::SHPMultiPoint* object = nullptr;
    Chunks receiver;
};

} // namespace gpstest
