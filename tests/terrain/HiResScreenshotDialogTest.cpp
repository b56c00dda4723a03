// The high-resolution screenshot dialog driven by keys and clicks: the size
// follows the scales and the kept aspect ratio (turning it on takes the
// mean of both scales), the VRT choice rebuilds the name from its part
// before the first dot, an empty name is ignored and a configured folder
// is proposed by every new dialog.
#include "terrain/widget/capture/HiResScreenshotDialog.h"

#include "tests/QtTestApplication.h"
#include "tests/config/IniScope.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <string>

namespace hiresscreenshotdialogtest {

namespace {

class HiResDialog : public testing::Test {
protected:
    HiResDialog()
    {
        testsupport::qtApplication();
        ini.set("SCREENSHOT_DEFAULT_DIR", folder.path().toStdString());
    }

public:
    template <typename Child> Child* child(HiResScreenshotDialog& dialog, const char* name)
    {
        auto* found = dialog.findChild<Child*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Types the value into the spin box as a user does: its text selected,
    // the digits typed one by one.
public:
    void type(QSpinBox* box, int value)
    {
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, QString::number(value));
    }
    // Clicks the box's indicator at its left.
    void click(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2)); }
    QString fileName(HiResScreenshotDialog& dialog) { return QString::fromStdString(dialog.getFileName()); }

    configtest::IniScope ini;
    QTemporaryDir folder;
};

} // namespace

