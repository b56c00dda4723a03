#pragma once
// Rows of the widget kit for property pages: a caption, a swatch of the
// colour (or a sample of the font) and a "..." button that opens the
// toolkit's colour (font) dialog. Colours travel as red, green, blue from 0
// to 1; towards the toolkit each is multiplied by 255 and truncated.
// GUI thread.

#include "foundation/Vector.h"

#include <QFont>
#include <QWidget>

class QLabel;
class QPushButton;

class ColorChooserWidget : public QWidget {
    Q_OBJECT
public:
    explicit ColorChooserWidget(const QString& caption, QWidget* parent = nullptr);

    void setColor(const Vector3f& color);
    Vector3f getColor() const { return m_color; }
    QPushButton* chooseButton() const { return m_chooseButton; }
    QLabel* swatch() const { return m_swatch; }

Q_SIGNALS:
    void colorChanged(Vector3f color, QWidget* sender);

private Q_SLOTS:
    // Only a chosen colour that differs from the current one changes it.
    void chooseColor();

private:
    void showColor();
    QPushButton* m_chooseButton;
    QLabel* m_swatch;
    Vector3f m_color;
};

class FontChooser : public QWidget {
    Q_OBJECT
public:
    explicit FontChooser(const QString& caption, QWidget* parent = nullptr);

    // The sample shows the family at 10 points, named "Family (size)".
    void setFont(const QFont& font);
    QFont getFont() const { return m_font; }
    QPushButton* chooseButton() const { return m_chooseButton; }
    QLabel* sample() const { return m_sample; }

private Q_SLOTS:
    // A cancelled dialog keeps the font.
    void chooseFont();

private:
    QPushButton* m_chooseButton;
    QLabel* m_sample;
    QFont m_font;
};
