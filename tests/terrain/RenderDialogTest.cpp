// The render dialog's controls driven with the keyboard and the mouse: the
// range in seconds or frames, the estimate of the data, full screen, the
// question before a frame folder is emptied, and what OK hands the
// renderer.
#include "terrain/widget/capture/RenderDialog.h"

#include "terrain/base/DialogHooks.h"
#include "terrain/widget/capture/VideoRenderer.h"
#include "tests/config/IniScope.h"
#include "tests/terrain/NavigationTestSupport.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

namespace renderdialogtest {

namespace {

// A wrong name or type records a failure that prints the name and still returns null, so callers
// that go on to use the pointer rely on the name being right.
template <typename T> T* child(QWidget& dialog, const char* name)
{
    T* found = dialog.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Types the value into the spin box as a user does: select all, type, Tab.
void typeInto(QAbstractSpinBox* box, const QString& text)
{
    // The keys reach the box through its focus. The closing Tab takes the focus away again, which
    // is what makes a spin box finish its edit.
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Tab);
}

// Picks the combo box's entry with the keyboard.
void pick(QComboBox* box, int index)
{
    box->setFocus();
    // The index must name an existing entry: if a key press no longer moves the selection, the
    // loop does not end. Stepping also passes through the entries in between, so the dialog sees
    // each of those changes.
    while (box->currentIndex() < index)
        QTest::keyClick(box, Qt::Key_Down);
    while (box->currentIndex() > index)
        QTest::keyClick(box, Qt::Key_Up);
}

// Builds the label's text in the default locale, so the decimal sign follows the machine: 1.2 and
// GB give "Datenmenge: 1.2 GB" or "Datenmenge: 1,2 GB".
QString spaceText(double value, const char* unit)
{
    return QStringLiteral("Datenmenge: ") + QLocale().toString(value, 'f', 1) + QLatin1Char(' ')
        + QString::fromLatin1(unit);
}

} // namespace

// Base classes are constructed before members, so ApplicationFirst is done before the dialog
// member is built; a widget cannot be constructed without a QApplication.
class RenderDialogInput : public testing::Test, navtest::ApplicationFirst {
protected:
    RenderDialogInput()
    {
        dialog.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        // Keyboard focus needs the active window (on a display without a
        // window manager nobody else activates it).
        QApplication::setActiveWindow(&dialog);
    }
    ~RenderDialogInput() override
    {
        // The renderer and the hooks outlive the test. The hook one test installs captures that
        // test's locals by reference and must not stay behind, and the renderer's values would
        // otherwise reach the next test.
        dialogHooks().runDialog = nullptr;
        VideoRenderer::instance().setStencilAlphaReference(-1.0f);
        VideoRenderer::instance().setFullScreen(false);
        VideoRenderer::instance().setZeroNumbering(false);
        VideoRenderer::instance().setFrameFolder(std::string());
        VideoRenderer::instance().setRange(0, 0);
    }

