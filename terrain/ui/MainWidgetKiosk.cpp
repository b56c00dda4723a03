// The main window's kiosk parts: the layout of image buttons, toggles and
// logo over the 3D view (section FANCY_LAYOUT), the pop-up window of object
// pages with its View menu action, and the live box.
//
// The kiosk layout is a 3 x 3 grid laid on the view itself; the centre cell
// takes the free space:
//   row 0: menu button (column 0, all rows) | location buttons, right-aligned
//   rows 1-2: toggles down the right edge (column 2), or along the bottom
//   (row 2, all columns) with TOGGLE_AT_BOTTOM
//   the logo in the cell its LOGO_POSITION names (centre without a word).

#include "terrain/ui/MainWidget.h"

#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "foundation/ImageLoader.h"
#include "foundation/Log.h"
#include "shapelib/SHPObjectHtmlPage.h"
#include "shapelib/SHPWidget.h"
#include "terrain/base/DialogHooks.h"
#include "terrain/base/WindowSettings.h"
#include "terrain/ui/AdvertisementDialog.h"
#include "terrain/ui/ExplorerPanel.h"
#include "terrain/ui/FancyButton.h"
#include "terrain/ui/FancyToggleHandler.h"
#include "terrain/ui/FlashButtonManager.h"
#include "terrain/ui/IndexedSettings.h"
#include "terrain/ui/LiveBoxWidget.h"
#include "config/ConfigKeys.h"
#include "terrain/ui/UiKeys.h"

#include <QAction>
#include <QBitmap>
#include <QBoxLayout>
#include <QChildEvent>
#include <QGridLayout>
#include <QMenu>
#include <QSplitter>
#include <QUrl>

using ini_parameters::IniParameter;

