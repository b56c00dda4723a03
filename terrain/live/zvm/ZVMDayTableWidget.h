#pragma once
// One ski day of the ski-pass statistics: a table of the day's lift rides
// (time, lift, lift type, skiing region, height difference), the day's
// time-height graph, stop, pause and play buttons of the day's animation
// (ZVMLiftWatchingAnimation), and the day and season figures:
//
//                            Aktueller Tag   Saison
//   Skitage:                                     12
//   Benutzte Lifte:                     14      230
//   Gefahrene Pistenkilometer:       38km   1.235km
//   Höhendifferenz:                5.400m   81.000m
//
// setStatistic computes the season figures; selectDay fills the table and
// every figure for one day and highlights that day's lifts on the layers
// (their lines drawn in ZVM/LIFT_HIGHLIGHT_COLOR) and switches on the
// layers of their skiing regions (ZVM/CHECK_ITEMS_OF_SKIING_REGION below
// the first ZVM/SKIING_REGION_GROUP_AMOUNT groups of a lift). Lifts are
// looked up in the layer tree by their shape id (findLiftObject); a lift
// the layers do not have keeps "Unbekannt" in its row, with a warning, and
// its row is filled when its record arrives later. Slope kilometres
// are the lifts' lengths times ZVM/LIFT_LENGTH_TO_SLOPE_LENGTH_FACTOR; the
// day's height counts rising rides only, the season's every ride by its
// absolute height difference.
//
// Choosing a row moves the animation to that ride's start and selects the
// lift in the layer tree; a double click flies there at ZVM/FLYTO_SPEED.
// While the animation plays, the row of the ride it shows is selected and
// the time graph's marker follows; a click into the graph sets the time.
//
// The statistic and the lift table belong to the caller and must stay
// until the next setStatistic. GUI thread only.

#include "shapelib/SHPColor.h"

#include <boost/date_time/gregorian/greg_date.hpp>

#include <QPointer>
#include <QTableWidgetItem>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <set>

class FlightHelpFunctions;
class QImageButton;
class QLabel;
class QTableWidget;
class ShapeTableWidget;

namespace shp {
class SHPListView;
class SHPObject;
class SHPWidget;
} // namespace shp

namespace zvm {

class ZVMLiftTable;
class ZVMLiftWatchingAnimation;
class ZVMSkiStatistic;
class ZVMTimeProfileWidget;

// A table item that sorts by the number stored under Qt::UserRole + 1.
class SortableTableWidgetItem : public QTableWidgetItem {
public:
    using QTableWidgetItem::QTableWidgetItem;
    bool operator<(const QTableWidgetItem& other) const override;
};

class ZVMDayTableWidget : public QWidget {
    Q_OBJECT
public:
    // The layer tree is the shape widget's (none: no lift is found); the
    // flight functions (may be null: no flights) fly the camera to a lift,
    // run the animation's flights and redraw after a highlight change.
    ZVMDayTableWidget(QWidget* parent, shp::SHPWidget* shapeWidget, const FlightHelpFunctions* flights);
    ~ZVMDayTableWidget() override;

    void setStatistic(ZVMSkiStatistic* statistic, ZVMLiftTable* lifts);
    void selectDay(const boost::gregorian::date& day);
    void fillLiftColumns(std::uint32_t liftId, int row);
    // Fills the rows of a lift whose record has just arrived.
    void liftObjectLoaded(unsigned liftId);
    // Highlights the current day's lifts, or takes the highlight away again
    // from exactly the lifts this table highlighted.
    void setLiftHighlight(bool on);

    // The value rounded, with a point before the last three digits of a
    // number of more than three ("1.500", "-1.000", "1234.567"), put into
    // the template's %1.
    static QString formatNumber(const QString& pattern, float value);

    QTableWidget* table() const { return m_table; }
    ShapeTableWidget* shapeTable() const { return m_shapeTable; }
    ZVMTimeProfileWidget* timeProfile() const { return m_profile; }
    ZVMLiftWatchingAnimation* animation() const { return m_animation.get(); }
    QImageButton* playButton() const { return m_play; }
    QImageButton* stopButton() const { return m_stop; }
    QImageButton* pauseButton() const { return m_pause; }
    // The lift of a row (null for a row outside the table or a lift the
    // layers do not have).
    shp::SHPObject* objectOfRow(int row) const;
    // The text of the figures grid at (row 1-4, column 1 day / 2 season).
    QString figure(int row, int column) const;
    boost::gregorian::date currentDay() const { return m_currentDay; }
    bool liftHighlight() const { return m_highlight; }
    // The lift ids whose lines are highlighted now.
    const std::set<std::uint32_t>& highlightedLifts() const { return m_highlighted; }

public Q_SLOTS:
    void setAnimationTime(float& time);
    void updateHeightProfileMarker(float time);
    void showUsageAnimation();
    void stopAnimation();
    void pauseAnimation();
    void flyToCurrentShapeItem();
    void cellDoubleClicked(int row, int column);
    void updateSelectedLift(uint row);
    void updateAnimationButtonStates();
    void currentCellChanged(int currentRow, int currentColumn, int previousRow, int previousColumn);
    void setCurrentAnimationTransit(uint transitRow);

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    shp::SHPListView* listView() const;
    // Switches on the layers of the lift's skiing region.
    void switchOnRegionItems(const shp::SHPObject& lift);

    shp::SHPWidget* m_shapeWidget;
    // The tree the record notifications come from, while it lives.
    QPointer<shp::SHPListView> m_listView;
    std::unique_ptr<FlightHelpFunctions> m_flights;
    std::unique_ptr<ZVMLiftWatchingAnimation> m_animation;
    ZVMSkiStatistic* m_statistic = nullptr;
    ZVMLiftTable* m_lifts = nullptr;
    boost::gregorian::date m_currentDay { boost::gregorian::not_a_date_time };
    bool m_highlight = false;
    bool m_selectingDay = false;
    std::set<std::uint32_t> m_highlighted;
    shp::RGBA m_highlightColor;
    // Season figures.
    std::uint32_t m_slopeMetres = 0;
    std::uint32_t m_rides = 0;
    std::uint32_t m_heightMetres = 0;
    std::uint32_t m_skiDays = 0;

    ShapeTableWidget* m_shapeTable = nullptr;
    QTableWidget* m_table = nullptr;
    ZVMTimeProfileWidget* m_profile = nullptr;
    QImageButton* m_play = nullptr;
    QImageButton* m_stop = nullptr;
    QImageButton* m_pause = nullptr;
    QLabel* m_figures[5][3] = {};
};

} // namespace zvm
