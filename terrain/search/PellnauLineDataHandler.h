#pragma once
// The courses of the tours that a tourism search finds. A tour arrives as a
// line object without its course; the partner's line-data service gives the
// course of one tour, named by its local id, as an XML document whose
// element text is a list of numbers: latitude, longitude, latitude,
// longitude, ... separated by white space. The handler downloads those
// lists on demand, gives every point the terrain height there, keeps each
// line for the rest of the run and appends it to a line object's geometry
// when asked:
//
//   PellnauLineDataHandler lines(serviceUrl, experience);
//   connect(&lines, &PellnauLineDataHandler::dataAvailable, ...);
//   lines.setHeightQuery(widget->heightQuery());
//   if (lines.requestLineData(id))          // held: append it now
//       lines.applyLineData(id, port);      // else dataAvailable(id) follows
//
// A local id is absent, then pending (one download under way, however often
// it is asked for), then held. An answer that cannot be read leaves it
// absent, so that a later search asks again; dataAvailable is emitted for
// every finished download all the same. Invalid pairs are skipped one by one
// with a warning; the rest of the answer is kept.
//
// GUI thread only: the downloader reports there.

#include <QObject>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

class HeightQuery;
class HttpDownloaderQt;
class QBuffer;
class QByteArray;
class QString;

namespace shp {
class SHPObjectGeometryPort;
}

namespace GeoDataImport {

class PellnauLineDataHandler : public QObject {
    Q_OBJECT
public:
    using LinePoint = std::array<float, 3>; // latitude, longitude, height
    using Line = std::vector<LinePoint>;

    // Bounds of one answer: larger bodies are unreadable, further points
    // are dropped.
    static constexpr int kMaxAnswerBytes = 16 * 1024 * 1024;
    static constexpr std::size_t kMaxPoints = 100000;

    PellnauLineDataHandler(const std::string& serviceUrl, const std::string& experience);
    ~PellnauLineDataHandler() override;

    // True when the line of localId is held. Otherwise starts its download
    // (unless one is under way) and returns false.
    bool requestLineData(const std::string& localId);
    // Appends the held line's points, in order, to the geometry port; false
    // when no line is held or it has fewer than two points.
    bool applyLineData(const std::string& localId, shp::SHPObjectGeometryPort* port) const;
    // The terrain heights of line points (may be null: then no pair is
    // valid). Not owned.
    void setHeightQuery(HeightQuery* heights) { m_heights = heights; }

    // service URL + "?experience=" + experience + "&localId=" + localId,
    // both values percent-encoded.
    std::string buildUrl(const std::string& localId) const;
    // The points of an answer's text (see above), with the heights of the
    // handler's height query.
    Line parseLineData(const QString& text) const { return parseLineData(text, m_heights); }
    static Line parseLineData(const QString& text, const HeightQuery* heights);
    // The points of a whole answer document; false when it is no XML or
    // larger than kMaxAnswerBytes.
    static bool parseAnswer(const QByteArray& bytes, const HeightQuery* heights, Line& out);

    // The held line, or null.
    const Line* line(const std::string& localId) const;
    bool isPending(const std::string& localId) const;
    std::size_t pendingCount() const { return m_pending.size(); }

    // The downloader's finished listener.
    void downloadFinished(bool success, std::string target, std::string url);

Q_SIGNALS:
    void dataAvailable(std::string localId);

private:
    struct Pending {
        std::string localId;
        std::unique_ptr<QBuffer> buffer;
    };

    std::map<std::string, Line> m_lines;
    std::map<std::string, Pending> m_pending; // by URL
    std::unique_ptr<HttpDownloaderQt> m_downloader;
    HeightQuery* m_heights = nullptr;
    std::string m_experience;
    std::string m_serviceUrl;
};

} // namespace GeoDataImport
