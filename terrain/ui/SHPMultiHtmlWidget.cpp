/*
 * Keeps the controllers in a map beside the tabs, so removing or moving a tab does not renumber
 * the entries.
 */
#include "terrain/ui/SHPMultiHtmlWidget.h"

#include <QTabBar>

namespace shp {

SHPMultiHtmlWidget::SHPMultiHtmlWidget(QWidget* parent)
    : QTabWidget(parent)
{
    setTabPosition(QTabWidget::East);
}

void SHPMultiHtmlWidget::setControllerForTab(int index, SHPHtmlWidgetController* controller)
{
    // emplace leaves an existing entry untouched.
    m_controllers.emplace(index, controller);
}

SHPHtmlWidgetController* SHPMultiHtmlWidget::controllerForTab(int index) const
{
    const auto found = m_controllers.find(index);
    return found == m_controllers.end() ? nullptr : found->second;
}

void SHPMultiHtmlWidget::hideTabBarIfSingle()
{
    tabBar()->setVisible(count() >= 2);
}

void SHPMultiHtmlWidget::showEvent(QShowEvent* event)
{
    // Counted again here, as tabs may have changed since the last show.
    hideTabBarIfSingle();
    QTabWidget::showEvent(event);
}

} // namespace shp