namespace {

// Kiosk layout.
const IniParameter<bool> fancyEnabled("FANCY_LAYOUT/ENABLED", false);
// A count of 3 makes locationButton0 to locationButton2, each reading its images and its target by
// that index. The default of 0 makes no buttons, even with the layout enabled.
const IniParameter<unsigned> locationCount("FANCY_LAYOUT/LOCATION_BUTTON_COUNT", 0u);
const IniParameter<std::string> locationImage("FANCY_LAYOUT/LOCATION_IMAGE", "");
const IniParameter<std::string> locationImageHover("FANCY_LAYOUT/LOCATION_IMAGE_HOVER", "");
const IniParameter<int> locationFlashTarget("FANCY_LAYOUT/LOCATION_FLASH_TARGET", -1);
const IniParameter<unsigned> locationOffsetTop("FANCY_LAYOUT/LOCATION_OFFSET_TOP", 0u);
const IniParameter<unsigned> locationOffsetRight("FANCY_LAYOUT/LOCATION_OFFSET_RIGHT", 0u);
const IniParameter<unsigned> locationSpacing("FANCY_LAYOUT/LOCATION_SPACING", 0u);
const IniParameter<bool> suppressFlashButtons("FANCY_LAYOUT/SURPRESS_FLASH_BUTTONS", false);
const IniParameter<unsigned> toggleCount("FANCY_LAYOUT/TOGGLE_COUNT", 0u);
const IniParameter<bool> toggleAtBottom("FANCY_LAYOUT/TOGGLE_AT_BOTTOM", false);
// Distance from the right edge, or from the bottom edge with TOGGLE_AT_BOTTOM.
const IniParameter<int> toggleOffset("FANCY_LAYOUT/TOGGLE_OFFSET", 0);
const IniParameter<int> toggleSpacing("FANCY_LAYOUT/TOGGLE_SPACING", 5);
// Each element is itself the name of an INI key; the list stored under that key gives the toggle
// its paths.
const IniParameter<std::string> toggleTarget("FANCY_LAYOUT/TOGGLE_TARGET", "");
const IniParameter<bool> toggleInitial("FANCY_LAYOUT/TOGGLE_INITIAL", false);
const IniParameter<std::string> toggleCheckedImage("FANCY_LAYOUT/TOGGLE_CHECKED_IMAGE", "");
const IniParameter<std::string> toggleCheckedImageHover("FANCY_LAYOUT/TOGGLE_CHECKED_IMAGE_HOVER", "");
const IniParameter<std::string> toggleUncheckedImage("FANCY_LAYOUT/TOGGLE_UNCHECKED_IMAGE", "");
const IniParameter<std::string> toggleUncheckedImageHover("FANCY_LAYOUT/TOGGLE_UNCHECKED_IMAGE_HOVER", "");
const IniParameter<std::string> toggleUncheckedInfo("FANCY_LAYOUT/TOGGLE_UNCHECKED_INFO_IMAGE", "");
const IniParameter<std::string> toggleCheckedInfo("FANCY_LAYOUT/TOGGLE_CHECKED_INFO_IMAGE", "");
// Turns both info pictures of a toggle, checked and unchecked; the button images are loaded
// without rotation.
const IniParameter<int> toggleInfoRotate("FANCY_LAYOUT/TOGGLE_INFO_PANE_ROTATE", 0);
const IniParameter<int> toggleInfoOffset("FANCY_LAYOUT/TOGGLE_INFO_PANE_OFFSET", 0);
const IniParameter<std::string> openMenuImage("FANCY_LAYOUT/OPEN_MENU_IMAGE", "");
const IniParameter<std::string> openMenuImageHover("FANCY_LAYOUT/OPEN_MENU_IMAGE_HOVER", "");
const IniParameter<std::string> closeMenuImage("FANCY_LAYOUT/CLOSE_MENU_IMAGE", "");
const IniParameter<std::string> closeMenuImageHover("FANCY_LAYOUT/CLOSE_MENU_IMAGE_HOVER", "");
const IniParameter<bool> logoEnabled("FANCY_LAYOUT/LOGO_ENABLED", false);
const IniParameter<std::string> logoImage("FANCY_LAYOUT/LOGO_IMAGE");
const IniParameter<bool> logoMask("FANCY_LAYOUT/LOGO_MASK", false);
const IniParameter<std::string> logoUrl("FANCY_LAYOUT/LOGO_URL");
// The default applies when the key is missing. The centre cell needs a value that contains none of
// left, right, top and bottom.
const IniParameter<std::string> logoPosition("FANCY_LAYOUT/LOGO_POSITION", "top-left");
const IniParameter<int> logoOffsetX("FANCY_LAYOUT/LOGO_OFFSET_X", 0);
const IniParameter<int> logoOffsetY("FANCY_LAYOUT/LOGO_OFFSET_Y", 0);

// Object-page pop-up.
const IniParameter<int> advertisementX("ADVERTISEMENT_POSITION_X", 200);
const IniParameter<int> advertisementY("ADVERTISEMENT_POSITION_Y", 200);
const IniParameter<int> advertisementWidth("ADVERTISEMENT_WIDTH", 400);
const IniParameter<int> advertisementHeight("ADVERTISEMENT_HEIGHT", 200);
const IniParameter<bool> advertisementAlignLeft("ADVERTISEMENT_ALIGN_LEFT", true);

// Live box.
const IniParameter<bool> liveBoxAvailable("AVAILABILITY/LIVE_BOX", false);
const IniParameter<bool> showLiveBox("SHOW_LIVEBOX", false);
const IniParameter<std::string> liveBoxPage("LIVEBOX_HTML_PAGE", "");
const IniParameter<unsigned> liveBoxSizeX("LIVEBOX_SIZE_X", 50u);
const IniParameter<unsigned> liveBoxSizeY("LIVEBOX_SIZE_Y", 50u);
const IniParameter<unsigned> liveBoxDistanceX("LIVEBOX_DISTANCE_X", 0u);
const IniParameter<unsigned> liveBoxDistanceY("LIVEBOX_DISTANCE_Y", 0u);

// The layer that holds the kiosk controls over a GL view. The toolkit draws
// a GL view's own children with the view's GL engine, where the next frame
// paints over them; so the controls live on a window of their own, a child
// of the view's container kept on the view's rectangle and cut to the
// controls' shapes, so that the terrain shows everywhere else.
class KioskOverlay : public QWidget {
public:
    // The layer is a sibling of the view, so the view needs a parent widget. Both share that
    // parent's coordinates, which is why the view's geometry can be taken over unchanged.
    explicit KioskOverlay(QWidget* view)
        : QWidget(view->parentWidget())
        , m_view(view)
    {
        setObjectName(QStringLiteral("kioskOverlay"));
        setAttribute(Qt::WA_NativeWindow);
        view->installEventFilter(this);
        setGeometry(view->geometry());
        setVisible(view->isVisible());
        raise();
    }

protected:
    // One filter serves two kinds of sender: the view, whose position, size and visibility the
    // layer copies, and the layer's own child widgets, whose moves and visibility changes alter
    // the cut-out shape.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            if (watched == m_view)
                setGeometry(m_view->geometry());
            else
                updateShape();
            break;
        case QEvent::Show:
        case QEvent::Hide:
            if (watched == m_view) {
                setVisible(m_view->isVisible());
                // View and layer are siblings, so the layer is put on top again whenever the view
                // is shown or hidden.
                raise();
            } else {
                updateShape();
            }
            break;
        default:
            break;
        }
        // The filter just observes; returning true would keep the event from the view or the
        // control it was meant for.
        return false;
    }
    // Puts the filter on widgets as they become children, so controls need no registration of
    // their own. The grid layout is a child too, but the cast yields null for it and it is
    // skipped.
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::ChildAdded)
            if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
                child->installEventFilter(this);
        // The base class handles the event first and the shape is measured afterwards. An added or
        // removed child changes the shape just as a new layout does.
        const bool handled = QWidget::event(event);
        if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::ChildAdded
            || event->type() == QEvent::ChildRemoved)
            updateShape();
        return handled;
    }

