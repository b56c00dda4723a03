// The kiosk layout over the 3-D view: what FANCY_LAYOUT makes, where the
// logo goes, which image each location button takes, which fly-to button it
// clicks, the layer toggles with their info pictures, and the menu button
// opening the explorer panel. Pictures of the view are read back.
#include "tests/ui/UiTestSupport.h"

#include "shapelib/SHPListView.h"
#include "shapelib/SHPWidget.h"
#include "terrain/base/DialogHooks.h"
#include "terrain/ui/ExplorerPanel.h"
#include "terrain/ui/FancyButton.h"
#include "terrain/ui/FlashButtonManager.h"
#include "terrain/ui/MainWidget.h"
#include "tests/CapturedLog.h"

#include <QGLWidget>
#include <QGridLayout>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace kiosktest {

using Keys = std::map<std::string, std::string>;

// Plain-coloured pictures in a folder of their own.
struct Pictures {
    // The folder and its pictures are deleted with this object, so each test declares its Pictures
    // before the window that loads from them.
    QTemporaryDir dir;
    // Writes one solid PNG and returns its full path, ready to be used as a configuration value.
    // PNG keeps colours exactly, so tests can compare single pixels with the colour passed in
    // here. A second call with the same name overwrites the first picture.
    std::string make(const char* name, QColor colour, QSize size = QSize(40, 30))
    {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(colour);
        const QString path = dir.filePath(QString::fromLatin1(name) + ".png");
        // EXPECT rather than ASSERT, because a function that returns a value cannot use the ASSERT
        // macros.
        EXPECT_TRUE(image.save(path));
        return path.toStdString();
    }
};

// The main window as the scene set-up builds it, over a plain view, with a
// shape list holding the layers "Lifte" and "Pisten" (both off).
struct KioskWindow {
    // The only owner in this struct. The raw pointers below are never deleted here and must not be
    // used once the window is gone.
    std::unique_ptr<MainWidget> window;
    QWidget* view = nullptr;
    shp::SHPListView* list = nullptr;
    shp::SHPListItem* lifts = nullptr;
    shp::SHPListItem* runs = nullptr;

    // The order matters: the configuration is replaced before MainWidget is built, so whatever the
    // window reads already comes from the given keys. The window is not shown here; tests that
    // only look at the structure can do without show().
    explicit KioskWindow(const Keys& keys)
    {
        uitest::freshConfiguration(keys);
        window = std::make_unique<MainWidget>(uitest::application(), QStringLiteral("1.2.3"));
        auto* container = new QWidget(window->mainSplitter());
        view = new QWidget;
        view->setObjectName("MainTerrainEngine");
        // A plain child widget paints no background of its own by default. With this the view is
        // filled with dark green, which the pictures then show wherever no control lies.
        view->setAutoFillBackground(true);
        QPalette palette = view->palette();
        palette.setColor(QPalette::Window, Qt::darkGreen);
        view->setPalette(palette);
        window->setupEngine(view, container);
        // The window's own panel in the places tab.
        shp::SHPWidget* shapeWidget = window->shapeWidget();
        list = shapeWidget->listView();
        lifts = new shp::SHPListItem(list, "Lifte", shp::SHPListItem::GroupType);
        lifts->setCheckItem(true, false);
        runs = new shp::SHPListItem(list, "Pisten", shp::SHPListItem::GroupType);
        runs->setCheckItem(true, false);
        // The fly-to row works on the same list, which lets a fly-to button with the layer path
        // "/Lifte" switch the item made above. findChild gives null when the window has no such
        // row, hence the test.
        if (auto* row = window->findChild<FlashButtonManager*>())
            row->setListView(list);
        window->setShapeWidget(shapeWidget);
        // Called once the view is set up and the layers are in the list, since the controls go
        // over that view and the toggles name layers by path.
        window->setupFancyLayout();
        window->setCentralWidget(window->coloredFrame());
        // Wide enough for the menu test to give the panel 400 pixels. The position checks measure
        // against the real size of the view, so they do not depend on these numbers.
        window->resize(1000, 700);
    }
    // A failed ASSERT in here leaves only this helper: the failure is recorded, but the calling
    // test goes on. The final processEvents lets pending layout work finish, so that positions
    // read afterwards are settled.
    void show()
    {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QApplication::processEvents();
    }
    // Renders the view and its children into an image without reading the screen, so other windows
    // lying on top do no harm. Pending events run first, otherwise a change made just before could
    // be missing from the picture.
    QImage picture(const QString& name)
    {
        QApplication::processEvents();
        const QImage image = view->grab().toImage();
        uitest::savePicture(image, name);
        return image;
    }
    // Null when the view has no layout or one of another kind.
    QGridLayout* grid() const { return qobject_cast<QGridLayout*>(view->layout()); }
};

