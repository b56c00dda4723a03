/*
 * Drives ImageViewerWidget through its toolbar and compares scale factor, label size, action
 * states and grabbed pixels with fixed numbers. The Viewer fixture resets the configuration,
 * writes a generated picture into a temporary folder and then builds the widget on the heap; the
 * icon test builds its own widget because it needs other configuration keys. The four actions stay
 * disabled until a picture has loaded, so a test that clicks must call loadImage first. The tests
 * that read scroll bars or drawn pixels wait until the window is exposed.
 */
#include "terrain/base/ImageViewerWidget.h"

#include "UiTestSupport.h"

#include <QAction>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <cmath>

namespace {

// A 400 x 300 picture: left half red, right half blue, a green bar in the
// middle.
QString writePicture(const QTemporaryDir& dir)
{
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::red);
    QPainter painter(&image);
    painter.fillRect(200, 0, 200, 300, Qt::blue);
    // Painted after the blue half, so the bar covers x 190 to 209 and hides the first ten blue
    // columns.
    painter.fillRect(190, 0, 20, 300, Qt::green);
    // The painter has to let go of the image before it is saved; its destructor would run only
    // after the return.
    painter.end();
    const QString path = dir.filePath(QStringLiteral("screenshot.png"));
    // EXPECT and not ASSERT: a gtest ASSERT returns without a value, which a function returning
    // QString cannot do.
    EXPECT_TRUE(image.save(path));
    return path;
}

// The click goes to the button the toolbar made for the action, so a disabled action stays without
// effect, as for a user. A failed ASSERT leaves just this helper; the calling test goes on.
void click(ImageViewerWidget& viewer, QAction* action)
{
    QWidget* button = viewer.toolBar()->widgetForAction(action);
    ASSERT_TRUE(button);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

// Members are initialised in the order they stand: the configuration is reset before the widget is
// built, and dir exists before the picture is written into it. The widget deletes itself on close,
// hence the heap and the QPointer: after a close the pointer is null and the delete in the
// destructor does nothing.
struct Viewer {
    bool started = (uitest::freshConfiguration(), true);
    QTemporaryDir dir;
    QString picture = writePicture(dir);
    QPointer<ImageViewerWidget> viewer = new ImageViewerWidget(nullptr);
    ~Viewer() { delete viewer.data(); }
};

} // namespace

TEST(ImageViewerWidget, IsAToolWindowWithFourActionsThatStartDisabled)
{
    Viewer v;
    ImageViewerWidget& viewer = *v.viewer;
    EXPECT_TRUE(viewer.windowFlags() & Qt::Tool);
    EXPECT_TRUE(viewer.testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_TRUE(viewer.isSizeGripEnabled());
    EXPECT_EQ(viewer.windowTitle(), QStringLiteral("Bildbetrachter"));
    EXPECT_EQ(viewer.size(), QSize(500, 400));
    EXPECT_FALSE(viewer.toolBar()->isMovable());
    const QList<QAction*> actions = viewer.toolBar()->actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0], viewer.zoomInAction());
    EXPECT_EQ(actions[1], viewer.zoomOutAction());
    EXPECT_EQ(actions[2], viewer.normalSizeAction());
    EXPECT_EQ(actions[3], viewer.fitToWindowAction());
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Vergrößern (25%)"));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("Verkleinern (25%)"));
    EXPECT_EQ(actions[2]->text(), QStringLiteral("Originalgröße"));
    EXPECT_EQ(actions[3]->text(), QStringLiteral("An Fenster anpassen"));
    for (QAction* action : actions) {
        EXPECT_FALSE(action->isEnabled());
        EXPECT_TRUE(action->icon().isNull()); // no icon keys configured
    }
    EXPECT_TRUE(viewer.fitToWindowAction()->isCheckable());
    EXPECT_FALSE(viewer.zoomInAction()->isCheckable());
    EXPECT_EQ(viewer.imageLabel()->minimumSizeHint(), QSize(1, 1));
    EXPECT_TRUE(viewer.imageLabel()->hasScaledContents());
}

