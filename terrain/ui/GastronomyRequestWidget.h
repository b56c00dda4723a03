#pragma once
// The search form for gastronomy: the category (SEARCH/GASTRONOMY_CATEGORY)
// and the kitchen (SEARCH/GASTRONOMY_KITCHEN), each after "beliebig".
// Colour: SEARCH/GASTRONOMY_COLOR ("#E71236").
//
// GUI thread only.

#include "terrain/ui/SearchRequestWidget.h"

class QComboBox;

class GastronomyRequestWidget : public SearchRequestWidget {
    Q_OBJECT
public:
    explicit GastronomyRequestWidget(QWidget* parent = nullptr);

    GeoDataImport::Request* createRequest() const override;

    QComboBox* categoryBox() const { return m_category; }
    QComboBox* kitchenBox() const { return m_kitchen; }

private:
    QComboBox* m_category;
    QComboBox* m_kitchen;
};