// Where a widget lies in the view.
QRect inView(const QWidget* widget, const QWidget* view)
{
    // Goes through global coordinates, so the widget need not be a direct child of the view. QRect
    // counts its last pixel as inside: in a view 800 wide, a control with a right offset of 12 has
    // right() == 800 - 1 - 12 = 787, which is the form the checks below use.
    return QRect(widget->mapToGlobal(QPoint(0, 0)) - view->mapToGlobal(QPoint(0, 0)), widget->size());
}

// The main switch rules over the other keys: with it missing or false neither layout, logo,
// toggles nor menu button may appear, and the explorer panel stays as it was.
TEST(KioskLayout, DisabledMakesNothing)
{
    for (const char* enabled : { "", "false" }) {
        // A logo and two toggles are asked for, so the empty results below come from the main
        // switch and not from having nothing to build.
        Keys keys { { "FANCY_LAYOUT/LOGO_ENABLED", "true" }, { "FANCY_LAYOUT/TOGGLE_COUNT", "2" } };
        // An empty text leaves the key out altogether instead of setting it to an empty value.
        if (*enabled)
            keys["FANCY_LAYOUT/ENABLED"] = enabled;
        KioskWindow kiosk(keys);
        EXPECT_EQ(kiosk.view->layout(), nullptr) << enabled;
        EXPECT_EQ(kiosk.window->fancyMenuButton(), nullptr);
        EXPECT_EQ(kiosk.window->fancyLogo(), nullptr);
        EXPECT_TRUE(kiosk.window->fancyToggleButtons().empty());
        // isHidden() and not isVisible(): the window is never shown here, so isVisible() would be
        // false in any case, while isHidden() tells whether the panel itself was hidden.
        EXPECT_FALSE(kiosk.window->explorerPanel()->isHidden());
        EXPECT_TRUE(kiosk.view->findChildren<FancyButton*>().isEmpty());
    }
}