TEST(ImageViewerWidget, IconsComeFromTheirKeysOnlyWhenPresent)
{
    uitest::freshConfiguration();
    QTemporaryDir dir;
    QImage icon(16, 16, QImage::Format_RGB32);
    icon.fill(Qt::darkGreen);
    const QString iconPath = dir.filePath(QStringLiteral("zoom.png"));
    ASSERT_TRUE(icon.save(iconPath));
    // Two of the four icon keys are set, so the other two actions must stay without an icon.
    uitest::freshConfiguration({ { "IMAGE_VIEWER/ZOOM_IN_ICON", iconPath.toStdString() },
        { "IMAGE_VIEWER/FIT_TO_WINDOW_ICON", iconPath.toStdString() } });
    // A stack object is possible despite the delete on close, because this viewer is not closed.
    ImageViewerWidget viewer(nullptr);
    EXPECT_FALSE(viewer.zoomInAction()->icon().isNull());
    EXPECT_TRUE(viewer.zoomOutAction()->icon().isNull());
    EXPECT_TRUE(viewer.normalSizeAction()->icon().isNull());
    EXPECT_FALSE(viewer.fitToWindowAction()->icon().isNull());
    uitest::freshConfiguration();
}

TEST(ImageViewerWidget, ZoomStepsAndTheirLimitsThroughTheToolbar)
{
    Viewer v;
    ImageViewerWidget& viewer = *v.viewer;
    ASSERT_TRUE(viewer.loadImage(v.picture));
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    EXPECT_DOUBLE_EQ(viewer.scaleFactor(), 1.0);
    EXPECT_EQ(viewer.imageLabel()->size(), QSize(400, 300));
    for (QAction* action : viewer.toolBar()->actions())
        EXPECT_TRUE(action->isEnabled());

    // Powers of 1.25. The action is still enabled at 2.44140625 and goes off at 3.0517578125, so
    // the upper limit is reached with the fifth step.
    const double inSteps[] = { 1.25, 1.5625, 1.953125, 2.44140625, 3.0517578125 };
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(viewer.zoomInAction()->isEnabled());
        click(viewer, viewer.zoomInAction());
        EXPECT_DOUBLE_EQ(viewer.scaleFactor(), inSteps[i]);
        // Sizes are rounded, not cut off: at 1.953125 the height is 585.94 and the label must be
        // 586 high.
        EXPECT_EQ(viewer.imageLabel()->size(),
            QSize(int(std::lround(400 * inSteps[i])), int(std::lround(300 * inSteps[i]))));
    }
    EXPECT_FALSE(viewer.zoomInAction()->isEnabled());
    EXPECT_TRUE(viewer.zoomOutAction()->isEnabled());
    uitest::savePicture(viewer.grab().toImage(), QStringLiteral("image-viewer-zoomed-in"));

    // Back to the natural size: both directions open again.
    click(viewer, viewer.normalSizeAction());
    EXPECT_DOUBLE_EQ(viewer.scaleFactor(), 1.0);
    EXPECT_EQ(viewer.imageLabel()->size(), QSize(400, 300));
    EXPECT_TRUE(viewer.zoomInAction()->isEnabled());
    EXPECT_TRUE(viewer.zoomOutAction()->isEnabled());

    // Powers of 0.8, the inverse of 1.25. The fifth step, 0.32768, is the first that disables
    // zooming out.
    const double outSteps[] = { 0.8, 0.64, 0.512, 0.4096, 0.32768 };
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(viewer.zoomOutAction()->isEnabled());
        click(viewer, viewer.zoomOutAction());
        EXPECT_DOUBLE_EQ(viewer.scaleFactor(), outSteps[i]);
    }
    EXPECT_FALSE(viewer.zoomOutAction()->isEnabled());
    EXPECT_TRUE(viewer.zoomInAction()->isEnabled());
    EXPECT_EQ(viewer.imageLabel()->size(), QSize(131, 98)); // 400 x 0.32768 = 131.07, 300 x 0.32768 = 98.3
}

TEST(ImageViewerWidget, ZoomKeepsTheVisibleCentre)
{
    Viewer v;
    ImageViewerWidget& viewer = *v.viewer;
    ASSERT_TRUE(viewer.loadImage(v.picture));
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    click(viewer, viewer.zoomInAction());
    click(viewer, viewer.zoomInAction());
    QScrollBar* bar = viewer.scrollArea()->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 100); // 625 pixels wide in a smaller window
    bar->setValue(40);
    // Read before the click, since the expected value is worked out from the page at the old zoom.
    const int page = bar->pageStep();
    click(viewer, viewer.zoomInAction());
    // The visible centre is value + page / 2. It moves to 1.25 times that, and taking page / 2 off
    // again gives the new value. With a page of 480 the centre 280 becomes 350, and 350 - 240 =
    // 110, the same as 50 + 60.
    EXPECT_EQ(bar->value(), int(1.25 * 40 + 0.25 * page * 0.5));
    // A value at the maximum could have been clamped there and would prove nothing about the
    // centre.
    EXPECT_LT(bar->value(), bar->maximum());
}

