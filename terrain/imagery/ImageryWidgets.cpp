/*
 * Small helpers without state of their own; the widgets they create belong to the owner passed in
 * through Qt's parent chain.
 */
#include "terrain/imagery/ImageryWidgets.h"

#include <QFile>
#include <QFrame>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace imagery {

QVBoxLayout* scrollingContent(QWidget* owner, const QString& scrollName)
{
    // Becomes the owner's layout, so the owner must not have one yet.
    auto* outer = new QVBoxLayout(owner);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(owner);
    scroll->setObjectName(scrollName);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    scroll->setWidget(content);
    outer->addWidget(scroll);
    return new QVBoxLayout(content);
}

QPushButton* buttonWithText(const QWidget* parent, const QString& text)
{
    // Searches all levels below parent and compares the whole text, including any & that marks a
    // shortcut.
    for (QPushButton* button : parent->findChildren<QPushButton*>())
        if (button->text() == text)
            return button;
    return nullptr;
}

QString fileText(const std::string& fileName)
{
    return QFile::decodeName(QByteArray::fromStdString(fileName));
}

} // namespace imagery
