// The widget's side of pictures of the view, image links and full screen:
// the parts (ViewCapture, FullScreen) made over the widget, and the slots
// that forward to them. GUI thread only.
#include "terrain/widget/TerrainEngineWidget.h"

#include "engine/render/TerrainEngine.h"

#include "terrain/widget/FullScreen.h"
#include "terrain/widget/OverviewMap.h"
#include "terrain/widget/SettingsCallbacks.h"
#include "terrain/widget/ViewOverlays.h"
#include "terrain/widget/capture/ScreenshotManager.h"
#include "terrain/widget/capture/ViewCapture.h"

#include "engine/gl/RenderOptions.h"
#include "shapelib/SHPWidget.h"
#include "terrain/base/ShortcutRegistry.h"
#include "terrain/navigation/MouseModeManager.h"

// Builds the picture-taking part and the full-screen part over the widget, and forwards the
// widget's slots to them. Both parts reach the widget only through the references and hooks given
// here, and the hooks read the widget's members at the time of the call. The two also meet there:
// a grab hides and restores the full-screen part as well as the overview map. Picture calls use
// m_capture unchecked and need this method to have run, while full-screen calls do nothing when
// m_fullScreen is null.
void TerrainEngineWidget::createCaptureParts()
{
    ViewCapture::Hooks capture;
    capture.controller = [this] { return m_camController.data(); };
    capture.initialised = [this] { return m_initialised; };
    capture.flagsChanged = [this] { Q_EMIT flags_changed(); };
    capture.osdVisible = [this] { return osdVisible(); };
    capture.setOSDVisible = [this](bool on) { setOSDVisible(on); };
    capture.compassShown = [this] { return compassShown(); };
    capture.setCompassShown = [this](bool on) { m_overlays->setCompassShown(on); };
    // Each part is checked at the time of the call: m_fullScreen is made only after m_capture
    // further down, and a view may have no overview map. The restore hook has to cover the same
    // parts as this one.
    capture.hideForGrab = [this] {
        if (m_overviewMap)
            m_overviewMap->hideForGrab();
        if (m_fullScreen)
            m_fullScreen->hideForGrab();
    };
    capture.restoreAfterGrab = [this] {
        if (m_overviewMap)
            m_overviewMap->restoreAfterGrab();
        if (m_fullScreen)
            m_fullScreen->restoreAfterGrab();
    };
    capture.autoBufferSwap = [this] { return autoBufferSwap(); };
    capture.setAutoBufferSwap = [this](bool on) { setAutoBufferSwap(on); };
    capture.makeCurrent = [this] { makeCurrentForFrame(); };
    // Calls paintGL directly, so the frame is drawn before the hook returns; update() would only
    // schedule it. The context must be made current first, since Qt does not do it for a direct
    // call.
    capture.renderFrame = [this] { paintGL(); };
    capture.shapeRenderer = [this] { return shapeRenderer(); };
    capture.buildScreenshot = [this](ScreenshotBuilder& builder, ImageGrabber& grabber) {
        builder.build(*this, m_engine->getCamera(), grabber);
    };
    capture.datum = [this] { return getDatum(); };
    m_capture = std::make_unique<ViewCapture>(*this, *m_engine, std::move(capture));

    FullScreen::Hooks full;
    full.shapePanel = [this]() -> QWidget* {
        shp::SHPWidget* panel = shapeWidget();
        return panel ? panel->shapePanel() : nullptr;
    };
    // The measuring panel belongs to the tools.
    full.measureWidget = [this] { return measureWidget(); };
    full.compassShown = [this] { return compassShown(); };
    full.setCompassShown = [this](bool on) { m_overlays->setCompassShown(on); };
    full.overviewMapVisible = [this] { return isMapVisible(); };
    full.setOverviewMapVisible = [this](bool visible) { setMapVisible(visible); };
    // Without a controller the input counts as enabled, and the setter below then does nothing, so
    // saving and restoring the state works in that case too.
    full.cameraInputEnabled = [this] { return !m_camController || m_camController->isEnabled(); };
    full.setCameraInputEnabled = [this](bool enabled) {
        if (!m_camController)
            return;
        // The controller's show and hide act as the switch for its input here, with isEnabled as
        // the matching query.
        if (enabled)
            m_camController->show();
        else
            m_camController->hide();
    };
    full.stereoOn = [this] { return m_engine->getRenderOptions().hasFlag(RenderOptions::STEREO_RENDERING); };
    full.setStereo = [this](bool on) { setStereo(on); };
    full.flagsChanged = [this] { Q_EMIT flags_changed(); };
    full.requestRedraw = [this] {
        if (m_initialised && m_camController)
            m_camController->requestRedraw();
    };
    // Needs nothing from the widget: the callback is looked up at each change and may be empty, in
    // which case nobody is told.
    full.changed = [](bool on) {
        if (const auto& changed = SettingsCallbacks::instance().fullscreenChanged)
            changed(on);
    };
    m_fullScreen = std::make_unique<FullScreen>(*this, std::move(full));
}

// ---- pictures of the view ----

QImage TerrainEngineWidget::grabFrame() { return m_capture->grabFrame(); }
void TerrainEngineWidget::saveScreenshot() { m_capture->saveScreenshot(); }
void TerrainEngineWidget::hiResScreenshot() { m_capture->hiResScreenshot(); }
void TerrainEngineWidget::selectYaw() { m_capture->selectYaw(); }

// ---- image links ----

void TerrainEngineWidget::handleURL(QString& url, bool& handled) { m_capture->handleURL(url, handled); }

// ---- full screen ----

// The part goes early in the destructor; what still arrives then (a panel's
// signal, a query) finds no full screen.
bool TerrainEngineWidget::isFullScreen() const { return m_fullScreen && m_fullScreen->isOn(); }
// Goes through isFullScreen and so shares its null check.
bool TerrainEngineWidget::isFullScreenMode() const { return isFullScreen(); }

void TerrainEngineWidget::setFullScreen(bool on)
{
    // Ignored once the part is gone, so leave_fullscreen and processMenuFunctions, which both come
    // through here, need no check of their own.
    if (m_fullScreen)
        m_fullScreen->set(on);
}

void TerrainEngineWidget::leave_fullscreen()
{
    setFullScreen(false);
}

void TerrainEngineWidget::heightProfileAutoHidden(bool visible)
{
    // The argument is passed on unchanged: true means the height profile is visible, whatever the
    // method's name suggests.
    if (m_fullScreen)
        m_fullScreen->heightProfileShown(visible);
}

void TerrainEngineWidget::setExplorerPanelWidget(QWidget* panel)
{
    if (m_fullScreen)
        m_fullScreen->setExplorerPanel(panel);
}

void TerrainEngineWidget::setFullScreenContainers(QWidget* container, QFrame* frame)
{
    if (m_fullScreen)
        m_fullScreen->setContainers(container, frame);
}

void TerrainEngineWidget::processMenuFunctions(int function)
{
    // The menu function only leaves full screen; it does not enter it, and other function codes
    // are ignored.
    if (function == gui::MF_FULLSCREEN && isFullScreen())
        setFullScreen(false);
}

// ---- view helpers ----

MouseMode* TerrainEngineWidget::addMouseMode(
    int priority, Qt::KeyboardModifiers modifierMask, bool matchesNoModifiers, const QCursor& cursor)
{
    // Null when there is no mouse mode manager, so callers have to check the result before they
    // use the mode.
    return m_mouseModes ? m_mouseModes->addMode(priority, modifierMask, matchesNoModifiers, cursor) : nullptr;
}
