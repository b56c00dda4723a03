#pragma once
// What the narrow analysis dialogs over the 3-D view share: the heights of
// the terrain they analyse (the engine widget's height query, handed in
// before the dialog is shown) and the point the user clicked last in the
// view; the analyses themselves come with the full dialogs.
//
// GUI thread only.

#include "foundation/GeodCoord.h"

#include <QDialog>

class HeightQuery;

class PointAnalysisDialog : public QDialog {
    Q_OBJECT
public:
    PointAnalysisDialog(QWidget* parent, const QString& name, const QString& title)
        : QDialog(parent)
    {
        setObjectName(name);
        setWindowTitle(title);
    }
    // Not owned; null: no heights.
    void setHeightQuery(HeightQuery* heights) { m_heights = heights; }
    HeightQuery* heightQuery() const { return m_heights; }
    // The point clicked last (none yet: clickedCount 0).
    const GeodCoordd& clickedPoint() const { return m_clicked; }
    int clickedCount() const { return m_clicks; }

public Q_SLOTS:
    void clickedCoordinate(GeodCoordd coordinate)
    {
        m_clicked = coordinate;
        ++m_clicks;
    }

private:
    HeightQuery* m_heights = nullptr;
    GeodCoordd m_clicked;
    int m_clicks = 0;
};
