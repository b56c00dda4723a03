#pragma once
// The rows of one search form's result page: the result objects in the
// order they were listed. The model does not own them: the search tab
// clears the model before it deletes a form's objects. Every role gives the
// row's object pointer as a void* variant (objectAt() reads it back).
//
// GUI thread only.

#include <QAbstractListModel>

#include <vector>

namespace shp {
class SHPObject;
}

namespace GeoDataImport {

class SearchResultModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit SearchResultModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Appends the object unless it is listed already (then nothing, and no
    // notification).
    void addObject(shp::SHPObject* object);
    // Removes its first occurrence; nothing when it is not listed.
    void removeObject(shp::SHPObject* object);
    // Removes all rows (a reset, no row notifications).
    void clear();

    const std::vector<shp::SHPObject*>& objects() const { return m_objects; }
    static shp::SHPObject* objectAt(const QModelIndex& index);

private:
    std::vector<shp::SHPObject*> m_objects;
};

} // namespace GeoDataImport