private:
    // Joins the areas of the children that are not hidden into the layer's mask. A control without
    // a mask counts as its full rectangle: one of 40 x 20 at (100, 10) keeps x 100 to 139 and y 10
    // to 29 of the layer.
    void updateShape()
    {
        QRegion shape;
        for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            // isHidden asks for the child's own state. isVisible would also be false for a shown
            // control whose layer or window is not on screen, and the shape would lose it.
            if (child->isHidden())
                continue;
            // Mask and rect are both in the child's coordinates, hence the shift by its position
            // in the next step.
            const QRegion own = child->mask().isEmpty() ? QRegion(child->rect()) : child->mask();
            shape += own.translated(child->pos());
        }
        // An empty mask would show the whole layer.
        setMask(shape.isEmpty() ? QRegion(0, 0, 1, 1) : shape);
    }

    // Not owned; the common parent widget deletes the view and the layer.
    QWidget* m_view;
};

// Over a GL view a control is shaped by its picture's transparency.
void overView(QWidget* control, const QWidget* view, const QImage& picture)
{
    // Testing by class name needs no GL header. Over other views a control keeps its full
    // rectangle, and over a GL view so does one whose picture is null or has no alpha channel.
    if (!view->inherits("QGLWidget"))
        return;
    if (!picture.isNull() && picture.hasAlphaChannel())
        control->setMask(QBitmap::fromImage(picture.createAlphaMask()));
}

// An image source of element index of an image key, as the language is
// when the images are (re)loaded.
ImageSource indexedSource(const IniParameter<std::string>& key, int index, int angle = 0)
{
    // The parameter is captured by value, so the source does not depend on the reference passed
    // in. Nothing is loaded here: the image is read when the source is called, which lets a reload
    // after a language change fetch a different one.
    return [key, index, angle] { return loadIndexedRotatedImage(key, index, angle); };
}

} // namespace

// Remembers the widget, even a null one, and connects it to the object-page window when both
// exist. createAdvertisementDialog makes no such connection, so it has to run before this call.
// setupFancyLayout should come after it, since the toggle handlers receive m_shapeWidget when they
// are made.
void MainWidget::setShapeWidget(shp::SHPWidget* shapeWidget)
{
    m_shapeWidget = shapeWidget;
    if (!shapeWidget || !m_advertisement)
        return;
    // Qt::UniqueConnection lets this method run again with the same widget without showing a page
    // twice. It works for member function slots, not for lambdas, so these slots should stay
    // members.
    connect(shapeWidget, &shp::SHPWidget::showPageRequested, m_advertisement, &AdvertisementDialog::showPage,
        Qt::UniqueConnection);
    connect(shapeWidget, &shp::SHPWidget::noShapePicked, m_advertisement, &AdvertisementDialog::hideDescription,
        Qt::UniqueConnection);
}

