#pragma once
// What decides the page of one HTML view: the base of the description
// tab's controller (SHPListViewHtmlWidgetController), the blending panel's
// (SHPBlendingHtmlWidgetController) and the web-service tab's
// (SHPHtmlWidgetWebserviceController). The view is not owned; the
// controller lets go of it when the view goes. GUI thread only.

#include "terrain/ui/SHPAbstractHtmlWidget.h"

#include <QObject>
#include <QPointer>

namespace shp {

class SHPHtmlWidgetController : public QObject {
    Q_OBJECT
public:
    explicit SHPHtmlWidgetController(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    virtual void setHtmlWidget(SHPAbstractHtmlWidget* view) { m_view = view; }
    virtual SHPAbstractHtmlWidget* htmlWidget() const { return m_view; }

private:
    QPointer<SHPAbstractHtmlWidget> m_view;
};

} // namespace shp
