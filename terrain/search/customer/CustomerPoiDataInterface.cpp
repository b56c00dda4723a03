// The service side of the customer's points of interest: the request
// queue, the answers of the languages, chooser lists and tables of
// contents, the on-demand batches of records and the searches. Records to
// objects, table-of-contents entries, the record cache and the hover images
// are in CustomerPoiObjects.cpp.
#include "terrain/search/customer/CustomerPoiDataInterface.h"

#include "config/INIFile.h"
#include "config/LanguageManager.h"
#include "foundation/Environment.h"
#include "foundation/FolderRegistry.h"
#include "foundation/Log.h"
#include "net/HttpDownloader.h"
#include "shapelib/SHPObject.h"
#include "terrain/base/ServiceFailureText.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/search/customer/CustomerKeys.h"
#include "terrain/search/customer/SHPCustomerFile.h"
#include "terrain/widget/AbstractTerrainEngineWidget.h"

#include <QBuffer>
#include <QDir>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <ogr_core.h>

#include <algorithm>
#include <ogr_feature.h>


namespace {

CustomerPoiDataInterface* g_customerInstance = nullptr;
// A function-local static is built on first use, so a source can be set before any instance exists
// and whatever the order of static initialisation.
CustomerPoiDataInterface::DiskCacheSource& customerCacheSource()
{
    static CustomerPoiDataInterface::DiskCacheSource source;
    return source;
}

// At most this many languages are taken from an answer: each one costs
// seven requests.
constexpr int kMaxCustomerLanguages = 32;
// More pending ids than this send a batch at once.
constexpr int kCustomerBatchThreshold = 50;
constexpr int kCustomerInfoIntervalMs = 100;

// An answer buffer that refuses to grow beyond its limit: the download
// then fails instead of filling the memory.
class BoundedAnswerBuffer : public QBuffer {
public:
    explicit BoundedAnswerBuffer(qint64 limit)
        : m_limit(limit)
    {
    }

protected:
    qint64 writeData(const char* data, qint64 length) override
    {
        // The check comes before the write, so a block that would cross the limit is refused
        // whole. An answer of exactly m_limit bytes still fits.
        if (pos() + length > m_limit) {
            setErrorString(QStringLiteral("answer larger than %1 bytes").arg(m_limit));
            return -1;
        }
        return QBuffer::writeData(data, length);
    }

private:
    qint64 m_limit;
};

// The texts include "command=" so that no entry is contained in another. Without it,
// get_sub_category_list would also be found in a get_hotel_sub_category_list request.
struct CustomerCommand {
    const char* text;
    CustomerPoiDataInterface::RequestKind kind;
};

// Tested in this order; the first contained text decides.
const CustomerCommand kCustomerCommands[] = {
    { "command=get_locations", CustomerPoiDataInterface::Search },
    { "command=get_toc", CustomerPoiDataInterface::Toc },
    { "command=get_category_list", CustomerPoiDataInterface::CategoryList },
    { "command=get_sub_category_list", CustomerPoiDataInterface::SubCategoryList },
    { "command=get_hotel_sub_category_list", CustomerPoiDataInterface::HotelSubCategoryList },
    { "command=get_tour_sub_category_list", CustomerPoiDataInterface::TourSubCategoryList },
    { "command=get_classification_list", CustomerPoiDataInterface::ClassificationList },
    { "command=get_city_list", CustomerPoiDataInterface::CityList },
    { "command=get_languages", CustomerPoiDataInterface::Languages },
    { "command=get_info", CustomerPoiDataInterface::Info },
};

// The chooser each list request fills, in the order they are queued.
const std::pair<const char*, const char*> kCustomerChooserLists[] = {
    { "get_category_list", "category" },
    { "get_sub_category_list", "sub_category" },
    { "get_hotel_sub_category_list", "hotel_sub_category" },
    { "get_tour_sub_category_list", "tour_sub_category" },
    { "get_classification_list", "classification" },
    { "get_city_list", "city" },
};

// Gives the names that kCustomerChooserLists pairs with the commands, and null for a kind without
// a chooser. A new list needs an entry in both tables, a case here and a case in requestFinished,
// or its answer is dropped.
const char* chooserOfKind(CustomerPoiDataInterface::RequestKind kind)
{
    switch (kind) {
    case CustomerPoiDataInterface::CategoryList:
        return "category";
    case CustomerPoiDataInterface::SubCategoryList:
        return "sub_category";
    case CustomerPoiDataInterface::HotelSubCategoryList:
        return "hotel_sub_category";
    case CustomerPoiDataInterface::TourSubCategoryList:
        return "tour_sub_category";
    case CustomerPoiDataInterface::ClassificationList:
        return "classification";
    case CustomerPoiDataInterface::CityList:
        return "city";
    default:
        return nullptr;
    }
}

// What a log line may say about a request: its command, never the URL
// (which carries the service key).
std::string commandOf(const QByteArray& url)
{
    const int at = url.indexOf("command=");
    if (at < 0)
        return "(no command)";
    // The 8 is the length of "command=". For "command=get_info&ids=5", at is 0 and end is 16, so
    // mid(8, 8) gives "get_info"; without a following "&", the length -1 takes the rest.
    const int end = url.indexOf('&', at);
    return url.mid(at + 8, end < 0 ? -1 : end - at - 8).toStdString();
}

QByteArray currentLanguageCode()
{
    LanguageManagement::LanguageManager& manager = LanguageManagement::LanguageManager::instance();
    return QByteArray::fromStdString(manager.serviceCode());
}

// Accepts 1 to 16 ASCII letters, digits, "_" or "-", such as "pt-BR". Such characters are not
// percent-encoded in a query, which requestLanguage relies on when it looks for the code in the
// encoded URL.
bool plainLanguageCode(const QString& code)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]{1,16}$"));
    return plain.match(code).hasMatch();
}

} // namespace