TEST(ImageViewerWidget, FitToWindowDisablesTheOtherThreeAndUncheckingRestoresThem)
{
    Viewer v;
    ImageViewerWidget& viewer = *v.viewer;
    ASSERT_TRUE(viewer.loadImage(v.picture));
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    // Zoomed to 1.25 first, so that the scale of 1.0 after unchecking shows a real reset.
    click(viewer, viewer.zoomInAction());
    click(viewer, viewer.fitToWindowAction());
    ASSERT_TRUE(viewer.fitToWindowAction()->isChecked());
    EXPECT_FALSE(viewer.zoomInAction()->isEnabled());
    EXPECT_FALSE(viewer.zoomOutAction()->isEnabled());
    EXPECT_FALSE(viewer.normalSizeAction()->isEnabled());
    EXPECT_TRUE(viewer.scrollArea()->widgetResizable());
    // Lets pending layout work run before the label is compared with the viewport.
    QApplication::processEvents();
    // The picture fills the scroll area: its centre shows the green bar,
    // its left part red and its right part blue.
    EXPECT_EQ(viewer.imageLabel()->size(), viewer.scrollArea()->viewport()->size());
    const QImage shot = viewer.grab().toImage();
    uitest::savePicture(shot, QStringLiteral("image-viewer-fit-to-window"));
    const QRect area(viewer.scrollArea()->viewport()->mapTo(&viewer, QPoint(0, 0)),
        viewer.scrollArea()->viewport()->size());
    // The grabbed image counts device pixels while widget coordinates are logical, so positions
    // are multiplied: at a ratio of 2, x 125 is read at 250.
    const qreal ratio = shot.devicePixelRatio();
    // Takes a fraction of the viewport's width at half its height. The bar spans 0.475 to 0.525 of
    // the picture, so 0.5 hits green, 0.25 red and 0.75 blue.
    auto at = [&](double fx) {
        return shot.pixelColor(int((area.left() + fx * area.width()) * ratio), int(area.center().y() * ratio));
    };
    EXPECT_EQ(at(0.25), QColor(Qt::red));
    EXPECT_EQ(at(0.5), QColor(Qt::green));
    EXPECT_EQ(at(0.75), QColor(Qt::blue));

    // A new picture keeps fit to window.
    ASSERT_TRUE(viewer.loadImage(v.picture));
    EXPECT_FALSE(viewer.zoomInAction()->isEnabled());

    click(viewer, viewer.fitToWindowAction());
    EXPECT_FALSE(viewer.fitToWindowAction()->isChecked());
    EXPECT_FALSE(viewer.scrollArea()->widgetResizable());
    EXPECT_TRUE(viewer.zoomInAction()->isEnabled());
    EXPECT_TRUE(viewer.zoomOutAction()->isEnabled());
    EXPECT_TRUE(viewer.normalSizeAction()->isEnabled());
    EXPECT_DOUBLE_EQ(viewer.scaleFactor(), 1.0);
    EXPECT_EQ(viewer.imageLabel()->size(), QSize(400, 300));
}

TEST(ImageViewerWidget, AFileThatDoesNotDecodeKeepsThePictureAndClosingDestroysTheViewer)
{
    Viewer v;
    ImageViewerWidget& viewer = *v.viewer;
    const QString bad = v.dir.filePath(QStringLiteral("bad.png"));
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    // With no picture loaded yet, a failed load must leave the actions disabled.
    EXPECT_FALSE(viewer.loadImage(bad));
    EXPECT_FALSE(viewer.fitToWindowAction()->isEnabled());
    EXPECT_FALSE(viewer.loadImage(v.dir.filePath(QStringLiteral("missing.png"))));
    ASSERT_TRUE(viewer.loadImage(v.picture));
    click(viewer, viewer.zoomInAction());
    EXPECT_FALSE(viewer.loadImage(bad));
    EXPECT_DOUBLE_EQ(viewer.scaleFactor(), 1.25);
    // The pixmap keeps its natural size although the zoom is 1.25; the label does the scaling.
    EXPECT_EQ(viewer.imageLabel()->pixmap(Qt::ReturnByValue).size(), QSize(400, 300));

    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    viewer.close();
    // Deleting on close is a deferred delete, which waits for an event loop. No loop runs here, so
    // the event is delivered by hand. The reference viewer dangles from then on, and just the
    // QPointer may be read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(v.viewer.isNull());
}
