#pragma once
// The vector-layer panel as the engine widget uses it: its list view and
// the slot that shows the texture blend value on its blend slider. The
// vector-layer interface derives the full panel from this class.
//
// GUI thread only.

#include <QWidget>

namespace shp {

class SHPListView;
class SHPObjectHtmlPage;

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

public Q_SLOTS:
    virtual void textureBlendingChanged(int) { }

Q_SIGNALS:
    // An object was picked in the 3D view: its page (the receiver owns it).
    void showPageRequested(shp::SHPObjectHtmlPage* page);
    // A pick hit nothing.
    void noShapePicked();

private:
    SHPListView* m_listView;
};

} // namespace shp
