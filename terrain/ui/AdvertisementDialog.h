#pragma once
// The pop-up window of object pages: while its pop-up mode is on, picking a
// vector object (in the 3D view or the layer list) or switching one on in
// the list shows the object's pop-up page here, sized as the page asks.
//
//   auto* popUp = new AdvertisementDialog(mainWindow);
//   connect(shapeWidget, &shp::SHPWidget::showPageRequested, popUp, &AdvertisementDialog::showPage);
//
// Sizes: a page with a preferred size gets exactly that size (and, when the
// page forbids resizing, that as its maximum until the next page); the
// first page without one after such pages brings back the size the window
// had before the last sized page, once.
//
// GUI thread only; selection events arrive on it.

#include "shapelib/SHPSelectionEventListener.h"
#include "terrain/ui/HtmlWindow.h"

#include <QSize>

#include <memory>

class QLabel;
namespace shp {
class LSHtmlPage;
class SHPObjectHtmlPage;
} // namespace shp

class AdvertisementDialog : public HtmlWindow, public shp::SHPSelectionEventListener {
    Q_OBJECT
public:
    explicit AdvertisementDialog(QWidget* parent);
    ~AdvertisementDialog() override;

    bool popupMode() const { return m_popupMode; }
    // The size kept for the next page without a size; (-1, -1) at first,
    // (0, 0) once it was given back.
    QSize rememberedSize() const { return m_remembered; }
    QLabel* hintLabel() const { return m_hint; }

    void objectSelected(shp::SHPAbstractObject* object) override;
    void objectCheckStateChanged(shp::SHPAbstractObject* object) override;

public Q_SLOTS:
    void enablePopupMode(bool enable);
    // Shows the page when it is accepted; the window owns it from now on.
    void showPage(shp::SHPObjectHtmlPage* page);
    void hideDescription();

protected:
    // Whether the page is shown, and the window's geometry for it.
    virtual bool acceptPage(shp::SHPAbstractObject* object, const shp::LSHtmlPage* page);
    // The window's current position with that size.
    virtual QRect pageRect(int width, int height) const;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void display(std::unique_ptr<shp::LSHtmlPage> page, shp::SHPAbstractObject* object);
    void setHintText();

    bool m_popupMode = false;
    QSize m_showSize;
    QLabel* m_hint = nullptr;
    QSize m_remembered { -1, -1 };
    std::unique_ptr<shp::LSHtmlPage> m_page;
};
