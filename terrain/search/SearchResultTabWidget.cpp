/*
 * Puts a status label above the result view and keeps its text in step with the model's row
 * signals. The latest writer wins: a row change replaces any text set by showStatus or
 * showSearchStarted.
 */
#include "terrain/search/SearchResultTabWidget.h"

#include "terrain/search/SearchResultModel.h"
#include "terrain/search/SearchResultView.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace GeoDataImport {

SearchResultTabWidget::SearchResultTabWidget(SearchResultView* view, QWidget* parent)
    : QWidget(parent)
    , m_status(new QLabel(this))
    , m_view(view)
{
    m_status->setObjectName(QStringLiteral("searchStatus"));
    m_status->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_status);
    // The layout makes the view a child of this page.
    layout->addWidget(m_view);
    // Resets are not connected: SearchResultModel::clear leaves the status line as it is.
    connect(m_view->model(), &QAbstractItemModel::rowsInserted, this, &SearchResultTabWidget::resultAmountChanged);
    connect(m_view->model(), &QAbstractItemModel::rowsRemoved, this, &SearchResultTabWidget::resultAmountChanged);
}

void SearchResultTabWidget::showSearchStarted()
{
    m_status->setText(QCoreApplication::translate("SearchResultTabWidget", "Suche gestartet..."));
}

void SearchResultTabWidget::showStatus(const QString& text)
{
    m_status->setText(text);
}

void SearchResultTabWidget::resultAmountChanged()
{
    // Asks the model rather than counting signals, so the number is right however many rows one
    // signal covers.
    const int n = m_view->model()->rowCount();
    if (n < 1)
        m_status->setText(QCoreApplication::translate("SearchResultTabWidget", "Die Suche ergab keinen Treffer."));
    else
        m_status->setText(QCoreApplication::translate("SearchResultTabWidget", "Die Suche ergab %1 Treffer.").arg(n));
}

} // namespace GeoDataImport
