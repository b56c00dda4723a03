#pragma once
// The route planner's routing table as the route panel keeps it: the
// request to the planner service, the answer read into the table in use,
// and the transit-id mapping the answer's lifts are tied to the vector
// layer with.
//
//   rtg::RoutingTableRequest planner(shapeWidget->listView());
//   planner.setupTransitIdMapping();        // RTG/TRANSIT_ID_MAPPING_FILE
//   connect(&planner, &rtg::RoutingTableRequest::routingTableAboutToChange, [&] {
//       currentRoute = rtg::Route();          // routes point into the old table
//       animation.setRoute(rtg::Route());
//   });
//   connect(&planner, &rtg::RoutingTableRequest::routingTableChanged, [&] { refill(planner.table()); });
//   planner.requestRoutingTable();           // again at every language change
//
// The request is RTG/BASE_URL with the items idLanguage (the code of the
// current language) and idSkitourPlannerMaster=10 appended to its query.
//
// The table in use stays until an answer has been read into a new one: an
// answer that failed, was cut short, is too large or cannot be parsed
// leaves it (routingTableFailed, a warning saying why). Only then is the old
// table deleted, after routingTableAboutToChange, so that whoever holds a
// route of it lets go first.
//
// One download at a time: a request sent while an earlier one is on its
// way ends the earlier one; each has an answer buffer of its own, and only
// the newest request's answer is read. A late answer is dropped.
//
// A relative mapping file lies in the persistent-file folder
// (NETWORK/DATASET_PERSISTENTS below BASE_DIR); a job of the file-update
// registry reads it again whenever the map server's synchronisation
// replaces it and then asks for the table anew. A mapping file that cannot
// be read leaves the mapping held, and the table in use, as they were.
//
// GUI thread only.

#include "foundation/FileUpdateJob.h"
#include "terrain/live/LatestAnswerDownload.h"
#include "terrain/live/rtg/TransitUpdater.h"

#include <QObject>
#include <QString>
#include <QPointer>
#include <QUrl>

#include <memory>
#include <set>
#include <string>

class HttpDownloaderQt;

namespace shp {
class SHPListView;
}

namespace rtg {

class RoutingTable;
class TransitIDUpdaterInitJob;

class RoutingTableRequest : public QObject {
    Q_OBJECT
public:
    // The layer tree in which lifts without a length are looked up (may be
    // null). Reads the route speeds (readRouteSpeeds).
    explicit RoutingTableRequest(shp::SHPListView* view, QObject* parent = nullptr);
    ~RoutingTableRequest() override;

    // The request's address with the current language; an empty URL when
    // RTG/BASE_URL is empty or cannot be read.
    static QUrl requestUrl();

    // Sends the request; false (a warning) when there is no address.
    bool requestRoutingTable();
    // Reads the mapping file named by RTG/TRANSIT_ID_MAPPING_FILE and, for
    // a relative name, registers the job that reads it again.
    void setupTransitIdMapping();
    // The persistent folder's path of a mapping file name.
    static std::string persistentPath(const std::string& name);

    // The table in use; null until the first answer has been read.
    RoutingTable* table() const { return m_table.get(); }
    TransitIDUpdater& transitIdUpdater() { return m_ids; }
    HttpDownloaderQt& downloader() { return m_download.downloader(); }
    // Requests sent whose finished call has not come yet.
    std::size_t outstanding() const { return m_download.outstanding(); }
    // After routingTableFailed: what the user reads about it (the service's
    // address and why).
    const QString& failureText() const { return m_failureText; }
    // The job registered for the mapping file (null: none).
    TransitIDUpdaterInitJob* mappingJob() const { return m_job; }

Q_SIGNALS:
    // The table in use is about to be deleted: routes of it must go.
    void routingTableAboutToChange();
    // A new table is in use.
    void routingTableChanged();
    // The newest request's answer could not be read; the table stays.
    void routingTableFailed();

private:
    void answered(LatestAnswerDownload::Outcome outcome, const QByteArray& bytes, const std::string& url);

    shp::SHPListView* m_view;
    TransitIDUpdater m_ids;
    LatestAnswerDownload m_download;
    QString m_failureText;
    std::unique_ptr<RoutingTable> m_table;
    TransitIDUpdaterInitJob* m_job = nullptr; // the registry's
};

// Reads the mapping file again when the synchronisation replaced it, then
// asks for the routing table anew (not when the file cannot be read).
class TransitIDUpdaterInitJob : public FileUpdateJob {
public:
    // name: the mapping file as configured (a relative name).
    TransitIDUpdaterInitJob(RoutingTableRequest* request, std::string name);

    void execute(const std::string& fileName) override;
    std::set<std::string> fileNames() const override;

private:
    QPointer<RoutingTableRequest> m_request;
    std::string m_name;
};

} // namespace rtg