TEST_F(HiResDialog, SizeFollowsTheScalesAndTheKeptAspect)
{
    // Each case starts from a 1000 x 600 view; the steps act on the dialog.
    struct Case {
        const char* name;
        std::function<void(HiResDialog&, HiResScreenshotDialog&)> steps;
        double scaleX, scaleY;
        int width, height;
    } cases[] = {
        { "kept aspect: the height follows the width",
            [](HiResDialog& t, HiResScreenshotDialog& d) { t.type(t.child<QSpinBox>(d, "width_spinbox"), 2500); }, 2.5,
            2.5, 2500, 1500 },
        { "kept aspect: the width follows the height",
            [](HiResDialog& t, HiResScreenshotDialog& d) { t.type(t.child<QSpinBox>(d, "height_spinbox"), 900); }, 1.5,
            1.5, 1500, 900 },
        { "free aspect, then kept: both scales take their mean",
            [](HiResDialog& t, HiResScreenshotDialog& d) {
                t.click(t.child<QCheckBox>(d, "keep_aspect"));
                EXPECT_FALSE(d.keepAspect());
                t.type(t.child<QSpinBox>(d, "width_spinbox"), 2500);
                t.type(t.child<QSpinBox>(d, "height_spinbox"), 600);
                EXPECT_DOUBLE_EQ(d.scaleX(), 2.5);
                EXPECT_DOUBLE_EQ(d.scaleY(), 1.0);
                t.click(t.child<QCheckBox>(d, "keep_aspect"));
            },
            1.75, 1.75, 1750, 1050 },
        { "kept aspect: a scale sets both sizes",
            [](HiResDialog& t, HiResScreenshotDialog& d) { t.child<QDoubleSpinBox>(d, "scalex_spinbox")->setValue(3.0); },
            3.0, 3.0, 3000, 1800 },
        { "no smaller than the view",
            [](HiResDialog& t, HiResScreenshotDialog& d) { t.type(t.child<QSpinBox>(d, "width_spinbox"), 800); }, 1.0,
            1.0, 1000, 600 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HiResScreenshotDialog dialog(1000, 600, false);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        c.steps(*this, dialog);
        EXPECT_DOUBLE_EQ(dialog.scaleX(), c.scaleX);
        EXPECT_DOUBLE_EQ(dialog.scaleY(), c.scaleY);
        EXPECT_EQ(dialog.pictureWidth(), c.width);
        EXPECT_EQ(dialog.pictureHeight(), c.height);
        // The controls show the same values.
        EXPECT_EQ(child<QSpinBox>(dialog, "width_spinbox")->value(), c.width);
        EXPECT_EQ(child<QSpinBox>(dialog, "height_spinbox")->value(), c.height);
        EXPECT_DOUBLE_EQ(child<QDoubleSpinBox>(dialog, "scalex_spinbox")->value(), c.scaleX);
        EXPECT_DOUBLE_EQ(child<QDoubleSpinBox>(dialog, "scaley_spinbox")->value(), c.scaleY);
    }
}

TEST_F(HiResDialog, VrtChoiceRebuildsTheNameBeforeItsFirstDot)
{
    HiResScreenshotDialog dialog(1000, 600, true);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QString shots = folder.filePath("shots");
    dialog.setFileName(shots + "/a.b.jpg");
    auto* vrt = child<QCheckBox>(dialog, "use_vrt");
    ASSERT_NE(vrt, nullptr);
    click(vrt);
    EXPECT_EQ(fileName(dialog), shots + "/a.vrt");
    click(vrt);
    EXPECT_EQ(fileName(dialog), shots + "/a.jpg");
    // A name without a dot gets the ending.
    dialog.setFileName(shots + "/plain");
    click(vrt);
    EXPECT_EQ(fileName(dialog), shots + "/plain.vrt");

    // Without the choice there is no such box.
    HiResScreenshotDialog without(1000, 600, false);
    EXPECT_EQ(without.findChild<QCheckBox*>(QStringLiteral("use_vrt")), nullptr);
}

TEST_F(HiResDialog, EmptyNameIsIgnoredAndTheConfiguredFolderComesBack)
{
    const QString chosen = folder.filePath("chosen");
    ASSERT_TRUE(QDir().mkpath(chosen));
    {
        HiResScreenshotDialog dialog(1000, 600, false);
        // Proposed in the configured folder.
        EXPECT_EQ(QFileInfo(fileName(dialog)).absolutePath(), QFileInfo(folder.path()).absoluteFilePath());
        EXPECT_TRUE(fileName(dialog).endsWith(QStringLiteral(".jpg")));
        const QString before = fileName(dialog);
        dialog.setFileName(QString());
        EXPECT_EQ(fileName(dialog), before);
        dialog.setFileName(chosen + "/x.jpg");
        EXPECT_EQ(fileName(dialog), chosen + "/x.jpg");
    }
    // The configured folder wins again for a new dialog.
    {
        HiResScreenshotDialog dialog(1000, 600, false);
        EXPECT_EQ(QFileInfo(fileName(dialog)).absolutePath(), QFileInfo(folder.path()).absoluteFilePath());
    }
}

// Without a configured folder the home folder's "Terrain Screenshots" is
// proposed, then the folder last chosen; a folder configured later still
// wins for every new dialog.
TEST_F(HiResDialog, AConfiguredFolderWinsAfterDialogsWithoutOne)
{
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", folder.filePath("home").toLocal8Bit());
    ASSERT_TRUE(QDir().mkpath(folder.filePath("home")));
    ini.erase("SCREENSHOT_DEFAULT_DIR");
    const QString chosen = folder.filePath("chosen");
    {
        HiResScreenshotDialog dialog(1000, 600, false);
        EXPECT_EQ(QFileInfo(fileName(dialog)).absolutePath(), folder.filePath("home/Terrain Screenshots"));
        dialog.setFileName(chosen + "/x.jpg");
    }
    {
        HiResScreenshotDialog dialog(1000, 600, false);
        EXPECT_EQ(QFileInfo(fileName(dialog)).absolutePath(), chosen);
    }
    const QString configured = folder.filePath("configured");
    ini.set("SCREENSHOT_DEFAULT_DIR", configured.toStdString());
    {
        HiResScreenshotDialog dialog(1000, 600, false);
        EXPECT_EQ(QFileInfo(fileName(dialog)).absolutePath(), configured);
    }
    qputenv("HOME", oldHome);
}

} // namespace hiresscreenshotdialogtest
