#pragma once
// The explorer panel's tab containers: pages with captions, one shown at a
// time. TabWidget shows them as tabs, ToolboxWidget as the stacked
// sections of a tool box. The main window adds the explorer tabs through
// this interface and follows the current page through currentChanged(int).
//
// GUI thread only.

#include <QWidget>

#include <set>

class QTabWidget;
class QToolButton;
class QToolBox;

class TabContainerWidget : public QWidget {
    Q_OBJECT
public:
    explicit TabContainerWidget(QWidget* parent = nullptr);

    // Appends the page; returns its index.
    virtual int addTab(QWidget* page, const QString& caption) = 0;
    virtual void setTabText(int index, const QString& caption) = 0;
    virtual QString tabText(int index) const = 0;
    // The page's index, -1 when it is not here.
    virtual int indexOf(QWidget* page) const = 0;
    virtual int count() const = 0;
    virtual QWidget* page(int index) const = 0;
    virtual int currentIndex() const = 0;
    virtual void setCurrentIndex(int index) = 0;
    // The next tab added starts a new row (multi-row tab widgets only; the
    // others ignore it).
    virtual void addRowBreak() { }

Q_SIGNALS:
    void currentChanged(int index);
};

class TabWidget : public TabContainerWidget {
    Q_OBJECT
public:
    // multiRow: the tabs may take several rows instead of scrolling.
    TabWidget(QWidget* parent, bool multiRow);

    int addTab(QWidget* page, const QString& caption) override;
    void setTabText(int index, const QString& caption) override;
    QString tabText(int index) const override;
    int indexOf(QWidget* page) const override;
    int count() const override;
    QWidget* page(int index) const override;
    int currentIndex() const override;
    void setCurrentIndex(int index) override;
    void addRowBreak() override;

    QTabWidget* tabWidget() const { return m_tabs; }
    bool multiRow() const { return m_multiRow; }
    // Tab indices before which a new row starts; kept (without effect) by
    // the one-row widget too.
    const std::set<int>& rowBreaks() const { return m_rowBreaks; }
    // The one-row widget's button beside the tabs that lists every tab in a
    // menu, shown while the tabs do not all fit in the bar (null for the
    // multi-row widget).
    QToolButton* tabListButton() const { return m_tabList; }

private:
    QToolButton* m_tabList = nullptr;
    QTabWidget* m_tabs;
    bool m_multiRow;
    std::set<int> m_rowBreaks;
};

class ToolboxWidget : public TabContainerWidget {
    Q_OBJECT
public:
    explicit ToolboxWidget(QWidget* parent);

    int addTab(QWidget* page, const QString& caption) override;
    void setTabText(int index, const QString& caption) override;
    QString tabText(int index) const override;
    int indexOf(QWidget* page) const override;
    int count() const override;
    QWidget* page(int index) const override;
    int currentIndex() const override;
    void setCurrentIndex(int index) override;

    QToolBox* toolBox() const { return m_toolBox; }

private:
    QToolBox* m_toolBox;
};
