#pragma once
// Ties a checkable button to layers of the shape list: checking the button
// switches the listed layers (list paths, see shp::findListItem) on,
// unchecking switches them off; evaluateCheckedShapes() checks the button
// exactly when every listed layer is on (an empty list counts as all on),
// without switching any layer.
//
//   auto* handler = new FancyToggleHandler(shapeWidget, button, { "/Lifte", "/Pisten" }, button);
//   connect(button, &QAbstractButton::toggled, handler, &FancyToggleHandler::setChecked);
//
// GUI thread only.

#include <QObject>
#include <QPointer>
#include <QStringList>

class QAbstractButton;
namespace shp {
class SHPWidget;
}

class FancyToggleHandler : public QObject {
    Q_OBJECT
public:
    FancyToggleHandler(shp::SHPWidget* shapeWidget, QAbstractButton* button, QStringList paths, QObject* parent);

public Q_SLOTS:
    void setChecked(bool checked);
    void evaluateCheckedShapes();

private:
    QPointer<shp::SHPWidget> m_shapeWidget;
    QAbstractButton* m_button;
    QStringList m_paths;
    bool m_updating = false;
};
