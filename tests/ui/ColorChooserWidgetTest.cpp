// The colour and font rows: the dialogs driven as a user would (chosen,
// the same colour again, cancelled), truncation to bytes and back.
#include "terrain/ui/ColorChooserWidget.h"

#include "tests/ui/UiTestSupport.h"

#include <QApplication>
#include <QColorDialog>
#include <QFontDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace colorchoosertest {

namespace {

// Acts on the modal dialog that the next click opens.
void whenDialogOpens(std::function<void(QDialog*)> act)
{
    // Must be called before the click: the click blocks inside the modal dialog, and this timer
    // fires from the dialog's own event loop.
    QTimer::singleShot(0, [act] {
        // The timer may fire before the dialog is active, so this looks for it up to 200 times, 10
        // ms apart, or about 2 seconds. qWait keeps events running meanwhile, so the dialog can
        // come up.
        for (int i = 0; i < 200; ++i) {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                act(dialog);
                return;
            }
            QTest::qWait(10);
        }
    });
}

TEST(ColorChooserWidget, ChoosingAColour)
{
    uitest::freshConfiguration();
    ColorChooserWidget chooser(QStringLiteral("Farbe:"));
    chooser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
    // A new chooser starts out blue.
    EXPECT_EQ(chooser.getColor(), Vector3f(0.0f, 0.0f, 1.0f));
    std::vector<std::pair<Vector3f, QWidget*>> changes;
    QObject::connect(&chooser, &ColorChooserWidget::colorChanged,
        [&changes](Vector3f color, QWidget* sender) { changes.emplace_back(color, sender); });

    chooser.setColor(Vector3f(0.999f, 0.5f, 0.0f));
    // Colour parts are cut down to bytes, not rounded: 0.999 * 255 = 254.7 gives 254, and 0.5 *
    // 255 = 127.5 gives 127.
    EXPECT_EQ(chooser.swatch()->palette().color(chooser.swatch()->backgroundRole()), QColor(254, 127, 0));
    // Setting the colour from code sends no signal; only a choice in the dialog does.
    EXPECT_TRUE(changes.empty());

    // The colour already set: nothing.
    whenDialogOpens([](QDialog* dialog) { dialog->accept(); });
    QTest::mouseClick(chooser.chooseButton(), Qt::LeftButton);
    EXPECT_TRUE(changes.empty());
    // The exact 0.999 survives. Had the accepted dialog written its colour back, the value would
    // now be 254 / 255, about 0.996.
    EXPECT_EQ(chooser.getColor(), Vector3f(0.999f, 0.5f, 0.0f));

    // A new colour: stored as bytes / 255, shown, announced once.
    whenDialogOpens([](QDialog* dialog) {
        static_cast<QColorDialog*>(dialog)->setCurrentColor(QColor(254, 10, 200));
        dialog->accept();
    });
    QTest::mouseClick(chooser.chooseButton(), Qt::LeftButton);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].first, Vector3f(254 / 255.0f, 10 / 255.0f, 200 / 255.0f));
    EXPECT_EQ(changes[0].second, &chooser);
    // The chosen bytes have to come back whole: 254 / 255.0f turned into a byte again must give
    // 254, although the conversion truncates.
    EXPECT_EQ(chooser.swatch()->palette().color(chooser.swatch()->backgroundRole()), QColor(254, 10, 200));

    // Cancelled: nothing.
    whenDialogOpens([](QDialog* dialog) {
        static_cast<QColorDialog*>(dialog)->setCurrentColor(QColor(1, 2, 3));
        dialog->reject();
    });
    QTest::mouseClick(chooser.chooseButton(), Qt::LeftButton);
    // Still the one change from before, although the dialog's current colour was altered before it
    // was cancelled.
    EXPECT_EQ(changes.size(), 1u);
    uitest::savePicture(chooser.grab().toImage(), "ColorChooserWidget");
}

TEST(FontChooser, ChoosingAFont)
{
    uitest::freshConfiguration();
    FontChooser chooser(QStringLiteral("Schrift:"));
    chooser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
    EXPECT_EQ(chooser.getFont(), QApplication::font());

    QFont bold(QStringLiteral("DejaVu Sans"), 14, QFont::Bold, true);
    chooser.setFont(bold);
    EXPECT_EQ(chooser.sample()->text(), bold.family() + QStringLiteral(" (14)"));
    // The sample takes over bold and italic but is held at 10 points; the real size of 14 appears
    // only in its text.
    EXPECT_EQ(chooser.sample()->font().pointSize(), 10);
    EXPECT_TRUE(chooser.sample()->font().bold());
    EXPECT_TRUE(chooser.sample()->font().italic());

    // Cancelled: font and sample stay.
    whenDialogOpens([](QDialog* dialog) {
        // Changes the dialog's font first, so that cancelling has something to discard.
        static_cast<QFontDialog*>(dialog)->setCurrentFont(QFont(QStringLiteral("Liberation Serif"), 20));
        dialog->reject();
    });
    QTest::mouseClick(chooser.chooseButton(), Qt::LeftButton);
    EXPECT_EQ(chooser.getFont(), bold);
    EXPECT_EQ(chooser.sample()->text(), bold.family() + QStringLiteral(" (14)"));

    // Accepted: the chosen font.
    whenDialogOpens([](QDialog* dialog) {
        static_cast<QFontDialog*>(dialog)->setCurrentFont(QFont(QStringLiteral("Liberation Serif"), 20));
        dialog->accept();
    });
    QTest::mouseClick(chooser.chooseButton(), Qt::LeftButton);
    // Only the size is checked, not the family, since a system without Liberation Serif may put
    // another font in its place.
    EXPECT_EQ(chooser.getFont().pointSize(), 20);
    EXPECT_TRUE(chooser.sample()->text().endsWith(QStringLiteral(" (20)"))) << chooser.sample()->text().toStdString();
    uitest::savePicture(chooser.grab().toImage(), "FontChooser");
}

} // namespace

} // namespace colorchoosertest
