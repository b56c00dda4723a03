#pragma once
// The dialog that asks where to export vector data: a file chooser ("Datei:",
// save mode, "Daten speichern unter...", the formats ESRI shapefile 0, GPX
// track 1 and NMEA 2), whether coordinates are saved in 2D or 3D (3D at
// first) and a box of export information. "Exportieren" closes it only once
// a file is chosen; before that a warning says that one is needed.
//
// Made with import true it asks for a file to import instead: open mode,
// "Daten öffnen", the formats GPX track 0, NMEA 1 and ESRI shapefile 2, no
// 2D/3D choice, "Importieren".
//
//   ExportVectorDataDialog dialog(nullptr);
//   if (runDialog(dialog) == QDialog::Accepted)
//       write(dialog.selectedFile(), dialog.selectedFormat(), dialog.threeD());
//
// GUI thread only.

#include "terrain/base/OkCancelDialog.h"

class FileChooserWidget;
class QGroupBox;
class QLabel;
class QRadioButton;

class ExportVectorDataDialog : public OkCancelDialog {
    Q_OBJECT
public:
    // The filter numbers of the export; the import's are GpxImport,
    // NmeaImport and ShapefileImport.
    enum Format { ShapefileFormat = 0, GpxFormat = 1, NmeaFormat = 2 };
    enum ImportFormat { GpxImport = 0, NmeaImport = 1, ShapefileImport = 2 };

    explicit ExportVectorDataDialog(QWidget* parent = nullptr, bool import = false);

    bool isImport() const { return m_import; }
    // The chosen file and its filter number (-1 before a choice).
    QString selectedFile() const;
    int selectedFormat() const;
    bool threeD() const;

    FileChooserWidget* fileChooser() const { return m_chooser; }
    QRadioButton* button2D() const { return m_2d; }
    QRadioButton* button3D() const { return m_3d; }
    QGroupBox* parameterBox() const { return m_parameters; }
    QLabel* informationLabel() const { return m_information; }

public Q_SLOTS:
    void startExport();

protected:
    void connectButtons() override;

private:
    bool m_import;
    FileChooserWidget* m_chooser;
    QGroupBox* m_parameters;
    QRadioButton* m_2d;
    QRadioButton* m_3d;
    QLabel* m_information;
};