// With the switch off neither the window nor the menu action is made, which is why the methods
// that use m_advertisement test it first.
void MainWidget::createAdvertisementDialog(QMenu* viewMenu)
{
    if (!keys::advertismentDialog.get())
        return;
    m_advertisement = new AdvertisementDialog(this);
    m_advertisement->setObjectName(QStringLiteral("advertisementDialog"));
    m_advertisement->setInitialGeometry(advertisementX.get(), advertisementY.get(), advertisementWidth.get(),
        advertisementHeight.get(), advertisementAlignLeft.get());
    m_advertisement->hide();

    QAction* popUp = makeAction("actionAdvertisement", true, keys::showAdvertisement.get());
    connect(popUp, &QAction::toggled, this, &MainWidget::enableAdvertisementPopupMode);
    viewMenu->addAction(popUp);
}

// Either pointer may be null, as the window depends on its switch and the shape widget is set
// separately.
void MainWidget::enableAdvertisementPopupMode(bool enable)
{
    if (m_advertisement)
        m_advertisement->enablePopupMode(enable);
    if (m_shapeWidget)
        m_shapeWidget->update();
}

// The menu action is enabled once the box really exists; without the box this method leaves the
// action as it finds it.
void MainWidget::createLiveBox()
{
    QAction* toggle = action("actionLiveBox");
    if (!liveBoxAvailable.get() || !m_engineWidget)
        return;
    m_liveBox = new LiveBoxWidget(m_engineWidget, QSize(int(liveBoxSizeX.get()), int(liveBoxSizeY.get())),
        int(liveBoxDistanceX.get()), int(liveBoxDistanceY.get()));
    m_liveBox->setPage(liveBoxPage);
    m_liveBox->setVisible(showLiveBox.get());
    if (toggle) {
        toggle->setEnabled(true);
        // The box got its visibility directly above, and the connection follows this line, so
        // setting the check mark does not send the same state to the box again.
        toggle->setChecked(showLiveBox.get());
        connect(toggle, &QAction::toggled, m_liveBox, &LiveBoxWidget::setVisible);
    }
}

// Runs once; later calls stop at m_fancyLayout. The explorer panel must exist by now because it is
// used without a test, and the fly-to bar too, since the location buttons look it up among the
// window's children.
void MainWidget::setupFancyLayout()
{
    if (!fancyEnabled.get() || !m_engineWidget || m_fancyLayout)
        return;
    m_fancyLayout = true;

    // 1. The grid over the view.
    // The controls lie on the view itself, or over a GL view on its layer.
    QWidget* host = m_engineWidget;
    // The layer is made a child of the view's parent. For a GL view without one the controls go on
    // the view itself, because the layer would otherwise become a separate top-level window.
    if (m_engineWidget->inherits("QGLWidget") && m_engineWidget->parentWidget())
        host = new KioskOverlay(m_engineWidget);
    auto* grid = new QGridLayout(host);
    grid->setContentsMargins(0, 0, 0, 0);
    // Just row 1 and column 1 stretch. The outer rows and columns keep the size their controls
    // need, which holds the controls at the edges when the window grows.
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(1, 1);

    addFancyLocationButtons(host, grid);
    addFancyToggles(host, grid);
    addFancyMenuButtons(host, grid);
    addFancyLogo(host, grid);
}

// Builds the buttons from the indexed keys and ties each to the fly-to bar through a caller
// object. Without that bar the buttons still appear, but no click action is connected here.
void MainWidget::addFancyLocationButtons(QWidget* host, QGridLayout* grid)
{
    const INIFile& ini = INIFile::instance();
    // 2. Location buttons in a row at the top right.
    auto* flashRow = findChild<FlashButtonManager*>();
    auto* locations = new QHBoxLayout;
    locations->setContentsMargins(0, int(locationOffsetTop.get()), int(locationOffsetRight.get()), 0);
    locations->setSpacing(int(locationSpacing.get()));
    // The leading stretch takes the free width, so the buttons sit at the right end of their row.
    locations->addStretch(1);
    grid->addLayout(locations, 0, 1, 1, 2, Qt::AlignTop);
    for (int i = 0; i < int(locationCount.get()); ++i) {
        auto* button = new FancyButton(host);
        button->setObjectName(QStringLiteral("locationButton%1").arg(i));
        // The order matters: reloadImages needs the sources, and overView cuts the button to the
        // image that is current after loading.
        button->setPlainSources(indexedSource(locationImage, i), indexedSource(locationImageHover, i));
        button->reloadImages();
        overView(button, m_engineWidget, button->currentImage());
        connect(this, &MainWidget::languageChanged, button, &FancyButton::reloadImages);
        locations->addWidget(button);
        m_locationButtons.push_back(button);
        if (flashRow) {
            // The caller belongs to the window and not to the button, and holds the fly-to target
            // read for this index.
            auto* caller = new FancyFlashButtonCaller(flashRow, getIndexed(ini, locationFlashTarget, i), this);
            caller->setObjectName(QStringLiteral("locationCaller%1").arg(i));
            connect(button, &QAbstractButton::clicked, caller, &FancyFlashButtonCaller::trigger);
        }
    }

    // 3. The fly-to bar may go: the location buttons stand for it.
    if (suppressFlashButtons.get() && flashRow) {
        // The bar is hidden, not deleted, because the callers made above keep using it.
        flashRow->hide();
        m_flashButtonsSuppressed = true;
    }
}

