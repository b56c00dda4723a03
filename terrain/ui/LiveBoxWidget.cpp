/*
 * Pins a frameless window to the top-right corner of its parent and collapses it to a header strip
 * on demand. The constructor installs the box as event filter on the parent, on every widget above
 * it and on the HTML page. Their events lead to two recomputing steps: placeBox() derives the
 * geometry and the page's mask from the expanded state, and updateVisibility() derives whether the
 * window shows from the caller's wish and the parent's state. Public calls and button clicks
 * change that state first, then run the same steps.
 */
#include "terrain/ui/LiveBoxWidget.h"

#include "config/IniParameter.h"
#include "terrain/ui/SHPAbstractHtmlWidget.h"
#include "terrain/ui/QIconSetUpdateJob.h"
#include "terrain/base/QImageButton.h"
#include "terrain/ui/UpdateJobRegistration.h"

#include <QBitmap>
#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QWindowStateChangeEvent>

#include <algorithm>

using ini_parameters::IniParameter;
using ini_parameters::LSIniParameter;

namespace {

const IniParameter<unsigned> liveBoxMinimizedHeight("LIVEBOX_MINIMIZED_HEIGHT", 40u);
const IniParameter<utils::HexNumber> liveBoxBackground("LIVEBOX_BACKGROUND_COLOR", utils::HexNumber(0xa0a0a4ffu));
const IniParameter<utils::HexNumber> liveBoxForeground("LIVEBOX_FOREGROUND_COLOR", utils::HexNumber(0xffffffffu));
const IniParameter<std::string> liveBoxCaption("LIVEBOX_CAPTION", "");
const IniParameter<int> liveBoxCaptionMarginX("LIVEBOX_CAPTION_HORIZONTAL_MARGIN", 5);
const IniParameter<int> liveBoxCaptionMarginY("LIVEBOX_CAPTION_VERTICAL_MARGIN", 5);
const IniParameter<bool> liveBoxCloseButton("LIVE_BOX_SHOW_CLOSE_BUTTON", false);

} // namespace

// ---- ImageRegion ----

ImageRegion::ImageRegion(QImage* image)
    : m_image(image)
    , m_x1(0)
    , m_y1(0)
    , m_x2(image->width() - 1)
    , m_y2(image->height() - 1)
{
}

// Takes the corners unchecked: fill() cuts them to the image, and a second corner left of or above
// the first makes an empty rectangle.
void ImageRegion::setRect(int x1, int y1, int x2, int y2)
{
    m_x1 = x1;
    m_y1 = y1;
    m_x2 = x2;
    m_y2 = y2;
}

void ImageRegion::fill(uint value)
{
    // Only pixels inside the image: a rectangle reaching past it is cut.
    const int x2 = std::min(m_x2, m_image->width() - 1);
    const int y2 = std::min(m_y2, m_image->height() - 1);
    for (int x = std::max(m_x1, 0); x <= x2; ++x)
        for (int y = std::max(m_y1, 0); y <= y2; ++y)
            m_image->setPixel(x, y, value);
}

// ---- LiveBoxWidget ----

QColor LiveBoxWidget::colorFromRgba(unsigned value)
{
    // The lowest byte is alpha, unlike Qt's own QRgb order: the default background 0xa0a0a4ff
    // gives red 160, green 160, blue 164, alpha 255.
    return QColor(int((value >> 24) & 0xff), int((value >> 16) & 0xff), int((value >> 8) & 0xff), int(value & 0xff));
}

LiveBoxWidget::LiveBoxWidget(QWidget* parent, QSize size, int marginRight, int marginTop)
    : QWidget(parent)
    , TranslatableWidget(this)
    , m_boxSize(size)
    , m_marginRight(marginRight)
    , m_marginTop(marginTop)
{
    setObjectName(QStringLiteral("liveBox"));
    // A top-level window of its own, owned by the view, without frame.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);

    m_htmlView = shp::createHtmlWidget(this);
    auto* column = new QVBoxLayout(this);
    m_titleLabel = new QLabel(this);
    QFont font = m_titleLabel->font();
    font.setPointSize(10);
    m_titleLabel->setFont(font);

    m_toggleButton = new QImageButton(this, "liveBoxToggle");
    m_closeButton = new QImageButton(this, "liveBoxClose");
    setButtonImages(m_closeButton, "LIVEBOX_BUTTON_CLOSE");

    const int marginX = liveBoxCaptionMarginX.get();
    const int marginY = liveBoxCaptionMarginY.get();
    m_titleLabel->setContentsMargins(marginX, marginY, marginX, marginY);

    auto* header = new QHBoxLayout;
    header->addWidget(m_titleLabel, 0);
    header->addWidget(m_toggleButton, 0, Qt::AlignTop);
    header->addWidget(m_closeButton, 0, Qt::AlignTop);
    column->addLayout(header);
    column->addWidget(m_htmlView, 0);
    column->setContentsMargins(0, 0, 0, 0);
    // The box's size is its own (collapsed to the header height, say), not
    // the layout's minimum.
    column->setSizeConstraint(QLayout::SetNoConstraint);

    setGeometry(0, 0, m_boxSize.width(), m_boxSize.height());

    // The box is a window with screen coordinates, so Qt does not move it along with its parent. A
    // view inside a layout gets no move event when its main window is dragged, so every ancestor
    // is watched too.
    for (QWidget* watched = parentWidget(); watched; watched = watched->parentWidget())
        watched->installEventFilter(this);
    // The page's mask follows the page's own size as the layout settles.
    m_htmlView->installEventFilter(this);

    // The page and the toggle button must exist by now, as setExpanded() uses both.
    setExpanded(true);
    placeBox();

    m_backgroundColor = colorFromRgba(liveBoxBackground.get());
    m_titleColor = colorFromRgba(liveBoxForeground.get());
    QPalette palette = m_titleLabel->palette();
    for (QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        palette.setColor(group, QPalette::Text, m_titleColor);
        palette.setColor(group, QPalette::WindowText, m_titleColor);
    }
    m_titleLabel->setPalette(palette);

    retranslate();
    // The button is made in either case and only hidden here, so closeButton() is not null without
    // the setting.
    if (!liveBoxCloseButton.get())
        m_closeButton->hide();

    connect(m_toggleButton, &QAbstractButton::clicked, this, &LiveBoxWidget::invertExpandedState);
    connect(m_closeButton, &QAbstractButton::clicked, this, &QWidget::hide);
}

