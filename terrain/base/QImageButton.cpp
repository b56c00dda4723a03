/*
 * Draws a push button from one pixmap per state and falls back to the standard look where a state
 * has none. The loaders fill the four images; currentState works out the index from the enabled,
 * down and hover flags, and paintEvent draws the image found there. The size follows the images
 * too: the hint covers the largest of them, while clicks are tested against the normal image
 * alone.
 */
#include "terrain/base/QImageButton.h"

#include "config/INIFile.h"
#include "foundation/ImageLoader.h"

#include <QIcon>
#include <QPainter>

#include <algorithm>

QImageButton::QImageButton(QWidget* parent, const char* name, const QString& text)
    : QPushButton(text, parent)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    // Fixed in both directions makes a layout take sizeHint as it is, so the button is neither
    // stretched nor squeezed.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void QImageButton::setButtonText(const QString& text)
{
    setText(text);
}

void QImageButton::setIconPixmap(const QPixmap& pixmap)
{
    setIcon(QIcon(pixmap));
}

void QImageButton::setStateImage(int state, const QPixmap& image)
{
    if (state < 0 || state > 3)
        return;
    m_images[state] = image;
    update();
}

void QImageButton::loadImages(
    const std::string& normal, const std::string& disabled, const std::string& pressed, const std::string& hover)
{
    loadImages(QString::fromStdString(normal), QString::fromStdString(disabled), QString::fromStdString(pressed),
        QString::fromStdString(hover));
}

void QImageButton::loadImages(const QString& normal, const QString& disabled, const QString& pressed, const QString& hover)
{
    const QString names[4] = { normal, disabled, pressed, hover };
    // An empty name clears its slot, so a reload leaves no image of the earlier set behind.
    for (int i = 0; i < 4; ++i)
        m_images[i] = names[i].isEmpty() ? QPixmap() : ImageLoader::loadPixmap(names[i].toStdString());
    // The size hint depends on the images, so the layout has to ask for it again.
    updateGeometry();
    update();
}

void QImageButton::loadImagesFromIni(const std::string& prefix)
{
    const INIFile& ini = INIFile::instance();
    loadImages(ini.getStringOr(prefix + "_NORMAL", ""), ini.getStringOr(prefix + "_DISABLED", ""),
        ini.getStringOr(prefix + "_PRESSED", ""), ini.getStringOr(prefix + "_HOVER", ""));
}

void QImageButton::loadImagesFromIni(const QString& prefix)
{
    loadImagesFromIni(prefix.toStdString());
}

void QImageButton::setImagesFromIcon(const QIcon& icon)
{
    const QSize size(256, 256);
    m_images[0] = icon.pixmap(size, QIcon::Normal, QIcon::Off);
    m_images[1] = icon.pixmap(size, QIcon::Disabled, QIcon::Off);
    m_images[2] = icon.pixmap(size, QIcon::Active, QIcon::On);
    m_images[3] = icon.pixmap(size, QIcon::Active, QIcon::Off);
    updateGeometry();
    update();
}

int QImageButton::currentState() const
{
    // The order decides: a disabled button gives 1 even under the mouse, and one held down under
    // the mouse gives 2, not 3.
    if (!isEnabled())
        return 1;
    if (isDown())
        return 2;
    if (m_hovering)
        return 3;
    return 0;
}

QPoint QImageButton::imageOrigin(const QPixmap& image) const
{
    // An image 20 wide in a button 50 wide starts at x = 15. One that is 60 wide starts at -5 and
    // is cut off on both sides.
    return QPoint((width() - image.width()) / 2, (height() - image.height()) / 2);
}

QSize QImageButton::sizeHint() const
{
    int w = 0, h = 0;
    for (const QPixmap& image : m_images) {
        if (image.isNull())
            continue;
        // Width and height are taken separately: images of 20 x 40 and 30 x 10 give a hint of 30 x
        // 40.
        w = std::max(w, image.width());
        h = std::max(h, image.height());
    }
    return w > 0 || h > 0 ? QSize(w, h) : QPushButton::sizeHint();
}

void QImageButton::paintEvent(QPaintEvent* event)
{
    const QPixmap& image = m_images[currentState()];
    if (image.isNull()) {
        QPushButton::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.drawPixmap(imageOrigin(image), image);
}

bool QImageButton::hitButton(const QPoint& position) const
{
    const QPixmap& normal = m_images[0];
    // The normal image sets the click area in each state, so the area stays put when a pressed or
    // hover image of another size is shown.
    if (normal.isNull())
        return QPushButton::hitButton(position);
    return QRect(imageOrigin(normal), normal.size()).contains(position);
}

void QImageButton::enterEvent(QEvent* event)
{
    m_hovering = true;
    update();
    QPushButton::enterEvent(event);
}

void QImageButton::leaveEvent(QEvent* event)
{
    m_hovering = false;
    update();
    QPushButton::leaveEvent(event);
}
