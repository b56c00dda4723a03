/*
 * Builds one dialog in two variants, export and import, fixed for its lifetime by the
 * constructor's flag. The path and the filter number live in the file chooser, and the accessors
 * read them from there, so the dialog keeps no copy of either. The OK button goes through
 * startExport(), which accepts the dialog once the chooser holds a filter number and otherwise
 * shows a warning and leaves it open.
 */
#include "terrain/ui/ExportVectorDataDialog.h"

#include "terrain/base/DialogHooks.h"
#include "terrain/base/FileChooserWidget.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

// The radio buttons take m_parameters as their parent in the initialiser list, so m_parameters has
// to stay declared before them in the class: members are initialised in declaration order.
ExportVectorDataDialog::ExportVectorDataDialog(QWidget* parent, bool import)
    : OkCancelDialog(parent)
    , m_import(import)
    , m_chooser(new FileChooserWidget(tr("Datei:"), this))
    , m_parameters(new QGroupBox(tr("Parameter"), this))
    , m_2d(new QRadioButton(tr("2D-Koordinaten speichern"), m_parameters))
    , m_3d(new QRadioButton(tr("3D-Koordinaten speichern"), m_parameters))
    , m_information(new QLabel(this))
{
    setMaximumWidth(600);
    m_chooser->setObjectName(QStringLiteral("fileChooser"));
    m_information->setObjectName(QStringLiteral("informationLabel"));
    m_2d->setObjectName(QStringLiteral("button2D"));
    m_3d->setObjectName(QStringLiteral("button3D"));
    m_chooser->setDirectory(QStringLiteral("."));
    if (import) {
        // The name the view's import dialog always had.
        setObjectName(QStringLiteral("Visualisierungsparameter"));
        setWindowTitle(tr("Daten importieren"));
        m_chooser->setMode(0);
        // This prompt goes into the label that selectedFile() reads, so before a choice that
        // method returns the prompt and not an empty string.
        m_chooser->setFileName(tr("Daten öffnen"));
        m_chooser->addFilter(GpxImport, tr("GPX Track(*.gpx)"));
        m_chooser->addFilter(NmeaImport, tr("NMEA (*.*)"));
        m_chooser->addFilter(ShapefileImport, tr("ESRI Shapefile (*.shp)"));
        m_okButton->setText(tr("Importieren"));
    } else {
        setObjectName(QStringLiteral("ExportVectorDataDialog"));
        setWindowTitle(tr("Exportieren"));
        m_chooser->setMode(1);
        m_chooser->setFileName(tr("Daten speichern unter..."));
        // The filter added first is the chooser's fallback when the file dialog reports no known
        // filter: shapefile here, GPX on import.
        m_chooser->addFilter(ShapefileFormat, tr("ESRI Shapefile (*.shp)"));
        m_chooser->addFilter(GpxFormat, tr("GPX Track(*.gpx)"));
        m_chooser->addFilter(NmeaFormat, tr("NMEA (*.*)"));
        m_okButton->setText(tr("Exportieren"));
    }

    auto* buttons = new QButtonGroup(m_parameters);
    buttons->addButton(m_2d);
    buttons->addButton(m_3d);
    m_3d->setChecked(true);
    auto* parameterLayout = new QVBoxLayout(m_parameters);
    parameterLayout->addWidget(m_2d);
    parameterLayout->addWidget(m_3d);
    // Hidden, the box keeps its state, so threeD() stays true on import.
    m_parameters->setVisible(!import);

    auto* informationBox = new QGroupBox(QStringLiteral("Export-Informationen"), this);
    auto* informationLayout = new QVBoxLayout(informationBox);
    informationLayout->addWidget(m_information);
    m_information->setWordWrap(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_chooser);
    layout->addWidget(m_parameters);
    layout->addWidget(informationBox);
    layout->addSpacing(20);
    setContentWidget(layout);
}

QString ExportVectorDataDialog::selectedFile() const
{
    return m_chooser->selectedFile();
}

int ExportVectorDataDialog::selectedFormat() const
{
    return m_chooser->selectedFilter();
}

bool ExportVectorDataDialog::threeD() const
{
    return m_3d->isChecked();
}

void ExportVectorDataDialog::connectButtons()
{
    connect(m_okButton, &QPushButton::clicked, this, &ExportVectorDataDialog::startExport);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void ExportVectorDataDialog::startExport()
{
    // The filter number is tested and not the label, which holds the prompt at first. The number
    // is -1 until a file is chosen, and 0 is a valid format.
    if (m_chooser->selectedFilter() >= 0) {
        accept();
        return;
    }
    QMessageBox box(QMessageBox::Warning, m_import ? tr("Import nicht möglich") : tr("Export nicht möglich"),
        m_import ? tr("Bitte legen Sie fest, aus welcher Datei importiert werden soll.")
                 : tr("Bitte legen Sie fest, in welche Datei exportiert werden soll."),
        QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("noFileBox"));
    runDialog(box);
}
