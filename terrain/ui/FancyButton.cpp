/*
 * Draws widgets by putting an image into the palette as the background brush, which Qt then fills
 * in by itself. Sources are stored first, reloadImages() calls them and caches the images, and
 * updateImage() shows the one that fits the present state. Toggling, hovering and switching to the
 * alternative image go through updateImage() again without calling the sources.
 */
#include "terrain/ui/FancyButton.h"

#include <QBitmap>
#include <QMouseEvent>
#include <QPalette>

namespace {

// The image as every colour group's brush of the widget's background role.
void paintBackground(QWidget& widget, const QImage& image)
{
    QPalette palette = widget.palette();
    const QBrush brush(image);
    for (QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled })
        palette.setBrush(group, widget.backgroundRole(), brush);
    widget.setPalette(palette);
}

} // namespace

FancyButton::FancyButton(QWidget* parent)
    : QPushButton(parent)
{
    setCursor(Qt::ArrowCursor);
    // Without this Qt would not fill the widget with the palette's background brush, and the image
    // would not appear.
    setAutoFillBackground(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Drawn by its background alone.
    setFlat(true);
    connect(this, &QPushButton::toggled, this, &FancyButton::updateImage);
}

void FancyButton::setPlainSources(ImageSource base, ImageSource hover)
{
    m_plain.baseSource = std::move(base);
    m_plain.hoverSource = std::move(hover);
}

void FancyButton::setCheckedSources(ImageSource base, ImageSource hover)
{
    m_checked.baseSource = std::move(base);
    m_checked.hoverSource = std::move(hover);
}

void FancyButton::setUncheckedSources(ImageSource base, ImageSource hover)
{
    m_unchecked.baseSource = std::move(base);
    m_unchecked.hoverSource = std::move(hover);
}

// Raises the HSV value by half and drops the alpha: grey 100 becomes 150, grey 200 is capped at
// 255, and a fully transparent black pixel turns opaque black.
QImage FancyButton::hoverImageOf(const QImage& base)
{
    if (base.isNull())
        return QImage();
    QImage hover = base.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < hover.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(hover.scanLine(y));
        for (int x = 0; x < hover.width(); ++x) {
            const QColor opaque(qRed(line[x]), qGreen(line[x]), qBlue(line[x]));
            line[x] = opaque.lighter(150).rgb();
        }
    }
    return hover;
}

void FancyButton::reloadImages()
{
    for (Pair* pair : { &m_plain, &m_checked, &m_unchecked }) {
        if (!pair->baseSource)
            continue;
        pair->base = pair->baseSource();
        const QImage hover = pair->hoverSource ? pair->hoverSource() : QImage();
        // A hover source that returns a null image gets the lighter copy too.
        pair->hover = hover.isNull() ? hoverImageOf(pair->base) : hover;
    }
    updateImage();
}

const FancyButton::Pair& FancyButton::currentPair() const
{
    if (!isCheckable())
        return m_plain;
    return isChecked() ? m_checked : m_unchecked;
}

QImage FancyButton::currentImage() const
{
    const Pair& pair = currentPair();
    return m_hovering ? pair.hover : pair.base;
}

void FancyButton::updateImage()
{
    paintBackground(*this, currentImage());
    updateGeometry();
}

QSize FancyButton::sizeHint() const
{
    // Measured on the checked base image in both states, so toggling or hovering does not change
    // the button's size.
    return (isCheckable() ? m_checked.base : m_plain.base).size();
}

void FancyButton::setHovering(bool on)
{
    m_hovering = on;
    updateImage();
    // Draws at once, so the new image is up before the slots of hovering() run.
    repaint();
    Q_EMIT hovering(on);
}

void FancyButton::enterEvent(QEvent* event)
{
    setHovering(true);
    QPushButton::enterEvent(event);
}

void FancyButton::leaveEvent(QEvent* event)
{
    setHovering(false);
    QPushButton::leaveEvent(event);
}

// ---- FancyImage ----

FancyImage::FancyImage(QWidget* parent)
    : QWidget(parent)
{
    setCursor(Qt::ArrowCursor);
    setAutoFillBackground(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void FancyImage::setImage(const QImage& image)
{
    // Drawn from the next updateImage() on; a normal source, if set, replaces it on
    // reloadImages().
    m_normalImage = image;
}

QSize FancyImage::sizeHint() const
{
    return currentImage().size();
}

void FancyImage::updateImage()
{
    // The old mask has to go first, as an image without alpha sets no new one and would be cut to
    // the former shape.
    clearMask();
    const QImage& image = currentImage();
    if (m_useMask && !image.isNull() && image.hasAlphaChannel())
        setMask(QBitmap::fromImage(image.createAlphaMask()));
    paintBackground(*this, image);
    updateGeometry();
}

void FancyImage::reloadImages()
{
    if (m_normalSource)
        m_normalImage = m_normalSource();
    if (m_alternativeSource)
        m_alternativeImage = m_alternativeSource();
    updateImage();
}

void FancyImage::setAlternative(bool alternative)
{
    if (m_alternative == alternative)
        return;
    m_alternative = alternative;
    updateImage();
    repaint();
}

void FancyImage::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        Q_EMIT clicked();
    // The base handler ignores the event, so the press also travels on to the parent widget.
    QWidget::mousePressEvent(event);
}
