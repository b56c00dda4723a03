#pragma once
// The vector-layer panel as the engine widget uses it: its list view and
// the slot that shows the texture blend value on its blend slider. The
// vector-layer interface derives the full panel from this class.
//
// GUI thread only.

#include <QPointer>
#include <QWidget>

namespace shp {

class SHPListView;

class SHPWidget : public QWidget {
    Q_OBJECT
public:
    // The list view is not owned; it may be null.
    explicit SHPWidget(SHPListView* listView = nullptr, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_listView(listView)
    {
    }
    SHPListView* listView() const { return m_listView; }
    // The panel of shape commands beside the list (not owned; null: none).
    // Full screen carries it into the view's bar while it is shown.
    QWidget* shapePanel() const { return m_shapePanel; }
    void setShapePanel(QWidget* panel) { m_shapePanel = panel; }

public Q_SLOTS:
    virtual void textureBlendingChanged(int) { }

private:
    SHPListView* m_listView;
    QPointer<QWidget> m_shapePanel;
};

} // namespace shp
