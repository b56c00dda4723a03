#include "terrain/widget/FullScreen.h"

#include "terrain/base/QImageButton.h"

#include <QBoxLayout>
#include <QColor>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLayout>
#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>

#include <string>

namespace {

template <typename Result, typename... Args>
Result fullScreenAsk(const std::function<Result(Args...)>& hook, Result otherwise, Args... args)
{
    return hook ? hook(args...) : otherwise;
}

void fullScreenCall(const std::function<void()>& hook)
{
    if (hook)
        hook();
}

template <typename Arg>
void fullScreenCall(const std::function<void(Arg)>& hook, Arg value)
{
    if (hook)
        hook(value);
}

} // namespace

FullScreen::FullScreen(QWidget& view, Hooks hooks)
    : m_view(view)
    , m_hooks(std::move(hooks))
{
    createBar();
}

FullScreen::~FullScreen()
{
    // A shape panel held in the bar goes back to its own window first; the
    // bar is a window of its own.
    returnShapePanel();
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
    delete m_bar;
}

void FullScreen::createBar()
{
    m_bar = new QFrame(nullptr, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    m_bar->setObjectName(QStringLiteral("FullScreenBar"));
    m_bar->hide();
    auto* layout = new QHBoxLayout(m_bar);
    layout->setContentsMargins(1, 1, 1, 1);
    m_bar->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);

    m_leaveButton = new QImageButton(m_bar);
    m_leaveButton->setObjectName(QStringLiteral("LeaveFullScreenButton"));
    m_leaveButton->setText(QStringLiteral("X"));
    // Without configured pictures the button shows its text.
    m_leaveButton->loadImagesFromIni(std::string("ICON_FULLSCREEN_EXIT"));
    QPalette palette = m_leaveButton->palette();
    palette.setColor(QPalette::All, QPalette::Window, QColor(0, 0, 0, 0));
    m_leaveButton->setPalette(palette);
    m_leaveButton->setAutoFillBackground(true);
    m_leaveButton->hide();
    QObject::connect(m_leaveButton, &QPushButton::clicked, this, [this] { set(false); });

    m_separator = new QFrame(m_bar);
    m_separator->setFrameStyle(QFrame::VLine | QFrame::Sunken);
    m_separator->hide();
    layout->addWidget(m_separator);
    layout->addWidget(m_leaveButton);
}

void FullScreen::placeBar()
{
    m_bar->layout()->activate();
    m_bar->resize(m_bar->sizeHint());
    const QPoint corner(m_view.width() - m_bar->width(), m_view.height() - m_bar->height());
    m_bar->move(m_view.mapToGlobal(corner));
}

void FullScreen::place()
{
    if (m_on)
        placeBar();
}

void FullScreen::setContainers(QWidget* container, QFrame* frame)
{
    m_container = container;
    m_frame = frame;
    if (frame) {
        m_frameStyle = frame->frameStyle();
        m_lineWidth = frame->lineWidth();
    }
    if (container && container->layout())
        m_margins = container->layout()->contentsMargins();
}

void FullScreen::set(bool on)
{
    if (!on && !m_on)
        return;
    const bool again = on && m_on;
    m_on = on;
    if (again) {
        // What leaving gives back stays as it was on the first entry, and a
        // panel in the bar stays there.
        placeBar();
    } else if (on) {
        enter();
    } else {
        leave();
    }
    fullScreenCall(m_hooks.flagsChanged);
    fullScreenCall(m_hooks.changed, on);
}

void FullScreen::enter()
{
    QWidget* panel = fullScreenAsk(m_hooks.shapePanel, static_cast<QWidget*>(nullptr));
    const bool panelShown = panel && panel->isVisible();
    // What leaving gives back, taken before the window changes: the
    // window's new state can hide and show the view, which switches the
    // controller's devices off.
    m_saved.compassShown = fullScreenAsk(m_hooks.compassShown, true);
    m_saved.overviewVisible = fullScreenAsk(m_hooks.overviewMapVisible, false);
    m_saved.cameraInputEnabled = fullScreenAsk(m_hooks.cameraInputEnabled, true);
    QWidget* measure = fullScreenAsk(m_hooks.measureWidget, static_cast<QWidget*>(nullptr));
    m_saved.measureVisible = measure && measure->isVisible();
    m_saved.stereoOn = fullScreenAsk(m_hooks.stereoOn, false);
    // Shown is what the panel's own switch says: a panel in a window that
    // is not on the screen yet counts by it.
    m_saved.explorerShown = m_explorerPanel && !m_explorerPanel->isHidden();
    if (m_explorerPanel)
        m_explorerPanel->hide();
    if (m_frame) {
        m_frame->setFrameStyle(QFrame::NoFrame);
        m_frame->setLineWidth(0);
        if (m_container && m_container->layout())
            m_container->layout()->setContentsMargins(0, 0, 0, 0);
    }
    QWidget* top = m_view.window();
    if (top != &m_view) {
        top->setWindowState(top->windowState() | Qt::WindowFullScreen);
        top->installEventFilter(this);
        m_watchedWindow = top;
    }
    if (panelShown) {
        // The shape panel goes along into the bar, in front of the leave
        // button.
        m_shapePanelParent = panel->parentWidget();
        if (m_shapePanelParent && m_shapePanelParent->layout())
            m_shapePanelParent->layout()->removeWidget(panel);
        panel->setParent(m_bar);
        static_cast<QBoxLayout*>(m_bar->layout())->insertWidget(0, panel);
        panel->show();
        m_shapePanel = panel;
        m_separator->show();
    } else {
        m_shapePanel = nullptr;
        m_shapePanelParent = nullptr;
        m_separator->hide();
    }
    m_leaveButton->show();
    placeBar();
    m_bar->show();
}

