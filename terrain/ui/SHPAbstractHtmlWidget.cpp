#include "terrain/ui/SHPAbstractHtmlWidget.h"

#include "shapelib/SHPObjectHtmlPage.h"

#include <QEvent>

namespace shp {

namespace {

SHPAbstractHtmlWidget::PrintDialogFunction& printHook()
{
    static SHPAbstractHtmlWidget::PrintDialogFunction hook;
    return hook;
}

} // namespace

SHPAbstractHtmlWidget::SHPAbstractHtmlWidget(QWidget* parent)
    : QWidget(parent)
{
}

SHPAbstractHtmlWidget::~SHPAbstractHtmlWidget()
{
    delete m_pageObject;
}

void SHPAbstractHtmlWidget::setPrintDialogHook(PrintDialogFunction hook)
{
    printHook() = std::move(hook);
}

const SHPAbstractHtmlWidget::PrintDialogFunction& SHPAbstractHtmlWidget::printDialogHook()
{
    return printHook();
}

void SHPAbstractHtmlWidget::dropPageObject()
{
    delete m_pageObject;
    m_pageObject = nullptr;
}

void SHPAbstractHtmlWidget::displayLSPage(LSHtmlPage* page)
{
    if (page == m_pageObject)
        m_pageObject = nullptr;
    dropPageObject();
    if (!page)
        return;
    const std::string path = page->pagePath();
    if (path.empty()) {
        delete page;
        return;
    }
    // displayPage drops the page object: it is kept only after it.
    displayPage(QString::fromStdString(path));
    m_pageObject = page;
}

void SHPAbstractHtmlWidget::evaluateJavaScript(const QString& command)
{
    displayPage(QStringLiteral("javascript:%1").arg(command));
}

void SHPAbstractHtmlWidget::changeEvent(QEvent* event)
{
    // The page object names its page in the language now chosen.
    if (event->type() == QEvent::LanguageChange && m_pageObject) {
        LSHtmlPage* page = m_pageObject;
        m_pageObject = nullptr;
        displayLSPage(page);
    }
    QWidget::changeEvent(event);
}

} // namespace shp
