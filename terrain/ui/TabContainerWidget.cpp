#include "terrain/ui/TabContainerWidget.h"

#include <QTabBar>
#include <QTabWidget>
#include <QToolBox>
#include <QVBoxLayout>

namespace {

QVBoxLayout* bareLayout(QWidget* owner)
{
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

} // namespace

TabContainerWidget::TabContainerWidget(QWidget* parent)
    : QWidget(parent)
{
}

TabWidget::TabWidget(QWidget* parent, bool multiRow)
    : TabContainerWidget(parent)
    , m_tabs(new QTabWidget(this))
    , m_multiRow(multiRow)
{
    bareLayout(this)->addWidget(m_tabs);
    // Several rows are not offered by the toolkit's tab bar; without
    // scrolling every tab at least stays reachable by eliding the labels.
    if (multiRow) {
        m_tabs->setUsesScrollButtons(false);
        m_tabs->setElideMode(Qt::ElideRight);
    }
    connect(m_tabs, &QTabWidget::currentChanged, this, &TabContainerWidget::currentChanged);
}

int TabWidget::addTab(QWidget* page, const QString& caption)
{
    return m_tabs->addTab(page, caption);
}

void TabWidget::setTabText(int index, const QString& caption)
{
    m_tabs->setTabText(index, caption);
}

QString TabWidget::tabText(int index) const
{
    return m_tabs->tabText(index);
}

int TabWidget::indexOf(QWidget* page) const
{
    return m_tabs->indexOf(page);
}

int TabWidget::count() const
{
    return m_tabs->count();
}

QWidget* TabWidget::page(int index) const
{
    return m_tabs->widget(index);
}

int TabWidget::currentIndex() const
{
    return m_tabs->currentIndex();
}

void TabWidget::setCurrentIndex(int index)
{
    m_tabs->setCurrentIndex(index);
}

ToolboxWidget::ToolboxWidget(QWidget* parent)
    : TabContainerWidget(parent)
    , m_toolBox(new QToolBox(this))
{
    bareLayout(this)->addWidget(m_toolBox);
    connect(m_toolBox, &QToolBox::currentChanged, this, &TabContainerWidget::currentChanged);
}

int ToolboxWidget::addTab(QWidget* page, const QString& caption)
{
    return m_toolBox->addItem(page, caption);
}

void ToolboxWidget::setTabText(int index, const QString& caption)
{
    m_toolBox->setItemText(index, caption);
}

QString ToolboxWidget::tabText(int index) const
{
    return m_toolBox->itemText(index);
}

int ToolboxWidget::indexOf(QWidget* page) const
{
    return m_toolBox->indexOf(page);
}

int ToolboxWidget::count() const
{
    return m_toolBox->count();
}

QWidget* ToolboxWidget::page(int index) const
{
    return m_toolBox->widget(index);
}

int ToolboxWidget::currentIndex() const
{
    return m_toolBox->currentIndex();
}

void ToolboxWidget::setCurrentIndex(int index)
{
    m_toolBox->setCurrentIndex(index);
}
