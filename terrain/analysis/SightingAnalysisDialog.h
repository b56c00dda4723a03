#pragma once
// The dialog "Flächenhafte Sichtbarkeitsanalyse" over the 3-D view. A narrow form: the dialog knows
// the heights of the terrain it analyses (the engine widget's height
// query, handed in before it is shown); the analysis itself comes with the
// full dialog.
//
// GUI thread only.

#include <QDialog>

class HeightQuery;

class SightingAnalysisDialog : public QDialog {
    Q_OBJECT
public:
    explicit SightingAnalysisDialog(QWidget* parent)
        : QDialog(parent)
    {
        setObjectName(QStringLiteral("sightAnalysis"));
        setWindowTitle(tr("Flächenhafte Sichtbarkeitsanalyse"));
    }
    // Not owned; null: no heights.
    void setHeightQuery(HeightQuery* heights) { m_heights = heights; }
    HeightQuery* heightQuery() const { return m_heights; }

private:
    HeightQuery* m_heights = nullptr;
};
