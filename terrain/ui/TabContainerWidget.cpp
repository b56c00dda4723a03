#include "terrain/ui/TabContainerWidget.h"

#include "terrain/ui/MultiRowTabWidget.h"

#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBox>
#include <QToolButton>
#include <QBoxLayout>

#include <functional>

namespace {

// The tab widget sits in a horizontal box without margins: its tabs reach
// the panel's edges.
QHBoxLayout* bareLayout(QWidget* owner)
{
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

// A tab bar that would rather make its captions a little smaller than cut
// them: when the tabs at the window's font need more room than the tab
// widget has, the bar steps its font down, half a point at a time and not
// below 7 points, until they fit; eliding is left for what still does not.
class FittingTabBar : public QTabBar {
public:
    explicit FittingTabBar(QWidget* parent)
        : QTabBar(parent)
    {
    }

    // Told after each fitting whether the tabs need more room than the bar has.
    std::function<void(bool)> overflowChanged;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QTabBar::resizeEvent(event);
        fit();
    }
    void tabLayoutChange() override
    {
        QTabBar::tabLayoutChange();
        fit();
    }

private:
    int neededWidth() const
    {
        int sum = 0;
        for (int i = 0; i < count(); ++i)
            sum += tabSizeHint(i).width();
        return sum;
    }

    void fit()
    {
        QWidget* owner = parentWidget();
        if (m_fitting || !owner || count() == 0)
            return;
        m_fitting = true;
        const QFont full = owner->font();
        QFont font = full;
        const qreal fullSize = full.pointSizeF() > 0 ? full.pointSizeF() : 9.0;
        for (qreal size = fullSize; size >= 7.0; size -= 0.5) {
            font.setPointSizeF(size);
            if (this->font() != font)
                setFont(font);
            if (neededWidth() <= owner->width())
                break;
        }
        m_fitting = false;
        if (overflowChanged)
            overflowChanged(neededWidth() > owner->width());
    }

    bool m_fitting = false;
};

class FittingTabWidget : public QTabWidget {
public:
    explicit FittingTabWidget(QWidget* parent)
        : QTabWidget(parent)
        , m_bar(new FittingTabBar(this))
    {
        setTabBar(m_bar);
    }
    FittingTabBar* fittingBar() const { return m_bar; }

private:
    FittingTabBar* m_bar;
};

} // namespace

TabContainerWidget::TabContainerWidget(QWidget* parent)
    : QWidget(parent)
{
}

TabWidget::TabWidget(QWidget* parent, bool multiRow)
    : TabContainerWidget(parent)
    , m_tabs(multiRow ? static_cast<QTabWidget*>(new MultiRowTabWidget(this)) : new FittingTabWidget(this))
    , m_multiRow(multiRow)
{
    // One row: the captions get smaller first (FittingTabBar), then the
    // bar scrolls. Several rows: the tabs wrap and every row fills the bar.
    bareLayout(this)->addWidget(m_tabs);
    connect(m_tabs, &QTabWidget::currentChanged, this, &TabContainerWidget::currentChanged);
    auto* fitting = dynamic_cast<FittingTabWidget*>(m_tabs);
    if (!fitting)
        return;
    // Where the captions do not all fit even in the smallest font, every
    // tab is one click away in the menu of the button beside them: no tab
    // is reached only by scrolling the bar.
    m_tabList = new QToolButton(m_tabs);
    m_tabList->setObjectName(QStringLiteral("tabListButton"));
    m_tabList->setArrowType(Qt::DownArrow);
    m_tabList->setAutoRaise(true);
    m_tabList->setToolTip(tr("Alle Reiter"));
    m_tabList->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(m_tabList);
    m_tabList->setMenu(menu);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        for (int i = 0; i < m_tabs->count(); ++i) {
            QAction* entry = menu->addAction(m_tabs->tabText(i));
            entry->setCheckable(true);
            entry->setChecked(i == m_tabs->currentIndex());
            entry->setEnabled(m_tabs->isTabEnabled(i));
            connect(entry, &QAction::triggered, this, [this, i] { m_tabs->setCurrentIndex(i); });
        }
    });
    m_tabs->setCornerWidget(m_tabList, Qt::TopRightCorner);
    m_tabList->hide();
    fitting->fittingBar()->overflowChanged = [this](bool overflow) {
        if (m_tabList->isVisibleTo(m_tabs) != overflow)
            QTimer::singleShot(0, m_tabList, [this, overflow] { m_tabList->setVisible(overflow); });
    };
}

void TabWidget::addRowBreak()
{
    m_rowBreaks.insert(m_tabs->count());
    if (auto* multiRow = dynamic_cast<MultiRowTabWidget*>(m_tabs))
        multiRow->setRowBreaks(m_rowBreaks);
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
    // The tool box keeps the style's margins around its stacked pages.
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_toolBox);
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
