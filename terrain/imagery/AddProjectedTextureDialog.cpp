/*
 * Builds the form in the constructor and afterwards only switches widgets on and off and hands out
 * texts. Each mode's input widgets are listed in m_modeWidgets under the same id its radio button
 * has in the button group, and selectMode walks both together. The browse slots just fill a line
 * edit, so a typed and a chosen file name reach the caller the same way. The accessors read the
 * widgets directly, whatever the mode, so the caller asks mode() first to know which input counts.
 */
#include "terrain/imagery/AddProjectedTextureDialog.h"

#include "engine/imagery/CameraFactory.h"
#include "terrain/base/FileDialogHook.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// For plain text only; file names go through fileName below, because Qt's file name encoding can
// differ from the local text encoding on some platforms.
std::string local8Bit(const QString& text)
{
    return text.toLocal8Bit().toStdString();
}

std::string fileName(const QString& text)
{
    return QFile::encodeName(text).toStdString();
}

QPushButton* browseButton()
{
    auto* button = new QPushButton(QStringLiteral("..."));
    // Keeps the button narrow, as a push button's usual width is far more than three dots need:
    // dots 12 pixels wide give a limit of 32.
    button->setMaximumWidth(button->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 20);
    return button;
}

} // namespace

AddProjectedTextureDialog::AddProjectedTextureDialog(QWidget* parent, Mode mode)
    : QDialog(parent)
{
    auto* layout = new QVBoxLayout(this);

    // Created without a parent: the grid and its widgets come under the dialog, which then deletes
    // them, when addLayout is called below.
    auto* grid = new QGridLayout;
    m_cameraTypeBox = new QComboBox;
    // The factory's names are shown untranslated because cameraType() returns the current entry's
    // text, not an index.
    for (const std::string& type : photo::CameraFactory::cameraTypes())
        m_cameraTypeBox->addItem(QString::fromStdString(type));
    m_imageTypesEdit = new QLineEdit(QStringLiteral("tif;tiff;jpg;jpeg"));
    m_projectionEdit = new QLineEdit;
    grid->addWidget(new QLabel(tr("Kameratyp:")), 0, 0);
    grid->addWidget(m_cameraTypeBox, 0, 1);
    grid->addWidget(new QLabel(tr("Bildtypen:")), 1, 0);
    grid->addWidget(m_imageTypesEdit, 1, 1);
    grid->addWidget(new QLabel(tr("Projektion:")), 2, 0);
    grid->addWidget(m_projectionEdit, 2, 1);
    layout->addLayout(grid);

    // The group supplies the ids: each button is added under its Mode value, which is also the key
    // into m_modeWidgets. A new mode needs both entries, or selectMode finds nothing to enable for
    // it.
    m_modeGroup = new QButtonGroup(this);
    m_modeGroup->setExclusive(true);

    m_definitionButton = new QRadioButton(tr("Kameradefinition"));
    m_modeGroup->addButton(m_definitionButton, CameraDefinition);
    layout->addWidget(m_definitionButton);
    auto* definitionLabel
        = new QLabel(tr("Eine Kameradefinition in einer einzelnen Zeile wie in einer BINGO Kameraliste."));
    layout->addWidget(definitionLabel);
    m_definitionLineEdit = new QLineEdit;
    layout->addWidget(m_definitionLineEdit);
    // The radio button itself is left out of the list; were it disabled with the others, the user
    // could not switch back to this mode.
    m_modeWidgets[CameraDefinition] = { definitionLabel, m_definitionLineEdit };

    m_filesButton = new QRadioButton(tr("Kameradateien"));
    m_modeGroup->addButton(m_filesButton, CameraFiles);
    layout->addWidget(m_filesButton);
    auto* filesLabel = new QLabel(tr("Eine Datei mit einer Kameradefinition."));
    layout->addWidget(filesLabel);
    auto* fileRow = new QHBoxLayout;
    m_cameraFileEdit = new QLineEdit;
    auto* fileBrowse = browseButton();
    fileRow->addWidget(m_cameraFileEdit);
    fileRow->addWidget(fileBrowse);
    layout->addLayout(fileRow);
    connect(fileBrowse, &QPushButton::clicked, this, &AddProjectedTextureDialog::browseCameraFile);
    m_modeWidgets[CameraFiles] = { filesLabel, m_cameraFileEdit, fileBrowse };

    m_listButton = new QRadioButton(tr("Kameraliste"));
    m_modeGroup->addButton(m_listButton, CameraList);
    layout->addWidget(m_listButton);
    auto* listLabel = new QLabel(tr("Eine Kameraliste in einer einzelnen Datei."));
    layout->addWidget(listLabel);
    auto* typeRow = new QHBoxLayout;
    auto* typeLabel = new QLabel(tr("Listentyp:"));
    m_listTypeBox = new QComboBox;
    // As with the camera types, listType() returns the entry's text, so the entries stay as the
    // factory names them.
    for (const std::string& format : photo::CameraFactory::listFormats())
        m_listTypeBox->addItem(QString::fromStdString(format));
    typeRow->addWidget(typeLabel);
    typeRow->addWidget(m_listTypeBox);
    typeRow->addStretch(1);
    layout->addLayout(typeRow);
    auto* listRow = new QHBoxLayout;
    m_cameraListEdit = new QLineEdit;
    auto* listBrowse = browseButton();
    listRow->addWidget(m_cameraListEdit);
    listRow->addWidget(listBrowse);
    layout->addLayout(listRow);
    connect(listBrowse, &QPushButton::clicked, this, &AddProjectedTextureDialog::browseCameraListFile);
    m_modeWidgets[CameraList] = { listLabel, typeLabel, m_listTypeBox, m_cameraListEdit, listBrowse };

    // One button's font serves as the pattern for all three, so the headings differ from the
    // normal text only in weight; 75 is QFont's bold.
    QFont bold = m_definitionButton->font();
    bold.setWeight(75);
    for (QRadioButton* button : { m_definitionButton, m_filesButton, m_listButton })
        button->setFont(bold);

    layout->addStretch(1);

    m_innerParametersGroup = new QGroupBox(tr("Innere Parameter"));
    // A checkable group box disables its children while unchecked, so the file field and its
    // button need no entry in m_modeWidgets and are independent of the mode.
    m_innerParametersGroup->setCheckable(true);
    m_innerParametersGroup->setChecked(false);
    auto* innerRow = new QHBoxLayout(m_innerParametersGroup);
    m_definitionFileEdit = new QLineEdit;
    auto* definitionBrowse = browseButton();
    innerRow->addWidget(m_definitionFileEdit);
    innerRow->addWidget(definitionBrowse);
    connect(definitionBrowse, &QPushButton::clicked, this, &AddProjectedTextureDialog::browseCameraDefinitionFile);
    layout->addWidget(m_innerParametersGroup);

    layout->addStretch(1);

    auto* buttonRow = new QHBoxLayout;
    m_loadButton = new QPushButton(tr("Laden"));
    m_loadButton->setDefault(true);
    m_cancelButton = new QPushButton(tr("Abbrechen"));
    buttonRow->addWidget(m_loadButton);
    buttonRow->addStretch(1);
    buttonRow->addWidget(m_cancelButton);
    layout->addLayout(buttonRow);
    // Accepting only closes the dialog with its result; the texts stay in the widgets, and the
    // caller reads them while the dialog still exists.
    connect(m_loadButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    // idClicked is sent for clicks only, not for setChecked, so selectMode can check a button
    // without calling itself again. For the same reason the starting mode has to be applied by a
    // direct call.
    connect(m_modeGroup, &QButtonGroup::idClicked, this,
        &AddProjectedTextureDialog::selectMode);
    selectMode(mode);
}

AddProjectedTextureDialog::~AddProjectedTextureDialog() = default;

void AddProjectedTextureDialog::selectMode(int mode)
{
    // With mode 1 the widgets of ids 0 and 2 are disabled, those of id 1 enabled and its button
    // checked; the exclusive group then unchecks the former one. An id that no button has disables
    // all the inputs and leaves the checked button as it is.
    for (QAbstractButton* button : m_modeGroup->buttons()) {
        const int id = m_modeGroup->id(button);
        for (QWidget* widget : m_modeWidgets[id])
            widget->setEnabled(id == mode);
        if (id == mode)
            button->setChecked(true);
    }
}

void AddProjectedTextureDialog::browse(QLineEdit* field, const QString& caption, const QString& filter)
{
    const QString chosen = chooseFile(FileDialogKind::Open, this, caption, filter);
    // An empty result means nothing was chosen; the text already in the field is then kept.
    if (!chosen.isEmpty())
        field->setText(chosen);
}

void AddProjectedTextureDialog::browseCameraFile()
{
    browse(m_cameraFileEdit, tr("Kameradatei öffnen"), tr("Alle Dateien (*.*)"));
}

void AddProjectedTextureDialog::browseCameraListFile()
{
    browse(m_cameraListEdit, tr("Kameraliste öffnen"), tr("Alle Dateien (*.*)"));
}

void AddProjectedTextureDialog::browseCameraDefinitionFile()
{
    browse(m_definitionFileEdit, tr("Kameradefinition öffnen"), tr("Kameradefinitionen (*.ini)"));
}

AddProjectedTextureDialog::Mode AddProjectedTextureDialog::mode() const
{
    const int id = m_modeGroup->checkedId();
    // checkedId() is -1 when no button is checked; this too counts as CameraList, so the result is
    // a valid Mode in every case.
    return id == CameraDefinition || id == CameraFiles ? Mode(id) : CameraList;
}

QRadioButton* AddProjectedTextureDialog::modeButton(Mode mode) const
{
    switch (mode) {
    case CameraDefinition:
        return m_definitionButton;
    case CameraFiles:
        return m_filesButton;
    case CameraList:
        break;
    }
    return m_listButton;
}

const std::vector<QWidget*>& AddProjectedTextureDialog::modeWidgets(Mode mode) const
{
    // at() because operator[] could insert and is not allowed in a const method; the constructor
    // has filled the entries of all three modes.
    return m_modeWidgets.at(mode);
}

std::string AddProjectedTextureDialog::cameraType() const
{
    return local8Bit(m_cameraTypeBox->currentText());
}

std::string AddProjectedTextureDialog::imageTypes() const
{
    return local8Bit(m_imageTypesEdit->text());
}

std::string AddProjectedTextureDialog::projection() const
{
    return local8Bit(m_projectionEdit->text());
}

void AddProjectedTextureDialog::setProjection(const QString& proj4)
{
    m_projectionEdit->setText(proj4);
}

bool AddProjectedTextureDialog::innerParametersChecked() const
{
    return m_innerParametersGroup->isChecked();
}

std::string AddProjectedTextureDialog::definitionFile() const
{
    // Returned even when the group is unchecked, so the caller has to test
    // innerParametersChecked() before using it.
    return fileName(m_definitionFileEdit->text());
}

std::string AddProjectedTextureDialog::definitionLine() const
{
    return local8Bit(m_definitionLineEdit->text());
}

std::string AddProjectedTextureDialog::cameraFile() const
{
    return fileName(m_cameraFileEdit->text());
}

std::string AddProjectedTextureDialog::listType() const
{
    return local8Bit(m_listTypeBox->currentText());
}

std::string AddProjectedTextureDialog::cameraList() const
{
    return fileName(m_cameraListEdit->text());
}