void LiveBoxWidget::setButtonImages(QImageButton* button, const std::string& prefix)
{
    auto* job = new ImageButtonIconSetUpdateJob(prefix, button);
    // Run once directly so that the button has its images now; the registration serves later file
    // updates.
    job->execute(prefix);
    registerUpdateJob(job);
}

void LiveBoxWidget::setPage(const IniParameter<std::string>& page)
{
    const std::string location = LSIniParameter(page).get();
    if (location.empty())
        return;
    m_htmlView->displayPage(QString::fromStdString(location));
}

void LiveBoxWidget::retranslate()
{
    m_titleLabel->setText(QString::fromStdString(LSIniParameter(liveBoxCaption).get()));
}

void LiveBoxWidget::setVisible(bool visible)
{
    // show() and hide() arrive here as well, since QWidget routes them through this virtual
    // method. A click on the close button therefore withdraws the request, and the box stays
    // closed when the view is next shown.
    m_visibleRequested = visible;
    updateVisibility();
}

void LiveBoxWidget::updateVisibility()
{
    const bool shown = m_visibleRequested && !m_parentMinimized && parentWidget() && parentWidget()->isVisible();
    // The base class is called by name: the override would call back into this method and
    // overwrite the request with the computed state.
    if (shown != isVisible())
        QWidget::setVisible(shown);
}

bool LiveBoxWidget::isExpanded() const
{
    return m_expanded;
}

void LiveBoxWidget::minimize()
{
    setExpanded(false);
}

void LiveBoxWidget::maximize()
{
    setExpanded(true);
}

void LiveBoxWidget::invertExpandedState()
{
    setExpanded(!m_expanded);
}

void LiveBoxWidget::setExpanded(bool expanded)
{
    // The images of the state being entered.
    setButtonImages(m_toggleButton, expanded ? "LIVEBOX_BUTTON_MAXIMIZE" : "LIVEBOX_BUTTON_MINIMIZE");
    // Must be set before placeBox(), which picks the height from it.
    m_expanded = expanded;
    m_htmlView->setVisible(expanded);
    placeBox();
}

void LiveBoxWidget::placeBox()
{
    QWidget* parent = parentWidget();
    if (!parent)
        return;
    // The box's height follows its own expanded state, also while it is
    // hidden, so that it shows again at the right size.
    const int height = m_expanded ? m_boxSize.height() : int(liveBoxMinimizedHeight.get());
    const QPoint origin = parent->mapToGlobal(QPoint(0, 0));
    const int width = m_boxSize.width();
    // With the parent's corner at (100, 50) on screen, a parent width of 1000, both margins 10 and
    // a box 300 wide, x is 100 + 1000 - 10 - 300 = 790 and y is 60.
    setGeometry(origin.x() + parent->width() - m_marginRight - width, origin.y() + m_marginTop, width, height);

    // The page without a band of 2 pixels along its edges.
    const QSize viewSize = m_htmlView->size();
    QImage mask(viewSize, QImage::Format_MonoLSB);
    // A page without width or height gives a null image, which has no pixels to mask.
    if (mask.isNull())
        return;
    mask.setColorCount(2);
    mask.setColor(0, qRgb(0, 0, 0));
    mask.setColor(1, qRgb(255, 255, 255));
    mask.fill(1);
    ImageRegion inside(&mask);
    // The corners are inclusive: a page 300 wide gets columns 2 to 297, leaving 0, 1, 298 and 299
    // outside. At a width of 4 or less the right edge is 1, so the rectangle is empty.
    inside.setRect(2, 2, std::max(viewSize.width() - 4, 0) + 1, std::max(viewSize.height() - 4, 0) + 1);
    // Index 0 is black, which QBitmap treats as set, and set bits are the visible part of a mask.
    // Swapping the two colours would show only the band.
    inside.fill(0);
    m_htmlView->setMask(QBitmap::fromImage(mask));
}

bool LiveBoxWidget::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
        // The page's mask depends on its size alone, so its moves are skipped. placeBox() can
        // resize the page through the layout and so come back here; the nested call sets the same
        // geometry, which ends the cycle.
        if (watched != m_htmlView || event->type() == QEvent::Resize)
            placeBox();
        break;
    case QEvent::Show:
    case QEvent::Hide:
        // The page is shown and hidden by the box itself, which says nothing about the view.
        if (watched != m_htmlView)
            updateVisibility();
        break;
    case QEvent::WindowStateChange:
        if (auto* widget = qobject_cast<QWidget*>(watched)) {
            // Tested as a bit because a window can be minimised and maximised at once.
            m_parentMinimized = widget->windowState() & Qt::WindowMinimized;
            updateVisibility();
        }
        break;
    default:
        break;
    }
    // The events are only observed; returning true would keep them from the watched widgets.
    return false;
}

void LiveBoxWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_backgroundColor);
}
