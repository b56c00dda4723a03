/*
 * Fetches one web page of facility states and turns it into a map from object path to state.
 * start() fills the name table, connects the signals and begins the download; the end signal leads
 * through downloadFinished() to applyStatusPage(), which decodes, scrapes and maps names to paths.
 * getState() then only looks up that map and gives a default state before the page is read. A page
 * over the limit, a missing page and a faulty page each reach the failure callback through fail().
 */
#include "terrain/live/dawo/QuarnelFacilityManager.h"

#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "foundation/Environment.h"
#include "foundation/Log.h"
#include "net/HttpDownloader.h"
#include "shapelib/SHPObjectDataPort.h"
#include "terrain/live/dawo/DawoKeys.h"

#include <QFile>
#include <QHash>
#include <QString>
#include <QTextCodec>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <utility>

namespace dawo {

namespace quarnelpage {

const ini_parameters::IniParameter<std::string> facilityStateUrl(
    "FACILITY_STATE_URL", "https://www.quarnel.example/de/quarnel-live/geoeffnete-anlagen/");
const ini_parameters::IniParameter<std::string> facilityStateCodec("FACILITY_STATE_URL_CODEC", "utf-8");
// The validator's range keeps the limit positive and within int, the type in which progress()
// receives its byte counts.
const ini_parameters::IniParameter<int> maximumPageBytes(
    "FS/QUARNEL_MAX_PAGE_BYTES", 4 << 20, ini_parameters::MinMaxValidator(1, INT_MAX));

constexpr const char* kLogPrefix = "Quarnel facility states: ";

// Finds marks in one text. A search remembers where it started and what it
// found, so that a later search for the same mark from a position in
// between answers at once: the scrape, whose searches mostly move forward,
// reads each part of the text a bounded number of times.
class MarkFinder {
public:
    // Holds only a reference: the text must outlive the finder and stay unchanged, or remembered
    // positions become wrong.
    explicit MarkFinder(const QString& text)
        : m_text(text)
    {
    }
    int find(const QString& mark, int from)
    {
        // The memo answers when the new start lies between the old start and the old hit. A search
        // from 10 that hit at 50 also answers 50 for a start at 30, while a start at 60 or at 5
        // searches again. A miss from 10 stays a miss for every later start.
        Memo& memo = m_memo[mark];
        if (memo.valid && from >= memo.from && (memo.at < 0 || from <= memo.at))
            return memo.at;
        const int at = m_text.indexOf(mark, from, Qt::CaseSensitive);
        memo = { true, from, at };
        return at;
    }

private:
    struct Memo {
        bool valid = false;
        int from = 0;
        int at = -1;
    };
    const QString& m_text;
    QHash<QString, Memo> m_memo;
};

struct TableKind {
    const char* tableClass;
    const char* nameClass;
    int kind;
};

// The order is that of the tables on the page. Equal entries are not redundant: each search starts
// behind the previous table, so the second "slopes" entry reads the second table of that class.
const TableKind kTables[] = {
    { "lifts", "liftname", Lift },
    { "slopes", "slopename", Slope },
    { "slopes", "slopename", Slope },
    { "structure", "structurename", Lift },
    { "structure", "structurename", Lift },
    { "structure", "structurename", Lift },
};

// The rows of one table body: each status cell
//   <td class="status"> ... src="SOURCE" ... </td>
// then, from the end of the previous name cell on, the name cell
//   <td class="NAMECLASS">NAME</td>
// (the first occurrence of each mark, as a minimal match finds it).
void scrapeRows(const QString& body, const TableKind& table, StatusPageStates& states)
{
    static const QString status = QStringLiteral("<td class=\"status\">");
    static const QString source = QStringLiteral("src=\"");
    static const QString quote = QStringLiteral("\"");
    static const QString cellEnd = QStringLiteral("</td>");
    const QString nameCell = QStringLiteral("<td class=\"%1\">").arg(QLatin1String(table.nameClass));
    MarkFinder finder(body);
    int row = 0;
    for (;;) {
        const int cell = finder.find(status, row);
        if (cell < 0)
            return;
        // The source is the first one after the status mark, wherever it stands; the search is not
        // limited to the cell.
        const int src = finder.find(source, cell + status.size());
        if (src < 0)
            return;
        const int srcEnd = finder.find(quote, src + source.size());
        // Without a closing quote and a cell end behind it the row is cut off, and the scan of
        // this table stops with the rows read so far.
        if (srcEnd < 0 || finder.find(cellEnd, srcEnd + 1) < 0)
            return;
        // Only the text between the quotes is tested: src="/img/Open.png" gives /img/Open.png,
        // which counts as Open. If a source holds both words, "open" wins because it is tested
        // first.
        const QString image = body.mid(src + source.size(), srcEnd - src - source.size());
        int decided = -1;
        if (image.contains(QLatin1String("open"), Qt::CaseInsensitive))
            decided = Open;
        else if (image.contains(QLatin1String("closed"), Qt::CaseInsensitive))
            decided = Closed;
        // Searched from the start of the row and not from the status cell, so a name cell standing
        // before its status cell is found too.
        const int name = finder.find(nameCell, row);
        const int nameEnd = name < 0 ? -1 : finder.find(cellEnd, name + nameCell.size());
        if (nameEnd < 0) {
            // A decided status whose name cell is missing or unclosed is kept under the empty
            // name, and the scan of this table ends.
            if (decided >= 0)
                states[std::string()] = FacilityState(decided, table.kind);
            return;
        }
        if (decided >= 0) {
            const QByteArray text = body.mid(name + nameCell.size(), nameEnd - name - nameCell.size()).toLatin1();
            // A later row of the same name overwrites the earlier one, also across tables, since
            // all of them fill the same map.
            states[std::string(text.constData(), std::size_t(text.size()))] = FacilityState(decided, table.kind);
        }
        // The next row starts behind this name cell, so each pass moves forward and the loop ends.
        row = nameEnd + cellEnd.size();
    }
}

// The page's bytes as text in the named codec; false with the reason in
// error when the codec is unknown or the bytes are not written in it.
bool decode(const QByteArray& bytes, const std::string& codecName, QString& text, std::string* error)
{
    auto refuse = [&](const std::string& reason) {
        if (error)
            *error = reason;
        return false;
    };
    QTextCodec* codec = QTextCodec::codecForName(QByteArray::fromStdString(codecName));
    if (!codec)
        return refuse("the codec '" + codecName + "' is unknown");
    QTextCodec::ConverterState state;
    text = codec->toUnicode(bytes.constData(), bytes.size(), &state);
    // invalidChars counts bytes the codec could not read; remainingChars is above zero when the
    // data ends in the middle of a multi-byte character.
    if (state.invalidChars > 0 || state.remainingChars > 0)
        return refuse("the page is not written in " + codecName);
    return true;
}

} // namespace quarnelpage

StatusPageStates parseStatusText(const QString& text)
{
    static const QString tableEnd = QStringLiteral("</table>");
    static const QString close = QStringLiteral(">");
    StatusPageStates states;
    quarnelpage::MarkFinder finder(text);
    int position = 0;
    for (const quarnelpage::TableKind& table : quarnelpage::kTables) {
        const QString open = QStringLiteral("<table class=\"%1\"").arg(QLatin1String(table.tableClass));
        const int start = finder.find(open, position);
        const int bodyStart = start < 0 ? -1 : finder.find(close, start + open.size());
        const int bodyEnd = bodyStart < 0 ? -1 : finder.find(tableEnd, bodyStart + 1);
        // Covers a missing table as well as one whose opening tag or end is missing. The tables
        // after it are not tried, but the states read before it are kept.
        if (bodyEnd < 0)
            break;
        position = bodyEnd + tableEnd.size();
        quarnelpage::scrapeRows(text.mid(bodyStart + 1, bodyEnd - bodyStart - 1), table, states);
    }
    return states;
}

std::string statusPageFault(const QString& text)
{
    if (text.indexOf(QLatin1String("<table class=\"lifts\"")) < 0)
        return "the page holds no table of lifts";
    // A page that opens its document closes it: one that does not is cut.
    if (text.indexOf(QLatin1String("<html"), 0, Qt::CaseInsensitive) >= 0
        && text.indexOf(QLatin1String("</html>"), 0, Qt::CaseInsensitive) < 0)
        return "the page ends before its end";
    return std::string();
}

StatusPageStates parseStatusPage(const std::string& fileName, std::string* error, std::string* fault)
{
    auto refuse = [&](const std::string& reason) {
        if (error)
            *error = reason;
        return StatusPageStates();
    };
    QFile file(QString::fromStdString(fileName));
    if (!file.open(QIODevice::ReadOnly))
        return StatusPageStates();
    const qint64 limit = quarnelpage::maximumPageBytes.get();
    if (file.size() > limit)
        return refuse("the page is larger than " + std::to_string(limit) + " bytes");
    // Asks for one byte more than allowed, so that a file that yields more than size() reported is
    // still noticed. The sum is made in qint64 and cannot overflow at the largest limit.
    const QByteArray bytes = file.read(limit + 1);
    if (bytes.size() > limit)
        return refuse("the page is larger than " + std::to_string(limit) + " bytes");
    QString text;
    if (!quarnelpage::decode(bytes, quarnelpage::facilityStateCodec.get(), text, error))
        return StatusPageStates();
    if (fault)
        *fault = statusPageFault(text);
    return parseStatusText(text);
}

StatusPageStates decodeStatusPage(const QByteArray& bytes, const std::string& codecName, std::string* error)
{
    QString text;
    if (!quarnelpage::decode(bytes, codecName, text, error))
        return StatusPageStates();
    return parseStatusText(text);
}

// The limit for the running transfer is read once here, while parseStatusPage() reads the setting
// anew for the stored file.
QuarnelFacilityManager::QuarnelFacilityManager()
    : m_downloader(std::make_unique<HttpDownloaderQt>())
    , m_maximumPageBytes(quarnelpage::maximumPageBytes.get())
{
    // Zero or less leaves the downloader's own limit in force.
    if (const int timeout = keys::quarnelTimeoutMs.get(); timeout > 0)
        m_downloader->setTransferTimeout(timeout);
}

void QuarnelFacilityManager::fail(ServiceFailure kind)
{
    if (!m_failed)
        return;
    FacilityFailure failure;
    failure.kind = kind;
    failure.url = m_url;
    if (kind == ServiceFailure::TimedOut)
        failure.timeoutSeconds = wholeSeconds(m_downloader->transferTimeout());
    m_failed(failure);
}

QuarnelFacilityManager::~QuarnelFacilityManager()
{
    // The downloader is destroyed only after this body, so the signals are cut first and cannot
    // call into an object that is being taken apart.
    m_downloader->finishedSignal.disconnect(this, &QuarnelFacilityManager::downloadFinished);
    m_downloader->progressSignal.disconnect(this, &QuarnelFacilityManager::progress);
}

HttpDownloader& QuarnelFacilityManager::downloader()
{
    return *m_downloader;
}

void QuarnelFacilityManager::start()
{
    const INIFile& ini = INIFile::instance();
    const std::vector<std::string> paths = ini.getList(keys::facilityItemPath);
    const std::vector<std::string> names = ini.getList(keys::facilityHtmlName);
    const std::size_t n = std::min(paths.size(), names.size());
    for (std::size_t i = 0; i < n; ++i) {
        std::string name = names[i];
        // Needs at least one character between the quotes: "Lift A" in quotes becomes Lift A,
        // while a bare pair of quotes stays as it is.
        if (name.size() > 2 && name.front() == '"' && name.back() == '"')
            name = name.substr(1, name.size() - 2);
        m_names.emplace(name, paths[i]); // the first entry of a name stays
    }
    // Connected before the download begins, so that no signal of it is missed.
    m_downloader->finishedSignal.connect(this, &QuarnelFacilityManager::downloadFinished);
    m_downloader->progressSignal.connect(this, &QuarnelFacilityManager::progress);
    std::error_code ec;
    const std::filesystem::path folder(getAppDataDirectory());
    std::filesystem::create_directories(folder, ec);
    m_url = quarnelpage::facilityStateUrl.get();
    m_quiet.start();
    m_downloader->download(m_url, (folder / "status.html").string());
}

void QuarnelFacilityManager::progress(int received, int total)
{
    m_quiet.start();
    // Bodies past the limit are broken off as soon as they show it; the
    // downloader reports the end with false.
    if (m_tooLarge || (received <= m_maximumPageBytes && total <= m_maximumPageBytes))
        return;
    // Set once, so that further progress calls do not queue a second abort, and read by
    // downloadFinished() to tell this end from a lost connection.
    m_tooLarge = true;
    HttpDownloaderQt* downloader = m_downloader.get();
    // The abort waits for the event loop instead of running inside the downloader's own signal.
    // With the downloader as context object, Qt drops the call if the downloader is destroyed
    // first.
    QTimer::singleShot(0, downloader, [downloader] { downloader->abort(); });
}

void QuarnelFacilityManager::downloadFinished(bool success, std::string localFile, std::string)
{
    // Tested before success, because the abort ends as an ordinary failed download and would
    // otherwise be reported as Unreachable.
    if (m_tooLarge) {
        logging::error() << quarnelpage::kLogPrefix << "the status page is larger than " << m_maximumPageBytes
                         << " bytes and was refused; the states stay unknown";
        m_finished = true;
        fail(ServiceFailure::BadAnswer);
        return;
    }
    applyStatusPage(success, localFile);
}

void QuarnelFacilityManager::applyStatusPage(bool success, const std::string& fileName)
{
    m_finished = true;
    if (!success) {
        // The downloader's watchdog and the quiet clock restart on the same
        // bytes, a moment apart: a failure within that moment of the limit
        // is the time-out.
        const bool late = m_quiet.isValid() && m_quiet.elapsed() + 250 >= m_downloader->transferTimeout();
        logging::error() << quarnelpage::kLogPrefix << "the status page did not arrive"
                         << (late ? " within the time limit" : "") << "; the states stay unknown";
        fail(late ? ServiceFailure::TimedOut : ServiceFailure::Unreachable);
        return;
    }
    std::string error;
    std::string fault;
    const StatusPageStates page = parseStatusPage(fileName, &error, &fault);
    // Reached only after a successful download: a failed one leaves earlier states in place, while
    // a page refused for its size or codec empties them.
    m_states.clear();
    if (!error.empty()) {
        logging::error() << quarnelpage::kLogPrefix << error << "; the states stay unknown";
        fail(ServiceFailure::BadAnswer);
        return;
    }
    if (!fault.empty()) {
        // What the page holds before the fault still counts.
        logging::error() << quarnelpage::kLogPrefix << fault << "; only its states before that are read";
        // No return here: a faulty page is reported as a failure and still goes on to the mapping
        // and the arrival call.
        fail(ServiceFailure::BadAnswer);
    }
    for (const auto& [name, state] : page) {
        auto entry = m_names.find(name);
        // The name is first compared byte for byte in Latin-1, then in UTF-8: "ü" is the single
        // byte FC in the first form and C3 BC in the second.
        if (entry == m_names.end()) {
            // A scene file written in UTF-8 names the facility in UTF-8.
            const QByteArray utf8 = QString::fromLatin1(name.data(), int(name.size())).toUtf8();
            entry = m_names.find(std::string(utf8.constData(), std::size_t(utf8.size())));
        }
        if (entry == m_names.end())
            continue;
        // Split at every ";": empty parts are paths too.
        const QString paths = QString::fromStdString(entry->second);
        // An entry "/Lifts/A;/Lifts/B" gives both objects the same state. If two names share a
        // path, the name that sorts later decides.
        for (const QString& path : paths.split(QLatin1Char(';')))
            m_states[path.toStdWString()] = state;
    }
    // Called even when no name matched, so the receiver must cope with an empty state map.
    if (m_arrival)
        m_arrival();
}

FacilityState QuarnelFacilityManager::getState(shp::SHPObjectDataPort* port)
{
    if (!port || m_states.empty())
        return FacilityState();
    // The key must equal the object's path exactly; an object the settings do not name gets the
    // default state, as before the page arrives.
    const auto found = m_states.find(port->getPath());
    return found == m_states.end() ? FacilityState() : found->second;
}

} // namespace dawo
