/*
 * Collects the options for rendering a flight into single pictures or a video and passes them to
 * the shared VideoRenderer. execDialog reuses one dialog, so the entries last from one call to the
 * next; setDuration fits the range boxes to the flight. While the user edits, the slots keep the
 * range, its unit and the estimated size consistent. Most settings reach the renderer in
 * updateSettings, which runs on acceptance; a cancelled dialog leaves the renderer's earlier ones
 * in place.
 */
#include "terrain/widget/capture/RenderDialog.h"

#include "config/IniParameter.h"
#include "terrain/base/DialogHooks.h"
#include "terrain/base/FileDialogHook.h"
#include "terrain/widget/capture/VideoRenderer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace {

const ini_parameters::IniParameter<int> renderDialogQualityKey("SCREENSHOT_IMAGE_QUALITY", 80);

QPointer<RenderDialog>& theDialog()
{
    // Becomes null when the parent deletes the dialog, so execDialog then makes a new one instead
    // of using a dangling pointer.
    static QPointer<RenderDialog> dialog;
    return dialog;
}

QSpinBox* renderDialogSpinBox(const char* name, int minimum, int maximum, int value, QWidget* parent)
{
    auto* box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    // The range has to come before the value: a new spin box ends at 99 and would cut a width of
    // 400 down to that.
    box->setRange(minimum, maximum);
    box->setValue(value);
    return box;
}

QCheckBox* renderDialogCheckBox(const char* name, const QString& text, QWidget* parent)
{
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

// Formats are passed around as indexes of the format box, so they must equal VideoRenderer's
// format values.
bool isVideoFormat(int format)
{
    return format == VideoRenderer::AviVideo || format == VideoRenderer::MpegVideo;
}

} // namespace

// The parent counts only when the dialog is created, and the last argument is ignored. The
// accepted signal runs updateSettings before exec returns, so on true the renderer already has the
// new settings.
bool RenderDialog::execDialog(QWidget* parent, double seconds, bool)
{
    QPointer<RenderDialog>& dialog = theDialog();
    if (!dialog)
        dialog = new RenderDialog(parent);
    dialog->setDuration(seconds);
    return dialog->exec() == QDialog::Accepted;
}

// Null until execDialog has run for the first time, and again after the dialog was destroyed with
// its parent.
RenderDialog* RenderDialog::current()
{
    return theDialog().data();
}

