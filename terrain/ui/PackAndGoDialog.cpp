/*
 * Asks for the file of an import or an export and closes with accept once one has been chosen. The
 * import flag given to the constructor picks the chooser's mode and the texts, and later the
 * wording of the warning. A click on OK runs startPackAndGo, which either accepts or warns and
 * leaves the dialog open; the caller then reads selectedFile.
 */
#include "terrain/ui/PackAndGoDialog.h"

#include "terrain/base/DialogHooks.h"
#include "terrain/base/FileChooserWidget.h"

#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

PackAndGoDialog::PackAndGoDialog(QWidget* parent, bool import)
    : OkCancelDialog(parent)
    , m_import(import)
    , m_chooser(new FileChooserWidget(tr("Datei:"), this))
    , m_status(new QLabel(this))
{
    setObjectName(QStringLiteral("PackAndGoDialog"));
    setWindowTitle(QStringLiteral("Pack&Go"));
    setMaximumWidth(600);
    m_chooser->setObjectName(QStringLiteral("fileChooser"));
    m_status->setObjectName(QStringLiteral("statusLabel"));
    m_chooser->setMode(import ? 0 : 1);
    m_chooser->setFileName(import ? tr("Daten öffnen") : tr("Daten speichern unter..."));
    m_chooser->addFilter(0, tr("Kolvadin Pack&Go (*.pag)"));
    m_chooser->setDirectory(QStringLiteral("."));
    m_okButton->setText(import ? tr("Importieren") : tr("Exportieren"));

    auto* statusBox = new QGroupBox(QStringLiteral("Pack&Go Status:"), this);
    auto* statusLayout = new QVBoxLayout(statusBox);
    statusLayout->addWidget(m_status);
    m_status->setWordWrap(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_chooser);
    layout->addWidget(statusBox);
    layout->addSpacing(20);
    setContentWidget(layout);
}

QString PackAndGoDialog::selectedFile() const
{
    return m_chooser->selectedFile();
}

// OK goes to startPackAndGo instead of straight to accept, so that the choice is checked before
// the dialog closes.
void PackAndGoDialog::connectButtons()
{
    connect(m_okButton, &QPushButton::clicked, this, &PackAndGoDialog::startPackAndGo);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void PackAndGoDialog::startPackAndGo()
{
    // The chooser's filter index serves as the test: zero or more accepts, a negative one leads to
    // the warning.
    if (m_chooser->selectedFilter() >= 0) {
        accept();
        return;
    }
    QMessageBox box(QMessageBox::Warning, tr("Pack&Go nicht möglich"),
        m_import ? tr("Bitte legen Sie fest, aus welcher Datei importiert werden soll.")
                 : tr("Bitte legen Sie fest, in welche Datei exportiert werden soll."),
        QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("noFileBox"));
    runDialog(box);
}
