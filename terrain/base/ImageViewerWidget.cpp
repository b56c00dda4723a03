/*
 * Shows one picture in a label inside a scroll area and scales it by resizing the label, whose
 * contents stretch with it. loadImage() starts at factor 1.0; the zoom slots go through
 * scaleImage(), which keeps m_scaleFactor, the label size, the scroll bars and the zoom actions in
 * step. While fit to window is checked, the scroll area sets the label's size instead, and zooming
 * is disabled.
 */
#include "terrain/base/ImageViewerWidget.h"

#include "config/INIFile.h"
#include "foundation/ImageLoader.h"

#include <QAction>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolBar>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Pictures whose pixels would take more than this are refused unread.
constexpr qint64 kMaxViewerPictureBytes = qint64(512) << 20;

// An icon of the file named by the key, when the key is present.
void setIconFromKey(QAction* action, const char* key)
{
    const INIFile& ini = INIFile::instance();
    if (ini.hasKey(key))
        action->setIcon(ImageLoader::loadIcon(ini.getString(key)));
}

} // namespace

shrinkableQLabel::shrinkableQLabel(QWidget* parent)
    : QLabel(parent)
{
}

QSize shrinkableQLabel::minimumSizeHint() const { return QSize(1, 1); }

ImageViewerWidget::ImageViewerWidget(QWidget* parent)
    : QDialog(parent, Qt::Tool)
    , m_imageLabel(new shrinkableQLabel)
    , m_scrollArea(new QScrollArea)
    , m_toolBar(new QToolBar)
{
    // Closing deletes the object, so it has to be created with new, and a pointer kept by its user
    // is dead after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    setSizeGripEnabled(true);

    m_imageLabel->setBackgroundRole(QPalette::Base);
    // The picture's own size must not hold the label open, or fit to window could not make it
    // smaller than the picture.
    m_imageLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_imageLabel->setScaledContents(true);
    m_scrollArea->setBackgroundRole(QPalette::Dark);
    m_scrollArea->setWidget(m_imageLabel);

    m_toolBar->setMovable(false);
    m_zoomInAct = m_toolBar->addAction(tr("Vergrößern (25%)"), this, &ImageViewerWidget::zoomIn);
    m_zoomOutAct = m_toolBar->addAction(tr("Verkleinern (25%)"), this, &ImageViewerWidget::zoomOut);
    m_normalSizeAct = m_toolBar->addAction(tr("Originalgröße"), this, &ImageViewerWidget::normalSize);
    m_fitToWindowAct = m_toolBar->addAction(tr("An Fenster anpassen"), this, &ImageViewerWidget::fitToWindow);
    m_fitToWindowAct->setCheckable(true);
    setIconFromKey(m_zoomInAct, "IMAGE_VIEWER/ZOOM_IN_ICON");
    setIconFromKey(m_zoomOutAct, "IMAGE_VIEWER/ZOOM_OUT_ICON");
    setIconFromKey(m_normalSizeAct, "IMAGE_VIEWER/NORMAL_SIZE_ICON");
    setIconFromKey(m_fitToWindowAct, "IMAGE_VIEWER/FIT_TO_WINDOW_ICON");
    // Scaling needs a pixmap, so the actions stay off until loadImage() has set one.
    for (QAction* action : { m_zoomInAct, m_zoomOutAct, m_normalSizeAct, m_fitToWindowAct })
        action->setEnabled(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_toolBar, 0);
    layout->addWidget(m_scrollArea, 1);

    setWindowTitle(tr("Bildbetrachter"));
    resize(500, 400);
}

bool ImageViewerWidget::loadImage(const QString& fileName)
{
    QImageReader reader(fileName);
    const QSize size = reader.size();
    // Counts four bytes per pixel, before any pixel is decoded: 12000 x 12000 needs 576,000,000
    // bytes, above the limit of 536,870,912. The product is formed in 64 bits because it could
    // overflow an int.
    if (size.isValid() && qint64(size.width()) * qint64(size.height()) * 4 > kMaxViewerPictureBytes)
        return false;
    const QImage image = reader.read();
    if (image.isNull())
        return false;
    m_imageLabel->setPixmap(QPixmap::fromImage(image));
    m_scaleFactor = 1.0;
    m_fitToWindowAct->setEnabled(true);
    // With fit to window checked the scroll area already determines the label's size.
    if (!m_fitToWindowAct->isChecked())
        m_imageLabel->adjustSize();
    updateActions();
    return true;
}

void ImageViewerWidget::zoomIn() { scaleImage(1.25); }

void ImageViewerWidget::zoomOut() { scaleImage(0.8); }

void ImageViewerWidget::normalSize()
{
    m_imageLabel->adjustSize();
    m_scaleFactor = 1.0;
    // Back at the natural size both zoom directions are open again (a
    // viewer zoomed to its limit would otherwise keep that direction off).
    if (!m_fitToWindowAct->isChecked()) {
        m_zoomInAct->setEnabled(true);
        m_zoomOutAct->setEnabled(true);
    }
}

void ImageViewerWidget::fitToWindow()
{
    const bool fit = m_fitToWindowAct->isChecked();
    // Must come before normalSize(): as long as the scroll area resizes its widget, the natural
    // size would not last.
    m_scrollArea->setWidgetResizable(fit);
    if (!fit)
        normalSize();
    updateActions();
}

void ImageViewerWidget::updateActions()
{
    const bool freeSize = !m_fitToWindowAct->isChecked();
    m_zoomInAct->setEnabled(freeSize);
    m_zoomOutAct->setEnabled(freeSize);
    m_normalSizeAct->setEnabled(freeSize);
}

void ImageViewerWidget::scaleImage(double factor)
{
    m_scaleFactor *= factor;
    // Computed from the pixmap and not from the label's present size, so rounding does not add up
    // over several steps. A width of 1000 zoomed in twice gives 1000 * 1.5625, rounded to 1563.
    const QSize natural = m_imageLabel->pixmap(Qt::ReturnByValue).size();
    m_imageLabel->resize(int(std::lround(natural.width() * m_scaleFactor)),
        int(std::lround(natural.height() * m_scaleFactor)));
    adjustScrollBar(m_scrollArea->horizontalScrollBar(), factor);
    adjustScrollBar(m_scrollArea->verticalScrollBar(), factor);
    // Tested after the step, so the last step may pass the limit: from 1.0, the fifth zoom in
    // reaches about 3.05 and the fifth zoom out about 0.328, and each then disables its action.
    m_zoomInAct->setEnabled(m_scaleFactor < kMaxScale);
    m_zoomOutAct->setEnabled(m_scaleFactor > kMinScale);
}

// Keeps the centre of the view in place. With value 100, page step 400 and factor 1.25 the centre
// lies at 300 and moves to 375; the new value is 125 + 50 = 175, and 175 + 200 is 375 again.
void ImageViewerWidget::adjustScrollBar(QScrollBar* scrollBar, double factor)
{
    // Truncated toward zero.
    scrollBar->setValue(int(factor * scrollBar->value() + (factor - 1) * scrollBar->pageStep() * 0.5));
}
