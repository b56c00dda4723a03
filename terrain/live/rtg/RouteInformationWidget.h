#pragma once
// The summary of a planned ski route, five rows of a bold title and a
// value:
//
//   Routenname                Dorf - Gipfel
//   Geschätzte Dauer          00:42h
//   Distanz (km)              3,870
//   Anzahl Aufstiegsanlagen   2
//   Höhendifferenz (km)       1.700
//
//   rtg::RouteInformationWidget summary(panel);
//   summary.setTitles(titles);         // index -> title, 0 .. 4
//   summary.setRoute(&route);          // null hides the summary
//
// A route without lifts (a start and an end the planner has no route
// between, or no planner at all) shows the no-route text in the first row
// and leaves the others empty. The widget copies what it shows; the route
// may go away afterwards. GUI thread only.

#include <QString>
#include <QWidget>

#include <array>
#include <map>

class QLabel;

namespace rtg {

class Route;

class RouteInformationWidget : public QWidget {
    Q_OBJECT
public:
    explicit RouteInformationWidget(QWidget* parent = nullptr);
    ~RouteInformationWidget() override;

    void setTitles(const std::map<int, QString>& titles);
    // Visible exactly when a route is given.
    void setRoute(const Route* route);
    // Shows the no-route text (visible).
    void showNoRoute();

    QString title(int row) const;
    QString value(int row) const;
    // Whether the no-route text is shown.
    bool showsNoRoute() const { return m_noRoute; }

protected:
    void changeEvent(QEvent* event) override;

private:
    std::array<QLabel*, 5> m_titles {};
    std::array<QLabel*, 5> m_values {};
    bool m_noRoute = false;
};

} // namespace rtg
