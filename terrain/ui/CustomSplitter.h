#pragma once
// A splitter whose 8-pixel handles draw a row of 14 grip dots across their
// middle. The explorer panel stacks its parts with vertical ones.
//
// GUI thread only.

#include <QPoint>
#include <QSplitter>
#include <QSplitterHandle>
#include <QVector>

class CustomSplitterHandle : public QSplitterHandle {
    Q_OBJECT
public:
    CustomSplitterHandle(Qt::Orientation orientation, QSplitter* parent);

    // The top-left corners of the 2 x 2 dots on a handle of that size:
    // y = trunc(height / 2 - 2), x from width / 2 - 42 in steps of 6 while
    // below width / 2 + 42.
    static QVector<QPoint> dotPositions(int width, int height);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class CustomSplitter : public QSplitter {
    Q_OBJECT
public:
    CustomSplitter(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    QSplitterHandle* createHandle() override;
};
