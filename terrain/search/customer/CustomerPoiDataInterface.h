#pragma once
// The client of the customer's point-of-interest service, a small web
// service that answers plain text (CustomerPoiRecord.h). It learns the
// languages the service offers and, per language, the entry lists of the
// search choosers; it extends a copy of the server's shape table of
// contents with the customer's objects (one group tree per language) for
// the layer tree; it builds the objects the layer tree asks for, from the
// network client's disk cache or, in batches, from the service, into two
// layers (hotels as points, tours as lines); and it runs the searches of
// the search panel.
//
// Requests go one at a time, in the order queued (languages, then six
// chooser lists per language, tables of contents per language, batches of
// records, searches). Requests carry the service key CUSTOMER/SERVER_KEY;
// without it nothing is sent. Neither the key nor a request URL appears in
// a log line.
//
// Service answers are outside input: an answer larger than
// CUSTOMER/MAX_ANSWER_BYTES fails like a failed download; a record that
// does not make sense is skipped with a warning, the rest of the answer is
// used.
//
// One instance per process (createInstance), never destroyed before exit.
// GUI thread only: slots, the info timer, the downloaders' listeners.

#include "terrain-support/TocFile.h"
#include "terrain/search/customer/CustomerPoiRecord.h"

#include <QByteArray>
#include <QDate>
#include <QElapsedTimer>
#include <QList>
#include <QMetaType>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

class HttpDownloaderNAM;
class OGRFeature;
class OGRFeatureDefn;
class QBuffer;
class AbstractTerrainEngineWidget;

namespace shp {
class SHPObject;
class SHPShapefileRenderer;
} // namespace shp

namespace voskletNet {
class DiskCache;
}

namespace customerpoi {
class SHPCustomerFile;
}

class CustomerPoiDataInterface : public QObject {
    Q_OBJECT
public:
    // What a request URL asks for (requestKind).
    enum RequestKind {
        Search,
        Toc,
        CategoryList,
        SubCategoryList,
        HotelSubCategoryList,
        TourSubCategoryList,
        ClassificationList,
        CityList,
        Languages,
        Info,
        HoverImage,
        Unknown
    };
    // Where the record cache lives: the main connection's disk cache, or
    // null while there is none. The program sets it once at start-up.
    using DiskCacheSource = std::function<voskletNet::DiskCache*()>;

    static CustomerPoiDataInterface* createInstance(
        shp::SHPShapefileRenderer* renderer, AbstractTerrainEngineWidget* engine);
    static CustomerPoiDataInterface* getInstance();
    // Ends the instance (tests: each starts with a fresh one).
    static void destroyInstance();
    static void setDiskCacheSource(DiskCacheSource source);
    static voskletNet::DiskCache* diskCache();

    ~CustomerPoiDataInterface() override;

    // Queues the hotel and the route search (parameters greater than 0 and,
    // for routes, every range value, in name order).
    void requestHotelSearch(const QByteArray& text, const std::map<QByteArray, int>& parameters,
        const QDate& startDate, const QDate& endDate);
    void requestRouteSearch(
        const QByteArray& text, const std::map<QByteArray, int>& parameters, const std::map<QByteArray, int>& ranges);
    // Takes every object out of both layers and asks for them again in the
    // current language.
    void processPoiList();
    // Queues a table-of-contents request per language; the answers extend a
    // copy of the given table.
    void loadToc(shptoc::TocFile toc);
    // Id -> display name of a chooser; the empty code is the current
    // language, or the service's first one while the program has none.
    // Empty when unknown.
    std::map<int, QString> chooserEntries(const QString& chooser, const QByteArray& languageCode) const;

    // ---- the parts, for the layer tree, the search panel and tests ----
    customerpoi::SHPCustomerFile* pointLayer() const { return m_pointLayer.get(); }
    customerpoi::SHPCustomerFile* lineLayer() const { return m_lineLayer.get(); }
    const QList<QByteArray>& languages() const { return m_languages; }
    const QList<QByteArray>& queuedRequests() const { return m_queue; }
    bool busy() const { return m_answer != nullptr; }
    // Whether the last search got no answer (its download failed) or one
    // that is no list of hits; then what the user reads about it (the
    // service's address and why). The hits of the search before stay.
    bool lastSearchFailed() const { return m_lastSearchFailed; }
    const QString& lastSearchFailureText() const { return m_lastSearchFailureText; }
    const std::set<std::int32_t>& knownIds() const { return m_knownIds; }
    const QList<std::int32_t>& pendingInfoIds() const { return m_pendingIds; }
    const shptoc::TocFile& customerToc() const { return m_toc; }
    const QTimer& infoTimer() const { return m_infoTimer; }
    // The customer image folder (hover images), with "/" separators.
    const std::string& imageFolder() const { return m_imageFolder; }