RenderDialog::RenderDialog(QWidget* parent)
    : OkCancelDialog(parent)
{
    setObjectName(QStringLiteral("RenderDialog"));
    setWindowTitle(tr("Rendering Optionen"));
    auto* layout = new QVBoxLayout(this);

    auto* video = new QGroupBox(tr("Video-Eigenschaften"), this);
    auto* grid = new QGridLayout(video);
    int row = 0;
    // Sizes and rates start at 1: a picture needs a pixel, a video a frame.
    m_widthBox = renderDialogSpinBox("width_spinbox", 1, 10000, 400, video);
    m_heightBox = renderDialogSpinBox("height_spinbox", 1, 10000, 300, video);
    auto* size = new QHBoxLayout;
    size->addWidget(m_widthBox);
    size->addWidget(new QLabel(tr(" x "), video));
    size->addWidget(m_heightBox);
    grid->addWidget(new QLabel(tr("Auflösung:"), video), row, 0);
    grid->addLayout(size, row++, 1);
    m_fullScreenBox = renderDialogCheckBox("fullscreen_checkbox", tr("Vollbild"), video);
    grid->addWidget(m_fullScreenBox, row++, 1);
    m_frameRateBox = renderDialogSpinBox("framerate_spinbox", 1, 100, 25, video);
    grid->addWidget(new QLabel(tr("BpS:"), video), row, 0);
    grid->addWidget(m_frameRateBox, row++, 1);
    m_formatBox = new QComboBox(video);
    m_formatBox->setObjectName(QStringLiteral("format_combobox"));
    // The order of the entries must follow VideoRenderer's format values, because the index itself
    // is used as the format.
    m_formatBox->addItems(
        { tr("Einzelbilder (JPG)"), tr("Einzelbilder (PNG)"), QStringLiteral("AVI"), QStringLiteral("MPEG") });
    grid->addWidget(new QLabel(tr("Video-Typ:"), video), row, 0);
    grid->addWidget(m_formatBox, row++, 1);
    m_pathLabel = new QLabel(video);
    m_pathLabel->setObjectName(QStringLiteral("path_label"));
    auto* browse = new QPushButton(QStringLiteral("..."), video);
    browse->setObjectName(QStringLiteral("path_button"));
    browse->setMaximumWidth(30);
    auto* path = new QHBoxLayout;
    path->addWidget(m_pathLabel, 1);
    path->addWidget(browse);
    grid->addWidget(new QLabel(tr("Video-Ordner/-Datei:"), video), row, 0);
    grid->addLayout(path, row++, 1);
    m_qualityBox = renderDialogSpinBox("quality_spinbox", 0, 100, 80, video);
    // The box limits a configured value to 0 to 100.
    m_qualityBox->setValue(renderDialogQualityKey.get());
    m_qualityBox->setToolTip(tr("0: maximale Kompression <br> 100: keine Kompression"));
    grid->addWidget(new QLabel(tr("Bilddatei-Qualität:"), video), row, 0);
    grid->addWidget(m_qualityBox, row++, 1);
    m_clearFolderBox = renderDialogCheckBox("clearfolder_checkbox", tr("Ordnerinhalt löschen"), video);
    grid->addWidget(m_clearFolderBox, row++, 1);
    m_zeroNumberingBox
        = renderDialogCheckBox("zeronumbering_checkbox", tr("Bild-Nummerierung bei Null beginnen"), video);
    m_zeroNumberingBox->setToolTip(tr("Wenn diese Option aktiv ist, beginnt bei gerenderten Videosequenzen,\ndie "
                                      "nicht beim ersten Frame starten, die Dateinummerierung ebenfalls bei Bild 0."));
    grid->addWidget(m_zeroNumberingBox, row++, 1);
    m_shapesOnlyBox = renderDialogCheckBox("shapesonly_checkbox", tr("Nur Shapes rendern"), video);
    grid->addWidget(m_shapesOnlyBox, row++, 1);
    m_opacityBox = new QDoubleSpinBox(video);
    m_opacityBox->setObjectName(QStringLiteral("opacity_spinbox"));
    m_opacityBox->setRange(0.0, 1.0);
    m_opacityBox->setSingleStep(0.1);
    m_opacityBox->setValue(0.1);
    grid->addWidget(new QLabel(tr("Minimale Opazität"), video), row, 0);
    grid->addWidget(m_opacityBox, row++, 1);
    m_neededSpaceLabel = new QLabel(video);
    m_neededSpaceLabel->setObjectName(QStringLiteral("neededspace_label"));
    grid->addWidget(m_neededSpaceLabel, row++, 0, 1, 2);
    layout->addWidget(video);

    m_rangeGroup = new QGroupBox(this);
    auto* range = new QHBoxLayout(m_rangeGroup);
    // Both boxes allow only 0 until setDuration gives them a range.
    m_fromBox = renderDialogSpinBox("from_spinbox", 0, 0, 0, m_rangeGroup);
    m_toBox = renderDialogSpinBox("to_spinbox", 0, 0, 0, m_rangeGroup);
    m_unitBox = new QComboBox(m_rangeGroup);
    m_unitBox->setObjectName(QStringLiteral("unit_combobox"));
    m_unitBox->addItems({ tr("Sekunden"), tr("Frames") });
    range->addWidget(new QLabel(tr("Von:"), m_rangeGroup));
    range->addWidget(m_fromBox);
    range->addWidget(new QLabel(tr("bis:"), m_rangeGroup));
    range->addWidget(m_toBox);
    range->addWidget(m_unitBox);
    layout->addWidget(m_rangeGroup);
    setContentWidget(layout);

    // Waits for the end of the input: with valueChanged, typing 50 would pass through 5, and the
    // shorter range in frames would already have cut the values down.
    connect(m_frameRateBox, &QSpinBox::editingFinished, this, &RenderDialog::updateSequenceRange);
    connect(browse, &QPushButton::clicked, this, &RenderDialog::changePath);
    connect(m_unitBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &RenderDialog::videoSequenceInputTimeChanged);
    connect(m_fromBox, &QSpinBox::editingFinished, this, &RenderDialog::rangeInputFinished);
    connect(m_toBox, &QSpinBox::editingFinished, this, &RenderDialog::rangeInputFinished);
    connect(m_fullScreenBox, &QCheckBox::toggled, this, &RenderDialog::fullScreenToggled);
    connect(this, &QDialog::accepted, this, &RenderDialog::updateSettings);
    for (QSpinBox* box : { m_frameRateBox, m_widthBox, m_heightBox })
        connect(box, QOverload<int>::of(&QSpinBox::valueChanged), this, &RenderDialog::calculateNeededSpace);
    connect(m_formatBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &RenderDialog::calculateNeededSpace);
    // Needs all the boxes above, since it sets the range, the title and the size estimate.
    setDuration(0.0);
    setFramePath(QString());
    // The renderer starts with the same size and rate that the boxes show.
    VideoRenderer::instance().setSize(400, 300);
    VideoRenderer::instance().setFrameRate(25);
}