// Builds a toggle button, its handler and an info picture for each index. The same loop serves
// both arrangements: the direction of the outer row or column decides the margins, the grid cells
// and the direction of each button and picture pair.
void MainWidget::addFancyToggles(QWidget* host, QGridLayout* grid)
{
    const INIFile& ini = INIFile::instance();
    // 4. Toggles down the right edge or along the bottom.
    const bool atBottom = toggleAtBottom.get();
    const int offset = toggleOffset.get();
    auto* toggles = new QBoxLayout(atBottom ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    toggles->setContentsMargins(0, 0, atBottom ? 0 : offset, atBottom ? offset : 0);
    toggles->setSpacing(toggleSpacing.get());
    // Together with the stretch after the loop this centres the toggles along their edge.
    toggles->addStretch(1);
    if (atBottom)
        grid->addLayout(toggles, 2, 0, 1, 3);
    else
        grid->addLayout(toggles, 1, 2, 2, 1);
    const int rotation = toggleInfoRotate.get();
    for (int i = 0; i < int(toggleCount.get()); ++i) {
        auto* button = new FancyButton(host);
        button->setObjectName(QStringLiteral("toggleButton%1").arg(i));
        QStringList paths;
        // Two lookups: the element for this index names a key, and that key's list gives the
        // paths. An empty name leaves the handler with no paths.
        const std::string target = getIndexed(ini, toggleTarget, i);
        if (!target.empty())
            for (const std::string& path : ini.getList(target))
                paths << QString::fromStdString(path);
        auto* handler = new FancyToggleHandler(m_shapeWidget, button, paths, this);
        // Connected before setChecked below on purpose. A toggle that starts checked emits toggled
        // there, so its handler hears of the initial state; one that starts unchecked does not
        // change and emits nothing.
        connect(button, &QAbstractButton::toggled, handler, &FancyToggleHandler::setChecked);
        // Shapes may have been switched in the layer tree while the panel was open, so the handler
        // evaluates them again once the panel closes.
        connect(this, &MainWidget::explorerPaneMinimized, handler, &FancyToggleHandler::evaluateCheckedShapes);
        connect(this, &MainWidget::languageChanged, button, &FancyButton::reloadImages);

        // Must precede setChecked, which Qt ignores on a button that is not checkable.
        button->setCheckable(true);
        button->setChecked(getIndexed(ini, toggleInitial, i));
        button->setCheckedSources(indexedSource(toggleCheckedImage, i), indexedSource(toggleCheckedImageHover, i));
        button->setUncheckedSources(
            indexedSource(toggleUncheckedImage, i), indexedSource(toggleUncheckedImageHover, i));
        button->reloadImages();
        overView(button, m_engineWidget, button->currentImage());

        auto* info = new FancyImage(host);
        info->setObjectName(QStringLiteral("toggleInfo%1").arg(i));
        info->hide();
        // The picture is connected to toggled further down, after the initial state was set, so it
        // has to take that state from the button here.
        info->setAlternative(button->isChecked());
        info->setNormalSource(indexedSource(toggleUncheckedInfo, i, rotation));
        info->setAlternativeSource(indexedSource(toggleCheckedInfo, i, rotation));
        info->reloadImages();
        overView(info, m_engineWidget, info->currentImage());
        connect(button, &QAbstractButton::toggled, info, &FancyImage::setAlternative);
        // The info picture starts hidden and is shown while the button reports hovering.
        connect(button, &FancyButton::hovering, info, &QWidget::setVisible);
        connect(this, &MainWidget::languageChanged, info, &FancyImage::reloadImages);

        // The pair runs across the direction of the toggles: the picture stands to the left of a
        // button on the right edge, and above a button at the bottom. The leading stretch pushes
        // both towards the edge.
        auto* pair = new QBoxLayout(atBottom ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
        pair->setContentsMargins(0, 0, 0, 0);
        pair->setSpacing(0);
        pair->addStretch(1);
        pair->addWidget(info);
        pair->addSpacing(toggleInfoOffset.get());
        pair->addWidget(button);
        toggles->addLayout(pair);
        // Collected for showFancyToggleButtons, which hides the toggles while the explorer panel
        // is open.
        m_toggleButtons.push_back(button);
    }
    toggles->addStretch(1);
}

// Open button and panel take turns: while one is shown the other is hidden, and
// maximizeMenuClicked and minimizeMenuClicked swap them.
void MainWidget::addFancyMenuButtons(QWidget* host, QGridLayout* grid)
{
    // 5. The menu button in the left column; the explorer panel starts closed.
    auto* menuColumn = new QVBoxLayout;
    menuColumn->setContentsMargins(0, 0, 0, 0);
    grid->addLayout(menuColumn, 0, 0, 3, 1);
    m_openMenuButton = new FancyButton(host);
    m_openMenuButton->setObjectName(QStringLiteral("openMenuButton"));
    m_openMenuButton->setPlainSources(indexedSource(openMenuImage, 0), indexedSource(openMenuImageHover, 0));
    m_openMenuButton->reloadImages();
    overView(m_openMenuButton, m_engineWidget, m_openMenuButton->currentImage());
    connect(m_openMenuButton, &QAbstractButton::clicked, this, &MainWidget::maximizeMenuClicked);
    connect(this, &MainWidget::languageChanged, m_openMenuButton, &FancyButton::reloadImages);
    menuColumn->addWidget(m_openMenuButton);
    // Hidden before the panel's hidden signal is connected below, so the start does not run
    // minimizeMenuClicked or emit explorerPaneMinimized.
    m_explorerPanel->hide();

    // 6. The close button at the bottom of the explorer panel.
    m_closeMenuButton = new FancyButton(m_explorerPanel);
    m_closeMenuButton->setObjectName(QStringLiteral("closeMenuButton"));
    m_closeMenuButton->setPlainSources(indexedSource(closeMenuImage, 0), indexedSource(closeMenuImageHover, 0));
    m_closeMenuButton->reloadImages();
    connect(m_closeMenuButton, &QAbstractButton::clicked, this, &MainWidget::minimizeMenuClicked);
    // Only the panel's own hiding closes the menu: a window that is
    // minimised, closed or destroyed hides it along with everything else.
    connect(m_explorerPanel, &ExplorerPanel::hidden, this, [this] {
        // isHidden stays false for a panel that merely vanishes with its window. The test of the
        // open button stops a second run: minimizeMenuClicked shows that button before it hides
        // the panel, so the signal from that hide ends here. When something else hides the panel
        // the button is still hidden, and the menu is closed properly.
        if (m_explorerPanel->isHidden() && m_openMenuButton && m_openMenuButton->isHidden())
            minimizeMenuClicked();
    });
    connect(this, &MainWidget::languageChanged, m_closeMenuButton, &FancyButton::reloadImages);
    if (auto* panelLayout = qobject_cast<QBoxLayout*>(m_explorerPanel->layout()))
        panelLayout->addWidget(m_closeMenuButton, 0, Qt::AlignHCenter);
}

// Unlike the buttons, the logo has a single image that is loaded once and not tied to
// languageChanged, so it stays the same in all languages.
void MainWidget::addFancyLogo(QWidget* host, QGridLayout* grid)
{
    const INIFile& ini = INIFile::instance();
    // 7. The logo. Without its image it is left out: a kiosk scene still
    // starts, with the reason in the log.
    if (!logoEnabled.get())
        return;
    if (!ini_parameters::has(ini, logoImage)) {
        logging::warning(logging::Important) << "FANCY_LAYOUT/LOGO_ENABLED is set without FANCY_LAYOUT/LOGO_IMAGE: no logo";
        return;
    }
    m_logo = new FancyImage(host);
    m_logo->setObjectName(QStringLiteral("fancyLogo"));
    m_logo->setUseMask(logoMask.get());
    m_logo->setImage(ImageLoader::loadImage(logoImage.get()));
    m_logo->updateImage();
    overView(m_logo, m_engineWidget, QImage());
    if (ini_parameters::has(ini, logoUrl))
        m_logo->setCursor(Qt::PointingHandCursor);
    connect(m_logo, &FancyImage::clicked, this, &MainWidget::handleFancyLogoClick);

    // The words are searched for in the lowered text, so "Top-Left" and "left top" mean the same.
    // "bottom" alone gives v = 2 with h still 1, the middle of the bottom row. With both left and
    // right the later test wins and the column is 2.
    const QString position = QString::fromStdString(logoPosition.get()).toLower();
    int h = 1;
    int v = 1;
    // An offset counts from the side that was named. A direction without a word stays centred and
    // its offset is not used.
    QMargins margins;
    if (position.contains(QLatin1String("left"))) {
        h = 0;
        margins.setLeft(logoOffsetX.get());
    }
    if (position.contains(QLatin1String("right"))) {
        h = 2;
        margins.setRight(logoOffsetX.get());
    }
    if (position.contains(QLatin1String("top"))) {
        v = 0;
        margins.setTop(logoOffsetY.get());
    }
    if (position.contains(QLatin1String("bottom"))) {
        v = 2;
        margins.setBottom(logoOffsetY.get());
    }
    auto* column = new QVBoxLayout;
    column->setObjectName(QStringLiteral("logoColumn"));
    column->setContentsMargins(margins);
    // The stretches push the logo to its side of the cell: v = 0 gets one below, v = 2 one above,
    // and v = 1 both, which centres it. The row below does the same with h.
    if (v != 0)
        column->addStretch();
    column->addWidget(m_logo, 0, Qt::AlignCenter);
    if (v != 2)
        column->addStretch();
    auto* row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("logoRow"));
    if (h != 0)
        row->addStretch();
    row->addLayout(column);
    if (h != 2)
        row->addStretch();
    grid->addLayout(row, v, h);
}

// Opens the explorer panel and clears the kiosk controls away. Hiding the open button is more than
// looks: the handler of the panel's hidden signal takes a hidden open button as the sign that the
// menu is open.
void MainWidget::maximizeMenuClicked()
{
    if (m_openMenuButton)
        m_openMenuButton->hide();
    m_explorerPanel->show();
    if (m_logo)
        m_logo->hide();
    showFancyToggleButtons(false);
    const QList<int> sizes = m_mainSplitter->sizes();
    // A first pane of width 0 would leave the opened panel invisible, so it gets the configured
    // tab width and the rest goes to the view. With a window 1200 wide and a tab width of 300 the
    // sizes are 300 and 900. A width the user has set is kept.
    if (!sizes.isEmpty() && sizes.first() == 0) {
        const int tabs = tabWidthKey.get();
        m_mainSplitter->setSizes({ tabs, width() - tabs });
    }
    // Emitted last, so that receivers find the panel and the controls in their final state.
    Q_EMIT explorerPaneMaximized();
}

// The reverse of maximizeMenuClicked, except that the splitter sizes are left alone. The open
// button must be shown before the panel is hidden, or the panel's hidden signal would call this
// method again from within itself.
void MainWidget::minimizeMenuClicked()
{
    if (m_openMenuButton)
        m_openMenuButton->show();
    m_explorerPanel->hide();
    if (m_logo)
        m_logo->show();
    showFancyToggleButtons(true);
    // The toggle handlers listen to this signal and compare their shapes anew.
    Q_EMIT explorerPaneMinimized();
}

// Covers the toggle buttons alone; the info pictures follow the hovering signal instead.
void MainWidget::showFancyToggleButtons(bool visible)
{
    for (FancyButton* button : m_toggleButtons)
        button->setVisible(visible);
}

void MainWidget::handleFancyLogoClick()
{
    // The click is connected whether or not an address is configured, so a logo without one has to
    // be caught here.
    if (!ini_parameters::has(INIFile::instance(), logoUrl))
        return;
    // http(s) opens at once, anything else only after the user's yes.
    openExternalUrl(QUrl(QString::fromStdString(logoUrl.get())), this);
}
