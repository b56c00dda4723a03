#include "terrain/widget/capture/RenderDialog.h"

#include "config/IniParameter.h"
#include "terrain/widget/capture/VideoRenderer.h"
#include "terrain/base/FileDialogHook.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace {

const ini_parameters::IniParameter<int> renderDialogQualityKey("SCREENSHOT_IMAGE_QUALITY", 80);

QPointer<RenderDialog>& runDialog()
{
    static QPointer<RenderDialog> dialog;
    return dialog;
}

QSpinBox* renderDialogSpinBox(const char* name, int minimum, int maximum, int value, QWidget* parent)
{
    auto* box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(minimum, maximum);
    box->setValue(value);
    return box;
}

} // namespace

bool RenderDialog::execDialog(QWidget* parent, double seconds, bool)
{
    QPointer<RenderDialog>& dialog = runDialog();
    if (!dialog)
        dialog = new RenderDialog(parent);
    dialog->setDuration(seconds);
    return dialog->exec() == QDialog::Accepted;
}

RenderDialog* RenderDialog::current()
{
    return runDialog().data();
}

RenderDialog::RenderDialog(QWidget* parent)
    : OkCancelDialog(parent)
{
    setObjectName(QStringLiteral("RenderDialog"));
    setWindowTitle(tr("Rendering Optionen"));
    auto* layout = new QVBoxLayout(this);

    auto* video = new QGroupBox(tr("Video-Eigenschaften"), this);
    auto* grid = new QGridLayout(video);
    m_widthBox = renderDialogSpinBox("width_spinbox", 1, 10000, 400, video);
    m_heightBox = renderDialogSpinBox("height_spinbox", 1, 10000, 300, video);
    auto* size = new QHBoxLayout;
    size->addWidget(m_widthBox);
    size->addWidget(new QLabel(tr(" x "), video));
    size->addWidget(m_heightBox);
    grid->addWidget(new QLabel(tr("Auflösung:"), video), 0, 0);
    grid->addLayout(size, 0, 1);
    m_frameRateBox = renderDialogSpinBox("framerate_spinbox", 1, 100, 25, video);
    grid->addWidget(new QLabel(tr("BpS:"), video), 1, 0);
    grid->addWidget(m_frameRateBox, 1, 1);
    m_formatBox = new QComboBox(video);
    m_formatBox->setObjectName(QStringLiteral("format_combobox"));
    m_formatBox->addItems(
        { tr("Einzelbilder (JPG)"), tr("Einzelbilder (PNG)"), QStringLiteral("AVI"), QStringLiteral("MPEG") });
    grid->addWidget(new QLabel(tr("Video-Typ:"), video), 2, 0);
    grid->addWidget(m_formatBox, 2, 1);
    m_pathLabel = new QLabel(video);
    m_pathLabel->setObjectName(QStringLiteral("path_label"));
    auto* browse = new QPushButton(QStringLiteral("..."), video);
    browse->setMaximumWidth(30);
    auto* path = new QHBoxLayout;
    path->addWidget(m_pathLabel, 1);
    path->addWidget(browse);
    grid->addWidget(new QLabel(tr("Video-Ordner/-Datei:"), video), 3, 0);
    grid->addLayout(path, 3, 1);
    m_qualityBox = renderDialogSpinBox("quality_spinbox", 0, 100, 80, video);
    const int quality = renderDialogQualityKey.get();
    m_qualityBox->setValue(quality);
    m_qualityBox->setToolTip(tr("0: maximale Kompression <br> 100: keine Kompression"));
    grid->addWidget(new QLabel(tr("Bilddatei-Qualität:"), video), 4, 0);
    grid->addWidget(m_qualityBox, 4, 1);
    layout->addWidget(video);

    m_rangeGroup = new QGroupBox(this);
    auto* range = new QHBoxLayout(m_rangeGroup);
    m_fromBox = renderDialogSpinBox("from_spinbox", 0, 0, 0, m_rangeGroup);
    m_toBox = renderDialogSpinBox("to_spinbox", 0, 0, 0, m_rangeGroup);
    range->addWidget(new QLabel(tr("Von:"), m_rangeGroup));
    range->addWidget(m_fromBox);
    range->addWidget(new QLabel(tr("bis:"), m_rangeGroup));
    range->addWidget(m_toBox);
    range->addWidget(new QLabel(tr("Sekunden"), m_rangeGroup));
    layout->addWidget(m_rangeGroup);
    setContentWidget(layout);

    connect(browse, &QPushButton::clicked, this, &RenderDialog::changePath);
    connect(this, &QDialog::accepted, this, &RenderDialog::updateSettings);
    setDuration(0.0);
    setFramePath(QString());
}

void RenderDialog::setDuration(double seconds)
{
    m_duration = std::isfinite(seconds) && seconds > 0.0 ? seconds : 0.0;
    m_rangeGroup->setTitle(tr("Video-Ausschnitt (Gesamtlänge: %1 Sekunden)").arg(m_duration, 0, 'g', 6));
    const int whole = int(m_duration);
    m_fromBox->setRange(0, whole);
    m_toBox->setRange(0, whole);
    m_toBox->setValue(whole);
}

void RenderDialog::setFramePath(const QString& path)
{
    m_framePath = path;
    m_pathLabel->setToolTip(path);
    m_pathLabel->setText(path.size() > 30 ? QStringLiteral("...") + path.right(30) : path);
}

void RenderDialog::changePath()
{
    const int format = m_formatBox->currentIndex();
    QString chosen;
    if (format == VideoRenderer::AviVideo || format == VideoRenderer::MpegVideo)
        chosen = chooseFile(FileDialogKind::Save, this, tr("Erstellen Sie eine Zieldatei."),
            format == VideoRenderer::AviVideo ? QStringLiteral("*.avi") : QStringLiteral("*.mpg *.mpeg"));
    else
        chosen = QFileDialog::getExistingDirectory(
            this, tr("Wählen Sie einen Ordner zum Speichern des Videos."), m_framePath, QFileDialog::ShowDirsOnly);
    if (!chosen.isEmpty())
        setFramePath(chosen);
}

void RenderDialog::updateSettings()
{
    VideoRenderer& renderer = VideoRenderer::instance();
    const int rate = m_frameRateBox->value();
    renderer.setFrameRate(rate);
    renderer.setRange(m_fromBox->value() * rate, m_toBox->value() * rate);
    renderer.setQuality(m_qualityBox->value());
    renderer.setSize(m_widthBox->value(), m_heightBox->value());
    renderer.setFormat(m_formatBox->currentIndex());
    if (m_formatBox->currentIndex() >= VideoRenderer::AviVideo) {
        // The frames go beside the video file until an encoder joins them.
        renderer.setVideoFile(m_framePath.toStdString());
        renderer.setFrameFolder(m_framePath.isEmpty() ? std::string() : m_framePath.toStdString() + ".frames");
    } else {
        renderer.setFrameFolder(m_framePath.toStdString());
    }
}