    static RequestKind requestKind(const QByteArray& url);
    QByteArray requestLanguage(const QByteArray& url) const;
    QByteArray createBaseUrl(const QByteArray& languageCode, const char* command) const;

    // The object of a record: the existing one of its id, a new one, or
    // null (no or bad geometry, a bad id).
    shp::SHPObject* objectFromRecord(const customerpoi::CustomerPoiRecord& record);
    void tocEntryFromRecord(const customerpoi::CustomerPoiRecord& record, const QByteArray& languageCode);
    void storeInCache(const customerpoi::CustomerPoiRecord& record);
    bool loadFromCache(std::int32_t id);
    void processInfos(QIODevice& answer);
    // False, with nothing changed, for an answer that is no list of hits.
    bool processSearchResult(QIODevice& answer);
    void processToc(QIODevice& answer, const QByteArray& languageCode);
    void processLanguages(QIODevice& answer);
    void processChooserList(const QString& chooser, const QByteArray& languageCode, QIODevice& answer);
    void requestHoverImage(std::int32_t id, const std::string& fileName);

Q_SIGNALS:
    void initialized();
    void searchFinished();
    void tocFilled(shptoc::TocFile tocFile);
    void loadedPOI(shp::SHPObject* shpObject, bool changeActivation);

public Q_SLOTS:
    void initialize();
    void loadTocEntry(shptoc::ShapeIdType shapeId);
    void loadInfos();

private:
    CustomerPoiDataInterface(shp::SHPShapefileRenderer* renderer, AbstractTerrainEngineWidget* engine);

    void enqueueRequest(const QByteArray& url);
    void sendNextRequest();
    void requestFinished(bool success, std::string file, std::string url);
    void hoverImageFinished(bool success, std::string file, std::string url);
    void requestChooserLists();
    void createShapeTemplates();
    void checkInitialized();
    void checkTocFilled();
    void addPendingId(std::int32_t id);
    QByteArray createSearchUrl(const QByteArray& text, const std::map<QByteArray, int>& parameters) const;
    std::vector<std::wstring> objectGroupPath(const customerpoi::CustomerPoiRecord& record) const;
    std::vector<std::string> tocGroupPath(
        const customerpoi::CustomerPoiRecord& record, const QByteArray& languageCode) const;
    std::string hoverImageName(std::int32_t id, const QString& name) const;

    std::unique_ptr<customerpoi::SHPCustomerFile> m_pointLayer;
    std::unique_ptr<customerpoi::SHPCustomerFile> m_lineLayer;
    // The service's downloaders, each made with its first download: a
    // network manager loads the toolkit's network bearer plug-ins, which the
    // program's start does not wait for.
    HttpDownloaderNAM& requestDownloader();
    HttpDownloaderNAM& hoverDownloader();
    HttpDownloaderNAM* m_requestDownloader = nullptr;
    HttpDownloaderNAM* m_hoverDownloader = nullptr;
    std::unique_ptr<QBuffer> m_answer;
    QList<QByteArray> m_queue;
    QList<QByteArray> m_languages;
    // language code -> chooser name -> id -> display name
    std::map<QByteArray, std::map<QString, std::map<int, QString>>> m_choosers;
    QPointer<AbstractTerrainEngineWidget> m_engine;
    shptoc::TocFile m_toc;
    shptoc::ShapeTemplate m_pointTemplate;
    shptoc::ShapeTemplate m_lineTemplate;
    OGRFeatureDefn* m_pointDefinition = nullptr;
    OGRFeatureDefn* m_lineDefinition = nullptr;
    std::set<std::int32_t> m_knownIds;
    QList<std::int32_t> m_pendingIds;
    QTimer m_infoTimer;
    std::string m_imageFolder;
    bool m_keyMissingLogged = false;
    bool m_lastSearchFailed = false;
    QString m_lastSearchFailureText;
    // Since the running request went out.
    QElapsedTimer m_sent;
};

// The signals' arguments travel in queued connections and signal spies.
Q_DECLARE_METATYPE(shptoc::TocFile)
Q_DECLARE_OPAQUE_POINTER(shp::SHPObject*)
Q_DECLARE_METATYPE(shp::SHPObject*)