// A negative, infinite or NaN duration counts as 0. The range is widened before the end is set, or
// the old maximum would limit it. With 12.7 seconds at 25 frames per second, the end becomes 12 in
// seconds or 317 in frames, as fractions are dropped.
void RenderDialog::setDuration(double seconds)
{
    m_duration = std::isfinite(seconds) && seconds > 0.0 ? seconds : 0.0;
    m_rangeGroup->setTitle(tr("Video-Ausschnitt (Gesamtlänge: %1 Sekunden)").arg(m_duration, 0, 'g', 6));
    updateSequenceRange();
    m_toBox->setValue(m_unitBox->currentIndex() == 1 ? int(m_duration * m_frameRateBox->value()) : int(m_duration));
    calculateNeededSpace();
}

// setRange also pulls values beyond the new maximum back to it; a new frame rate does not
// otherwise convert values entered as frames.
void RenderDialog::updateSequenceRange()
{
    const int whole
        = m_unitBox->currentIndex() == 1 ? int(double(m_frameRateBox->value()) * m_duration) : int(m_duration);
    m_fromBox->setRange(0, whole);
    m_toBox->setRange(0, whole);
}

void RenderDialog::videoSequenceInputTimeChanged(int index)
{
    // Read before the range changes: going from frames to seconds shrinks the maximum and would
    // cut the numbers before they are converted.
    const int from = m_fromBox->value();
    const int to = m_toBox->value();
    const int rate = m_frameRateBox->value();
    updateSequenceRange();
    // At 25 frames per second, 2 to 10 seconds become frames 50 to 250. The way back is an integer
    // division, so frame 60 becomes second 2.
    if (index == 1) {
        m_fromBox->setValue(from * rate);
        m_toBox->setValue(to * rate);
    } else {
        m_fromBox->setValue(from / rate);
        m_toBox->setValue(to / rate);
    }
}

// An end before the start only moves the focus to the start box; neither number is changed. Equal
// values are accepted.
void RenderDialog::rangeInputFinished()
{
    if (m_fromBox->value() > m_toBox->value())
        m_fromBox->setFocus(Qt::OtherFocusReason);
}

// The disabled boxes keep their numbers, which updateSettings still passes on beside the
// full-screen flag.
void RenderDialog::fullScreenToggled(bool checked)
{
    m_widthBox->setEnabled(!checked);
    m_heightBox->setEnabled(!checked);
}

// The uncompressed size at four bytes per pixel over the whole duration: 400 x 300 at 25 frames
// per second for 10 seconds gives 120,000,000 bytes.
double RenderDialog::neededBytes() const
{
    // In floating point: a long flight at a large size passes 2^32 bytes.
    return double(m_widthBox->value()) * double(m_heightBox->value()) * double(m_frameRateBox->value()) * m_duration
        * 4.0;
}

void RenderDialog::calculateNeededSpace()
{
    const double bytes = neededBytes();
    double value = bytes / 1024.0;
    QString unit = QStringLiteral("KB");
    // The unit follows the uncompressed size, with decimal thresholds but steps of 1024. The
    // 120,000,000 bytes of the default size over 10 seconds become 114.4 MB, and the JPEG divisor
    // below then leaves 5.7 MB.
    if (bytes > 1000000.0) {
        value /= 1024.0;
        unit = QStringLiteral("MB");
    }
    if (bytes > 1000000000.0) {
        value /= 1024.0;
        unit = QStringLiteral("GB");
    }
    // Fixed factors for how far each format shrinks the raw pictures, so the label is a rough
    // estimate that ignores the quality setting. MPEG takes the default branch.
    switch (m_formatBox->currentIndex()) {
    case VideoRenderer::JpegFrames:
        value /= 20.0;
        break;
    case VideoRenderer::PngFrames:
        value *= 0.25;
        break;
    case VideoRenderer::AviVideo:
        value /= 24.0;
        break;
    default:
        value /= 110.0;
        break;
    }
    m_neededSpaceLabel->setText(tr("Datenmenge: %L1 ").arg(value, 5, 'f', 1) + unit);
}

