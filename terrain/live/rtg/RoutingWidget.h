#pragma once
// The explorer tab of the ski-route planner:
//
//   Start:  [Dorf                ]
//   Ziel:   [Gipfel              ]
//   (the route's summary: RouteInformationWidget)
//   Nummer | Name         | Typ
//   1      | Dorfbahn     | Gondelbahn
//   2      | Gipfelsessel | Sessellift
//   (the height profile over the route's time, marker at the animation)
//            [play] [pause] [stop]
//        [PDF erzeugen] [GPX erzeugen]
//
// The start list holds the start places of the planner's routing table
// (RoutingTableRequest, asked again at every language change), the end
// list the end places of the chosen start. Choosing an end shows the route:
// its summary, its lifts in the table (names, types and ski regions from
// the vector layer where it has the lift), the profile of its lifts'
// station heights over the route's time, and the lifts and both places
// drawn in the highlight colour (ZVM/LIFT_HIGHLIGHT_COLOR) with their
// layer-tree entries and the sub-groups RTG/SKIING_REGION_CHECK_GROUP of
// their ski region (RTG/SKIING_REGION_BASE_GROUP) switched on. The buttons
// play, pause and stop the route's animation (RoutingLiftWatchingAnimation);
// a double click on a lift or a click into the profile moves it there.
//
// A new start empties the end list, stops the animation and takes the
// highlight away; table and profile keep the old route until an end is
// chosen. A routing table that replaces the old one first lets go of the
// route (its lifts belong to the old table); the start and end chosen are
// chosen again in the new one. When the planner cannot be asked or answers
// nothing readable, the panel lets go of the route as well and the summary
// says so; the table in use, if any, stays.
//
// GUI thread only.

#include "terrain/live/rtg/RoutingTable.h"
#include "terrain/base/TranslatableWidget.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <map>
#include <memory>

class AbstractProfileWidget;
class FlightHelpFunctions;
class QComboBox;
class QImageButton;
class QLabel;
class QPushButton;
class ShapeHighlightSet;
class ShapeTableWidget;
template <typename T> class SimpleDomainTranslator;

namespace shp {
class SHPListView;
class SHPObject;
class SHPObjectDataPort;
class SHPWidget;
} // namespace shp

namespace rtg {

class HourTranslator;
class RouteInformationWidget;
class RoutingLiftWatchingAnimation;
class RoutingTableRequest;

class RoutingWidget : public QWidget, public TranslatableWidget {
    Q_OBJECT
public:
    // shapeWidget: the vector layer (may be null: no lifts are found);
    // flights is copied (its controller may be null: no flights).
    RoutingWidget(QWidget* parent, shp::SHPWidget* shapeWidget, const FlightHelpFunctions& flights);
    ~RoutingWidget() override;

    void retranslate() override;

    // The route of the two lists' current items (an empty route when
    // either has none or there is no table).
    Route selectedRoute() const;
    const Route& currentRoute() const { return m_currentRoute; }
    RoutingTable* routingTable() const;
    RoutingTableRequest& request() const { return *m_request; }
    RoutingLiftWatchingAnimation* animation() const { return m_animation.get(); }
    ShapeHighlightSet& highlight() const { return *m_highlight; }

    // For tests and the main window.
    QComboBox* startList() const { return m_startList; }
    QComboBox* endList() const { return m_endList; }
    RouteInformationWidget* routeInformation() const { return m_information; }
    // Below the lists: why the last request for the routing table came to
    // nothing; hidden while there is nothing to say.
    QLabel* statusLabel() const { return m_status; }
    ShapeTableWidget* liftTable() const { return m_liftTable; }
    AbstractProfileWidget* heightProfile() const { return m_profile; }
    QImageButton* playButton() const { return m_play; }
    QImageButton* pauseButton() const { return m_pause; }
    QImageButton* stopButton() const { return m_stop; }
    QPushButton* pdfButton() const { return m_pdf; }
    QPushButton* gpxButton() const { return m_gpx; }
    const std::map<int, QString>& liftTableTitles() const { return m_liftTitles; }
    const std::map<int, QString>& routeTitles() const { return m_routeTitles; }

    // The first item whose id is id becomes current (nothing when none).
    static void selectLocationById(QComboBox* list, int id);
    void setLocationPlaceholder(QComboBox* list);

    // The lift table again from the current route; the profile of a route.
    void fillLiftTable();
    void buildHeightProfile(const Route& route);
    // Column 2 and 3 of the lift's row from its object's lift data.
    void updateLiftRow(unsigned shapeId);
    // The sub-groups of the lift's ski region (see above) switched on.
    void switchOnRegionGroups(const shp::SHPObjectDataPort& port);
    // A shape's data arrived: its lift's length, the profile and the row.
    void shapeDataArrived(unsigned shapeId);

public Q_SLOTS:
    void updateHeightProfileMarker(float time);
    void updateSelectedLift(uint row);
    void updateAnimationButtonStates();
    void setCurrentAnimationTransit(uint shapeId);
    void setCurrentTransit(int row, int column);
    void startLocationChanged(int index);
    void endLocationChanged(int index);
    void createOverviewPdf();
    void exportToGPX();
    void flyToCurrentItem();

private:
    shp::SHPListView* listView() const;
    shp::SHPObject* findObject(unsigned shapeId, bool request) const;
    // Before the table goes: nothing may point into it.
    void releaseRoute();
    void refillStartList();
    void routingTableFailed();
    void showNoRouteYet();
    // The constructor's steps: the parts, their layout, then the signals.
    void createHighlight();
    void createLocationLists();
    void createLiftTable();
    void createHeightProfile();
    void createButtons();
    void layOut();
    void followRoutingTable();
    void connectControls();

    shp::SHPWidget* m_shapeWidget;
    // The layer tree while it lives (at the end of the program the window
    // may take it down before the panel).
    QPointer<QObject> m_listViewAlive;
    bool m_filling = false;
    std::unique_ptr<FlightHelpFunctions> m_flights;
    Route m_currentRoute;
    std::map<int, QString> m_liftTitles;
    std::map<int, QString> m_routeTitles;
    std::unique_ptr<SimpleDomainTranslator<float>> m_heights;
    std::unique_ptr<HourTranslator> m_hours;
    std::unique_ptr<RoutingLiftWatchingAnimation> m_animation;
    std::unique_ptr<ShapeHighlightSet> m_highlight;
    RoutingTableRequest* m_request = nullptr;

    QLabel* m_startLabel = nullptr;
    QLabel* m_endLabel = nullptr;
    QLabel* m_status = nullptr;
    QComboBox* m_startList = nullptr;
    QComboBox* m_endList = nullptr;
    RouteInformationWidget* m_information = nullptr;
    ShapeTableWidget* m_liftTable = nullptr;
    AbstractProfileWidget* m_profile = nullptr;
    QImageButton* m_play = nullptr;
    QImageButton* m_pause = nullptr;
    QImageButton* m_stop = nullptr;
    QPushButton* m_pdf = nullptr;
    QPushButton* m_gpx = nullptr;
};

} // namespace rtg
