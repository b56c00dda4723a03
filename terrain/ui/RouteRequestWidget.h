#pragma once
// The search form for tours: the tour type (SEARCH/ROUTE_CATEGORY, after
// "beliebig") and the filter box "Nur Touren mit Streckenverlauf anzeigen",
// which announces every click with filterChanged() and, while checked,
// leaves point results out. Colour: SEARCH/ROUTE_COLOR ("#1B73DC").
//
// GUI thread only.

#include "terrain/ui/SearchRequestWidget.h"

class QCheckBox;
class QComboBox;

class RouteRequestWidget : public SearchRequestWidget {
    Q_OBJECT
public:
    explicit RouteRequestWidget(QWidget* parent = nullptr);

    GeoDataImport::Request* createRequest() const override;
    bool acceptsPointResults() const override;
    bool onlyWithWayPoints() const;

    QComboBox* typeBox() const { return m_type; }
    QCheckBox* wayPointBox() const { return m_onlyWithWayPoints; }

Q_SIGNALS:
    void filterChanged();

public Q_SLOTS:
    void onlyWithwayPointClicked();

private:
    QComboBox* m_type;
    QCheckBox* m_onlyWithWayPoints;
};
