#pragma once
// The properties of a GPS recording: the newest sentence of each checked
// type ("RMC", "GGA", "VTG") as text, rebuilt with every sentence that
// arrives while the dialog is open, and how many track points are drawn
// ("Die letzten " N " Koordinaten anzeigen" or "Alle Koordinaten
// anzeigen"), kept in the recording by "OK"; "Abbrechen" keeps nothing.
//
//   rtgps::RtgpsPropertiesDialog dialog(nullptr, recording);
//   runDialog(dialog);
//
// GUI thread only.

#include "terrain/base/OkCancelDialog.h"

class QCheckBox;
class QListWidget;
class QRadioButton;
class QSpinBox;
class QTextEdit;

namespace rtgps {

class RtGpsRecordGeoObject;

class RtgpsPropertiesDialog : public OkCancelDialog {
    Q_OBJECT
public:
    RtgpsPropertiesDialog(QWidget* parent, RtGpsRecordGeoObject* recording);
    // Leaves the recording's token store.
    ~RtgpsPropertiesDialog() override;

    QTextEdit* statusText() const { return m_status; }
    QListWidget* sentenceList() const { return m_sentences; }
    QSpinBox* pointCount() const { return m_count; }
    QRadioButton* lastPointsButton() const { return m_lastPoints; }
    QRadioButton* allPointsButton() const { return m_allPoints; }
    QCheckBox* lineBox() const { return m_line; }

public Q_SLOTS:
    void updateCurrentState();
    void saveVisualizationSettings();

protected:
    // OK saves the settings before the dialog closes.
    void connectButtons() override;

private:
    QTextEdit* m_status;
    QListWidget* m_sentences;
    QSpinBox* m_count;
    QRadioButton* m_lastPoints;
    QRadioButton* m_allPoints;
    QCheckBox* m_line;
    RtGpsRecordGeoObject* m_recording;
};

} // namespace rtgps