CustomerPoiDataInterface* CustomerPoiDataInterface::createInstance(
    shp::SHPShapefileRenderer* renderer, AbstractTerrainEngineWidget* engine)
{
    // Only the first call uses its arguments; later calls return the existing object whatever they
    // pass, until destroyInstance has run.
    if (!g_customerInstance)
        g_customerInstance = new CustomerPoiDataInterface(renderer, engine);
    return g_customerInstance;
}

CustomerPoiDataInterface* CustomerPoiDataInterface::getInstance()
{
    return g_customerInstance;
}

void CustomerPoiDataInterface::destroyInstance()
{
    delete g_customerInstance;
    // Reset so that getInstance returns null afterwards and createInstance can build a new object.
    g_customerInstance = nullptr;
}

void CustomerPoiDataInterface::setDiskCacheSource(DiskCacheSource source)
{
    customerCacheSource() = std::move(source);
}

voskletNet::DiskCache* CustomerPoiDataInterface::diskCache()
{
    // The source is asked on each call and no pointer is kept here; the result is null as long as
    // no source was set.
    return customerCacheSource() ? customerCacheSource()() : nullptr;
}

CustomerPoiDataInterface::CustomerPoiDataInterface(
    shp::SHPShapefileRenderer* renderer, AbstractTerrainEngineWidget* engine)
    : QObject(nullptr)
    , m_engine(engine)
{
    // Qt needs these types registered by name to carry them as signal arguments through queued
    // connections.
    qRegisterMetaType<shptoc::TocFile>("shptoc::TocFile");
    qRegisterMetaType<shp::SHPObject*>("shp::SHPObject*");
    // The customer image folder: hover images resolve there.
    // (made with the first hover image)
    m_imageFolder = getAppDataDirectory() + "/" + customerpoi::imageDirKey.get();
    FolderRegistry::addFolder(FolderRegistry::Images, m_imageFolder);

    m_pointLayer = std::make_unique<customerpoi::SHPCustomerFile>(renderer);
    m_pointLayer->setGeometryType(wkbPoint25D);
    m_lineLayer = std::make_unique<customerpoi::SHPCustomerFile>(renderer);
    m_lineLayer->setGeometryType(wkbMultiLineString);

    // The timer is a member, so the parent is not there to delete it: it is destroyed before the
    // QObject base and takes itself off the child list. The parent makes it follow this object to
    // another thread.
    m_infoTimer.setParent(this);
    connect(&m_infoTimer, &QTimer::timeout, this, &CustomerPoiDataInterface::loadInfos);
    // Objects may come from the cache before the service named its languages.
    createShapeTemplates();
}

