/*
 * Draws the grip dots on splitter handles; QSplitter calls createHandle for its handles, which is
 * how the dotted class gets in.
 */
#include "terrain/ui/CustomSplitter.h"

#include <QPainter>

CustomSplitterHandle::CustomSplitterHandle(Qt::Orientation orientation, QSplitter* parent)
    : QSplitterHandle(orientation, parent)
{
}

QVector<QPoint> CustomSplitterHandle::dotPositions(int width, int height)
{
    QVector<QPoint> dots;
    const int y = int(height * 0.5 - 2);
    // A 200 x 8 handle gets y = 2 and x from 58 to 136. Below a width of 84 the first x is
    // negative.
    for (int x = width / 2 - 42; x < width / 2 + 42; x += 6)
        dots.append(QPoint(x, y));
    return dots;
}

void CustomSplitterHandle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor dot(1, 0, 0, 80);
    for (const QPoint& corner : dotPositions(width(), height()))
        painter.fillRect(QRect(corner, QSize(2, 2)), dot);
}

CustomSplitter::CustomSplitter(Qt::Orientation orientation, QWidget* parent)
    : QSplitter(orientation, parent)
{
    setHandleWidth(8);
}

QSplitterHandle* CustomSplitter::createHandle()
{
    return new CustomSplitterHandle(orientation(), this);
}