    // Declared before the dialog, so it is constructed first and destroyed last: the dialog's
    // whole life falls inside the scope.
    configtest::IniScope ini;
    RenderDialog dialog;
};

TEST_F(RenderDialogInput, RangeInSecondsOrFramesFollowsTheFlightAndTheUnit)
{
    // The boxes take whole seconds, so 12.5 s gives 12 as the highest value, and the end starts
    // there.
    dialog.setDuration(12.5);
    auto* from = child<QSpinBox>(dialog, "from_spinbox");
    auto* to = child<QSpinBox>(dialog, "to_spinbox");
    auto* unit = child<QComboBox>(dialog, "unit_combobox");
    bool titled = false;
    for (QGroupBox* group : dialog.findChildren<QGroupBox*>())
        titled |= group->title() == QStringLiteral("Video-Ausschnitt (Gesamtlänge: 12.5 Sekunden)");
    EXPECT_TRUE(titled);
    EXPECT_EQ(unit->currentText(), QStringLiteral("Sekunden"));
    EXPECT_EQ(to->maximum(), 12);
    EXPECT_EQ(to->value(), 12);
    typeInto(from, QStringLiteral("2"));

    // Changing the unit converts the values that stand in the boxes, 2 s to 50 and 12 s to 300
    // frames, while the maximum comes from the exact length: 12.5 * 25 = 312.5, cut to 312.
    pick(unit, 1);
    EXPECT_EQ(unit->currentText(), QStringLiteral("Frames"));
    EXPECT_EQ(from->maximum(), 312);
    EXPECT_EQ(to->maximum(), 312);
    EXPECT_EQ(to->value(), 300) << "12 s at 25 frames per second";
    EXPECT_EQ(from->value(), 50);
    // Setting the duration again moves the end to the new maximum, which the unit change alone did
    // not do.
    dialog.setDuration(12.5);
    EXPECT_EQ(to->value(), 312) << "the whole flight in frames";

    // Back to seconds: whole seconds, rounded down.
    typeInto(to, QStringLiteral("299"));
    // 299 frames are 11.96 s and become 11; the start's 50 frames are exactly 2 s.
    pick(unit, 0);
    EXPECT_EQ(to->value(), 11);
    EXPECT_EQ(from->value(), 2);

    // A start after the end sends the focus back to the start.
    typeInto(from, QStringLiteral("12"));
    // The end still stands at 11, so 12 lies behind it. Tab alone would have left the focus on
    // another control.
    EXPECT_EQ(QApplication::focusWidget(), from);
}

// The cases run one after the other on the same dialog. The figures fit width * height * 4 bytes *
// frames, a twentieth of it for JPEG and a quarter for PNG, in units of 1024: 400 * 300 * 4 * 50
// is 24000000 bytes, a quarter of that 5.7 MB.
TEST_F(RenderDialogInput, TheDataEstimateHasItsUnitAndNeverOverflows)
{
    auto* width = child<QSpinBox>(dialog, "width_spinbox");
    auto* height = child<QSpinBox>(dialog, "height_spinbox");
    auto* rate = child<QSpinBox>(dialog, "framerate_spinbox");
    auto* format = child<QComboBox>(dialog, "format_combobox");
    auto* label = child<QLabel>(dialog, "neededspace_label");
    struct Case {
        int width, height, rate;
        double seconds;
        int format;
        double value;
        const char* unit;
    } cases[] = {
        { 640, 480, 25, 60.0, VideoRenderer::JpegFrames, 0.1, "GB" },
        { 640, 480, 25, 60.0, VideoRenderer::PngFrames, 0.4, "GB" },
        { 640, 480, 25, 60.0, VideoRenderer::AviVideo, 0.1, "GB" },
        { 640, 480, 25, 60.0, VideoRenderer::MpegVideo, 0.0, "GB" },
        // 2.49e10 bytes: beyond 32-bit numbers.
        { 1920, 1080, 25, 120.0, VideoRenderer::JpegFrames, 1.2, "GB" },
        { 400, 300, 25, 2.0, VideoRenderer::PngFrames, 5.7, "MB" },
        { 10, 10, 1, 1.0, VideoRenderer::JpegFrames, 0.0, "KB" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.seconds << " s format " << c.format);
        typeInto(width, QString::number(c.width));
        typeInto(height, QString::number(c.height));
        typeInto(rate, QString::number(c.rate));
        // Uses the format's enum value as the entry's index, so the combo box must list the
        // formats in the enum's order.
        pick(format, c.format);
        dialog.setDuration(c.seconds);
        EXPECT_EQ(label->text().simplified(), spaceText(c.value, c.unit));
    }
    // The dialog still holds the last case, one frame of 10 x 10 pixels. The result is the raw 400
    // bytes, before the reduction for JPEG that the label shows.
    EXPECT_NEAR(dialog.neededBytes(), 10.0 * 10.0 * 4.0, 1e-9);
}

TEST_F(RenderDialogInput, FullScreenDisablesTheSizeAndOkHandsTheRendererEverything)
{
    QTemporaryDir frames;
    dialog.setDuration(10.0);
    auto* fullScreen = child<QCheckBox>(dialog, "fullscreen_checkbox");
    auto* width = child<QSpinBox>(dialog, "width_spinbox");
    // A check box reacts to clicks on its indicator and text, not on its whole width, so the click
    // goes near the left edge at half height.
    QTest::mouseClick(fullScreen, Qt::LeftButton, Qt::NoModifier, QPoint(8, fullScreen->height() / 2));
    EXPECT_TRUE(fullScreen->isChecked());
    EXPECT_FALSE(width->isEnabled());
    EXPECT_FALSE(child<QSpinBox>(dialog, "height_spinbox")->isEnabled());

    QCheckBox* zero = child<QCheckBox>(dialog, "zeronumbering_checkbox");
    QCheckBox* shapes = child<QCheckBox>(dialog, "shapesonly_checkbox");
    QTest::mouseClick(zero, Qt::LeftButton, Qt::NoModifier, QPoint(8, zero->height() / 2));
    QTest::mouseClick(shapes, Qt::LeftButton, Qt::NoModifier, QPoint(8, shapes->height() / 2));
    // Written in the default locale, because the spin box reads its decimal sign from there.
    typeInto(child<QDoubleSpinBox>(dialog, "opacity_spinbox"), QLocale().toString(0.5, 'f', 1));
    typeInto(child<QSpinBox>(dialog, "from_spinbox"), QStringLiteral("4"));
    typeInto(child<QSpinBox>(dialog, "framerate_spinbox"), QStringLiteral("10"));
    dialog.setFramePath(frames.path());
    // OK turns the seconds into frames at the typed rate: 4 s become frame 40 and the 10 s end
    // becomes frame 100.
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);

