#pragma once
// The dialog "Punktbezogene Sichtbarkeitsanalyse" over the 3-D view. A narrow form: the dialog knows
// the heights of the terrain it analyses (the engine widget's height
// query, handed in before it is shown) and takes the point the user clicks
// in the view; the analysis itself comes with the full dialog.
//
// GUI thread only.

#include "foundation/GeodCoord.h"

#include <QDialog>

class HeightQuery;

class ViewLineDialog : public QDialog {
    Q_OBJECT
public:
    explicit ViewLineDialog(QWidget* parent)
        : QDialog(parent)
    {
        setObjectName(QStringLiteral("viewLine"));
        setWindowTitle(tr("Punktbezogene Sichtbarkeitsanalyse"));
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
