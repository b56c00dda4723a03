/*
 * Shows a route's key figures in a grid of five title and value labels, and hides itself when
 * there is no route. Titles and values are set independently: setTitles fills the left column,
 * setRoute the right one. The m_noRoute flag records that the first value is a message and not a
 * route name, which decides whether a language change may rewrite it.
 */
#include "terrain/live/rtg/RouteInformationWidget.h"

#include "terrain/base/ServiceFailureText.h"
#include "terrain/live/rtg/HourTranslator.h"
#include "terrain/live/rtg/RoutingTable.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>

#include <cmath>

namespace rtg {

namespace {

QString noRouteText()
{
    return QCoreApplication::translate("rtg::RouteInformationWidget", "Keine Route gefunden");
}

} // namespace

RouteInformationWidget::RouteInformationWidget(QWidget* parent)
    : QWidget(parent)
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    for (int row = 0; row < 5; ++row) {
        auto* title = new QLabel(this);
        title->setObjectName(QStringLiteral("routeTitle%1").arg(row));
        // The label's own font is copied and only its weight changed, so family and size still
        // follow the widget's style.
        QFont font = title->font();
        font.setWeight(75);
        title->setFont(font);
        auto* value = new QLabel(this);
        value->setObjectName(QStringLiteral("routeValue%1").arg(row));
        value->setWordWrap(true);
        grid->addWidget(title, row, 0, Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(value, row, 1);
        m_titles[std::size_t(row)] = title;
        m_values[std::size_t(row)] = value;
    }
    grid->setColumnStretch(1, 1);
    // Nothing is shown until setRoute or showNoRoute supplies content.
    hide();
}

RouteInformationWidget::~RouteInformationWidget() = default;

// Replaces all five titles at once: an index missing from the map blanks its row, and indices
// outside 0 to 4 are ignored.
void RouteInformationWidget::setTitles(const std::map<int, QString>& titles)
{
    for (int row = 0; row < 5; ++row) {
        const auto it = titles.find(row);
        m_titles[std::size_t(row)]->setText(it != titles.end() ? it->second : QString());
    }
}

void RouteInformationWidget::setRoute(const Route* route)
{
    // Reset first, otherwise a later language change would overwrite the new route's name with the
    // no-route text.
    m_noRoute = false;
    if (!route) {
        for (QLabel* value : m_values)
            value->clear();
        hide();
        return;
    }
    if (route->size() == 0) {
        showNoRoute();
        return;
    }
    m_values[0]->setText(QString::fromStdWString(route->name()));
    m_values[1]->setText(QString::fromStdString(HourTranslator::hoursText(route->totalDuration())));
    // Both distances with the decimal sign of the program's language.
    const auto kilometres = [](float metres) {
        // Rounds to whole metres before dividing, so 1234.6 becomes 1235.1, then 1235, and shows
        // as 1.235 with a decimal point. Infinite or NaN lengths show as zero.
        const double whole = std::isfinite(metres) ? std::trunc(double(metres) + 0.5) : 0.0;
        return programLocale().toString(whole / 1000.0, 'f', 3);
    };
    m_values[2]->setText(kilometres(route->totalLength()));
    m_values[3]->setText(QString::number(qulonglong(route->size())));
    m_values[4]->setText(kilometres(route->totalHeightDifference()));
    show();
}

void RouteInformationWidget::showNoRoute()
{
    m_noRoute = true;
    m_values[0]->setText(noRouteText());
    for (std::size_t row = 1; row < m_values.size(); ++row)
        m_values[row]->clear();
    show();
}

QString RouteInformationWidget::title(int row) const
{
    // A row outside 0 to 4 gives an empty string instead of reading past the array.
    return row >= 0 && row < 5 ? m_titles[std::size_t(row)]->text() : QString();
}

QString RouteInformationWidget::value(int row) const
{
    return row >= 0 && row < 5 ? m_values[std::size_t(row)]->text() : QString();
}

void RouteInformationWidget::changeEvent(QEvent* event)
{
    // Only the no-route text is translated here; titles and figures keep their old text until
    // setTitles and setRoute are called again.
    if (event->type() == QEvent::LanguageChange && m_noRoute)
        m_values[0]->setText(noRouteText());
    QWidget::changeEvent(event);
}

} // namespace rtg
