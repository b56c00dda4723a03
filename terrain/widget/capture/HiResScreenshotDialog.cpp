/*
 * Lets the user choose where a large screenshot goes and how big it is. Width, height and the two
 * scale factors describe the same size: each edit ends in setWidth or setHeight, which recompute
 * the dependent values, and showValues then writes them all back to the boxes while m_updating
 * blocks the signals this causes. The members hold the size, whereas the file name and the two
 * option flags live in their widgets and are read from there. The proposed folder is shared by all
 * dialogs of the process, so a choice made in one carries over to the next.
 */
#include "terrain/widget/capture/HiResScreenshotDialog.h"

#include "config/INIFile.h"
#include "terrain/base/FileDialogHook.h"
#include "terrain/widget/WidgetKeys.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <climits>
#include <cmath>

namespace {

// The folder new screenshots go to. A configured folder is proposed by
// every new dialog; without one, the home folder's "Terrain Screenshots"
// at first and then the folder last chosen.
QDir& screenshotFolder()
{
    static QDir folder;
    return folder;
}
bool& screenshotFolderSet()
{
    static bool set = false;
    return set;
}

// Runs for each new dialog. A configured folder wins every time and leaves the flag alone;
// otherwise the flag makes the home folder the proposal once, so that later calls keep what
// setFileName stored.
void setUpScreenshotFolder()
{
    const INIFile& ini = INIFile::instance();
    if (ini.hasKey(keys::screenshotDefaultDir)) {
        screenshotFolder() = QDir(QString::fromStdString(ini.getString(keys::screenshotDefaultDir)));
        return;
    }
    if (screenshotFolderSet())
        return;
    QDir home = QDir::home();
    const QString sub = QStringLiteral("Terrain Screenshots");
    if (!home.exists(sub))
        home.mkdir(sub);
    // If the folder could not be made, cd fails and leaves the QDir unchanged, so the home folder
    // itself is proposed.
    home.cd(sub);
    screenshotFolder() = home;
    screenshotFolderSet() = true;
}

} // namespace