CustomerPoiDataInterface::~CustomerPoiDataInterface()
{
    m_infoTimer.stop();
    // The downloaders go first: no answer reaches a half-destroyed client.
    delete m_requestDownloader;
    delete m_hoverDownloader;
    m_answer.reset();
    m_pointLayer.reset();
    m_lineLayer.reset();
    // OGR counts the references to a definition, so Release gives up only this object's share. The
    // layers are gone by then.
    if (m_pointDefinition)
        m_pointDefinition->Release();
    if (m_lineDefinition)
        m_lineDefinition->Release();
}

CustomerPoiDataInterface::RequestKind CustomerPoiDataInterface::requestKind(const QByteArray& url)
{
    // Kinds are recovered from the URL alone, because the queue and the downloader's finished
    // signal carry nothing else about a request.
    for (const CustomerCommand& command : kCustomerCommands) {
        if (url.contains(command.text))
            return command.kind;
    }
    // The empty test matters: every URL contains the empty string, so an empty setting would turn
    // each unmatched request into a hover image.
    const std::string hover = customerpoi::hoverImageUrlKey.get();
    if (!hover.empty() && url.contains(QByteArray::fromStdString(hover)))
        return HoverImage;
    return Unknown;
}

// Finds the language again from the URL of a finished request. The result is empty when the URL
// names a language the service did not list.
QByteArray CustomerPoiDataInterface::requestLanguage(const QByteArray& url) const
{
    for (const QByteArray& code : m_languages) {
        if (url.contains("lang=" + code))
            return code;
    }
    return QByteArray();
}

// An empty languageCode stands for the current user interface language, and a null command leaves
// the command out. The query starts from the configured URL, so parameters already written there
// are kept.
QByteArray CustomerPoiDataInterface::createBaseUrl(const QByteArray& languageCode, const char* command) const
{
    QUrl url(QString::fromStdString(customerpoi::infoUrlKey.get()));
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("lang"),
        QString::fromLatin1(languageCode.isEmpty() ? currentLanguageCode() : languageCode));
    query.addQueryItem(QStringLiteral("world"), QString::fromStdString(customerpoi::worldIdKey.get()));
    query.addQueryItem(QStringLiteral("3dtq"), QString::fromStdString(customerpoi::serverKeyKey.get()));
    if (command)
        query.addQueryItem(QStringLiteral("command"), QString::fromLatin1(command));
    url.setQuery(query);
    return url.toEncoded();
}

// Starts a chain: the get_languages answer fills m_languages and queues the chooser lists, and the
// last of those answers leads to the initialized signal. Table-of-contents requests go out per
// language, so they need this answer first.
void CustomerPoiDataInterface::initialize()
{
    m_languages.clear();
    enqueueRequest(createBaseUrl(QByteArray(), "get_languages"));
}

// Requests go out in the order they were queued, one at a time. Without a service key the URL is
// dropped rather than kept for later, so no finished signal follows for it.
void CustomerPoiDataInterface::enqueueRequest(const QByteArray& url)
{
    if (customerpoi::serverKeyKey.get().empty()) {
        // A deployment sets the key; without it the service is not asked
        // (said once where the scene names the service).
        if (!m_keyMissingLogged && INIFile::instance().hasKey(customerpoi::infoUrlKey.key()))
            logging::warning(logging::Normal)
                << "customer service: CUSTOMER/SERVER_KEY is not set, requests are not sent";
        m_keyMissingLogged = true;
        return;
    }
    m_queue.append(url);
    sendNextRequest();
}

void CustomerPoiDataInterface::sendNextRequest()
{
    // m_answer doubles as the busy flag: it exists exactly while a request is under way, and
    // requestFinished empties it before the next one may start.
    if (m_queue.isEmpty() || m_answer)
        return;
    m_answer = std::make_unique<BoundedAnswerBuffer>(qint64(customerpoi::maxAnswerBytesKey.get()));
    // The URL leaves the queue when it is sent, so checkInitialized and checkTocFilled see only
    // requests that are still waiting.
    const QByteArray url = m_queue.takeFirst();
    m_sent.start();
    requestDownloader().downloadToDevice(url.toStdString(), m_answer.get());
}

HttpDownloaderNAM& CustomerPoiDataInterface::requestDownloader()
{
    if (!m_requestDownloader) {
        m_requestDownloader = new HttpDownloaderNAM(this);
        m_requestDownloader->finishedSignal.connect(this, &CustomerPoiDataInterface::requestFinished);
    }
    return *m_requestDownloader;
}

