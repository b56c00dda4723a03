#pragma once
// The modal dialog that asks how aerial photographs are described: the
// camera type, the image file types, the coordinate system (a PROJ text,
// filled in by the panel from the first terrain) and one of three modes
// with its input, plus an optional camera definition file ("Innere
// Parameter"):
//
//   AddProjectedTextureDialog dialog(panel, AddProjectedTextureDialog::CameraList);
//   dialog.setProjection(proj4);
//   if (runDialog(dialog) == QDialog::Accepted) { ... dialog.cameraList() ... }
//
// - "Kameradefinition": one orientation record typed as a line of a BINGO
//   list;
// - "Kameradateien": one external camera parameter file;
// - "Kameraliste": a camera list in one of the formats of the list type box.
//
// Only the widgets of the checked mode are enabled. The accessors give the
// texts in the local 8-bit encoding, as the readers take file names.
// Lives for one add operation; GUI thread only.

#include <QDialog>

#include <map>
#include <string>
#include <vector>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class AddProjectedTextureDialog : public QDialog {
    Q_OBJECT
public:
    enum Mode { CameraDefinition = 0, CameraFiles = 1, CameraList = 2 };

    AddProjectedTextureDialog(QWidget* parent, Mode mode);
    ~AddProjectedTextureDialog() override;

    Mode mode() const;
    std::string cameraType() const;
    std::string imageTypes() const;
    std::string projection() const;
    void setProjection(const QString& proj4);
    bool innerParametersChecked() const;
    std::string definitionFile() const;
    std::string definitionLine() const;
    std::string cameraFile() const;
    std::string listType() const;
    std::string cameraList() const;

    // The controls, for the panel's tests.
    QButtonGroup* modeGroup() const { return m_modeGroup; }
    QComboBox* cameraTypeBox() const { return m_cameraTypeBox; }
    QLineEdit* imageTypesEdit() const { return m_imageTypesEdit; }
    QLineEdit* projectionEdit() const { return m_projectionEdit; }
    QRadioButton* modeButton(Mode mode) const;
    QLineEdit* definitionLineEdit() const { return m_definitionLineEdit; }
    QLineEdit* cameraFileEdit() const { return m_cameraFileEdit; }
    QComboBox* listTypeBox() const { return m_listTypeBox; }
    QLineEdit* cameraListEdit() const { return m_cameraListEdit; }
    QGroupBox* innerParametersGroup() const { return m_innerParametersGroup; }
    QLineEdit* definitionFileEdit() const { return m_definitionFileEdit; }
    QPushButton* loadButton() const { return m_loadButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    // The widgets enabled only in the mode.
    const std::vector<QWidget*>& modeWidgets(Mode mode) const;

public Q_SLOTS:
    void selectMode(int mode);
    void browseCameraFile();
    void browseCameraListFile();
    void browseCameraDefinitionFile();

private:
    void browse(QLineEdit* field, const QString& caption, const QString& filter);

    QButtonGroup* m_modeGroup = nullptr;
    QComboBox* m_cameraTypeBox = nullptr;
    QLineEdit* m_imageTypesEdit = nullptr;
    QLineEdit* m_projectionEdit = nullptr;
    QRadioButton* m_definitionButton = nullptr;
    QRadioButton* m_filesButton = nullptr;
    QRadioButton* m_listButton = nullptr;
    QLineEdit* m_definitionLineEdit = nullptr;
    QLineEdit* m_cameraFileEdit = nullptr;
    QComboBox* m_listTypeBox = nullptr;
    QLineEdit* m_cameraListEdit = nullptr;
    QGroupBox* m_innerParametersGroup = nullptr;
    QLineEdit* m_definitionFileEdit = nullptr;
    QPushButton* m_loadButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    std::map<int, std::vector<QWidget*>> m_modeWidgets;
};
