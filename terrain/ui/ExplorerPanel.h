#pragma once
// The side panel of the main window: the tool tabs above, and below them the
// widgets added later (the description and height-profile areas), each part
// in a vertical CustomSplitter:
//
//   [image label, when EXPLORER_PANEL_IMAGE is set]
//   outer splitter: tab container | lower splitter: lower widgets ...
//
// The tab container takes EXPLORER_PANEL_HEIGHT_RELATIV (default 0.5) of the
// height whenever the panel is shown and when a widget is added with the
// ratio (all of it while nothing below is shown). The panel watches its lower widgets: one that is shown asks for the
// height of its size hint, the last one hidden gives the whole height back
// to the tabs, and one marked with the dynamic property
// "HideWidgetOnMinimize" hides itself when squeezed to height 0.
//
// GUI thread only.

#include <QList>
#include <QWidget>

class CustomSplitter;
class QLabel;
class QVBoxLayout;
class TabContainerWidget;

class ExplorerPanel : public QWidget {
    Q_OBJECT
public:
    explicit ExplorerPanel(QWidget* parent = nullptr);

    TabContainerWidget* tabWidget() const { return m_tabWidget; }
    CustomSplitter* outerSplitter() const { return m_outerSplitter; }
    CustomSplitter* lowerSplitter() const { return m_lowerSplitter; }
    // Null without EXPLORER_PANEL_IMAGE.
    QLabel* imageLabel() const { return m_imageLabel; }

    // Appends a widget below the tabs without changing the division.
    void addLowerWidget(QWidget* widget);
    // Appends a widget below the tabs and divides the height by the ratio.
    void addLowerWidgetWithRatio(QWidget* widget);
    // Gives the widget that height, taking the difference evenly from (or
    // giving it to) the other parts of its splitter.
    void setWidgetHeight(QWidget* widget, int height);
    // Divides the panel's height between the tabs and the lower splitter;
    // all of it goes to the tabs while no lower widget is shown.
    void divideByRatio();

    // [trunc(ratio * height), trunc(height - ratio * height)].
    static QList<int> ratioSizes(int height, double ratio);
    // The sizes with item index set to height and the difference spread
    // over the others in order (the remainder one pixel each from the
    // first). A list of one item stays as it is.
    static QList<int> redistributedSizes(const QList<int>& sizes, int index, int height);

public Q_SLOTS:
    void setTabWidgetVisibility(bool);
    // The event handlers, callable as slots as well.
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

Q_SIGNALS:
    void hidden();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void lowerWidgetHidden(QWidget* widget);

    TabContainerWidget* m_tabWidget;
    CustomSplitter* m_outerSplitter;
    CustomSplitter* m_lowerSplitter;
    QLabel* m_imageLabel = nullptr;
    QVBoxLayout* m_layout;
};
