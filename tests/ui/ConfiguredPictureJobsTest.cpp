// Labels and action icons named in the configuration load through the image
// loader, so the program's enciphered pictures show in them too.

#include "terrain/ui/LabelImageUpdateJob.h"
#include "terrain/ui/QIconSetUpdateJob.h"

#include "config/IniCipherTable.h"
#include "foundation/FileUpdateJob.h"
#include "terrain/base/QImageButton.h"

#include "UiTestSupport.h"

#include <QAction>
#include <QBuffer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Encodes the picture as PNG in memory, enciphers those bytes in place if asked to, and writes
// them under the given name. The name's ending has no influence on the format. The file closes on
// return, so a caller can load the picture at once.
QString writePicture(const QTemporaryDir& dir, const QString& name, const QSize& size, const QColor& colour,
    bool encipher)
{
    // A single colour stored without loss, so the tests can compare pixels exactly.
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "PNG"));
    if (encipher)
        encipherContent(reinterpret_cast<unsigned char*>(bytes.data()), std::size_t(bytes.size()));
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

} // namespace

TEST(ConfiguredPictureJobs, LabelsAndActionIconsShowEncipheredPictures)
{
    installIniCiphers();
    QTemporaryDir dir;
    const QString banner = writePicture(dir, QStringLiteral("banner.img"), QSize(20, 10), QColor(0, 128, 255), true);
    const QString normal = writePicture(dir, QStringLiteral("tool.img"), QSize(16, 16), QColor(200, 0, 0), true);
    const QString active = writePicture(dir, QStringLiteral("tool_on.png"), QSize(24, 24), QColor(0, 200, 0), false);
    // The job below is given only the common part, TOOL_ICON, and finds its two files under the
    // keys ending in _NORMAL and _ACTIVE. One file is enciphered and the other is not, so both
    // kinds meet in one icon.
    uitest::freshConfiguration(
        { { "TOOL_ICON_NORMAL", normal.toStdString() }, { "TOOL_ICON_ACTIVE", active.toStdString() } });

    QLabel label;
    setLabelImageWithUpdateJob(&label, banner.toStdString());
    // No event loop runs between the call and this line, so the picture must be on the label as
    // soon as the function returns.
    const QImage shown = label.pixmap(Qt::ReturnByValue).toImage();
    ASSERT_EQ(shown.size(), QSize(20, 10));
    EXPECT_EQ(shown.pixelColor(5, 5), QColor(0, 128, 255));

    QAction action(nullptr);
    ActionIconSetUpdateJob job("TOOL_ICON", &action);
    // No file name is given here, and both pictures are expected in the icon afterwards.
    job.execute(std::string());
    const QIcon icon = action.icon();
    // The sizes tell the files apart: the 16 x 16 normal picture belongs to the Off state and the
    // 24 x 24 active one to On.
    EXPECT_EQ(icon.availableSizes(QIcon::Normal, QIcon::Off), QList<QSize>({ QSize(16, 16) }));
    EXPECT_EQ(icon.availableSizes(QIcon::Normal, QIcon::On), QList<QSize>({ QSize(24, 24) }));
    EXPECT_EQ(icon.pixmap(QSize(16, 16), QIcon::Normal, QIcon::Off).toImage().pixelColor(8, 8), QColor(200, 0, 0));
    uitest::freshConfiguration();
}

// A picture button shows its hover image while the mouse is over it; the
// hover file may come later and is then added to the icon. Icon and label
// jobs are one kind, so one mask drops both.
TEST(ConfiguredPictureJobs, HoverImagesAndOneKindForEveryInterfacePicture)
{
    QTemporaryDir dir;
    const QString normal = writePicture(dir, QStringLiteral("go.png"), QSize(24, 24), QColor(200, 0, 0), false);
    // Only the name for now. The file is written later, so the first execute finds no hover
    // picture.
    const QString hoverPath = dir.filePath(QStringLiteral("go_hover.png"));
    uitest::freshConfiguration({ { "GO_BUTTON_NORMAL", normal.toStdString() },
        { "GO_BUTTON_HOVER", hoverPath.toStdString() } });

    QImageButton button;
    ImageButtonIconSetUpdateJob job("GO_BUTTON", &button);
    // Names come without their directories, and the hover file is listed although it does not
    // exist yet.
    EXPECT_EQ(job.fileNames(), std::set<std::string>({ "go.png", "go_hover.png" }));
    job.execute("go.png");
    // Makes the button as large as its picture, so that (12, 12) is inside it.
    button.resize(24, 24);
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    EXPECT_EQ(button.grab().toImage().pixelColor(12, 12), QColor(200, 0, 0));

    // The hover picture arrives: the job adds it and the mouse over the
    // button shows it.
    writePicture(dir, QStringLiteral("go_hover.png"), QSize(24, 24), QColor(0, 0, 220), false);
    job.execute("go_hover.png");
    // Sent straight to the button, so the test does not depend on where the real mouse pointer is.
    QEnterEvent enter(QPointF(12, 12), QPointF(12, 12), button.mapToGlobal(QPoint(12, 12)));
    QCoreApplication::sendEvent(&button, &enter);
    ASSERT_TRUE(button.isHovering());
    EXPECT_EQ(button.grab().toImage().pixelColor(12, 12), QColor(0, 0, 220));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &leave);
    EXPECT_EQ(button.grab().toImage().pixelColor(12, 12), QColor(200, 0, 0));

    EXPECT_EQ(LabelImageUpdateJob::labelImageJobType(), QIconSetUpdateJob::iconSetJobType());
    FileUpdateJobRegistry registry;
    QLabel label;
    auto* labelJob = new LabelImageUpdateJob(&label, normal.toStdString());
    // The action may be null here because the job is never executed; only its type matters for the
    // mask.
    auto* iconJob = new ActionIconSetUpdateJob("GO_BUTTON", nullptr);
    ASSERT_TRUE(registry.addJob(labelJob));
    ASSERT_TRUE(registry.addJob(iconJob));
    // Drops both jobs by the type they share, which is why the two types must be equal.
    registry.maskJobTypes(FileUpdateJobRegistry::interfaceImageJobType());
    EXPECT_TRUE(registry.jobs().empty());
    uitest::freshConfiguration();
}
