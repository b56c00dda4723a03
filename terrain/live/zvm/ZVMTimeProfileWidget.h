#pragma once
// One ski day as a time-height graph: the time of day to the right, the
// height upwards. Each ride is a line from its lift's bottom height at the
// ride's start to the top height at its end (primary colour); the descent
// from one ride's end to the next ride's start is a line in the secondary
// colour. A red line marks the animation time. A click or a drag asks for
// the time under the mouse (animationTimeSet).
//
// Ranges, recomputed by setRides and setLiftTable: the time from the first
// ride's whole hour to the hour after the last ride's end (7 to 17 without
// rides); the heights over the rides whose lift the table knows, rounded
// out to the height step (500 to 3000 without such rides). A range of no
// extent is widened by one step; a time range beyond any day (hours past
// 100000) gives the empty day's 7 to 17. Rides of lifts the table lacks are left out
// of the lines. Without rides nothing is drawn. Grid lines are at most
// kMaxGridLines per axis: a step too fine for the range is widened.
//
// GUI thread only; the lift table belongs to the caller and must outlive its
// use here (or be replaced by setLiftTable).

#include "terrain/live/zvm/ZVMSkiStatistic.h"

#include <QWidget>

#include <vector>

namespace zvm {

class ZVMLiftTable;

class ZVMTimeProfileWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxGridLines = 1000;

    explicit ZVMTimeProfileWidget(QWidget* parent = nullptr);

    // The day's rides, sorted by hour; clears the marker. Does not repaint.
    void setRides(const std::vector<ZVMLiftRide>& rides);
    void setLiftTable(const ZVMLiftTable* table);
    // The animation time; at 0 or below no marker is drawn.
    void setMarker(float time);

    float startHour() const { return m_startHour; }
    float endHour() const { return m_endHour; }
    float minimumHeight() const { return m_minHeight; }
    float maximumHeight() const { return m_maxHeight; }
    float marker() const { return m_marker; }
    // The times of the time grid's lines, with the configured step.
    std::vector<float> timeGridLines() const;

Q_SIGNALS:
    void animationTimeSet(float& time);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    struct Geometry {
        int xOrigin = 0;
        int yOrigin = 0;
        int plotWidth = 0;
        int plotHeight = 0;
        double pixelsPerHour = 0.0;
        double pixelsPerMetre = 0.0;
    };
    Geometry geometryFor(const QRect& area) const;
    QPoint pixel(const Geometry& g, double time, double height) const;
    void computeRanges();
    void askForTime(int x);

    std::vector<ZVMLiftRide> m_rides;
    const ZVMLiftTable* m_table = nullptr;
    float m_startHour = 7.0f;
    float m_endHour = 17.0f;
    float m_minHeight = 500.0f;
    float m_maxHeight = 3000.0f;
    float m_marker = -1.0f;
};

} // namespace zvm
