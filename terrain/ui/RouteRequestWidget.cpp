/*
 * Lays out the tour search form and turns its state into a route request. The type box is read
 * when createRequest() runs, so the request reflects the choice at that moment. The check box does
 * not enter the request; it decides what acceptsPointResults() answers.
 */
#include "terrain/ui/RouteRequestWidget.h"

#include "config/IniParameter.h"
#include "terrain/search/PellnauRequest.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const ini_parameters::IniParameter<std::string> routeFormColor("SEARCH/ROUTE_COLOR", "#1B73DC");

QString routeText(const char* text)
{
    return QCoreApplication::translate("RouteRequestWidget", text);
}

} // namespace

RouteRequestWidget::RouteRequestWidget(QWidget* parent)
    : SearchRequestWidget(parent)
{
    setColorText(routeFormColor.get());
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(createTitleLabel(routeText("Touren")));
    layout->addSpacing(10);

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(routeText("Typ:"), this));
    m_type = createChoiceBox("RouteRequestWidget", "SEARCH/ROUTE_CATEGORY");
    row->addWidget(m_type);
    row->addWidget(createSearchButton());
    row->addStretch();
    layout->addLayout(row);

    m_onlyWithWayPoints = new QCheckBox(routeText("Nur Touren mit Streckenverlauf anzeigen"), this);
    m_onlyWithWayPoints->setChecked(false);
    // clicked is emitted for user clicks but not for setChecked(), so checking the box from code
    // does not emit filterChanged().
    connect(m_onlyWithWayPoints, &QCheckBox::clicked, this, &RouteRequestWidget::onlyWithwayPointClicked);
    layout->addWidget(m_onlyWithWayPoints);
    layout->addWidget(createProblemLabel());
    layout->addStretch();
}

void RouteRequestWidget::onlyWithwayPointClicked()
{
    // The signal carries no state; a receiver reads it through onlyWithWayPoints() or
    // acceptsPointResults().
    Q_EMIT filterChanged();
}

bool RouteRequestWidget::onlyWithWayPoints() const
{
    return m_onlyWithWayPoints->isChecked();
}

bool RouteRequestWidget::acceptsPointResults() const
{
    return !onlyWithWayPoints();
}

GeoDataImport::Request* RouteRequestWidget::createRequest() const
{
    // The cast is unchecked and relies on the Route kind yielding a RouteRequest.
    auto* request = static_cast<GeoDataImport::RouteRequest*>(GeoDataImport::createRequest(GeoDataImport::Route));
    const std::string type = chosenText(m_type);
    // With an empty type no filter is set on the request.
    if (!type.empty())
        request->setFilters({ type });
    return request;
}
