#pragma once
// The dialog that asks for a pack-and-go file ("Kolvadin Pack&Go (*.pag)"),
// to import from ("Daten öffnen", "Importieren") or to export to ("Daten
// speichern unter...", "Exportieren"), with a status box. The OK button
// closes it only once a file is chosen; before that a warning says that one
// is needed.
//
// GUI thread only.

#include "terrain/base/OkCancelDialog.h"

class FileChooserWidget;
class QLabel;

class PackAndGoDialog : public OkCancelDialog {
    Q_OBJECT
public:
    PackAndGoDialog(QWidget* parent, bool import);

    bool isImport() const { return m_import; }
    QString selectedFile() const;
    FileChooserWidget* fileChooser() const { return m_chooser; }
    QLabel* statusLabel() const { return m_status; }

public Q_SLOTS:
    void startPackAndGo();

protected:
    void connectButtons() override;

private:
    bool m_import;
    FileChooserWidget* m_chooser;
    QLabel* m_status;
};
