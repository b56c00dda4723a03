#pragma once
// The search form for hosts: arrival and departure (only for free hosts;
// refused when the departure lies before the arrival), the host type ("Alle
// Gastgeber", "Freie Gastgeber", "Online buchbare Gastgeber") and the
// category (SEARCH/HOST_CATEGORY, after "beliebig"). Colour:
// SEARCH/HOST_COLOR ("#DC731B").
//
// GUI thread only.

#include "terrain/ui/SearchRequestWidget.h"

class DateRangeWidget;
class QComboBox;

class HostRequestWidget : public SearchRequestWidget {
    Q_OBJECT
public:
    explicit HostRequestWidget(QWidget* parent = nullptr);

    GeoDataImport::Request* createRequest() const override;
    QString inputProblem() const override;

    DateRangeWidget* dateRange() const { return m_dates; }
    QComboBox* hostTypeBox() const { return m_hostType; }
    QComboBox* categoryBox() const { return m_category; }

public Q_SLOTS:
    void searchTypeChanged(int index);

private:
    DateRangeWidget* m_dates;
    QComboBox* m_hostType;
    QComboBox* m_category;
};