void FullScreen::leave()
{
    returnShapePanel();
    if (m_watchedWindow) {
        m_watchedWindow->removeEventFilter(this);
        m_watchedWindow->setWindowState(m_watchedWindow->windowState() & ~Qt::WindowFullScreen);
        m_watchedWindow = nullptr;
    }
    if (m_frame) {
        m_frame->setFrameStyle(m_frameStyle);
        m_frame->setLineWidth(m_lineWidth);
    }
    if (m_container && m_container->layout())
        m_container->layout()->setContentsMargins(m_margins);
    m_bar->hide();
    m_leaveButton->hide();
    // Only a panel that was shown on entering comes back.
    if (m_explorerPanel && m_saved.explorerShown)
        m_explorerPanel->show();

    fullScreenCall(m_hooks.setOverviewMapVisible, m_saved.overviewVisible);
    if (QWidget* measure = fullScreenAsk(m_hooks.measureWidget, static_cast<QWidget*>(nullptr)))
        measure->setVisible(m_saved.measureVisible);
    fullScreenCall(m_hooks.flagsChanged);
    fullScreenCall(m_hooks.setCameraInputEnabled, m_saved.cameraInputEnabled);
    fullScreenCall(m_hooks.flagsChanged);
    fullScreenCall(m_hooks.setCompassShown, m_saved.compassShown);
    fullScreenCall(m_hooks.flagsChanged);
    fullScreenCall(m_hooks.requestRedraw);

    // Stereo switched on in full screen ends with it; stereo that was on
    // before stays.
    if (fullScreenAsk(m_hooks.stereoOn, false) && !m_saved.stereoOn)
        fullScreenCall(m_hooks.setStereo, false);
}

bool FullScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (m_on && watched == m_watchedWindow.data()
        && (event->type() == QEvent::Move || event->type() == QEvent::Resize
            || event->type() == QEvent::WindowStateChange))
        placeBar();
    return QObject::eventFilter(watched, event);
}

void FullScreen::returnShapePanel()
{
    QWidget* panel = m_shapePanel;
    m_shapePanel = nullptr;
    if (!panel || !m_bar)
        return;
    m_bar->layout()->removeWidget(panel);
    m_separator->hide();
    QWidget* parent = m_shapePanelParent;
    m_shapePanelParent = nullptr;
    if (!parent) {
        // Its window is gone: the panel stays hidden in the bar.
        panel->hide();
        return;
    }
    panel->setParent(parent);
    // Back above the last entry of a column (where it was taken from),
    // else at the end.
    if (auto* column = qobject_cast<QVBoxLayout*>(parent->layout()))
        column->insertWidget(column->count() - 1, panel);
    else if (parent->layout())
        parent->layout()->addWidget(panel);
    panel->show();
}

void FullScreen::heightProfileShown(bool visible)
{
    if (QWidget* panel = m_shapePanel) {
        auto* layout = static_cast<QBoxLayout*>(m_bar->layout());
        if (visible) {
            if (layout->indexOf(panel) < 0)
                layout->insertWidget(0, panel);
            panel->show();
            m_separator->show();
        } else {
            panel->hide();
            m_separator->hide();
            layout->removeWidget(panel);
        }
    }
    placeBar();
}

void FullScreen::hideForGrab()
{
    m_hiddenForGrab = m_bar->isVisible();
    if (m_hiddenForGrab)
        m_bar->hide();
}

void FullScreen::restoreAfterGrab()
{
    if (m_hiddenForGrab)
        m_bar->show();
    m_hiddenForGrab = false;
}
