/*
 * Gives every tab added through addCheckableTab a check box and paints the tabs and the line
 * beside them in the colours of their request forms. A click travels from the box through its
 * clicked(QObject*) signal to the tabChecked slot, which turns the sender into an index and emits
 * tabChecked(int, bool). Boxes and colours sit in lists read by index, so their order has to
 * follow that of the tabs.
 */
#include "terrain/ui/CheckableTabWidget.h"

#include "terrain/ui/SearchRequestWidget.h"

#include <QPainter>

CheckBox::CheckBox(QWidget* parent)
    : QCheckBox(parent)
{
    // The base class must be named here, because the signal clicked(QObject*) hides the inherited
    // clicked(bool).
    connect(this, &QCheckBox::clicked, this, &CheckBox::boxClicked);
}

void CheckBox::boxClicked()
{
    Q_EMIT clicked(static_cast<QObject*>(this));
}

CustomTabBar::CustomTabBar(QWidget* parent)
    : QTabBar(parent)
{
}

void CustomTabBar::paintEvent(QPaintEvent* event)
{
    // The normal tabs are drawn first and then painted over. The check boxes are child widgets,
    // drawn after their parent, so they stay visible.
    QTabBar::paintEvent(event);
    QPainter painter(this);
    const QColor window = palette().color(QPalette::Current, QPalette::Window);
    // Every tab: its icon on the window colour, over the label and frame.
    // A tab without an icon keeps the label the tab bar drew.
    for (int i = 0; i < count(); ++i) {
        if (tabIcon(i).isNull())
            continue;
        const QRect area = tabRect(i).adjusted(3, 2, 0, 0);
        painter.fillRect(area, window);
        painter.drawPixmap(area.topLeft() + QPoint(5, 5), tabIcon(i).pixmap(iconSize(), QIcon::Normal, QIcon::Off));
    }
    // The current tab: a block of its colour with the icon shifted, or with
    // the label written over it. A tab without a colour keeps the plain
    // look.
    const int current = currentIndex();
    if (current >= 0 && current < m_colors.size()) {
        const QRect area = tabRect(current).adjusted(3, 2, 0, 0);
        painter.fillRect(area, m_colors[current]);
        if (!tabIcon(current).isNull()) {
            painter.drawPixmap(
                area.topLeft() + QPoint(2, 3), tabIcon(current).pixmap(iconSize(), QIcon::Normal, QIcon::Off));
        } else {
            const bool west = shape() == QTabBar::RoundedWest || shape() == QTabBar::TriangularWest;
            const bool east = shape() == QTabBar::RoundedEast || shape() == QTabBar::TriangularEast;
            painter.save();
            painter.translate(area.center());
            if (west || east)
                painter.rotate(west ? -90.0 : 90.0);
            // The text is drawn around the origin, which was moved to the tab's centre, and a
            // rotated tab needs its sides swapped: a 30x120 tab gives a 120x30 text area.
            const QSize size = (west || east) ? area.size().transposed() : area.size();
            painter.setPen(palette().color(QPalette::Current, QPalette::WindowText));
            painter.drawText(QRect(QPoint(-size.width() / 2, -size.height() / 2), size), Qt::AlignCenter,
                tabText(current));
            painter.restore();
        }
    }
}

CheckableTabWidget::CheckableTabWidget(QWidget* parent)
    : QTabWidget(parent)
    , m_tabBar(new CustomTabBar)
{
    // QTabWidget requires its tab bar to be set before the first tab is added.
    setTabBar(m_tabBar);
}

int CheckableTabWidget::addCheckableTab(QWidget* page, const QIcon& icon, const QString& label)
{
    const int index = addTab(page, icon, label);
    if (auto* form = qobject_cast<SearchRequestWidget*>(page)) {
        // The bar's copy colours the tab and the widget's own copy colours the line. Both are read
        // by tab index, so they match while every page is a SearchRequestWidget.
        m_tabBar->colors().append(form->color());
        m_colors.append(form->color());
    }
    auto* box = new CheckBox(this);
    connect(box, QOverload<QObject*>::of(&CheckBox::clicked), this,
        QOverload<QObject*>::of(&CheckableTabWidget::tabChecked));
    // The tab bar becomes the parent of the box and places it within the tab.
    tabBar()->setTabButton(index, QTabBar::LeftSide, box);
    m_checkBoxes.append(box);
    return index;
}

void CheckableTabWidget::setTabChecked(int index)
{
    if (index < 0 || index >= m_checkBoxes.size())
        return;
    m_checkBoxes[index]->setChecked(true);
    // setChecked does not emit clicked, so the state has to be announced here.
    Q_EMIT tabChecked(index, m_checkBoxes[index]->isChecked());
}

void CheckableTabWidget::tabChecked(QObject* box)
{
    for (int i = 0; i < m_checkBoxes.size(); ++i) {
        if (m_checkBoxes[i] == box) {
            Q_EMIT tabChecked(i, m_checkBoxes[i]->isChecked());
            return;
        }
    }
    tabBar()->update();
}

QColor CheckableTabWidget::lineColor() const
{
    const int current = currentIndex();
    if (current >= 0 && current < m_colors.size())
        return m_colors[current];
    return QColor(1, 1, 1, 255);
}

void CheckableTabWidget::paintEvent(QPaintEvent*)
{
    // No pane frame: only the line between the tab bar and the page.
    QPainter painter(this);
    QRect line = rect().adjusted(0, 2, 0, -4);
    line.setLeft(rect().left() + tabBar()->width());
    // QRect's right edge is inclusive: with a tab bar 40 wide the line covers columns 40 and 41.
    // setLeft has to come first, since the right edge is derived from it.
    line.setRight(line.left() + 1);
    painter.fillRect(line, lineColor());
}
