/*
 * Builds a panel of image buttons and sliders for each navigation mode and turns presses on it
 * into axis movement. loadAxisMapping finds or loads a mode's layout, and applyLayout swaps it in
 * and connects its widgets to pressed, released, sliderPressed and sliderReleased. Those keep the
 * hold times and collect results in m_record; poll adds the time held since the last poll, scales
 * the sums, hands the record over and resets it. m_layouts owns the layouts, while m_currentLayout
 * and m_previousLayout only point into it. Meanwhile eventFilter watches the engine widget so that
 * the panel follows its size and position.
 */
#include "terrain/navigation/qtPushButtonController.h"

#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "foundation/ImageLoader.h"
#include "foundation/Log.h"
#include "terrain/navigation/PushButtonDescription.h"
#include "terrain/navigation/QtCamController.h"

#include <QBitmap>
#include <QButtonGroup>
#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPolygon>
#include <QRegion>
#include <QResizeEvent>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cmath>

namespace {

using ini_parameters::IniParameter;

// Only the names of these two image keys are used: panelImage looks them up itself, so a missing
// key gives a null pixmap.
const IniParameter<std::string> sliderImageHorizontalKey("SLIDER_IMAGE_HORIZONTAL", std::string());
const IniParameter<std::string> sliderImageVerticalKey("SLIDER_IMAGE_VERTICAL", std::string());
const IniParameter<int> guiDistanceKey("GUI_DISTANCE", 30);
const IniParameter<int> guiPositionKey("GUI_POSITION", 2);

// The image a key names; null without the key or when it cannot be loaded
// (the loader says why).
QPixmap panelImage(const std::string& key)
{
    const INIFile& ini = INIFile::instance();
    if (!ini.hasKey(key))
        return QPixmap();
    const std::string name = ini.getString(key);
    // A key that is present but empty gives a null pixmap without asking the loader.
    return name.empty() ? QPixmap() : ImageLoader::loadPixmap(name);
}

// Floor of a half, also for negative numbers (a panel larger than the view).
int halfDown(int value)
{
    // Integer division rounds towards zero, so the negative branch adds one before halving: -5
    // gives -(6 / 2) = -3, and -4 gives -(5 / 2) = -2.
    return value >= 0 ? value / 2 : -((-value + 1) / 2);
}

} // namespace

// One mode's panel: its images, buttons and sliders. The widgets are the
// panel's children but belong to the layout, which deletes them.
struct PushButtonLayout {
    // Deleting a child widget takes it off its parent's child list, so the panel does not delete
    // it a second time as long as the layouts go before the panel's QWidget base.
    ~PushButtonLayout()
    {
        for (QAbstractButton* button : buttons)
            delete button;
        for (QSlider* slider : sliders)
            delete slider;
        delete navGroup;
    }

    QSize size { 0, 0 };
    QButtonGroup* navGroup = nullptr;
    QPixmap background;
    QPixmap hoverImage;
    QPixmap pressedImage;
    QPixmap pressedHighlightImage;
    std::vector<qtPushButtonController::myQButton*> buttons;
    // A slider's place in this list is its number in the signal handlers, in m_activeSlider and in
    // poll.
    std::vector<qtPushButtonController::myQSlider*> sliders;
    // The signal connections of the shown layout; cut when it is detached.
    std::vector<QMetaObject::Connection> connections;
};

// ---- buttons ----

qtPushButtonController::myQButton::myQButton(
    QWidget* parent, const QPixmap& hover, const QPixmap& pressed, const QPixmap& checkedHover)
    : QAbstractButton(parent)
    , m_hoverImage(hover)
    , m_pressedImage(pressed)
    , m_checkedHoverImage(checkedHover)
{
    setCheckable(true);
}

