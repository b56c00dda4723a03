#pragma once
// The explorer panel of the tourism search: the forms for hosts,
// gastronomy and tours on checkable tabs (left), one result page per form
// below them. A search button starts the form's search on a RequestThread
// of its own; when it ends (RequestFinishedEvent), the results become
// objects of the panel's result layer and rows of the form's page, and the
// icon downloader fetches their pictures. A search first asks with quality
// 20 and then, once those results are shown, again with 100.
//
// A new search of a form cancels the form's earlier one, whose result is
// then ignored. The panel owns its threads: closing it cancels them and
// waits for their end, so none outlives the window.
//
// Settings: SEARCH/BASE_URL, SEARCH/EXPERIENCE, SEARCH/BOUNDING_BOX
// ("(west, south, east, north)", read at every search), SEARCH/HOST_IMAGE,
// SEARCH/GASTRONOMY_IMAGE, SEARCH/ROUTE_IMAGE, SEARCH/HTML_CSS_FILE.
//
// GUI thread only.

#include <QWidget>

#include <array>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

class CheckableTabWidget;
class HeightQuery;
class QStackedWidget;
class RouteRequestWidget;
class SearchRequestWidget;

namespace shp {
class SHPObject;
}

namespace GeoDataImport {
class MapItem;
class RequestThread;
class SHPGeoRssFile;
class SHPObjectIconDownloader;
class SearchResultTabWidget;
}

class SearchTab : public QWidget {
    Q_OBJECT
public:
    static constexpr int kForms = 3;

    // heights: the terrain's height query for a search (may give null).
    explicit SearchTab(QWidget* parent = nullptr, std::function<HeightQuery*()> heights = {});
    ~SearchTab() override;

    CheckableTabWidget* formTabs() const { return m_tabs; }
    SearchRequestWidget* form(int index) const { return m_forms[std::size_t(index)]; }
    RouteRequestWidget* routeForm() const { return m_routeForm; }
    QStackedWidget* resultPages() const { return m_pages; }
    GeoDataImport::SearchResultTabWidget* resultPage(int index) const;
    GeoDataImport::SHPObjectIconDownloader* iconDownloader() const { return m_icons.get(); }
    GeoDataImport::SHPGeoRssFile* resultLayer() const { return m_layer.get(); }
    const std::vector<shp::SHPObject*>& objects(int index) const { return m_objects[std::size_t(index)]; }
    // The running search of a form, or null.
    GeoDataImport::RequestThread* currentThread(int index) const;
    const std::string& htmlFolder() const { return m_htmlFolder; }

    // Starts the form's search with the quality value; false (with the
    // reason on the form's page) when it could not start.
    bool startSearch(unsigned tabIndex, int quality);

public Q_SLOTS:
    void newSearch(int tabIndex);
    void resultAvailable(GeoDataImport::RequestThread* thread);
    void currentTabChanged(int index);

protected:
    bool event(QEvent* event) override;

private:
    void dropObjects(std::size_t form);
    void retire(std::unique_ptr<GeoDataImport::RequestThread> thread);

    std::function<HeightQuery*()> m_heights;
    std::string m_htmlFolder;
    CheckableTabWidget* m_tabs;
    std::array<SearchRequestWidget*, kForms> m_forms {};
    RouteRequestWidget* m_routeForm = nullptr;
    QStackedWidget* m_pages;
    std::unique_ptr<GeoDataImport::SHPObjectIconDownloader> m_icons;
    std::unique_ptr<GeoDataImport::SHPGeoRssFile> m_layer;
    std::array<std::unique_ptr<GeoDataImport::RequestThread>, kForms> m_threads;
    std::array<int, kForms> m_quality {};
    // Replaced searches, cancelled, deleted when their thread has ended.
    std::list<std::unique_ptr<GeoDataImport::RequestThread>> m_retired;
    std::array<std::vector<shp::SHPObject*>, kForms> m_objects;
    std::array<std::vector<std::unique_ptr<GeoDataImport::MapItem>>, kForms> m_items;
};
