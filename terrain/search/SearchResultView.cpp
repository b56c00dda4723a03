/*
 * Builds the list view with its model and delegate and finds an object's row for selection. Model
 * and delegate exist once the constructor is done, so a page can connect to them at once.
 */
#include "terrain/search/SearchResultView.h"

#include "terrain/search/SearchResultDelegate.h"
#include "terrain/search/SearchResultModel.h"

#include <QListView>
#include <QVBoxLayout>

namespace GeoDataImport {

SearchResultView::SearchResultView(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_list = new QListView(this);
    layout->addWidget(m_list);
    m_model = new SearchResultModel(this);
    // Neither setModel nor setItemDelegate takes ownership; the parents given here delete both.
    m_delegate = new SearchResultDelegate(m_list);
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
}

bool SearchResultView::selectObject(shp::SHPObject* object)
{
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QModelIndex index = m_model->index(row);
        if (SearchResultModel::objectAt(index) == object) {
            m_list->setCurrentIndex(index);
            return true;
        }
    }
    // The current row stays unchanged.
    return false;
}

} // namespace GeoDataImport
