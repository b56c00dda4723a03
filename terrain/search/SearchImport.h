#pragma once
// One tourism search from its requests to result items with description
// pages, with the search's reactions to bad side files and an unusable page
// folder: the manager is made when the search starts (GUI thread), the feeds
// are imported on the request thread, the pages are written when the import
// finished (GUI thread).
//
//   SearchImport search;
//   if (search.start(widget->heightQuery()))        // GUI thread
//       search.importRequests(requests);            // request thread
//   search.writePages("html/", "html/", css);       // GUI thread
//   items = search.takeItems();                     // the caller's now
//   status->setText(search.statusText());
//
// A problem never ends the program: a corrupt side file ends the search
// before it asks the service, a side file that cannot be opened is left
// out, an unusable page folder leaves the results without pages. Each
// problem is a message for the user (ThreadSafeMessages) and becomes the
// status text, which names the file or folder.
//
// One thread at a time, in the order above.

#include <QString>
#include <QStringList>

#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class HeightQuery;

namespace GeoDataImport {

class MapItem;
class Request;
class RssImporter;
class ShapeModelManager;

class SearchImport {
public:
    // Progress lines go to log (standard output when null).
    explicit SearchImport(std::ostream* log = nullptr);
    // Deletes the items that were not taken.
    ~SearchImport();
    SearchImport(const SearchImport&) = delete;
    SearchImport& operator=(const SearchImport&) = delete;

    // Makes the manager (the side files are read now) over the terrain's
    // heights (may be null). False when that failed: the search ends.
    bool start(HeightQuery* heights);
    // Every request's feed, in order, into the manager; nothing without a
    // manager.
    void importRequests(const std::vector<Request*>& requests);
    // Feeds already in memory (source URL, bytes), as downloaded ones.
    void importDocuments(const std::vector<std::pair<std::string, std::string>>& documents);
    // A description page for every kept item. False when the folder cannot
    // be used: the items stay, without pages.
    bool writePages(const std::string& folder, const std::string& linkBase, const std::string& styleSheet,
        bool overwrite = true);

    // The kept items (points, then lines, then multi-lines); the caller
    // owns them from now on.
    std::vector<MapItem*> takeItems();
    ShapeModelManager* manager() const { return m_manager.get(); }

    bool failed() const { return m_failed; }
    // Empty while nothing went wrong; else the last problem.
    const QString& statusText() const { return m_status; }
    // Every problem, in order.
    const QStringList& messages() const { return m_messages; }

private:
    void report(const QString& message);
    // A feed that came to nothing fails the search, with the service's
    // address in the status text.
    void noteServiceFailure(const RssImporter& importer);
    void dropItems();

    std::ostream* m_log;
    std::unique_ptr<ShapeModelManager> m_manager;
    bool m_failed = false;
    QString m_status;
    QStringList m_messages;
};

} // namespace GeoDataImport