// The position is searched for words, whatever their case, and gives a cell of a three by three
// grid; the offsets become margins only on the sides that are named. Unknown words leave the logo
// in the middle cell without margins.
TEST(KioskLayout, TheLogoGoesWhereItsPositionSays)
{
    struct Case {
        const char* position;
        int row;
        int column;
        // In the order left, top, right, bottom. The X offset of 12 and the Y offset of 18 differ,
        // so swapped axes would show: "Bottom-Right" has to give 12 at the right and 18 at the
        // bottom.
        QMargins margins;
    };
    const Case cases[] = {
        { "Bottom-Right", 2, 2, QMargins(0, 0, 12, 18) },
        { "BOTTOM-right", 2, 2, QMargins(0, 0, 12, 18) },
        { "top-left", 0, 0, QMargins(12, 18, 0, 0) },
        { "top", 0, 1, QMargins(0, 18, 0, 0) },
        { "LEFT", 1, 0, QMargins(12, 0, 0, 0) },
        // Right wins over left; the left margin stays.
        { "left right", 1, 2, QMargins(12, 0, 12, 0) },
        { "middle", 1, 1, QMargins() },
        { "", 1, 1, QMargins() },
    };
    Pictures pictures;
    const std::string logo = pictures.make("logo", Qt::magenta, QSize(60, 40));
    for (const Case& c : cases) {
        KioskWindow kiosk({ { "FANCY_LAYOUT/ENABLED", "true" }, { "FANCY_LAYOUT/LOGO_ENABLED", "1" },
            { "FANCY_LAYOUT/LOGO_IMAGE", logo }, { "FANCY_LAYOUT/LOGO_POSITION", c.position },
            { "FANCY_LAYOUT/LOGO_OFFSET_X", "12" }, { "FANCY_LAYOUT/LOGO_OFFSET_Y", "18" } });
        ASSERT_NE(kiosk.window->fancyLogo(), nullptr) << c.position;
        // Two nested layouts carry the logo: the row is the item that sits in the grid cell, the
        // column holds the margins. Both are found by object name, so renaming them breaks this
        // test.
        auto* row = kiosk.view->findChild<QHBoxLayout*>(QStringLiteral("logoRow"));
        auto* column = kiosk.view->findChild<QVBoxLayout*>(QStringLiteral("logoColumn"));
        ASSERT_TRUE(row && column);
        // indexOf gives -1 for a layout that is not in the grid, which the next check catches
        // before the position is asked for. The -1 in r and col cannot be mistaken for a real
        // cell.
        int index = kiosk.grid()->indexOf(row), r = -1, col = -1, rowSpan = 0, columnSpan = 0;
        ASSERT_GE(index, 0);
        kiosk.grid()->getItemPosition(index, &r, &col, &rowSpan, &columnSpan);
        EXPECT_EQ(r, c.row) << c.position;
        EXPECT_EQ(col, c.column) << c.position;
        EXPECT_EQ(column->contentsMargins(), c.margins) << c.position;
    }

    // Read back: bottom-right lies at the view's corner, inside its margins.
    KioskWindow kiosk({ { "FANCY_LAYOUT/ENABLED", "true" }, { "FANCY_LAYOUT/LOGO_ENABLED", "1" },
        { "FANCY_LAYOUT/LOGO_IMAGE", logo }, { "FANCY_LAYOUT/LOGO_POSITION", "Bottom-Right" },
        { "FANCY_LAYOUT/LOGO_OFFSET_X", "12" }, { "FANCY_LAYOUT/LOGO_OFFSET_Y", "18" } });
    kiosk.show();
    const QImage picture = kiosk.picture("kiosk-logo-bottom-right");
    const QRect logoRect = inView(kiosk.window->fancyLogo(), kiosk.view);
    // The logo keeps the size of its picture; the cell does not stretch it.
    EXPECT_EQ(logoRect.size(), QSize(60, 40));
    EXPECT_EQ(logoRect.right(), kiosk.view->width() - 1 - 12);
    EXPECT_EQ(logoRect.bottom(), kiosk.view->height() - 1 - 18);
    EXPECT_EQ(picture.pixelColor(logoRect.center()), QColor(Qt::magenta));
    // Six pixels to the right of the logo is the middle of the 12 pixel margin, where the bare
    // view must show.
    EXPECT_EQ(picture.pixelColor(logoRect.right() + 6, logoRect.center().y()), QColor(Qt::darkGreen));
}

// A missing picture costs only the logo: the window is still built, the rest of the kiosk layout
// is there, and the warning names the key to be set.
TEST(KioskLayout, ALogoWithoutImageIsLeftOutWithAWarning)
{
    // Created before the window, so that it catches what is logged during the set-up.
    testsupport::CapturedLog log(10);
    std::unique_ptr<KioskWindow> kiosk;
    // A pointer, so that the window can be built inside the macro and still be looked at after it.
    // Keys is spelled out because make_unique cannot deduce a type from a bare braced list.
    EXPECT_NO_THROW(kiosk = std::make_unique<KioskWindow>(
                        Keys { { "FANCY_LAYOUT/ENABLED", "true" }, { "FANCY_LAYOUT/LOGO_ENABLED", "true" } }));
    ASSERT_TRUE(kiosk);
    EXPECT_EQ(kiosk->window->fancyLogo(), nullptr);
    EXPECT_NE(kiosk->window->fancyMenuButton(), nullptr);
    EXPECT_NE(log.take().find("FANCY_LAYOUT/LOGO_IMAGE"), std::string::npos);
}

