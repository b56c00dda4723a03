/*
 * Builds the gastronomy search form and turns its two choices into a request. The constructor lays
 * out the choice boxes and the search button with helpers of SearchRequestWidget; createRequest()
 * later reads the boxes and passes on only choices that have a text.
 */
#include "terrain/ui/GastronomyRequestWidget.h"

#include "config/IniParameter.h"
#include "terrain/search/PellnauRequest.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const ini_parameters::IniParameter<std::string> gastronomyFormColor("SEARCH/GASTRONOMY_COLOR", "#E71236");

// Names the translation context explicitly, since a free function has no tr() of its own.
QString gastronomyText(const char* text)
{
    return QCoreApplication::translate("GastronomyRequestWidget", text);
}

} // namespace

GastronomyRequestWidget::GastronomyRequestWidget(QWidget* parent)
    : SearchRequestWidget(parent)
{
    setColorText(gastronomyFormColor.get());
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(createTitleLabel(gastronomyText("Gastronomie")));
    layout->addSpacing(10);

    auto* grid = new QGridLayout;
    grid->setSpacing(10);
    grid->addWidget(new QLabel(gastronomyText("Art:"), this), 0, 0);
    m_category = createChoiceBox("GastronomyRequestWidget", "SEARCH/GASTRONOMY_CATEGORY");
    grid->addWidget(m_category, 0, 1);
    grid->addWidget(new QLabel(gastronomyText("Küche:"), this), 1, 0);
    m_kitchen = createChoiceBox("GastronomyRequestWidget", "SEARCH/GASTRONOMY_KITCHEN");
    grid->addWidget(m_kitchen, 1, 1);
    grid->addWidget(createSearchButton(), 1, 2, Qt::AlignHCenter);

    layout->addLayout(grid);
    layout->addWidget(createProblemLabel());
    layout->addStretch();
}

GeoDataImport::Request* GastronomyRequestWidget::createRequest() const
{
    // The cast is unchecked: it relies on createRequest() building a GastronomyRequest for the
    // kind Gastronomy.
    auto* request = static_cast<GeoDataImport::GastronomyRequest*>(GeoDataImport::createRequest(GeoDataImport::Gastronomy));
    const std::string kitchen = chosenText(m_kitchen);
    // An empty text sets nothing, so the request keeps its own default for the kitchen.
    if (!kitchen.empty())
        request->setKitchen(kitchen);
    const std::string category = chosenText(m_category);
    if (!category.empty())
        request->setFilters({ category });
    // Nothing here keeps or deletes the request; the caller gets the raw pointer.
    return request;
}
