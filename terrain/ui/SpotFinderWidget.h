#pragma once
// The explorer tab "SPOT Finder": follows satellite trackers (the feed, the
// layer and the route under the chart are in search/tracker/). The user picks
// a tracker in the box at the top; the panel fetches its message list from
// SPOTFINDER/XML_FEED_BASE_URL followed by the tracker's identifier, merges
// it with the tracker's cache file and shows the positions three ways: a
// tree of days (latest first) with one entry per position, icons and day
// lines on the terrain (an SHPSpotFile of its own), and the altitude over
// time in a chart below the tree. Selecting a position in the tree or on
// the map selects it in the other views; a double click flies there;
// moving the chart's marker leads the camera along the tracker's route.
//
//   SpotFinderWidget panel(mainWindow, engineWidget, renderer);
//   panel.setHost(host);              // description view, pane heights
//   tabs->addTab(&panel, QString());
//   panel.setTabIndex(index);         // entering the tab fetches once
//   connect(tabs, &QTabWidget::currentChanged, &panel, &SpotFinderWidget::currentTabChanged);
//
// Refresh (SpotFinderRefresh.cpp): each position gets the terrain height
// under it (0 where the terrain does not cover it: no object then, but it
// still counts) and the time shift SPOTFINDER/TIME_SHIFT. A position
// within SPOTFINDER/RECORD_FILTER_DISTANCE metres of the last accepted one,
// on the same day, is merged into that one, whose entry then shows the
// range "HH:mm - HH:mm". Positions of SPOTFINDER/SKIP_DEVICE_ID /
// SKIP_RECORD_TIME are left out. The latest accepted position carries
// SPOTFINDER/CURRENT_POSITION_ICON. Consecutive positions of a day are
// joined by a day line; a connector leads from a day's first position back
// to the day before (day lines at even, connectors at odd indices).
// Position pages (the message detail, HTML-escaped) are written to the
// per-user "html" folder as "spot__yyy_MM_dd_hh_mm_ss.html"; a position
// without a detail shows the tracker's page.
//
// A failed download, an unreadable message list or a tracker without an
// identifier is named in the status line; the positions shown stay.
//
// Texts are translated in the context "SpotFinderWidget". GUI thread only.

#include "shapelib/SHPSelectionEventListener.h"
#include "shapelib/SHPToolTip.h"
#include "terrain/navigation/FlightHelpFunctions.h"
#include "terrain/search/tracker/SpotRecord.h"
#include "terrain/search/tracker/SpotRecordFilter.h"

#include <QDateTime>
#include <QIcon>
#include <QTimer>
#include <QWidget>

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class AbstractProfileWidget;
class DateTimeTranslator;
class HttpDownloaderQt;
class QBuffer;
class QComboBox;
class QLabel;
class QPushButton;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;
class SHPLineSpotGeometryPort;
class SHPSpotFile;
class EngineView;
template <typename T> class SimpleDomainTranslator;

namespace GeoDataImport {
class MapItem;
}
namespace shp {
class SHPLineString;
class SHPObject;
class SHPPoint;
class SHPShapefileRenderer;
} // namespace shp

class SpotFinderWidget : public QWidget, public shp::SHPTooltipProvider, public shp::SHPSelectionEventListener {
    Q_OBJECT
public:
    // What the panel asks of the main window it sits in.
    struct Host {
        // Shows the page (a local file or a URL) in the description view.
        std::function<void(const QString& page)> showPage;
        // Limits the description view to that height while the tab is current.
        std::function<void(int height)> limitDescription;
    };

    // A position as the refresh made it: the record (shifted time, widened
    // range), the terrain height, the map object (null: none) and the index
    // of its day's line.
    struct Position {
        SpotRecord record;
        double altitude = 0.0;
        shp::SHPObject* object = nullptr;
        int dayLine = -1;
        QDateTime start() const { return QDateTime(record.date, record.firstTime, Qt::LocalTime); }
    };

    // engineWidget: heights, camera, layer list and redraws (null: none of
    // them); renderer: draws the panel's layer (null: engineWidget's).
    explicit SpotFinderWidget(
        QWidget* parent, EngineView* engineWidget = nullptr, shp::SHPShapefileRenderer* renderer = nullptr);
    ~SpotFinderWidget() override;

    void setHost(Host host) { m_host = std::move(host); }
    void setTabIndex(int index) { m_tabIndex = index; }
    int tabIndex() const { return m_tabIndex; }
    // Where terrain heights come from instead of the engine widget: the
    // height at (latitude, longitude), none where the terrain ends.
    using HeightSource = std::function<std::optional<double>(double latitude, double longitude)>;
    void setHeightSource(HeightSource heights) { m_heightSource = std::move(heights); }

    // The tracker descriptor of an index; empty with colour (1, 1, 1) for
    // an index that names no tracker.
    SpotTrackerEntry tracker(int index) const;
    const std::vector<SpotTrackerEntry>& trackers() const { return m_trackers; }