// A web address goes straight to the opener. A file address first puts a question, and as that is
// answered with no, nothing is opened. Without an address a click does neither.
TEST(KioskLayout, TheLogoOpensItsAddressThroughTheCheckedOpener)
{
    Pictures pictures;
    const std::string logo = pictures.make("logo", Qt::magenta);
    struct Case {
        const char* url;
        int opened;
        int questions;
    };
    const Case cases[] = {
        { "https://example.invalid/kiosk", 1, 0 },
        { "file:///etc/passwd", 0, 1 },
        { nullptr, 0, 0 },
    };
    for (const Case& c : cases) {
        Keys keys { { "FANCY_LAYOUT/ENABLED", "true" }, { "FANCY_LAYOUT/LOGO_ENABLED", "true" },
            { "FANCY_LAYOUT/LOGO_IMAGE", logo } };
        // A null address leaves the key out, which is the case of a logo that is only a picture.
        if (c.url)
            keys["FANCY_LAYOUT/LOGO_URL"] = c.url;
        KioskWindow kiosk(keys);
        kiosk.show();
        QList<QUrl> opened;
        int questions = 0;
        auto savedOpen = dialogHooks().openUrl;
        auto savedRun = dialogHooks().runDialog;
        // The hooks are shared by the whole program, and these two functions write to variables of
        // this round by reference, so they must not be called after the round has ended.
        dialogHooks().openUrl = [&](const QUrl& url) {
            opened << url;
            return true;
        };
        dialogHooks().runDialog = [&](QDialog&) {
            ++questions;
            // Zero is QDialog::Rejected.
            return 0; // the user says no
        };
        FancyImage* image = kiosk.window->fancyLogo();
        ASSERT_NE(image, nullptr);
        // The pointing hand appears only if there is an address to open.
        EXPECT_EQ(image->cursor().shape(), c.url ? Qt::PointingHandCursor : Qt::ArrowCursor);
        QTest::mouseClick(image, Qt::LeftButton);
        dialogHooks().openUrl = savedOpen;
        dialogHooks().runDialog = savedRun;
        EXPECT_EQ(opened.size(), c.opened) << (c.url ? c.url : "(none)");
        EXPECT_EQ(questions, c.questions);
    }
}

