/*
 * Paints a push button from state pictures, falling back to the ordinary look while there is no
 * normal picture. setImageKey() resolves names and loads pixmaps, setImages() stores them, and
 * paintEvent() asks currentPixmap() which one fits the present state. The enter and leave events
 * maintain the hover flag that this choice reads.
 */
#include "terrain/ui/QImageButton.h"

#include "config/INIFile.h"
#include "foundation/ImageLoader.h"

#include <QPainter>

namespace {

QPixmap imageButtonPixmap(const std::string& key, const std::string& fallback)
{
    const std::string name = INIFile::instance().getStringOr(key, fallback);
    // A null pixmap marks the picture as absent, which hasImages() and currentPixmap() test for.
    if (name.empty())
        return QPixmap();
    return ImageLoader::loadPixmap(name);
}

} // namespace

QImageButton::QImageButton(QWidget* parent)
    : QPushButton(parent)
{
    setAttribute(Qt::WA_Hover, true);
}

void QImageButton::setImageKey(const std::string& prefix, const std::string& normalDefault,
    const std::string& disabledDefault, const std::string& pressedDefault, const std::string& hoverDefault)
{
    setImages(imageButtonPixmap(prefix + "_NORMAL", normalDefault),
        imageButtonPixmap(prefix + "_DISABLED", disabledDefault),
        imageButtonPixmap(prefix + "_PRESSED", pressedDefault), imageButtonPixmap(prefix + "_HOVER", hoverDefault));
}

void QImageButton::setImages(const QPixmap& normal, const QPixmap& disabled, const QPixmap& pressed, const QPixmap& hover)
{
    m_normal = normal;
    m_disabled = disabled;
    m_pressed = pressed;
    m_hover = hover;
    // The size hints follow the normal picture, so the layout must ask for them again.
    updateGeometry();
    update();
}

const QPixmap& QImageButton::currentPixmap() const
{
    // The order sets the priority: a button held down under the mouse shows its pressed picture,
    // not the hover one.
    if (!isEnabled() && !m_disabled.isNull())
        return m_disabled;
    if (isDown() && !m_pressed.isNull())
        return m_pressed;
    if (m_hovered && !m_hover.isNull())
        return m_hover;
    return m_normal;
}

QSize QImageButton::sizeHint() const
{
    return hasImages() ? m_normal.size() : QPushButton::sizeHint();
}

QSize QImageButton::minimumSizeHint() const
{
    return hasImages() ? m_normal.size() : QPushButton::minimumSizeHint();
}

void QImageButton::paintEvent(QPaintEvent* event)
{
    if (!hasImages()) {
        QPushButton::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QPixmap& pixmap = currentPixmap();
    // The picture is stretched to the full button: a 32x32 picture on a 64x32 button is drawn
    // twice as wide.
    painter.drawPixmap(QRect(QPoint(0, 0), size()), pixmap);
}

void QImageButton::enterEvent(QEvent* event)
{
    m_hovered = true;
    update();
    QPushButton::enterEvent(event);
}

void QImageButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QPushButton::leaveEvent(event);
}