// m_framePath holds the full path for later use; the label shows only the last 30 characters of a
// longer one, where the file or folder name stands, and the tooltip shows it all.
void RenderDialog::setFramePath(const QString& path)
{
    m_framePath = path;
    m_pathLabel->setToolTip(path);
    m_pathLabel->setText(path.size() > 30 ? QStringLiteral("...") + path.right(30) : path);
}

// The format decides what the path means: a file to write for AVI and MPEG, an existing folder for
// single pictures. Cancelling either chooser returns an empty string and keeps the old path.
void RenderDialog::changePath()
{
    const int format = m_formatBox->currentIndex();
    QString chosen;
    if (isVideoFormat(format))
        chosen = chooseFile(FileDialogKind::Save, this, tr("Erstellen Sie eine Zieldatei."),
            format == VideoRenderer::AviVideo ? QStringLiteral("*.avi") : QStringLiteral("*.mpg *.mpeg"));
    else
        chosen = QFileDialog::getExistingDirectory(
            this, tr("Wählen Sie einen Ordner zum Speichern des Videos."), m_framePath, QFileDialog::ShowDirsOnly);
    if (!chosen.isEmpty())
        setFramePath(chosen);
}

// The renderer's range is counted in frames: at 25 frames per second, 4 seconds give 100, while a
// value entered as frames passes unchanged.
int RenderDialog::framesOf(int value) const
{
    return m_unitBox->currentIndex() == 1 ? value : value * m_frameRateBox->value();
}

void RenderDialog::clearFrameFolder(const QString& folder)
{
    QDir dir(folder);
    if (!dir.exists())
        return;
    // Files directly in the folder only, hidden and system ones included; subfolders and their
    // contents stay.
    const QStringList files = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    if (files.isEmpty())
        return;
    // The folder is the user's own choice: nothing goes without a yes.
    QMessageBox question(QMessageBox::Question, tr("Ordnerinhalt löschen"),
        tr("Im Ordner \"%1\" werden %n Datei(en) gelöscht. Fortfahren?", nullptr, files.size())
            .arg(QDir::toNativeSeparators(dir.absolutePath())),
        QMessageBox::Yes | QMessageBox::No, this);
    // Enter and Escape both answer No, so deleting takes a deliberate choice.
    question.setDefaultButton(QMessageBox::No);
    question.setEscapeButton(QMessageBox::No);
    if (::runDialog(question) != QMessageBox::Yes)
        return;
    // A file that cannot be removed does not stop the others; the failures are reported together
    // afterwards.
    QStringList kept;
    for (const QString& name : files)
        if (!dir.remove(name))
            kept << name;
    if (!kept.isEmpty()) {
        QMessageBox failure(QMessageBox::Warning, tr("Ordnerinhalt löschen"),
            tr("Diese Dateien in \"%1\" konnten nicht gelöscht werden: %2")
                .arg(QDir::toNativeSeparators(dir.absolutePath()), kept.join(QStringLiteral(", "))),
            QMessageBox::Ok, this);
        ::runDialog(failure);
    }
}

void RenderDialog::updateSettings()
{
    VideoRenderer& renderer = VideoRenderer::instance();
    const int rate = m_frameRateBox->value();
    const int format = m_formatBox->currentIndex();
    renderer.setFrameRate(rate);
    renderer.setRange(framesOf(m_fromBox->value()), framesOf(m_toBox->value()));
    if (isVideoFormat(format)) {
        // The frames go to the program's own folder, which the renderer
        // empties of earlier frames; the path names the video.
        renderer.setFrameFolder(VideoRenderer::videoFrameFolder());
        renderer.setVideoFile(m_framePath.toStdString());
    } else {
        renderer.setFrameFolder(m_framePath.toStdString());
        // The test for an empty path matters: QDir treats an empty path as the current directory,
        // whose files would then be offered for deletion.
        if (!m_framePath.isEmpty() && m_clearFolderBox->isChecked())
            clearFrameFolder(m_framePath);
    }
    renderer.setQuality(m_qualityBox->value());
    renderer.setFullScreen(m_fullScreenBox->isChecked());
    renderer.setSize(m_widthBox->value(), m_heightBox->value());
    renderer.setZeroNumbering(m_zeroNumberingBox->isChecked());
    // The box yields 0.0 to 1.0, so -1 cannot be confused with a chosen opacity and tells the
    // renderer that the option is off.
    renderer.setStencilAlphaReference(m_shapesOnlyBox->isChecked() ? float(m_opacityBox->value()) : -1.0f);
    renderer.setFormat(format);
}