// Follows a click through the whole chain: location button, its caller object, the fly-to button
// with the caller's index, and the layer which that button switches. Images are looked up by
// button number, and a missing one leaves the button empty instead of borrowing another's.
TEST(KioskLayout, LocationButtonsTakeTheirImagesAndFlyToTheirTargets)
{
    Pictures pictures;
    const std::string red = pictures.make("red", Qt::red);
    const std::string blue = pictures.make("blue", Qt::blue);
    KioskWindow kiosk({ { "FANCY_LAYOUT/ENABLED", "true" }, { "FANCY_LAYOUT/LOCATION_BUTTON_COUNT", "3" },
        { "FANCY_LAYOUT/LOCATION_IMAGE", red }, { "FANCY_LAYOUT/LOCATION_IMAGE_2", blue },
        { "FANCY_LAYOUT/LOCATION_FLASH_TARGET_1", "0" }, { "FANCY_LAYOUT/LOCATION_OFFSET_TOP", "7" },
        { "FANCY_LAYOUT/LOCATION_OFFSET_RIGHT", "9" }, { "FANCY_LAYOUT/LOCATION_SPACING", "4" },
        { "FANCY_LAYOUT/SURPRESS_FLASH_BUTTONS", "true" }, { "FLASH_BUTTONS/NAME_0", "Nord" },
        { "FLASH_BUTTONS/SHAPE_ITEM_CHECKED_0", "/Lifte" } });
    const auto& buttons = kiosk.window->fancyLocationButtons();
    // ASSERT, because the lines below index the buttons up to 2.
    ASSERT_EQ(buttons.size(), 3u);
    // The plain key serves button 0 only; button 1 has no image of its own.
    EXPECT_EQ(buttons[0]->currentImage().pixelColor(0, 0), QColor(Qt::red));
    EXPECT_TRUE(buttons[1]->currentImage().isNull());
    EXPECT_EQ(buttons[2]->currentImage().pixelColor(0, 0), QColor(Qt::blue));

    auto* row = kiosk.window->findChild<FlashButtonManager*>();
    ASSERT_NE(row, nullptr);
    // Hidden but still in use: the last click of this test goes through one of its buttons.
    EXPECT_TRUE(row->isHidden());
    QList<int> targets;
    for (int i = 0; i < 3; ++i) {
        // Each location button has a caller, found by its numbered object name, even if no target
        // is configured for it.
        auto* caller = kiosk.window->findChild<FancyFlashButtonCaller*>(QStringLiteral("locationCaller%1").arg(i));
        ASSERT_NE(caller, nullptr);
        targets << caller->index();
    }
    // -1 stands for no target. Only button 1 has a target key, and its value 0 is a real index,
    // not "none".
    EXPECT_EQ(targets, (QList<int> { -1, 0, -1 }));

    kiosk.show();
    const QImage picture = kiosk.picture("kiosk-location-buttons");
    const QRect first = inView(buttons[0], kiosk.view);
    const QRect last = inView(buttons[2], kiosk.view);
    EXPECT_EQ(first.top(), 7);
    EXPECT_EQ(last.right(), kiosk.view->width() - 1 - 9);
    EXPECT_EQ(picture.pixelColor(first.center()), QColor(Qt::red));
    EXPECT_EQ(picture.pixelColor(last.center()), QColor(Qt::blue));

    // Without a target a click flies nowhere; button 1 clicks fly-to button 0,
    // which switches its layer on.
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    EXPECT_FALSE(kiosk.lifts->isOn());
    // (Button 1 has no image, so no area to click on.)
    EXPECT_EQ(buttons[1]->size(), QSize(0, 0));
    // Button 1 has a caller with index 0, so fly-to button 0 is clicked, whose
    // SHAPE_ITEM_CHECKED_0 names "/Lifte": the layer goes on although the row is hidden.
    buttons[1]->click();
    EXPECT_TRUE(kiosk.lifts->isOn());
}

