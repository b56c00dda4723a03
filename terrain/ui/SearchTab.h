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
// waits for their end, so none outlives the window. A finished search's
// thread is deleted as soon as its items are taken: the objects of the
// result own them from then on.
//
// The results lie in one layer of the vector layer (drawn by the renderer
// given), coloured by their categories (SEARCH/CATEGORY_NAME and
// SEARCH/CATEGORY_COLOR; exact names, the category nearest the back of the
// item's list wins, else the form's colour), given icon, size and icon
// height by their categories (SEARCH/POI_ICON_CATEGORY, _FILENAME, _HEIGHT
// and SEARCH/POI_TEXT_SIZE; letter case does not matter, the category
// nearest the front wins). Tours get their course from the line-data service
// (SEARCH/ROUTE_LINE_WEBSERVICE); the tour form's box "Nur Touren mit
// Streckenverlauf anzeigen" lists only those that have one.
//
// Linking list, map and layer tree: checking a form's tab shows its objects
// and switches the layer-tree entries named by SEARCH/HOST_DEACTIVATE_ITEM,
// SEARCH/GASTRONOMY_DEACTIVATE_ITEM or SEARCH/ROUTE_DEACTIVATE_ITEM off
// (unchecking hides the objects and gives the entries their states back); a
// click on a row selects its object everywhere else, a double click flies
// there (1000 m away); an object selected elsewhere is looked for in the
// lists.
//
// Settings: SEARCH/BASE_URL, SEARCH/EXPERIENCE, SEARCH/BOUNDING_BOX
// ("(west, south, east, north)", read at every search), SEARCH/HOST_IMAGE,
// SEARCH/GASTRONOMY_IMAGE, SEARCH/ROUTE_IMAGE, SEARCH/HTML_CSS_FILE,
// SEARCH/POI_TEXT_HIGHLIGHT_SCALE and the keys named above.
//
// GUI thread only.

#include "shapelib/SHPSelectionEventListener.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class EngineView;
class CheckableTabWidget;
class HeightQuery;
class QModelIndex;
class QStackedWidget;
class RouteRequestWidget;
class SearchRequestWidget;

namespace shp {
class SHPObject;
class SHPShapefileRenderer;
}

namespace GeoDataImport {
class MapItem;
class PellnauLineDataHandler;
class RequestThread;
class SHPGeoRssFile;
class SHPObjectIconDownloader;
class SearchResultTabWidget;
}

class SearchTab : public QWidget, public shp::SHPSelectionEventListener {
    Q_OBJECT
public:
    static constexpr int kForms = 3;
    static constexpr int kTourForm = 2;
    // The distance from which a double click on a row looks at its object.
    static constexpr double kFlyToDistance = 1000.0;

    struct IconEntry {
        float size = 25.0f;
        float iconHeight = 20.0f;
        std::string icon;
    };
    struct DeactivationEntry {
        std::string path; // of a layer-tree entry, "/" or "\" between the names
        bool savedState = false;
    };

    // engineWidget: the view (its heights, layer tree, fly-to and repaints;
    // null: none of them); layerContext: the renderer that draws the result
    // layer (null: not drawn).
    explicit SearchTab(QWidget* parent = nullptr, EngineView* engineWidget = nullptr,
        shp::SHPShapefileRenderer* layerContext = nullptr);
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
    GeoDataImport::PellnauLineDataHandler* lineData() const { return m_lines.get(); }
    // The tour objects known to have no course.
    const std::set<shp::SHPObject*>& objectsWithoutCourse() const { return m_noCourse; }
    const std::map<std::wstring, std::array<float, 4>>& categoryColors() const { return m_colors; }
    const std::map<std::wstring, IconEntry>& iconTable() const { return m_iconTable; }
    const std::vector<DeactivationEntry>& deactivationList(int index) const { return m_deactivation[std::size_t(index)]; }

    // Where the terrain heights of a search come from instead of the
    // engine widget's (a view that is no engine widget has none).
    void setHeightSource(std::function<HeightQuery*()> heights) { m_heightSource = std::move(heights); }

    // Starts the form's search with the quality value; false (with the
    // reason on the form's page) when it could not start.
    bool startSearch(unsigned tabIndex, int quality);

    // An object selected elsewhere: the first page that lists it shows it.
    void objectSelected(shp::SHPAbstractObject* object) override;

public Q_SLOTS:
    void newSearch(int tabIndex);
    void resultAvailable(GeoDataImport::RequestThread* thread);
    void currentTabChanged(int index);
    void searchTabChanged(int index, bool state);
    void tourFilterChanged();
    void lineDataAvailable(std::string localId);
    void selectResultItem(const QModelIndex& index);
    void flyToCurrentResultItem(const QModelIndex& index);

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    // The forms' tabs without a picture show their names.
    void nameTabsWithoutPicture();
    void readTables();
    HeightQuery* heights() const;
    bool tourBoxChecked() const;
    // Appends the held course to a tour's object: its icon goes, or the
    // object joins the tours without course.
    void applyCourse(shp::SHPObject* object);
    void styleObject(shp::SHPObject* object, const std::array<float, 4>& defaultColor, double highlightScale);
    void dropObjects(std::size_t form);
    void retire(std::unique_ptr<GeoDataImport::RequestThread> thread);

    QPointer<EngineView> m_engine;
    std::function<HeightQuery*()> m_heightSource;
    std::string m_htmlFolder;
    CheckableTabWidget* m_tabs;
    std::array<SearchRequestWidget*, kForms> m_forms {};
    RouteRequestWidget* m_routeForm = nullptr;
    QStackedWidget* m_pages;
    std::unique_ptr<GeoDataImport::SHPObjectIconDownloader> m_icons;
    std::unique_ptr<GeoDataImport::SHPGeoRssFile> m_layer;
    std::unique_ptr<GeoDataImport::PellnauLineDataHandler> m_lines;
    std::set<shp::SHPObject*> m_noCourse;
    std::map<std::wstring, std::array<float, 4>> m_colors;
    std::map<std::wstring, IconEntry> m_iconTable;
    std::array<std::vector<DeactivationEntry>, kForms> m_deactivation;
    std::array<std::unique_ptr<GeoDataImport::RequestThread>, kForms> m_threads;
    std::array<int, kForms> m_quality {};
    // Replaced searches, cancelled, deleted when their thread has ended.
    std::list<std::unique_ptr<GeoDataImport::RequestThread>> m_retired;
    int m_retiredSweep = 0;
    std::array<std::vector<shp::SHPObject*>, kForms> m_objects;
    std::array<std::vector<std::unique_ptr<GeoDataImport::MapItem>>, kForms> m_items;
};
