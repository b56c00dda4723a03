/*
 * Asks the planner service for the routing table and puts an answer that parses in place of the
 * table in use. requestRoutingTable builds the address and starts the download; its outcome comes
 * back through the constructor's callback to answered, which tells listeners by signals.
 * setupTransitIdMapping loads the mapping into m_ids, the first updater to run on an answer's
 * transits, and registers a file-update job. That job reloads the mapping and requests the table
 * again, because the mapping is applied while an answer is parsed.
 */
#include "terrain/live/rtg/RoutingTableRequest.h"

#include "config/LanguageManager.h"
#include "config/NetworkSettings.h"
#include "foundation/Environment.h"
#include "foundation/Log.h"
#include "terrain/base/ServiceFailureText.h"
#include "terrain/live/rtg/RoutingTable.h"
#include "terrain/live/rtg/RoutingTableParserQt.h"
#include "terrain/live/rtg/RtgKeys.h"

#include <QDir>

#include <exception>
#include <utility>

namespace rtg {

RoutingTableRequest::RoutingTableRequest(shp::SHPListView* view, QObject* parent)
    : QObject(parent)
    , m_view(view)
    , m_download("RoutingTableRequest", kMaxRoutingTableBytes,
          [this](LatestAnswerDownload::Outcome outcome, const QByteArray& body, const std::string& url) {
              answered(outcome, body, url);
          })
{
    readRouteSpeeds();
}

RoutingTableRequest::~RoutingTableRequest()
{
    if (m_job)
        FileUpdateJobRegistry::instance()->removeJob(m_job);
}

QUrl RoutingTableRequest::requestUrl()
{
    std::string base;
    // A setting that cannot be read counts as no address, so callers have just the empty URL to
    // test for.
    try {
        base = keys::rtgBaseUrl.get();
    } catch (const std::exception& e) {
        logging::warning(logging::Verbose) << e.what();
        return QUrl();
    }
    if (base.empty())
        return QUrl();
    QUrl url(QString::fromStdString(base));
    if (!url.isValid())
        return QUrl();
    const LanguageManagement::LanguageManager& languages = LanguageManagement::LanguageManager::instance();
    const std::string code = languages.serviceCode();
    // Appended to the configured query.
    url = LatestAnswerDownload::withQueryItems(url,
        { { QStringLiteral("idLanguage"), QString::fromStdString(code) },
            { QStringLiteral("idSkitourPlannerMaster"), QStringLiteral("10") } });
    return url;
}

bool RoutingTableRequest::requestRoutingTable()
{
    const QUrl url = requestUrl();
    if (url.isEmpty()) {
        logging::warning(logging::Verbose) << "RoutingTableRequest: RTG/BASE_URL names no address; no routing table requested";
        return false;
    }
    m_download.start(url);
    return true;
}

void RoutingTableRequest::answered(LatestAnswerDownload::Outcome outcome, const QByteArray& bytes, const std::string& url)
{
    const std::string where = LatestAnswerDownload::loggable(url);
    if (outcome != LatestAnswerDownload::Outcome::Received) {
        m_failureText = m_download.failure(outcome, url, "the routing table in use stays");
        Q_EMIT routingTableFailed();
        return;
    }
    // The ids go first: they tie a lift to the layer tree, where the length is then looked up.
    // Both updaters outlive the parser, which holds plain pointers to them.
    TransitLengthUpdater lengths(m_view);
    RoutingTableParserQt parser({ &m_ids, &lengths });
    std::unique_ptr<RoutingTable> table;
    if (!parser.parse(bytes, table)) {
        logging::warning(logging::Normal) << "RoutingTableRequest: the answer of " << where
                             << " is no routing table; the routing table in use stays";
        m_failureText = serviceFailureText(ServiceFailure::BadAnswer, url);
        Q_EMIT routingTableFailed();
        return;
    }
    m_failureText.clear();
    // Listeners drop their routes while the old table still exists. After the swap m_table is
    // already the new table when reset deletes the old one, and routingTableChanged comes last, so
    // its listeners read the new table.
    Q_EMIT routingTableAboutToChange();
    std::swap(m_table, table);
    table.reset();
    Q_EMIT routingTableChanged();
}

std::string RoutingTableRequest::persistentPath(const std::string& name)
{
    std::string folder = networkDatasetPersistentsKey.defaultValue();
    try {
        folder = networkDatasetPersistentsKey.get();
    } catch (const std::exception& e) {
        logging::warning(logging::Verbose) << e.what();
    }
    return joinPath(getBaseRelativePath(folder), name);
}

void RoutingTableRequest::setupTransitIdMapping()
{
    std::string name;
    try {
        name = keys::rtgTransitIdMappingFile.get();
    } catch (const std::exception& e) {
        logging::warning(logging::Verbose) << e.what();
    }
    if (name.empty()) {
        // A scene without the route planner names none: not a fault.
        logging::message() << "RoutingTableRequest: no transit-id mapping file (RTG/TRANSIT_ID_MAPPING_FILE)";
        return;
    }
    // An absolute file is read this once; no job is registered for it.
    if (!QDir::isRelativePath(QString::fromStdString(name))) {
        m_ids.load(name);
        return;
    }
    m_ids.load(persistentPath(name));
    if (m_job)
        FileUpdateJobRegistry::instance()->removeJob(m_job);
    m_job = nullptr;
    // The job stays owned here until the registry has accepted it; a refused job is deleted on
    // return and m_job stays null.
    auto job = std::make_unique<TransitIDUpdaterInitJob>(this, name);
    if (FileUpdateJobRegistry::instance()->addJob(job.get()))
        m_job = job.release();
    else
        logging::warning(logging::Normal) << "RoutingTableRequest: the mapping file " << name
                             << " is not read again when it is replaced";
}

TransitIDUpdaterInitJob::TransitIDUpdaterInitJob(RoutingTableRequest* request, std::string name)
    : FileUpdateJob(0)
    , m_request(request)
    , m_name(std::move(name))
{
}

void TransitIDUpdaterInitJob::execute(const std::string&)
{
    // The guarded pointer is null once the request has been destroyed; the job then does nothing.
    if (!m_request)
        return;
    // The name as configured: it may lie in a sub-folder.
    if (m_request->transitIdUpdater().load(RoutingTableRequest::persistentPath(m_name)))
        m_request->requestRoutingTable();
}

std::set<std::string> TransitIDUpdaterInitJob::fileNames() const
{
    // The registry is given the leaf name, while m_name keeps any sub-folder for execute.
    return { FileUpdateJobRegistry::leafName(m_name) };
}

} // namespace rtg