// Toggle 0 points to the key group KIOSK_WINTER, whose numbered entries name two layers that it
// switches together. Toggle 1 points to a group without entries, so that its state can only come
// from the initial value.
TEST(KioskLayout, ATogglesSwitchesItsLayersAndShowsItsInfoWhileHovered)
{
    Pictures pictures;
    Keys keys { { "FANCY_LAYOUT/ENABLED", "true" }, { "FANCY_LAYOUT/TOGGLE_COUNT", "2" },
        { "FANCY_LAYOUT/TOGGLE_TARGET_0", "KIOSK_WINTER" }, { "KIOSK_WINTER_0", "/Lifte" },
        { "KIOSK_WINTER_1", "/Pisten" }, { "FANCY_LAYOUT/TOGGLE_TARGET_1", "KIOSK_NOTHING" },
        { "FANCY_LAYOUT/TOGGLE_INITIAL_1", "true" }, { "FANCY_LAYOUT/TOGGLE_OFFSET", "6" },
        { "FANCY_LAYOUT/TOGGLE_CHECKED_IMAGE", pictures.make("on", Qt::yellow) },
        { "FANCY_LAYOUT/TOGGLE_UNCHECKED_IMAGE", pictures.make("off", Qt::gray) },
        { "FANCY_LAYOUT/TOGGLE_CHECKED_IMAGE_1", pictures.make("on1", Qt::yellow) },
        { "FANCY_LAYOUT/TOGGLE_UNCHECKED_IMAGE_1", pictures.make("off1", Qt::gray) },
        { "FANCY_LAYOUT/TOGGLE_UNCHECKED_INFO_IMAGE", pictures.make("info-off", Qt::cyan, QSize(80, 30)) },
        { "FANCY_LAYOUT/TOGGLE_CHECKED_INFO_IMAGE", pictures.make("info-on", Qt::darkBlue, QSize(80, 30)) } };
    KioskWindow kiosk(keys);
    const auto& toggles = kiosk.window->fancyToggleButtons();
    ASSERT_EQ(toggles.size(), 2u);
    // Both layers of toggle 0 are off, and so it starts unchecked.
    EXPECT_FALSE(toggles[0]->isChecked());
    EXPECT_TRUE(toggles[1]->isChecked());
    // Only the plain info keys are set, and they serve toggle 0, as the plain image key does for
    // location button 0.
    auto* info = kiosk.view->findChild<FancyImage*>(QStringLiteral("toggleInfo0"));
    ASSERT_NE(info, nullptr);
    kiosk.show();
    EXPECT_FALSE(info->isVisible());
    const QRect toggleRect = inView(toggles[0], kiosk.view);
    EXPECT_EQ(toggleRect.right(), kiosk.view->width() - 1 - 6);

    QTest::mouseClick(toggles[0], Qt::LeftButton);
    EXPECT_TRUE(kiosk.lifts->isOn());
    EXPECT_TRUE(kiosk.runs->isOn());
    // The alternative picture is the one for the checked state, dark blue here; the hover check
    // further down reads that colour.
    EXPECT_TRUE(info->isAlternative());

    // The pointer over the toggle shows the info picture left of it.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(toggles[0], &enter);
    // Lets the layout place the info picture, which was hidden until now, before its position is
    // read.
    QApplication::processEvents();
    EXPECT_TRUE(info->isVisible());
    const QImage hovered = kiosk.picture("kiosk-toggle-hovered");
    const QRect infoRect = inView(info, kiosk.view);
    EXPECT_LT(infoRect.right(), toggleRect.left());
    EXPECT_EQ(hovered.pixelColor(infoRect.center()), QColor(Qt::darkBlue));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(toggles[0], &leave);
    // Checked without running the event loop: the picture has to go as soon as the Leave event is
    // handled.
    EXPECT_FALSE(info->isVisible());

    QTest::mouseClick(toggles[0], Qt::LeftButton);
    EXPECT_FALSE(kiosk.lifts->isOn());
    EXPECT_FALSE(kiosk.runs->isOn());
    EXPECT_FALSE(info->isAlternative());

    // A layer switched in the list shows on the toggle when the menu closes.
    kiosk.lifts->setOn(true);
    kiosk.runs->setOn(true);
    // Called by name, which also reaches a slot that is not public. The panel was never opened
    // here; the slot is run only for its side effect of reading the layers back into the toggles.
    QMetaObject::invokeMethod(kiosk.window.get(), "minimizeMenuClicked");
    EXPECT_TRUE(toggles[0]->isChecked());
}

// With TOGGLE_AT_BOTTOM the same offset key counts from the lower edge, where the test before
// measured it from the right one.
TEST(KioskLayout, TogglesRunAlongTheBottomWhenAsked)
{
    Pictures pictures;
    KioskWindow kiosk({ { "FANCY_LAYOUT/ENABLED", "true" }, { "FANCY_LAYOUT/TOGGLE_COUNT", "1" },
        { "FANCY_LAYOUT/TOGGLE_AT_BOTTOM", "true" }, { "FANCY_LAYOUT/TOGGLE_OFFSET", "11" },
        { "FANCY_LAYOUT/TOGGLE_UNCHECKED_IMAGE", pictures.make("off", Qt::gray) },
        { "FANCY_LAYOUT/TOGGLE_CHECKED_IMAGE", pictures.make("on", Qt::yellow) } });
    kiosk.show();
    const QImage picture = kiosk.picture("kiosk-toggle-bottom");
    // at() throws on an empty list, so a missing toggle fails the test instead of reading past the
    // end.
    const QRect rect = inView(kiosk.window->fancyToggleButtons().at(0), kiosk.view);
    EXPECT_EQ(rect.bottom(), kiosk.view->height() - 1 - 11);
    // Without a target or an initial value the toggle starts unchecked, hence grey.
    EXPECT_EQ(picture.pixelColor(rect.center()), QColor(Qt::gray));
}

