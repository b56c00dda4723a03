/*
 * Keeps the listed object pointers in a vector and tells the attached views of every change.
 * Objects are compared by address and never dereferenced here.
 */
#include "terrain/search/SearchResultModel.h"

#include <algorithm>

namespace GeoDataImport {

SearchResultModel::SearchResultModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int SearchResultModel::rowCount(const QModelIndex&) const
{
    return int(m_objects.size());
}

QVariant SearchResultModel::data(const QModelIndex& index, int) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= int(m_objects.size()))
        return QVariant();
    // The role is ignored, so even a request for display text gets the pointer; a view therefore
    // needs a delegate that knows this.
    return QVariant::fromValue(static_cast<void*>(m_objects[std::size_t(index.row())]));
}

shp::SHPObject* SearchResultModel::objectAt(const QModelIndex& index)
{
    // An invalid index gives an empty variant and so a null pointer, which callers must test for.
    return static_cast<shp::SHPObject*>(index.data().value<void*>());
}

void SearchResultModel::addObject(shp::SHPObject* object)
{
    if (std::find(m_objects.begin(), m_objects.end(), object) != m_objects.end())
        return;
    const int row = int(m_objects.size());
    // Qt wants the change between the begin and end calls; rowsInserted goes out from
    // endInsertRows, when rowCount is already the new one.
    beginInsertRows(QModelIndex(), row, row);
    m_objects.push_back(object);
    endInsertRows();
}

void SearchResultModel::removeObject(shp::SHPObject* object)
{
    auto found = std::find(m_objects.begin(), m_objects.end(), object);
    if (found == m_objects.end())
        return;
    const int row = int(found - m_objects.begin());
    beginRemoveRows(QModelIndex(), row, row);
    m_objects.erase(found);
    endRemoveRows();
}

void SearchResultModel::clear()
{
    beginResetModel();
    m_objects.clear();
    endResetModel();
}

} // namespace GeoDataImport