void qtPushButtonController::myQButton::enterEvent(QEvent* event)
{
    // The flag selects the overlay in paintEvent, so a change of it needs a repaint.
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void qtPushButtonController::myQButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// Chooses one overlay or none. A toggle button goes by its checked state, so being held down does
// not show; the other buttons go by being down, then by hover. When nothing applies, or the image
// is missing, nothing is painted and the panel's background stays visible.
void qtPushButtonController::myQButton::paintEvent(QPaintEvent*)
{
    const QPixmap* image = nullptr;
    if (toggle) {
        if (isChecked())
            image = m_hovered ? &m_checkedHoverImage : &m_pressedImage;
        else if (m_hovered)
            image = &m_hoverImage;
    } else if (isDown()) {
        image = &m_pressedImage;
    } else if (m_hovered) {
        image = &m_hoverImage;
    }
    if (!image || image->isNull())
        return;
    // The overlays cover the whole panel: the part under this button.
    QPainter painter(this);
    // geometry() is in panel coordinates, as the overlay is: a 20 x 20 button at (40, 10) copies
    // that square of the image to its own corner.
    painter.drawPixmap(QPoint(0, 0), *image, geometry());
}

// ---- sliders ----

qtPushButtonController::myQSlider::myQSlider(
    Qt::Orientation orientation, int axis_, bool invert_, float speed_, QWidget* parent)
    : QSlider(orientation, parent)
    , axis(axis_)
    , invert(invert_)
    , speed(speed_)
{
    // Rest is the middle of the range, so a slider at 0 contributes nothing in poll and
    // setValue(0) springs it back.
    setRange(-1000, 1000);
    setPageStep(10);
    setValue(0);
}

qtPushButtonController::mySliderStyle::mySliderStyle(const QPixmap& verticalHandle, const QPixmap& horizontalHandle)
    : m_verticalHandle(verticalHandle)
    , m_horizontalHandle(horizontalHandle)
{
}

// Gives null for a null option, for one that is not a slider's, and for an orientation without an
// image. The pointer refers to a member and is valid as long as the style lives.
const QPixmap* qtPushButtonController::mySliderStyle::handle(const QStyleOption* option) const
{
    const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (!slider)
        return nullptr;
    const QPixmap* image = slider->orientation == Qt::Horizontal ? &m_horizontalHandle : &m_verticalHandle;
    return image->isNull() ? nullptr : image;
}

void qtPushButtonController::mySliderStyle::drawComplexControl(
    ComplexControl control, const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const
{
    if (control != CC_Slider)
        return;
    const QPixmap* image = handle(option);
    if (!image)
        return;
    // The base style works out the handle's place with the measures from pixelMetric, which keeps
    // the drawn image and the part that can be grabbed together.
    const QRect handleRect = subControlRect(CC_Slider, option, SC_SliderHandle, widget);
    painter->drawPixmap(handleRect.topLeft(), *image);
}

int qtPushButtonController::mySliderStyle::pixelMetric(
    PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    // Without its handle image a slider keeps the base style's measures.
    const QPixmap* image = handle(option);
    if (image) {
        // This cast cannot fail: handle() has just made the same one on the same option.
        const bool horizontal = qstyleoption_cast<const QStyleOptionSlider*>(option)->orientation == Qt::Horizontal;
        // Length runs along the slider's travel and thickness across it. A 20 x 12 handle on a
        // horizontal slider 200 pixels wide gives length 20, thickness 12 and 180 pixels of
        // travel.
        switch (metric) {
        case PM_SliderLength:
            return horizontal ? image->width() : image->height();
        case PM_SliderControlThickness:
            return horizontal ? image->height() : image->width();
        case PM_SliderSpaceAvailable:
            return horizontal ? option->rect.width() - image->width() : option->rect.height() - image->height();
        default:
            break;
        }
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

// ---- the panel ----

qtPushButtonController::qtPushButtonController(QtCamController* controller, QWidget* glWidget)
    : QWidget(glWidget)
    , InputDevice(controller)
    , m_glWidget(glWidget)
{
    // Indexed by button id. Each even id and the odd one after it drive the same axis in opposite
    // directions. Button 2 held for 1000 ms adds -1000 to axis 0, before the axis mapping, speed
    // and direction are applied.
    static const int axes[kMovementButtons] = { 1, 1, 0, 0, 5, 5, 2, 2, 3, 3, 6, 6 };
    static const int signs[kMovementButtons] = { 1, -1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1 };
    for (int i = 0; i < kMovementButtons; ++i) {
        m_buttonAxis[i] = axes[i];
        m_buttonSign[i] = signs[i];
        m_buttonPressTime[i] = 0.0;
        m_buttonHoldStart[i] = 0.0;
        m_buttonHeld[i] = false;
    }
    m_name = "PUSHB";
    // The keyboard stays with the view: a click on the panel takes no focus.
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("PushButtonPanel"));
    // Has to exist before the first layout is loaded, because parseSlider sets it on the sliders
    // it makes.
    m_sliderStyle = std::make_unique<mySliderStyle>(
        panelImage(sliderImageVerticalKey.key()), panelImage(sliderImageHorizontalKey.key()));
    m_guiDistance = guiDistanceKey.get();
    m_guiPosition = guiPositionKey.get();
    if (m_guiPosition < 0 || m_guiPosition > 3) {
        logging::warning(logging::Normal) << "qtPushButtonController: GUI_POSITION " << m_guiPosition
                                          << " is not an edge 0 to 3; the panel sits at the bottom (2)";
        m_guiPosition = 2;
    }
    // A window of its own above the engine widget's GL window, shaped by
    // the background. The engine widget paints on screen, which keeps the
    // toolkit from painting children inside it: where the engine widget
    // has a parent, the panel lies beside it in that parent, stacked above
    // it, and follows it there (adoptParent).
    setAttribute(Qt::WA_NativeWindow);
    adoptParent();
    // Nothing to show until a mode's layout arrives.
    setGeometry(0, 0, 0, 0);
    // Lets Qt fill the panel with its background brush, which applyLayout sets to the mode's
    // picture.
    setAutoFillBackground(true);
}

qtPushButtonController::~qtPushButtonController()
{
    if (m_glWidget)
        m_glWidget->removeEventFilter(this);
    // The order counts: detaching still uses the layout's widgets, so it comes before the layouts
    // are cleared, and the sliders use the style without owning it, so the style goes last.
    detachLayout();
    m_previousLayout = nullptr;
    m_layouts.clear();
    m_sliderStyle.reset();
}

// Hold times are differences between two readings, so code that measures them must take both from
// here and not mix clocks.
double qtPushButtonController::nowMs() const
{
    return m_controller ? m_controller->nowMs() : QtCamController::applicationTimeMs();
}

void qtPushButtonController::adoptParent()
{
    if (!m_glWidget)
        return;
    QWidget* host = m_glWidget->parentWidget() ? m_glWidget->parentWidget() : m_glWidget.data();
    if (parentWidget() != host) {
        // setParent hides a widget, so its state is noted and restored. isHidden() reports only
        // the panel's own state; isVisible() would also be false while just an ancestor is hidden.
        const bool shown = !isHidden();
        setParent(host);
        setVisible(shown);
    }
    // A sibling can end up below the engine widget, whereas a child lies above it anyway.
    if (host != m_glWidget)
        raise();
    // A new parent means a new coordinate origin, so the panel has to be placed again.
    if (m_currentLayout)
        placePanel(m_glWidget->width(), m_glWidget->height());
}

void qtPushButtonController::init()
{
    loadAxisSettings();
    // Without a cursor of its own the panel would take over its parent's.
    setCursor(Qt::ArrowCursor);
    if (m_glWidget)
        m_glWidget->installEventFilter(this);
    show();
}

void qtPushButtonController::loadAxisMapping(const std::string& modeName)
{
    // The current layout name stays too, so returning from the fly-to to the same mode counts as a
    // repeat and swaps nothing.
    if (modeName == "NM_FLYTO")
        return; // the fly-to keeps the panel of the mode before it
    // A repeated name leaves everything as it is, including buttons held at that moment.
    if (m_hasLayoutName && modeName == m_currentLayoutName)
        return;
    auto found = m_layouts.find(modeName);
    // Modes visited in the order A, B, A load two layouts; the third call reuses the first one.
    if (found == m_layouts.end())
        found = m_layouts.emplace(modeName, std::unique_ptr<PushButtonLayout>(loadLayout(modeName))).first;
    // The swap releases what is held, and released books that time through m_axisMap. It therefore
    // comes before the new mode's mapping is loaded.
    applyLayout(found->second.get());
    m_currentLayoutName = modeName;
    m_hasLayoutName = true;
    InputDevice::loadAxisMapping(modeName);
}

// The caller takes ownership of the result. A layout is returned even when images are missing or
// descriptions are refused.
PushButtonLayout* qtPushButtonController::loadLayout(const std::string& modeName)
{
    auto* layout = new PushButtonLayout;
    layout->navGroup = new QButtonGroup(this);
    // Within an exclusive group, checking one button unchecks the one checked before.
    layout->navGroup->setExclusive(true);
    layout->background = panelImage(modeName + "/BACKGROUND_IMAGE");
    // Without a background the panel has no area, whatever buttons are described.
    layout->size = layout->background.isNull() ? QSize(0, 0) : layout->background.size();
    layout->hoverImage = panelImage(modeName + "/HOVER_IMAGE");
    layout->pressedImage = panelImage(modeName + "/PRESSED_IMAGE");
    layout->pressedHighlightImage = panelImage(modeName + "/PRESSED_HIGHLIGHT_IMAGE");
    const INIFile& ini = INIFile::instance();
    // The images must be loaded by now, since parseButton passes them to each button it creates.
    for (const std::string& description : ini.getList(modeName + "/BUTTON"))
        parseButton(*layout, QString::fromStdString(description));
    for (const std::string& description : ini.getList(modeName + "/SLIDER"))
        parseSlider(*layout, QString::fromStdString(description));
    return layout;
}

QRegion qtPushButtonController::buttonRegion(const pushbuttons::ButtonDescription& description)
{
    const QRect bounds(description.x, description.y, description.width, description.height);
    switch (description.shape) {
    case pushbuttons::ButtonDescription::Shape::Ellipse:
        return QRegion(bounds, QRegion::Ellipse);
    case pushbuttons::ButtonDescription::Shape::Polygon: {
        QPolygon polygon;
        for (const auto& vertex : description.vertices)
            polygon << QPoint(vertex.first, vertex.second);
        // With the odd-even rule, an area that the outline encloses twice is a hole and not part
        // of the button.
        return QRegion(polygon, Qt::OddEvenFill);
    }
    case pushbuttons::ButtonDescription::Shape::Rectangle:
    default:
        return QRegion(bounds);
    }
}

void qtPushButtonController::parseButton(PushButtonLayout& layout, const QString& text)
{
    pushbuttons::ButtonDescription description;
    pushbuttons::Refusal refusal;
    if (!pushbuttons::parseButton(text, QtCamController::actionNames(), description, refusal)) {
        // A refusal without a reason drops the button silently. The logged text is cut to 200
        // characters.
        if (!refusal.reason.empty())
            logging::warning(logging::Normal) << "qtPushButtonController: button '" << text.left(200).toStdString()
                                              << "' is left out: " << refusal.reason;
        return;
    }
    const QRegion region = buttonRegion(description);
    // Without a highlight image a checked toggle button looks the same with and without the
    // pointer on it.
    const QPixmap checkedHover
        = layout.pressedHighlightImage.isNull() ? layout.pressedImage : layout.pressedHighlightImage;
    auto* button = new myQButton(this, layout.hoverImage, layout.pressedImage, checkedHover);
    button->setFocusPolicy(Qt::NoFocus);
    // The widgets of all loaded modes share this one parent, so a new one stays hidden until
    // applyLayout shows its layout.
    button->hide();
    const QRect geometry = region.boundingRect();
    button->setGeometry(geometry);
    // A mask counts from the widget's own corner, so the region is moved there from panel
    // coordinates: a shape starting at (100, 50) then starts at (0, 0).
    button->setMask(region.translated(-geometry.topLeft()));
    layout.buttons.push_back(button);
    if (description.hasToolTip)
        button->setToolTip(QString::fromStdString(description.toolTip));
    // The action text decides the kind of button. With it, buttonId stays -1 and applyLayout
    // connects the named action; without it, the id goes to pressed and released, and the group
    // and toggle settings are not looked at.
    if (!description.actionText.empty()) {
        button->setProperty("action", QString::fromStdString(description.actionText));
        if (description.navGroup)
            layout.navGroup->addButton(button);
        if (description.toggle) {
            button->toggle = true;
            button->actionId = description.actionId;
            button->setChecked(m_controller && m_controller->isActionActive(description.actionId));
        }
    } else {
        button->buttonId = description.id;
    }
}

void qtPushButtonController::parseSlider(PushButtonLayout& layout, const QString& text)
{
    pushbuttons::SliderDescription description;
    pushbuttons::Refusal refusal;
    const bool made = pushbuttons::parseSlider(text, description, refusal);
    // A reason can also accompany a slider that was made; it is then only a warning and the slider
    // is kept.
    if (!refusal.reason.empty())
        logging::warning(logging::Normal) << "qtPushButtonController: slider '" << text.left(200).toStdString() << "'"
                                          << (made ? ": " : " is left out: ") << refusal.reason;
    if (!made)
        return;
    auto* slider = new myQSlider(description.horizontal ? Qt::Horizontal : Qt::Vertical, description.axis,
        description.invert, description.speed, this);
    slider->setFocusPolicy(Qt::NoFocus);
    slider->hide();
    slider->setGeometry(description.x, description.y, description.width, description.height);
    // setStyle takes no ownership, so the style must outlive the slider.
    slider->setStyle(m_sliderStyle.get());
    layout.sliders.push_back(slider);
}

// The layout must not be the current one, because detachLayout would hide the widgets just shown;
// loadAxisMapping ensures this by ignoring a repeated name.
void qtPushButtonController::applyLayout(PushButtonLayout* layout)
{
    for (myQButton* button : layout->buttons) {
        button->show();
        // The action may have changed state since this layout was last shown, so it is asked
        // again.
        button->setChecked(m_controller && button->actionId >= 0 && m_controller->isActionActive(button->actionId));
        button->update();
    }
    for (myQSlider* slider : layout->sliders)
        slider->show();
    detachLayout();
    // detachLayout has just stored the outgoing layout as the previous one. Equal cache keys mean
    // the same pixmap data, so mask and brush can stay; two missing backgrounds also compare
    // equal.
    if (!m_previousLayout || m_previousLayout->background.cacheKey() != layout->background.cacheKey()) {
        // A picture without transparency has a null mask, so the former shape must be cleared and
        // not merely replaced.
        clearMask();
        const QBitmap shape = layout->background.mask();
        if (!shape.isNull())
            setMask(shape);
        QPalette colours = palette();
        colours.setBrush(QPalette::All, backgroundRole(), QBrush(layout->background));
        setPalette(colours);
    }
    m_currentLayout = layout;
    if (m_glWidget)
        placePanel(m_glWidget->width(), m_glWidget->height());
    else
        placePanel(0, 0);

    auto& connections = layout->connections;
    for (myQButton* button : layout->buttons) {
        const QString action = button->property("action").toString();
        if (!action.isEmpty()) {
            // The action runs on the press, without waiting for the release.
            connections.push_back(connect(button, &QAbstractButton::pressed, this, [this, action] {
                if (m_controller)
                    m_controller->executeActionByName(action.toStdString());
            }));
        } else {
            const int id = button->buttonId;
            connections.push_back(connect(button, &QAbstractButton::pressed, this, [this, id] { pressed(id); }));
            connections.push_back(connect(button, &QAbstractButton::released, this, [this, id] { released(id); }));
        }
    }
    for (std::size_t i = 0; i < layout->sliders.size(); ++i) {
        const int index = static_cast<int>(i);
        myQSlider* slider = layout->sliders[i];
        connections.push_back(
            connect(slider, &QAbstractSlider::sliderPressed, this, [this, index] { sliderPressed(index); }));
        connections.push_back(
            connect(slider, &QAbstractSlider::sliderReleased, this, [this, index] { sliderReleased(index); }));
    }
}

void qtPushButtonController::detachLayout()
{
    if (!m_currentLayout)
        return;
    // Whatever is held now gets no release any more: end it here.
    releaseHeld();
    // Cut before the widgets are put back: setSliderDown(false) on a slider still down emits
    // sliderReleased, which would call into this object again.
    for (const QMetaObject::Connection& connection : m_currentLayout->connections)
        disconnect(connection);
    m_currentLayout->connections.clear();
    for (myQSlider* slider : m_currentLayout->sliders) {
        slider->setSliderDown(false);
        slider->setValue(0);
        slider->hide();
    }
    for (myQButton* button : m_currentLayout->buttons) {
        button->setDown(false);
        button->hide();
    }
    // Kept so that applyLayout can compare backgrounds.
    m_previousLayout = m_currentLayout;
    // Cleared last, because sliderReleased, reached through releaseHeld, does nothing without a
    // current layout.
    m_currentLayout = nullptr;
}

void qtPushButtonController::releaseHeld()
{
    for (int id = 0; id < kMovementButtons; ++id)
        if (m_buttonHeld[id])
            released(id, false);
    if (m_activeSlider >= 0)
        sliderReleased(m_activeSlider);
}

// Centres the panel along its edge and keeps the gap to it. A 300 x 100 panel at the bottom of an
// 800 x 600 view with gap 30 gets x = 250 and y = 600 - 100 - 30 = 470.
void qtPushButtonController::placePanel(int width, int height)
{
    if (!m_currentLayout)
        return;
    const int w = m_currentLayout->size.width();
    const int h = m_currentLayout->size.height();
    const int d = m_guiDistance;
    int x = 0, y = 0;
    switch (m_guiPosition) {
    case 0:
        x = halfDown(width - w);
        y = d;
        break;
    case 1:
        x = d;
        y = halfDown(height - h);
        break;
    case 3:
        x = width - d - w;
        y = halfDown(height - h);
        break;
    default:
        x = halfDown(width - w);
        y = height - h - d;
        break;
    }
    m_panelRect = QRect(x, y, w, h);
    // m_panelRect stays in the engine widget's coordinates, but setGeometry needs the parent's.
    // With the engine widget at (0, 40) in that parent, y = 470 becomes 510. mapTo requires the
    // parent to be an ancestor of the engine widget, which adoptParent arranges.
    if (m_glWidget && parentWidget() != m_glWidget)
        setGeometry(m_panelRect.translated(m_glWidget->mapTo(parentWidget(), QPoint(0, 0))));
    else
        setGeometry(m_panelRect);
    update();
}

bool qtPushButtonController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_glWidget)
        return false;
    // Returning true swallows the event; the layout events are only observed and go on to the
    // engine widget.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // A click on the panel's transparent parts reaches the view below
        // it; it must not navigate there.
        return isVisible() && m_panelRect.contains(static_cast<QMouseEvent*>(event)->pos());
    case QEvent::Resize: {
        const QSize size = static_cast<QResizeEvent*>(event)->size();
        placePanel(size.width(), size.height());
        return false;
    }
    // A panel inside the engine widget moves along with it; only one lying beside it must follow.
    case QEvent::Move:
        if (parentWidget() != m_glWidget)
            placePanel(m_glWidget->width(), m_glWidget->height());
        return false;
    case QEvent::ParentChange:
        adoptParent();
        return false;
    default:
        return false;
    }
}