// Opening the menu swaps the kiosk controls for the explorer panel and closing it swaps them back.
// A panel of zero width is opened at TAB_WIDTH, while one that already has a width keeps it.
TEST(KioskLayout, TheMenuButtonOpensThePanelAtTabWidth)
{
    Pictures pictures;
    KioskWindow kiosk({ { "FANCY_LAYOUT/ENABLED", "true" }, { "FANCY_LAYOUT/TOGGLE_COUNT", "1" },
        { "FANCY_LAYOUT/OPEN_MENU_IMAGE", pictures.make("open", Qt::red) },
        { "FANCY_LAYOUT/CLOSE_MENU_IMAGE", pictures.make("close", Qt::blue) },
        { "FANCY_LAYOUT/LOGO_ENABLED", "true" }, { "FANCY_LAYOUT/LOGO_IMAGE", pictures.make("logo", Qt::magenta) },
        { "TAB_WIDTH", "280" } });
    kiosk.show();
    MainWidget& window = *kiosk.window;
    FancyButton* open = window.fancyMenuButton();
    FancyButton* close = window.fancyCloseMenuButton();
    ASSERT_TRUE(open && close);
    EXPECT_FALSE(window.explorerPanel()->isVisible());
    EXPECT_TRUE(open->isVisible());
    EXPECT_TRUE(window.fancyLogo()->isVisible());
    const QImage closed = kiosk.picture("kiosk-menu-closed");
    EXPECT_EQ(closed.pixelColor(inView(open, kiosk.view).center()), QColor(Qt::red));

    // The spies start after the first show, so signals sent while the window was set up are not
    // counted.
    QSignalSpy maximized(&window, &MainWidget::explorerPaneMaximized);
    QSignalSpy minimized(&window, &MainWidget::explorerPaneMinimized);
    // The splitter was collapsed to nothing before the menu opens.
    window.mainSplitter()->setSizes({ 0, window.mainSplitter()->width() });
    QTest::mouseClick(open, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(window.explorerPanel()->isVisible());
    EXPECT_FALSE(open->isVisible());
    EXPECT_FALSE(window.fancyLogo()->isVisible());
    EXPECT_FALSE(window.fancyToggleButtons().at(0)->isVisible());
    // The width was 0 before the click, so this 280 can only come from TAB_WIDTH.
    EXPECT_EQ(window.mainSplitter()->sizes().first(), 280);
    EXPECT_EQ(maximized.count(), 1);
    // The whole window is taken, since the panel lies beside the view and not in it.
    uitest::savePicture(window.grab().toImage(), "kiosk-menu-open");

    QTest::mouseClick(close, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(window.explorerPanel()->isVisible());
    EXPECT_TRUE(open->isVisible());
    EXPECT_TRUE(window.fancyLogo()->isVisible());
    EXPECT_TRUE(window.fancyToggleButtons().at(0)->isVisible());
    // Only a lower bound: closing must be reported, but how often is left open.
    EXPECT_GE(minimized.count(), 1);

    // An open panel whose width the user kept is left alone.
    window.mainSplitter()->setSizes({ 0, window.mainSplitter()->width() });
    QTest::mouseClick(open, Qt::LeftButton);
    window.mainSplitter()->setSizes({ 400, window.mainSplitter()->width() - 400 });
    // Read back instead of assuming 400, because a splitter may adjust the sizes it is given.
    const QList<int> kept = window.mainSplitter()->sizes();
    // If the splitter had ended up at 280 anyway, the comparison below could not tell a kept width
    // from a reset one.
    ASSERT_NE(kept.first(), 280);
    // The slot is called directly because the open button is hidden while the panel is open.
    QMetaObject::invokeMethod(&window, "maximizeMenuClicked");
    EXPECT_EQ(window.mainSplitter()->sizes(), kept);
}

} // namespace kiosktest

namespace kiosktest {

// A GL view that clears to dark blue, as the terrain view draws its frames.
class ClearingView : public QGLWidget {
public:
    using QGLWidget::QGLWidget;

protected:
    // Qt makes the context current before this call. The blue of 0.5 is 127.5 of 255 and is read
    // back as 128, hence the QColor(0, 0, 128) in the test below.
    void paintGL() override
    {
        glClearColor(0.0f, 0.0f, 0.5f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
};

// Over a plain widget the controls sit in the view's own layout; over a GL view they get a
// separate widget that must cover the view exactly, let it show between the controls and follow
// its size.
TEST(KioskLayout, OverAGlViewTheControlsLieOnALayerOfTheirOwn)
{
    Pictures pictures;
    // KioskWindow is not used because it always makes a plain view; the steps here keep the same
    // order.
    uitest::freshConfiguration({ { "FANCY_LAYOUT/ENABLED", "true" }, { "FANCY_LAYOUT/LOCATION_BUTTON_COUNT", "1" },
        { "FANCY_LAYOUT/LOCATION_IMAGE", pictures.make("red", Qt::red, QSize(50, 40)) },
        { "FANCY_LAYOUT/LOCATION_OFFSET_TOP", "10" }, { "FANCY_LAYOUT/LOCATION_OFFSET_RIGHT", "10" } });
    auto window = std::make_unique<MainWidget>(uitest::application(), QStringLiteral("1"));
    auto* container = new QWidget;
    container->setParent(window->mainSplitter());
    auto* view = new ClearingView;
    window->setupEngine(view, container);
    window->setupFancyLayout();
    window->setCentralWidget(window->coloredFrame());
    window->resize(900, 600);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTest::qWait(100);

    FancyButton* button = window->fancyLocationButtons().at(0);
    QWidget* layer = button->parentWidget();
    ASSERT_NE(layer, view);
    EXPECT_EQ(layer->objectName(), QStringLiteral("kioskOverlay"));
    EXPECT_EQ(layer->geometry(), view->geometry());
    // The layer is cut to its controls: the view shows everywhere else.
    EXPECT_EQ(layer->mask(), QRegion(button->geometry()));

    // On the screen: the button over the GL frame, the frame beside it. The
    // display is shared with the other suites running at the same time, whose
    // windows can lie over ours for a moment: the window is raised and the
    // screen read again until it is on top (a few tries).
    const QPoint origin = view->mapToGlobal(QPoint(0, 0));
    const QRect rect = inView(button, view);
    QImage screen;
    // The first round does not wait and the others wait 100 ms each, so it gives up after about
    // two seconds. The loop only ends early on success; the checks after it decide the result.
    for (int attempt = 0; attempt < 20; ++attempt) {
        window->raise();
        // The layer's window is raised last, so that it ends up above the view even if it is a
        // window of its own.
        layer->window()->raise();
        QTest::qWait(attempt == 0 ? 0 : 100);
        // The screen itself is read, as this is where the GL frame and the layer come together;
        // grabbing the view would leave out a layer that is not its child.
        screen = QGuiApplication::primaryScreen()
                     ->grabWindow(0, origin.x(), origin.y(), view->width(), view->height())
                     .toImage();
        // The second point lies 20 pixels to the left of the button, outside the mask, where the
        // GL colour must come through.
        if (screen.pixelColor(rect.center()) == QColor(Qt::red)
            && screen.pixelColor(rect.left() - 20, rect.center().y()) == QColor(0, 0, 128))
            break;
    }
    uitest::savePicture(screen, "kiosk-over-gl-view");
    EXPECT_EQ(screen.pixelColor(rect.center()), QColor(Qt::red));
    EXPECT_EQ(screen.pixelColor(rect.left() - 20, rect.center().y()), QColor(0, 0, 128));

    // The layer follows the view.
    window->resize(1000, 650);
    QTest::qWait(50);
    EXPECT_EQ(layer->geometry(), view->geometry());
}

} // namespace kiosktest