// Hover images have a downloader of their own, so they neither wait for the request queue nor
// touch m_answer.
HttpDownloaderNAM& CustomerPoiDataInterface::hoverDownloader()
{
    if (!m_hoverDownloader) {
        m_hoverDownloader = new HttpDownloaderNAM(this);
        m_hoverDownloader->finishedSignal.connect(this, &CustomerPoiDataInterface::hoverImageFinished);
        m_hoverDownloader->setConditional(true);
    }
    return *m_hoverDownloader;
}

// Handles the end of every queued request in a fixed order: release the busy flag, record or parse
// the result, emit the signals, send the next. One failed request therefore does not hold up those
// behind it.
void CustomerPoiDataInterface::requestFinished(bool success, std::string, std::string urlText)
{
    const QByteArray url = QByteArray::fromStdString(urlText);
    const RequestKind kind = requestKind(url);
    // Taking the buffer out of m_answer first lets the handlers below send a request themselves,
    // as processLanguages does through enqueueRequest, while this answer is still being read from
    // the local pointer.
    std::unique_ptr<QBuffer> answer = std::move(m_answer);
    // The outcome of the previous search is overwritten before anything else, so a slot on
    // searchFinished reads the state of this search.
    if (kind == Search) {
        m_lastSearchFailed = !success;
        m_lastSearchFailureText.clear();
    }
    if (!success) {
        // Times are in milliseconds. With a time-out of 30000, a failure after 29800 counts as
        // late, since 29800 + 250 reaches 30000, while one after 29000 counts as a plain failure.
        const int timeout = requestDownloader().transferTimeout();
        // The downloader gives up after the time-out without data; so long
        // since the request went out (give or take the clocks' moment
        // apart), it was that.
        const bool late = m_sent.isValid() && m_sent.elapsed() + 250 >= timeout;
        logging::warning(kind == Search ? logging::Normal : logging::Verbose)
            << "customer service: request " << commandOf(url) << (late ? " timed out" : " failed");
        // The text takes whole seconds, so a time-out below 1000 ms, which divides to 0, is given
        // as 1.
        if (kind == Search)
            m_lastSearchFailureText = serviceFailureText(
                late ? ServiceFailure::TimedOut : ServiceFailure::Unreachable, urlText, std::max(1, timeout / 1000));
    } else if (answer) {
        answer->close();
        // Reopening puts the read position back at the first byte; after the download it stood at
        // the end of the data.
        answer->open(QIODevice::ReadOnly);
        switch (kind) {
        case Search:
            // A transfer that succeeded but whose content cannot be used still counts as a failed
            // search, with its own text.
            if (!processSearchResult(*answer)) {
                m_lastSearchFailed = true;
                m_lastSearchFailureText = serviceFailureText(ServiceFailure::BadAnswer, urlText);
            }
            break;
        case Toc:
            processToc(*answer, requestLanguage(url));
            break;
        case CategoryList:
        case SubCategoryList:
        case HotelSubCategoryList:
        case TourSubCategoryList:
        case ClassificationList:
        case CityList:
            processChooserList(QString::fromLatin1(chooserOfKind(kind)), requestLanguage(url), *answer);
            break;
        case Languages:
            processLanguages(*answer);
            break;
        case Info:
            processInfos(*answer);
            break;
        default:
            break;
        }
    }
    answer.reset();
    // This second switch runs after failures too: a search always reports its end, and a lost list
    // or table of contents cannot keep initialized or tocFilled from being emitted.
    switch (kind) {
    case Search:
        Q_EMIT searchFinished();
        break;
    case Toc:
        checkTocFilled();
        break;
    case CategoryList:
    case SubCategoryList:
    case ClassificationList:
    case CityList:
        checkInitialized();
        break;
    default:
        break;
    }
    // Does nothing when a handler or a slot has already sent the next request, because m_answer is
    // then set again.
    sendNextRequest();
}

// Keeps the service's order, since chooserEntries falls back to the first language. Duplicates are
// skipped because each entry would repeat all its requests.
void CustomerPoiDataInterface::processLanguages(QIODevice& answer)
{
    for (const customerpoi::CustomerPoiRecord& record : customerpoi::parseAnswer(answer)) {
        const QString code = record.value(QStringLiteral("Language"));
        if (!plainLanguageCode(code)) {
            logging::warning(logging::Verbose)
                << "customer service: a language record without a plain code was skipped";
            continue;
        }
        const QByteArray latin = code.toLatin1();
        if (m_languages.contains(latin))
            continue;
        if (m_languages.size() >= kMaxCustomerLanguages) {
            logging::warning(logging::Verbose)
                << "customer service: more than " << kMaxCustomerLanguages << " languages, the rest are skipped";
            break;
        }
        m_languages.append(latin);
    }
    requestChooserLists();
    // The constructor made the templates before any language was known, so they are made again
    // with the list just read.
    createShapeTemplates();
}

