#pragma once
// A tab widget whose tabs show only their icon, carry a check box on their
// left and may have a colour of their own. The web search puts one request
// form on each tab: the box switches the form on and off, the colour marks
// the current tab and a 2-pixel line between the tab bar (tabs on the left)
// and the page.
//
//   auto* tabs = new CheckableTabWidget(parent);
//   tabs->setTabPosition(QTabWidget::West);
//   connect(tabs, QOverload<int, bool>::of(&CheckableTabWidget::tabChecked), search, &SearchTab::searchTabChanged);
//   tabs->addCheckableTab(form, icon, label);
//
// The index in tabChecked(int,bool) is the box's position among the boxes,
// which is the tab's index as long as every tab came through
// addCheckableTab() and none was removed or moved.
//
// GUI thread only.

#include <QCheckBox>
#include <QColor>
#include <QTabBar>
#include <QTabWidget>
#include <QVector>

// A check box that names itself when clicked, so that one slot serves many.
class CheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit CheckBox(QWidget* parent = nullptr);

Q_SIGNALS:
    void clicked(QObject* sender);

private Q_SLOTS:
    void boxClicked();
};

// Paints each tab as its icon on the window colour, the current one as a
// block of its colour with the icon shifted.
class CustomTabBar : public QTabBar {
    Q_OBJECT
public:
    explicit CustomTabBar(QWidget* parent = nullptr);

    QVector<QColor>& colors() { return m_colors; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVector<QColor> m_colors;
};

class CheckableTabWidget : public QTabWidget {
    Q_OBJECT
public:
    explicit CheckableTabWidget(QWidget* parent = nullptr);

    // Adds the page as a tab with a check box; a request form's colour is
    // taken as the tab's colour. Returns the tab's index.
    int addCheckableTab(QWidget* page, const QIcon& icon, const QString& label);
    // Checks the tab's box and announces the state (also when it was
    // checked already). An index without a box is ignored.
    void setTabChecked(int index);

    const QVector<CheckBox*>& checkBoxes() const { return m_checkBoxes; }
    const QVector<QColor>& tabColors() const { return m_colors; }
    // The colour of the line beside the tab bar: the current tab's colour,
    // else nearly black (1, 1, 1).
    QColor lineColor() const;
    CustomTabBar* customTabBar() const { return m_tabBar; }

Q_SIGNALS:
    void tabChecked(int index, bool checked);

private Q_SLOTS:
    void tabChecked(QObject* sender);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CustomTabBar* m_tabBar;
    QVector<CheckBox*> m_checkBoxes;
    QVector<QColor> m_colors;
};