std::vector<qtPushButtonController::myQButton*> qtPushButtonController::currentButtons() const
{
    return m_currentLayout ? m_currentLayout->buttons : std::vector<myQButton*>();
}

std::vector<qtPushButtonController::myQSlider*> qtPushButtonController::currentSliders() const
{
    return m_currentLayout ? m_currentLayout->sliders : std::vector<myQSlider*>();
}

void qtPushButtonController::pressed(int button)
{
    if (button < 0 || button > pushbuttons::kMaxButtonId)
        return;
    // A record button is a mark for the next poll and not a hold: it has no times, and released
    // ignores its id. Id 14 sets entry 2.
    if (button >= kMovementButtons) {
        m_record.buttons[button - kMovementButtons] = 1;
        return;
    }
    // A second press would restart the times and count the button twice in m_activeCount.
    if (m_buttonHeld[button])
        return;
    m_buttonPressTime[button] = nowMs();
    m_buttonHoldStart[button] = m_buttonPressTime[button];
    m_buttonHeld[button] = true;
    ++m_activeCount;
    requestRedraw();
}

void qtPushButtonController::released(int button, bool byUser)
{
    if (button < 0 || button >= kMovementButtons || !m_buttonHeld[button])
        return;
    // A click moves at least one step, as if held for kClickStepMs.
    const double now = nowMs();
    // Counts from the first press, not from the last poll. Pressed at 0, polled at 100 and
    // released at 160, a button has 100 booked, then gets 60 plus the missing 90: 250 in all.
    // After 400 ms nothing is missing.
    const double shortOfStep = byUser ? std::max(0.0, kClickStepMs - (now - m_buttonHoldStart[button])) : 0.0;
    // The sum waits in m_record, unscaled, until the next poll applies speed and direction.
    m_record.axes[m_axisMap[m_buttonAxis[button]]]
        += static_cast<float>((now - m_buttonPressTime[button] + shortOfStep) * m_buttonSign[button]);
    m_buttonHeld[button] = false;
    --m_activeCount;
}

