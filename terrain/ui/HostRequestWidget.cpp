/*
 * Builds the search form for hosts and turns its input into a request. The host type steers the
 * form: searchTypeChanged() enables the dates for one entry only, and inputProblem() checks them
 * only while they are enabled. createRequest() asks inputProblem() first and builds nothing while
 * there is a problem.
 */
#include "terrain/ui/HostRequestWidget.h"

#include "config/IniParameter.h"
#include "foundation/Log.h"
#include "terrain/search/PellnauRequest.h"
#include "terrain/base/DateRangeWidget.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>

#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

const ini_parameters::IniParameter<std::string> hostFormColor("SEARCH/HOST_COLOR", "#DC731B");

QString hostText(const char* text)
{
    return QCoreApplication::translate("HostRequestWidget", text);
}

} // namespace

HostRequestWidget::HostRequestWidget(QWidget* parent)
    : SearchRequestWidget(parent)
{
    setColorText(hostFormColor.get());
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(createTitleLabel(hostText("Gastgeber")));
    layout->addSpacing(10);

    auto* grid = new QGridLayout;
    grid->setSpacing(10);
    m_dates = new DateRangeWidget(this, hostText("Anreise:"), hostText("Abreise:"), true, 0, 1);
    // Matches the first host type, which is current at the start. searchTypeChanged() is connected
    // only after the entries are added, so it does not set this state itself.
    m_dates->setEnabled(false);
    grid->addWidget(m_dates, 0, 0, 1, 2);

    m_hostType = new QComboBox(this);
    m_hostType->addItem(hostText("Alle Gastgeber"));
    m_hostType->addItem(hostText("Freie Gastgeber"));
    m_hostType->addItem(hostText("Online buchbare Gastgeber"));
    connect(m_hostType, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &HostRequestWidget::searchTypeChanged);
    grid->addWidget(m_hostType, 1, 0);

    auto* typeRow = new QHBoxLayout;
    typeRow->addWidget(new QLabel(hostText("Typ:"), this));
    m_category = createChoiceBox("HostRequestWidget", "SEARCH/HOST_CATEGORY");
    typeRow->addWidget(m_category);
    grid->addLayout(typeRow, 2, 0);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(createSearchButton(), 0, Qt::AlignHCenter);
    grid->addLayout(buttonRow, 2, 1);

    layout->addLayout(grid);
    layout->addWidget(createProblemLabel());
    layout->addStretch();
}

void HostRequestWidget::searchTypeChanged(int index)
{
    // Index 1 is "Freie Gastgeber", so the order of the entries added in the constructor matters
    // here and in createRequest().
    m_dates->setEnabled(index == 1);
}

QString HostRequestWidget::inputProblem() const
{
    // Only an end before the start is a problem; arrival and departure on the same day pass.
    if (m_dates->isEnabled() && m_dates->endDate() < m_dates->startDate())
        return hostText("Die Abreise liegt vor der Anreise.");
    return QString();
}

GeoDataImport::Request* HostRequestWidget::createRequest() const
{
    // The caller has to expect null when the dates are in the wrong order.
    if (!inputProblem().isEmpty())
        return nullptr;
    // Holds the request until release(), so that an exception from one of the later setters does
    // not leak it.
    std::unique_ptr<GeoDataImport::HostRequest> request(
        static_cast<GeoDataImport::HostRequest*>(GeoDataImport::createRequest(GeoDataImport::Host)));
    // The dates are handed over for every host type, also while their row is disabled and their
    // order unchecked. A failure is logged and the request is still returned.
    try {
        request->setDateRange(DateRangeWidget::toGregorianDate(m_dates->startDate()),
            DateRangeWidget::toGregorianDate(m_dates->endDate()));
    } catch (const std::exception& error) {
        logging::warning(logging::Normal) << "HostRequestWidget: dates left out: " << error.what();
    }
    // Entry 0 sets no search type; entry 1 gives 0 and entry 2 gives 1.
    if (m_hostType->currentIndex() > 0)
        request->setSearchType(m_hostType->currentIndex() == 1 ? 0 : 1);
    const std::string category = chosenText(m_category);
    if (!category.empty())
        request->setFilters({ category });
    // Ownership passes to the caller.
    return request.release();
}
