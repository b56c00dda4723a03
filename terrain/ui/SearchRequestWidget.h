#pragma once
// The base of the web search's request forms. A form carries the colour that
// marks its tab and the page beside it in a CheckableTabWidget; it is nearly
// black until the form sets its own.
//
// GUI thread only.

#include <QColor>
#include <QWidget>

class SearchRequestWidget : public QWidget {
    Q_OBJECT
public:
    explicit SearchRequestWidget(QWidget* parent = nullptr);

    const QColor& color() const { return m_color; }
    void setColor(const QColor& color) { m_color = color; }

private:
    QColor m_color = QColor(1, 1, 1, 255);
};
