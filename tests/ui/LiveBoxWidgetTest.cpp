// The live box over the 3-D view: its place at the view's top-right corner
// through moves and resizes, its visibility through minimising, hiding the
// view and its close button, its collapsed height, the page mask, colours,
// the caption's language, and the main window's action.
#include "tests/ui/UiTestSupport.h"

#include "config/IniParameter.h"
#include "terrain/ui/SHPAbstractHtmlWidget.h"
#include "terrain/ui/LiveBoxWidget.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/base/QImageButton.h"

#include <QAction>
#include <QBitmap>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace liveboxtest {

using Keys = std::map<std::string, std::string>;

// A main window whose view is a plain widget inside it, as in the program.
struct BoxedView {
    std::unique_ptr<QWidget> window;
    QWidget* view = nullptr;
    LiveBoxWidget* box = nullptr;

    // The keys go into the configuration before the box is made, since colours, caption and
    // heights come from there. Pass corner() the same size and margins as here.
    explicit BoxedView(const Keys& keys, QSize size = QSize(200, 150), int right = 10, int top = 20)
    {
        uitest::freshConfiguration(keys);
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        // The margins set the view 30 pixels right of and 40 below the window's origin, so a box
        // placed by the window's corner instead of the view's would miss the expected point.
        layout->setContentsMargins(30, 40, 30, 30);
        view = new QWidget;
        layout->addWidget(view);
        window->setGeometry(100, 100, 800, 600);
        box = new LiveBoxWidget(view, size, right, top);
    }
    // A failed ASSERT returns from this function only, so the calling test goes on to its next
    // line.
    void show()
    {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QApplication::processEvents();
    }
    // Where the box should stand: the view's top-right corner less the margins.
    QPoint corner(int width, int right, int top) const
    {
        // The box is a window of its own and its geometry is in screen coordinates, so the view's
        // origin is mapped to the screen first. With the window's contents at (100, 100) and 800
        // wide, the view starts at (130, 140) and is 740 wide; a 200 wide box with margins 10 and
        // 20 belongs at x = 130 + 740 - 10 - 200 = 660, y = 160.
        const QPoint origin = view->mapToGlobal(QPoint(0, 0));
        return QPoint(origin.x() + view->width() - right - width, origin.y() + top);
    }
};

void settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