    QComboBox* trackerBox() const { return m_trackerBox; }
    QPushButton* reloadButton() const { return m_reloadButton; }
    QLabel* statusLabel() const { return m_statusLabel; }
    QTreeWidget* tree() const { return m_tree; }
    AbstractProfileWidget* chart() const { return m_chart; }
    SHPSpotFile* layer() const { return m_layer; }
    shp::SHPLineString* trackLine() const { return m_trackLine; }
    const std::vector<std::pair<shp::SHPLineString*, SHPLineSpotGeometryPort*>>& dayLines() const { return m_dayLines; }
    const std::vector<Position>& positions() const { return m_positions; }
    QTreeWidgetItem* itemOf(shp::SHPObject* object) const;
    DateTimeTranslator* timeTranslator() const { return m_timeTranslator.get(); }
    // Whether a download is under way.
    bool fetching() const { return !m_pending.empty(); }

    // tooltip provider: "<tracker>:\n<day> <time>" for the panel's positions.
    void provideTooltip(
        shp::SHPObject* object, int part, bool& handled, unsigned& priority, std::wstring& text) override;
    // selection listener: a position selected elsewhere is selected in the tree.
    void objectSelected(shp::SHPAbstractObject* object) override;

    // The page text of a position (its detail HTML-escaped), "" without a detail.
    static std::string positionPage(
        const SpotRecord& record, const std::string& heading, const std::string& styleSheet);
    // "HH:mm", or "HH:mm - HH:mm" for a merged range.
    static QString timeText(const SpotRecord& record);
    // The page's file name, "spot_<name>_yyy_MM_dd_hh_mm_ss.html".
    static QString pageFileName(const SpotRecord& record);

public Q_SLOTS:
    void currentTabChanged(int index);

private Q_SLOTS:
    void markerPositionChanged(float newValue);
    void reloadCurrentResult();
    void updateDayShapeVisibility(QTreeWidgetItem* item);
    void changedSelection(int index);
    void flytoItem(QTreeWidgetItem* item, int column);
    void selectItem();
    void selectItem(QTreeWidgetItem* item);

protected:
    void changeEvent(QEvent* event) override;

private:
    // The feed's downloader, made with the first download: its network
    // manager loads the toolkit's network bearer plug-ins, which the
    // program's start does not wait for.
    HttpDownloaderQt& downloader();
    // SpotFinderRefresh.cpp
    void finished(bool ok, std::string localFile, std::string url);
    void refresh(const QByteArray& feed);
    shp::SHPPoint* createPositionObject(const QString& label, const Position& position, int number,
        const std::string& icon, float size, const Vector3f& color);
    std::pair<shp::SHPLineString*, SHPLineSpotGeometryPort*> createLine(const Vector3f& color);
    // The page's full path, empty when nothing was written.
    std::string writePositionPage(const SpotRecord& record, const std::string& heading, const std::string& styleSheet);
    QTreeWidgetItem* addTreeEntry(const Position& position);
    std::optional<double> terrainHeight(double latitude, double longitude) const;
    Datum datum() const;

    void retranslate();
    void showStatus(const QString& text, bool clearLater = true);
    void clear();
    void clearSelectionOf(shp::SHPObject* object);
    void requestRedraw();
    void applyLayerStates(bool entering);
    void restoreLayerStates();
    QString trackerText(int index) const;

    int m_tabIndex = -1;
    Host m_host;
    QLabel* m_providerImage = nullptr;
    QLabel* m_statusLabel = nullptr;
    QPushButton* m_reloadButton = nullptr;
    QComboBox* m_trackerBox = nullptr;
    QTreeWidget* m_tree = nullptr;
    QSplitter* m_splitter = nullptr;
    std::unique_ptr<SHPSpotFile> m_ownLayer; // without a renderer
    SHPSpotFile* m_layer = nullptr;
    shp::SHPLineString* m_trackLine = nullptr;
    SHPLineSpotGeometryPort* m_trackPort = nullptr;
    std::vector<std::pair<shp::SHPLineString*, SHPLineSpotGeometryPort*>> m_dayLines;
    EngineView* m_engine;
    std::unique_ptr<HttpDownloaderQt> m_downloader;
    // A buffer per request under way, oldest first: an aborted request still
    // closes its buffer when it ends.
    std::deque<std::unique_ptr<QBuffer>> m_pending;
    // The address of the last answer, as the panel's messages name it.
    QString m_answeredBy;
    // The tracker whose positions are shown (-1: none yet).
    int m_shownTracker = -1;
    std::map<QTreeWidgetItem*, int> m_dayIndices;
    AbstractProfileWidget* m_chart = nullptr;
    std::unique_ptr<SimpleDomainTranslator<float>> m_heightTranslator;
    std::unique_ptr<DateTimeTranslator> m_timeTranslator;
    QIcon m_insideMapIcon;
    QIcon m_outsideMapIcon;
    std::map<shp::SHPObject*, QTreeWidgetItem*> m_positionItems;
    FlightHelpFunctions m_flights;
    std::vector<Position> m_positions; // earliest first
    // What the shown objects point to.
    std::vector<std::unique_ptr<GeoDataImport::MapItem>> m_items;
    std::vector<std::unique_ptr<std::array<float, 3>>> m_coordinates;
    SpotRecordFilter m_skipFilter;
    std::vector<SpotTrackerEntry> m_trackers;
    QTimer m_statusTimer;
    std::vector<std::pair<std::string, bool>> m_savedLayerStates;
    HeightSource m_heightSource;
    bool m_tabCurrent = false;
    bool m_inSelectionEvent = false;
};