// The three rating choosers are the same for every language and are filled here without a request.
// The other six are asked for, so two languages queue twelve requests.
void CustomerPoiDataInterface::requestChooserLists()
{
    for (const QByteArray& code : m_languages) {
        std::map<QString, std::map<int, QString>>& lists = m_choosers[code];
        const std::map<int, QString> ratings { { 1, QStringLiteral("1") }, { 2, QStringLiteral("2") },
            { 3, QStringLiteral("3") } };
        lists[QStringLiteral("difficulty")] = ratings;
        lists[QStringLiteral("experience")] = ratings;
        lists[QStringLiteral("landscape")] = ratings;
        for (const auto& list : kCustomerChooserLists)
            enqueueRequest(createBaseUrl(code, list.first));
    }
}

void CustomerPoiDataInterface::processChooserList(
    const QString& chooser, const QByteArray& languageCode, QIODevice& answer)
{
    std::map<int, QString> entries;
    for (const customerpoi::CustomerPoiRecord& record : customerpoi::parseAnswer(answer)) {
        qint32 id = 0;
        customerpoi::poiId(record.value(QStringLiteral("Id")), id);
        // When an Id occurs twice, the later name wins.
        entries[id] = record.value(QStringLiteral("Name"));
    }
    // The finished map replaces the old list as a whole, so entries the service no longer names
    // disappear.
    m_choosers[languageCode][chooser] = std::move(entries);
}

// Returns a copy, empty when the language or the chooser is unknown or its answer has not arrived
// yet. Lookups use find, so asking for a missing list does not create one.
std::map<int, QString> CustomerPoiDataInterface::chooserEntries(
    const QString& chooser, const QByteArray& languageCode) const
{
    QByteArray code = languageCode.isEmpty() ? currentLanguageCode() : languageCode;
    // A program without a user interface language (a scene that names
    // none) shows the service's first language rather than empty lists.
    const LanguageManagement::LanguageManager& manager = LanguageManagement::LanguageManager::instance();
    // The fallback applies only if the caller named no language, the interface has none and no
    // lists are held under the current code. A language asked for by name is never replaced by
    // another.
    if (languageCode.isEmpty() && manager.codeOf(manager.currentLanguage()).empty() && !m_languages.isEmpty()
        && m_choosers.find(code) == m_choosers.end())
        code = m_languages.front();
    const auto language = m_choosers.find(code);
    if (language == m_choosers.end())
        return {};
    const auto list = language->second.find(chooser);
    return list == language->second.end() ? std::map<int, QString>() : list->second;
}

// The hotel and tour lists need no case here: requestChooserLists queues them before the
// classification and city lists of the same language, so one of those two is still waiting
// whenever they are. Moving the city list from the end of kCustomerChooserLists would break this.
void CustomerPoiDataInterface::checkInitialized()
{
    for (const QByteArray& url : m_queue) {
        switch (requestKind(url)) {
        case CategoryList:
        case SubCategoryList:
        case ClassificationList:
        case CityList:
            return;
        default:
            break;
        }
    }
    Q_EMIT initialized();
}

void CustomerPoiDataInterface::loadToc(shptoc::TocFile toc)
{
    // An empty name is replaced by the PROJ definition of WGS84 longitude and latitude.
    if (toc.name.empty())
        toc.name = "+proj=longlat +ellps=WGS84 +datum=WGS84 +no_defs";
    // Stored before the requests go out, because checkTocFilled emits m_toc once they have ended.
    // With no language known yet, nothing is requested.
    m_toc = std::move(toc);
    for (const QByteArray& code : m_languages)
        enqueueRequest(createBaseUrl(code, "get_toc"));
}

void CustomerPoiDataInterface::checkTocFilled()
{
    // One request per language was queued, so with three languages the first two answers find
    // another one waiting and the third emits the signal.
    for (const QByteArray& url : m_queue) {
        if (requestKind(url) == Toc)
            return;
    }
    Q_EMIT tocFilled(m_toc);
}

