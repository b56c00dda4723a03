// Image-drawn controls, their pictures read back: the fancy button's hover
// copy and its pairs, the fancy picture's alternative and mask, the toggle
// over list layers, and the image button's placement, hit test and states.
#include "tests/ui/UiTestSupport.h"

#include "shapelib/SHPListView.h"
#include "shapelib/SHPWidget.h"
#include "terrain/ui/FancyButton.h"
#include "terrain/ui/FancyToggleHandler.h"
#include "terrain/base/QImageButton.h"

#include <QPainter>
#include <QSignalSpy>
#include <QTest>

namespace {

// ARGB32 stores colour and alpha unmultiplied, so a half transparent colour can be read back
// exactly.
QImage filled(int w, int h, const QColor& colour)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Renders the widget as it would be drawn and fixes the pixel format, so that pixel reads do not
// depend on the display's format.
QImage picture(QWidget& widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST(FancyButton, HoverWithoutItsOwnImageShowsALighterOpaqueCopy)
{
    uitest::freshConfiguration();
    FancyButton button;
    const QColor base(100, 50, 20, 128);
    // The second source is the hover image. With nullptr the button has to derive one from the
    // normal image.
    button.setPlainSources([base] { return filled(40, 20, base); }, nullptr);
    button.reloadImages();
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    EXPECT_EQ(button.sizeHint(), QSize(40, 20));

    QSignalSpy hovering(&button, &FancyButton::hovering);
    // Enter and leave are sent directly, so the result does not hang on where the real pointer is.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(&button, &enter);
    // Lightened by half from the opaque colour, roughly (150, 75, 30); the 128 alpha of the base
    // must not survive in the copy.
    const QColor expected = QColor(100, 50, 20).lighter(150);
    EXPECT_EQ(QColor(button.currentImage().pixel(5, 5)), expected);
    // Checked on its own because a QColor made from a plain pixel value drops the alpha.
    EXPECT_EQ(qAlpha(button.currentImage().pixel(5, 5)), 255);
    const QImage shown = picture(button);
    uitest::savePicture(shown, "FancyButton_hover");
    EXPECT_EQ(QColor(shown.pixel(20, 10)).rgb(), expected.rgb());
    // ASSERT, since the next line reads the first recorded signal and would fail on an empty spy.
    ASSERT_EQ(hovering.count(), 1);
    EXPECT_TRUE(hovering.at(0).at(0).toBool());

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_EQ(button.currentImage().pixelColor(5, 5), base);
    EXPECT_EQ(hovering.count(), 2);
    EXPECT_EQ(FancyButton::hoverImageOf(QImage()), QImage());
}

TEST(FancyButton, ACheckableButtonShowsItsCheckedPairsOnly)
{
    uitest::freshConfiguration();
    FancyButton button;
    // A checkable button must not fall back to these plain images, whether checked or not.
    button.setPlainSources([] { return filled(10, 10, Qt::red); }, [] { return filled(10, 10, Qt::blue); });
    button.setCheckable(true);
    button.reloadImages();
    EXPECT_TRUE(button.currentImage().isNull());
    button.setChecked(true);
    EXPECT_TRUE(button.currentImage().isNull());

    // The new pairs are 12 wide, the plain ones 10, so the size hint also tells which images are
    // in use.
    button.setCheckedSources([] { return filled(12, 12, Qt::green); }, [] { return filled(12, 12, Qt::yellow); });
    button.setUncheckedSources([] { return filled(12, 12, Qt::gray); }, nullptr);
    button.reloadImages();
    // The button is still checked from above, so green comes before gray.
    EXPECT_EQ(button.currentImage().pixelColor(0, 0), QColor(Qt::green));
    button.setChecked(false);
    EXPECT_EQ(button.currentImage().pixelColor(0, 0), QColor(Qt::gray));
    EXPECT_EQ(button.sizeHint(), QSize(12, 12));
}

TEST(FancyImage, TheAlternativeAndTheMaskFollowThePicture)
{
    uitest::freshConfiguration();
    FancyImage image;
    QImage round = filled(20, 20, Qt::transparent);
    {
        // The inner scope ends the painter before the lambda below copies the image.
        QPainter painter(&round);
        painter.fillRect(0, 0, 10, 20, Qt::red);
    }
    image.setNormalSource([round] { return round; });
    image.setAlternativeSource([] { return filled(30, 10, Qt::blue); });
    image.setUseMask(true);
    image.reloadImages();
    EXPECT_EQ(image.sizeHint(), QSize(20, 20));
    // The mask follows the alpha: the red left half belongs to the widget, the transparent right
    // half does not.
    EXPECT_TRUE(image.mask().contains(QPoint(5, 5)));
    EXPECT_FALSE(image.mask().contains(QPoint(15, 5)));
    // Switching takes effect without another reloadImages, in the size hint as well as in the
    // image.
    image.setAlternative(true);
    EXPECT_EQ(image.sizeHint(), QSize(30, 10));
    EXPECT_EQ(image.currentImage().pixelColor(0, 0), QColor(Qt::blue));

    QSignalSpy clicked(&image, &FancyImage::clicked);
    image.resize(30, 10);
    QTest::mouseClick(&image, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    // The right button must not add to the count, which stays at one.
    QTest::mouseClick(&image, Qt::RightButton, Qt::NoModifier, QPoint(3, 3));
    EXPECT_EQ(clicked.count(), 1);
}

TEST(FancyToggleHandler, TheButtonMirrorsItsLayers)
{
    uitest::freshConfiguration();
    shp::SHPListView list;
    shp::SHPWidget panel(&list);
    auto* lifts = new shp::SHPGroupItem(&list, "Lifte");
    auto* slopes = new shp::SHPGroupItem(&list, "Pisten");
    // The first argument makes the entry checkable, the second is its state. "Ohne" below gets no
    // check at all.
    lifts->setCheckItem(true, true);
    slopes->setCheckItem(true, false);
    new shp::SHPGroupItem(&list, "Ohne");
    QPushButton button;
    button.setCheckable(true);

    // With no layers listed none can be off, so the button is switched on. This also leaves it
    // checked for the next handler.
    FancyToggleHandler none(&panel, &button, {}, nullptr);
    none.evaluateCheckedShapes();
    EXPECT_TRUE(button.isChecked());

    // Mixes paths with and without a leading slash, an entry without a check and a path that
    // matches nothing. The clicks below must still switch both check layers.
    FancyToggleHandler handler(&panel, &button, { "/Lifte", "Pisten", "/Ohne", "/Fehlt" }, nullptr);
    QObject::connect(&button, &QPushButton::toggled, &handler, &FancyToggleHandler::setChecked);
    // One layer off: the button goes off, no layer is switched.
    handler.evaluateCheckedShapes();
    EXPECT_FALSE(button.isChecked());
    // Unchecking the button emits toggled, which is connected to setChecked. "Lifte" staying on
    // shows that the handler does not let its own change reach the layers.
    EXPECT_TRUE(lifts->isOn());
    EXPECT_FALSE(slopes->isOn());
    // The user checks the button: every listed check entry goes on.
    button.click();
    EXPECT_TRUE(slopes->isOn());
    EXPECT_TRUE(lifts->isOn());
    button.click();
    EXPECT_FALSE(slopes->isOn());
    EXPECT_FALSE(lifts->isOn());
}

TEST(QImageButton, TheImageSitsCentredAndOnlyItTakesClicks)
{
    uitest::freshConfiguration();
    QImageButton button(nullptr, "image", QString());
    const QPixmap normal = QPixmap::fromImage(filled(31, 31, QColor(200, 30, 30)));
    button.setStateImage(0, normal);
    button.setFixedSize(100, 40);
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    const QImage shown = picture(button);
    uitest::savePicture(shown, "QImageButton_normal");
    // The free space is 69 by 9, halved and cut to 34 and 4. The image thus covers x 34 to 64 and
    // y 4 to 34; both corners are read, then one pixel outside at the left and at the top.
    EXPECT_EQ(shown.pixelColor(34, 4), QColor(200, 30, 30));
    EXPECT_EQ(shown.pixelColor(64, 34), QColor(200, 30, 30));
    EXPECT_NE(shown.pixelColor(33, 4), QColor(200, 30, 30));
    EXPECT_NE(shown.pixelColor(34, 3), QColor(200, 30, 30));

    QSignalSpy clicked(&button, &QPushButton::clicked);
    // Inside the widget but one pixel left of the image, so it must not count as a click.
    QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, QPoint(33, 20));
    EXPECT_EQ(clicked.count(), 0);
    QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, QPoint(34, 20));
    EXPECT_EQ(clicked.count(), 1);

    // States outside 0-3 change nothing.
    for (int state : { 4, -1 }) {
        button.setStateImage(state, QPixmap::fromImage(filled(5, 5, Qt::blue)));
        for (int s = 1; s < 4; ++s)
            EXPECT_TRUE(button.stateImage(s).isNull()) << state;
        EXPECT_EQ(button.stateImage(0).size(), QSize(31, 31));
    }
    EXPECT_EQ(button.sizeHint(), QSize(31, 31));

    // Disabled without a disabled image: the standard push button.
    button.setEnabled(false);
    // State 1 is the disabled one, for which no image was set.
    EXPECT_EQ(button.currentState(), 1);
    const QImage disabled = picture(button);
    uitest::savePicture(disabled, "QImageButton_disabled");
    // The middle of the image area would still be red if the normal image were drawn as a
    // fallback.
    EXPECT_NE(disabled.pixelColor(50, 20), QColor(200, 30, 30));
}

} // namespace