void qtPushButtonController::sliderPressed(int sliderNumber)
{
    if (!m_currentLayout || sliderNumber == m_activeSlider || sliderNumber < 0
        || sliderNumber >= static_cast<int>(m_currentLayout->sliders.size()))
        return;
    // Changing from one active slider to another replaces it, so only the first raises the count.
    if (m_activeSlider < 0)
        ++m_activeCount;
    m_activeSlider = sliderNumber;
    requestRedraw();
    m_sliderTime = nowMs();
}

// Springs the slider back to the middle. No time is booked here, since only poll turns a
// deflection into movement. Releasing a slider that is not the active one just centres it.
void qtPushButtonController::sliderReleased(int sliderNumber)
{
    if (!m_currentLayout || sliderNumber < 0 || sliderNumber >= static_cast<int>(m_currentLayout->sliders.size()))
        return;
    m_currentLayout->sliders[sliderNumber]->setValue(0);
    if (sliderNumber == m_activeSlider) {
        --m_activeCount;
        m_activeSlider = -1;
    }
}

void qtPushButtonController::poll(InputRecord& record)
{
    const double now = nowMs();
    for (int i = 0; i < kMovementButtons; ++i) {
        if (!m_buttonHeld[i])
            continue;
        m_record.axes[m_axisMap[m_buttonAxis[i]]] += static_cast<float>((now - m_buttonPressTime[i]) * m_buttonSign[i]);
        // Moving the press time on makes each poll, and the final release, book only the time
        // since the last one.
        m_buttonPressTime[i] = now;
    }
    if (m_activeSlider >= 0 && m_currentLayout
        && m_activeSlider < static_cast<int>(m_currentLayout->sliders.size())) {
        const myQSlider* slider = m_currentLayout->sliders[m_activeSlider];
        const double e = slider->value() / 1000.0;
        // Squaring gives fine control near the middle but loses the sign, so it is put back. At
        // speed 1 and 16 ms, value 500 gives e = 0.5 and adds 16 x 0.25 = 4; value -500 adds -4.
        const double sign = e > 0 ? 1.0 : (e < 0 ? -1.0 : 0.0);
        m_record.axes[m_axisMap[slider->axis]]
            += static_cast<float>((slider->invert ? -1.0 : 1.0) * (now - m_sliderTime) * slider->speed * sign * e * e);
        m_sliderTime = now;
    }
    // Scales the whole sum once, whether it came from buttons or sliders.
    for (int i = 0; i < kRecordAxes; ++i)
        m_record.axes[i] = static_cast<float>(m_record.axes[i] * m_axisSpeed[i] * m_axisDirection[i]);
    m_record.flags = 0;
    // Copied out before the reset. Without that reset the next poll would scale these values again
    // and deliver them twice.
    record = m_record;
    reset();
    if (m_activeCount < 0)
        m_activeCount = 0;
}

// Tests the panel's rectangle and not its shape, so its transparent parts count as well, as they
// do for clicks in eventFilter.
bool qtPushButtonController::isUnderCursor() const
{
    return isVisible() && rect().contains(mapFromGlobal(QCursor::pos()));
}

// Enabling here means showing; Qt's own enabled state is not touched. While the panel is hidden,
// eventFilter lets clicks in its area through to the view.
void qtPushButtonController::setEnabled(bool on)
{
    setVisible(on);
}