// Gets a record from the cache if it can; otherwise it notes the id and lets the timer gather
// further ids, so that entries switched on together share one request.
void CustomerPoiDataInterface::loadTocEntry(shptoc::ShapeIdType shapeId)
{
    if (m_knownIds.count(shapeId) == 0)
        return; // one of the server's own shapes
    if (loadFromCache(shapeId))
        return;
    addPendingId(shapeId);
    if (!m_infoTimer.isActive())
        m_infoTimer.start(kCustomerInfoIntervalMs);
}

void CustomerPoiDataInterface::addPendingId(std::int32_t id)
{
    m_pendingIds.append(id);
    // Counted after the append, so the 51st id sends the batch without waiting for the timer.
    if (m_pendingIds.size() > kCustomerBatchThreshold)
        loadInfos();
}

void CustomerPoiDataInterface::loadInfos()
{
    // The timer can fire just after a full batch has emptied the list; a request without ids must
    // not go out then.
    if (m_pendingIds.isEmpty())
        return;
    QByteArray ids;
    for (std::int32_t id : m_pendingIds) {
        if (!ids.isEmpty())
            ids += ',';
        ids += QByteArray::number(id);
    }
    // Cleared before the request is queued, so ids that arrive from now on belong to the next
    // batch.
    m_pendingIds.clear();
    QUrl url(QString::fromLatin1(createBaseUrl(QByteArray(), "get_info")));
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("ids"), QString::fromLatin1(ids));
    url.setQuery(query);
    enqueueRequest(url.toEncoded());
}

// Empties both layers and asks for their records again. With nothing pending before, 120 ids leave
// as batches of 51 and 51 from addPendingId and a last one of 18 from the loadInfos call below the
// loop.
void CustomerPoiDataInterface::processPoiList()
{
    for (customerpoi::SHPCustomerFile* layer : { m_pointLayer.get(), m_lineLayer.get() }) {
        for (const std::string& idText : layer->removeAllObjects()) {
            qint32 id = 0;
            // Objects whose id text does not parse are removed all the same but not requested
            // again.
            if (customerpoi::poiId(QString::fromStdString(idText), id))
                addPendingId(id);
        }
    }
    loadInfos();
    // Shows the emptied layers at once; the answers arrive later.
    if (m_engine && m_engine->camController())
        m_engine->camController()->requestRedraw();
}

QByteArray CustomerPoiDataInterface::createSearchUrl(
    const QByteArray& text, const std::map<QByteArray, int>& parameters) const
{
    QUrl url(QString::fromLatin1(createBaseUrl(QByteArray(), "get_locations")));
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("search"), QString::fromUtf8(text));
    for (const auto& [name, value] : parameters) {
        // A value of 0 or less adds no parameter, so such a criterion does not reach the service.
        if (value > 0)
            query.addQueryItem(QString::fromLatin1(name), QString::number(value));
    }
    url.setQuery(query);
    return url.toEncoded();
}

// Only queues the search; the outcome is announced by searchFinished. Each date is optional by
// itself, so a search may carry a start without an end.
void CustomerPoiDataInterface::requestHotelSearch(const QByteArray& text, const std::map<QByteArray, int>& parameters,
    const QDate& startDate, const QDate& endDate)
{
    QUrl url(QString::fromLatin1(createSearchUrl(text, parameters)));
    QUrlQuery query(url);
    if (startDate.isValid())
        query.addQueryItem(QStringLiteral("start_date"), startDate.toString(QStringLiteral("yyyy-MM-dd")));
    if (endDate.isValid())
        query.addQueryItem(QStringLiteral("end_date"), endDate.toString(QStringLiteral("yyyy-MM-dd")));
    url.setQuery(query);
    enqueueRequest(url.toEncoded());
}

void CustomerPoiDataInterface::requestRouteSearch(
    const QByteArray& text, const std::map<QByteArray, int>& parameters, const std::map<QByteArray, int>& ranges)
{
    QUrl url(QString::fromLatin1(createSearchUrl(text, parameters)));
    QUrlQuery query(url);
    // Unlike the parameters in createSearchUrl, range values are sent whatever they are, so a
    // lower bound of 0 reaches the service.
    for (const auto& [name, value] : ranges)
        query.addQueryItem(QString::fromLatin1(name), QString::number(value));
    url.setQuery(query);
    enqueueRequest(url.toEncoded());
}
