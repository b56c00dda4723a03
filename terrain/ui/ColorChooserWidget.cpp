/*
 * Builds two rows whose button opens a modal Qt dialog and whose label previews the current value.
 * Each row keeps its value in a member and redraws the preview from it, both when code sets the
 * value and after an accepted dialog. The colour row also emits a signal for a choice made in the
 * dialog; setColor emits none, so setting a value from code does not echo back to the listener.
 */
#include "terrain/ui/ColorChooserWidget.h"

#include <QApplication>
#include <QColorDialog>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {

int chooserColourByte(float component)
{
    const float scaled = component * 255.0f;
    // The negated comparison also catches NaN, for which every comparison is false, so the cast
    // below never sees it. A component of 0.5 gives 127.5 and is cut to 127.
    if (!(scaled > 0.0f))
        return 0;
    return scaled >= 255.0f ? 255 : static_cast<int>(scaled);
}

QColor chooserQColor(const Vector3f& color)
{
    return QColor(chooserColourByte(color.x), chooserColourByte(color.y), chooserColourByte(color.z), 255);
}

Vector3f chooserVector(const QColor& color)
{
    return Vector3f(color.red() / 255.0f, color.green() / 255.0f, color.blue() / 255.0f);
}

QPushButton* chooserEllipsisButton(QWidget* parent, const QString& text)
{
    auto* button = new QPushButton(text, parent);
    button->setMaximumSize(45, 25);
    return button;
}

} // namespace

ColorChooserWidget::ColorChooserWidget(const QString& caption, QWidget* parent)
    : QWidget(parent)
    , m_color(0.0f, 0.0f, 1.0f)
{
    auto* layout = new QHBoxLayout(this);
    auto* label = new QLabel(caption, this);
    label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    m_swatch = new QLabel(this);
    m_swatch->setAutoFillBackground(true);
    m_swatch->setFixedWidth(30);
    m_swatch->setFrameShape(QFrame::Box);
    m_chooseButton = chooserEllipsisButton(this, tr("..."));
    layout->addWidget(label);
    layout->addStretch();
    layout->addWidget(m_swatch);
    layout->addWidget(m_chooseButton);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(m_chooseButton, &QPushButton::clicked, this, &ColorChooserWidget::chooseColor);
    showColor();
}

void ColorChooserWidget::setColor(const Vector3f& color)
{
    m_color = color;
    showColor();
}

void ColorChooserWidget::showColor()
{
    QPalette palette = m_swatch->palette();
    palette.setColor(m_swatch->backgroundRole(), chooserQColor(m_color));
    m_swatch->setPalette(palette);
}

void ColorChooserWidget::chooseColor()
{
    const QColor current = chooserQColor(m_color);
    const QColor chosen = QColorDialog::getColor(current, this);
    // An invalid colour means that the dialog was cancelled. Returning on an equal colour also
    // keeps the floats of m_color unrounded: 0.5 stays 0.5 instead of becoming 127 / 255.
    if (!chosen.isValid() || chosen == current)
        return;
    m_color = chooserVector(chosen);
    showColor();
    Q_EMIT colorChanged(m_color, this);
}

FontChooser::FontChooser(const QString& caption, QWidget* parent)
    : QWidget(parent)
    , m_font(QApplication::font())
{
    auto* layout = new QHBoxLayout(this);
    auto* label = new QLabel(caption, this);
    m_sample = new QLabel(this);
    m_chooseButton = chooserEllipsisButton(this, tr("..."));
    layout->addWidget(label);
    layout->addStretch();
    layout->addWidget(m_sample);
    layout->addWidget(m_chooseButton);
    connect(m_chooseButton, &QPushButton::clicked, this, &FontChooser::chooseFont);
    setFont(m_font);
}

void FontChooser::setFont(const QFont& font)
{
    m_font = font;
    // The preview takes over family, weight and italics but not the size, so a large font does not
    // stretch the row. pointSizeF() in the text is -1 for a font whose size was set in pixels.
    QFont shown(font.family(), 10, font.weight(), font.italic());
    m_sample->setFont(shown);
    m_sample->setText(font.family() + QStringLiteral(" (") + QString::number(font.pointSizeF()) + QLatin1Char(')'));
}

void FontChooser::chooseFont()
{
    bool accepted = false;
    const QFont chosen = QFontDialog::getFont(&accepted, m_font, this);
    if (accepted)
        setFont(chosen);
}
