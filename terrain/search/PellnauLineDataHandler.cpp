/*
 * Fetches tour courses by local id and keeps them in memory as points with terrain heights. A
 * request either finds the line held or enters a pending download under its URL, since the URL is
 * what the downloader reports back. When the download ends, the answer is parsed, a readable one
 * moves into the held lines, the pending entry goes and the signal is emitted. Only then can the
 * line be applied to a geometry port. The height query has to be set before answers arrive,
 * because heights are looked up during parsing.
 */
#include "terrain/search/PellnauLineDataHandler.h"

#include "engine/heights/HeightQuery.h"
#include "foundation/Log.h"
#include "foundation/Vector.h"
#include "net/HttpDownloader.h"
#include "shapelib/SHPObjectGeometryPort.h"

#include <QBuffer>
#include <QDomDocument>
#include <QRegularExpression>
#include <QUrl>

#include <cmath>

namespace GeoDataImport {

PellnauLineDataHandler::PellnauLineDataHandler(const std::string& serviceUrl, const std::string& experience)
    : m_downloader(std::make_unique<HttpDownloaderQt>())
    , m_experience(experience)
    , m_serviceUrl(serviceUrl)
{
    m_downloader->finishedSignal.connect(this, &PellnauLineDataHandler::downloadFinished);
}

PellnauLineDataHandler::~PellnauLineDataHandler()
{
    m_downloader->finishedSignal.disconnect(this, &PellnauLineDataHandler::downloadFinished);
    // The downloader goes first: it may still write into the buffers.
    m_downloader.reset();
    m_pending.clear();
}

std::string PellnauLineDataHandler::buildUrl(const std::string& localId) const
{
    const QByteArray experience = QUrl::toPercentEncoding(QString::fromStdString(m_experience));
    const QByteArray id = QUrl::toPercentEncoding(QString::fromStdString(localId));
    return m_serviceUrl + "?experience=" + experience.toStdString() + "&localId=" + id.toStdString();
}

bool PellnauLineDataHandler::requestLineData(const std::string& localId)
{
    if (m_lines.count(localId))
        return true;
    const std::string url = buildUrl(localId);
    // One download per line: a second one would leave the first answer
    // without its buffer.
    if (m_pending.count(url))
        return false;
    // The entry is stored before the download starts, so the finished listener can find it. The
    // buffer sits behind a unique_ptr and keeps its address until the entry is erased.
    Pending& entry = m_pending[url];
    entry.localId = localId;
    entry.buffer = std::make_unique<QBuffer>();
    m_downloader->downloadTo(url, entry.buffer.get());
    return false;
}

bool PellnauLineDataHandler::applyLineData(const std::string& localId, shp::SHPObjectGeometryPort* port) const
{
    const auto it = m_lines.find(localId);
    if (it == m_lines.end() || !port)
        return false;
    // Points go to the port in the order latitude, longitude, height, unlike the longitude-first
    // vertices of LineString.
    for (const LinePoint& p : it->second)
        port->addPoint(Vector3f(p[0], p[1], p[2]));
    // A single point makes no course: it has been appended by now, but the result is false.
    return it->second.size() > 1;
}

const PellnauLineDataHandler::Line* PellnauLineDataHandler::line(const std::string& localId) const
{
    const auto it = m_lines.find(localId);
    return it == m_lines.end() ? nullptr : &it->second;
}

bool PellnauLineDataHandler::isPending(const std::string& localId) const
{
    return m_pending.count(buildUrl(localId)) != 0;
}

PellnauLineDataHandler::Line PellnauLineDataHandler::parseLineData(const QString& text, const HeightQuery* heights)
{
    // White space before the first number or after the last one is no
    // piece of its own: pairs always start with a latitude.
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Empty text gives one empty piece, for which the loop below does not run.
    const QStringList pieces = text.trimmed().split(blanks, Qt::KeepEmptyParts);
    Line line;
    int invalid = 0;
    // Stepping by two keeps the pairing after a bad number. An odd last number is dropped
    // uncounted: "47.5 11.25 47.6" gives one point.
    for (int i = 0; i + 1 < pieces.size(); i += 2) {
        bool latitudeOk = false, longitudeOk = false;
        const float latitude = pieces[i].toFloat(&latitudeOk);
        const float longitude = pieces[i + 1].toFloat(&longitudeOk);
        const bool valid = latitudeOk && longitudeOk && std::isfinite(latitude) && std::isfinite(longitude)
            && std::fabs(latitude) <= 90.0f && std::fabs(longitude) <= 180.0f;
        // Without a height query each pair counts as invalid and the line comes out empty.
        if (!valid || !heights) {
            ++invalid;
            continue;
        }
        // Tested after the validity check, so skipped pairs do not use up the limit.
        if (line.size() >= kMaxPoints) {
            logging::warning(logging::Verbose)
                << "Line data longer than " << kMaxPoints << " points: the rest is dropped";
            break;
        }
        float height = heights->getHeight(latitude, longitude);
        // A point without a usable terrain height stays in the course at height 0.
        if (!std::isfinite(height))
            height = 0.0f;
        line.push_back({ latitude, longitude, height });
    }
    if (invalid > 0)
        logging::warning(logging::Verbose) << "Got invalid lat lon coordinates (" << invalid << " pairs skipped)";
    return line;
}

bool PellnauLineDataHandler::parseAnswer(const QByteArray& bytes, const HeightQuery* heights, Line& out)
{
    if (bytes.size() > kMaxAnswerBytes)
        return false;
    // The text up to its first zero byte.
    const int end = bytes.indexOf('\0');
    QDomDocument document;
    if (!document.setContent(end < 0 ? bytes : bytes.left(end)))
        return false;
    // text() joins the text of all nested elements. The true below means readable XML, not that
    // points were found.
    out = parseLineData(document.documentElement().text(), heights);
    return true;
}

void PellnauLineDataHandler::downloadFinished(bool success, std::string target, std::string url)
{
    (void)target;
    const auto it = m_pending.find(url);
    if (it == m_pending.end())
        return;
    // A copy, because the entry is erased before the id is emitted.
    const std::string localId = it->second.localId;
    QBuffer* buffer = it->second.buffer.get();
    // A failed download leaves the line absent: a later search asks again.
    Line points;
    if (success && parseAnswer(buffer->data(), m_heights, points))
        m_lines[localId] = std::move(points);
    else
        logging::warning(logging::Verbose) << "No line data for '" << localId << "' from " << url;
    // Erased before the signal, so a listener sees the id as no longer pending and may request it
    // again at once.
    m_pending.erase(it);
    Q_EMIT dataAvailable(localId);
}

} // namespace GeoDataImport
