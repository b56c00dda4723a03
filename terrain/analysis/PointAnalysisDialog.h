#pragma once
// What the analysis dialogs over the 3-D view that take points in the view
// share: the heights of the terrain they analyse (the engine widget's
// height query, handed in before the dialog is shown and passed on to the
// dialog's coordinate widgets by updateTerrainHeight), the point the user
// clicked last in the view (passed on by takeClick) and the test whether a
// point lies on the terrain, with the note a dialog shows when it refuses
// one.
//
// GUI thread only.

#include "foundation/GeodCoord.h"

#include <QDialog>

class CoordinateWidget;
class HeightQuery;
class QLabel;

class PointAnalysisDialog : public QDialog {
    Q_OBJECT
public:
    PointAnalysisDialog(QWidget* parent, const QString& name, const QString& title);
    // Not owned; null: no heights. Passed on to updateTerrainHeight.
    void setHeightQuery(HeightQuery* heights);
    HeightQuery* heightQuery() const { return m_heights; }
    // The point clicked last (none yet: clickedCount 0).
    const GeodCoordd& clickedPoint() const { return m_clicked; }
    int clickedCount() const { return m_clicks; }

    // Hands the heights to the dialog's coordinate widgets.
    virtual void updateTerrainHeight(HeightQuery* heights);

    // Whether the terrain covers the position; true without heights or
    // without any terrain in them (nothing to check against).
    static bool onTerrain(const HeightQuery* heights, const GeodCoordd& position);
    // Whether the widget holds a position (a new one holds none yet).
    static bool holdsPosition(const CoordinateWidget* widget);
    // A hidden red note under a dialog's controls, shown when it refuses
    // a point (showRefusal) and hidden again when a point is taken.
    static QLabel* makeNote(QWidget* parent);
    static void showRefusal(QLabel* note);

public Q_SLOTS:
    void clickedCoordinate(GeodCoordd coordinate);

protected:
    // A point clicked in the view, after it was recorded.
    virtual void takeClick(const GeodCoordd& coordinate);

private:
    HeightQuery* m_heights = nullptr;
    GeodCoordd m_clicked;
    int m_clicks = 0;
};