    VideoRenderer& renderer = VideoRenderer::instance();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(renderer.fullScreen());
    EXPECT_TRUE(renderer.zeroNumbering());
    EXPECT_FLOAT_EQ(renderer.stencilAlphaReference(), 0.5f);
    EXPECT_EQ(renderer.frameRate(), 10);
    EXPECT_EQ(renderer.currentFrame(), 40) << "4 s at 10 frames per second";
    EXPECT_EQ(renderer.endFrame(), 100);
    EXPECT_EQ(renderer.frameFolder(), frames.path().toStdString());

    // The video formats write their frames into the program's own folder
    // and the path names the video.
    dialog.show();
    // The second round needs the dialog shown again, since accepting it has hidden it.
    pick(child<QComboBox>(dialog, "format_combobox"), VideoRenderer::AviVideo);
    dialog.setFramePath(frames.filePath(QStringLiteral("flight.avi")));
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    EXPECT_EQ(renderer.format(), VideoRenderer::AviVideo);
    EXPECT_EQ(renderer.videoFile(), frames.filePath(QStringLiteral("flight.avi")).toStdString());
    EXPECT_EQ(renderer.frameFolder(), VideoRenderer::videoFrameFolder());
    EXPECT_EQ(QDir(QString::fromStdString(renderer.frameFolder())).dirName(), QStringLiteral("flightrendering"));
}

TEST_F(RenderDialogInput, EmptyingTheFrameFolderAsksFirstWithFolderAndCount)
{
    QTemporaryDir frames;
    const QDir folder(frames.path());
    // One file is no frame image; it counts and goes like the others, hence the 3 in the question.
    for (const char* name : { "image_00000.jpg", "notes.txt", "image_00001.jpg" }) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(folder.mkdir(QStringLiteral("keep")));
    auto* clear = child<QCheckBox>(dialog, "clearfolder_checkbox");
    QTest::mouseClick(clear, Qt::LeftButton, Qt::NoModifier, QPoint(8, clear->height() / 2));
    ASSERT_TRUE(clear->isChecked());

    // No comes first because it leaves the three files in place for the Yes round.
    for (int answer : { int(QMessageBox::No), int(QMessageBox::Yes) }) {
        QString asked;
        // Answers in place of a user, so no modal loop waits. A dialog that is no message box
        // leaves the text empty and fails the checks below.
        dialogHooks().runDialog = [&](QDialog& shown) {
            auto* box = qobject_cast<QMessageBox*>(&shown);
            asked = box ? box->text() : QString();
            return answer;
        };
        dialog.show();
        dialog.setFramePath(frames.path());
        QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
        EXPECT_TRUE(asked.contains(QDir::toNativeSeparators(frames.path()))) << asked.toStdString();
        EXPECT_TRUE(asked.contains(QStringLiteral("3"))) << asked.toStdString();
        const int left = int(folder.entryList(QDir::Files).size());
        EXPECT_EQ(left, answer == QMessageBox::No ? 3 : 0);
    }
    EXPECT_TRUE(folder.exists(QStringLiteral("keep"))) << "folders inside stay";
}

} // namespace renderdialogtest