// The view size is raised to at least 1 because setWidth and setHeight divide by it.
HiResScreenshotDialog::HiResScreenshotDialog(int viewWidth, int viewHeight, bool offerVrt, QWidget* parent)
    : QDialog(parent)
    , m_viewWidth(std::max(1, viewWidth))
    , m_viewHeight(std::max(1, viewHeight))
    , m_width(m_viewWidth)
    , m_height(m_viewHeight)
{
    setObjectName(QStringLiteral("HiResScreenshotDialog"));
    setWindowTitle(tr("Hi-Resolution Screenshot"));
    setUpScreenshotFolder();

    auto* grid = new QGridLayout(this);
    auto* fileBox = new QGroupBox(tr("Dateiname:"), this);
    fileBox->setObjectName(QStringLiteral("filename_box"));
    auto* fileLayout = new QHBoxLayout(fileBox);
    m_fileEdit = new QLineEdit(fileBox);
    m_fileEdit->setObjectName(QStringLiteral("filename_edit"));
    // Read once, so that date and time in the name belong together even around midnight. The time
    // is written with hyphens because Windows allows no colon in a file name.
    const QDateTime now = QDateTime::currentDateTime();
    m_fileEdit->setText(screenshotFolder().filePath(now.toString(QStringLiteral("yyyy-MM-dd")) + "_screenshot_"
        + now.toString(QStringLiteral("HH-mm-ss")) + ".jpg"));
    auto* browse = new QPushButton(QStringLiteral("..."), fileBox);
    browse->setObjectName(QStringLiteral("browse_files"));
    // Push buttons in a dialog are auto-default; without this, "..." would take over the Enter key
    // from the accept button while it has the focus.
    browse->setAutoDefault(false);
    fileLayout->addWidget(m_fileEdit);
    fileLayout->addWidget(browse);
    grid->addWidget(fileBox, 0, 0, 1, 4);
    connect(browse, &QPushButton::clicked, this, &HiResScreenshotDialog::browseFiles);

    grid->addWidget(new QLabel(tr("Breite "), this), 1, 0);
    m_widthBox = new QSpinBox(this);
    m_widthBox->setObjectName(QStringLiteral("width_spinbox"));
    // The view's own size is the lower limit, matching the scale boxes that start at 1.0.
    m_widthBox->setRange(m_viewWidth, INT_MAX);
    grid->addWidget(m_widthBox, 1, 1);
    grid->addWidget(new QLabel(tr("Skalierung: ", "(Breite)"), this), 1, 2);
    m_scaleXBox = new QDoubleSpinBox(this);
    m_scaleXBox->setObjectName(QStringLiteral("scalex_spinbox"));
    m_scaleXBox->setRange(1.0, 10000.0);
    m_scaleXBox->setSingleStep(0.25);
    grid->addWidget(m_scaleXBox, 1, 3);

    grid->addWidget(new QLabel(tr("Höhe: "), this), 2, 0);
    m_heightBox = new QSpinBox(this);
    m_heightBox->setObjectName(QStringLiteral("height_spinbox"));
    m_heightBox->setRange(m_viewHeight, INT_MAX);
    grid->addWidget(m_heightBox, 2, 1);
    grid->addWidget(new QLabel(tr("Skalierung: ", "(Höhe)"), this), 2, 2);
    m_scaleYBox = new QDoubleSpinBox(this);
    m_scaleYBox->setObjectName(QStringLiteral("scaley_spinbox"));
    m_scaleYBox->setRange(1.0, 10000.0);
    m_scaleYBox->setSingleStep(0.25);
    grid->addWidget(m_scaleYBox, 2, 3);

    m_keepAspectBox = new QCheckBox(tr("Seitenverhältnis beibehalten"), this);
    m_keepAspectBox->setObjectName(QStringLiteral("keep_aspect"));
    m_keepAspectBox->setChecked(true);
    grid->addWidget(m_keepAspectBox, 3, 0, 1, 4);
    if (offerVrt) {
        auto* vrt = new QCheckBox(tr("VRT Dateien für große Screenshots verwenden"), this);
        vrt->setObjectName(QStringLiteral("use_vrt"));
        grid->addWidget(vrt, 4, 0, 1, 4);
        connect(vrt, &QCheckBox::toggled, this, &HiResScreenshotDialog::setUseVrt);
    }
    m_mosaicBox = new QCheckBox(tr("Bilder mosaikieren"), this);
    m_mosaicBox->setObjectName(QStringLiteral("mosaic"));
    m_mosaicBox->setChecked(true);
    grid->addWidget(m_mosaicBox, 5, 0);
    grid->setRowStretch(5, 1);
    m_cameraBox = new QCheckBox(tr("Kamera-Eigenschaften speichern"), this);
    m_cameraBox->setObjectName(QStringLiteral("camera_description"));
    grid->addWidget(m_cameraBox, 6, 0);
    auto* acceptButton = new QPushButton(tr("Create Screenshot"), this);
    acceptButton->setObjectName(QStringLiteral("accept_button"));
    acceptButton->setDefault(true);
    grid->addWidget(acceptButton, 7, 0);
    auto* cancelButton = new QPushButton(tr("Abort"), this);
    cancelButton->setObjectName(QStringLiteral("cancel_button"));
    grid->addWidget(cancelButton, 7, 3);

    // Fills the boxes before their signals are connected, so the first values trigger no
    // recalculation.
    showValues();
    connect(m_widthBox, QOverload<int>::of(&QSpinBox::valueChanged), this, &HiResScreenshotDialog::setWidth);
    connect(m_heightBox, QOverload<int>::of(&QSpinBox::valueChanged), this, &HiResScreenshotDialog::setHeight);
    connect(m_scaleXBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
        &HiResScreenshotDialog::setScaleX);
    connect(m_scaleYBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
        &HiResScreenshotDialog::setScaleY);
    connect(m_keepAspectBox, &QCheckBox::toggled, this, &HiResScreenshotDialog::setKeepAspect);
    connect(acceptButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    resize(400, 200);
}

// The name comes back as it stands in the edit field, in the local 8-bit encoding; no ending is
// added to a name typed by hand.
std::string HiResScreenshotDialog::getFileName() const
{
    return m_fileEdit->text().toLocal8Bit().toStdString();
}

// Two independent bits: both boxes ticked give 3, and a new dialog gives 1 because only the mosaic
// box starts ticked.
int HiResScreenshotDialog::getOptions() const
{
    return (m_mosaicBox->isChecked() ? 1 : 0) | (m_cameraBox->isChecked() ? 2 : 0);
}

void HiResScreenshotDialog::browseFiles()
{
    const QString filter = m_useVrt ? tr("VRT Files (*.vrt)") : tr("JPG Files (*.jpg)");
    // A cancelled chooser gives an empty name, which changes nothing.
    setFileName(chooseFile(FileDialogKind::Save, this, QString(), filter, m_fileEdit->text()));
}

void HiResScreenshotDialog::setFileName(const QString& fileName)
{
    if (fileName.isEmpty())
        return;
    m_fileEdit->setText(fileName);
    // The next dialog proposes this folder (unless the configuration names
    // one, which each new dialog starts from again).
    screenshotFolder() = QFileInfo(fileName).absoluteDir();
}

// With a view of 1000 x 800, a width of 1500 gives a scale of 1.5 and, with the aspect ratio kept,
// a height of 1200. Without it, the height and its scale stay as they are.
void HiResScreenshotDialog::setWidth(int width)
{
    if (m_updating)
        return;
    m_width = std::max(width, m_viewWidth);
    m_scaleX = double(m_width) / m_viewWidth;
    if (m_keepAspect) {
        m_scaleY = m_scaleX;
        m_height = std::max(m_viewHeight, int(std::lround(m_viewHeight * m_scaleY)));
    }
    showValues();
}

void HiResScreenshotDialog::setHeight(int height)
{
    if (m_updating)
        return;
    m_height = std::max(height, m_viewHeight);
    m_scaleY = double(m_height) / m_viewHeight;
    if (m_keepAspect) {
        m_scaleX = m_scaleY;
        m_width = std::max(m_viewWidth, int(std::lround(m_viewWidth * m_scaleX)));
    }
    showValues();
}

// Goes through the width, so the stored scale fits whole pixels: for a view 1001 wide, 1.25 gives
// 1251.25, rounded to 1251, and setWidth stores 1251 / 1001, about 1.2498. The box still shows
// 1.25.
void HiResScreenshotDialog::setScaleX(double scaleX)
{
    if (m_updating)
        return;
    setWidth(int(std::lround(m_viewWidth * std::max(1.0, scaleX))));
}

void HiResScreenshotDialog::setScaleY(double scaleY)
{
    if (m_updating)
        return;
    setHeight(int(std::lround(m_viewHeight * std::max(1.0, scaleY))));
}

// Switching it on with scales 2.0 and 1.0 sets both to 1.5, so a view of 1000 x 800 becomes 1500 x
// 1200. Switching it off changes no size.
void HiResScreenshotDialog::setKeepAspect(bool keepAspect)
{
    m_keepAspect = keepAspect;
    if (keepAspect) {
        // Both directions take the mean scale.
        const double scale = (m_scaleX + m_scaleY) / 2.0;
        m_scaleX = scale;
        m_scaleY = scale;
        m_width = std::max(m_viewWidth, int(scale * m_viewWidth + 0.5));
        m_height = std::max(m_viewHeight, int(scale * m_viewHeight + 0.5));
    }
    showValues();
}

void HiResScreenshotDialog::setUseVrt(bool useVrt)
{
    m_useVrt = useVrt;
    // The folder and the name up to its first ".", with the new ending.
    const QFileInfo info(m_fileEdit->text());
    // "shot.v2.jpg" becomes "shot.vrt". Going through setFileName also makes the folder the next
    // proposal.
    setFileName(info.absoluteDir().filePath(info.baseName() + (useVrt ? QStringLiteral(".vrt") : QStringLiteral(".jpg"))));
}

void HiResScreenshotDialog::setMosaicImages(bool mosaic)
{
    m_mosaicBox->setChecked(mosaic);
}

void HiResScreenshotDialog::setCameraDescription(bool write)
{
    m_cameraBox->setChecked(write);
}

// The scale boxes round to two decimals, so their signals must not be taken for input. For a view
// 1000 wide, a width of 1333 is shown as scale 1.33; without m_updating that would come back
// through setScaleX and turn the width into 1330.
void HiResScreenshotDialog::showValues()
{
    m_updating = true;
    m_widthBox->setValue(m_width);
    m_heightBox->setValue(m_height);
    m_scaleXBox->setValue(m_scaleX);
    m_scaleYBox->setValue(m_scaleY);
    // Must stay last. When setKeepAspect is called from code, this emits toggled and enters
    // setKeepAspect again, which does not check m_updating; the nested showValues clears the flag,
    // and spin boxes set after that would have their signals handled as input.
    m_keepAspectBox->setChecked(m_keepAspect);
    m_updating = false;
}
