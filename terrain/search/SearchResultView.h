#pragma once
// A search form's result list: a list view over a SearchResultModel,
// painted by a SearchResultDelegate.
//
// GUI thread only.

#include <QWidget>

class QListView;

namespace shp {
class SHPObject;
}

namespace GeoDataImport {

class SearchResultDelegate;
class SearchResultModel;

class SearchResultView : public QWidget {
    Q_OBJECT
public:
    explicit SearchResultView(QWidget* parent = nullptr);

    QListView* listView() const { return m_list; }
    SearchResultModel* model() const { return m_model; }
    SearchResultDelegate* delegate() const { return m_delegate; }
    // Makes the object's first row the current one; false when not listed.
    bool selectObject(shp::SHPObject* object);

private:
    QListView* m_list;
    SearchResultModel* m_model;
    SearchResultDelegate* m_delegate;
};

} // namespace GeoDataImport