TEST(LiveBox, ItSitsAtTheViewsTopRightCornerAndFollowsIt)
{
    BoxedView boxed(Keys {});
    boxed.box->setVisible(true);
    boxed.show();
    EXPECT_TRUE(boxed.box->isVisible());
    EXPECT_TRUE(boxed.box->isWindow());
    EXPECT_TRUE(boxed.box->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(boxed.box->geometry(), QRect(boxed.corner(200, 10, 20), QSize(200, 150)));

    // Moving the window leaves the view where it is inside its parent, so the view gets no move
    // event of its own; the box has to learn of the window's move.
    boxed.window->move(160, 130);
    settle();
    EXPECT_EQ(boxed.box->geometry().topLeft(), boxed.corner(200, 10, 20));
    boxed.window->resize(700, 500);
    settle();
    EXPECT_EQ(boxed.box->geometry().topLeft(), boxed.corner(200, 10, 20));
    uitest::savePicture(boxed.box->grab().toImage(), "livebox");
}

TEST(LiveBox, ItHidesWhileMinimisedOrWhileTheViewIsHidden)
{
    BoxedView boxed(Keys { { "LIVE_BOX_SHOW_CLOSE_BUTTON", "true" } });
    boxed.box->setVisible(true);
    boxed.show();
    ASSERT_TRUE(boxed.box->isVisible());

    boxed.window->setWindowState(Qt::WindowMinimized);
    settle();
    EXPECT_TRUE(boxed.box->parentMinimized());
    EXPECT_FALSE(boxed.box->isVisible());
    boxed.window->setWindowState(Qt::WindowNoState);
    settle();
    EXPECT_TRUE(boxed.box->isVisible());

    // Only the view goes here, the window stays open: a second, separate reason for the box to
    // hide.
    boxed.view->hide();
    settle();
    EXPECT_FALSE(boxed.box->isVisible());
    boxed.view->show();
    settle();
    EXPECT_TRUE(boxed.box->isVisible());

    // Closed by the user, it stays closed over minimising and restoring.
    ASSERT_TRUE(boxed.box->closeButton()->isVisible());
    boxed.box->closeButton()->click();
    EXPECT_FALSE(boxed.box->isVisible());
    // visibleRequested() is the user's wish, apart from isVisible(), which is also false while
    // minimised. The close button clears the wish, so the restore below has nothing to bring back.
    EXPECT_FALSE(boxed.box->visibleRequested());
    boxed.window->setWindowState(Qt::WindowMinimized);
    settle();
    boxed.window->setWindowState(Qt::WindowNoState);
    settle();
    EXPECT_FALSE(boxed.box->isVisible());
}

TEST(LiveBox, CollapsedItKeepsItsHeaderAtTheMinimisedHeight)
{
    BoxedView boxed(Keys { { "LIVEBOX_MINIMIZED_HEIGHT", "33" } });
    EXPECT_FALSE(boxed.box->closeButton()->isVisible()); // off by default
    boxed.box->setVisible(true);
    boxed.show();
    // One button works both ways: the first click hides the page and cuts the height to the
    // configured 33, the second brings back the 150 the box was made with.
    boxed.box->toggleButton()->click();
    EXPECT_FALSE(boxed.box->isExpanded());
    EXPECT_FALSE(boxed.box->htmlView()->isVisible());
    EXPECT_EQ(boxed.box->height(), 33);
    EXPECT_EQ(boxed.box->geometry().topLeft(), boxed.corner(200, 10, 20));
    boxed.box->toggleButton()->click();
    EXPECT_TRUE(boxed.box->isExpanded());
    EXPECT_EQ(boxed.box->height(), 150);

    // Collapsed while hidden, it shows again collapsed.
    boxed.box->setVisible(false);
    boxed.box->minimize();
    boxed.box->setVisible(true);
    settle();
    EXPECT_EQ(boxed.box->height(), 33);
}

TEST(LiveBox, ThePageIsMaskedWithoutATwoPixelBand)
{
    BoxedView boxed(Keys {});
    boxed.box->setVisible(true);
    boxed.show();
    settle();
    const QSize view = boxed.box->htmlView()->size();
    ASSERT_GT(view.width(), 10);
    ASSERT_GT(view.height(), 10);
    const QRegion mask = boxed.box->htmlView()->mask();
    // QRegion takes a width and height: starting at 2 and 4 less than the full width, it ends at
    // column width - 3. For a view 200 wide that is columns 2 to 197, with 2 free on each side.
    EXPECT_EQ(mask, QRegion(2, 2, view.width() - 4, view.height() - 4));

    // The mask as a picture: pixels inside are set, the band is not.
    QImage bits(view, QImage::Format_MonoLSB);
    bits.setColorCount(2);
    bits.setColor(0, qRgb(0, 0, 0));
    bits.setColor(1, qRgb(255, 255, 255));
    bits.fill(1);
    ImageRegion region(&bits);
    // setRect() takes the last column and row, both included, not a width and height: width - 3
    // here names the same edge as width - 4 in the QRegion above.
    region.setRect(2, 2, view.width() - 3, view.height() - 3);
    region.fill(0);
    EXPECT_EQ(bits.pixelIndex(1, 1), 1);
    EXPECT_EQ(bits.pixelIndex(2, 2), 0);
    EXPECT_EQ(bits.pixelIndex(view.width() - 3, view.height() - 3), 0);
    EXPECT_EQ(bits.pixelIndex(view.width() - 2, view.height() - 3), 1);
}

TEST(LiveBox, ImageRegionsFillOnlyTheirRectangle)
{
    // The corners pass through QRect unchanged, even reversed ones, because right() and bottom()
    // give back the points it was made from.
    struct Case {
        QRect corners; // x1, y1 as left/top, x2, y2 as right/bottom
        int filled;
    };
    // Corners (0, 0) and (3, 2) are both included: 4 columns by 3 rows, 12 pixels. From (5, 5) to
    // (9, 9) only columns and rows 5 to 7 lie in the 8 x 8 image, so 9 remain.
    const Case cases[] = {
        { QRect(QPoint(0, 0), QPoint(3, 2)), 12 },
        { QRect(QPoint(2, 2), QPoint(1, 5)), 0 }, // x2 < x1
        { QRect(QPoint(1, 3), QPoint(4, 2)), 0 }, // y2 < y1
        { QRect(QPoint(5, 5), QPoint(9, 9)), 9 }, // cut at the image's edge
    };
    for (const Case& c : cases) {
        QImage image(8, 8, QImage::Format_Indexed8);
        image.setColorCount(2);
        image.fill(0);
        ImageRegion region(&image);
        region.setRect(c.corners.left(), c.corners.top(), c.corners.right(), c.corners.bottom());
        region.fill(1);
        // The image holds indices 0 and 1 only, so the sum of all indices is the number of filled
        // pixels.
        int filled = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                filled += image.pixelIndex(x, y);
        EXPECT_EQ(filled, c.filled);
    }
    QImage whole(3, 2, QImage::Format_Indexed8);
    whole.setColorCount(2);
    whole.fill(0);
    ImageRegion(&whole).fill(1);
    EXPECT_EQ(whole.pixelIndex(2, 1), 1);
}

TEST(LiveBox, ColoursAreRedGreenBlueAlpha)
{
    // Red is the top byte and alpha the lowest: 0xa0 is 160 and 0xa4 is 164. The second value has
    // four different bytes, so that two swapped channels would show.
    EXPECT_EQ(LiveBoxWidget::colorFromRgba(0xa0a0a4ffu), QColor(160, 160, 164, 255));
    EXPECT_EQ(LiveBoxWidget::colorFromRgba(0x01020304u), QColor(1, 2, 3, 4));

    BoxedView boxed(Keys { { "LIVEBOX_FOREGROUND_COLOR", "0x102030ff" } });
    EXPECT_EQ(boxed.box->backgroundColor(), QColor(160, 160, 164, 255));
    EXPECT_EQ(boxed.box->titleColor(), QColor(0x10, 0x20, 0x30));
    boxed.box->setVisible(true);
    boxed.show();
    settle();
    const QImage picture = boxed.box->grab().toImage();
    uitest::savePicture(picture, "livebox-colours");
    // The header's free corner is the box's own fill.
    EXPECT_EQ(picture.pixelColor(boxed.box->width() / 2, 2), QColor(160, 160, 164));
}

TEST(LiveBox, TheCaptionFollowsTheLanguageOnly)
{
    BoxedView boxed(Keys { { "LIVEBOX_CAPTION_DE", "Live-Wetter" }, { "LIVEBOX_CAPTION_EN", "Live weather" },
        { "LIVEBOX_CAPTION_IT", "" } });
    EXPECT_EQ(boxed.box->titleLabel()->text(), QStringLiteral("Live-Wetter"));
    EXPECT_EQ(boxed.box->titleLabel()->contentsMargins(), QMargins(5, 5, 5, 5));

    // The plain LIVEBOX_CAPTION key has no say in the box's caption either.
    BoxedView other(Keys { { "LIVEBOX_CAPTION_EN", "Live weather" }, { "LIVEBOX_CAPTION", "plain" } });
    // No German caption: empty, not another language's.
    EXPECT_EQ(other.box->titleLabel()->text(), QString());
}

TEST(LiveBox, APageWithoutLocationChangesNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("live.html");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<html><body>Schneehoehe 80 cm</body></html>");
    file.close();
    BoxedView boxed(Keys { { "LIVEBOX_HTML_PAGE_DE", path.toStdString() } });
    // The parameter carries the name without a language; the page shown is the one under the _DE
    // key, as German is the current language.
    const ini_parameters::IniParameter<std::string> page("LIVEBOX_HTML_PAGE", "");
    boxed.box->setPage(page);
    EXPECT_EQ(boxed.box->htmlView()->pageText().trimmed(), QStringLiteral("Schneehoehe 80 cm"));
    boxed.box->setPage(ini_parameters::IniParameter<std::string>("LIVEBOX_NO_PAGE", ""));
    EXPECT_EQ(boxed.box->htmlView()->pageText().trimmed(), QStringLiteral("Schneehoehe 80 cm"));
}

TEST(LiveBox, TheMainWindowMakesItAndItsActionShowsIt)
{
    // First without, then with AVAILABILITY/LIVE_BOX, the other keys being equal: without it the
    // window makes no box, and the action still exists but is disabled and left out of the menu.
    for (bool available : { false, true }) {
        Keys keys { { "LIVEBOX_SIZE_X", "240" }, { "LIVEBOX_SIZE_Y", "120" }, { "LIVEBOX_DISTANCE_X", "8" },
            { "LIVEBOX_DISTANCE_Y", "6" }, { "LIVEBOX_CAPTION", "Live" } };
        if (available)
            keys["AVAILABILITY/LIVE_BOX"] = "true";
        uitest::freshConfiguration(keys);
        auto window = std::make_unique<MainWidget>(uitest::application(), QStringLiteral("1"));
        auto* container = new QWidget;
        container->setParent(window->mainSplitter());
        auto* view = new QWidget;
        window->setupEngine(view, container);
        window->setCentralWidget(window->coloredFrame());
        window->resize(1000, 700);
        QAction* toggle = window->action("actionLiveBox");
        ASSERT_NE(toggle, nullptr);
        if (!available) {
            EXPECT_EQ(window->liveBox(), nullptr);
            EXPECT_FALSE(toggle->isEnabled());
            EXPECT_FALSE(window->menu("menuView")->actions().contains(toggle));
            continue;
        }
        LiveBoxWidget* box = window->liveBox();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->parentWidget(), view);
        EXPECT_TRUE(toggle->isEnabled());
        EXPECT_FALSE(toggle->isChecked());
        EXPECT_TRUE(window->menu("menuView")->actions().contains(toggle));
        EXPECT_EQ(toggle->text(), QStringLiteral("Live"));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settle();
        EXPECT_FALSE(box->isVisible());
        toggle->trigger();
        settle();
        EXPECT_TRUE(box->isVisible());
        const QPoint origin = view->mapToGlobal(QPoint(0, 0));
        EXPECT_EQ(box->geometry(), QRect(origin.x() + view->width() - 8 - 240, origin.y() + 6, 240, 120));
        // The box is a window of its own: the screen shows it over the view.
        QTest::qWait(50);
        const QRect frame = window->frameGeometry();
        // Grabbed from the screen, not with grab() on the window, which would leave out the box as
        // it is a separate window.
        const QImage screen = QGuiApplication::primaryScreen()
                                  ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                                  .toImage();
        uitest::savePicture(screen, "livebox-main-window");
        // From screen coordinates to those of the picture, which starts at the window's frame; 2
        // pixels inside the box's corner.
        const QPoint headerCorner = box->geometry().topLeft() + QPoint(2, 2) - frame.topLeft();
        EXPECT_EQ(screen.pixelColor(headerCorner), QColor(160, 160, 164));
        toggle->trigger();
        EXPECT_FALSE(box->isVisible());
    }
}

} // namespace liveboxtest
