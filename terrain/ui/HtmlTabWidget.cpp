/*
 * Shows one HTML view as a tab whose caption and page come from localized settings: the
 * constructor builds the view, adds the tab and ends with reload(), which a LanguageChange event
 * runs again.
 */
#include "terrain/ui/HtmlTabWidget.h"

#include "terrain/ui/SHPAbstractHtmlWidget.h"
#include "terrain/ui/TabContainerWidget.h"

#include "config/INIFile.h"

#include <QEvent>
#include <QVBoxLayout>

HtmlTabWidget::HtmlTabWidget(
    TabContainerWidget* container, const ini_parameters::IniParameter<std::string>& caption,
    const ini_parameters::IniParameter<std::string>& page)
    : QWidget(nullptr)
    , m_container(container)
    , m_caption(caption)
    , m_page(page)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = shp::createHtmlWidget(this);
    layout->addWidget(m_view);
    // The tab goes in with an empty caption, because reload() finds it by its index and sets the
    // text then.
    if (m_container)
        m_container->addTab(this, QString());
    reload();
}

void HtmlTabWidget::reload()
{
    const INIFile& store = INIFile::instance();
    const QString caption = QString::fromStdString(ini_parameters::getLocalized(store, m_caption));
    const QString page = QString::fromStdString(ini_parameters::getLocalized(store, m_page));
    const int index = m_container ? m_container->indexOf(this) : -1;
    if (index >= 0)
        m_container->setTabText(index, caption);
    // An empty setting leaves the page shown so far.
    if (!page.isEmpty())
        m_view->displayPage(page);
}

void HtmlTabWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        reload();
    QWidget::changeEvent(event);
}
