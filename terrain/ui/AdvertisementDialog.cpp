/*
 * Shows the page of a selected or newly switched-on object in a non-modal window, and hides that
 * window when the page is empty or pop-up mode is off. Selection events and showPage both end in
 * display, which asks acceptPage first. acceptPage also sets the geometry, so it has to run before
 * the window is shown. The page on screen stays in m_page until the next accepted one replaces it.
 */
#include "terrain/ui/AdvertisementDialog.h"

#include "config/IniParameter.h"
#include "terrain/ui/SHPAbstractHtmlWidget.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectHtmlPage.h"
#include "terrain/ui/UiKeys.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLayout>

namespace {
} // namespace

AdvertisementDialog::AdvertisementDialog(QWidget* parent)
    : HtmlWindow(parent, false, false)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    m_popupMode = keys::showAdvertisement.get();
    shp::SHPSelectionEventDispatcher::instance().addListener(this, false);
    m_hint = new QLabel(this);
    m_hint->setObjectName(QStringLiteral("advertisementHint"));
    m_hint->setFixedHeight(20);
    layout()->addWidget(m_hint);
    layout()->setAlignment(m_hint, Qt::AlignHCenter);
    m_hint->hide();
    setModal(false);
    setHintText();
}

AdvertisementDialog::~AdvertisementDialog()
{
    shp::SHPSelectionEventDispatcher::instance().removeListener(this);
}

void AdvertisementDialog::setHintText()
{
    m_hint->setText(QCoreApplication::translate("AdvertisementDialog",
        "Sie können das automatische Öffnen von Webseiten im Menü Ansicht ausschalten."));
}

void AdvertisementDialog::showEvent(QShowEvent* event)
{
    HtmlWindow::showEvent(event);
    if (m_showSize.isValid())
        resize(m_showSize);
    // Cleared after one use, so a later plain show keeps the size the window has then.
    m_showSize = QSize();
}

void AdvertisementDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        setHintText();
    HtmlWindow::changeEvent(event);
}

void AdvertisementDialog::enablePopupMode(bool enable)
{
    // An open window stays as it is; the new mode counts when the next page reaches acceptPage.
    m_popupMode = enable;
}

void AdvertisementDialog::hideDescription()
{
    if (isVisible())
        hide();
}

void AdvertisementDialog::showPage(shp::SHPObjectHtmlPage* page)
{
    display(std::unique_ptr<shp::LSHtmlPage>(page), nullptr);
}

void AdvertisementDialog::objectSelected(shp::SHPAbstractObject* object)
{
    if (!object) {
        // The selection became empty: the page goes, the window stays.
        htmlWidget()->setHtml(QString());
        return;
    }
    display(std::make_unique<shp::SHPObjectHtmlPage>(object, 1, false), object);
}

void AdvertisementDialog::objectCheckStateChanged(shp::SHPAbstractObject* object)
{
    // The cast gives null for a null object or one of another class. Switching an object off
    // leaves the window alone.
    auto* shape = dynamic_cast<shp::SHPObject*>(object);
    if (shape && shape->isActive())
        objectSelected(object);
}

void AdvertisementDialog::display(std::unique_ptr<shp::LSHtmlPage> page, shp::SHPAbstractObject* object)
{
    if (!page || !acceptPage(object, page.get()))
        return;
    htmlWidget()->displayPage(QString::fromStdString(page->pagePath()));
    // The old page is destroyed here, after the view has been given the new one.
    m_page = std::move(page);
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
    // A hidden window takes the page's size while it shows (after the
    // configured first placement), before the window system maps it.
    if (!isVisible())
        m_showSize = size();
    show();
    raise();
}

QRect AdvertisementDialog::pageRect(int width, int height) const
{
    return QRect(geometry().topLeft(), QSize(width, height));
}

bool AdvertisementDialog::acceptPage(shp::SHPAbstractObject*, const shp::LSHtmlPage* page)
{
    if (page->isEmpty() || !m_popupMode) {
        hide();
        return false;
    }
    int width = -1;
    int height = -1;
    if (!page->preferredSize(width, height))
        width = height = -1;
    // A maximum left by the previous page would clip the geometry set below.
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    QRect target = geometry();
    if (width > 0 && height > 0) {
        // Taken before setMaximumSize, which can shrink the window at once. A 500x400 window given
        // a 300x200 page keeps 500x400 here; the next page without a size restores it and stores
        // (0, 0), so the one after that leaves the geometry alone.
        m_remembered = size();
        if (!page->isResizable())
            setMaximumSize(width, height);
        target = pageRect(width, height);
    } else if (m_remembered.width() >= 1 && m_remembered.height() >= 1) {
        target = pageRect(m_remembered.width(), m_remembered.height());
        m_remembered = QSize(0, 0);
    }
    setGeometry(target);
    return true;
}
